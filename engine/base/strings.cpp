// Three small string helpers with the BSD strlcpy/strsep contracts and a
// digits-only decimal text-to-double conversion.
#include "kx_base.h"

#include <cerrno>
#include <cmath>
#include <cstring>

size_t Kx_StrLCopy(char* destination, const char* source, size_t size)
{
    size_t length = std::strlen(source);
    if (size > 0) {
        size_t n = length < size - 1 ? length : size - 1;
        std::memcpy(destination, source, n);
        destination[n] = '\0';
    }
    return length;
}

char* Kx_StrSep(char** cursor, const char* delimiters)
{
    char* text = *cursor;
    if (!text)
        return nullptr;
    char* cut = text + std::strcspn(text, delimiters);
    if (*cut) {
        *cut = '\0';
        *cursor = cut + 1;
    } else {
        *cursor = nullptr;
    }
    return text;
}

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// 10 to the power `exponent` (>= 0) by square-and-multiply; infinity once
// it passes the double range.
double PowerOfTen(int exponent)
{
    double result = 1.0;
    double square = 10.0;
    while (exponent > 0) {
        if (exponent & 1)
            result *= square;
        square *= square;
        exponent >>= 1;
    }
    return result;
}

// More digits than a double can tell apart: those beyond it only move the
// decimal exponent (integer part) or are ignored (fraction).
constexpr int kSignificantDigits = 19;

}  // namespace

double Kx_StrToD(const char* text, char** end)
{
    const char* p = text;
    while (IsSpace(*p))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';

    // The digits as mantissa x 10^exponent, the mantissa held exactly in 64
    // bits, so that neither a long integer part nor a long fraction can make
    // an intermediate infinity (and infinity / infinity a not-a-number).
    uint64_t mantissa = 0;
    int significant = 0;
    long exponent = 0;
    bool anyDigit = false;
    bool fraction = false;
    for (;; p++) {
        if (*p == '.' && !fraction) {
            fraction = true;
            continue;
        }
        if (!IsDigit(*p))
            break;
        anyDigit = true;
        int digit = *p - '0';
        if (significant == 0 && digit == 0) {
            if (fraction)
                exponent--;  // a leading zero of the fraction
            continue;
        }
        if (significant < kSignificantDigits) {
            mantissa = mantissa * 10 + uint64_t(digit);
            significant++;
            if (fraction)
                exponent--;
        } else if (!fraction) {
            exponent++;
        }
    }

    if (!anyDigit) {
        if (end)
            *end = const_cast<char*>(text);
        errno = ERANGE;
        return 0.0;
    }
    if (end)
        *end = const_cast<char*>(p);

    // Scaled in steps that stay within the double range, so a value near
    // either end of the range is still found.
    double value = double(mantissa);
    long scale = exponent < 0 ? -exponent : exponent;
    while (scale > 0 && value != 0.0 && !std::isinf(value)) {
        int step = scale < 300 ? int(scale) : 300;
        value = exponent < 0 ? value / PowerOfTen(step) : value * PowerOfTen(step);
        scale -= step;
    }
    if (mantissa != 0 && (value == 0.0 || std::isinf(value)))
        errno = ERANGE;  // below or beyond the double range
    return negative ? -value : value;
}

int Kx_HexDigitValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
