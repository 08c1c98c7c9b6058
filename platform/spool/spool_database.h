// The spooler's database: every monitor, port, printer driver and printer of
// the machine, kept in spool/spooler.ini under the platform root so that all
// processes see the same state.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "winbase.h"

namespace spool {

struct MonitorEntry {
    std::string name;
    std::string library;  // file name in system32/, as it was registered
};

struct PortEntry {
    std::string name;
    std::string monitor;  // the monitor that offered the port
};

struct DriverEntry {
    DWORD version = 0;
    std::string name;
    std::string driverPath;
    std::string dataFile;
    std::string configFile;
    std::string helpFile;
    std::vector<std::string> dependentFiles;
    std::string monitorName;
    std::string defaultDataType;
};

struct PrinterEntry {
    std::string name;
    std::string shareName;
    std::string port;
    std::string driver;
    std::string comment;
    std::string location;
    std::string sepFile;
    std::string printProcessor;
    std::string datatype;
    std::string parameters;
    DWORD attributes = 0;
    DWORD priority = 0;
    DWORD defaultPriority = 0;
    DWORD startTime = 0;
    DWORD untilTime = 0;
};

struct SpoolState {
    std::vector<MonitorEntry> monitors;
    std::vector<PortEntry> ports;
    std::vector<DriverEntry> drivers;
    std::vector<PrinterEntry> printers;
    DWORD nextJobId = 1;

    // Lookups by name, without regard to case; null when absent.
    MonitorEntry* FindMonitor(const std::string& name);
    PortEntry* FindPort(const std::string& name);
    DriverEntry* FindDriver(const std::string& name);
    PrinterEntry* FindPrinter(const std::string& name);
};

// The text form of the database and back. Parsing never fails: lines it
// does not understand are skipped, and records without a name are dropped.
std::string FormatState(const SpoolState& state);
SpoolState ParseState(const std::string& text);

// Reads the database under the shared lock. False (last error set) when the
// file cannot be read.
bool LoadState(SpoolState& state);

// Read-modify-write under the exclusive lock: `edit` changes the state and
// returns true to store it, or sets the last error and returns false to
// leave the database as it was. False when `edit` declined or the file could
// not be read or replaced (last error set).
bool UpdateState(const std::function<bool(SpoolState&)>& edit);

// Case-insensitive equality of names (ASCII letters), as the spooler
// compares every name.
bool SameName(const std::string& a, const std::string& b);

// Removes the entry called `name` from `entries`. Fails with `notFound`
// when there is none, and with `inUse` while the field `link` of one of
// `users` names it (a port of a monitor, a printer on a port or driver).
template <typename Entry, typename User>
bool RemoveUnused(std::vector<Entry>& entries, const std::string& name, DWORD notFound,
                  const std::vector<User>& users, std::string User::*link, DWORD inUse);

template <typename Entry, typename User>
bool RemoveUnused(std::vector<Entry>& entries, const std::string& name, DWORD notFound,
                  const std::vector<User>& users, std::string User::*link, DWORD inUse) {
    auto it = entries.begin();
    while (it != entries.end() && !SameName(it->name, name)) ++it;
    if (it == entries.end()) {
        SetLastError(notFound);
        return false;
    }
    for (const auto& user : users) {
        if (SameName(user.*link, name)) {
            SetLastError(inUse);
            return false;
        }
    }
    entries.erase(it);
    return true;
}

}  // namespace spool
