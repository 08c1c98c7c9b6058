// The document's /ID: the trailer's when it is usable, else a fresh pair.
//
// A fixed /ID would let two documents encrypted with the same passwords
// share one RC4 key stream, so every document without a usable /ID gets one
// of its own.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

#include "document_internal.h"
#include "kx_crypt.h"

namespace {

void AddClock(Kx_MD5Context* md5, clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    const int64_t parts[2] = {static_cast<int64_t>(now.tv_sec), static_cast<int64_t>(now.tv_nsec)};
    Kx_MD5Update(md5, parts, sizeof parts);
}

// The size of the file, or the buffer's length.
int64_t SourceSize(const char* path, int length)
{
    if (length != -1) return length;
    struct stat info {};
    return path && stat(path, &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

}  // namespace

Kx_Error* Kx_MakeFreshId(Kx_Object** out, const char* path, int length)
{
    // Two opens within one clock tick still differ by the counter.
    static std::atomic<uint64_t> counter{0};
    const uint64_t serial = ++counter;
    const int64_t pid = getpid();
    const int64_t size = SourceSize(path, length);

    Kx_MD5Context md5;
    Kx_MD5Init(&md5);
    AddClock(&md5, CLOCK_REALTIME);
    AddClock(&md5, CLOCK_MONOTONIC);
    Kx_MD5Update(&md5, &pid, sizeof pid);
    Kx_MD5Update(&md5, &serial, sizeof serial);
    Kx_MD5Update(&md5, &size, sizeof size);
    if (length == -1 && path) {
        Kx_MD5Update(&md5, path, std::strlen(path));
    } else {
        const uintptr_t address = reinterpret_cast<uintptr_t>(path);
        Kx_MD5Update(&md5, &address, sizeof address);
    }
    unsigned char digest[16];
    Kx_MD5Final(&md5, digest);

    const Kx_PackBytes bytes{digest, sizeof digest};
    return Kx_PackObjectTyped(out, "[%# %#]", {bytes, bytes});
}

// True for an array of exactly two strings.
static bool IsUsableId(const Kx_Object* id)
{
    return Kx_IsArray(id) && Kx_Array::Length(id) == 2 && Kx_IsString(Kx_Array::Get(id, 0)) &&
           Kx_IsString(Kx_Array::Get(id, 1));
}

Kx_Error* Kx_Document::TakeDocumentId(const char* path, int length)
{
    Kx_Object* found = Kx_Resolve(Kx_Dict::Get(xref->trailer, "ID"), xref);
    if (IsUsableId(found)) {
        id = found;
    } else {
        if (found) Kx_DropObject(found);
        if (Kx_Error* error = Kx_MakeFreshId(&id, path, length)) return error;
    }
    // Held directly by the trailer, the /ID is written by every save and no
    // longer depends on an object that garbage collection might remove.
    return Kx_Dict::PutName(xref->trailer, "ID", id);
}
