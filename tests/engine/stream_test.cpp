// Buffers and streams over files and memory buffers; filter streams with a
// pass-through filter where the stream rules depend on one.
#include "engine_test_util.h"
#include "kx_stream.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using enginetest::OpenReadBytes;
using enginetest::Pattern;
using enginetest::TakeMessage;
using enginetest::WarningCapture;
using testsupport::TempDir;

namespace {

// Tests the stream layer's buffers, file streams, memory-buffer streams and filter streams,
// through their public calls and by reading the buffer pointers base, rp, wp and ep directly.
// Small helpers open a file for reading, wrap a chained stream in a filter stream while giving up
// the caller's references to the filter and chain, and drain a stream into a string. Several file
// tests use dup2 to swap the descriptor under an open stream, so the source of a byte shows
// whether it came from held bytes or from a fresh read. Errors are checked in two ways: through
// Kx_StreamError messages, each of which can be taken only once, and through warnings that appear
// when a stream whose error was never collected is dropped.
Kx_Stream* OpenRead(const std::string& path)
{
    Kx_Stream* stream = nullptr;
    Kx_Error* error = Kx_OpenFile(&stream, path.c_str(), Kx_ModeRead);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    return stream;
}

using enginetest::TestFilter;

// Callers hand the filter calls &result->header, the generic filter record embedded in the test
// filter.
TestFilter* NewPassThrough()
{
    return enginetest::NewTestFilter(enginetest::ProcessPassThrough);
}

// Drops the caller's references to filter and chain right after the open, so the new stream must
// hold its own. A caller that still needs either one afterwards takes an extra reference first, as
// the filter-count and sink tests do.
Kx_Stream* OpenFilter(Kx_Filter* filter, Kx_Stream* chain, int mode)
{
    Kx_Stream* stream = nullptr;
    EXPECT_EQ(Kx_OpenFilter(&stream, filter, chain, mode), nullptr);
    Kx_DropFilter(filter);
    Kx_DropStream(chain);
    return stream;
}

// Kx_ReadAll on an empty stream yields length 0 with a null base, so the bytes are only copied
// when length is positive. A returned buffer is dropped in every case.
std::string ReadEverything(Kx_Stream* stream)
{
    Kx_Buffer* all = nullptr;
    int length = Kx_ReadAll(&all, stream);
    EXPECT_GE(length, 0);
    std::string bytes = length > 0 ? std::string(reinterpret_cast<char*>(all->base), size_t(length)) : "";
    if (all)
        Kx_DropBuffer(all);
    return bytes;
}

}  // namespace

// Covers the pointer rules: capacity is ep - base, unread bytes lie in [rp, wp), and growth keeps
// the offsets of rp and wp. Here 4 bytes are written and 1 consumed, so after compaction the
// unread "bcd" sits at base.
TEST(Buffer, NewGrowAndCompact)
{
    Kx_Buffer* buffer = nullptr;
    ASSERT_EQ(Kx_NewBuffer(&buffer, 4), nullptr);
    EXPECT_EQ(buffer->refs, 1);
    EXPECT_EQ(buffer->ep - buffer->base, 4);
    std::memcpy(buffer->wp, "abcd", 4);
    buffer->wp += 4;
    buffer->rp += 1;
    ASSERT_EQ(Kx_GrowBuffer(buffer), nullptr);
    EXPECT_GE(buffer->ep - buffer->base, 8);
    EXPECT_EQ(buffer->rp - buffer->base, 1);
    EXPECT_EQ(buffer->wp - buffer->base, 4);
    Kx_CompactBuffer(buffer);
    EXPECT_EQ(buffer->rp, buffer->base);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer->base), 3), "bcd");
    EXPECT_EQ(Kx_KeepBuffer(buffer), buffer);
    Kx_DropBuffer(buffer);
    // The keep raised refs to 2, so this drop leaves 1 and the record can still be read; the next
    // drop releases it.
    EXPECT_EQ(buffer->refs, 1);
    Kx_DropBuffer(buffer);
}

TEST(Buffer, GrowingAnEmptyAreaMakesRoom)
{
    Kx_Buffer* buffer = nullptr;
    // A zero-capacity buffer has ep equal to base, and growth must still produce some room.
    ASSERT_EQ(Kx_NewBuffer(&buffer, 0), nullptr);
    EXPECT_EQ(buffer->ep, buffer->base);
    ASSERT_EQ(Kx_GrowBuffer(buffer), nullptr);
    EXPECT_GT(buffer->ep - buffer->base, 0);
    Kx_DropBuffer(buffer);
}

TEST(Buffer, GrowingABorrowedAreaCopiesIt)
{
    unsigned char outside[4] = {'w', 'x', 'y', 'z'};
    Kx_Buffer* buffer = nullptr;
    ASSERT_EQ(Kx_NewBuffer(&buffer, 0), nullptr);
    // Frees the area the new buffer allocated so it can be swapped for the stack array without
    // leaking; ownsData 0 marks the array as not the buffer's own.
    std::free(buffer->base);
    buffer->ownsData = 0;
    buffer->base = buffer->rp = outside;
    buffer->wp = buffer->ep = outside + 4;
    // Growth cannot resize stack memory, so it must copy the bytes into a new owned area, which
    // the next three checks confirm.
    ASSERT_EQ(Kx_GrowBuffer(buffer), nullptr);
    EXPECT_NE(buffer->base, outside);
    EXPECT_EQ(buffer->ownsData, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer->base), 4), "wxyz");
    Kx_DropBuffer(buffer);
}

