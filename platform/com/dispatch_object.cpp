// The shared part of the automation servers: IUnknown, IDispatch and the
// arguments of a call.
#include "dispatch_object.h"

#include <new>

namespace lumetra::com::detail {

// Keeps the caller's pointers as they are, so a Call is valid only while the Invoke that made it
// runs.
Call::Call(DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr)
    : member_(member), flags_(flags), params_(params), result_(result), excepInfo_(excepInfo), argErr_(argErr) {}

// Fewer arguments than maxArgs are accepted, because trailing arguments may be left out.
HRESULT Call::CheckMethod(UINT maxArgs) const {
    if (!IsMethod())
        return DISP_E_MEMBERNOTFOUND;
    if (params_->cNamedArgs != 0)
        return DISP_E_NONAMEDARGS;
    return params_->cArgs <= maxArgs ? S_OK : DISP_E_BADPARAMCOUNT;
}

HRESULT Call::CheckPut() const {
    if (!IsPut())
        return DISP_E_MEMBERNOTFOUND;
    if (params_->cArgs != 1)
        return DISP_E_BADPARAMCOUNT;
    // The single value must be the named argument DISPID_PROPERTYPUT, the form InvokeHelperV sends
    // for a put.
    if (params_->cNamedArgs != 1 || params_->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
        return DISP_E_PARAMNOTFOUND;
    return S_OK;
}

HRESULT Call::CheckGet() const {
    if (!IsGet())
        return DISP_E_MEMBERNOTFOUND;
    if (params_->cNamedArgs != 0)
        return DISP_E_NONAMEDARGS;
    return params_->cArgs == 0 ? S_OK : DISP_E_BADPARAMCOUNT;
}

// Positions count from the first argument while rgvarg stores them last first: with cArgs 3,
// position 1 is rgvarg[2] and position 3 is rgvarg[0]; position 0, or one beyond cArgs, gives
// null.
const VARIANT* Call::Argument(UINT position) const {
    if (position == 0 || position > params_->cArgs)
        return nullptr;
    return &params_->rgvarg[params_->cArgs - position];
}

bool Call::Missing(UINT position) const {
    const VARIANT* arg = Argument(position);
    if (!arg)
        return true;
    // A by-reference VARIANT is followed once, so an omitted argument passed by reference still
    // counts as missing.
    if (arg->vt == (VT_VARIANT | VT_BYREF) && arg->pvarVal)
        arg = arg->pvarVal;
    return arg->vt == VT_ERROR && arg->scode == DISP_E_PARAMNOTFOUND;
}

HRESULT Call::Convert(UINT position, VARTYPE vt, VARIANT* out) const {
    // out is initialised first, so callers may VariantClear it whatever the outcome.
    VariantInit(out);
    if (Missing(position)) {
        // An argument that was not passed at all names no index; one passed as the missing marker
        // is named by cArgs - position, its index in rgvarg.
        if (argErr_ && Argument(position))
            *argErr_ = params_->cArgs - position;
        return DISP_E_PARAMNOTOPTIONAL;
    }
    HRESULT hr = VariantChangeType(out, Argument(position), 0, vt);
    if (FAILED(hr)) {
        if (argErr_)
            *argErr_ = params_->cArgs - position;
        return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

HRESULT Call::Text(UINT position, std::string* out) const {
    VARIANT value;
    HRESULT hr = Convert(position, VT_BSTR, &value);
    if (SUCCEEDED(hr))
        *out = BstrToUtf8(value.bstrVal);
    // Cleared on every path; on failure, value is still the empty VARIANT set by Convert.
    VariantClear(&value);
    return hr;
}

HRESULT Call::Path(UINT position, std::string* out) const {
    HRESULT hr = Text(position, out);
    // A BSTR can carry an embedded NUL, which survives in std::string but would end a C file name
    // early.
    if (SUCCEEDED(hr) && out->find('\0') != std::string::npos) {
        if (argErr_)
            *argErr_ = params_->cArgs - position;
        return DISP_E_TYPEMISMATCH;
    }
    return hr;
}

HRESULT Call::Boolean(UINT position, bool* out) const {
    VARIANT value;
    HRESULT hr = Convert(position, VT_BOOL, &value);
    // A VT_BOOL holds nothing that needs clearing.
    if (SUCCEEDED(hr))
        *out = value.boolVal != VARIANT_FALSE;
    return hr;
}

// A put's only argument is at position 1.
HRESULT Call::PutBoolean(bool* out) const { return Boolean(1, out); }

void Call::ReturnBoolean(bool value) {
    if (!result_)
        return;
    VariantInit(result_);
    result_->vt = VT_BOOL;
    result_->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void Call::ReturnObject(IDispatch* object) {
    // A caller that wants no result still handed over a reference, which is released here so the
    // object is not kept alive.
    if (!result_) {
        object->Release();
        return;
    }
    VariantInit(result_);
    result_->vt = VT_DISPATCH;
    result_->pdispVal = object;
}

HRESULT Call::Raise(const char* source, const std::string& description, SCODE scode) const {
    if (excepInfo_) {
        *excepInfo_ = EXCEPINFO{};
        excepInfo_->bstrSource = AllocBstr(source);
        excepInfo_->bstrDescription = AllocBstr(description);
        excepInfo_->scode = scode;
    }
    return DISP_E_EXCEPTION;
}

HRESULT DispatchObject::QueryInterface(REFIID riid, void** ppvObject) {
    if (!ppvObject)
        return E_POINTER;
    // Both interfaces hand out the same IDispatch pointer, with one new reference per success.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
        AddRef();
        *ppvObject = static_cast<IDispatch*>(this);
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG DispatchObject::AddRef() { return ++references_; }

ULONG DispatchObject::Release() {
    // The decremented count is kept in a local, so nothing reads the member after delete.
    ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT DispatchObject::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                               VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
    // IDispatch requires IID_NULL here, and any other identifier is refused.
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    DISPPARAMS none{};
    // A null DISPPARAMS is treated as a call without arguments.
    if (!pDispParams)
        pDispParams = &none;
    // Every array that a nonzero count implies must be present, and named arguments cannot
    // outnumber all arguments, so Argument and CheckPut may index them.
    if ((pDispParams->cArgs && !pDispParams->rgvarg) || (pDispParams->cNamedArgs && !pDispParams->rgdispidNamedArgs) ||
        pDispParams->cNamedArgs > pDispParams->cArgs)
        return E_INVALIDARG;
    // The result starts empty, so a member that returns nothing leaves a defined VARIANT.
    if (pVarResult)
        VariantInit(pVarResult);
    Call call(dispIdMember, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
    // No C++ exception may cross the interface: the caller is not ours.
    try {
        // Dispatch is called last, after every check above has passed.
        return Dispatch(call);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

}  // namespace lumetra::com::detail
