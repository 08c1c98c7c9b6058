// The spooler's test seam: chosen functions fail on purpose.
#include <map>
#include <mutex>
#include <string>

#include "lumetra_spoolseam.h"
#include "spool_internal.h"
#include "winbase.h"

namespace spool {
namespace {

// The first passCalls calls go through normally; every later call fails with lastError, because
// the fault stays in the map.
struct Fault {
    DWORD passCalls = 0;
    DWORD lastError = 0;
};

struct Seam {
    std::mutex mutex;  // the spooler may be called from several threads
    std::map<std::string, Fault> faults;
    // Counts every call of each function, whether or not a fault is set for it.
    std::map<std::string, DWORD> calls;
};

// Set only by tests; empty in production.
Seam& TheSeam() {
    static Seam seam;
    return seam;
}

}  // namespace

bool SeamFails(const char* function) {
    Seam& seam = TheSeam();
    std::lock_guard<std::mutex> lock(seam.mutex);
    ++seam.calls[function];
    auto it = seam.faults.find(function);
    if (it == seam.faults.end()) return false;
    // Example: with passCalls 2, the first two calls pass, and the third and all later ones fail.
    if (it->second.passCalls > 0) {
        --it->second.passCalls;
        return false;
    }
    SetLastError(it->second.lastError);
    return true;
}

}  // namespace spool

extern "C" void LumetraSpoolSeam_Fail(const char* function, DWORD passCalls, DWORD lastError) {
    spool::Seam& seam = spool::TheSeam();
    std::lock_guard<std::mutex> lock(seam.mutex);
    // Setting a fault again for the same function replaces it and restarts its pass count; a null
    // name is ignored.
    if (function) seam.faults[function] = {passCalls, lastError};
}

extern "C" DWORD LumetraSpoolSeam_Calls(const char* function) {
    spool::Seam& seam = spool::TheSeam();
    std::lock_guard<std::mutex> lock(seam.mutex);
    auto& calls = seam.calls;
    // A null name, or a function never called, answers 0.
    auto it = function ? calls.find(function) : calls.end();
    return it == calls.end() ? 0 : it->second;
}

extern "C" void LumetraSpoolSeam_Reset(void) {
    spool::Seam& seam = spool::TheSeam();
    std::lock_guard<std::mutex> lock(seam.mutex);
    seam.faults.clear();
    seam.calls.clear();
}
