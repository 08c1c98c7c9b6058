// Warnings: formatted once to measure, once to fill, then handed to the sink.
#include "kx_base.h"

#include <cstdio>
#include <cstdlib>

Kx_WarningSinkFn Kx_WarningSink = Kx_PrintWarning;

void Kx_PrintWarning(const char* text)
{
    std::fprintf(stderr, "warning: %s\n", text);
}

void Kx_Warn(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);  // the list is walked twice: measure, then format
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);

    char* text = length >= 0 ? static_cast<char*>(std::malloc(size_t(length) + 1)) : nullptr;
    if (text) {
        std::vsnprintf(text, size_t(length) + 1, format, again);
        Kx_WarningSink(text);
        std::free(text);
    }
    va_end(again);
}
