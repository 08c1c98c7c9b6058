// COM's base: result codes, class and interface identifiers, IUnknown, and
// the calls that initialise COM, find a class by its programmatic identifier
// and create an object.
//
// Objects live in this process: CoCreateInstance creates them from the
// platform's table of automation servers (lumetra_com.h), and a class is
// found by name through HKEY_CLASSES_ROOT "<ProgID>\CLSID" of the platform
// registry, as on Windows. Text is UTF-16 (OLECHAR is char16_t).
#pragma once

#include "windef.h"

typedef LONG HRESULT;
typedef LONG SCODE;
typedef char16_t OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef DWORD LCID;

#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3L)
#define CO_E_SERVER_EXEC_FAILURE ((HRESULT)0x80080005L)
#define RPC_E_DISCONNECTED ((HRESULT)0x80010108L)

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef CLSID* LPCLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)

extern const IID IID_NULL;
extern const IID IID_IUnknown;

// Where an object may run; every server here runs in the caller's process,
// so any context that includes CLSCTX_INPROC_SERVER or CLSCTX_LOCAL_SERVER
// reaches it.
#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

// The base of every interface: reference counting and the question for
// another interface of the same object. An object frees itself when its
// last reference is released.
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

// COM on the calling thread: counted, as on Windows. The first call gives
// S_OK, further ones S_FALSE; each needs its CoUninitialize.
HRESULT CoInitialize(LPVOID pvReserved);
void CoUninitialize();
// OLE on the calling thread: COM and nothing more here (no clipboard or
// drag-and-drop of OLE objects). Counted together with CoInitialize.
HRESULT OleInitialize(LPVOID pvReserved);
void OleUninitialize();

// The class registered for a programmatic identifier ("Word.Application"):
// the value of HKEY_CLASSES_ROOT "<ProgID>\CLSID", a CLSID in its braced
// text form. CO_E_CLASSSTRING when it is missing or not a CLSID;
// E_INVALIDARG for null arguments.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);

// Creates an object of the class and asks it for riid. Needs COM on the
// calling thread (CO_E_NOTINITIALIZED otherwise). REGDB_E_CLASSNOTREG when
// no server of this process offers the class or dwClsContext rules it out;
// CLASS_E_NOAGGREGATION with an outer object; the server's own result when
// it cannot start (CO_E_SERVER_EXEC_FAILURE when what it runs on is
// missing). *ppv is null on every failure.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv);
