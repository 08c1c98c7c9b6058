#include "monitor_library.h"

#include <dlfcn.h>

#include "lumetra_platform.h"
#include "spool_internal.h"
#include "winbase.h"

namespace spool {

std::string MonitorFileName(const std::string& library) {
    const std::string dll = ".dll";
    if (library.size() > dll.size() &&
        lstrcmpiA(library.c_str() + library.size() - dll.size(), dll.c_str()) == 0)
        return library.substr(0, library.size() - dll.size()) + ".so";
    return library;
}

MonitorLibrary::~MonitorLibrary() {
    if (handle_) dlclose(handle_);
}

bool MonitorLibrary::Load(const std::string& library) {
    if (!IsSystemFileName(library.c_str())) return false;
    std::string path;
    try {
        path = platform::RootPath("system32/" + MonitorFileName(library));
    } catch (const std::exception&) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // A monitor stays loaded once loaded, as the Windows spooler keeps its
    // monitors: what the library set up for itself (the platform layer's
    // own state) must outlive any one job.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return false;
    }
    auto entry = reinterpret_cast<LUMETRA_PORT_MONITOR_ENTRY_PROC>(
        dlsym(handle_, LUMETRA_PORT_MONITOR_ENTRY));
    table_ = entry ? entry() : nullptr;
    if (!table_ || table_->version != LUMETRA_PORT_MONITOR_VERSION || !table_->AddPort ||
        !table_->StartDoc || !table_->WritePort || !table_->EndDoc) {
        table_ = nullptr;
        dlclose(handle_);
        handle_ = nullptr;
        SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    return true;
}

}  // namespace spool
