// COleDispatchDriver: calls an automation object by dispatch identifier,
// turning the C argument list into the object's VARIANT arguments and a
// failure into the exception MFC throws.
#include <afxdisp.h>
#include <lumetra_com.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// The code of VTS_PVARIANT and the other by-reference codes: 0x40 marks
// VT_BYREF in a parameter description.
constexpr BYTE kByRefFlag = 0x40;

// Maps a parameter-description code to a VARIANT type: 0x4C, which is VT_VARIANT (12) with the
// 0x40 flag, becomes VT_VARIANT | VT_BYREF, while codes without the flag pass through unchanged.
VARTYPE TypeOf(BYTE code) {
    return (code & kByRefFlag) ? static_cast<VARTYPE>((code & ~kByRefFlag) | VT_BYREF) : code;
}

// Clears the arguments that InvokeHelper made itself (the BSTRs of narrow
// strings); VARIANTs passed in stay the caller's.
struct ArgumentList {
    std::vector<VARIANT> values;
    // Runs parallel to values; owned[i] is true only for the values the destructor must clear.
    std::vector<bool> owned;
    // Runs on every exit from InvokeHelperV, including a throw from ReadArgument partway through
    // the list, so the BSTRs made so far are freed.
    ~ArgumentList() {
        for (size_t i = 0; i < values.size(); ++i)
            if (owned[i])
                VariantClear(&values[i]);
    }
};

// Fills one argument from the list; throws COleException on a description
// code it does not know or when memory runs out.
void ReadArgument(BYTE code, va_list& args, VARIANT* arg, bool* owned) {
    VariantInit(arg);
    arg->vt = TypeOf(code);
    switch (arg->vt) {
    // A short passed through the variable argument list arrives promoted to int, so it is read as
    // int and narrowed.
    case VT_I2: arg->iVal = static_cast<SHORT>(va_arg(args, int)); break;
    case VT_I4: arg->lVal = static_cast<LONG>(va_arg(args, long)); break;
    case VT_BOOL: arg->boolVal = va_arg(args, BOOL) ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_DISPATCH: arg->pdispVal = va_arg(args, LPDISPATCH); break;
    case VT_BSTR: {
        LPCSTR text = va_arg(args, LPCSTR);
        // A null narrow string becomes an empty BSTR rather than a null one.
        arg->bstrVal = lumetra::com::AllocBstr(text ? text : "");
        if (!arg->bstrVal) {
            // The type is reset before throwing, so no cleanup treats the null pointer as a BSTR.
            arg->vt = VT_EMPTY;
            AfxThrowOleException(E_OUTOFMEMORY);
        }
        *owned = true;
        break;
    }
    case VT_VARIANT: {
        const VARIANT* value = va_arg(args, const VARIANT*);
        if (!value)
            AfxThrowOleException(E_INVALIDARG);
        *arg = *value;
        break;
    }
    // By reference: the callee may write through the caller's own VARIANT.
    case VT_VARIANT | VT_BYREF: arg->pvarVal = va_arg(args, VARIANT*); break;
    default:
        arg->vt = VT_EMPTY;
        AfxThrowOleException(DISP_E_BADVARTYPE);
    }
}

// Converts the BSTR to a CString and frees it, nulling the handle so it cannot be freed twice.
CString TakeText(BSTR& text) {
    CString out(lumetra::com::BstrToUtf8(text));
    SysFreeString(text);
    text = nullptr;
    return out;
}

// Lets the server fill the record late if it deferred that, then moves the record's three strings
// into a COleDispatchException thrown by pointer, as MFC handlers catch it.
[[noreturn]] void ThrowDispatchException(EXCEPINFO& info) {
    if (info.pfnDeferredFillIn)
        info.pfnDeferredFillIn(&info);
    CString description = TakeText(info.bstrDescription);
    COleDispatchException* e = new COleDispatchException(description, info.dwHelpContext, info.wCode);
    e->m_strSource = TakeText(info.bstrSource);
    e->m_strHelpFile = TakeText(info.bstrHelpFile);
    e->m_scError = info.scode;
    throw e;
}

