// VARIANT values: initialise, clear, copy and convert.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <lumetra_com.h>

namespace {

// Handles VARIANT lifetime and conversion for plain scalars, BSTRs, interface pointers and
// by-reference forms of these. VariantClear frees what a variant owns, and VariantCopy builds an
// owned copy before clearing the target. VariantChangeType first resolves the source through
// Dereference into a non-owning view. It then converts with ToText, ToBoolean, ToNumber or
// ToObject, each filling a fresh variant that replaces the destination only on success.
bool IsPlainScalar(VARTYPE vt) {
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R8:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UI1:
        return true;
    default:
        return false;
    }
}

bool IsKnownByRef(VARTYPE vt) {
    if (!(vt & VT_BYREF))
        return false;
    VARTYPE base = vt & static_cast<VARTYPE>(~VT_BYREF);
    // By-reference VT_EMPTY and VT_NULL are not accepted.
    return base == VT_VARIANT || base == VT_BSTR || base == VT_DISPATCH || base == VT_UNKNOWN ||
           (IsPlainScalar(base) && base != VT_EMPTY && base != VT_NULL);
}

// The value a VT_BYREF variant points at, as a by-value variant that does
// not own what it holds. False when the pointer is null or the type unknown.
bool Dereference(const VARIANT& in, VARIANT* out) {
    if (!(in.vt & VT_BYREF)) {
        *out = in;
        return true;
    }
    if (!in.byref || !IsKnownByRef(in.vt))
        return false;
    VARTYPE base = in.vt & static_cast<VARTYPE>(~VT_BYREF);
    VariantInit(out);
    out->vt = base;
    switch (base) {
    case VT_VARIANT:
        // A VARIANT reached by reference never refers on again.
        if (in.pvarVal->vt == (VT_VARIANT | VT_BYREF))
            return false;
        // The pointed-at variant may itself be a by-reference scalar or object, which the
        // recursion resolves. The out->vt set above is overwritten there.
        return Dereference(*in.pvarVal, out);
    case VT_I2: out->iVal = *in.piVal; break;
    case VT_I4: out->lVal = *in.plVal; break;
    case VT_BOOL: out->boolVal = *in.pboolVal; break;
    case VT_ERROR: out->scode = *static_cast<SCODE*>(in.byref); break;
    case VT_UI1: out->bVal = *static_cast<BYTE*>(in.byref); break;
    case VT_R8: out->dblVal = *static_cast<DOUBLE*>(in.byref); break;
    case VT_BSTR: out->bstrVal = *in.pbstrVal; break;
    case VT_DISPATCH: out->pdispVal = *in.ppdispVal; break;
    case VT_UNKNOWN: out->punkVal = *static_cast<IUnknown**>(in.byref); break;
    default: return false;
    }
    return true;
}

// A number held by the value, when it holds one (booleans are -1 and 0).
bool AsInteger(const VARIANT& v, long long* n) {
    switch (v.vt) {
    case VT_EMPTY: *n = 0; return true;
    case VT_I2: *n = v.iVal; return true;
    case VT_I4: *n = v.lVal; return true;
    case VT_UI1: *n = v.bVal; return true;
    case VT_BOOL: *n = v.boolVal ? -1 : 0; return true;
    case VT_R8:
        // Above 9e15 in magnitude the conversion is refused. llround rounds halves away from zero,
        // so 2.5 gives 3 and -2.5 gives -3.
        if (!std::isfinite(v.dblVal) || std::fabs(v.dblVal) > 9.0e15)
            return false;
        *n = std::llround(v.dblVal);
        return true;
    case VT_BSTR: {
        std::string text = lumetra::com::BstrToUtf8(v.bstrVal);
        if (text.empty())
            return false;
        char* end = nullptr;
        errno = 0;
        // Base 10 only. Leading blanks and a sign are accepted, but trailing text such as "12x"
        // and out-of-range values (errno ERANGE) are refused.
        long long value = strtoll(text.c_str(), &end, 10);
        if (errno || *end)
            return false;
        *n = value;
        return true;
    }
    default:
        return false;
    }
}

bool EqualsNoCase(const std::string& a, const char* b) {
    std::string lower;
    for (char c : a)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return lower == b;
}

HRESULT ToText(const VARIANT& v, VARIANT* out) {
    std::string text;
    long long n = 0;
    if (v.vt == VT_BSTR) {
        // A null BSTR is copied as a zero-length string, because SysAllocStringLen with a null
        // source still allocates.
        out->bstrVal = SysAllocStringLen(v.bstrVal, SysStringLen(v.bstrVal));
        out->vt = VT_BSTR;
        return v.bstrVal && !out->bstrVal ? E_OUTOFMEMORY : S_OK;
    }
    // Booleans give "True" or "False" and empty gives "". Every number goes through AsInteger, so
    // 2.5 becomes "3".
    if (v.vt == VT_BOOL)
        text = v.boolVal ? "True" : "False";
    else if (v.vt == VT_EMPTY)
        text = "";
    else if (AsInteger(v, &n))
        text = std::to_string(n);
    else
        return DISP_E_TYPEMISMATCH;
    out->bstrVal = lumetra::com::AllocBstr(text);
    // A null result counts as out of memory only when there was text to allocate.
    if (!out->bstrVal && !text.empty())
        return E_OUTOFMEMORY;
    out->vt = VT_BSTR;
    return S_OK;
}

