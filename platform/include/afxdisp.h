// MFC's automation classes: COleDispatchDriver (a client of an automation
// object, called by dispatch identifier), COleVariant, and the exceptions a
// failed call raises. AfxOleInit starts OLE for the program.
#pragma once

#include <cstdarg>

#include "afxwin.h"
#include "objbase.h"
#include "oleauto.h"

// Initialises OLE on the calling thread; TRUE on success.
BOOL AfxOleInit();

// ---- Exceptions (thrown as pointers; catch CException* and call Delete) -----

// A COM call failed with m_sc.
class COleException : public CException {
    DECLARE_DYNAMIC(COleException)
public:
    SCODE m_sc = S_OK;
    // The SCODE of an OLE exception, E_OUTOFMEMORY for a memory exception
    // and E_UNEXPECTED for any other.
    static SCODE Process(const CException* pAnyException);
    BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = NULL) const override;
};

// The automation server raised an error (Invoke gave DISP_E_EXCEPTION):
// what it said about it.
class COleDispatchException : public CException {
    DECLARE_DYNAMIC(COleDispatchException)
public:
    COleDispatchException(LPCTSTR lpszDescription, UINT nHelpID, WORD wCode);
    WORD m_wCode;              // the server's own error number, or 0
    SCODE m_scError;           // the error as an SCODE, as the server gave it
    DWORD m_dwHelpContext;
    CString m_strHelpFile;
    CString m_strDescription;
    CString m_strSource;
    BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = NULL) const override;
};

[[noreturn]] void AfxThrowOleException(SCODE sc);
[[noreturn]] void AfxThrowOleDispatchException(WORD wCode, LPCTSTR lpszDescription, UINT nHelpID = 0);

// ---- COleVariant -------------------------------------------------------------------

// A VARIANT that owns its value and clears it when it goes.
class COleVariant : public tagVARIANT {
public:
    COleVariant();
    COleVariant(const VARIANT& varSrc);
    COleVariant(const COleVariant& varSrc);
    // VT_BSTR: the narrow text converted to UTF-16 (NULL: an empty BSTR).
    COleVariant(LPCTSTR lpszSrc);
    // VT_I2, or VT_BOOL (any non-zero value is true).
    COleVariant(short nSrc, VARTYPE vtSrc = VT_I2);
    // VT_I4, VT_ERROR or VT_BOOL.
    COleVariant(long lSrc, VARTYPE vtSrc = VT_I4);
    ~COleVariant();

    const COleVariant& operator=(const VARIANT& varSrc);
    const COleVariant& operator=(const COleVariant& varSrc);
    const COleVariant& operator=(LPCTSTR lpszSrc);

    void Clear();
    operator LPVARIANT() { return this; }
    operator LPCVARIANT() const { return this; }
};

// ---- COleDispatchDriver ----------------------------------------------------------

// Parameter descriptions of InvokeHelper: a string of these codes, one per
// argument, in order ("" or VTS_NONE: no arguments). What each code takes
// in the argument list:
//   VTS_I2       short (passed as int)         VTS_I4       long
//   VTS_BOOL     BOOL                          VTS_BSTR     LPCTSTR (narrow text, sent as a BSTR)
//   VTS_DISPATCH LPDISPATCH                    VTS_VARIANT  const VARIANT* (copied, not owned)
//   VTS_PVARIANT VARIANT* (by reference: the server sees and may change the caller's VARIANT)
#define VTS_NONE ""
#define VTS_I2 "\x02"
#define VTS_I4 "\x03"
#define VTS_BSTR "\x08"
#define VTS_DISPATCH "\x09"
#define VTS_BOOL "\x0B"
#define VTS_VARIANT "\x0C"
#define VTS_PVARIANT "\x4C"

class COleDispatchDriver {
public:
    COleDispatchDriver();
    explicit COleDispatchDriver(LPDISPATCH lpDispatch, BOOL bAutoRelease = TRUE);
    // Shares the other driver's object (a reference of its own).
    COleDispatchDriver(const COleDispatchDriver& dispatchSrc);
    const COleDispatchDriver& operator=(const COleDispatchDriver& dispatchSrc);
    virtual ~COleDispatchDriver();  // ReleaseDispatch

    // Creates a new object of the class and attaches it (auto release).
    // FALSE on failure, with the reason in pError->m_sc when pError is given.
    BOOL CreateDispatch(REFCLSID clsid, COleException* pError = NULL);
    // The class is found by its programmatic identifier ("Word.Application").
    BOOL CreateDispatch(LPCTSTR lpszProgID, COleException* pError = NULL);

    // Releases the object held, then holds lpDispatch; with bAutoRelease
    // its reference is released by ReleaseDispatch.
    void AttachDispatch(LPDISPATCH lpDispatch, BOOL bAutoRelease = TRUE);
    // Gives up the object without releasing it.
    LPDISPATCH DetachDispatch();
    // Releases the object (when auto release) and holds none.
    void ReleaseDispatch();

    // Calls member dwDispID of the object as wFlags says (DISPATCH_METHOD,
    // DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT) with the arguments that
    // follow pbParamInfo, described by it. The result, converted to vtRet,
    // goes to pvRet: VT_EMPTY none (pvRet NULL); VT_I2 short*; VT_I4 long*;
    // VT_BOOL BOOL*; VT_BSTR CString*; VT_DISPATCH LPDISPATCH* (a
    // reference the caller owns); VT_VARIANT VARIANT* (owned by the
    // caller). Does nothing when no object is held. A failed call throws
    // COleDispatchException* when the server raised an error, otherwise
    // COleException* with the failure's SCODE.
    void AFX_CDECL InvokeHelper(DISPID dwDispID, WORD wFlags, VARTYPE vtRet, void* pvRet,
                                const BYTE* pbParamInfo, ...);
    void InvokeHelperV(DISPID dwDispID, WORD wFlags, VARTYPE vtRet, void* pvRet, const BYTE* pbParamInfo,
                       va_list argList);

    LPDISPATCH m_lpDispatch;
    BOOL m_bAutoRelease;
};