TEST(Buffer, CopiesSmallAndLargeReadAndGrowAlike)
{
    // A small copy lives in one allocation with its record, a large one in
    // an area of its own; both read the same and grow into an area of
    // their own, keeping their bytes.
    for (size_t count : {size_t(0), size_t(150), size_t(1024), size_t(1025), size_t(9000)}) {
        // A data buffer starts full: rp at base, wp at ep, and eof set. For count 150, rp is moved
        // to 75 and must still be 75 bytes from the new base after growth.
        SCOPED_TRACE(count);
        const std::string bytes = Pattern(count);
        Kx_Buffer* buffer = nullptr;
        ASSERT_EQ(Kx_NewBufferWithData(&buffer, bytes.data(), bytes.size()), nullptr);
        EXPECT_EQ(buffer->rp, buffer->base);
        EXPECT_EQ(buffer->wp, buffer->ep);
        EXPECT_EQ(buffer->eof, 1);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer->rp), size_t(buffer->wp - buffer->rp)), bytes);
        buffer->rp += count / 2;
        ASSERT_EQ(Kx_GrowBuffer(buffer), nullptr);
        EXPECT_EQ(buffer->ownsData, 1);
        EXPECT_GT(size_t(buffer->ep - buffer->base), count);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer->base), count), bytes);
        EXPECT_EQ(size_t(buffer->rp - buffer->base), count / 2);
        // One keep followed by two drops returns the count to zero, so the record and its area are
        // released once, whichever way they were allocated.
        Kx_KeepBuffer(buffer);
        Kx_DropBuffer(buffer);
        Kx_DropBuffer(buffer);
    }
}

TEST(FileStream, EmptyFile)
{
    TempDir dir;
    testsupport::WriteFile(dir.file("empty"), "");
    Kx_Stream* stream = OpenRead(dir.file("empty"));
    // At the end of the data, ReadByte answers -1 and Read answers 0; running out of data is not a
    // failure.
    EXPECT_EQ(Kx_ReadByte(stream), -1);
    char byte;
    EXPECT_EQ(Kx_Read(stream, &byte, 1), 0);
    Kx_DropStream(stream);

    stream = OpenRead(dir.file("empty"));
    Kx_Buffer* all = nullptr;
    EXPECT_EQ(Kx_ReadAll(&all, stream), 0);
    ASSERT_NE(all, nullptr);
    // An empty result has no area at all, so callers must check the length before touching base.
    EXPECT_EQ(all->base, nullptr);
    Kx_DropBuffer(all);
    Kx_DropStream(stream);
}

TEST(FileStream, ReadAllSizesAndTrimming)
{
    struct Case {
        size_t size;
    };
    // 8,192 bytes fill the first area exactly: the next read finds nothing.
    const Case cases[] = {{1}, {1000}, {7169}, {8192}, {8193}, {24576}, {100000}};
    TempDir dir;
    for (const Case& c : cases) {
        std::string bytes = Pattern(c.size);
        testsupport::WriteFile(dir.file("data"), bytes);
        Kx_Stream* stream = OpenRead(dir.file("data"));
        Kx_Buffer* all = nullptr;
        ASSERT_EQ(Kx_ReadAll(&all, stream), int(c.size));
        EXPECT_EQ(all->ep - all->base, ptrdiff_t(c.size));
        EXPECT_EQ(all->wp - all->base, ptrdiff_t(c.size));
        EXPECT_EQ(all->eof, 1);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(all->base), c.size), bytes);
        Kx_DropBuffer(all);
        Kx_DropStream(stream);
    }
}

TEST(FileStream, ReadsInEveryBlockSize)
{
    TempDir dir;
    std::string bytes = Pattern(50000);
    testsupport::WriteFile(dir.file("data"), bytes);
    // The block sizes fall below, at and above the 8192-byte buffer. For block 4096, twelve full
    // reads give 49152 bytes and the thirteenth returns 848; for 65536, the first read returns all
    // 50000 and the loop ends.
    for (int block : {1, 3, 4096, 8191, 8192, 8193, 20000, 65536}) {
        Kx_Stream* stream = OpenRead(dir.file("data"));
        std::string got;
        std::string chunk(size_t(block), '\0');
        for (;;) {
            int n = Kx_Read(stream, chunk.data(), block);
            ASSERT_GE(n, 0);
            got.append(chunk, 0, size_t(n));
            // Kx_Tell counts the bytes handed to the caller, not what the stream read ahead from
            // the file.
            EXPECT_EQ(Kx_Tell(stream), int64_t(got.size()));
            if (n < block)
                break;
        }
        EXPECT_EQ(got, bytes) << block;
        Kx_DropStream(stream);
    }
}

TEST(FileStream, SeekTellAndPeek)
{
    TempDir dir;
    std::string bytes = Pattern(20000);
    testsupport::WriteFile(dir.file("data"), bytes);
    Kx_Stream* stream = OpenRead(dir.file("data"));
    EXPECT_EQ(Kx_PeekByte(stream), (unsigned char)bytes[0]);
    EXPECT_EQ(Kx_Tell(stream), 0);
    // The origins are 0 for the start, 1 for the current position and 2 for the end. Reading byte
    // 12345 moves the position to 12346, so -10 from the current position lands on 12336.
    EXPECT_EQ(Kx_Seek(stream, 12345, 0), 12345);
    EXPECT_EQ(Kx_ReadByte(stream), (unsigned char)bytes[12345]);
    EXPECT_EQ(Kx_Seek(stream, -10, 1), 12336);
    EXPECT_EQ(Kx_ReadByte(stream), (unsigned char)bytes[12336]);
    EXPECT_EQ(Kx_Seek(stream, -1, 2), 19999);
    EXPECT_EQ(Kx_ReadByte(stream), (unsigned char)bytes[19999]);
    EXPECT_EQ(Kx_ReadByte(stream), -1);
    // Seeking clears the end of data again.
    EXPECT_EQ(Kx_Seek(stream, 0, 0), 0);
    EXPECT_EQ(Kx_ReadByte(stream), (unsigned char)bytes[0]);
    Kx_DropStream(stream);
}

