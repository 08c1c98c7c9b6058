// Printers: EnumPrintersA, AddPrinterA, OpenPrinterA, ClosePrinter, DeletePrinter.
#include <cstring>
#include <string>

#include "printer_handle.h"
#include "record_packer.h"
#include "spool_database.h"
#include "spool_internal.h"
#include "winbase.h"
#include "winspool.h"

using namespace spool;

namespace {

// The only print processor a printer may name; ReadPrinter2 compares it without regard to case.
const char kPrintProcessor[] = "WinPrint";
const char kRawDatatype[] = "RAW";
// OpenPrinterA's default access lacks this bit, while AddPrinterA grants PRINTER_ALL_ACCESS.
const ACCESS_MASK kDeleteAccess = 0x00010000;  // DELETE, part of PRINTER_ALL_ACCESS

// Null becomes an empty string, so optional fields are stored empty.
std::string Text(LPCSTR s) { return s ? s : ""; }

// Printer names end up in WIN.INI entries ("name,winspool,port"), so they
// may hold neither ',' nor '\', as on Windows.
bool IsPrinterName(LPCSTR name) {
    // The comma expression sets the error and yields false, so "A,B" and "A\B" both fail with
    // ERROR_INVALID_PRINTER_NAME.
    return IsPlainName(name, ERROR_INVALID_PRINTER_NAME) &&
           (!std::strpbrk(name, ",\\") || (SetLastError(ERROR_INVALID_PRINTER_NAME), false));
}

bool IsRawDatatype(LPCSTR datatype) {
    // Null, empty and "raw" in any case are accepted.
    if (!datatype || !*datatype || lstrcmpiA(datatype, kRawDatatype) == 0) return true;
    SetLastError(ERROR_INVALID_DATATYPE);
    return false;
}

// Checks a level 2 record against the installed ports and drivers and makes
// the entry to store.
bool ReadPrinter2(const PRINTER_INFO_2A& info, SpoolState& state, PrinterEntry& p) {
    // In AddPrinterA the state is the one being updated, so port and driver are checked against
    // what is about to be written.
    if (!IsPrinterName(info.pPrinterName) || !IsRawDatatype(info.pDatatype)) return false;
    if (!info.pPortName || !state.FindPort(info.pPortName)) {
        SetLastError(ERROR_UNKNOWN_PORT);
        return false;
    }
    if (!info.pDriverName || !state.FindDriver(info.pDriverName)) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return false;
    }
    // A null print processor is refused along with any name other than kPrintProcessor.
    if (!info.pPrintProcessor || lstrcmpiA(info.pPrintProcessor, kPrintProcessor) != 0) {
        SetLastError(ERROR_UNKNOWN_PRINTPROCESSOR);
        return false;
    }
    p.name = info.pPrinterName;
    p.shareName = Text(info.pShareName);
    p.port = info.pPortName;
    p.driver = info.pDriverName;
    p.comment = Text(info.pComment);
    p.location = Text(info.pLocation);
    p.sepFile = Text(info.pSepFile);
    p.printProcessor = info.pPrintProcessor;
    // An empty or null datatype is stored as "RAW", so records always report one.
    p.datatype = info.pDatatype && *info.pDatatype ? info.pDatatype : kRawDatatype;
    p.parameters = Text(info.pParameters);
    p.attributes = info.Attributes;
    p.priority = info.Priority;
    p.defaultPriority = info.DefaultPriority;
    p.startTime = info.StartTime;
    p.untilTime = info.UntilTime;
    return true;
}

// WIN.INI [devices] lists the installed printers as "name=winspool,port",
// as the Windows spooler keeps it: programs look for a printer there by
// name (the converter finds "Lumetra" this way). The list follows the
// database; a name that cannot be a WIN.INI key is simply not listed.
const char kDevicesSection[] = "devices";

void ListInWinIni(const std::string& printer, const std::string& port) {
    // The last error is saved and put back, so the WIN.INI write neither changes the error the
    // caller sees nor fails the call. Printer "P" on port "LPT1:" becomes "P=winspool,LPT1:".
    DWORD error = GetLastError();
    WriteProfileStringA(kDevicesSection, printer.c_str(), ("winspool," + port).c_str());
    SetLastError(error);
}

void UnlistFromWinIni(const std::string& printer) {
    DWORD error = GetLastError();
    // A null value removes the key.
    WriteProfileStringA(kDevicesSection, printer.c_str(), nullptr);
    SetLastError(error);
}

HANDLE NewHandle(const std::string& printerName, ACCESS_MASK access) {
    // The handle is the heap record itself; ClosePrinter deletes it.
    auto* h = new PrinterHandle;
    h->printerName = printerName;
    h->access = access;
    return h;
}

void FillPrinter1(const PrinterEntry& p, PRINTER_INFO_1A& r, StringPool& pool) {
    r.Flags = PRINTER_ENUM_ICON8;
    // Name, driver and location are joined with commas: printer "P", driver "D" and no location
    // give "P,D,".
    r.pDescription = pool.Put(p.name + "," + p.driver + "," + p.location);
    r.pName = pool.Put(p.name);
    r.pComment = pool.Put(p.comment);
}

void FillPrinter2(const PrinterEntry& p, PRINTER_INFO_2A& r, StringPool& pool) {
    // Required fields use Put and fields that may be empty use PutOptional.
    r.pPrinterName = pool.Put(p.name);
    r.pShareName = pool.PutOptional(p.shareName);
    r.pPortName = pool.Put(p.port);
    r.pDriverName = pool.Put(p.driver);
    r.pComment = pool.PutOptional(p.comment);
    r.pLocation = pool.PutOptional(p.location);
    r.pSepFile = pool.PutOptional(p.sepFile);
    r.pPrintProcessor = pool.Put(p.printProcessor);
    r.pDatatype = pool.Put(p.datatype);
    r.pParameters = pool.PutOptional(p.parameters);
    r.Attributes = p.attributes;
    r.Priority = p.priority;
    r.DefaultPriority = p.defaultPriority;
    r.StartTime = p.startTime;
    r.UntilTime = p.untilTime;
}

}  // namespace

