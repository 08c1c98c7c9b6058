// COleVariant: a VARIANT that owns its value.
#include <afxdisp.h>
#include <lumetra_com.h>

namespace {

// Wraps VARIANT so that each COleVariant frees its value in its destructor. Every constructor
// first runs VariantInit, so a later VariantCopy or VariantClear sees VT_EMPTY. String values
// become BSTRs through AllocBstr, and a null pointer yields an empty string. Any copy or
// allocation failure is thrown as a COleException carrying the HRESULT.
void SetText(VARIANT* v, LPCTSTR text) {
    v->vt = VT_BSTR;
    v->bstrVal = lumetra::com::AllocBstr(text ? text : "");
    if (!v->bstrVal) {
        v->vt = VT_EMPTY;
        AfxThrowOleException(E_OUTOFMEMORY);
    }
}

void CopyInto(VARIANT* target, const VARIANT& source) {
    HRESULT hr = VariantCopy(target, &source);
    if (FAILED(hr))
        AfxThrowOleException(hr);
}

}  // namespace

COleVariant::COleVariant() { VariantInit(this); }

COleVariant::COleVariant(const VARIANT& varSrc) {
    VariantInit(this);
    CopyInto(this, varSrc);
}

COleVariant::COleVariant(const COleVariant& varSrc) : COleVariant(static_cast<const VARIANT&>(varSrc)) {}

COleVariant::COleVariant(LPCTSTR lpszSrc) {
    VariantInit(this);
    SetText(this, lpszSrc);
}

COleVariant::COleVariant(short nSrc, VARTYPE vtSrc) {
    VariantInit(this);
    if (vtSrc == VT_BOOL) {
        vt = VT_BOOL;
        boolVal = nSrc ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
        vt = VT_I2;
        iVal = nSrc;
    }
}

COleVariant::COleVariant(long lSrc, VARTYPE vtSrc) {
    VariantInit(this);
    if (vtSrc == VT_BOOL) {
        vt = VT_BOOL;
        boolVal = lSrc ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (vtSrc == VT_ERROR) {
        vt = VT_ERROR;
        scode = static_cast<SCODE>(lSrc);
    } else {
        vt = VT_I4;
        lVal = static_cast<LONG>(lSrc);
    }
}

COleVariant::~COleVariant() { VariantClear(this); }

const COleVariant& COleVariant::operator=(const VARIANT& varSrc) {
    CopyInto(this, varSrc);
    return *this;
}

const COleVariant& COleVariant::operator=(const COleVariant& varSrc) {
    return *this = static_cast<const VARIANT&>(varSrc);
}

const COleVariant& COleVariant::operator=(LPCTSTR lpszSrc) {
    // The old value is freed before the new text is allocated. If allocation then fails, SetText
    // leaves the variant VT_EMPTY before throwing, so the destructor has nothing to free.
    VariantClear(this);
    SetText(this, lpszSrc);
    return *this;
}

void COleVariant::Clear() { VariantClear(this); }
