// The Windows shell's file functions that our programs call: dropped-file
// lists and a file's icon and type name. Declarations of further shell
// functions (ShellExecuteA, ShellExecuteExA) belong to the shell piece of the
// platform layer and are added below by it.
#pragma once

#include "windef.h"
#include "winuser.h"

// ---- Dropped files -----------------------------------------------------------
//
// A drop on a window that accepts files (DragAcceptFiles, or the extended
// style WS_EX_ACCEPTFILES in a dialog template) arrives as WM_DROPFILES with
// an HDROP in wParam. Drops from Linux file managers come as text/uri-list;
// the handle lists the local paths in the order given (URLs that are not
// local files are left out). The handle lives until DragFinish or until the
// WM_DROPFILES handler returns, whichever comes first.

// Registers (TRUE) or withdraws (FALSE) the window as a drop target for files.
void DragAcceptFiles(HWND hWnd, BOOL fAccept);

// iFile 0xFFFFFFFF: the number of files. lpszFile NULL: the length of path
// iFile in bytes, without the NUL. Otherwise copies at most cch - 1 bytes of
// path iFile and a NUL into lpszFile and returns the bytes copied; 0 when
// iFile is out of range or the handle is not valid.
UINT DragQueryFileA(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch);

// The drop position in the client coordinates of the target window; TRUE
// when it lies inside the client area.
BOOL DragQueryPoint(HDROP hDrop, LPPOINT ppt);

// Releases the handle; later queries on it answer 0.
void DragFinish(HDROP hDrop);

#define DragQueryFile DragQueryFileA

// ---- File information ----------------------------------------------------------

typedef struct _SHFILEINFOA {
    HICON hIcon;          // the caller frees it with DestroyIcon
    int iIcon;
    DWORD dwAttributes;
    CHAR szDisplayName[MAX_PATH];
    CHAR szTypeName[80];
} SHFILEINFOA, SHFILEINFO;

#define SHGFI_LARGEICON 0x000000000
#define SHGFI_SMALLICON 0x000000001
#define SHGFI_OPENICON 0x000000002
#define SHGFI_SHELLICONSIZE 0x000000004
#define SHGFI_PIDL 0x000000008
#define SHGFI_USEFILEATTRIBUTES 0x000000010
#define SHGFI_ICON 0x000000100
#define SHGFI_DISPLAYNAME 0x000000200
#define SHGFI_TYPENAME 0x000000400
#define SHGFI_ATTRIBUTES 0x000000800
#define SHGFI_ICONLOCATION 0x000001000
#define SHGFI_EXETYPE 0x000002000
#define SHGFI_SYSICONINDEX 0x000004000

// Describes the file pszPath: its icon (32 x 32, or 16 x 16 with
// SHGFI_SMALLICON; from the desktop's icon theme by file type, a plain
// document picture when the theme has none), its type name (the MIME
// type's description, cut to 79 bytes on a character boundary), its display
// name (the file name) and attributes. Returns nonzero on success, 0 when
// the file does not exist (unless SHGFI_USEFILEATTRIBUTES asks to go by the
// name alone) or psfi is NULL. Fields that were not asked for are zeroed.
DWORD_PTR SHGetFileInfoA(LPCSTR pszPath, DWORD dwFileAttributes, SHFILEINFOA* psfi, UINT cbFileInfo,
                         UINT uFlags);

#define SHGetFileInfo SHGetFileInfoA

// ---- Shell execution ------------------------------------------------------------

// Results of ShellExecuteA (and SHELLEXECUTEINFOA::hInstApp): greater than
// 32 on success, else one of these.
#define SE_ERR_FNF 2
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

// The verbs:
//   "open" (or a NULL verb) on a web address, folder or document: the
//     desktop's opener shows it, started detached; lpParameters,
//     lpDirectory and the show command are not used.
//   "print", "printto" (any other verb) on an existing document: the
//     command registered in HKEY_CLASSES_ROOT for the document's extension
//     (".pptx" -> its default value, the class -> "<class>\shell\<verb>\command"
//     -> its default value) is started. In the command, %1 (also %L, %l)
//     stands for the document's path and %2 .. %9 for the arguments that
//     lpParameters holds (split by the command-line rules); a slot without
//     an argument is empty. The command is split into
//     its arguments first and the slots are filled in afterwards, so the
//     document's path and each parameter reach the program as one argument
//     each, exactly as given, whatever they hold (blanks, quotes, '$', ';',
//     backquotes, any UTF-8); no shell ever runs. Parameters that the
//     command does not name are not used.
// A process is always started from an argument vector. The child shares
// our standard handles; lpDirectory (optional) is its working folder.

#define SEE_MASK_DEFAULT 0x00000000u
#define SEE_MASK_NOCLOSEPROCESS 0x00000040u
#define SEE_MASK_DOENVSUBST 0x00000200u
#define SEE_MASK_FLAG_NO_UI 0x00000400u

typedef struct _SHELLEXECUTEINFOA {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCSTR lpVerb;
    LPCSTR lpFile;
    LPCSTR lpParameters;
    LPCSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;    // out: > 32 on success, else SE_ERR_*
    void* lpIDList;
    LPCSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;       // out: with SEE_MASK_NOCLOSEPROCESS, the started process
} SHELLEXECUTEINFOA, *LPSHELLEXECUTEINFOA;
typedef SHELLEXECUTEINFOA SHELLEXECUTEINFO;
typedef LPSHELLEXECUTEINFOA LPSHELLEXECUTEINFO;

// Carries out the verb (see above). TRUE when a program was started; with
// SEE_MASK_NOCLOSEPROCESS, hProcess is then its process handle (close it
// with CloseHandle; wait with WaitForSingleObject) and null when no process
// was started for the caller to wait on ("open"). FALSE with the last error
// ERROR_FILE_NOT_FOUND (hInstApp SE_ERR_FNF) when the document does not
// exist or the program cannot be started, ERROR_NO_ASSOCIATION (hInstApp
// SE_ERR_NOASSOC) when no command is registered for the verb. The flag
// SEE_MASK_DOENVSUBST is accepted, but no environment strings are expanded
// in the document's path: a file name may hold '%' and must reach the
// program as it is.
BOOL ShellExecuteExA(SHELLEXECUTEINFOA* pExecInfo);
#define ShellExecuteEx ShellExecuteExA

// The same verbs as ShellExecuteExA; returns a value greater than 32 when a
// program was started, else SE_ERR_FNF or SE_ERR_NOASSOC.
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                        LPCSTR lpDirectory, INT nShowCmd);
#define ShellExecute ShellExecuteA
