// WIN.INI: <platform root>/windows/win.ini, read afresh on every call and
// replaced atomically on every write. Lines other than the one being
// changed (comments, other sections) are kept as they are.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "core_internal.h"
#include "lumetra_platform.h"
#include "winbase.h"

using namespace platform::detail;

namespace {

struct IniSection {
    std::string name;                // "" for the lines before the first section
    std::vector<std::string> lines;  // the lines after the header
};

struct IniFile {
    std::vector<IniSection> sections;

    static IniFile Parse(std::string_view text) {
        IniFile ini;
        ini.sections.push_back({});
        while (!text.empty()) {
            size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            std::string_view trimmed = Trim(line);
            size_t close = trimmed.rfind(']');
            if (!trimmed.empty() && trimmed[0] == '[' && close != std::string_view::npos) {
                ini.sections.push_back({std::string(Trim(trimmed.substr(1, close - 1))), {}});
            } else {
                ini.sections.back().lines.emplace_back(line);
            }
        }
        return ini;
    }

    std::string Serialize() const {
        std::string out;
        for (size_t i = 0; i < sections.size(); ++i) {
            if (i > 0) out += "[" + sections[i].name + "]\n";
            for (const std::string& line : sections[i].lines) out += line + "\n";
        }
        return out;
    }

    IniSection* Find(std::string_view name) {
        for (size_t i = 1; i < sections.size(); ++i)
            if (EqualsIgnoreCase(sections[i].name, name)) return &sections[i];
        return nullptr;
    }
};

// "key = value" lines; comments and lines without '=' are not entries.
bool SplitEntry(std::string_view line, std::string_view* key, std::string_view* value) {
    std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == ';') return false;
    size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos) return false;
    *key = Trim(trimmed.substr(0, equals));
    *value = Trim(trimmed.substr(equals + 1));
    return !key->empty();
}

bool FindEntry(IniSection& section, std::string_view key, std::string_view* value) {
    std::string_view k, v;
    for (const std::string& line : section.lines)
        if (SplitEntry(line, &k, &v) && EqualsIgnoreCase(k, key)) {
            *value = v;
            return true;
        }
    return false;
}

std::vector<std::string> KeyNames(IniSection& section) {
    std::vector<std::string> names;
    std::string_view k, v;
    for (const std::string& line : section.lines) {
        if (!SplitEntry(line, &k, &v)) continue;
        bool seen = false;
        for (const std::string& name : names) seen = seen || EqualsIgnoreCase(name, k);
        if (!seen) names.emplace_back(k);
    }
    return names;
}

std::string ProfilePath() { return platform::RootPath("windows/win.ini"); }

bool LoadProfile(IniFile* ini) {
    std::string text;
    try {
        if (!platform::ReadSharedFile(ProfilePath(), text)) return false;
    } catch (const std::exception&) {
        return false;
    }
    *ini = IniFile::Parse(text);
    return true;
}

// A single value copied as Windows does: cut to nSize - 1 characters.
DWORD CopyString(std::string_view text, LPSTR out, DWORD nSize) {
    size_t n = text.size() < nSize - 1 ? text.size() : nSize - 1;
    if (n) memcpy(out, text.data(), n);
    out[n] = '\0';
    return static_cast<DWORD>(n);
}

// A list of names, each with its NUL, then a final NUL. When it does not
// fit, the last name that fits is cut and followed by two NULs.
DWORD CopyList(const std::vector<std::string>& names, LPSTR out, DWORD nSize) {
    std::string list;
    for (const std::string& name : names) list += name + '\0';
    if (list.size() + 1 <= nSize) {
        memcpy(out, list.data(), list.size());
        out[list.size()] = '\0';
        return static_cast<DWORD>(list.size());
    }
    if (nSize < 2) {
        out[0] = '\0';
        return 0;
    }
    memcpy(out, list.data(), nSize - 2);
    out[nSize - 2] = '\0';
    out[nSize - 1] = '\0';
    return nSize - 2;
}

// Surrounding single or double quotes are not part of a value.
std::string_view Unquoted(std::string_view value) {
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        return value.substr(1, value.size() - 2);
    return value;
}

