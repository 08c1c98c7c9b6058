// The platform's own side of COM: text conversions between the programs'
// UTF-8 and automation's UTF-16, class identifiers as text, and the table
// and registration of the automation servers this platform offers.
//
// Automation servers. Word.Application and Excel.Application live in the
// caller's process and print through LibreOffice (lumetra_office.h): each
// PrintOut runs one headless LibreOffice with a private profile, bounded in
// time. A server can be created only while it is registered and LibreOffice
// is installed.
//
// Registry layout of a registered server (platform registry, REG_SZ
// default values):
//
//   HKEY_CLASSES_ROOT\Word.Application\CLSID   @ = "{DE82BDEB-61CD-4BF6-9DA5-66517373219A}"
//   HKEY_CLASSES_ROOT\Excel.Application\CLSID  @ = "{68416D7B-8FAB-4797-A076-EB8D8CFAF9B9}"
//
// Only these values are read (by CLSIDFromProgID). Set-up scripts write
// them with `lumetra-platform com-register` (which writes nothing and
// fails when LibreOffice is not installed) or directly:
//
//   lumetra-platform reg-set 'HKCR\Word.Application\CLSID' @ sz '{DE82BDEB-61CD-4BF6-9DA5-66517373219A}'
//   lumetra-platform reg-set 'HKCR\Excel.Application\CLSID' @ sz '{68416D7B-8FAB-4797-A076-EB8D8CFAF9B9}'
//
// and remove them with `lumetra-platform com-unregister`.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "objbase.h"
#include "oleauto.h"

namespace lumetra::com {

// ---- Text ------------------------------------------------------------------------
// UTF-8 to UTF-16 and back. Bytes that are not part of valid UTF-8 (a file
// name on this system may hold any bytes) become the lone surrogates
// U+DC80..U+DCFF and turn back into the same bytes, so that any narrow text
// survives the trip unchanged. Other lone surrogates become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// A new BSTR holding the narrow text (null when memory runs out).
BSTR AllocBstr(std::string_view utf8);
// The BSTR's text as UTF-8 (all SysStringLen characters).
std::string BstrToUtf8(BSTR bstr);

// ---- Class identifiers -------------------------------------------------------------
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hexadecimal.
std::string ClsidToString(REFCLSID clsid);
// Reads that form (either case, braces required); false when it is not one.
bool ClsidFromString(std::string_view text, CLSID* clsid);

// ---- Servers ---------------------------------------------------------------------
struct ServerClass {
    const char* progId;
    CLSID clsid;
    // Creates a new object (one reference) or returns the reason it cannot.
    HRESULT (*create)(IUnknown** object);
};
// The servers this platform offers, in a fixed table.
std::span<const ServerClass> ServerClasses();

// Writes the registry values above for every server. S_OK when written;
// CO_E_SERVER_EXEC_FAILURE (nothing written) when LibreOffice is not
// installed; E_FAIL when the registry cannot be written.
HRESULT RegisterAutomationServers();
// Removes those values; S_OK also when they were not there.
HRESULT UnregisterAutomationServers();

}  // namespace lumetra::com
