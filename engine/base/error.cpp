// Error records: the heap records made by Kx_NewError and the static records
// that stand for fixed conditions.
#include "kx_base.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Constant-initialised, so they are valid before any dynamic initialisation.
Kx_Error g_outOfMemory = {-1, "out of memory", "unknown", "unknown", 0, nullptr};
Kx_Error g_ioNeedIn = {-1, "<ioneedin>", "unknown", "unknown", 0, nullptr};
Kx_Error g_ioNeedOut = {-1, "<ioneedout>", "unknown", "unknown", 0, nullptr};
Kx_Error g_ioDone = {-1, "<iodone>", "unknown", "unknown", 0, nullptr};

}  // namespace

Kx_Error* const Kx_OutOfMemory = &g_outOfMemory;
Kx_Error* const Kx_IoNeedIn = &g_ioNeedIn;
Kx_Error* const Kx_IoNeedOut = &g_ioNeedOut;
Kx_Error* const Kx_IoDone = &g_ioDone;

Kx_Error* Kx_NewError(const char* format, ...)
{
    auto* record = static_cast<Kx_Error*>(std::malloc(sizeof(Kx_Error)));
    if (!record)
        return Kx_OutOfMemory;
    record->refs = 1;
    Kx_StrLCopy(record->function, "unknown", sizeof record->function);
    Kx_StrLCopy(record->file, "unknown", sizeof record->file);
    record->line = 0;
    record->cause = nullptr;

    va_list args;
    va_start(args, format);
    std::vsnprintf(record->message, sizeof record->message, format, args);
    va_end(args);
    record->message[sizeof record->message - 1] = '\0';
    return record;
}

void Kx_DropError(Kx_Error* error)
{
    if (!error || error->refs <= 0)
        return;
    if (--error->refs == 0)
        std::free(error);
}
