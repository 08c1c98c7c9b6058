// Basic Windows types and constants, as the programs of this system use them.
// The platform layer offers only what our programs call.
#pragma once

#include <cstddef>
#include <cstdint>

// Maps the Windows base types onto fixed-width and pointer-width C++ types and gives each handle
// kind its own incomplete struct pointer, so handles of different kinds cannot be passed for one
// another without a cast. It also supplies the word-splitting, colour-packing, geometry and
// error-code definitions that the other platform headers include.
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
// Fixed at 32 bits through uint32_t, so a DWORD keeps its Windows size even where unsigned long is
// 64 bits.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef int INT;
typedef char CHAR;
typedef short SHORT;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
// WPARAM is unsigned and LPARAM and LRESULT are signed, all pointer-width, so a message parameter
// can carry a pointer.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef LONG* PLONG;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef char* LPTSTR;
typedef const char* LPCTSTR;
typedef char TCHAR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* PVOID;

// Handles are opaque pointers; each kind is a distinct type.
#define LUMETRA_DECLARE_HANDLE(name) \
    struct name##__;                 \
    typedef struct name##__* name
typedef void* HANDLE;
typedef HANDLE* LPHANDLE;
LUMETRA_DECLARE_HANDLE(HWND);
LUMETRA_DECLARE_HANDLE(HINSTANCE);
LUMETRA_DECLARE_HANDLE(HKEY);
LUMETRA_DECLARE_HANDLE(HICON);
LUMETRA_DECLARE_HANDLE(HMENU);
LUMETRA_DECLARE_HANDLE(HDC);
LUMETRA_DECLARE_HANDLE(HBITMAP);
LUMETRA_DECLARE_HANDLE(HFONT);
LUMETRA_DECLARE_HANDLE(HBRUSH);
LUMETRA_DECLARE_HANDLE(HDROP);
LUMETRA_DECLARE_HANDLE(HIMAGELIST);
// An alias, not a distinct handle type: an HMODULE and an HINSTANCE can be passed for each other
// freely.
typedef HINSTANCE HMODULE;
typedef HKEY* PHKEY;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef MAX_PATH
// Guarded so that a definition seen earlier wins; each file then agrees on one buffer size.
#define MAX_PATH 260
#endif
// All bits set, so it differs from a null handle; a failed open has to be tested against both.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

#define WINAPI
#define CALLBACK
#define APIENTRY

// The cast type is declared only after the macro, which is fine because the macro expands where it
// is used. For 0x12345678, LOWORD gives 0x5678 and HIWORD gives 0x1234.
#define LOWORD(l) ((WORD)(((DWORD_PTR_LUMETRA)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR_LUMETRA)(l)) >> 16) & 0xffff))
typedef uintptr_t DWORD_PTR_LUMETRA;
typedef uintptr_t DWORD_PTR;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *LPPOINT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE, *LPSIZE;

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef DWORD COLORREF;
// Red goes in the low byte, then green, then blue: RGB(255, 128, 0) is 0x000080FF, and GetRValue
// of that is 255.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))

// Error codes the programs look at.
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L

// More error codes of the kernel, registry and profile functions.
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_INVALID_DATA 13L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_DISK_FULL 112L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_BAD_EXE_FORMAT 193L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_BADDB 1009L
#define ERROR_BADKEY 1010L
#define ERROR_CANTOPEN 1011L
#define ERROR_CANTREAD 1012L
#define ERROR_CANTWRITE 1013L
#define ERROR_KEY_DELETED 1018L
#define ERROR_NO_ASSOCIATION 1155L

// Who may inherit a handle; the platform layer ignores the descriptor.
typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;
