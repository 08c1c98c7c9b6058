// Reading and writing the registry's REGEDIT4 text.
#include "registry_file.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "core_internal.h"
#include "winreg.h"

namespace platform::detail {
namespace {

// ---- writing ---------------------------------------------------------------

std::string Quoted(std::string_view text) {
    // Puts a backslash before each backslash and quote and wraps the result in quotes: a\b"c
    // becomes "a\\b\"c". Control characters are not escaped.
    std::string out = "\"";
    for (;;) {
        size_t special = text.find_first_of("\\\"");
        out.append(text.substr(0, special));
        if (special == std::string_view::npos) break;
        out += '\\';
        out += text[special];
        text.remove_prefix(special + 1);
    }
    return out + '"';
}

bool HasControlCharacters(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// Two lowercase hex digits per byte, comma separated: bytes 01 and ff give 01,ff; empty data gives
// empty text.
std::string HexBytes(std::string_view bytes) {
    std::string out;
    char hex[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
        if (i) out += ',';
        out += hex;
    }
    return out;
}

std::string ValueText(const RegistryValue& value) {
    // Only a REG_SZ free of control characters is quoted; other strings go to hex so they read
    // back byte for byte.
    if (value.type == REG_SZ && !HasControlCharacters(value.data)) return Quoted(value.data);
    // Little-endian: bytes 01 02 03 04 are written dword:04030201. A REG_DWORD of any other size
    // falls through to hex.
    if (value.type == REG_DWORD && value.data.size() == 4) {
        auto b = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(value.data[i])); };
        char text[32];
        snprintf(text, sizeof text, "dword:%08x", b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24);
        return text;
    }
    bool isString = value.type == REG_SZ || value.type == REG_EXPAND_SZ;
    // Hex strings carry a terminating NUL, which ParseData cuts off again at the first NUL.
    std::string bytes = isString ? value.data + '\0' : value.data;
    if (value.type == REG_BINARY) return "hex:" + HexBytes(bytes);
    char type[16];
    snprintf(type, sizeof type, "hex(%x):", static_cast<unsigned>(value.type));  // the type in hex, as read
    return type + HexBytes(bytes);
}

// ---- reading ---------------------------------------------------------------

// Reads a quoted string starting at text[*pos] == '"'; advances *pos past it.
// \\ and \" stand for \ and "; any other backslash is kept as it is.
bool ParseQuoted(std::string_view text, size_t* pos, std::string& out) {
    size_t i = *pos + 1;
    out.clear();
    for (;;) {
        size_t special = text.find_first_of("\\\"", i);
        if (special == std::string_view::npos) return false;
        out.append(text.substr(i, special - i));
        i = special + 1;
        if (text[special] == '"') {
            *pos = i;
            return true;
        }
        // A backslash before anything else is kept, so a\nb yields a, backslash, n, b; a backslash
        // at the very end is kept too, then no closing quote is found and parsing fails.
        if (i < text.size() && (text[i] == '\\' || text[i] == '"')) out += text[i++];
        else out += '\\';
    }
}

bool IsHexDigits(std::string_view text) {
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (!isxdigit(c)) return false;
    return true;
}

bool ParseHexBytes(std::string_view text, std::string& out) {
    out.clear();
    text = Trim(text);
    // Items may have spaces around them but must be exactly two hex digits: 01, ff gives bytes 01
    // ff and 1,2 fails; a trailing comma ends the list, and empty text gives empty data.
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string_view item = Trim(text.substr(0, comma));
        if (item.size() != 2 || !IsHexDigits(item)) return false;
        out += static_cast<char>(strtol(std::string(item).c_str(), nullptr, 16));
        if (comma == std::string_view::npos) break;
        text = text.substr(comma + 1);
    }
    return true;
}

// The data part after '=': "string", dword:XXXXXXXX, hex:..., hex(N):...
bool ParseData(std::string_view text, RegistryValue& value) {
    text = Trim(text);
    if (!text.empty() && text[0] == '"') {
        size_t pos = 0;
        value.type = REG_SZ;
        return ParseQuoted(text, &pos, value.data);
    }
    if (text.substr(0, 6) == "dword:") {
        std::string digits(Trim(text.substr(6)));
        // One to eight digits: dword:1 is stored as bytes 01 00 00 00, least significant first.
        if (digits.size() > 8 || !IsHexDigits(digits)) return false;
        unsigned long number = strtoul(digits.c_str(), nullptr, 16);
        value.type = REG_DWORD;
        value.data.clear();
        for (int i = 0; i < 4; ++i) value.data += static_cast<char>((number >> (8 * i)) & 0xff);
        return true;
    }
    if (text.substr(0, 4) == "hex:") {
        value.type = REG_BINARY;
        return ParseHexBytes(text.substr(4), value.data);
    }
    if (text.substr(0, 4) == "hex(") {
        size_t close = text.find("):");
        if (close == std::string_view::npos) return false;
        std::string digits(text.substr(4, close - 4));
        if (digits.size() > 8 || !IsHexDigits(digits)) return false;
        value.type = static_cast<DWORD>(strtoul(digits.c_str(), nullptr, 16));
        if (!ParseHexBytes(text.substr(close + 2), value.data)) return false;
        // Strings end at the first NUL, dropping the terminator ValueText added; data without a
        // NUL stays whole.
        if (value.type == REG_SZ || value.type == REG_EXPAND_SZ)
            value.data = value.data.substr(0, value.data.find('\0'));
        return true;
    }
    return false;
}

