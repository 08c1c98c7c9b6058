// The converter's application object: runs the main dialog once and ends.
#pragma once

#include <afxwin.h>

#include "resource.h"

// Process-wide settings read from the product's registry key when the main
// dialog opens (empty until then, and when a value cannot be read).
extern CString g_hwpViewerPath;  // "HwpvwPath": the HWP viewer program, may stay empty
extern CString g_gsLibPath;      // "GSLibPath": Ghostscript's library folder (holds mark.gif)
extern CString g_gsFontPath;     // "GSFontPath": Ghostscript's font folder

// The product's key under HKEY_LOCAL_MACHINE.
inline constexpr const char kProductRegistryKey[] = "SOFTWARE\\Talveron\\Lumetra Ver";

// Caption of every failure message of the program.
inline constexpr const char kErrorCaption[] = "Lumetra Error";

class CVemoConverterApp : public CWinApp {
public:
    CVemoConverterApp();
    virtual ~CVemoConverterApp();

    // Runs the main dialog modally and returns FALSE, so the program ends
    // with the dialog.
    virtual BOOL InitInstance();

    DECLARE_MESSAGE_MAP()
};

extern CVemoConverterApp theApp;
