// lumetra-platform: the registry and WIN.INI of the platform root, from the
// command line (used by the product's set-up scripts).
//
// Usage:
//   lumetra-platform reg-set KEY NAME sz|expand_sz|dword VALUE
//   lumetra-platform reg-get KEY NAME
//   lumetra-platform reg-delete KEY NAME
//   lumetra-platform profile-set SECTION KEY VALUE
//   lumetra-platform profile-get SECTION [KEY]
//   lumetra-platform profile-delete SECTION [KEY]
//   lumetra-platform root
//   lumetra-platform com-register
//   lumetra-platform com-unregister
//
// KEY is a full key path starting with HKEY_LOCAL_MACHINE or
// HKEY_CLASSES_ROOT (HKLM and HKCR for short), e.g.
//   'HKEY_LOCAL_MACHINE\SOFTWARE\Talveron\Lumetra Ver'
// NAME "" or "@" is the key's default value. A dword VALUE is decimal or
// 0x-prefixed hexadecimal. reg-get prints a string as it is and a dword in
// decimal; profile-get without KEY prints the section's key names, one a
// line. The platform root is $LUMETRA_PLATFORM_ROOT, or
// $XDG_DATA_HOME/lumetra/platform. com-register registers the automation
// servers Word.Application and Excel.Application (HKEY_CLASSES_ROOT
// "<ProgID>\CLSID", see lumetra_com.h) when LibreOffice is installed, and
// fails writing nothing when it is not; com-unregister removes them.
// Exit status: 0 done, 1 not found or failed, 2 wrong usage.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "lumetra_com.h"
#include "lumetra_platform.h"
#include "windows.h"

