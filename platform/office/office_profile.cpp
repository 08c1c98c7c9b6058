// The private LibreOffice profile of one print: its only printer writes
// PostScript (DSC 3.0, level 3) to the file named by --print-to-file.
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "office_internal.h"

namespace office {
namespace {

// CUPS is off so that no real printer of the machine is ever used; the
// generic PostScript driver with PDF output off prints PostScript.
constexpr const char kPrinterConfig[] =
    "[__Global_Printer_Defaults__]\n"
    "DisableCUPS=1\n"
    "PDFDevice=-1\n"
    "\n"
    "[PSFile]\n"
    "Printer=SGENPRT/PSFile\n"
    "DefaultPrinter=1\n"
    "Command=cat > /dev/null\n"
    "PDFDevice=-1\n"
    "PSLevel=3\n";

}  // namespace

bool WritePostScriptProfile(const std::string& folder) {
    std::error_code error;
    std::filesystem::path psprint = std::filesystem::path(folder) / "user" / "psprint";
    std::filesystem::create_directories(psprint, error);
    if (error) return false;
    std::ofstream config(psprint / "psprint.conf", std::ios::binary | std::ios::trunc);
    config << kPrinterConfig;
    config.close();
    return static_cast<bool>(config);
}

}  // namespace office