namespace spool {

PrinterHandle* FromHandle(HANDLE h) {
    auto* printer = static_cast<PrinterHandle*>(h);
    // The magic number tells a PrinterHandle from other values; null and INVALID_HANDLE_VALUE are
    // rejected before the record is read.
    if (printer && printer != INVALID_HANDLE_VALUE && printer->magic == PrinterHandle::kMagic)
        return printer;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

}  // namespace spool

extern "C" BOOL WINAPI EnumPrintersA(DWORD Flags, LPCSTR Name, DWORD Level, LPBYTE pPrinterEnum,
                                     DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
    if (SeamFails("EnumPrintersA") || !IsLocalServer(Name)) return FALSE;
    SpoolState state;
    if (!LoadState(state)) return FALSE;
    // Every printer is local; connections to other machines do not exist.
    if (!(Flags & PRINTER_ENUM_LOCAL)) state.printers.clear();
    if (Level == 1)
        return PackRecords<PRINTER_INFO_1A>(state.printers, FillPrinter1, pPrinterEnum, cbBuf,
                                            pcbNeeded, pcReturned);
    if (Level == 2)
        return PackRecords<PRINTER_INFO_2A>(state.printers, FillPrinter2, pPrinterEnum, cbBuf,
                                            pcbNeeded, pcReturned);
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
}

extern "C" HANDLE WINAPI AddPrinterA(LPCSTR pName, DWORD Level, LPBYTE pPrinter) {
    if (SeamFails("AddPrinterA") || !IsLocalServer(pName)) return nullptr;
    // A bad level is reported ahead of a null record.
    if (Level != 2 || !pPrinter) {
        SetLastError(Level != 2 ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto& info = *reinterpret_cast<const PRINTER_INFO_2A*>(pPrinter);
    std::string added, port;
    // Checking and adding happen in one update, so the port, the driver and the uniqueness of the
    // name are all judged against the state that is stored.
    bool ok = UpdateState([&](SpoolState& state) {
        PrinterEntry entry;
        if (!ReadPrinter2(info, state, entry)) return false;
        if (state.FindPrinter(entry.name)) {
            SetLastError(ERROR_PRINTER_ALREADY_EXISTS);
            return false;
        }
        // The name and port are copied out before the entry is moved into the list.
        added = entry.name;
        port = entry.port;
        state.printers.push_back(std::move(entry));
        return true;
    });
    if (!ok) return nullptr;
    // The WIN.INI entry is written only after the database update succeeds.
    ListInWinIni(added, port);
    // The creator gets PRINTER_ALL_ACCESS, which includes the delete access DeletePrinter
    // requires.
    return NewHandle(added, PRINTER_ALL_ACCESS);
}

extern "C" BOOL WINAPI OpenPrinterA(LPCSTR pPrinterName, LPHANDLE phPrinter,
                                    LPPRINTER_DEFAULTSA pDefault) {
    if (SeamFails("OpenPrinterA")) return FALSE;
    if (!phPrinter) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *phPrinter = nullptr;
    if (!IsPlainName(pPrinterName, ERROR_INVALID_PRINTER_NAME)) return FALSE;
    if (pDefault && !IsRawDatatype(pDefault->pDatatype)) return FALSE;
    SpoolState state;
    if (!LoadState(state)) return FALSE;
    const PrinterEntry* printer = state.FindPrinter(pPrinterName);
    if (!printer) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    // No defaults or a zero DesiredAccess gives PRINTER_ACCESS_USE, enough to print but not to
    // delete.
    ACCESS_MASK access = pDefault && pDefault->DesiredAccess ? pDefault->DesiredAccess
                                                             : PRINTER_ACCESS_USE;
    *phPrinter = NewHandle(printer->name, access);
    return TRUE;
}

extern "C" BOOL WINAPI ClosePrinter(HANDLE hPrinter) {
    if (SeamFails("ClosePrinter")) return FALSE;
    PrinterHandle* printer = FromHandle(hPrinter);
    if (!printer) return FALSE;
    // A job left open is ended, so its monitor lets go of what it holds.
    bool ended = EndJob(*printer);
    // The error is saved so that deleting the handle cannot change what the caller sees.
    DWORD error = GetLastError();
    // The magic is zeroed before the delete, so this record no longer carries the magic FromHandle
    // checks.
    printer->magic = 0;
    delete printer;
    if (!ended) SetLastError(error);
    return ended ? TRUE : FALSE;
}

extern "C" BOOL WINAPI DeletePrinter(HANDLE hPrinter) {
    if (SeamFails("DeletePrinter")) return FALSE;
    PrinterHandle* printer = FromHandle(hPrinter);
    if (!printer) return FALSE;
    // Only handles holding kDeleteAccess may delete, such as those AddPrinterA returns.
    if (!(printer->access & kDeleteAccess)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const std::string name = printer->printerName;
    // With an empty users list nothing can block the removal, so the in-use error 0 is never used.
    const std::vector<PrinterEntry> noUsers;
    bool deleted = UpdateState([&](SpoolState& state) {
        return RemoveUnused(state.printers, name, ERROR_INVALID_PRINTER_NAME, noUsers,
                            &PrinterEntry::name, 0);
    });
    // The handle stays open after the deletion; StartDocPrinterA on it then fails with
    // ERROR_PRINTER_DELETED.
    if (deleted) UnlistFromWinIni(name);
    return deleted ? TRUE : FALSE;
}
