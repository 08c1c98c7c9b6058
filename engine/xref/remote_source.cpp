// The remote object source: requests to an object server and the replies'
// object bytes written into the local data file.
#include "kx_remote.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <zlib.h>

#include "kx_xref.h"
#include "stream_kinds.h"

Kx_Stream* Kx_RemoteTrace = nullptr;

namespace {

enum { kCodeGetObject = 3, kCodeGetPageTree = 4 };
enum { kRequestSize = 144, kHeaderSize = 16 };
// Replies arrive into memory in steps of this size, so an announced length
// costs only what the server really sends.
enum { kReceiveStep = 1 << 20 };

unsigned TickCount()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return unsigned(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

template <typename... Args>
void Trace(const char* format, Args... args)
{
    if (!Kx_RemoteTrace) return;
    Kx_Printf(Kx_RemoteTrace, format, args...);
    Kx_Flush(Kx_RemoteTrace);
}

int32_t ReadLE32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void WriteLE32(uint8_t* p, int32_t value)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(uint32_t(value) >> (8 * i));
}

// Waits until the socket is ready for `events`; false on time-out or failure.
bool WaitFor(int socket, short events)
{
    pollfd entry{socket, events, 0};
    for (;;) {
        int ready = poll(&entry, 1, Kx_RemoteReceiveTimeout);
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

bool SendAll(int socket, const uint8_t* bytes, size_t count)
{
    while (count > 0) {
        ssize_t sent = send(socket, bytes, count, MSG_NOSIGNAL);
        if (sent > 0) {
            bytes += sent;
            count -= size_t(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(socket, POLLOUT)) return false;
        } else {
            return false;
        }
    }
    return true;
}

bool SendRequest(int socket, int code, int num, int gen)
{
    uint8_t request[kRequestSize] = {0};
    WriteLE32(request, code);
    WriteLE32(request + 8, num);
    WriteLE32(request + 12, gen);
    return SendAll(socket, request, sizeof request);
}

// Receives `length` bytes into `data`, growing it as they arrive.
bool ReceiveData(Kx_RemoteSource* source, std::vector<uint8_t>& data, int32_t length)
{
    data.clear();
    while (int32_t(data.size()) < length) {
        size_t have = data.size();
        size_t step = std::min<size_t>(kReceiveStep, size_t(length) - have);
        data.resize(have + step);
        if (source->ReceiveAll(data.data() + have, int(step)) < 0) return false;
    }
    return true;
}

// Writes `count` bytes of object data at `offset` of the local file.
bool WriteAt(Kx_Stream* file, int32_t offset, const uint8_t* bytes, int32_t count)
{
    if (Kx_Seek(file, offset, 0) < 0) return false;
    return Kx_Write(file, bytes, count) == count;
}

void RecordLoaded(Kx_RemoteSource* source, int32_t num)
{
    if (num >= 0 && num < Kx_RemoteLoadedCount) source->loaded[num] = 1;
}

// An object's place in the document file must be a real position, and the
// object's bytes must end inside the 32-bit file range.
bool PlaceIsSound(int32_t length, int32_t offset, int32_t num)
{
    return length >= 0 && length <= Kx_RemoteMaxData && offset >= 0 && num >= 0 &&
           int64_t(offset) + int64_t(length) <= INT32_MAX;
}

// Applies the entries of one uncompressed page-tree block, at most `count`
// of them; an entry that runs past the data ends the block. The entries
// written are flushed into the file before any of them is recorded, also
// when a rejected entry ends the block, so an object counts as loaded only
// once its bytes are in the file.
bool ApplyEntries(Kx_RemoteSource* source, const std::vector<uint8_t>& data, int32_t count)
{
    std::vector<int32_t> written;
    bool sound = true;
    size_t at = 0;
    for (int32_t i = 0; i < count && data.size() - at >= kHeaderSize; ++i) {
        const uint8_t* head = data.data() + at;
        int32_t length = ReadLE32(head), offset = ReadLE32(head + 4), num = ReadLE32(head + 8);
        if (!PlaceIsSound(length, offset, num)) {
            sound = false;
            break;
        }
        at += kHeaderSize;
        if (size_t(length) > data.size() - at) break;
        if (!WriteAt(source->file, offset, data.data() + at, length)) {
            sound = false;
            break;
        }
        written.push_back(num);
        at += size_t(length);
    }
    if (Kx_Flush(source->file) != 0) return false;
    for (int32_t num : written) RecordLoaded(source, num);
    return sound;
}

// Inflates the zlib stream `packed`, which must hold exactly `length` bytes.
// Memory grows with what really comes out, not with what was announced.
bool Inflate(std::vector<uint8_t>& packed, int32_t length, std::vector<uint8_t>& data)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    zs.next_in = packed.data();
    zs.avail_in = uInt(packed.size());
    int status = Z_OK;
    while (status == Z_OK && int32_t(data.size()) <= length) {
        size_t have = data.size();
        // One byte beyond the announced length shows a stream that is longer.
        size_t step = std::min<size_t>(kReceiveStep, size_t(length) + 1 - have);
        data.resize(have + step);
        zs.next_out = data.data() + have;
        zs.avail_out = uInt(step);
        status = inflate(&zs, Z_NO_FLUSH);
        data.resize(have + step - zs.avail_out);
        if (status == Z_BUF_ERROR && zs.avail_in == 0) break;  // the data ends early
    }
    inflateEnd(&zs);
    return status == Z_STREAM_END && int32_t(data.size()) == length;
}

void PrintReadFailure()
{
    std::perror("read");
}

bool ReceivePageTreeBlock(Kx_RemoteSource* source, bool first)
{
    uint8_t head[12];
    if (source->ReceiveAll(head, 4) < 0) {
        if (first) PrintReadFailure();
        return false;
    }
    if (source->ReceiveAll(head + 4, 8) < 0) return false;
    int32_t count = ReadLE32(head), packedLength = ReadLE32(head + 4), length = ReadLE32(head + 8);
    if (count < 0 || length < 0 || length > Kx_RemoteMaxData || packedLength < 0 ||
        uLong(packedLength) > compressBound(uLong(length)) + 64)
        return false;

    std::vector<uint8_t> packed;
    if (!ReceiveData(source, packed, packedLength)) return false;
    if (count == 0) return true;

    std::vector<uint8_t> data;
    if (!Inflate(packed, length, data)) return false;
    return ApplyEntries(source, data, count);
}

// Receives one object reply and writes it into the local file; the object
// is recorded once its bytes are flushed there.
bool ReceiveObject(Kx_RemoteSource* source)
{
    uint8_t head[kHeaderSize];
    if (source->ReceiveAll(head, 8) < 0) return false;
    if (source->ReceiveAll(head + 8, 8) < 0) {
        PrintReadFailure();
        return false;
    }
    int32_t length = ReadLE32(head), offset = ReadLE32(head + 4), num = ReadLE32(head + 8);
    if (!PlaceIsSound(length, offset, num)) return false;

    std::vector<uint8_t> data;
    if (!ReceiveData(source, data, length)) return false;
    if (!WriteAt(source->file, offset, data.data(), length)) return false;
    if (Kx_Flush(source->file) < 0) return false;
    RecordLoaded(source, num);
    return true;
}

// After a request whose reply failed, whatever is left of that reply may
// still be on its way: a later request would take those bytes for its own
// reply. The source is not used again for this document; its objects are
// loaded from the local file as if it had never been there.
void StopUsing(Kx_RemoteSource* source)
{
    source->active = 0;
    if (source->socket >= 0) close(source->socket);
    source->socket = -1;
}

}  // namespace

int Kx_RemoteSource::ReceiveAll(uint8_t* buffer, int n)
{
    int received = 0;
    while (received < n) {
        ssize_t got = recv(socket, buffer + received, size_t(n - received), 0);
        if (got > 0) {
            received += int(got);
        } else if (got == 0) {
            std::printf("Connection Closed!");
            std::fflush(stdout);
            return -1;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitFor(socket, POLLIN)) return -1;
        } else {
            std::printf("Data Receive Error! %d \n", errno);
            std::fflush(stdout);
            return -1;
        }
    }
    return n > 0 ? n : 0;
}