// Swaps the stream's descriptor for one on `other`, so that every byte the
// stream reads from now on comes from that file: what still comes from the
// first file was served from the buffer, without touching the descriptor.
void RedirectDescriptor(Kx_Stream* stream, const std::string& other)
{
    // Since the other file is all 'z', any byte read through the new descriptor is 'z' at whatever
    // offset the descriptor is, so a data byte can only come from what the stream already held.
    int fd = open(other.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // dup2 reuses the stream's own descriptor number, so stream->fd stays valid but now names the
    // other file.
    ASSERT_EQ(dup2(fd, stream->fd), stream->fd);
    close(fd);
}

TEST(FileStream, TellAndSeeksAmongTheHeldBytesLeaveTheDescriptorAlone)
{
    TempDir dir;
    const std::string bytes = Pattern(20000);
    testsupport::WriteFile(dir.file("data"), bytes);
    testsupport::WriteFile(dir.file("other"), std::string(30000, 'z'));
    Kx_Stream* stream = OpenRead(dir.file("data"));
    // The first read fills one whole 8192-byte area, checked on the next line.
    ASSERT_NE(Kx_ReadByte(stream), -1);  // the first 8,192 bytes are now held
    ASSERT_EQ(stream->buffer->ep - stream->buffer->base, Kx_StreamBufferSize);
    RedirectDescriptor(stream, dir.file("other"));

    struct Step {
        int64_t offset;
        int origin;
        int64_t position;  // the seek's answer and Kx_Tell's afterwards
    };
    // Every target lies among the held bytes [0, 8192]: forward, backward,
    // relative, from the end of those bytes' own reach.
    const Step steps[] = {{5000, 0, 5000}, {10, 0, 10}, {-5, 1, 5}, {8191, 0, 8191}, {-8191, 1, 0}, {4096, 1, 4096}};
    for (const Step& step : steps) {
        EXPECT_EQ(Kx_Seek(stream, step.offset, step.origin), step.position) << step.offset;
        EXPECT_EQ(Kx_Tell(stream), step.position);
        EXPECT_EQ(Kx_PeekByte(stream), (unsigned char)bytes[size_t(step.position)]) << step.offset;
    }
    // Past the held bytes the stream reads through the descriptor again.
    EXPECT_EQ(Kx_Seek(stream, 8192, 0), 8192);
    // 8192 is just past the held range, so this byte comes from the swapped descriptor.
    EXPECT_EQ(Kx_ReadByte(stream), 'z');
    EXPECT_EQ(Kx_Tell(stream), 8193);
    Kx_DropStream(stream);
}

TEST(FileStream, ASeekElsewhereKeepsTheHeldBytesUntilTheNextRead)
{
    TempDir dir;
    const std::string bytes = Pattern(40000);
    testsupport::WriteFile(dir.file("data"), bytes);
    testsupport::WriteFile(dir.file("other"), std::string(50000, 'z'));
    Kx_Stream* stream = OpenRead(dir.file("data"));
    // Reading after the seek to 100 holds [100, 8292), as the comment below notes.
    EXPECT_EQ(Kx_Seek(stream, 100, 0), 100);
    ASSERT_EQ(Kx_ReadByte(stream), (unsigned char)bytes[100]);  // holds [100, 8292)

    // Asking for the length (as an object load does) and coming back reads
    // nothing again; the length is known from then on.
    EXPECT_EQ(Kx_Seek(stream, 0, 2), 40000);
    EXPECT_EQ(Kx_Tell(stream), 40000);
    RedirectDescriptor(stream, dir.file("other"));
    EXPECT_EQ(Kx_Seek(stream, 300, 0), 300);
    EXPECT_EQ(Kx_ReadByte(stream), (unsigned char)bytes[300]);
    // The other file is 50000 bytes long, so asking the descriptor would give 49990; 39990 shows
    // that the end comes from the length learned earlier.
    EXPECT_EQ(Kx_Seek(stream, -10, 2), 39990);
    EXPECT_EQ(Kx_Seek(stream, 8291, 0), 8291);
    // 8291 is the last held byte, so it still comes from the data file.
    EXPECT_EQ(Kx_ReadByte(stream), (unsigned char)bytes[8291]);

    // Before the held bytes, and a large read straight into the caller's
    // memory after a seek elsewhere: both go to the new place first.
    EXPECT_EQ(Kx_Seek(stream, 50, 0), 50);
    EXPECT_EQ(Kx_Tell(stream), 50);
    EXPECT_EQ(Kx_ReadByte(stream), 'z');
    EXPECT_EQ(Kx_Tell(stream), 51);
    // The 20000-byte read ends at 40000: it is taken from the descriptor and never mixed with the
    // old held bytes.
    EXPECT_EQ(Kx_Seek(stream, 20000, 0), 20000);
    std::string block(20000, '\0');
    EXPECT_EQ(Kx_Read(stream, block.data(), int(block.size())), 20000);
    EXPECT_EQ(block, std::string(20000, 'z'));
    EXPECT_EQ(Kx_Tell(stream), 40000);
    Kx_DropStream(stream);
}

TEST(FileStream, SeeksOutsideTheFileTable)
{
    TempDir dir;
    const std::string bytes = Pattern(10000);
    testsupport::WriteFile(dir.file("data"), bytes);
    struct Case {
        int64_t offset;
        int origin;
        int64_t answer;  // -1: the seek fails (and the stream with it)
        int nextByte;    // what reading then gives
    };
    const Case cases[] = {
        {10000, 0, 10000, -1},  // the end itself
        {10010, 0, 10010, -1},  // past the end: a read finds nothing
        {5, 2, 10005, -1},
        {-10000, 2, 0, (unsigned char)bytes[0]},
        {-10001, 2, -1, -1},  // before the start
        {-1, 0, -1, -1},
    };
    for (const Case& c : cases) {
        Kx_Stream* stream = OpenRead(dir.file("data"));
        // Each case first leaves the stream holding bytes from 4000 onward, so every seek starts
        // from the same state.
        ASSERT_EQ(Kx_Seek(stream, 4000, 0), 4000);
        ASSERT_EQ(Kx_ReadByte(stream), (unsigned char)bytes[4000]);
        // A seek past the end is not an error: the position is reported as asked, and the next
        // read finds nothing. A target before the start fails, and the reason is lseek's own
        // message.
        EXPECT_EQ(Kx_Seek(stream, c.offset, c.origin), c.answer) << c.offset << " from " << c.origin;
        if (c.answer < 0) {
            EXPECT_EQ(TakeMessage(Kx_StreamError(stream)), "ioerror: lseek: Invalid argument");
        } else {
            EXPECT_EQ(Kx_Tell(stream), c.answer);
            EXPECT_EQ(Kx_ReadByte(stream), c.nextByte) << c.offset << " from " << c.origin;
        }
        Kx_DropStream(stream);
    }
}

TEST(FileStream, DiscardingReadAheadSeesWhatAnotherWriterChanged)
{
    TempDir dir;
    const std::string path = dir.file("data");
    testsupport::WriteFile(path, std::string(1000, 'a'));
    Kx_Stream* stream = OpenRead(path);
    // Seeking to the end makes the stream learn the length, 1000; the read at 10 then holds the
    // file's bytes.
    EXPECT_EQ(Kx_Seek(stream, 0, 2), 1000);
    EXPECT_EQ(Kx_Seek(stream, 10, 0), 10);
    EXPECT_EQ(Kx_ReadByte(stream), 'a');

    // Another writer rewrites the file and makes it longer: the held bytes
    // and the length learned before stand until the read-ahead is dropped.
    testsupport::WriteFile(path, std::string(3000, 'b'));
    EXPECT_EQ(Kx_ReadByte(stream), 'a');
    EXPECT_EQ(Kx_Seek(stream, 0, 2), 1000);
    EXPECT_EQ(Kx_Seek(stream, 12, 0), 12);
    // Discarding the read-ahead keeps position 12 but forgets the held bytes and the length. The
    // next read then sees the rewritten 'b' bytes, and a seek to the end learns 3000.
    EXPECT_EQ(Kx_DiscardReadAhead(stream), 0);
    EXPECT_EQ(Kx_Tell(stream), 12);
    EXPECT_EQ(Kx_ReadByte(stream), 'b');
    EXPECT_EQ(Kx_Seek(stream, 0, 2), 3000);
    Kx_DropStream(stream);
}

TEST(FileStream, OnlySequentialReadingGrowsTheBufferTo64KiB)
{
    TempDir dir;
    const std::string bytes = Pattern(400000);
    testsupport::WriteFile(dir.file("data"), bytes);
    // Capacity of the area the stream currently holds.
    auto capacity = [](Kx_Stream* stream) { return stream->buffer->ep - stream->buffer->base; };

    // Read through byte by byte: 8 KiB doubling to 64 KiB, and no further.
    Kx_Stream* stream = OpenRead(dir.file("data"));
    std::string got;
    // A read loop of 400000 single bytes makes the area grow up to Kx_StreamBufferMaxRead, but not
    // past it.
    for (int c; (c = Kx_ReadByte(stream)) >= 0;) got.push_back(char(c));
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(capacity(stream), Kx_StreamBufferMaxRead);
    Kx_DropStream(stream);

    // Jumping about, each read a short way from where a seek went: the size
    // stays.
    stream = OpenRead(dir.file("data"));
    // Fourteen seeks, 30000 bytes apart from 390000 down to 0, each followed by 100 reads: none of
    // them is a long enough run to grow the area.
    for (int64_t at = 390000; at >= 0; at -= 30000) {
        ASSERT_EQ(Kx_Seek(stream, at, 0), at);
        for (int i = 0; i < 100; i++) ASSERT_EQ(Kx_ReadByte(stream), (unsigned char)bytes[size_t(at + i)]);
    }
    EXPECT_EQ(capacity(stream), Kx_StreamBufferSize);
    Kx_DropStream(stream);

    // A write stream keeps its size however much goes through it.
    Kx_Stream* out = nullptr;
    ASSERT_EQ(Kx_OpenFile(&out, dir.file("out").c_str(), Kx_ModeWrite), nullptr);
    // 4000 writes of 100 bytes each; the write area stays at Kx_StreamBufferSize.
    for (size_t at = 0; at < bytes.size(); at += 100) ASSERT_EQ(Kx_Write(out, bytes.data() + at, 100), 100);
    EXPECT_EQ(capacity(out), Kx_StreamBufferSize);
    EXPECT_EQ(Kx_Tell(out), int64_t(bytes.size()));
    EXPECT_EQ(Kx_CloseStream(out), nullptr);
    Kx_DropStream(out);
    EXPECT_EQ(testsupport::ReadFile(dir.file("out")), bytes);
}

TEST(FileStream, OpenMissingFileNamesPathAndReason)
{
    // A non-null value set beforehand shows that a failed open writes nullptr back.
    Kx_Stream* stream = reinterpret_cast<Kx_Stream*>(1);
    std::string message = TakeMessage(Kx_OpenFile(&stream, "/nonexistent/dir/file.pdf", Kx_ModeRead));
    EXPECT_EQ(message, "ioerror: open '/nonexistent/dir/file.pdf' failed: No such file or directory");
    EXPECT_EQ(stream, nullptr);
}

TEST(FileStream, ReadFailureIsPendingAndWarnedWhenNotCollected)
{
    TempDir dir;
    // Opening a directory for reading succeeds; the first read fails with EISDIR.
    Kx_Stream* stream = OpenRead(dir.path());  // reading a folder fails
    char byte;
    EXPECT_EQ(Kx_Read(stream, &byte, 1), -1);
    EXPECT_EQ(stream->state, Kx_StateFailed);
    // Once failed, the stream also answers -1 to refills and to Kx_Tell.
    EXPECT_EQ(Kx_ReadFill(stream), -1);
    EXPECT_EQ(Kx_Tell(stream), -1);
    WarningCapture capture;
    // The error was never collected, so dropping the stream reports it as one "unhandled" warning.
    Kx_DropStream(stream);
    ASSERT_EQ(capture.warnings().size(), 1u);
    EXPECT_EQ(capture.warnings()[0], "unhandled ioerror: read: Is a directory");

    stream = OpenRead(dir.path());
    EXPECT_EQ(Kx_ReadByte(stream), -1);
    // Taking the error clears it: the second query answers "no error", and the drop below adds no
    // warning.
    EXPECT_EQ(TakeMessage(Kx_StreamError(stream)), "ioerror: read: Is a directory");
    EXPECT_EQ(TakeMessage(Kx_StreamError(stream)), "ioerror: no error");
    Kx_DropStream(stream);
    EXPECT_EQ(capture.warnings().size(), 1u);
}

TEST(BufferStream, PrintfWritesWhatSnprintfWould)
{
    // Formats of text, %d and %% are put together without the general
    // formatter; every other format, and a text longer than 1023 bytes,
    // takes the general one. The bytes are the same either way.
    const std::string wide(1020, 'w');
    struct Case {
        std::string format;
        int a, b;
    };
    // "%5d" and "%x" are formats outside text, %d and %%, so they take the general formatter. The
    // wide case is 1020 + 7 = 1027 bytes, over 1023. The 16-byte start means the longer texts must
    // grow the target buffer.
    const Case cases[] = {
        {"%d %d obj\n", 12, 0},
        {"%d %d", INT_MIN, INT_MAX},
        {"%%PDF-%d.%d\n", 1, 7},
        {"100%% %d%%", -5, 0},
        {"%5d|%-3d|", 42, 7},
        {"%x %d", 255, 3},
        {"", 0, 0},
        {wide + "%d %d", 123, 456},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.substr(0, 40));
        Kx_Buffer* buffer = nullptr;
        ASSERT_EQ(Kx_NewBuffer(&buffer, 16), nullptr);
        Kx_Stream* stream = nullptr;
        ASSERT_EQ(Kx_OpenBuffer(&stream, buffer, Kx_ModeWrite), nullptr);
        const int written = Kx_Printf(stream, c.format.c_str(), c.a, c.b);
        char expected[2048];
        const int length = std::snprintf(expected, sizeof expected, c.format.c_str(), c.a, c.b);
        EXPECT_EQ(written, length);
        // Only after the flush do the written bytes appear in buffer for the comparison.
        EXPECT_EQ(Kx_Flush(stream), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer->rp), size_t(buffer->wp - buffer->rp)),
                  std::string(expected, size_t(length)));
        Kx_DropStream(stream);
        Kx_DropBuffer(buffer);
    }
}