namespace {

const char kUsage[] =
    "Usage:\n"
    "  lumetra-platform reg-set KEY NAME sz|expand_sz|dword VALUE\n"
    "  lumetra-platform reg-get KEY NAME\n"
    "  lumetra-platform reg-delete KEY NAME\n"
    "  lumetra-platform profile-set SECTION KEY VALUE\n"
    "  lumetra-platform profile-get SECTION [KEY]\n"
    "  lumetra-platform profile-delete SECTION [KEY]\n"
    "  lumetra-platform root\n"
    "  lumetra-platform com-register\n"
    "  lumetra-platform com-unregister\n"
    "\n"
    "KEY is a full registry key path starting with HKEY_LOCAL_MACHINE or\n"
    "HKEY_CLASSES_ROOT (HKLM, HKCR), e.g. 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Talveron\\Lumetra Ver'.\n"
    "NAME \"\" or \"@\" is the key's default value. A dword VALUE is decimal or 0x hexadecimal.\n"
    "com-register registers the automation servers Word.Application and Excel.Application\n"
    "when LibreOffice is installed (and fails otherwise); com-unregister removes them.\n"
    "SECTION and KEY name a WIN.INI entry (windows/win.ini of the platform root).\n"
    "The platform root is $LUMETRA_PLATFORM_ROOT, or $XDG_DATA_HOME/lumetra/platform.\n"
    "Exit status: 0 done, 1 not found or failed, 2 wrong usage.\n";

int Usage() {
    fputs(kUsage, stderr);
    return 2;
}

int Fail(const std::string& what, LONG error) {
    fprintf(stderr, "lumetra-platform: %s (error %ld)\n", what.c_str(), static_cast<long>(error));
    return 1;
}

// Splits "HKLM\SOFTWARE\..." into its hive and the path below it.
bool SplitKey(const std::string& full, HKEY* hive, std::string* sub) {
    size_t slash = full.find('\\');
    std::string root = full.substr(0, slash);
    *sub = slash == std::string::npos ? std::string() : full.substr(slash + 1);
    if (!lstrcmpiA(root.c_str(), "HKEY_LOCAL_MACHINE") || !lstrcmpiA(root.c_str(), "HKLM")) {
        *hive = HKEY_LOCAL_MACHINE;
        return true;
    }
    if (!lstrcmpiA(root.c_str(), "HKEY_CLASSES_ROOT") || !lstrcmpiA(root.c_str(), "HKCR")) {
        *hive = HKEY_CLASSES_ROOT;
        return true;
    }
    return false;
}

const char* ValueName(const std::string& name) { return name == "@" ? "" : name.c_str(); }

// Opens (creating when asked) the key named on the command line.
LONG OpenKey(const std::string& full, bool create, REGSAM access, HKEY* key) {
    HKEY hive;
    std::string sub;
    if (!SplitKey(full, &hive, &sub)) return ERROR_BAD_PATHNAME;
    if (create)
        return RegCreateKeyExA(hive, sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, key,
                               nullptr);
    return RegOpenKeyExA(hive, sub.c_str(), 0, access, key);
}

bool ParseDword(const std::string& text, DWORD* value) {
    if (text.empty() || text[0] == '-') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long number = strtoull(text.c_str(), &end, 0);
    if (errno || *end || number > 0xFFFFFFFFull) return false;
    *value = static_cast<DWORD>(number);
    return true;
}

int RegSet(const std::vector<std::string>& a) {
    const std::string &keyName = a[0], &name = a[1], &type = a[2], &text = a[3];
    DWORD dword = 0;
    DWORD regType;
    std::string bytes;
    if (type == "sz" || type == "expand_sz") {
        regType = type == "sz" ? REG_SZ : REG_EXPAND_SZ;
        bytes = text;  // written without its NUL, as the product does
    } else if (type == "dword") {
        if (!ParseDword(text, &dword)) return Usage();
        regType = REG_DWORD;
        bytes.assign(reinterpret_cast<const char*>(&dword), sizeof dword);
    } else {
        return Usage();
    }
    HKEY key;
    if (LONG rc = OpenKey(keyName, true, KEY_ALL_ACCESS, &key)) return Fail("cannot create " + keyName, rc);
    LONG rc = RegSetValueExA(key, ValueName(name), 0, regType, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    return rc ? Fail("cannot write " + name, rc) : 0;
}

int RegGet(const std::vector<std::string>& a) {
    HKEY key;
    if (LONG rc = OpenKey(a[0], false, KEY_QUERY_VALUE, &key)) return Fail("no key " + a[0], rc);
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExA(key, ValueName(a[1]), nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size + 1);
    if (rc == ERROR_SUCCESS) rc = RegQueryValueExA(key, ValueName(a[1]), nullptr, &type, data.data(), &size);
    RegCloseKey(key);
    if (rc) return Fail("no value " + a[1], rc);
    if (type == REG_DWORD && size == 4) {
        DWORD value;
        memcpy(&value, data.data(), 4);
        printf("%lu\n", static_cast<unsigned long>(value));
    } else {
        printf("%.*s\n", static_cast<int>(strnlen(reinterpret_cast<char*>(data.data()), size)),
               reinterpret_cast<char*>(data.data()));
    }
    return 0;
}

int RegDelete(const std::vector<std::string>& a) {
    HKEY key;
    if (LONG rc = OpenKey(a[0], false, KEY_SET_VALUE, &key)) return Fail("no key " + a[0], rc);
    LONG rc = RegDeleteValueA(key, ValueName(a[1]));
    RegCloseKey(key);
    return rc ? Fail("no value " + a[1], rc) : 0;
}

int ProfileGet(const std::vector<std::string>& a) {
    std::vector<char> buffer(65536);
    const char* key = a.size() > 1 ? a[1].c_str() : nullptr;
    // A missing entry answers with a default that no entry can hold.
    const char* missing = "\n";
    GetProfileStringA(a[0].c_str(), key, missing, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (!strcmp(buffer.data(), missing)) return Fail("no entry", ERROR_FILE_NOT_FOUND);
    if (key) {
        printf("%s\n", buffer.data());
        return 0;
    }
    for (const char* name = buffer.data(); *name; name += strlen(name) + 1) printf("%s\n", name);
    return 0;
}

int ProfileWrite(const std::string& section, const char* key, const char* value) {
    if (!WriteProfileStringA(section.c_str(), key, value)) return Fail("cannot write win.ini", GetLastError());
    return 0;
}

int ComRegister() {
    HRESULT hr = lumetra::com::RegisterAutomationServers();
    if (hr == CO_E_SERVER_EXEC_FAILURE) {
        fputs("lumetra-platform: LibreOffice is not installed; automation servers not registered\n", stderr);
        return 1;
    }
    return FAILED(hr) ? Fail("cannot register the automation servers", hr) : 0;
}

int ComUnregister() {
    HRESULT hr = lumetra::com::UnregisterAutomationServers();
    return FAILED(hr) ? Fail("cannot unregister the automation servers", hr) : 0;
}

int Run(const std::vector<std::string>& args) {
    if (args.empty()) return Usage();
    const std::string& command = args[0];
    std::vector<std::string> a(args.begin() + 1, args.end());
    if (command == "--help" || command == "-h" || command == "help") {
        fputs(kUsage, stdout);
        return 0;
    }
    if (command == "reg-set" && a.size() == 4) return RegSet(a);
    if (command == "reg-get" && a.size() == 2) return RegGet(a);
    if (command == "reg-delete" && a.size() == 2) return RegDelete(a);
    if (command == "profile-set" && a.size() == 3) return ProfileWrite(a[0], a[1].c_str(), a[2].c_str());
    if (command == "profile-get" && (a.size() == 1 || a.size() == 2)) return ProfileGet(a);
    if (command == "profile-delete" && (a.size() == 1 || a.size() == 2))
        return ProfileWrite(a[0], a.size() == 2 ? a[1].c_str() : nullptr, nullptr);
    if (command == "com-register" && a.empty()) return ComRegister();
    if (command == "com-unregister" && a.empty()) return ComUnregister();
    if (command == "root" && a.empty()) {
        printf("%s\n", platform::RootDir().c_str());
        return 0;
    }
    return Usage();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        fprintf(stderr, "lumetra-platform: %s\n", e.what());
        return 1;
    }
}