HRESULT ToBoolean(const VARIANT& v, VARIANT* out) {
    long long n = 0;
    if (v.vt == VT_BSTR) {
        std::string text = lumetra::com::BstrToUtf8(v.bstrVal);
        // "TRUE", "false" and other casings are accepted. Any other text must parse as an integer,
        // so "0" is false and "2" is true.
        if (EqualsNoCase(text, "true") || EqualsNoCase(text, "false")) {
            n = EqualsNoCase(text, "true") ? 1 : 0;
        } else if (!AsInteger(v, &n)) {
            return DISP_E_TYPEMISMATCH;
        }
    } else if (!AsInteger(v, &n)) {
        return DISP_E_TYPEMISMATCH;
    }
    out->vt = VT_BOOL;
    out->boolVal = n ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT ToNumber(const VARIANT& v, VARTYPE vt, VARIANT* out) {
    long long n = 0;
    if (!AsInteger(v, &n))
        return DISP_E_TYPEMISMATCH;
    if (vt == VT_I2) {
        // Example: "40000" converted to VT_I2 gives DISP_E_OVERFLOW, while VARIANT_TRUE gives -1.
        if (n < INT16_MIN || n > INT16_MAX)
            return DISP_E_OVERFLOW;
        out->iVal = static_cast<SHORT>(n);
    } else {
        if (n < INT32_MIN || n > INT32_MAX)
            return DISP_E_OVERFLOW;
        out->lVal = static_cast<LONG>(n);
    }
    out->vt = vt;
    return S_OK;
}

HRESULT ToObject(const VARIANT& v, VARTYPE vt, VARIANT* out) {
    if (v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN)
        return DISP_E_TYPEMISMATCH;
    IUnknown* object = v.vt == VT_DISPATCH ? static_cast<IUnknown*>(v.pdispVal) : v.punkVal;
    out->vt = vt;
    out->punkVal = nullptr;
    // A null interface pointer converts to a null of the requested type.
    if (!object)
        return S_OK;
    // Asking for IUnknown, or already holding an IDispatch, needs only an extra reference. Only an
    // IUnknown asked for as IDispatch goes through QueryInterface, and the result then owns that
    // reference.
    if (vt == VT_UNKNOWN || v.vt == VT_DISPATCH) {
        object->AddRef();
        if (vt == VT_DISPATCH)
            out->pdispVal = v.pdispVal;
        else
            out->punkVal = object;
        return S_OK;
    }
    void* dispatch = nullptr;
    if (FAILED(object->QueryInterface(IID_IDispatch, &dispatch)))
        return DISP_E_TYPEMISMATCH;
    out->pdispVal = static_cast<IDispatch*>(dispatch);
    return S_OK;
}

}  // namespace

void VariantInit(VARIANTARG* pvarg) {
    pvarg->vt = VT_EMPTY;
    pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
    pvarg->dblVal = 0;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
    if (!pvarg)
        return E_INVALIDARG;
    switch (pvarg->vt) {
    case VT_BSTR:
        SysFreeString(pvarg->bstrVal);
        break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        if (pvarg->punkVal)
            pvarg->punkVal->Release();
        break;
    default:
        // Types outside the known set are left untouched and reported as DISP_E_BADVARTYPE.
        // By-reference values point at storage that is not released here.
        if (!IsPlainScalar(pvarg->vt) && !IsKnownByRef(pvarg->vt))
            return DISP_E_BADVARTYPE;
        break;
    }
    VariantInit(pvarg);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
    if (!pvargDest || !pvargSrc)
        return E_INVALIDARG;
    // Copying a variant onto itself returns at once without reallocating anything.
    if (pvargDest == pvargSrc)
        return S_OK;
    VARIANT copy = *pvargSrc;
    if (copy.vt == VT_BSTR) {
        copy.bstrVal = SysAllocStringLen(pvargSrc->bstrVal, SysStringLen(pvargSrc->bstrVal));
        if (pvargSrc->bstrVal && !copy.bstrVal)
            return E_OUTOFMEMORY;
    } else if (copy.vt == VT_DISPATCH || copy.vt == VT_UNKNOWN) {
        if (copy.punkVal)
            copy.punkVal->AddRef();
    } else if (!IsPlainScalar(copy.vt) && !IsKnownByRef(copy.vt)) {
        return DISP_E_BADVARTYPE;
    }
    HRESULT hr = VariantClear(pvargDest);
    // If the target cannot be cleared, it keeps its old value and the new copy is released.
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *pvargDest = copy;
    return S_OK;
}

// The flags argument is ignored, and a by-reference source that cannot be resolved gives
// DISP_E_BADVARTYPE.
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, WORD, VARTYPE vt) {
    if (!pvargDest || !pvarSrc)
        return E_INVALIDARG;
    VARIANT source;
    if (!Dereference(*pvarSrc, &source))
        return DISP_E_BADVARTYPE;
    VARIANT result;
    VariantInit(&result);
    HRESULT hr;
    switch (vt) {
    case VT_BSTR: hr = ToText(source, &result); break;
    case VT_BOOL: hr = ToBoolean(source, &result); break;
    case VT_I2:
    case VT_I4: hr = ToNumber(source, vt, &result); break;
    case VT_DISPATCH:
    case VT_UNKNOWN: hr = ToObject(source, vt, &result); break;
    // Any other target type succeeds only as a copy of a source already of that type.
    default: hr = source.vt == vt ? VariantCopy(&result, &source) : DISP_E_TYPEMISMATCH; break;
    }
    if (FAILED(hr))
        return hr;
    // The destination is cleared only now, so it stays intact on failure and may even be the
    // source, since result already owns its own copy.
    VariantClear(pvargDest);
    *pvargDest = result;
    return S_OK;
}
