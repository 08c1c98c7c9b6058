// Excel's dispatch wrappers.
#include "ExcelAutomation.h"

// Each wrapper passes InvokeHelper the dispatch identifier that the header gives in decimal. A
// parameter string lists the argument types in the order the trailing arguments follow.
void CExcelApplication::SetVisible(BOOL bNewValue)
{
    // Static, so it is built once and reused on every call.
    static BYTE parms[] = VTS_BOOL;
    InvokeHelper(0x22e, DISPATCH_PROPERTYPUT, VT_EMPTY, NULL, parms, bNewValue);
}

LPDISPATCH CExcelApplication::GetWorkbooks()
{
    // Stays NULL unless InvokeHelper fills it in; the caller receives the returned interface
    // pointer.
    LPDISPATCH result = NULL;
    InvokeHelper(0x23c, DISPATCH_PROPERTYGET, VT_DISPATCH, (void*)&result, NULL);
    return result;
}

void CExcelApplication::Quit()
{
    InvokeHelper(0x12e, DISPATCH_METHOD, VT_EMPTY, NULL, NULL);
}

LPDISPATCH CExcelWorkbooks::Open(LPCTSTR Filename, const VARIANT& UpdateLinks, const VARIANT& ReadOnly,
                                 const VARIANT& Format, const VARIANT& Password, const VARIANT& WriteResPassword,
                                 const VARIANT& IgnoreReadOnlyRecommended, const VARIANT& Origin,
                                 const VARIANT& Delimiter, const VARIANT& Editable, const VARIANT& Notify,
                                 const VARIANT& Converter, const VARIANT& AddToMru)
{
    LPDISPATCH result = NULL;
    // One string type for the file name, then twelve variant types, matching the thirteen
    // arguments below in order.
    static BYTE parms[] = VTS_BSTR VTS_VARIANT VTS_VARIANT VTS_VARIANT VTS_VARIANT VTS_VARIANT VTS_VARIANT
        VTS_VARIANT VTS_VARIANT VTS_VARIANT VTS_VARIANT VTS_VARIANT VTS_VARIANT;
    InvokeHelper(0x2aa, DISPATCH_METHOD, VT_DISPATCH, (void*)&result, parms, Filename, &UpdateLinks,
                 &ReadOnly, &Format, &Password, &WriteResPassword, &IgnoreReadOnlyRecommended, &Origin,
                 &Delimiter, &Editable, &Notify, &Converter, &AddToMru);
    return result;
}

void CExcelWorkbook::PrintOut(const VARIANT& From, const VARIANT& To, const VARIANT& Copies,
                              const VARIANT& Preview, const VARIANT& ActivePrinter, const VARIANT& PrintToFile,
                              const VARIANT& Collate, const VARIANT& PrToFileName)
{
    static BYTE parms[] = VTS_VARIANT VTS_VARIANT VTS_VARIANT VTS_VARIANT VTS_VARIANT VTS_VARIANT
        VTS_VARIANT VTS_VARIANT;
    // The VARIANTs go by address to match their variant entries, and VT_EMPTY with a NULL result
    // means no return value is read.
    InvokeHelper(0x6ec, DISPATCH_METHOD, VT_EMPTY, NULL, parms, &From, &To, &Copies, &Preview,
                 &ActivePrinter, &PrintToFile, &Collate, &PrToFileName);
}
