// The platform root: the one folder that holds the machine state shared by
// every process of the product (registry, WIN.INI, spooler database).
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "lumetra_platform.h"

namespace platform {
namespace {

// mkdir -p: creates every missing folder of `path`.
void MakeFolders(const std::string& path) {
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot create " + part + ": " + strerror(errno));
    }
}

std::string ConfiguredRoot() {
    const char* root = getenv("LUMETRA_PLATFORM_ROOT");
    if (root && *root) return root;
    const char* data = getenv("XDG_DATA_HOME");
    if (data && *data) return std::string(data) + "/lumetra/platform";
    const char* home = getenv("HOME");
    if (!home || !*home) throw std::runtime_error("no platform root: HOME is not set");
    return std::string(home) + "/.local/share/lumetra/platform";
}

}  // namespace

std::string RootDir() {
    std::string root = ConfiguredRoot();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    for (const char* sub : {"/windows", "/spool", "/system32"}) MakeFolders(root + sub);
    return root;
}

std::string RootPath(std::string_view relative) {
    return RootDir() + "/" + std::string(relative);
}

}  // namespace platform
