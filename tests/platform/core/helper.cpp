// Plays the other processes in the core tests:
//   print-args ARG...                 each argument on its own line
//   exit CODE                         ends with CODE
//   sleep MS                          sleeps, then ends with 0
//   hold-layer PATH READY RELEASE     opens PATH for writing through the layer
//   hold-plain PATH READY RELEASE     opens PATH for writing with plain open()
//        (both create READY once the file is open and keep it open until
//         RELEASE exists)
//   reg-writes PREFIX COUNT NAMES     makes COUNT registry writes: write i sets
//                                     value PREFIX-k (k = i mod NAMES) to i;
//                                     odd k are DWORDs, even k strings
//                                     "\"PREFIX-k\" #i \\ 값"
//   profile-writes SECTION PREFIX COUNT NAMES   the same with WIN.INI keys
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "windows.h"

namespace {

const char kKey[] = "SOFTWARE\\Talveron\\Concurrency";

bool Exists(const char* path) { return access(path, F_OK) == 0; }

void Touch(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
}

// Signals that the file is open, then waits for the release file.
void HoldUntilReleased(const char* ready, const char* release) {
    Touch(ready);
    for (int i = 0; i < 3000 && !Exists(release); ++i) usleep(10000);
}

int RegistryWrites(const std::string& prefix, int count, int names) {
    for (int i = 0; i < count; ++i) {
        HKEY key;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
            return 3;
        int k = i % names;
        std::string name = prefix + "-" + std::to_string(k);
        LONG rc;
        if (k % 2) {
            DWORD value = static_cast<DWORD>(i);
            rc = RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
        } else {
            std::string value = "\"" + name + "\" #" + std::to_string(i) + " \\ 값";
            rc = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>(value.size()));
        }
        RegCloseKey(key);
        if (rc) return 4;
    }
    return 0;
}

int ProfileWrites(const char* section, const std::string& prefix, int count, int names) {
    for (int i = 0; i < count; ++i) {
        std::string key = prefix + "-" + std::to_string(i % names);
        if (!WriteProfileStringA(section, key.c_str(), std::to_string(i).c_str())) return 5;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string mode = argv[1];
    if (mode == "print-args") {
        for (int i = 2; i < argc; ++i) printf("%s\n", argv[i]);
        return 0;
    }
    if (mode == "exit" && argc == 3) return atoi(argv[2]);
    if (mode == "sleep" && argc == 3) {
        usleep(static_cast<useconds_t>(atoi(argv[2])) * 1000);
        return 0;
    }
    if (mode == "hold-layer" && argc == 5) {
        HANDLE file = CreateFileA(argv[2], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 3;
        DWORD written = 0;
        WriteFile(file, "%!PS\n", 5, &written, nullptr);
        HoldUntilReleased(argv[3], argv[4]);
        CloseHandle(file);
        return 0;
    }
    if (mode == "hold-plain" && argc == 5) {
        int fd = open(argv[2], O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return 3;
        HoldUntilReleased(argv[3], argv[4]);
        close(fd);
        return 0;
    }
    if (mode == "reg-writes" && argc == 5 && atoi(argv[4]) > 0)
        return RegistryWrites(argv[2], atoi(argv[3]), atoi(argv[4]));
    if (mode == "profile-writes" && argc == 6 && atoi(argv[5]) > 0)
        return ProfileWrites(argv[2], argv[3], atoi(argv[4]), atoi(argv[5]));
    return 2;
}
