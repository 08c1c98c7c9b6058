// COM on a thread, class identifiers, and object creation from the
// platform's server table.
#include <cstdio>
#include <cstring>
#include <string>

#include <lumetra_com.h>
#include <winreg.h>

const IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// The interface CreateDispatch asks CoCreateInstance for, and the one
// DispatchObject::QueryInterface answers besides IID_IUnknown.
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

// How often COM was initialised on this thread and not yet uninitialised.
thread_local int t_comInitCount = 0;

// A registry value is read into a buffer of this size: a CLSID's text
// form is 38 characters.
constexpr DWORD kValueBufferSize = 256;

// Reads the unnamed default value of HKEY_CLASSES_ROOT\subKey; false when the key cannot be
// opened, the query fails or the value is not a string type.
bool ReadClassesRootDefault(const std::string& subKey, std::string* value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    char buffer[kValueBufferSize] = {};
    // One byte less than the buffer is offered, so the zero-initialised last byte always ends the
    // text even when the stored value has no terminator of its own.
    DWORD type = 0, size = sizeof buffer - 1;
    LSTATUS rc = RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    // strnlen stops at the first NUL within the returned size, so a stored terminator is not
    // copied into the string.
    value->assign(buffer, strnlen(buffer, size));
    return true;
}

// Value of one hexadecimal digit of either case, or -1 for any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads `digits` hexadecimal digits at text[pos].
bool ReadHex(std::string_view text, size_t pos, int digits, unsigned long long* value) {
    *value = 0;
    // Each digit shifts the value left by four bits: "1A" gives 1, then 0x10 | 0xA = 26. The
    // caller must keep pos + digits inside text; ClsidFromString does this by checking the length
    // of 38 first.
    for (int i = 0; i < digits; ++i) {
        int d = HexDigit(text[pos + i]);
        if (d < 0)
            return false;
        *value = (*value << 4) | static_cast<unsigned>(d);
    }
    return true;
}

}  // namespace

// Counts initialisations on this thread: the first call answers S_OK and every later one S_FALSE,
// as COM reports a repeated initialisation.
HRESULT CoInitialize(LPVOID) {
    return t_comInitCount++ == 0 ? S_OK : S_FALSE;
}

// The count never drops below zero, so an unmatched call is ignored.
void CoUninitialize() {
    if (t_comInitCount > 0)
        --t_comInitCount;
}

// OLE initialisation shares the same per-thread counter as COM.
HRESULT OleInitialize(LPVOID pvReserved) { return CoInitialize(pvReserved); }

void OleUninitialize() { CoUninitialize(); }

// Looks up <progId>\CLSID under HKEY_CLASSES_ROOT and parses its default value; on any failure
// *lpclsid is set to IID_NULL and CO_E_CLASSSTRING is returned.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
    if (!lpszProgID || !lpclsid)
        return E_INVALIDARG;
    std::string progId = lumetra::com::Utf16ToUtf8(lpszProgID);
    std::string text;
    // An empty name or one with a separator would name some other key.
    if (progId.empty() || progId.find('\\') != std::string::npos ||
        !ReadClassesRootDefault(progId + "\\CLSID", &text) || !lumetra::com::ClsidFromString(text, lpclsid)) {
        *lpclsid = IID_NULL;
        return CO_E_CLASSSTRING;
    }
    return S_OK;
}

// Only classes in the platform's server table can be created: the first entry whose CLSID matches
// creates the object, and the requested interface is then taken from it.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Creation needs a prior CoInitialize or OleInitialize on this same thread, because the
    // counter is thread_local.
    if (t_comInitCount == 0)
        return CO_E_NOTINITIALIZED;
    if (pUnkOuter)
        return CLASS_E_NOAGGREGATION;
    // A request that allows neither an in-process nor a local server, such as a remote-only
    // context, finds no class.
    if (!(dwClsContext & (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER)))
        return REGDB_E_CLASSNOTREG;
    for (const lumetra::com::ServerClass& server : lumetra::com::ServerClasses()) {
        if (!IsEqualCLSID(server.clsid, rclsid))
            continue;
        IUnknown* object = nullptr;
        HRESULT hr = server.create(&object);
        if (FAILED(hr))
            return hr;
        // QueryInterface adds its own reference on success, so releasing the creation reference
        // leaves the caller with one; on failure this Release drops the only reference the call
        // took.
        hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    return REGDB_E_CLASSNOTREG;
}

namespace lumetra::com {

// Produces the 38-character braced form, in upper-case hex, that ClsidFromString accepts; 40 bytes
// leave room for the terminator.
std::string ClsidToString(REFCLSID clsid) {
    char text[40];
    snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
             static_cast<unsigned>(clsid.Data1), clsid.Data2, clsid.Data3, clsid.Data4[0], clsid.Data4[1],
             clsid.Data4[2], clsid.Data4[3], clsid.Data4[4], clsid.Data4[5], clsid.Data4[6], clsid.Data4[7]);
    return text;
}

bool ClsidFromString(std::string_view text, CLSID* clsid) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-')
        return false;
    unsigned long long v;
    CLSID out{};
    if (!ReadHex(text, 1, 8, &v)) return false;
    out.Data1 = static_cast<DWORD>(v);
    if (!ReadHex(text, 10, 4, &v)) return false;
    out.Data2 = static_cast<WORD>(v);
    if (!ReadHex(text, 15, 4, &v)) return false;
    out.Data3 = static_cast<WORD>(v);
    // The eight Data4 bytes are read two digits each at fixed offsets, skipping the hyphen at 24,
    // just as Data1 starts at 1, Data2 at 10 and Data3 at 15.
    static const size_t kBytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text, kBytePositions[i], 2, &v)) return false;
        out.Data4[i] = static_cast<BYTE>(v);
    }
    *clsid = out;
    return true;
}

}  // namespace lumetra::com