TEST(FileStream, WriteThenReadBack)
{
    TempDir dir;
    std::string path = dir.file("out");
    Kx_Stream* stream = nullptr;
    ASSERT_EQ(Kx_OpenFile(&stream, path.c_str(), Kx_ModeWrite), nullptr);
    std::string big = Pattern(30000);
    EXPECT_EQ(Kx_WriteString(stream, "%PDF-1.4\n"), 9);
    EXPECT_EQ(Kx_Tell(stream), 9);
    EXPECT_EQ(Kx_Write(stream, big.data(), int(big.size())), int(big.size()));
    EXPECT_EQ(Kx_Printf(stream, "%d 0 obj\n", 12), 9);
    std::string long3000(3000, 'q');
    EXPECT_EQ(Kx_Printf(stream, "%s", long3000.c_str()), 3000);
    // 9 + 30000 + 9 + 3000 = 39018 bytes written so far.
    EXPECT_EQ(Kx_Tell(stream), int64_t(9 + big.size() + 9 + 3000));
    // Seeking a write stream keeps what was buffered before the jump.
    EXPECT_EQ(Kx_Seek(stream, 0, 0), 0);
    // Only the first 8 bytes are rewritten; the newline at byte 8 written earlier stays, as the
    // expected file content shows.
    EXPECT_EQ(Kx_WriteString(stream, "%PDF-1.7"), 8);
    EXPECT_EQ(Kx_CloseStream(stream), nullptr);
    // After a close, writes fail; the stream still has to be dropped.
    EXPECT_EQ(Kx_Write(stream, "x", 1), -1);
    Kx_DropStream(stream);
    EXPECT_EQ(testsupport::ReadFile(path), "%PDF-1.7\n" + big + "12 0 obj\n" + long3000);
}