// Stores the call's result as the caller asked; the result is consumed.
void StoreResult(VARIANT& result, VARTYPE vtRet, void* pvRet) {
    // The result is converted in place to the requested type, so a server answering VT_I4 to a
    // VT_BOOL request still reads as a BOOL; a failed conversion frees the result and throws its
    // HRESULT.
    if (vtRet != VT_VARIANT) {
        HRESULT hr = VariantChangeType(&result, &result, 0, vtRet);
        if (FAILED(hr)) {
            VariantClear(&result);
            AfxThrowOleException(hr);
        }
    }
    switch (vtRet) {
    case VT_I2: *static_cast<short*>(pvRet) = result.iVal; break;
    case VT_I4: *static_cast<long*>(pvRet) = result.lVal; break;
    // VARIANT_TRUE (-1) becomes TRUE (1), because the comparison yields 1 or 0.
    case VT_BOOL: *static_cast<BOOL*>(pvRet) = result.boolVal != VARIANT_FALSE; break;
    case VT_BSTR: *static_cast<CString*>(pvRet) = TakeText(result.bstrVal); break;
    // The dispatch pointer keeps the reference it came with, so the caller must release it.
    case VT_DISPATCH: *static_cast<LPDISPATCH*>(pvRet) = result.pdispVal; break;
    case VT_VARIANT: *static_cast<VARIANT*>(pvRet) = result; break;
    default:
        VariantClear(&result);
        AfxThrowOleException(DISP_E_BADVARTYPE);
    }
    // Resetting without VariantClear keeps a handed-over object or VARIANT alive for the caller; a
    // BSTR was already freed by TakeText.
    VariantInit(&result);  // ownership went to the caller
}

}  // namespace

COleDispatchDriver::COleDispatchDriver() : m_lpDispatch(nullptr), m_bAutoRelease(TRUE) {}

// With bAutoRelease FALSE, the driver uses an object without ever releasing it.
COleDispatchDriver::COleDispatchDriver(LPDISPATCH lpDispatch, BOOL bAutoRelease)
    : m_lpDispatch(lpDispatch), m_bAutoRelease(bAutoRelease) {}

// A copy takes its own reference, so it releases on destruction whatever the source's setting.
COleDispatchDriver::COleDispatchDriver(const COleDispatchDriver& dispatchSrc)
    : m_lpDispatch(dispatchSrc.m_lpDispatch), m_bAutoRelease(TRUE) {
    if (m_lpDispatch)
        m_lpDispatch->AddRef();
}

const COleDispatchDriver& COleDispatchDriver::operator=(const COleDispatchDriver& dispatchSrc) {
    if (this != &dispatchSrc) {
        // The reference is taken before AttachDispatch releases the old object, so assigning from
        // a driver that holds the same object cannot drop its count to zero in between.
        if (dispatchSrc.m_lpDispatch)
            dispatchSrc.m_lpDispatch->AddRef();
        AttachDispatch(dispatchSrc.m_lpDispatch, TRUE);
    }
    return *this;
}

COleDispatchDriver::~COleDispatchDriver() { ReleaseDispatch(); }

BOOL COleDispatchDriver::CreateDispatch(REFCLSID clsid, COleException* pError) {
    void* object = nullptr;
    // CLSCTX_ALL passes the context test in CoCreateInstance; the returned IDispatch reference
    // goes to the driver with auto release.
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, &object);
    if (FAILED(hr)) {
        if (pError)
            pError->m_sc = hr;
        return FALSE;
    }
    AttachDispatch(static_cast<LPDISPATCH>(object), TRUE);
    return TRUE;
}

// A null name becomes empty, which CLSIDFromProgID rejects with CO_E_CLASSSTRING; that code is
// then reported in pError->m_sc.
BOOL COleDispatchDriver::CreateDispatch(LPCTSTR lpszProgID, COleException* pError) {
    CLSID clsid;
    std::u16string progId = lumetra::com::Utf8ToUtf16(lpszProgID ? lpszProgID : "");
    HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
    if (FAILED(hr)) {
        if (pError)
            pError->m_sc = hr;
        return FALSE;
    }
    return CreateDispatch(clsid, pError);
}

