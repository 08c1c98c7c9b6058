// Run-time library string and path helpers, and the case folding used by
// the registry and WIN.INI.
#include <cstring>
#include <string>
#include <string_view>

#include "core_internal.h"
#include "winbase.h"

namespace platform::detail {

namespace {
// Only the ASCII capitals A to Z are folded, and every byte of 128 or above passes through
// unchanged, so all comparisons built on this ignore case for ASCII letters alone.
unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
}  // namespace

std::string FoldCase(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) c = static_cast<char>(Lower(static_cast<unsigned char>(c)));
    return folded;
}

// Views of different lengths are unequal before any byte is compared, so "abc" and "ABCD" fail at
// once.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(static_cast<unsigned char>(a[i])) != Lower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The blanks are space, tab, CR and LF. An empty or all-blank view gives an empty view. The result
// points into the same storage as `text`, so it must not outlive that storage.
std::string_view Trim(std::string_view text) {
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace platform::detail

namespace {

// Copies `part` into `out` (capacity bytes with the NUL), cut to fit.
void CopyPart(char* out, size_t capacity, std::string_view part) {
    if (!out) return;
    // One byte is kept for the NUL: with capacity 4 and part "abcdef", n is 3 and out holds "abc".
    size_t n = part.size() < capacity - 1 ? part.size() : capacity - 1;
    if (n) memcpy(out, part.data(), n);
    out[n] = '\0';
}

// Folded bytes are compared as unsigned, so any byte above 127 sorts after every ASCII byte. When
// one string is a prefix of the other, the shorter sorts first because its NUL is the smaller
// byte.
int CompareIgnoreCase(const unsigned char* a, const unsigned char* b) {
    for (;; ++a, ++b) {
        unsigned char ca = platform::detail::Lower(*a), cb = platform::detail::Lower(*b);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

}  // namespace

// Splits at the last forward or back slash, then the name at its last dot: "a/b.c.txt" gives dir
// "a/", fname "b.c" and ext ".txt". A null output is skipped, and each part is cut to its _MAX_
// size.
extern "C" void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
    std::string_view p = path ? path : "";
    size_t slash = p.find_last_of("/\\");
    std::string_view folder = slash == std::string_view::npos ? std::string_view{} : p.substr(0, slash + 1);
    std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
    CopyPart(drive, _MAX_DRIVE, {});  // no drive letters on this platform
    CopyPart(dir, _MAX_DIR, folder);
    CopyPart(fname, _MAX_FNAME, base);
    CopyPart(ext, _MAX_EXT, extension);
}

extern "C" int _mbsicmp(const unsigned char* string1, const unsigned char* string2) {
    // A null string sorts before a non-null one, and two nulls compare equal.
    if (!string1 || !string2) return string1 == string2 ? 0 : (string1 ? 1 : -1);
    return CompareIgnoreCase(string1, string2);
}

extern "C" int lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2) {
    return _mbsicmp(reinterpret_cast<const unsigned char*>(lpString1),
                    reinterpret_cast<const unsigned char*>(lpString2));
}
