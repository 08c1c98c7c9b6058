// The office automation servers (Word.Application, Excel.Application): an
// application object with a visibility, a collection of documents that
// opens a file, the document that prints itself to a PostScript file
// through LibreOffice, and Quit. The two differ only in their dispatch
// identifiers and in how PrintOut names its output file.
#pragma once

#include <lumetra_com.h>

namespace lumetra::com::detail {

struct OfficeModel {
    const char* progId;
    DISPID visible;          // property: the application window shown
    DISPID collection;       // property get: the documents / workbooks
    DISPID quit;             // method
    UINT quitArgs;           // at most this many (all ignored)
    DISPID open;             // method of the collection; argument 1 is the file name
    UINT openArgs;
    DISPID printOut;         // method of the document
    UINT printOutArgs;
    UINT outputFileArg;      // position of the output file name
    UINT printToFileArg;     // position of a print-to-file switch that must be true (0: none)
};

extern const OfficeModel kWordModel;
extern const OfficeModel kExcelModel;

// A new application object of the model (one reference).
// CO_E_SERVER_EXEC_FAILURE when LibreOffice is not installed.
HRESULT CreateOfficeApplication(const OfficeModel& model, IUnknown** object);

}  // namespace lumetra::com::detail
