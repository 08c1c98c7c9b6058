// UTF-8 <-> UTF-16 for automation's strings, and the BSTR allocation calls.
#include <cstdlib>
#include <cstring>

#include <lumetra_com.h>

namespace lumetra::com {

namespace {

// Converts between UTF-8 and UTF-16 so that any byte string survives a round trip. Each byte that
// does not start a well-formed UTF-8 sequence becomes one lone low surrogate, and Utf16ToUtf8
// turns exactly that range back into the byte. AllocBstr and BstrToUtf8 apply the conversion to
// BSTRs. The Sys functions below lay out BSTR storage as a byte count, the characters and a NUL.
constexpr char16_t kEscapeBase = 0xDC00;  // byte b (>= 0x80) is kept as U+DC00 + b
// Written for lone surrogates outside the escape range, so the UTF-8 output stays well formed.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one well-formed UTF-8 sequence at text[i]; returns its length,
// or 0 when the bytes there are not one (overlong forms, surrogates and
// values above U+10FFFF are not).
size_t DecodeOne(std::string_view text, size_t i, char32_t* cp) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    size_t length;
    char32_t value, minimum;
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // Rejects a sequence cut off by the end of the text; the caller guarantees i < text.size().
    if (text.size() - i < length)
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        // Example: E2 82 AC starts at 0x2, becomes 0x82 after the first trailing byte and 0x20AC
        // after the second, which passes the 0x800 minimum.
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *cp = value;
    return length;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // One UTF-16 unit per input byte is an upper bound. Escapes and 1- to 3-byte sequences give
    // one unit each, and a 4-byte sequence gives two.
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        size_t length = DecodeOne(utf8, i, &cp);
        if (length == 0) {
            // Only a lead byte of 0x80 or more can fail to decode, so escapes always land in
            // U+DC80..U+DCFF. Decoding resumes at the very next byte.
            out += static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(utf8[i]));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            // Example: U+1F600 minus 0x10000 is 0xF600, which gives the pair D83D DE00.
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += length;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    // Each unit yields at most three bytes; a surrogate pair yields four bytes for its two units.
    out.reserve(utf16.size() * 3);
    for (size_t i = 0; i < utf16.size(); ++i) {
        char16_t c = utf16[i];
        if (IsHighSurrogate(c) && i + 1 < utf16.size() && IsLowSurrogate(utf16[i + 1])) {
            char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            AppendUtf8(out, cp);
            ++i;
        } else if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
            out += static_cast<char>(c - kEscapeBase);
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

BSTR AllocBstr(std::string_view utf8) {
    std::u16string wide = Utf8ToUtf16(utf8);
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string BstrToUtf8(BSTR bstr) {
    // A null BSTR reads as the empty string, since SysStringLen reports 0 for it.
    return Utf16ToUtf8(std::u16string_view(bstr ? bstr : u"", SysStringLen(bstr)));
}

}  // namespace lumetra::com

// A BSTR points just behind a 4-byte count of its bytes (NUL excluded),
// and its characters are followed by a NUL character.
namespace {
constexpr size_t kPrefix = sizeof(uint32_t);
constexpr size_t kMaxBytes = 0x7FFFFFF0u;
}  // namespace

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
    const size_t bytes = static_cast<size_t>(ui) * sizeof(OLECHAR);
    // The cap keeps the count within the 32-bit prefix and keeps the malloc size from overflowing.
    if (bytes > kMaxBytes)
        return nullptr;
    char* block = static_cast<char*>(malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (!block)
        return nullptr;
    const uint32_t count = static_cast<uint32_t>(bytes);
    memcpy(block, &count, kPrefix);
    // Callers get the address just past the count. SysFreeString and SysStringLen step back by
    // kPrefix to reach the count.
    BSTR text = reinterpret_cast<BSTR>(block + kPrefix);
    // A null source gives a zero-filled string of the requested length.
    if (strIn)
        memcpy(text, strIn, bytes);
    else
        memset(text, 0, bytes);
    text[ui] = 0;
    return text;
}

BSTR SysAllocString(const OLECHAR* psz) {
    if (!psz)
        return nullptr;
    size_t length = 0;
    while (psz[length])
        ++length;
    if (length > kMaxBytes / sizeof(OLECHAR))
        return nullptr;
    return SysAllocStringLen(psz, static_cast<UINT>(length));
}

void SysFreeString(BSTR bstrString) {
    if (bstrString)
        free(reinterpret_cast<char*>(bstrString) - kPrefix);
}

UINT SysStringLen(BSTR pbstr) {
    if (!pbstr)
        return 0;
    uint32_t count;
    memcpy(&count, reinterpret_cast<const char*>(pbstr) - kPrefix, kPrefix);
    return count / sizeof(OLECHAR);
}
