// Word's object model as the Word print route uses it: three dispatch
// wrappers, each holding one automation object, called late-bound by
// Word's published dispatch identifiers. A failed call throws the
// automation exception of COleDispatchDriver::InvokeHelper.
#pragma once

#include <afxdisp.h>

class CWordApplication : public COleDispatchDriver {
public:
    CWordApplication() {}
    CWordApplication(LPDISPATCH pDispatch) : COleDispatchDriver(pDispatch) {}
    CWordApplication(const CWordApplication& dispatchSrc) : COleDispatchDriver(dispatchSrc) {}

    void SetVisible(BOOL bNewValue);   // Visible (23), property put
    LPDISPATCH GetDocuments();         // Documents (6), property get
    void Quit(VARIANT* SaveChanges, VARIANT* OriginalFormat, VARIANT* RouteDocument);  // 1105
};

class CWordDocuments : public COleDispatchDriver {
public:
    CWordDocuments() {}
    CWordDocuments(LPDISPATCH pDispatch) : COleDispatchDriver(pDispatch) {}
    CWordDocuments(const CWordDocuments& dispatchSrc) : COleDispatchDriver(dispatchSrc) {}

    // Open (15): the opened document.
    LPDISPATCH Open(VARIANT* FileName, VARIANT* ConfirmConversions, VARIANT* ReadOnly,
                    VARIANT* AddToRecentFiles, VARIANT* PasswordDocument, VARIANT* PasswordTemplate,
                    VARIANT* Revert, VARIANT* WritePasswordDocument, VARIANT* WritePasswordTemplate,
                    VARIANT* Format, VARIANT* Encoding, VARIANT* Visible);
};

class CWordDocument : public COleDispatchDriver {
public:
    CWordDocument() {}
    CWordDocument(LPDISPATCH pDispatch) : COleDispatchDriver(pDispatch) {}
    CWordDocument(const CWordDocument& dispatchSrc) : COleDispatchDriver(dispatchSrc) {}

    // PrintOut (444).
    void PrintOut(VARIANT* Background, VARIANT* Append, VARIANT* Range, VARIANT* OutputFileName,
                  VARIANT* From, VARIANT* To, VARIANT* Item, VARIANT* Copies, VARIANT* Pages,
                  VARIANT* PageType, VARIANT* PrintToFile, VARIANT* Collate, VARIANT* ActivePrinterMacGX,
                  VARIANT* ManualDuplexPrint, VARIANT* PrintZoomColumn, VARIANT* PrintZoomRow,
                  VARIANT* PrintZoomPaperWidth, VARIANT* PrintZoomPaperHeight);
};