// One value line: "name"=data or @=data.
bool ParseValueLine(std::string_view line, RegistryValue& value) {
    size_t pos = 0;
    // Parse passes only trimmed, non-empty lines, so line[0] exists; @ names the default value.
    if (line[0] == '@') {
        value.name.clear();
        pos = 1;
    } else if (!ParseQuoted(line, &pos, value.name)) {
        return false;
    }
    std::string_view rest = Trim(line.substr(pos));
    if (rest.empty() || rest[0] != '=') return false;
    return ParseData(rest.substr(1), value);
}

bool ContinuesOnNextLine(std::string_view line) {
    // Only lines holding =hex continue, so a quoted string ending in a backslash is never joined
    // with the next line.
    return !line.empty() && line.back() == '\\' && line.find("=hex") != std::string_view::npos;
}

// Calls take(line) for each logical line: hex data continues over lines
// that end in a backslash.
template <class Take>
void ForEachLogicalLine(std::string_view text, Take take) {
    std::string joined;
    bool continued = false;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!continued && !ContinuesOnNextLine(line)) {
            take(line);
            continue;
        }
        if (continued) joined += Trim(line);
        else joined.assign(line);
        // Checked on the joined text, since =hex appears only in its first line.
        continued = ContinuesOnNextLine(joined);
        if (continued) joined.pop_back();
        else take(std::string_view(joined));
    }
    // Text that ends while a line is still continued delivers what was gathered.
    if (continued) take(std::string_view(joined));
}

std::string ParentPath(std::string_view path) {
    size_t slash = path.rfind('\\');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

}  // namespace

bool IsValidKeyPath(std::string_view path) {
    if (path.empty()) return false;
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('\\', start);
        // Each name must be 1 to 255 bytes without control characters, so a leading, trailing or
        // doubled backslash fails.
        std::string_view part = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (part.empty() || part.size() > 255 || HasControlCharacters(part)) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

RegistryValue* RegistryKey::FindValue(std::string_view name) {
    // The pointer points into values_ and is invalidated by a SetValue that adds a value and by
    // any DeleteValue that removes one.
    auto it = index_.find(FoldCase(name));
    return it == index_.end() ? nullptr : &values_[it->second];
}

void RegistryKey::SetValue(std::string_view name, DWORD type, std::string data) {
    // An existing value keeps its first spelling and its place in the order.
    if (RegistryValue* value = FindValue(name)) {
        value->type = type;
        value->data = std::move(data);
        return;
    }
    index_.emplace(FoldCase(name), values_.size());
    values_.push_back({std::string(name), type, std::move(data)});
}

bool RegistryKey::DeleteValue(std::string_view name) {
    auto it = index_.find(FoldCase(name));
    if (it == index_.end()) return false;
    // Erasing shifts every later value down one place, so the whole index is rebuilt.
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(it->second));
    index_.clear();
    for (size_t i = 0; i < values_.size(); ++i) index_.emplace(FoldCase(values_[i].name), i);
    return true;
}

RegistryData RegistryData::Parse(std::string_view text) {
    RegistryData data;
    RegistryKey* key = nullptr;
    ForEachLogicalLine(text, [&](std::string_view raw) {
        std::string_view line = Trim(raw);
        if (line.empty() || line[0] == ';') return;
        if (line[0] == '[') {
            // The last ] closes the name; a header without one gets an empty path and is rejected.
            size_t close = line.rfind(']');
            std::string_view path = close == std::string_view::npos ? std::string_view{} : line.substr(1, close - 1);
            // Value lines before the first header or after an invalid one are dropped, as key is
            // null. CreateKey adds every parent, so [A\B\C] yields keys A, A\B and A\B\C; a
            // repeated header reopens its key and later values replace earlier ones.
            key = IsValidKeyPath(path) ? &data.CreateKey(path, nullptr) : nullptr;
            return;
        }
        RegistryValue value;
        if (key && ParseValueLine(line, value)) key->SetValue(value.name, value.type, std::move(value.data));
    });
    return data;
}

std::string RegistryData::Serialize() const {
    std::string out = "REGEDIT4\n";
    // keys_ is ordered by folded path, so a parent, whose path prefixes its children's, is written
    // before them; values keep their insertion order.
    for (const auto& [folded, key] : keys_) {
        out += "\n[" + key.path + "]\n";
        for (const RegistryValue& value : key.values())
            out += (value.name.empty() ? std::string("@") : Quoted(value.name)) + "=" + ValueText(value) + "\n";
    }
    return out;
}

RegistryKey* RegistryData::FindKey(std::string_view path) {
    auto it = keys_.find(FoldCase(path));
    return it == keys_.end() ? nullptr : &it->second;
}

RegistryKey& RegistryData::CreateKey(std::string_view path, bool* created) {
    if (RegistryKey* existing = FindKey(path)) {
        if (created) *created = false;
        return *existing;
    }
    // A new key takes the spelling of its existing parent.
    std::string parent = ParentPath(path);
    std::string spelled(path);
    // The parent is found or made first, recursively, and its stored spelling replaces the leading
    // part: with HKEY_LOCAL_MACHINE\Software stored, creating HKEY_LOCAL_MACHINE\SOFTWARE\New
    // stores HKEY_LOCAL_MACHINE\Software\New.
    if (!parent.empty()) spelled = CreateKey(parent, nullptr).path + std::string(path.substr(parent.size()));
    if (created) *created = true;
    // std::map insertion leaves other elements in place, so references returned by earlier FindKey
    // or CreateKey calls stay valid.
    RegistryKey& key = keys_[FoldCase(path)];
    key.path = std::move(spelled);
    return key;
}

}  // namespace platform::detail