void COleDispatchDriver::AttachDispatch(LPDISPATCH lpDispatch, BOOL bAutoRelease) {
    ReleaseDispatch();
    m_lpDispatch = lpDispatch;
    m_bAutoRelease = bAutoRelease;
}

// The driver forgets the object without releasing it, and the caller takes over that reference.
LPDISPATCH COleDispatchDriver::DetachDispatch() {
    LPDISPATCH held = m_lpDispatch;
    m_lpDispatch = nullptr;
    return held;
}

void COleDispatchDriver::ReleaseDispatch() {
    if (m_lpDispatch) {
        // The member is cleared before Release, so the driver never keeps a pointer whose object
        // may already be gone.
        LPDISPATCH held = m_lpDispatch;
        m_lpDispatch = nullptr;
        if (m_bAutoRelease)
            held->Release();
    }
}

void COleDispatchDriver::InvokeHelper(DISPID dwDispID, WORD wFlags, VARTYPE vtRet, void* pvRet,
                                      const BYTE* pbParamInfo, ...) {
    // va_end must pair with va_start on the throwing path too, hence the catch that rethrows.
    va_list args;
    va_start(args, pbParamInfo);
    try {
        InvokeHelperV(dwDispID, wFlags, vtRet, pvRet, pbParamInfo, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

void COleDispatchDriver::InvokeHelperV(DISPID dwDispID, WORD wFlags, VARTYPE vtRet, void* pvRet,
                                       const BYTE* pbParamInfo, va_list argList) {
    // As MFC does, a driver without an object makes no call.
    if (!m_lpDispatch)
        return;

    // pbParamInfo is a NUL-terminated string with one code per argument; a null pointer means no
    // arguments.
    const size_t count = pbParamInfo ? strlen(reinterpret_cast<const char*>(pbParamInfo)) : 0;
    ArgumentList args;
    args.values.resize(count);
    args.owned.assign(count, false);
    va_list list;
    // A copy is walked, so the caller's argList is left unread.
    va_copy(list, argList);
    try {
        // Automation wants the last argument first.
        for (size_t i = 0; i < count; ++i) {
            bool owned = false;
            // With three codes, the first argument lands in values[2] and the last in values[0].
            ReadArgument(pbParamInfo[i], list, &args.values[count - 1 - i], &owned);
            args.owned[count - 1 - i] = owned;
        }
    } catch (...) {
        va_end(list);
        throw;
    }
    va_end(list);

    DISPPARAMS params{};
    params.rgvarg = count ? args.values.data() : nullptr;
    params.cArgs = static_cast<UINT>(count);
    // A property put names its value DISPID_PROPERTYPUT, which marks the last argument, rgvarg[0],
    // and which DispatchObject's CheckPut requires; namedPut lives until Invoke returns.
    DISPID namedPut = DISPID_PROPERTYPUT;
    if (wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.cNamedArgs = 1;
        params.rgdispidNamedArgs = &namedPut;
    }

    VARIANT result;
    VariantInit(&result);
    EXCEPINFO info{};
    UINT argErr = static_cast<UINT>(-1);
    HRESULT hr = m_lpDispatch->Invoke(dwDispID, IID_NULL, 0, wFlags, &params,
                                      vtRet != VT_EMPTY ? &result : nullptr, &info, &argErr);
    if (FAILED(hr)) {
        // The result is cleared before any throw, so a partial result is not leaked.
        VariantClear(&result);
        // A DISP_E_EXCEPTION hands its record to ThrowDispatchException; for other failures, any
        // strings the server set are freed and a COleException is thrown.
        if (hr == DISP_E_EXCEPTION)
            ThrowDispatchException(info);
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
        AfxThrowOleException(hr);
    }
    if (vtRet != VT_EMPTY)
        StoreResult(result, vtRet, pvRet);
}
