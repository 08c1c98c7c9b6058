// Helpers shared by the engine tests.
#pragma once

#include "kx_base.h"

#include <string>
#include <vector>

namespace enginetest {

// Collects every warning issued while it lives (the engine's sink is pointed
// at it and restored afterwards).
class WarningCapture {
public:
    WarningCapture();
    ~WarningCapture();
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;
    const std::vector<std::string>& warnings() const;
};

// The message of `error` (which may be nullptr: "(none)"), releasing it.
std::string TakeMessage(Kx_Error* error);

}  // namespace enginetest
