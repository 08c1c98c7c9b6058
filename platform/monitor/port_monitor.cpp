// The product's port monitor, "Lumetra Port Monitor": offers the port
// "LMPRT:" and writes each job printed on it to a file.
//
// While the product key's "Ask Name" is 0, a job goes to the file named in
// "PSFileName" (the converter's capture file): the file is created when the
// job starts and held open for writing, without delete sharing, until the
// job ends, so nobody can move or delete it while it is incomplete. At any
// other time (or when the capture file cannot be created) a job goes to a
// numbered file of its own in the Windows folder, so nothing printed is lost.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lumetra_portmonitor.h"
#include "winbase.h"
#include "winreg.h"

namespace {

const char kPortName[] = "LMPRT:";
const char kProductKey[] = "SOFTWARE\\Talveron\\Lumetra Ver";

struct Job {
    HANDLE file = INVALID_HANDLE_VALUE;
};

// The capture file named in the product key while a capture is requested
// ("Ask Name" 0), else an empty text.
std::string RequestedCaptureFile() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {};
    std::string path;
    DWORD askName = 1, type = 0, size = sizeof askName;
    if (RegQueryValueExA(key, "Ask Name", nullptr, &type, reinterpret_cast<LPBYTE>(&askName),
                         &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof askName && askName == 0) {
        DWORD needed = 0;
        if (RegQueryValueExA(key, "PSFileName", nullptr, &type, nullptr, &needed) ==
                ERROR_SUCCESS &&
            type == REG_SZ && needed > 1) {
            std::vector<char> buffer(needed + 1, '\0');
            DWORD got = needed;
            if (RegQueryValueExA(key, "PSFileName", nullptr, &type,
                                 reinterpret_cast<LPBYTE>(buffer.data()), &got) == ERROR_SUCCESS)
                path = buffer.data();
        }
    }
    RegCloseKey(key);
    return path;
}

HANDLE CreateJobFile(const std::string& path, DWORD disposition) {
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A new file "LMPRT-<job>.ps" (or "LMPRT-<job>-<n>.ps" when taken) in the
// Windows folder.
HANDLE CreateNumberedFile(DWORD jobId) {
    char folder[512];
    UINT len = GetWindowsDirectoryA(folder, sizeof folder);
    if (len == 0 || len >= sizeof folder) return INVALID_HANDLE_VALUE;
    for (unsigned n = 0; n < 1000; ++n) {
        char name[64];
        if (n == 0)
            std::snprintf(name, sizeof name, "/LMPRT-%lu.ps", static_cast<unsigned long>(jobId));
        else
            std::snprintf(name, sizeof name, "/LMPRT-%lu-%u.ps", static_cast<unsigned long>(jobId),
                          n);
        HANDLE file = CreateJobFile(std::string(folder) + name, CREATE_NEW);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return INVALID_HANDLE_VALUE;
}

// The error of a failed platform call, never ERROR_SUCCESS.
DWORD LastFailure() {
    DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_INVALID_FUNCTION;
}

DWORD AddPort(HWND, char* portName, DWORD cbPortName) {
    if (!portName || cbPortName < sizeof kPortName) return ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(portName, kPortName, sizeof kPortName);
    return ERROR_SUCCESS;
}

DWORD StartDoc(const char*, const char*, DWORD jobId, const char*, void** job) {
    if (!job) return ERROR_INVALID_PARAMETER;
    HANDLE file = INVALID_HANDLE_VALUE;
    std::string capture = RequestedCaptureFile();
    if (!capture.empty()) file = CreateJobFile(capture, CREATE_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) file = CreateNumberedFile(jobId);
    if (file == INVALID_HANDLE_VALUE) return LastFailure();
    *job = new Job{file};
    return ERROR_SUCCESS;
}

DWORD WritePort(void* job, const void* data, DWORD cb, DWORD* written) {
    auto* j = static_cast<Job*>(job);
    if (!j || !written) return ERROR_INVALID_PARAMETER;
    *written = 0;
    if (cb == 0) return ERROR_SUCCESS;
    return WriteFile(j->file, data, cb, written, nullptr) ? ERROR_SUCCESS : LastFailure();
}

DWORD EndDoc(void* job) {
    auto* j = static_cast<Job*>(job);
    if (!j) return ERROR_INVALID_PARAMETER;
    BOOL closed = CloseHandle(j->file);
    DWORD error = closed ? ERROR_SUCCESS : LastFailure();
    delete j;
    return error;
}

const LUMETRA_PORT_MONITOR kMonitor = {LUMETRA_PORT_MONITOR_VERSION, AddPort, StartDoc,
                                       WritePort, EndDoc};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LUMETRA_PORT_MONITOR*
LumetraPortMonitorEntry(void) {
    return &kMonitor;
}
