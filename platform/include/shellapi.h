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

// ---- Shell execution (declared by the shell piece) ----------------------------

// Results of ShellExecuteA: greater than 32 on success, else one of these.
#define SE_ERR_FNF 2
#define SE_ERR_NOASSOC 31

// The verb "open" (or a NULL verb) on a web address, folder or document:
// the desktop's opener shows it, started detached from an argument vector
// (never a shell). Returns a value greater than 32 when the opener was
// started; SE_ERR_FNF when lpFile is neither an address nor an existing
// file; SE_ERR_NOASSOC for other verbs. lpParameters, lpDirectory and the
// show command are not used for "open" of these.
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                        LPCSTR lpDirectory, INT nShowCmd);
#define ShellExecute ShellExecuteA
