// Word's dispatch wrappers.
#include "WordAutomation.h"

void CWordApplication::SetVisible(BOOL bNewValue)
{
    static BYTE parms[] = VTS_BOOL;
    InvokeHelper(0x17, DISPATCH_PROPERTYPUT, VT_EMPTY, NULL, parms, bNewValue);
}

LPDISPATCH CWordApplication::GetDocuments()
{
    LPDISPATCH result = NULL;
    InvokeHelper(0x6, DISPATCH_PROPERTYGET, VT_DISPATCH, (void*)&result, NULL);
    return result;
}

void CWordApplication::Quit(VARIANT* SaveChanges, VARIANT* OriginalFormat, VARIANT* RouteDocument)
{
    static BYTE parms[] = VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT;
    InvokeHelper(0x451, DISPATCH_METHOD, VT_EMPTY, NULL, parms, SaveChanges, OriginalFormat, RouteDocument);
}

LPDISPATCH CWordDocuments::Open(VARIANT* FileName, VARIANT* ConfirmConversions, VARIANT* ReadOnly,
                                VARIANT* AddToRecentFiles, VARIANT* PasswordDocument,
                                VARIANT* PasswordTemplate, VARIANT* Revert, VARIANT* WritePasswordDocument,
                                VARIANT* WritePasswordTemplate, VARIANT* Format, VARIANT* Encoding,
                                VARIANT* Visible)
{
    LPDISPATCH result = NULL;
    static BYTE parms[] = VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT
        VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT;
    InvokeHelper(0xf, DISPATCH_METHOD, VT_DISPATCH, (void*)&result, parms, FileName, ConfirmConversions,
                 ReadOnly, AddToRecentFiles, PasswordDocument, PasswordTemplate, Revert,
                 WritePasswordDocument, WritePasswordTemplate, Format, Encoding, Visible);
    return result;
}

void CWordDocument::PrintOut(VARIANT* Background, VARIANT* Append, VARIANT* Range, VARIANT* OutputFileName,
                             VARIANT* From, VARIANT* To, VARIANT* Item, VARIANT* Copies, VARIANT* Pages,
                             VARIANT* PageType, VARIANT* PrintToFile, VARIANT* Collate,
                             VARIANT* ActivePrinterMacGX, VARIANT* ManualDuplexPrint, VARIANT* PrintZoomColumn,
                             VARIANT* PrintZoomRow, VARIANT* PrintZoomPaperWidth,
                             VARIANT* PrintZoomPaperHeight)
{
    static BYTE parms[] = VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT
        VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT
        VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT;
    InvokeHelper(0x1bc, DISPATCH_METHOD, VT_EMPTY, NULL, parms, Background, Append, Range, OutputFileName,
                 From, To, Item, Copies, Pages, PageType, PrintToFile, Collate, ActivePrinterMacGX,
                 ManualDuplexPrint, PrintZoomColumn, PrintZoomRow, PrintZoomPaperWidth, PrintZoomPaperHeight);
}
