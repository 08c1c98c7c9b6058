// The process's handle table: HANDLE and HKEY values of this layer are
// numbers handed out here, so a stale or foreign handle is recognised
// instead of being followed.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "core_internal.h"
#include "winbase.h"

namespace platform::detail {
namespace {

struct HandleTable {
    std::mutex mutex;
    // Each AddHandle takes this value and then adds 4, so handles run 0x1000, 0x1004, 0x1008 and
    // only grow: a removed handle's value is not handed out again, and a stale handle finds
    // nothing.
    uintptr_t next = 0x1000;  // multiples of 4, like Windows handles
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // lives as long as the process
    return *table;
}

}  // namespace

void* AddHandle(std::shared_ptr<KernelObject> object) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    uintptr_t value = table.next;
    table.next += 4;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<void*>(value);
}

// Returns a shared_ptr copy, so the object stays alive for the caller even if another thread
// removes the handle meanwhile; an unknown handle gives null.
std::shared_ptr<KernelObject> FindHandle(const void* handle) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == table.objects.end() ? nullptr : it->second;
}

// The object is handed back instead of dropped here, so the last reference, and its destructor,
// goes after the mutex is released.
std::shared_ptr<KernelObject> RemoveHandle(const void* handle) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.objects.end()) return nullptr;
    std::shared_ptr<KernelObject> object = std::move(it->second);
    table.objects.erase(it);
    return object;
}

// errno is saved around close so that an error set before the reset is still there for the caller
// to read.
void UniqueFd::reset(int fd) {
    if (fd_ >= 0) {
        int saved = errno;
        close(fd_);
        errno = saved;
    }
    fd_ = fd;
}

// write may send fewer bytes than asked, so this loops until all are out and retries after EINTR;
// on failure *done still tells how many bytes were written.
bool WriteAll(int fd, const char* data, size_t size, size_t* done) {
    *done = 0;
    while (*done < size) {
        ssize_t n = write(fd, data + *done, size - *done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        *done += static_cast<size_t>(n);
    }
    return true;
}

FileObject::~FileObject() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace platform::detail

using namespace platform::detail;

extern "C" BOOL CloseHandle(HANDLE hObject) {
    std::shared_ptr<KernelObject> object = FindHandle(hObject);
    // Objects whose ClosedByCloseHandle says no are refused with ERROR_INVALID_HANDLE and stay in
    // the table.
    if (!object || !object->ClosedByCloseHandle()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    RemoveHandle(hObject);
    return TRUE;
}