TEST(FileStream, WriteToReadStreamFailsAndChangesNothing)
{
    std::string bytes = "abc";
    for (Kx_Stream* stream : {OpenReadBytes(bytes)}) {
        EXPECT_EQ(Kx_Write(stream, "zz", 2), -1);
        // A write or flush on a read stream fails without failing the stream: its state stays
        // ready and the bytes remain readable.
        EXPECT_EQ(Kx_Flush(stream), -1);
        EXPECT_EQ(stream->state, Kx_StateReady);
        EXPECT_EQ(ReadEverything(stream), "abc");
        Kx_DropStream(stream);
    }
}

TEST(FileStream, CloseReportsTheFinalFlushFailure)
{
    // /dev/full accepts the open and refuses every write.
    Kx_Stream* stream = nullptr;
    ASSERT_EQ(Kx_OpenFile(&stream, "/dev/full", Kx_ModeWrite), nullptr);
    // 29 bytes fit in the buffer, so the write succeeds and the failure only appears at the flush
    // done by the close.
    EXPECT_EQ(Kx_WriteString(stream, "short enough to stay buffered"), 29);
    EXPECT_EQ(TakeMessage(Kx_CloseStream(stream)), "ioerror: write: No space left on device");
    // The error is reported once; the close has already collected it, so the drop gives no
    // warning.
    EXPECT_EQ(Kx_CloseStream(stream), nullptr);  // already closed
    WarningCapture capture;
    Kx_DropStream(stream);
    EXPECT_TRUE(capture.warnings().empty());

    // Without the close, dropping still flushes and at least warns.
    ASSERT_EQ(Kx_OpenFile(&stream, "/dev/full", Kx_ModeWrite), nullptr);
    EXPECT_EQ(Kx_WriteString(stream, "lost"), 4);
    Kx_DropStream(stream);
    ASSERT_EQ(capture.warnings().size(), 1u);
    EXPECT_EQ(capture.warnings()[0], "unhandled ioerror: write: No space left on device");
}

