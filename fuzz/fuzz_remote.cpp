// Fuzz target for the remote object source: the fuzzer's bytes are what the
// object server answers. The first byte chooses the request (page tree, or
// object 0..255), the rest is the reply, followed by the connection closing.
// The local data file is a scratch file emptied before every input.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kx_remote.h"
#include "kx_xref.h"

namespace {

const std::string& LocalFile()
{
    static const std::string path = [] {
        char name[] = "/tmp/fuzz_remote_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A reply must fit the socket's buffer, since nobody reads while it is
    // written.
    if (size < 1 || size > 65536) return 0;
    // Keep the standard output free of the source's complaints.
    static const bool quiet = freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    if (truncate(LocalFile().c_str(), 0) != 0) return 0;

    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
    int bufferSize = 1 << 18;
    setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    size_t written = 0;
    while (written < size - 1) {
        ssize_t n = write(ends[1], data + 1 + written, size - 1 - written);
        if (n <= 0) break;
        written += size_t(n);
    }
    shutdown(ends[1], SHUT_WR);

    Kx_Xref* xref = nullptr;
    if (!Kx_NewXref(&xref)) {
        Kx_Error* error = Kx_ActivateRemoteSource(xref, ends[0], LocalFile().c_str());
        if (!error) {
            if (data[0] == 0xFF)
                xref->remote->GetPageTree();
            else
                xref->remote->GetObject(data[0], 0);
        } else {
            close(ends[0]);
            Kx_DropError(error);
        }
        Kx_CloseXref(xref);
    } else {
        close(ends[0]);
    }
    close(ends[1]);
    return 0;
}
