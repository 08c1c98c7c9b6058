// Automation: BSTR strings, VARIANT values and the IDispatch interface
// through which an automation server is called by dispatch identifier.
#pragma once

#include "objbase.h"

typedef OLECHAR* BSTR;
typedef unsigned short VARTYPE;
typedef short VARIANT_BOOL;
typedef LONG DISPID;
typedef float FLOAT;
typedef double DOUBLE;

#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

#define DISP_E_UNKNOWNINTERFACE ((HRESULT)0x80020001L)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003L)
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004L)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005L)
#define DISP_E_NONAMEDARGS ((HRESULT)0x80020007L)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008L)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009L)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000AL)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000EL)
#define DISP_E_PARAMNOTOPTIONAL ((HRESULT)0x8002000FL)

// BSTR: UTF-16 text with its length stored in front of it, so it may hold
// NUL characters; always followed by a NUL. A null BSTR is the empty string.
BSTR SysAllocString(const OLECHAR* psz);            // null gives null
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);  // strIn may be null: ui zeroed characters
void SysFreeString(BSTR bstrString);                // null is fine
UINT SysStringLen(BSTR pbstr);                      // characters; 0 for null

enum VARENUM {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0fff
};

struct IDispatch;
typedef IDispatch* LPDISPATCH;

// A value of one of the types above. With VT_BYREF the value is a pointer
// to the caller's value of that type (VT_VARIANT | VT_BYREF: to a VARIANT).
typedef struct tagVARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SHORT* piVal;
        LONG* plVal;
        VARIANT_BOOL* pboolVal;
        BSTR* pbstrVal;
        IDispatch** ppdispVal;
        struct tagVARIANT* pvarVal;
        PVOID byref;
    };
} VARIANT, VARIANTARG;
typedef VARIANT* LPVARIANT;
typedef const VARIANT* LPCVARIANT;

// Sets VT_EMPTY.
void VariantInit(VARIANTARG* pvarg);
// Frees what the value owns (a BSTR, a reference to an object; nothing for
// VT_BYREF values, which the caller owns) and sets VT_EMPTY.
// DISP_E_BADVARTYPE for a type this layer does not know (left as it is).
HRESULT VariantClear(VARIANTARG* pvarg);
// Clears the destination, then copies: a BSTR is duplicated, an object
// gets a new reference.
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
// Converts (a VT_BYREF source is read through its pointer) to VT_I2, VT_I4,
// VT_BOOL, VT_BSTR, VT_DISPATCH or VT_UNKNOWN, among the numbers, booleans,
// strings of digits, "True"/"False" and objects. The destination may be the
// source. DISP_E_TYPEMISMATCH when no conversion exists, DISP_E_OVERFLOW
// when the number does not fit; the destination is unchanged then.
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, WORD wFlags, VARTYPE vt);

// ---- Dispatch ------------------------------------------------------------------

#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

#define DISPID_UNKNOWN ((DISPID)-1)
#define DISPID_PROPERTYPUT ((DISPID)-3)

// The arguments of a call, last argument first (rgvarg[0] is the last).
// A property put names its value DISPID_PROPERTYPUT.
typedef struct tagDISPPARAMS {
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
} DISPPARAMS;

// What a server says about an error it raised (Invoke returned
// DISP_E_EXCEPTION). The caller frees the strings.
typedef struct tagEXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    PVOID pvReserved;
    HRESULT (*pfnDeferredFillIn)(struct tagEXCEPINFO*);
    SCODE scode;
} EXCEPINFO;

extern const IID IID_IDispatch;

// An automation object, called by dispatch identifier.
//
// Invoke calls member dispIdMember as wFlags says (a method, a property get
// or put). pVarResult (may be null) receives the result, which the caller
// clears. On DISP_E_EXCEPTION, *pExcepInfo (when given) describes the error;
// on DISP_E_TYPEMISMATCH and DISP_E_PARAMNOTFOUND, *puArgErr (when given) is
// the index in rgvarg of the argument at fault. Other failures:
// DISP_E_MEMBERNOTFOUND, DISP_E_BADPARAMCOUNT, DISP_E_PARAMNOTOPTIONAL,
// DISP_E_NONAMEDARGS, DISP_E_UNKNOWNINTERFACE (riid not IID_NULL).
struct IDispatch : public IUnknown {
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                           DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                           UINT* puArgErr) = 0;

protected:
    ~IDispatch() = default;
};