int Kx_RemoteSource::GetPageTree()
{
    Trace("%u GetPageTree() started\n", TickCount());
    if (socket < 0) return -1;
    bool replied = SendRequest(socket, kCodeGetPageTree, 0, 0);
    for (int block = 0; replied && block < 2; ++block) replied = ReceivePageTreeBlock(this, block == 0);
    if (!replied) {
        StopUsing(this);
        return -1;
    }
    Trace("%u GetPageTree() finished.\n", TickCount());
    return 0;
}

int Kx_RemoteSource::GetObject(int num, int gen)
{
    if (num >= 0 && num < Kx_RemoteLoadedCount && loaded[num]) return 1;
    Trace("%u GetObject(%d, %d)\n", TickCount(), num, gen);
    if (socket < 0) return -1;
    if (!SendRequest(socket, kCodeGetObject, num, gen) || !ReceiveObject(this)) {
        StopUsing(this);
        return -1;
    }
    Trace("%u GetObject(%d, %d) finished.\n", TickCount(), num, gen);
    return 0;
}

namespace {

// A write stream over `path` as it is: the file must exist and is not
// truncated, so that received bytes land among those already there.
Kx_Error* OpenLocalFile(Kx_Stream** out, const char* path)
{
    *out = nullptr;
    int fd;
    do
        fd = open(path, O_WRONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return Kx_NewError("ioerror: open '%s' failed: %s", path, std::strerror(errno));
    return Kx_WrapFileDescriptor(out, fd, Kx_ModeWrite);
}

}  // namespace

Kx_Error* Kx_ActivateRemoteSource(Kx_Xref* xref, int socket, const char* localPath)
{
    auto* source = static_cast<Kx_RemoteSource*>(std::calloc(1, sizeof(Kx_RemoteSource)));
    if (!source) return Kx_OutOfMemory;
    if (Kx_Error* error = OpenLocalFile(&source->file, localPath)) {
        std::free(source);
        return error;
    }
    source->socket = socket;
    source->active = 1;
    Kx_ReleaseRemoteSource(xref);
    xref->remote = source;
    return nullptr;
}

void Kx_ReleaseRemoteSource(Kx_Xref* xref)
{
    Kx_RemoteSource* source = xref->remote;
    if (!source) return;
    xref->remote = nullptr;
    if (Kx_Error* error = Kx_CloseStream(source->file)) Kx_DropError(error);
    Kx_DropStream(source->file);
    if (source->socket >= 0) close(source->socket);
    std::free(source);
}

void Kx_FetchRemoteObject(Kx_Xref* xref, int num, int gen)
{
    Kx_RemoteSource* source = xref->remote;
    if (!source || !source->active) return;
    if (source->GetObject(num, gen) != 1 && xref->file) Kx_DiscardReadAhead(xref->file);
}

void Kx_FetchRemotePageTree(Kx_Xref* xref)
{
    Kx_RemoteSource* source = xref->remote;
    if (!source || !source->active) return;
    source->GetPageTree();
    if (xref->file) Kx_DiscardReadAhead(xref->file);
}
