// The registry: hives HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT, kept in
// <platform root>/registry.reg (REGEDIT4 text) and shared by every process.
//
// Key and value names compare without regard to the case of ASCII letters.
// Every call reads the file afresh (other processes write it); every change
// is a read-modify-write under an exclusive lock that replaces the file
// atomically. Functions return ERROR_SUCCESS or an ERROR_* code of windef.h.
#pragma once

#include "windef.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef DWORD REGSAM;
typedef LONG LSTATUS;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))

// Access rights of a key handle.
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_EXECUTE KEY_READ
#define KEY_ALL_ACCESS 0xF003Fu

// Value types. Strings (REG_SZ, REG_EXPAND_SZ) are stored up to their first
// NUL, whatever byte count they were written with, and read back with a
// terminating NUL counted in their size. Other types are kept as bytes.
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_MULTI_SZ 7u

#define REG_OPTION_NON_VOLATILE 0x00000000u
#define REG_OPTION_VOLATILE 0x00000001u

#define REG_CREATED_NEW_KEY 0x00000001u
#define REG_OPENED_EXISTING_KEY 0x00000002u

// Opens an existing key below hKey (null or "" subkey: hKey itself again).
// ERROR_FILE_NOT_FOUND when it does not exist.
LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                      PHKEY phkResult);

// Opens a key, creating it and any missing parent first. *lpdwDisposition
// (optional) tells which happened. The class, options and security are
// accepted and ignored.
LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass,
                        DWORD dwOptions, REGSAM samDesired,
                        const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition);

// Reads a value (null or "" name: the key's default value). *lpType gets
// the type when lpType is given. With lpData null, *lpcbData gets the size
// needed. When *lpcbData is smaller than the value: ERROR_MORE_DATA, the
// size needed in *lpcbData, and lpData left as it was. Needs
// KEY_QUERY_VALUE. ERROR_FILE_NOT_FOUND when the value does not exist.
LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                         LPBYTE lpData, LPDWORD lpcbData);

// Writes a value. REG_DWORD needs at least 4 bytes. Needs KEY_SET_VALUE.
// ERROR_KEY_DELETED when another process removed the key meanwhile.
LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                       const BYTE* lpData, DWORD cbData);

// Removes a value; ERROR_FILE_NOT_FOUND when it does not exist.
LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);

// Releases a handle of RegOpenKeyExA or RegCreateKeyExA (the predefined
// hives need no closing).
LSTATUS RegCloseKey(HKEY hKey);

#ifdef __cplusplus
}  // extern "C"
#endif
