// What the conversion-run tests share: the product set up for real in the
// test's own platform root and product folder (printer, port monitor,
// Ghostscript folders with the mark image, shell verbs), a main dialog that
// runs the job list, and checks of the PDFs it makes with outside tools.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "print_route_fixture.h"

// The dialog's options for a run.
struct RunOptions {
    bool chosenFolderMode = false;  // false: the PDF goes beside its document
    std::string chosenFolder;       // chosen with the folder browser (none when empty)
    std::string openPassword;
    std::string modifyPassword;
    std::vector<int> boxes;    // permission check boxes to tick
};

// What a run left in the dialog.
struct RunOutcome {
    std::vector<std::string> paths;     // column 0 after the run
    std::vector<std::string> statuses;  // column 1 after the run
    std::vector<std::pair<std::string, std::string>> boxes;  // (caption, text)
    bool inputsEnabledAfter = false;
    std::vector<std::string> ghostscriptEvents;  // what the run asked of Ghostscript
};

class ConversionRunTest : public PrintRouteTest {
protected:
    void SetUp() override;

    // Sets up the product (scripts/setup-product.sh) into this test's root
    // and product folder; with `standInPrinter` the shell verbs run the
    // test's stand-in instead of the real printing program.
    void SetUpProduct(bool standInPrinter);
    // Tests that print through LibreOffice answer true: they get the real
    // printing program and automation servers.
    virtual bool UsesOffice() const { return false; }

    // A document the stand-in prints: PostScript with one page per text.
    std::string MakeDocument(const std::string& name, const std::vector<std::string>& pages);

    // Runs the main dialog: drops `documents`, sets `options`, presses
    // Start and reads the list. `duringFeed` runs at every message pump of
    // the Ghostscript step (with the dialog's window).
    RunOutcome Run(const std::vector<std::string>& documents, const RunOptions& options = {},
                   const std::function<void(HWND)>& duringFeed = {},
                   const std::function<void(HWND, const char* moment)>& atMoment = {});

    // WIN.INI's default printer.
    void SetDevice(const std::string& device);
    std::string Device();

    // `qpdf --show-encryption` with the password (standard output and error).
    static std::string Encryption(const std::string& pdf, const std::string& password);
    // The text of one page (pdftotext).
    // `qpdf --json --json-key=encrypt` with the password.
    static std::string EncryptionJson(const std::string& pdf, const std::string& password);
    // The text of one page (pdftotext), opened with the user password or,
    // with `ownerPassword`, the owner password.
    static std::string PageText(const std::string& pdf, int page, const std::string& password = "",
                                bool ownerPassword = false);

    // The PDF passes `qpdf --check`, has `pages` pages, each holding its
    // text and showing the mark (blue and orange pixels) upright in its
    // bottom right corner, 20 points in from both edges.
    void ExpectStampedPdf(const std::string& pdf, int pages, const std::vector<std::string>& texts,
                          const std::string& password = "");

    std::string product_;
};

// True when the page of `pdf` (opened with the user password, or with the
// owner password when `ownerPassword`) rendered at 72 dpi shows the mark in the
// square of `size` points whose lower right corner lies `margin` points in
// from the right and bottom edges, and nothing of it outside that square
// along the bottom of the page. `why` says what was seen.
bool MarkInBottomRightCorner(const std::string& pdf, int page, const std::string& password, bool ownerPassword,
                             double size, double margin, std::string* why);
