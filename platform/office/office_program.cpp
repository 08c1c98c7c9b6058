// Where LibreOffice is installed.
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "office_internal.h"

namespace office {
namespace {

bool IsExecutableFile(const std::string& path) {
    return !path.empty() && access(path.c_str(), X_OK) == 0;
}

std::string FindOnPath(std::string_view name) {
    const char* path = getenv("PATH");
    if (!path) return {};
    std::string_view rest(path);
    while (true) {
        size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        // An empty entry means the current folder, which we never search:
        // a document's folder must not be able to supply the program.
        if (!dir.empty() && dir.front() == '/') {
            std::string candidate = std::string(dir) + "/" + std::string(name);
            if (IsExecutableFile(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace

std::string FindOfficeProgram() {
    if (const char* forced = getenv("LUMETRA_OFFICE_PROGRAM"); forced && *forced)
        return IsExecutableFile(forced) ? std::string(forced) : std::string();
    for (const char* known : {"/usr/bin/soffice", "/usr/bin/libreoffice"})
        if (IsExecutableFile(known)) return known;
    for (const char* name : {"soffice", "libreoffice"})
        if (std::string found = FindOnPath(name); !found.empty()) return found;
    return {};
}

}  // namespace office
