// The registry's contents and their REGEDIT4 text form:
//
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Talveron\Lumetra Ver]
//   "GSLibPath"="/opt/lumetra/lib"
//   "Ask Name"=dword:00000001
//   @="the key's default value"
//
// Strings escape '\' and '"' with a backslash; a string holding control
// characters is written as hex(1):..., other types as hex(N):... bytes.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "windef.h"

namespace platform::detail {

// A key path: one or more names of at most 255 characters, without control
// characters, separated by single backslashes.
bool IsValidKeyPath(std::string_view path);

struct RegistryValue {
    std::string name;  // "" for the default value
    DWORD type = 0;
    std::string data;  // strings without their NUL
};

class RegistryKey {
public:
    std::string path;  // full path from the hive name, as first created

    const std::vector<RegistryValue>& values() const { return values_; }
    RegistryValue* FindValue(std::string_view name);
    // Sets or adds a value (names compare without regard to case).
    void SetValue(std::string_view name, DWORD type, std::string data);
    bool DeleteValue(std::string_view name);

private:
    std::vector<RegistryValue> values_;                // in the order they were added
    std::unordered_map<std::string, size_t> index_;  // case-folded name -> position
};

class RegistryData {
public:
    // Reads the text form; lines it does not understand are skipped.
    static RegistryData Parse(std::string_view text);
    std::string Serialize() const;

    RegistryKey* FindKey(std::string_view path);
    // Finds or creates the key and every missing parent; *created tells
    // whether the key itself was new.
    RegistryKey& CreateKey(std::string_view path, bool* created);

private:
    std::map<std::string, RegistryKey> keys_;  // by case-folded path
};

}  // namespace platform::detail
