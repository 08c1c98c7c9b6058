// The automation servers of this platform and their registration under
// HKEY_CLASSES_ROOT "<ProgID>\CLSID".
#include <string>

#include <lumetra_com.h>
#include <lumetra_office.h>
#include <winreg.h>

#include "office_server.h"

namespace lumetra::com {

namespace {

// Lists the two automation servers of this platform, each a ProgID, a CLSID and a factory that
// builds an Office application object for one model. It also writes or removes the registry value
// that maps each ProgID to its CLSID. ServerClasses exposes the same static table the registration
// loops walk, so a row added there is both published and registered.
HRESULT CreateWordApplication(IUnknown** object) {
    return detail::CreateOfficeApplication(detail::kWordModel, object);
}

HRESULT CreateExcelApplication(IUnknown** object) {
    return detail::CreateOfficeApplication(detail::kExcelModel, object);
}

// {DE82BDEB-61CD-4BF6-9DA5-66517373219A} and {68416D7B-8FAB-4797-A076-EB8D8CFAF9B9}
const ServerClass kServers[] = {
    {"Word.Application",
     {0xDE82BDEB, 0x61CD, 0x4BF6, {0x9D, 0xA5, 0x66, 0x51, 0x73, 0x73, 0x21, 0x9A}},
     CreateWordApplication},
    {"Excel.Application",
     {0x68416D7B, 0x8FAB, 0x4797, {0xA0, 0x76, 0xEB, 0x8D, 0x8C, 0xFA, 0xF9, 0xB9}},
     CreateExcelApplication},
};

std::string ClsidKey(const ServerClass& server) { return std::string(server.progId) + "\\CLSID"; }

}  // namespace

std::span<const ServerClass> ServerClasses() { return kServers; }

HRESULT RegisterAutomationServers() {
    // Nothing is written when the Office product is absent. Otherwise the loop stops at the first
    // registry failure, leaving servers earlier in the table registered.
    if (!LumetraOfficeInstalled())
        return CO_E_SERVER_EXEC_FAILURE;
    for (const ServerClass& server : kServers) {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CLASSES_ROOT, ClsidKey(server).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
            return E_FAIL;
        std::string clsid = ClsidToString(server.clsid);
        LSTATUS rc = RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid.c_str()),
                                    static_cast<DWORD>(clsid.size() + 1));
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS)
            return E_FAIL;
    }
    return S_OK;
}

HRESULT UnregisterAutomationServers() {
    for (const ServerClass& server : kServers) {
        HKEY key = nullptr;
        // A ProgID whose key is missing is skipped. Only the key's default value is deleted, the
        // key itself stays, and a value already absent counts as success.
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, ClsidKey(server).c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
            continue;
        LSTATUS rc = RegDeleteValueA(key, "");
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
            return E_FAIL;
    }
    return S_OK;
}

}  // namespace lumetra::com
