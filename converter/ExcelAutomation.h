// Excel's object model as the Excel print route uses it: three dispatch
// wrappers, each holding one automation object, called late-bound by
// Excel's published dispatch identifiers. A failed call throws the
// automation exception of COleDispatchDriver::InvokeHelper.
#pragma once

#include <afxdisp.h>

class CExcelApplication : public COleDispatchDriver {
public:
    CExcelApplication() {}
    CExcelApplication(LPDISPATCH pDispatch) : COleDispatchDriver(pDispatch) {}
    CExcelApplication(const CExcelApplication& dispatchSrc) : COleDispatchDriver(dispatchSrc) {}

    void SetVisible(BOOL bNewValue);   // Visible (558), property put
    LPDISPATCH GetWorkbooks();         // Workbooks (572), property get
    void Quit();                       // Quit (302)
};

class CExcelWorkbooks : public COleDispatchDriver {
public:
    CExcelWorkbooks() {}
    CExcelWorkbooks(LPDISPATCH pDispatch) : COleDispatchDriver(pDispatch) {}
    CExcelWorkbooks(const CExcelWorkbooks& dispatchSrc) : COleDispatchDriver(dispatchSrc) {}

    // Open (682): the opened workbook.
    LPDISPATCH Open(LPCTSTR Filename, const VARIANT& UpdateLinks, const VARIANT& ReadOnly,
                    const VARIANT& Format, const VARIANT& Password, const VARIANT& WriteResPassword,
                    const VARIANT& IgnoreReadOnlyRecommended, const VARIANT& Origin, const VARIANT& Delimiter,
                    const VARIANT& Editable, const VARIANT& Notify, const VARIANT& Converter,
                    const VARIANT& AddToMru);
};

class CExcelWorkbook : public COleDispatchDriver {
public:
    CExcelWorkbook() {}
    CExcelWorkbook(LPDISPATCH pDispatch) : COleDispatchDriver(pDispatch) {}
    CExcelWorkbook(const CExcelWorkbook& dispatchSrc) : COleDispatchDriver(dispatchSrc) {}

    // PrintOut (1772).
    void PrintOut(const VARIANT& From, const VARIANT& To, const VARIANT& Copies, const VARIANT& Preview,
                  const VARIANT& ActivePrinter, const VARIANT& PrintToFile, const VARIANT& Collate,
                  const VARIANT& PrToFileName);
};
