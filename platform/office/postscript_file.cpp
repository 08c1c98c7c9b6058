// Judging LibreOffice's output and moving it into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "office_internal.h"

namespace office {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool CopyFileContents(int from, int to) {
    char buffer[65536];
    while (true) {
        ssize_t n = read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!WriteAll(to, buffer, static_cast<size_t>(n))) return false;
    }
}

}  // namespace

bool IsCompletePostScript(const std::string& path) {
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    static constexpr std::string_view kMarker = "%%EOF";
    char buffer[65536];
    // The block keeps the last bytes of the one before, so a marker split
    // across two reads is found.
    std::string window;
    bool first = true;
    while (true) {
        ssize_t n = read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        window.append(buffer, static_cast<size_t>(n));
        if (first) {
            if (window.size() < 4) continue;
            if (window.compare(0, 4, "%!PS") != 0) return false;
            first = false;
        }
        if (window.find(kMarker) != std::string::npos) return true;
        window.erase(0, window.size() - (kMarker.size() - 1));
    }
}

bool MoveFileWhole(const std::string& from, const std::string& to) {
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EXDEV) return false;
    Fd in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return false;
    std::string sibling = to + ".XXXXXX";
    Fd out(mkostemp(sibling.data(), O_CLOEXEC));
    if (out.get() < 0) return false;
    bool ok = fchmod(out.get(), 0644) == 0 && CopyFileContents(in.get(), out.get()) &&
              fsync(out.get()) == 0;
    ok = (close(out.release()) == 0) && ok;
    if (ok && rename(sibling.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return true;
    }
    unlink(sibling.c_str());
    return false;
}

}  // namespace office
