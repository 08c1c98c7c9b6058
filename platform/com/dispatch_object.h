// What the platform's automation servers share: reference counting,
// IUnknown and IDispatch, and reading the arguments of one call.
#pragma once

#include <atomic>
#include <string>

#include <lumetra_com.h>

namespace lumetra::com::detail {

// One Invoke: its arguments by position (1 is the first, as the object
// model numbers them), its result and its error report.
class Call {
public:
    Call(DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);

    DISPID member() const { return member_; }
    bool IsMethod() const { return (flags_ & DISPATCH_METHOD) != 0; }
    bool IsGet() const { return (flags_ & DISPATCH_PROPERTYGET) != 0; }
    bool IsPut() const { return (flags_ & DISPATCH_PROPERTYPUT) != 0; }

    // S_OK when this is a method call of at most maxArgs positional
    // arguments (DISP_E_BADPARAMCOUNT, DISP_E_NONAMEDARGS otherwise).
    HRESULT CheckMethod(UINT maxArgs) const;
    // S_OK when this is a property put of one value.
    HRESULT CheckPut() const;
    // S_OK when this is a property get without arguments.
    HRESULT CheckGet() const;

    // True when the argument was left out: not passed, or passed as
    // VT_ERROR DISP_E_PARAMNOTFOUND.
    bool Missing(UINT position) const;
    // The argument as text or as a boolean (a VT_BYREF argument read
    // through its pointer). DISP_E_PARAMNOTOPTIONAL when it is missing,
    // DISP_E_TYPEMISMATCH when it cannot be converted; *argErr names it.
    HRESULT Text(UINT position, std::string* out) const;
    HRESULT Boolean(UINT position, bool* out) const;
    // The argument as a file name: text without NUL characters (a NUL
    // would silently cut the name short); DISP_E_TYPEMISMATCH otherwise.
    HRESULT Path(UINT position, std::string* out) const;
    // The value of a property put.
    HRESULT PutBoolean(bool* out) const;

    // The call's result; an object is handed over with its reference.
    void ReturnBoolean(bool value);
    void ReturnObject(IDispatch* object);
    bool WantsResult() const { return result_ != nullptr; }

    // Reports an error raised by the server: fills the exception record
    // and returns DISP_E_EXCEPTION.
    HRESULT Raise(const char* source, const std::string& description, SCODE scode = E_FAIL) const;

private:
    const VARIANT* Argument(UINT position) const;
    HRESULT Convert(UINT position, VARTYPE vt, VARIANT* out) const;

    DISPID member_;
    WORD flags_;
    DISPPARAMS* params_;
    VARIANT* result_;
    EXCEPINFO* excepInfo_;
    UINT* argErr_;
};

// Base of a server object: one reference count; answers IUnknown and
// IDispatch; the object deletes itself with its last reference.
class DispatchObject : public IDispatch {
public:
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) final;

protected:
    DispatchObject() = default;
    virtual ~DispatchObject() = default;
    // Carries out one call; DISP_E_MEMBERNOTFOUND for unknown members.
    virtual HRESULT Dispatch(Call& call) = 0;

private:
    std::atomic<ULONG> references_{1};
};

}  // namespace lumetra::com::detail
