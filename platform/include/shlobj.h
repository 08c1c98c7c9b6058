// The shell's folder browser and item lists, as our programs call them.
#pragma once

#include "windef.h"
#include "winuser.h"
#include "shellapi.h"

// An item list names a shell item; here always a file-system folder. The
// caller frees it with CoTaskMemFree.
typedef struct _ITEMIDLIST ITEMIDLIST;
typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;
typedef ITEMIDLIST* PIDLIST_ABSOLUTE;
typedef const ITEMIDLIST* PCIDLIST_ABSOLUTE;

typedef int(CALLBACK* BFFCALLBACK)(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);

typedef struct _browseinfoA {
    HWND hwndOwner;
    PCIDLIST_ABSOLUTE pidlRoot;  // NULL: the desktop (the whole file system)
    LPSTR pszDisplayName;        // receives the chosen folder's name (MAX_PATH bytes)
    LPCSTR lpszTitle;            // shown above the folder tree
    UINT ulFlags;
    BFFCALLBACK lpfn;            // not called by this layer
    LPARAM lParam;
    int iImage;
} BROWSEINFOA, *LPBROWSEINFOA, BROWSEINFO;

#define BIF_RETURNONLYFSDIRS 0x00000001
#define BIF_DONTGOBELOWDOMAIN 0x00000002
#define BIF_STATUSTEXT 0x00000004
#define BIF_EDITBOX 0x00000010
#define BIF_NEWDIALOGSTYLE 0x00000040
#define BIF_USENEWUI (BIF_NEWDIALOGSTYLE | BIF_EDITBOX)

// Shows the folder browser modally. Returns the chosen folder, or NULL when
// the user cancelled. Only file-system folders can be chosen.
PIDLIST_ABSOLUTE SHBrowseForFolderA(LPBROWSEINFOA lpbi);

// Copies the folder's path (no trailing '/' unless it is the root) and a
// NUL into pszPath, which holds MAX_PATH bytes. FALSE, with pszPath empty,
// when the item is not a file-system path or the path does not fit.
BOOL SHGetPathFromIDListA(PCIDLIST_ABSOLUTE pidl, LPSTR pszPath);

// Task memory: what the shell hands out and the caller frees. Whatever is
// still allocated at exit is freed then.
LPVOID CoTaskMemAlloc(size_t cb);
void CoTaskMemFree(LPVOID pv);

#define SHBrowseForFolder SHBrowseForFolderA
#define SHGetPathFromIDList SHGetPathFromIDListA
