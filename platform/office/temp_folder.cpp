// Private temporary folders and the file URLs LibreOffice is given.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "office_internal.h"

namespace office {

TempFolder::TempFolder(const char* prefix) {
    const char* tmp = getenv("TMPDIR");
    // TMPDIR is used only when it starts with '/'; an unset, empty or relative value falls back to
    // /tmp.
    std::string base = (tmp && *tmp == '/') ? tmp : "/tmp";
    std::string pattern = base + "/" + prefix + "XXXXXX";
    // mkdtemp creates the folder and writes its six random characters over the trailing XXXXXX in
    // place; when it fails, path_ stays empty.
    if (mkdtemp(pattern.data())) path_ = pattern;
}

TempFolder::~TempFolder() {
    // An empty path_ means no folder was created, so there is nothing to remove.
    if (path_.empty()) return;
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing; the folder and everything in it
    // are removed.
    std::filesystem::remove_all(path_, ignored);
}

std::string FileUrl(const std::string& absolutePath) {
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : absolutePath) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

}  // namespace office
