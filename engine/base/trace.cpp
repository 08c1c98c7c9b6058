// The MULOG trace: categories chosen once per process by the environment,
// lines indented by the nesting that '{' and '}' in the formats open and close.
#include "kx_base.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct TraceState {
    bool maskKnown = false;
    unsigned mask = 0;
    bool atLineStart = true;
    int level = 0;
};

TraceState g_trace;

struct CategoryLetter {
    char letter;
    unsigned bits;
};

// 'a' turns on every category and each other letter sets one bit. Letters count wherever they
// appear in MULOG, so "px" gives 0x21.
constexpr CategoryLetter kLetters[] = {
    {'a', Kx_TraceCategoryAll}, {'x', 0x01}, {'r', 0x02}, {'f', 0x04},
    {'i', 0x08},                {'s', 0x10}, {'p', 0x20},
};

unsigned MaskFromEnvironment()
{
    const char* value = std::getenv("MULOG");
    if (!value)
        return 0;
    unsigned mask = 0;
    for (const CategoryLetter& entry : kLetters)
        if (std::strchr(value, entry.letter))
            mask |= entry.bits;
    return mask;
}

}  // namespace

// The category mask is read from the environment on the first call only, so later changes to MULOG
// have no effect in this process. Calls whose categories share no bit with the mask return before
// printing anything.
void Kx_Trace(const char* format, unsigned categories, const char* name, va_list args)
{
    if (!g_trace.maskKnown) {
        g_trace.mask = MaskFromEnvironment();
        g_trace.maskKnown = true;
    }
    if ((categories & g_trace.mask) == 0)
        return;

    // A '}' lowers the level before printing, so a closing line lines up with the line that opened
    // it. A '{' raises the level after printing, so only the lines that follow are indented two
    // spaces more.
    if (std::strchr(format, '}'))
        g_trace.level--;
    if (g_trace.atLineStart) {
        std::printf("%s: ", name);
        for (int i = 0; i < g_trace.level; i++)
            std::fputs("  ", stdout);
    }
    std::vprintf(format, args);
    if (std::strchr(format, '{'))
        g_trace.level++;
    // Any newline in the format, not only a final one, marks the next call as starting a line. A
    // format without one leaves the line open, and the next call prints neither the name nor the
    // indent.
    g_trace.atLineStart = std::strchr(format, '\n') != nullptr;
    std::fflush(stdout);
}

void Kx_TraceXref(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Kx_Trace(format, Kx_TraceCategoryXref, "xref", args);
    va_end(args);
}

void Kx_TracePage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Kx_Trace(format, Kx_TraceCategoryPage, "page", args);
    va_end(args);
}
