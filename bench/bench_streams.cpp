// Stream throughput against a plain read() loop over the same 100 MB file, in
// the same run: a file stream read in 64 KiB calls (target: at least 0.8 of
// plain read) and a filter stream with a pass-through filter over a file
// stream (target: at least 0.5). Each way is timed several times, interleaved,
// and its best time counts. Usage: bench_streams [megabytes] [rounds]
#include "kx_stream.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The same size is used for writing the test file and for every read request in all three ways.
constexpr size_t kBlock = 64 * 1024;

// Copies as much as fits: the smaller of the input bytes waiting and the free output space. With
// 100 bytes in and 60 of room, 60 are copied and 40 remain.
Kx_Error* ProcessPassThrough(Kx_Filter*, Kx_Buffer* in, Kx_Buffer* out)
{
    size_t available = size_t(in->wp - in->rp);
    size_t room = size_t(out->ep - out->wp);
    size_t n = available < room ? available : room;
    std::memcpy(out->wp, in->rp, n);
    in->rp += n;
    out->wp += n;
    // Input still waiting means the output is full, so this asks for more output space.
    if (in->rp < in->wp)
        return Kx_IoNeedOut;
    // All input has been taken. The filter reports it is done once the input's end is marked, and
    // otherwise asks for more input.
    return in->eof ? Kx_IoDone : Kx_IoNeedIn;
}

// A checksum over what was read, so that no reading can be skipped.
uint64_t Sum(const unsigned char* bytes, size_t count)
{
    // Adds the bytes at offsets 0, 4096, 8192 and so on within this chunk, plus the chunk's
    // length.
    uint64_t sum = 0;
    for (size_t i = 0; i < count; i += 4096)
        sum += bytes[i];
    return sum + count;
}

struct Result {
    double seconds;
    uint64_t sum;
};

// The timing includes opening and closing the file. An open failure ends the process.
Result PlainRead(const std::string& path, std::vector<unsigned char>& block)
{
    auto start = std::chrono::steady_clock::now();
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        std::perror("open");
        std::exit(1);
    }
    uint64_t sum = 0;
    // The loop stops on 0 at the end of the file, and also on -1 if a read fails.
    for (ssize_t n; (n = read(fd, block.data(), block.size())) > 0;)
        sum += Sum(block.data(), size_t(n));
    close(fd);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), sum};
}

Result StreamRead(const std::string& path, std::vector<unsigned char>& block, bool throughFilter)
{
    auto start = std::chrono::steady_clock::now();
    Kx_Stream* file = nullptr;
    if (Kx_Error* error = Kx_OpenFile(&file, path.c_str(), Kx_ModeRead)) {
        std::fprintf(stderr, "%s\n", error->message);
        std::exit(1);
    }
    // Without the filter, the file stream itself is read.
    Kx_Stream* stream = file;
    if (throughFilter) {
        Kx_Filter* filter = nullptr;
        Kx_Error* error = Kx_NewFilterRecord(&filter, sizeof(Kx_Filter), ProcessPassThrough, nullptr);
        if (!error)
            error = Kx_OpenFilter(&stream, filter, file, Kx_ModeRead);
        if (error) {
            std::fprintf(stderr, "%s\n", error->message);
            std::exit(1);
        }
        // Only `stream` is dropped at the end, so the local references to the filter and the file
        // stream are released here, right after the filter stream is opened on them.
        Kx_DropFilter(filter);
        Kx_DropStream(file);
    }
    uint64_t sum = 0;
    // `Kx_Read` returns an int. A result of 0 or below ends the loop.
    for (int n; (n = Kx_Read(stream, block.data(), int(block.size()))) > 0;)
        sum += Sum(block.data(), size_t(n));
    Kx_DropStream(stream);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), sum};
}

}  // namespace

int main(int argc, char** argv)
{
    size_t megabytes = argc > 1 ? size_t(std::atol(argv[1])) : 100;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

    const char* tmp = std::getenv("TMPDIR");
    // `TMPDIR` is used only when it is set and not empty.
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_streams.XXXXXX";
    // `mkdtemp` replaces the X characters inside `folder`'s own buffer, so `folder` then names the
    // created directory.
    if (!mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string path = folder + "/data.bin";

    std::vector<unsigned char> block(kBlock);
    {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        uint32_t state = 12345;
        // Writes whole 64 KiB blocks of `megabytes` times 1024*1024 bytes. That is an exact number
        // of blocks: 1,600 for 100.
        for (size_t written = 0; written < megabytes * 1024 * 1024; written += block.size()) {
            for (unsigned char& byte : block) {
                // A linear congruential step from a fixed seed gives the same file each run. Each
                // byte takes the top 8 bits of the state.
                state = state * 1103515245u + 12345u;
                byte = static_cast<unsigned char>(state >> 24);
            }
            if (write(fd, block.data(), block.size()) != ssize_t(block.size())) {
                std::perror("write");
                return 1;
            }
        }
        close(fd);
    }

    double bestPlain = 1e9, bestFile = 1e9, bestFilter = 1e9;
    uint64_t sums[3] = {0, 0, 0};
    // This untimed read loads the file into the page cache, so the first timed round does not pay
    // for disk reads.
    PlainRead(path, block);  // warm the page cache
    for (int round = 0; round < rounds; round++) {
        Result plain = PlainRead(path, block);
        Result file = StreamRead(path, block, false);
        Result filter = StreamRead(path, block, true);
        bestPlain = std::min(bestPlain, plain.seconds);
        bestFile = std::min(bestFile, file.seconds);
        bestFilter = std::min(bestFilter, filter.seconds);
        // Each round overwrites the sums, so only the last round's sums are compared.
        sums[0] = plain.sum;
        sums[1] = file.sum;
        sums[2] = filter.sum;
    }
    unlink(path.c_str());
    rmdir(folder.c_str());
    // The comparison comes after the file and folder are removed, so they are removed on both
    // outcomes.
    if (sums[0] != sums[1] || sums[0] != sums[2]) {
        std::fprintf(stderr, "the three ways read different bytes\n");
        return 1;
    }

    // The file was written in units of 1024*1024 bytes, so the MB/s figures count those units.
    double mb = double(megabytes);
    // Plain time divided by stream time. Plain 0.05 s against a file stream of 0.0625 s gives
    // 0.80, just on target.
    double fileRatio = bestPlain / bestFile;
    double filterRatio = bestPlain / bestFilter;
    std::printf("file size %zu MB, %d rounds, best of each\n", megabytes, rounds);
    std::printf("plain read()          %8.1f MB/s\n", mb / bestPlain);
    std::printf("file stream           %8.1f MB/s  ratio %.2f (target >= 0.80) %s\n", mb / bestFile, fileRatio,
                fileRatio >= 0.8 ? "ok" : "BELOW TARGET");
    std::printf("pass-through filter   %8.1f MB/s  ratio %.2f (target >= 0.50) %s\n", mb / bestFilter, filterRatio,
                filterRatio >= 0.5 ? "ok" : "BELOW TARGET");
    return 0;
}
