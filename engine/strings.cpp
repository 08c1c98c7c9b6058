// Three small string helpers with the BSD strlcpy/strsep contracts and a
// digits-only decimal text-to-double conversion.
#include "kx_base.h"

#include <cerrno>
#include <cmath>
#include <cstring>

// Returns the full source length, so a result of size or more means the copy was cut: "hello" with
// size 4 stores "hel" and returns 5; with size 0 nothing is written.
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

// Cuts at the first delimiter and moves the cursor past it; adjacent delimiters give empty fields,
// and after the last field the cursor is null so the next call answers null.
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

// 10 to the power `exponent` (>= 0) by square-and-multiply.
double PowerOfTen(int exponent)
{
    // For exponent 5 (binary 101) the result takes 10 and 10^4, giving 100000.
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

}  // namespace

// Accepts a sign, digits and one decimal point, with no exponent; all digits collect into one
// value that is divided by 10 to the number of fraction digits: "-12.5" gives 125, then -12.5.
double Kx_StrToD(const char* text, char** end)
{
    const char* p = text;
    while (IsSpace(*p))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';

    double value = 0.0;
    int digits = 0;
    int fractionDigits = 0;
    while (IsDigit(*p)) {
        value = value * 10.0 + (*p++ - '0');
        digits++;
    }
    if (*p == '.') {
        p++;
        while (IsDigit(*p)) {
            value = value * 10.0 + (*p++ - '0');
            digits++;
            fractionDigits++;
        }
    }

    // With no digit at all, as in "." or "+", nothing counts as consumed: end is the start and
    // errno is ERANGE.
    if (digits == 0) {
        if (end)
            *end = const_cast<char*>(text);
        errno = ERANGE;
        return 0.0;
    }
    if (end)
        *end = const_cast<char*>(p);
    if (negative)
        value = -value;
    // end already points past the digits, so this case answers 0 with the text still counted as
    // read.
    if (fractionDigits > 1021) {
        errno = ERANGE;
        return 0.0;
    }
    if (fractionDigits > 0)
        value /= PowerOfTen(fractionDigits);
    // Too many integer digits overflow to infinity, which is returned with errno set.
    if (std::isinf(value))
        errno = ERANGE;
    return value;
}
