// The registry functions over <platform root>/registry.reg. Every call
// reads the file afresh; every change is one read-modify-write of the whole
// file under its exclusive lock, so concurrent writers never lose values.
#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

#include "core_internal.h"
#include "lumetra_platform.h"
#include "registry_file.h"
#include "winbase.h"
#include "winreg.h"

using namespace platform::detail;

namespace {

// Longest value name, in bytes, that IsValidValueName accepts: 16383 bytes pass, 16384 are
// rejected.
constexpr size_t kMaxValueName = 16383;

// A key opened by RegOpenKeyExA or RegCreateKeyExA.
class KeyObject : public KernelObject {
public:
    KeyObject(std::string path, REGSAM access) : path(std::move(path)), access(access) {}
    bool ClosedByCloseHandle() const override { return false; }

    // Full path as resolved at open, in the stored spelling when the key existed; each call looks
    // it up afresh, so a key deleted after opening gives ERROR_KEY_DELETED.
    const std::string path;
    // The samDesired bits as passed, unchecked at open; value calls test KEY_QUERY_VALUE or
    // KEY_SET_VALUE against them.
    const REGSAM access;
};

// Only these two predefined handles are hives; any other handle gives null and goes to the handle
// table.
const char* HiveName(HKEY key) {
    if (key == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    if (key == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
    return nullptr;
}

// No backslash means a bare hive such as HKEY_LOCAL_MACHINE; a hive absent from the file counts as
// an empty key, not a missing one.
bool IsHive(std::string_view path) { return path.find('\\') == std::string_view::npos; }

// The path and rights behind a key handle.
bool ResolveKey(HKEY key, std::string* path, REGSAM* access) {
    if (const char* hive = HiveName(key)) {
        *path = hive;
        *access = KEY_ALL_ACCESS;
        return true;
    }
    auto object = FindHandleAs<KeyObject>(key);
    if (!object) return false;
    *path = object->path;
    *access = object->access;
    return true;
}

// base + "\" + subKey; a trailing backslash is allowed, a leading one or an
// empty name is not.
LSTATUS JoinKeyPath(const std::string& base, LPCSTR subKey, std::string* full) {
    std::string_view sub = subKey ? subKey : "";
    while (!sub.empty() && sub.back() == '\\') sub.remove_suffix(1);
    *full = sub.empty() ? base : base + "\\" + std::string(sub);
    return IsValidKeyPath(*full) ? ERROR_SUCCESS : ERROR_BAD_PATHNAME;
}

// RootPath throws when no root is configured or its folders cannot be made; that becomes false,
// and callers return ERROR_CANTOPEN.
bool RegistryFile(std::string* path) {
    try {
        *path = platform::RootPath("registry.reg");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

LSTATUS Load(RegistryData* data) {
    std::string file, text;
    if (!RegistryFile(&file)) return ERROR_CANTOPEN;
    if (!platform::ReadSharedFile(file, text)) return ERROR_CANTREAD;
    *data = RegistryData::Parse(text);
    return ERROR_SUCCESS;
}

// Applies `change` to the registry under the exclusive lock and writes the
// result back when `change` returns ERROR_SUCCESS and `write` is left true.
template <class Change>
LSTATUS Modify(Change change) {
    std::string file;
    if (!RegistryFile(&file)) return ERROR_CANTOPEN;
    LSTATUS status = ERROR_SUCCESS;
    // Runs under the lock on the current text; it returns true only after replacing text with the
    // changed, serialized registry.
    bool written = platform::UpdateSharedFile(file, [&](std::string& text) {
        RegistryData data = RegistryData::Parse(text);
        bool write = true;
        status = change(data, write);
        if (status != ERROR_SUCCESS || !write) return false;
        text = data.Serialize();
        return true;
    });
    // A false result with errno set becomes ERROR_CANTWRITE; otherwise the change's status is
    // returned, so a declined write still reports ERROR_SUCCESS.
    if (!written && errno != 0) return ERROR_CANTWRITE;
    return status;
}

bool IsValidValueName(LPCSTR name) {
    if (!name) return true;
    size_t length = strlen(name);
    if (length > kMaxValueName) return false;
    // Bytes below 0x20 are rejected; 0x7f and bytes from 0x80 up pass.
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(name[i]) < 0x20) return false;
    return true;
}

// The key as stored, or null: a missing hive is an empty key, a missing
// other key was deleted under the handle.
LSTATUS FindOpenKey(RegistryData& data, const std::string& path, RegistryKey** key) {
    *key = data.FindKey(path);
    // A hive missing from the file gives success with *key null, which callers read as a key
    // without values; any other missing path was deleted after the handle was opened.
    return *key || IsHive(path) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

HKEY NewKeyHandle(std::string path, REGSAM access) {
    return static_cast<HKEY>(AddHandle(std::make_shared<KeyObject>(std::move(path), access)));
}

}  // namespace

extern "C" LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired,
                                 PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::string base, path;
    REGSAM access = 0;
    if (!ResolveKey(hKey, &base, &access)) return ERROR_INVALID_HANDLE;
    if (LSTATUS status = JoinKeyPath(base, lpSubKey, &path)) return status;
    RegistryData data;
    if (LSTATUS status = Load(&data)) return status;
    RegistryKey* key = data.FindKey(path);
    // A missing subkey gives ERROR_FILE_NOT_FOUND with *phkResult left null; a bare hive opens
    // even when absent from the file.
    if (!key && !IsHive(path)) return ERROR_FILE_NOT_FOUND;
    *phkResult = NewKeyHandle(key ? key->path : path, samDesired);
    return ERROR_SUCCESS;
}

extern "C" LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD,
                                   REGSAM samDesired, const SECURITY_ATTRIBUTES*,
                                   PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::string base, path;
    REGSAM access = 0;
    if (!ResolveKey(hKey, &base, &access)) return ERROR_INVALID_HANDLE;
    if (LSTATUS status = JoinKeyPath(base, lpSubKey, &path)) return status;
    // Most calls open a key that exists: a shared read is enough for them.
    RegistryData current;
    if (LSTATUS status = Load(&current)) return status;
    if (RegistryKey* existing = current.FindKey(path)) {
        if (lpdwDisposition) *lpdwDisposition = REG_OPENED_EXISTING_KEY;
        *phkResult = NewKeyHandle(existing->path, samDesired);
        return ERROR_SUCCESS;
    }
    // Looked up again under the lock, since another process may have created the key after the
    // Load above; CreateKey then reports created false, write stays false and the file is not
    // rewritten.
    bool created = false;
    std::string spelled = path;
    LSTATUS status = Modify([&](RegistryData& data, bool& write) {
        RegistryKey& key = data.CreateKey(path, &created);
        // Taken from the stored key, so a new key inherits the spelling of its existing parents.
        spelled = key.path;
        write = created;
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *phkResult = NewKeyHandle(spelled, samDesired);
    return ERROR_SUCCESS;
}

extern "C" LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved,
                                    LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    std::string path;
    REGSAM access = 0;
    if (!ResolveKey(hKey, &path, &access)) return ERROR_INVALID_HANDLE;
    // lpReserved must be null, and data cannot be asked for without a size giving its capacity.
    if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
    if (!(access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    RegistryData data;
    if (LSTATUS status = Load(&data)) return status;
    RegistryKey* key = nullptr;
    if (LSTATUS status = FindOpenKey(data, path, &key)) return status;
    // A null name reads the default value; a hive absent from the file has no values.
    RegistryValue* value = key ? key->FindValue(lpValueName ? lpValueName : "") : nullptr;
    if (!value) return ERROR_FILE_NOT_FOUND;

    std::string bytes = value->data;
    // Strings are stored without their NUL; one is added so the reported size counts it: abc is
    // returned as 4 bytes.
    if (value->type == REG_SZ || value->type == REG_EXPAND_SZ) bytes += '\0';
    if (lpType) *lpType = value->type;
    if (!lpcbData) return ERROR_SUCCESS;
    // Without lpData the call reports only the type and the needed size. With capacity 3 for abc,
    // *lpcbData becomes 4, nothing is copied and ERROR_MORE_DATA is returned.
    DWORD capacity = *lpcbData;
    *lpcbData = static_cast<DWORD>(bytes.size());
    if (!lpData) return ERROR_SUCCESS;
    if (capacity < bytes.size()) return ERROR_MORE_DATA;
    memcpy(lpData, bytes.data(), bytes.size());
    return ERROR_SUCCESS;
}

extern "C" LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType,
                                  const BYTE* lpData, DWORD cbData) {
    std::string path;
    REGSAM access = 0;
    if (!ResolveKey(hKey, &path, &access)) return ERROR_INVALID_HANDLE;
    if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    if (!IsValidValueName(lpValueName) || (!lpData && cbData)) return ERROR_INVALID_PARAMETER;
    std::string bytes(reinterpret_cast<const char*>(lpData), lpData ? cbData : 0);
    // String data stops at the first NUL or at the buffer's end, so ab, NUL, cd stores ab; every
    // type but REG_DWORD otherwise keeps every byte.
    if (dwType == REG_SZ || dwType == REG_EXPAND_SZ) {
        bytes.resize(strnlen(bytes.data(), bytes.size()));  // up to the first NUL
    } else if (dwType == REG_DWORD) {
        // A REG_DWORD needs at least 4 bytes; any beyond the fourth are dropped.
        if (bytes.size() < 4) return ERROR_INVALID_PARAMETER;
        bytes.resize(4);
    }
    return Modify([&](RegistryData& data, bool& write) {
        RegistryKey* key = data.FindKey(path);
        // The key this handle named is gone; a hive, though, is created on its first value.
        if (!key && !IsHive(path)) return static_cast<LSTATUS>(ERROR_KEY_DELETED);
        if (!key) key = &data.CreateKey(path, nullptr);
        const RegistryValue* old = key->FindValue(lpValueName ? lpValueName : "");
        write = !old || old->type != dwType || old->data != bytes;  // unchanged: no rewrite
        key->SetValue(lpValueName ? lpValueName : "", dwType, bytes);
        return static_cast<LSTATUS>(ERROR_SUCCESS);
    });
}

extern "C" LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    std::string path;
    REGSAM access = 0;
    if (!ResolveKey(hKey, &path, &access)) return ERROR_INVALID_HANDLE;
    if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    return Modify([&](RegistryData& data, bool&) {
        RegistryKey* key = nullptr;
        if (LSTATUS status = FindOpenKey(data, path, &key)) return status;
        // A missing value, or a hive absent from the file, gives ERROR_FILE_NOT_FOUND, and Modify
        // then writes nothing.
        bool deleted = key && key->DeleteValue(lpValueName ? lpValueName : "");
        return static_cast<LSTATUS>(deleted ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    });
}

extern "C" LSTATUS RegCloseKey(HKEY hKey) {
    // Hive handles have no table entry, so closing one always succeeds; closing a key handle a
    // second time gives ERROR_INVALID_HANDLE.
    if (HiveName(hKey)) return ERROR_SUCCESS;
    if (!FindHandleAs<KeyObject>(hKey)) return ERROR_INVALID_HANDLE;
    RemoveHandle(hKey);
    return ERROR_SUCCESS;
}