std::string_view DefaultText(LPCSTR lpDefault) {
    std::string_view text = lpDefault ? lpDefault : "";
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

bool HasLineBreak(LPCSTR text) { return text && strpbrk(text, "\r\n"); }

// A key that would read back as something else: empty, holding '=', or
// starting like a section header or a comment.
bool IsUnsafeKey(LPCSTR key) {
    std::string_view trimmed = Trim(key);
    return trimmed.empty() || trimmed.find('=') != std::string_view::npos || trimmed[0] == '[' ||
           trimmed[0] == ';';
}

// Sets, or with a null value removes, one key of a section.
void SetKey(IniFile& ini, LPCSTR section, LPCSTR key, LPCSTR value) {
    IniSection* target = ini.Find(section);
    if (!target) {
        if (!value) return;
        std::vector<std::string>& previous = ini.sections.back().lines;
        if (ini.sections.size() > 1 && (previous.empty() || !Trim(previous.back()).empty()))
            previous.emplace_back();  // a blank line between sections
        ini.sections.push_back({section, {}});
        target = &ini.sections.back();
    }
    std::vector<std::string>& lines = target->lines;
    bool replaced = false;
    std::string_view k, v;
    for (auto it = lines.begin(); it != lines.end();) {
        if (SplitEntry(*it, &k, &v) && EqualsIgnoreCase(k, key)) {
            if (value && !replaced) {
                *it = std::string(k) + "=" + value;
                replaced = true;
                ++it;
            } else {
                it = lines.erase(it);  // removed, or a duplicate of the replaced key
            }
        } else {
            ++it;
        }
    }
    if (value && !replaced) {
        // After the section's last entry, before trailing blank lines.
        auto at = lines.end();
        while (at != lines.begin() && Trim(*(at - 1)).empty()) --at;
        lines.insert(at, std::string(key) + "=" + value);
    }
}

void RemoveSection(IniFile& ini, LPCSTR section) {
    for (size_t i = 1; i < ini.sections.size();) {
        if (EqualsIgnoreCase(ini.sections[i].name, section)) ini.sections.erase(ini.sections.begin() + i);
        else ++i;
    }
}

}  // namespace

extern "C" DWORD GetProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                   LPSTR lpReturnedString, DWORD nSize) {
    if (!lpReturnedString || nSize == 0) return 0;
    IniFile ini;
    if (!LoadProfile(&ini)) ini = IniFile{};
    if (!lpAppName) {
        std::vector<std::string> names;
        for (size_t i = 1; i < ini.sections.size(); ++i) names.push_back(ini.sections[i].name);
        return CopyList(names, lpReturnedString, nSize);
    }
    IniSection* section = ini.Find(lpAppName);
    if (!lpKeyName) {
        std::vector<std::string> names;
        if (section) names = KeyNames(*section);
        if (!names.empty()) return CopyList(names, lpReturnedString, nSize);
        // No keys: the default, with a second NUL when there is room, so
        // that a caller walking the list stops after it.
        DWORD n = CopyString(DefaultText(lpDefault), lpReturnedString, nSize);
        if (n + 1 < nSize) lpReturnedString[n + 1] = '\0';
        return n;
    }
    std::string_view value;
    if (section && FindEntry(*section, lpKeyName, &value))
        return CopyString(Unquoted(value), lpReturnedString, nSize);
    return CopyString(DefaultText(lpDefault), lpReturnedString, nSize);
}

extern "C" UINT GetProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault) {
    IniFile ini;
    std::string_view value;
    IniSection* section = lpAppName && lpKeyName && LoadProfile(&ini) ? ini.Find(lpAppName) : nullptr;
    if (!section || !FindEntry(*section, lpKeyName, &value)) return static_cast<UINT>(nDefault);
    std::string text(Unquoted(value));
    return static_cast<UINT>(strtol(text.c_str(), nullptr, 10));
}

extern "C" BOOL WriteProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString) {
    if (!lpAppName) {
        // A flush: every write is already on disk.
        SetLastError(lpKeyName || lpString ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS);
        return lpKeyName || lpString ? FALSE : TRUE;
    }
    if (Trim(lpAppName).empty() || HasLineBreak(lpAppName) || HasLineBreak(lpKeyName) ||
        HasLineBreak(lpString) || strchr(lpAppName, ']') ||
        (lpKeyName && IsUnsafeKey(lpKeyName))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string section(Trim(lpAppName));
    std::string key = lpKeyName ? std::string(Trim(lpKeyName)) : std::string();
    bool ok = false;
    try {
        ok = platform::UpdateSharedFile(ProfilePath(), [&](std::string& text) {
            IniFile ini = IniFile::Parse(text);
            if (lpKeyName) SetKey(ini, section.c_str(), key.c_str(), lpString);
            else RemoveSection(ini, section.c_str());
            text = ini.Serialize();
            return true;
        });
    } catch (const std::exception&) {
        ok = false;
    }
    SetLastError(ok ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
    return ok ? TRUE : FALSE;
}
