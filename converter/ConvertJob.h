// One document of a conversion run: where it is, where its PDF goes and the
// temporary file that receives its PostScript.
#pragma once

#include <afxstr.h>

struct ConvertJob {
    CString sourcePath;  // the document (column 0 of its row)
    CString pdfPath;     // the PDF to produce
    CString tempPath;    // pdfPath without its last four characters, plus ".tmp"
};
