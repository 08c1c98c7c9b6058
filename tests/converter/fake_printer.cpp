// fake_printer: plays, in tests, the programs that the print routes start:
// the printing program behind the shell verbs and the HWP viewer.
//
//   fake_printer printto <document> <printer> <driver> <port>
//   fake_printer print <document>
//   fake_printer /pt <document>            (as the HWP viewer)
//
// It "prints" the document by sending its bytes unchanged as one job
// through the spooler, to the named printer or to WIN.INI's default printer.
//
// Environment:
//   FAKE_PRINTER_RECORD  a folder: "argv" gets the arguments (each ended by
//                        a NUL), "state" what the program saw when it
//                        started (the capture request, WIN.INI's default
//                        printer, its process id), "watched" a copy of the
//                        file FAKE_PRINTER_WATCH.
//   FAKE_PRINTER_MODE    "spool" (default); "hold": writes the document to
//                        the capture file itself and keeps it open (locked)
//                        until killed; "linger": prints, then waits until
//                        killed; "idle": waits until killed; "fail": ends at
//                        once with status 1.
//   FAKE_PRINTER_GO      a file: before printing, creates "<file>.waiting"
//                        and waits (at most 20 seconds) until the file exists.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <windows.h>
#include <winspool.h>

namespace {

std::string Env(const char* name)
{
    const char* value = getenv(name);
    return value ? value : "";
}

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Written under another name and renamed, so a reader never sees half.
void WriteWhole(const std::string& path, const std::string& bytes)
{
    std::string part = path + ".part";
    std::ofstream(part, std::ios::binary) << bytes;
    rename(part.c_str(), path.c_str());
}

std::string ProductValue(const char* name)
{
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Talveron\\Lumetra Ver", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return "(no key)";
    char data[1024] = "";
    DWORD size = sizeof data - 1, type = 0;
    std::string value = "(missing)";
    if (RegQueryValueExA(key, name, NULL, &type, reinterpret_cast<LPBYTE>(data), &size) == ERROR_SUCCESS)
        value = type == REG_DWORD ? std::to_string(*reinterpret_cast<DWORD*>(data)) : std::string(data);
    RegCloseKey(key);
    return value;
}

void Record(int argc, char** argv)
{
    std::string folder = Env("FAKE_PRINTER_RECORD");
    if (folder.empty())
        return;
    std::string args;
    for (int i = 0; i < argc; ++i)
        args += std::string(argv[i]) + '\0';
    WriteWhole(folder + "/argv", args);
    char device[1024] = "";
    GetProfileStringA("windows", "device", "", device, sizeof device);
    std::string watch = Env("FAKE_PRINTER_WATCH");
    if (!watch.empty())
        WriteWhole(folder + "/watched", ReadWhole(watch));
    WriteWhole(folder + "/state", "Ask Name=" + ProductValue("Ask Name") + "\nTick Count=" +
                                      ProductValue("Tick Count") + "\nPSFileName=" +
                                      ProductValue("PSFileName") + "\ndevice=" + device +
                                      "\npid=" + std::to_string(getpid()) + "\n");
}

void WaitForGo()
{
    std::string go = Env("FAKE_PRINTER_GO");
    if (go.empty())
        return;
    WriteWhole(go + ".waiting", "");
    for (int i = 0; i < 2000 && access(go.c_str(), F_OK) != 0; ++i)
        usleep(10000);
}

bool Spool(const std::string& printer, const std::string& bytes)
{
    HANDLE h = NULL;
    if (!OpenPrinterA(const_cast<char*>(printer.c_str()), &h, NULL))
        return false;
    DOC_INFO_1A doc{const_cast<LPSTR>("fake"), NULL, const_cast<LPSTR>("RAW")};
    bool ok = StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&doc)) != 0;
    DWORD written = 0;
    ok = ok && WritePrinter(h, const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()), &written);
    ok = EndDocPrinter(h) && ok;
    ClosePrinter(h);
    return ok;
}

// Locks the capture file as the port monitor does while it writes, for good.
[[noreturn]] void HoldCapture(const std::string& bytes)
{
    std::string capture = ProductValue("PSFileName");
    HANDLE file = CreateFileA(capture.c_str(), GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD written = 0;
    if (file != INVALID_HANDLE_VALUE)
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL);
    for (;;)
        pause();
}

}  // namespace

int main(int argc, char** argv)
{
    Record(argc, argv);
    std::string mode = Env("FAKE_PRINTER_MODE");
    if (mode == "fail" || argc < 3)
        return 1;
    if (mode == "idle")
        for (;;)
            pause();
    std::string verb = argv[1];
    std::string document = ReadWhole(argv[2]);
    WaitForGo();
    if (mode == "hold")
        HoldCapture(document);
    std::string printer;
    if (verb == "printto" && argc >= 4) {
        printer = argv[3];
    } else {
        char device[1024] = "";
        GetProfileStringA("windows", "device", "", device, sizeof device);
        printer = std::string(device).substr(0, std::string(device).find(','));
    }
    bool spooled = Spool(printer, document);
    if (mode == "linger")
        for (;;)
            pause();
    return spooled ? 0 : 2;
}
