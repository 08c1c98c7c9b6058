/*
 * Keeps the spooler state as INI-like text. ParseState collects each section's key=value lines and
 * hands the finished section to AddSection, and FormatState writes every entry back through
 * Writer, one escaped value per line. LoadState reads the file through platform::ReadSharedFile
 * and replaces the caller's state with the parsed one. UpdateState parses, edits and re-formats
 * the text inside platform::UpdateSharedFile, and stores it only when the edit accepts. errno
 * values and exceptions from the file functions become Windows last errors.
 */
#include "spool_database.h"

#include <cerrno>
#include <cstdlib>

#include "lumetra_platform.h"
#include "winbase.h"

namespace spool {

namespace {

const char kDatabasePath[] = "spool/spooler.ini";

// Values are kept one per line; a backslash escapes the characters that
// would break a line.
std::string Escape(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        // Doubling the backslash keeps escapes unambiguous: the value a, backslash, line break, c
        // is written as a\\\nc, and Unescape turns that back into the original.
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

std::string Unescape(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c != '\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        char next = value[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

// Anything that is not a decimal number within 32 bits reads as 0, including the empty text of a
// missing key; digits followed by other text still count, so "12abc" reads as 12.
DWORD ToDword(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || v > 0xFFFFFFFFull) return 0;
    return static_cast<DWORD>(v);
}

// Builds the file text; every section after the first is preceded by a blank line.
class Writer {
public:
    void Section(const char* name) {
        if (!text_.empty()) text_ += "\n";
        text_ += "[";
        text_ += name;
        text_ += "]\n";
    }
    void Value(const char* key, const std::string& value) {
        text_ += key;
        text_ += "=";
        text_ += Escape(value);
        text_ += "\n";
    }
    void Number(const char* key, DWORD value) { Value(key, std::to_string(value)); }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

// One section of the file: its kind and its values, in order (a key may
// repeat, as DependentFile does).
struct Section {
    std::string kind;
    std::vector<std::pair<std::string, std::string>> values;

    // The first matching key wins, compared without regard to case; a missing key gives an empty
    // string.
    std::string Get(const char* key) const {
        for (const auto& [k, v] : values)
            if (SameName(k, key)) return v;
        return {};
    }
    // Keeps file order, which is the order in which FormatState wrote the dependent files.
    std::vector<std::string> GetAll(const char* key) const {
        std::vector<std::string> all;
        for (const auto& [k, v] : values)
            if (SameName(k, key)) all.push_back(v);
        return all;
    }
};

void AddSection(SpoolState& state, const Section& s) {
    std::string name = s.Get("Name");
    // The Spooler section carries only NextJobId; a missing, zero or unreadable value gives 1, the
    // same as SpoolState's default.
    if (SameName(s.kind, "Spooler")) {
        DWORD next = ToDword(s.Get("NextJobId"));
        state.nextJobId = next ? next : 1;
        return;
    }
    // Other sections without a Name are dropped, and so are sections of an unknown kind; several
    // sections with the same name are all kept.
    if (name.empty()) return;
    if (SameName(s.kind, "Monitor")) {
        state.monitors.push_back({name, s.Get("Library")});
    } else if (SameName(s.kind, "Port")) {
        state.ports.push_back({name, s.Get("Monitor")});
    } else if (SameName(s.kind, "Driver")) {
        DriverEntry d;
        d.name = name;
        d.version = ToDword(s.Get("Version"));
        d.driverPath = s.Get("DriverPath");
        d.dataFile = s.Get("DataFile");
        d.configFile = s.Get("ConfigFile");
        d.helpFile = s.Get("HelpFile");
        d.dependentFiles = s.GetAll("DependentFile");
        d.monitorName = s.Get("MonitorName");
        d.defaultDataType = s.Get("DefaultDataType");
        state.drivers.push_back(std::move(d));
    } else if (SameName(s.kind, "Printer")) {
        PrinterEntry p;
        p.name = name;
        p.shareName = s.Get("ShareName");
        p.port = s.Get("Port");
        p.driver = s.Get("Driver");
        p.comment = s.Get("Comment");
        p.location = s.Get("Location");
        p.sepFile = s.Get("SepFile");
        p.printProcessor = s.Get("PrintProcessor");
        p.datatype = s.Get("Datatype");
        p.parameters = s.Get("Parameters");
        p.attributes = ToDword(s.Get("Attributes"));
        p.priority = ToDword(s.Get("Priority"));
        p.defaultPriority = ToDword(s.Get("DefaultPriority"));
        p.startTime = ToDword(s.Get("StartTime"));
        p.untilTime = ToDword(s.Get("UntilTime"));
        state.printers.push_back(std::move(p));
    }
}

template <typename Entry>
Entry* FindByName(std::vector<Entry>& entries, const std::string& name) {
    // Returns the first match, so of two entries with one name the later one is never found.
    for (auto& e : entries)
        if (SameName(e.name, name)) return &e;
    return nullptr;
}

// Maps an errno of the shared-file functions to a Windows error.
DWORD ErrorFromErrno(int err) {
    // Any errno not listed, including 0, gives ERROR_CANTWRITE.
    switch (err) {
        case ENOENT: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM: return ERROR_ACCESS_DENIED;
        case ENOSPC: return ERROR_DISK_FULL;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        default: return ERROR_CANTWRITE;
    }
}

std::string DatabasePath() { return platform::RootPath(kDatabasePath); }

}  // namespace

bool SameName(const std::string& a, const std::string& b) {
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

MonitorEntry* SpoolState::FindMonitor(const std::string& name) { return FindByName(monitors, name); }
PortEntry* SpoolState::FindPort(const std::string& name) { return FindByName(ports, name); }
DriverEntry* SpoolState::FindDriver(const std::string& name) { return FindByName(drivers, name); }
PrinterEntry* SpoolState::FindPrinter(const std::string& name) { return FindByName(printers, name); }

// Every field is written even when empty, and dependent files are written as a repeated key, so
// ParseState reads the same values back for every named entry.
std::string FormatState(const SpoolState& state) {
    Writer w;
    w.Section("Spooler");
    w.Number("NextJobId", state.nextJobId);
    for (const auto& m : state.monitors) {
        w.Section("Monitor");
        w.Value("Name", m.name);
        w.Value("Library", m.library);
    }
    for (const auto& p : state.ports) {
        w.Section("Port");
        w.Value("Name", p.name);
        w.Value("Monitor", p.monitor);
    }
    for (const auto& d : state.drivers) {
        w.Section("Driver");
        w.Value("Name", d.name);
        w.Number("Version", d.version);
        w.Value("DriverPath", d.driverPath);
        w.Value("DataFile", d.dataFile);
        w.Value("ConfigFile", d.configFile);
        w.Value("HelpFile", d.helpFile);
        for (const auto& f : d.dependentFiles) w.Value("DependentFile", f);
        w.Value("MonitorName", d.monitorName);
        w.Value("DefaultDataType", d.defaultDataType);
    }
    for (const auto& p : state.printers) {
        w.Section("Printer");
        w.Value("Name", p.name);
        w.Value("ShareName", p.shareName);
        w.Value("Port", p.port);
        w.Value("Driver", p.driver);
        w.Value("Comment", p.comment);
        w.Value("Location", p.location);
        w.Value("SepFile", p.sepFile);
        w.Value("PrintProcessor", p.printProcessor);
        w.Value("Datatype", p.datatype);
        w.Value("Parameters", p.parameters);
        w.Number("Attributes", p.attributes);
        w.Number("Priority", p.priority);
        w.Number("DefaultPriority", p.defaultPriority);
        w.Number("StartTime", p.startTime);
        w.Number("UntilTime", p.untilTime);
    }
    // The heading line starts with ';', so ParseState skips it as a comment.
    return "; The print spooler's monitors, ports, drivers and printers.\n" + w.Text();
}

// A section reaches AddSection only when the next header or the end of the text is met; key=value
// lines before the first header are ignored.
SpoolState ParseState(const std::string& text) {
    SpoolState state;
    Section current;
    bool inSection = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // Dropping a trailing CR lets CRLF files parse the same way; an escaped \r inside a value
        // is still two characters at this point and survives.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        // A header needs both brackets; a line such as [Port with no '=' is neither a header nor a
        // value, and is skipped.
        if (line[0] == '[' && line.back() == ']') {
            if (inSection) AddSection(state, current);
            current = Section{line.substr(1, line.size() - 2), {}};
            inSection = true;
            continue;
        }
        size_t eq = line.find('=');
        // Only the first '=' splits the line, so a value may contain '='; the key is not trimmed,
        // so "Name = x" gives the key "Name ", which Get never matches.
        if (!inSection || eq == std::string::npos) continue;
        current.values.emplace_back(line.substr(0, eq), Unescape(line.substr(eq + 1)));
    }
    if (inSection) AddSection(state, current);
    return state;
}

// On success the whole state is replaced, not merged; on failure `state` is left untouched.
bool LoadState(SpoolState& state) {
    std::string text;
    try {
        if (!platform::ReadSharedFile(DatabasePath(), text)) {
            SetLastError(ErrorFromErrno(errno));
            return false;
        }
    } catch (const std::exception&) {
        SetLastError(ERROR_PATH_NOT_FOUND);  // the platform root cannot be created
        return false;
    }
    state = ParseState(text);
    return true;
}

bool UpdateState(const std::function<bool(SpoolState&)>& edit) {
    bool declined = false;
    DWORD editError = ERROR_SUCCESS;
    // `declined` separates a refusal by the edit from a file error, so the edit's own last error
    // is reported rather than one derived from errno.
    auto apply = [&](std::string& text) {
        // The state comes from the text that UpdateSharedFile passes in, not from an earlier
        // LoadState, and only the edited result replaces that text.
        SpoolState state = ParseState(text);
        if (!edit(state)) {
            declined = true;
            editError = GetLastError();
            return false;
        }
        text = FormatState(state);
        return true;
    };
    bool ok = false;
    try {
        ok = platform::UpdateSharedFile(DatabasePath(), apply);
    } catch (const std::exception&) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (declined) {
        SetLastError(editError);  // the file functions may have changed it since
        return false;
    }
    // Reached when the edit accepted but the file could not be read or replaced; errno then
    // decides the last error.
    if (!ok) SetLastError(ErrorFromErrno(errno));
    return ok;
}

}  // namespace spool
