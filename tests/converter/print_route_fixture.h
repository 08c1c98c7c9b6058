// What the print-route tests share: a platform root with the product's
// printer installed by the real set-up step, shell verbs registered for a
// program of the test's choice, the stand-in printing program's record, and
// the time seam reset after every test.
#pragma once

#include <string>
#include <vector>

#include <lumetra_timeseam.h>

#include "PrintRoutes.h"
#include "converter_fixture.h"

class PrintRouteTest : public ConverterTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs scripts/setup.d/10-printer.sh into this test's platform root: the
    // port monitor, the driver files and the printer "Lumetra" on "LMPRT:".
    void InstallPrinter();
    // Registers `command` as verb `verb` of the class `docClass`, and the
    // extensions as documents of that class.
    static void RegisterVerb(const std::vector<std::string>& extensions, const std::string& docClass,
                             const char* verb, const std::string& command);
    // Both verbs of presentations and HWP documents run the stand-in.
    void RegisterFakePrinter();

    // The stand-in's record: its arguments and what it saw at its start.
    std::vector<std::string> RecordedArguments() const;
    // The value of "name=" in the stand-in's state record, "" when absent.
    std::string RecordedState(const std::string& name) const;
    bool FakeWasStarted() const;

    // A job for `source` with its PDF and temporary file beside it.
    static ConvertJob JobFor(const std::string& source);
    // The value of a DWORD under the product's key, -1 when missing.
    static long long ProductDword(const char* name);
    std::string CapturePath() const { return root_.path() + "/windows/temp.ps"; }
    // Jobs the monitor wrote to numbered files: printed outside a capture.
    std::vector<std::string> UncapturedJobs() const;

    std::string record_;
};

// PostScript that ends properly, `text` on its page.
std::string SmallPostScript(const std::string& text);