TEST(FileStream, CloseThroughAFilterReachesTheFile)
{
    TempDir dir;
    Kx_Stream* file = nullptr;
    ASSERT_EQ(Kx_OpenFile(&file, "/dev/full", Kx_ModeWrite), nullptr);
    // Closing the filter stream also closes the chained file, so the file's flush error reaches
    // this caller.
    Kx_Stream* stream = OpenFilter(&NewPassThrough()->header, file, Kx_ModeWrite);
    EXPECT_EQ(Kx_WriteString(stream, "data"), 4);
    EXPECT_EQ(TakeMessage(Kx_CloseStream(stream)), "ioerror: write: No space left on device");
    Kx_DropStream(stream);

    std::string path = dir.file("ok");
    ASSERT_EQ(Kx_OpenFile(&file, path.c_str(), Kx_ModeWrite), nullptr);
    stream = OpenFilter(&NewPassThrough()->header, file, Kx_ModeWrite);
    EXPECT_EQ(Kx_WriteString(stream, "data"), 4);
    EXPECT_EQ(Kx_CloseStream(stream), nullptr);
    EXPECT_EQ(testsupport::ReadFile(path), "data");
    Kx_DropStream(stream);
}

TEST(BufferStream, ReadLineTable)
{
    struct Case {
        std::string input;
        int size;
        std::vector<std::string> lines;  // successive answers
    };
    const Case cases[] = {
        {"ab \t\r\ncd", 80, {"ab", "cd", ""}},
        {"ab \t\r\ncd", 2, {"a", "b", "", "", "", "c", "d", ""}},
        {"x\ry\n\nz", 80, {"x", "y", "", "z"}},
        {"  lead", 80, {"  lead"}},
        {"\t\t\n", 80, {"", ""}},
    };
    for (const Case& c : cases) {
        Kx_Stream* stream = OpenReadBytes(c.input);
        for (const std::string& expected : c.lines) {
            char line[80];
            int length = Kx_ReadLine(stream, line, c.size);
            EXPECT_EQ(std::string(line, size_t(length)), expected) << c.input;
            // Every answer is terminated at line[length], even an empty one.
            EXPECT_EQ(line[length], '\0');
        }
        Kx_DropStream(stream);
    }
    Kx_Stream* stream = OpenReadBytes("abc");
    char one[1] = {'#'};
    // Size 1 fits only the terminator: the answer is 0 and nothing is consumed, so 'a' is still
    // next.
    EXPECT_EQ(Kx_ReadLine(stream, one, 1), 0);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(Kx_ReadByte(stream), 'a');
    Kx_DropStream(stream);
}

TEST(BufferStream, SeekStaysWithinTheWrittenBytes)
{
    Kx_Buffer* buffer = nullptr;
    ASSERT_EQ(Kx_NewBuffer(&buffer, 100), nullptr);  // 100 bytes of room, 10 written
    std::memcpy(buffer->wp, "0123456789", 10);
    buffer->wp += 10;
    Kx_Stream* stream = nullptr;
    ASSERT_EQ(Kx_OpenBuffer(&stream, buffer, Kx_ModeRead), nullptr);
    struct Case {
        int64_t offset;
        int origin;
        int64_t position;
        int next;  // next byte, or -1
    };
    // Seeks are clamped to [0, 10], the written bytes, not to the 100-byte capacity. The peek and
    // the read each answer the same byte, and the read moves on by one. So "2 from current" starts
    // at 1, after the '0' read by the previous case, and lands on 3.
    const Case cases[] = {
        {1000000, 0, 10, -1}, {-5, 0, 0, '0'}, {4, 0, 4, '4'}, {-3, 2, 7, '7'},
        {5, 2, 10, -1},       {-20, 2, 0, '0'}, {2, 1, 3, '3'},  {-100, 1, 0, '0'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Kx_Seek(stream, c.offset, c.origin), c.position) << c.offset << "/" << c.origin;
        EXPECT_EQ(Kx_PeekByte(stream), c.next);
        EXPECT_EQ(Kx_ReadByte(stream), c.next);
    }
    Kx_DropStream(stream);
    Kx_DropBuffer(buffer);
}

