// The kernel functions our programs call: time, processes, files with share
// modes, the Windows folder, WIN.INI, and a few run-time library helpers.
//
// Paths use '/' as the separator on this platform ('\\' is accepted where a
// path is split). Every function that fails sets the thread's last error
// (GetLastError) to one of the ERROR_* codes of windef.h.
#pragma once

#include <cstdio>

#include "windef.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Errors

// The last error of the calling thread.
DWORD GetLastError(void);
void SetLastError(DWORD dwErrCode);

// ---------------------------------------------------------------------------
// Time

typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;      // 1..12
    WORD wDayOfWeek;  // 0 = Sunday
    WORD wDay;        // 1..31
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

// Suspends the calling thread for at least dwMilliseconds (INFINITE: forever).
void Sleep(DWORD dwMilliseconds);
// Milliseconds since an arbitrary fixed point (system start); wraps after 49.7 days.
DWORD GetTickCount(void);
// The current local date and time.
void GetLocalTime(LPSYSTEMTIME lpSystemTime);

// ---------------------------------------------------------------------------
// System version

// The version word: major version in the low byte, minor in the next, the
// high bit set only for the old Windows 9x family. This platform answers as
// the NT family, version 10.0.
DWORD GetVersion(void);

// ---------------------------------------------------------------------------
// Global memory

typedef HANDLE HGLOBAL;
typedef size_t SIZE_T;
#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// Allocates dwBytes (zero-filled with GMEM_ZEROINIT). A fixed block's handle
// is its address; a movable one is reached through GlobalLock. Null with
// ERROR_NOT_ENOUGH_MEMORY when there is no memory.
HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// The block's address (and one more lock on a movable block); null for a
// handle GlobalAlloc did not return.
LPVOID GlobalLock(HGLOBAL hMem);
// One lock less; TRUE while the block stays locked.
BOOL GlobalUnlock(HGLOBAL hMem);
// Frees the block: null on success, hMem back for an unknown handle.
HGLOBAL GlobalFree(HGLOBAL hMem);
// The size asked for, or 0 for an unknown handle.
SIZE_T GlobalSize(HGLOBAL hMem);

// ---------------------------------------------------------------------------
// The Windows folder: <platform root>/windows.

// Copies the folder's path (no trailing separator) into lpBuffer and returns
// its length without the NUL; when uSize is too small, copies nothing and
// returns the size needed including the NUL. 0 on failure.
UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);

// ---------------------------------------------------------------------------
// Handles and waiting

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 259u

// Closes a handle of CreateFileA or CreateProcessA. FALSE with
// ERROR_INVALID_HANDLE for anything else.
BOOL CloseHandle(HANDLE hObject);

// Waits until a process ends or dwMilliseconds pass (INFINITE: no limit).
// WAIT_OBJECT_0 when it ended, WAIT_TIMEOUT, or WAIT_FAILED for a bad handle.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);

// ---------------------------------------------------------------------------
// Processes

#define STARTF_USESHOWWINDOW 0x00000001u
#define STARTF_USESIZE 0x00000002u
#define STARTF_USEPOSITION 0x00000004u
#define STARTF_USECOUNTCHARS 0x00000008u
#define STARTF_USESTDHANDLES 0x00000100u

#define DEBUG_PROCESS 0x00000001u
#define DETACHED_PROCESS 0x00000008u
#define CREATE_NEW_CONSOLE 0x00000010u
#define NORMAL_PRIORITY_CLASS 0x00000020u
#define CREATE_NO_WINDOW 0x08000000u

typedef struct _STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;
typedef STARTUPINFOA STARTUPINFO;
typedef LPSTARTUPINFOA LPSTARTUPINFO;

typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// Starts a program, never through a shell. The command line is split into
// an argument vector by the Windows rules (blanks and tabs separate; double
// quotes group; 2n backslashes before a quote give n backslashes and the
// quote groups, 2n+1 give n backslashes and a literal quote; "" inside a
// quoted part is a literal quote). The program is lpApplicationName when
// given, else the first argument; a name without '/' is looked up on PATH.
// With STARTF_USESTDHANDLES the child's standard handles are the given file
// handles, or /dev/null for null ones; otherwise it shares ours.
// lpCurrentDirectory (optional) is the child's working folder; lpEnvironment
// must be null (the current environment). Creation flags are accepted and
// have no effect. On success both handles of *lpProcessInformation must be
// closed with CloseHandle. FALSE with ERROR_FILE_NOT_FOUND when the program
// cannot be started.
BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine,
                    LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                    DWORD dwCreationFlags, LPVOID lpEnvironment, LPCSTR lpCurrentDirectory,
                    LPSTARTUPINFOA lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation);

// Ends a process at once; its exit code becomes uExitCode.
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);

// STILL_ACTIVE while the process runs; then its exit status (128 + signal
// number when a signal ended it, uExitCode after TerminateProcess).
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);

