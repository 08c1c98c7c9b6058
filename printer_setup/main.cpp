// printer_setup: the program's entry. The command line is what follows the
// program's name, its words joined by single blanks as Windows hands it on.
#include <string>

#include "installer.h"

int WinMain(HINSTANCE, HINSTANCE, LPSTR lpCmdLine, int) {
    return printer_setup::RunPrinterSetup(lpCmdLine);
}

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    return WinMain(nullptr, nullptr, commandLine.data(), 1);
}