TEST(BufferStream, WritingGrowsTheBufferFromAnyCapacity)
{
    // Capacities of 0, 1, 7 and 8192 all must grow on demand, whether the first small write or the
    // large second one is what fills them.
    for (size_t capacity : {0, 1, 7, 8192}) {
        Kx_Buffer* buffer = nullptr;
        ASSERT_EQ(Kx_NewBuffer(&buffer, capacity), nullptr);
        Kx_Stream* stream = nullptr;
        ASSERT_EQ(Kx_OpenBuffer(&stream, buffer, Kx_ModeWrite), nullptr);
        std::string bytes = Pattern(20000);
        EXPECT_EQ(Kx_Write(stream, bytes.data(), 5), 5);
        EXPECT_EQ(Kx_Write(stream, bytes.data() + 5, int(bytes.size() - 5)), int(bytes.size() - 5));
        EXPECT_EQ(Kx_Tell(stream), 20000);
        EXPECT_EQ(Kx_Seek(stream, 0, 0), -1);  // only files seek while writing
        EXPECT_EQ(Kx_CloseStream(stream), nullptr);
        Kx_DropStream(stream);
        // The caller's reference keeps buffer alive after the stream is dropped.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer->base), size_t(buffer->wp - buffer->base)), bytes);
        Kx_DropBuffer(buffer);
    }
}

TEST(BufferStream, WritingAfterDataThatWasReadyForReading)
{
    Kx_Buffer* buffer = nullptr;
    ASSERT_EQ(Kx_NewBufferWithData(&buffer, "head", 4), nullptr);  // full, end of data set
    Kx_Stream* stream = nullptr;
    ASSERT_EQ(Kx_OpenBuffer(&stream, buffer, Kx_ModeWrite), nullptr);
    // Writing continues after the existing "head" instead of starting over at base.
    EXPECT_EQ(Kx_WriteString(stream, "-tail"), 5);
    EXPECT_EQ(Kx_CloseStream(stream), nullptr);
    Kx_DropStream(stream);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer->base), size_t(buffer->wp - buffer->base)), "head-tail");
    Kx_DropBuffer(buffer);
}

TEST(FilterStream, SeekForwardReadsAndBackwardFails)
{
    std::string bytes = Pattern(30000);
    Kx_Stream* stream = OpenFilter(&NewPassThrough()->header, OpenReadBytes(bytes), Kx_ModeRead);
    // A filter stream seeks forward by reading and discarding bytes.
    EXPECT_EQ(Kx_Seek(stream, 10000, 0), 10000);
    EXPECT_EQ(Kx_ReadByte(stream), (unsigned char)bytes[10000]);
    EXPECT_EQ(Kx_Tell(stream), 10001);
    EXPECT_EQ(Kx_Seek(stream, 5, 1), 10006);
    EXPECT_EQ(Kx_ReadByte(stream), (unsigned char)bytes[10006]);
    // Unlike a file stream, a filter stream stops at the end and answers the position it reached.
    EXPECT_EQ(Kx_Seek(stream, 1000000, 0), 30000);  // stops at the end
    EXPECT_EQ(Kx_ReadByte(stream), -1);
    EXPECT_EQ(Kx_Seek(stream, 5, 0), -1);
    EXPECT_EQ(TakeMessage(Kx_StreamError(stream)), "ioerror: cannot seek back in filter");
    Kx_DropStream(stream);

    stream = OpenFilter(&NewPassThrough()->header, OpenReadBytes(bytes), Kx_ModeRead);
    // A seek from the end needs a length the filter stream does not know; it fails and leaves the
    // stream failed.
    EXPECT_EQ(Kx_Seek(stream, 0, 2), -1);
    EXPECT_EQ(stream->state, Kx_StateFailed);
    Kx_DropStream(stream);
}

TEST(FilterStream, DoneSetsEndOfDataAndTheFilterIsNotRunAgain)
{
    TestFilter* filter = NewPassThrough();
    // The extra reference keeps the filter readable after OpenFilter drops one; the last line
    // drops this reference.
    Kx_Filter* header = Kx_KeepFilter(&filter->header);
    Kx_Stream* stream = OpenFilter(header, OpenReadBytes("hello"), Kx_ModeRead);
    EXPECT_EQ(Kx_ReadFill(stream), 0);
    EXPECT_EQ(stream->buffer->eof, 1);
    int steps = filter->steps;
    EXPECT_EQ(Kx_ReadFill(stream), 0);
    // After done, another refill must not call the filter, so its step count stays the same.
    EXPECT_EQ(filter->steps, steps);
    EXPECT_EQ(ReadEverything(stream), "hello");
    // count is the number of bytes the filter has produced, five for "hello".
    EXPECT_EQ(filter->header.count, 5);
    Kx_DropStream(stream);
    Kx_DropFilter(&filter->header);
}