// ---------------------------------------------------------------------------
// Files with share modes
//
// Share modes hold across processes for every open made through this layer
// (CreateFileA, OpenFile, _fsopen): an open fails with
// ERROR_SHARING_VIOLATION when it asks for access that an existing open does
// not share, or denies access that an existing open has. An exclusive open
// (share mode 0) also fails while a process outside this layer has the file
// open. A file open through this layer without FILE_SHARE_DELETE can be
// neither moved nor deleted (ERROR_SHARING_VIOLATION) until it is closed.

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u

#define INVALID_FILE_SIZE 0xFFFFFFFFu

typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;  // not supported: pass null

// Opens or creates a file. Returns INVALID_HANDLE_VALUE on failure
// (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
// ERROR_FILE_EXISTS for CREATE_NEW, ERROR_SHARING_VIOLATION). A file is
// truncated by CREATE_ALWAYS/TRUNCATE_EXISTING only after the share check
// passed. Attributes and flags other than the share mode are ignored.
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

// Reads up to nNumberOfBytesToRead bytes at the file position; 0 bytes read
// with TRUE means the end of the file.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
// Writes all the bytes at the file position (or fails).
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
// The low 32 bits of the size; the high ones in *lpFileSizeHigh when given.
// INVALID_FILE_SIZE on failure.
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);

// Removes a file.
BOOL DeleteFileA(LPCSTR lpFileName);
// Renames a file (also across file systems); fails with
// ERROR_ALREADY_EXISTS when the new name exists.
BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
// Copies a file, replacing an existing target unless bFailIfExists
// (then ERROR_FILE_EXISTS).
BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);

// The 16-bit-compatible open.
typedef int HFILE;
#define HFILE_ERROR ((HFILE)-1)
#define OFS_MAXPATHNAME 128

typedef struct _OFSTRUCT {
    BYTE cBytes;
    BYTE fFixedDisk;
    WORD nErrCode;
    WORD Reserved1;
    WORD Reserved2;
    CHAR szPathName[OFS_MAXPATHNAME];  // the path, cut to fit
} OFSTRUCT, *LPOFSTRUCT, *POFSTRUCT;

#define OF_READ 0x00000000u
#define OF_WRITE 0x00000001u
#define OF_READWRITE 0x00000002u
#define OF_SHARE_COMPAT 0x00000000u
#define OF_SHARE_EXCLUSIVE 0x00000010u
#define OF_SHARE_DENY_WRITE 0x00000020u
#define OF_SHARE_DENY_READ 0x00000030u
#define OF_SHARE_DENY_NONE 0x00000040u
#define OF_CREATE 0x00001000u
#define OF_EXIST 0x00004000u

// Opens a file with an OF_* access and share mode (OF_CREATE creates or
// truncates it; OF_EXIST only tests that it can be opened and closes it).
// Returns HFILE_ERROR on failure, with the error also in lpReOpenBuff->nErrCode.
HFILE OpenFile(LPCSTR lpFileName, LPOFSTRUCT lpReOpenBuff, UINT uStyle);
// Closes a file of OpenFile: 0, or HFILE_ERROR.
HFILE _lclose(HFILE hFile);

// The run-time library's open with sharing: mode as fopen's ("r", "rb",
// "w", "a+"...), shflag one of _SH_*. Null with errno set on failure
// (EACCES for a sharing violation).
#define _SH_DENYRW 0x10
#define _SH_DENYWR 0x20
#define _SH_DENYRD 0x30
#define _SH_DENYNO 0x40
FILE* _fsopen(const char* filename, const char* mode, int shflag);

// ---------------------------------------------------------------------------
// Strings and paths

#define _MAX_PATH 260
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256

// Splits a path into drive (always empty on this platform), folder (up to
// and including the last '/' or '\\'), file name and extension (from the
// last dot of the file name on). Each output may be null; each part is cut
// to the size of its _MAX_* buffer.
void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);

// Compares two strings without regard to the case of ASCII letters; other
// bytes (UTF-8 sequences) compare by value. <0, 0 or >0.
int _mbsicmp(const unsigned char* string1, const unsigned char* string2);
int lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2);

// ---------------------------------------------------------------------------
// WIN.INI: <platform root>/windows/win.ini. Section and key names compare
// without regard to case. Every call reads the file afresh; every write
// replaces it atomically.

// With lpKeyName: the key's value (surrounding quotes removed), or
// lpDefault (null: "") without its trailing blanks; cut to nSize - 1
// characters. With a null lpKeyName: the section's key names, each ended by
// a NUL, the list ended by a second NUL (lpDefault when the section has no
// keys); when the list does not fit, the last name is cut and followed by
// two NULs and the result is nSize - 2. Returns the characters copied, not
// counting the final NUL.
DWORD GetProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                        LPSTR lpReturnedString, DWORD nSize);
// The key's value read as a decimal integer (0 when it does not start with
// one), or nDefault when the key is missing.
UINT GetProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault);
// Sets a key (a null lpString deletes it; a null lpKeyName deletes the whole
// section; all three null flushes, which is always done already). Fails with
// ERROR_INVALID_PARAMETER for line breaks in any of the texts, ']' in a
// section name or '=' in a key name.
BOOL WriteProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString);

#ifdef __cplusplus
}  // extern "C"
#endif
