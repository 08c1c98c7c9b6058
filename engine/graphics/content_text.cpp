// The content-stream writer's output text: appends that cannot throw, numbers
// written without the locale, names escaped as PDF names.
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include "kx_content.h"

Kx_ContentText::~Kx_ContentText()
{
    Kx_DropError(error_);
}

Kx_Error* Kx_ContentText::TakeError()
{
    Kx_Error* error = error_;
    error_ = nullptr;
    return error;
}

void Kx_ContentText::Fail(Kx_Error* error)
{
    // Only the first error is kept, and later ones are dropped, so TakeError reports the earliest
    // failure.
    if (error_)
        Kx_DropError(error);
    else
        error_ = error;
}

void Kx_ContentText::Append(const char* bytes, size_t count)
{
    // Once a failure is kept, every append does nothing, so callers can keep writing and check
    // once at the end.
    if (error_ || count == 0) return;
    try {
        bytes_.append(bytes, count);
    } catch (const std::bad_alloc&) {
        Fail(Kx_OutOfMemory);
    } catch (const std::length_error&) {
        Fail(Kx_OutOfMemory);
    }
}

void Kx_ContentText::Append(const char* text)
{
    Append(text, std::strlen(text));
}

void Kx_ContentText::AppendInt(long long value)
{
    char digits[24];
    // 24 characters hold any long long in decimal, which needs at most 20 with its sign.
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    Append(digits, static_cast<size_t>(result.ptr - digits));
}

void Kx_ContentText::AppendReal(double value, int decimals)
{
    if (!std::isfinite(value)) value = 0.0;  // no reader takes "nan" or "inf"
    char digits[400];  // DBL_MAX in full is 309 digits, plus the decimals
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    // If formatting still fails, a single 0 is written in place of the value.
    if (result.ec != std::errc())
        Append("0");
    else
        Append(digits, static_cast<size_t>(result.ptr - digits));
}

void Kx_ContentText::AppendReals(const double* values, int count)
{
    for (int i = 0; i < count; ++i) {
        // Each value uses the default decimals and is followed by a space, so an operator after
        // the list needs no leading space.
        AppendReal(values[i]);
        Append(" ", 1);
    }
}

void Kx_ContentText::AppendName(const char* name, size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    Append("/", 1);
    for (const char* p = name; p < name + size && *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        // Bytes outside printable ASCII, '#', and PDF delimiters become #XX; a space gives #20.
        // The name ends at size or at the first NUL.
        if (c < 0x21 || c > 0x7E || c == '#' || std::strchr("()<>[]{}/%", c)) {
            const char escaped[3] = {'#', digits[c >> 4], digits[c & 15]};
            Append(escaped, 3);
        } else {
            Append(p, 1);
        }
    }
}