TEST(FilterStream, WritingKeepsTheBufferAt8192Bytes)
{
    Kx_Buffer* sink = nullptr;
    ASSERT_EQ(Kx_NewBuffer(&sink, 0), nullptr);
    Kx_Stream* target = nullptr;
    ASSERT_EQ(Kx_OpenBuffer(&target, sink, Kx_ModeWrite), nullptr);
    // OpenFilter drops one reference to the chain, so target is kept first and dropped at the end.
    Kx_Stream* stream = OpenFilter(&NewPassThrough()->header, Kx_KeepStream(target), Kx_ModeWrite);
    std::string bytes = Pattern(20000);
    for (size_t done = 0; done < bytes.size(); done += 1000)
        ASSERT_EQ(Kx_Write(stream, bytes.data() + done, 1000), 1000);
    EXPECT_EQ(stream->buffer->ep - stream->buffer->base, Kx_StreamBufferSize);
    EXPECT_EQ(Kx_Tell(stream), 20000);
    EXPECT_EQ(Kx_CloseStream(stream), nullptr);
    // Closing does not resize the area, and a write after the close fails.
    EXPECT_EQ(stream->buffer->ep - stream->buffer->base, Kx_StreamBufferSize);
    EXPECT_EQ(Kx_Write(stream, "x", 1), -1);
    Kx_DropStream(stream);
    Kx_DropStream(target);
    // Dropping target after the close leaves every byte in sink, which the test still holds.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sink->base), size_t(sink->wp - sink->base)), bytes);
    Kx_DropBuffer(sink);
}

namespace {

// Passes the first ten bytes through and then answers done, leaving the rest.
Kx_Error* ProcessFirstTen(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out)
{
    // The header's count is taken as the total produced before this step, so the ten-byte limit
    // holds across steps.
    int64_t produced = filter->count;  // before this step
    // The copy stops at whichever runs out first: the ten-byte total, the input, or the room in
    // out.
    for (; produced < 10 && in->rp < in->wp && out->wp < out->ep; produced++)
        *out->wp++ = *in->rp++;
    // Done even with input left, which is what makes the writing test below stop early. A first
    // step with 8192 bytes in copies 10 and returns here.
    if (produced >= 10)
        return Kx_IoDone;
    // Input left but out full: the caller must empty out first.
    if (in->rp < in->wp)
        return Kx_IoNeedOut;
    // Input used up: done at end of data, otherwise more input is needed.
    return in->eof ? Kx_IoDone : Kx_IoNeedIn;
}

}  // namespace

TEST(FilterStream, WritingStopsOnceTheFilterIsDone)
{
    Kx_Buffer* sink = nullptr;
    ASSERT_EQ(Kx_NewBuffer(&sink, 64), nullptr);
    Kx_Stream* target = nullptr;
    ASSERT_EQ(Kx_OpenBuffer(&target, sink, Kx_ModeWrite), nullptr);
    Kx_Stream* stream = OpenFilter(&enginetest::NewTestFilter(ProcessFirstTen)->header, target, Kx_ModeWrite);
    std::string bytes = Pattern(20000);
    // The buffer's worth was accepted when the first flush found the filter done.
    EXPECT_EQ(Kx_Write(stream, bytes.data(), int(bytes.size())), Kx_StreamBufferSize);
    EXPECT_EQ(stream->state, Kx_StateDone);
    // After done, writes accept 0 bytes instead of failing, and flush and close succeed.
    EXPECT_EQ(Kx_Write(stream, "more", 4), 0);
    EXPECT_EQ(Kx_Flush(stream), 0);
    EXPECT_EQ(Kx_CloseStream(stream), nullptr);
    Kx_DropStream(stream);
    // Only the ten bytes the filter passed reach the sink.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sink->base), size_t(sink->wp - sink->base)), bytes.substr(0, 10));
    Kx_DropBuffer(sink);
}

TEST(FilterStream, DroppingAWriteStreamFlushesThroughToTheFile)
{
    TempDir dir;
    std::string path = dir.file("dropped");
    Kx_Stream* file = nullptr;
    ASSERT_EQ(Kx_OpenFile(&file, path.c_str(), Kx_ModeWrite), nullptr);
    Kx_Stream* stream = OpenFilter(&NewPassThrough()->header, file, Kx_ModeWrite);
    std::string bytes = Pattern(20000);
    EXPECT_EQ(Kx_Write(stream, bytes.data(), int(bytes.size())), int(bytes.size()));
    WarningCapture capture;
    // The drop flushes through the filter into the file; since nothing fails, there is no warning.
    Kx_DropStream(stream);  // no close: the drop still pushes everything out
    EXPECT_TRUE(capture.warnings().empty());
    EXPECT_EQ(testsupport::ReadFile(path), bytes);
}

TEST(FilterStream, ChainedFailureReachesTheCaller)
{
    TempDir dir;
    Kx_Stream* stream = OpenFilter(&NewPassThrough()->header, OpenRead(dir.path()), Kx_ModeRead);
    char byte;
    // The chained file's read failure passes up through the filter: the read returns -1, the
    // stream fails, and it reports the file's own message.
    EXPECT_EQ(Kx_Read(stream, &byte, 1), -1);
    EXPECT_EQ(stream->state, Kx_StateFailed);
    EXPECT_EQ(TakeMessage(Kx_StreamError(stream)), "ioerror: read: Is a directory");
    Kx_DropStream(stream);
}

TEST(FilterStream, DirectionsMustMatch)
{
    Kx_Stream* chain = OpenReadBytes("x");
    TestFilter* filter = NewPassThrough();
    Kx_Stream* stream = nullptr;
    // A write filter over a read stream is refused, and stream stays nullptr.
    EXPECT_EQ(TakeMessage(Kx_OpenFilter(&stream, &filter->header, chain, Kx_ModeWrite)),
              "ioerror: filter stream and chained stream differ in direction");
    EXPECT_EQ(stream, nullptr);
    // The failed open leaves the filter and chain with the caller, who drops them here.
    Kx_DropFilter(&filter->header);
    Kx_DropStream(chain);
}
