/*
 * Sets up the conversion-run fixture and checks the PDFs the product writes. SetUp prepares the
 * route fixture, installs the product with the setup script, and speeds up the run's timed pauses.
 * Run drives the main dialog through drops, option clicks and Start while a Ghostscript trace is
 * installed, then collects the list rows, the message boxes shown during the run and the trace
 * events. The PDF checks run qpdf, pdfinfo, pdftotext and pdftoppm, and MarkInBottomRightCorner
 * scans the rendered PPM for the mark's two colours.
 */
#include "conversion_run_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <sstream>

#include <windows.h>

#include "GhostscriptDriver.h"

using testsupport::RunProcess;

void ConversionRunTest::SetUp()
{
    PrintRouteTest::SetUp();
    // Only tests whose UsesOffice is false get the fake printer registered; office tests keep the
    // real printing program.
    SetUpProduct(/*standInPrinter=*/!UsesOffice());
    // The run's own pauses (300 ms a status, 100 ms around file moves) are
    // kept, only faster.
    LumetraTimeSeam_SetSpeed(10);
}

void ConversionRunTest::SetUpProduct(bool standInPrinter)
{
    product_ = files_.file("product");
    // The env prefix sets the platform root and product folder only for the script's process; the
    // binary folder is the script's argument.
    auto setup = RunProcess({"env", "LUMETRA_PLATFORM_ROOT=" + root_.path(), "LUMETRA_PRODUCT_DIR=" + product_,
                             "bash", testsupport::SourceDir() + "/scripts/setup-product.sh",
                             testsupport::BinaryDir()});
    // A failed ASSERT here returns from SetUpProduct alone, so RegisterFakePrinter is skipped but
    // the caller's SetUp goes on.
    ASSERT_EQ(0, setup.exitCode) << setup.out << setup.err;
    if (standInPrinter)
        RegisterFakePrinter();
}

std::string ConversionRunTest::MakeDocument(const std::string& name, const std::vector<std::string>& pages)
{
    // Each text becomes one page, drawn 72 points in and 720 points up, then ended by showpage.
    std::string ps = "%!PS-Adobe-3.0\n/Helvetica findfont 14 scalefont setfont\n";
    for (const std::string& text : pages)
        ps += "72 720 moveto (" + text + ") show showpage\n";
    ps += "%%EOF\n";
    std::string path = files_.file(name);
    testsupport::WriteFile(path, ps);
    return path;
}

RunOutcome ConversionRunTest::Run(const std::vector<std::string>& documents, const RunOptions& options,
                                  const std::function<void(HWND)>& duringFeed,
                                  const std::function<void(HWND, const char*)>& atMoment)
{
    RunOutcome outcome;
    RunMainDialog([&](CVemoConverterDlg&, HWND dlg) {
        HWND list = seam::Control(dlg, IDC_LIST_JOBS);
        if (!documents.empty()) {
            EXPECT_TRUE(seam::DropFiles(list, documents));
        }
        // The browser's answer is set before the click that opens it, so the browser finds the
        // folder waiting.
        if (options.chosenFolderMode) {
            EXPECT_TRUE(seam::Click(dlg, IDC_RADIO_CHOSEN_FOLDER));
            // The folder field is read-only: a folder comes from the browser.
            if (!options.chosenFolder.empty()) {
                seam::AnswerFolderBrowser(options.chosenFolder);
                EXPECT_TRUE(seam::Click(dlg, IDC_BTN_BROWSE_FOLDER));
            }
        }
        if (!options.openPassword.empty()) {
            EXPECT_TRUE(seam::Type(dlg, IDC_EDIT_OPEN_PASSWORD, options.openPassword));
        }
        if (!options.modifyPassword.empty()) {
            EXPECT_TRUE(seam::Type(dlg, IDC_EDIT_MODIFY_PASSWORD, options.modifyPassword));
        }
        for (int box : options.boxes)
            EXPECT_TRUE(seam::Click(dlg, box));
        if (atMoment)
            atMoment(dlg, "before");

        // The trace is installed only around the Start click, so its events and pump callbacks
        // come from this run alone.
        GhostscriptTrace trace;
        trace.onPump = [&] {
            if (duringFeed)
                duringFeed(dlg);
            if (atMoment)
                atMoment(dlg, "during");
        };
        SetGhostscriptTrace(&trace);
        // Boxes shown before Start are counted here so that outcome.boxes holds only the ones the
        // run raised.
        const size_t shownBefore = seam::ShownMessageBoxes().size();
        seam::Click(dlg, IDC_BTN_START);
        SetGhostscriptTrace(nullptr);

        // at() throws when a row has fewer than two columns.
        for (const auto& row : seam::ListRows(list)) {
            outcome.paths.push_back(row.at(0));
            outcome.statuses.push_back(row.at(1));
        }
        const auto& shown = seam::ShownMessageBoxes();
        for (size_t i = shownBefore; i < shown.size(); ++i)
            outcome.boxes.emplace_back(shown[i].caption, shown[i].text);
        // The Start button's enabled state is taken as the sign that the inputs came back after
        // the run.
        outcome.inputsEnabledAfter = seam::IsEnabled(seam::Control(dlg, IDC_BTN_START));
        outcome.ghostscriptEvents = trace.events;
        if (atMoment)
            atMoment(dlg, "after");
    });
    return outcome;
}

void ConversionRunTest::SetDevice(const std::string& device)
{
    WriteProfileStringA("windows", "device", device.c_str());
}

std::string ConversionRunTest::Device()
{
    char device[255];
    // The value is cut to 254 characters plus the NUL; "(missing)" comes back when the key is
    // absent.
    GetProfileStringA("windows", "device", "(missing)", device, sizeof device);
    return device;
}

std::string ConversionRunTest::Encryption(const std::string& pdf, const std::string& password)
{
    auto shown = RunProcess({"qpdf", "--password=" + password, "--show-encryption", pdf});
    return shown.out + shown.err;
}

std::string ConversionRunTest::EncryptionJson(const std::string& pdf, const std::string& password)
{
    return RunProcess({"qpdf", "--password=" + password, "--json", "--json-key=encrypt", pdf}).out;
}

std::string ConversionRunTest::PageText(const std::string& pdf, int page, const std::string& password,
                                        bool ownerPassword)
{
    // The same page given to -f and -l limits the text to one page; "-" as the output sends it to
    // standard output, which comes back as out.
    std::vector<std::string> argv = {"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page)};
    if (!password.empty()) {
        argv.push_back(ownerPassword ? "-opw" : "-upw");
        argv.push_back(password);
    }
    argv.push_back(pdf);
    argv.push_back("-");
    return RunProcess(argv).out;
}

void ConversionRunTest::ExpectStampedPdf(const std::string& pdf, int pages, const std::vector<std::string>& texts,
                                         const std::string& password)
{
    ASSERT_TRUE(testsupport::FileExists(pdf)) << pdf;
    auto check = RunProcess({"qpdf", "--password=" + password, "--check", pdf});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    auto info = RunProcess({"pdfinfo", "-upw", password, pdf});
    // The trailing newline keeps a count of 1 from matching a line reading 12.
    EXPECT_NE(info.out.find("Pages:           " + std::to_string(pages) + "\n"), std::string::npos) << info.out;
    for (int page = 1; page <= pages; ++page) {
        // Pages past the end of texts get only the mark check.
        if (page <= int(texts.size())) {
            EXPECT_NE(PageText(pdf, page, password).find(texts[size_t(page - 1)]), std::string::npos)
                << pdf << " page " << page;
        }
        std::string why;
        EXPECT_TRUE(MarkInBottomRightCorner(pdf, page, password, false, 20.0, 20.0, &why))
            << pdf << " page " << page << ": " << why;
    }
}

namespace {

struct Rgb {
    int r, g, b;
};

// A binary PPM (P6, maxval 255).
struct Picture {
    int width = 0, height = 0;
    std::string pixels;
    Rgb At(int x, int y) const
    {
        // Rows are stored top to bottom, 3 bytes a pixel: at width 612, pixel (2, 1) starts at
        // (612 + 2) * 3 = 1842.
        size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
        // The bytes pass through uint8_t so values of 128 and above stay positive.
        return {uint8_t(pixels[i]), uint8_t(pixels[i + 1]), uint8_t(pixels[i + 2])};
    }
};

bool ReadPpm(const std::string& path, Picture* picture)
{
    std::string bytes = testsupport::ReadFile(path);
    std::istringstream in(bytes);
    std::string magic;
    int maxval = 0;
    in >> magic >> picture->width >> picture->height >> maxval;
    if (magic != "P6" || maxval != 255 || picture->width <= 0 || picture->height <= 0)
        return false;
    // A single whitespace byte follows maxval, so the pixels start one byte after the read
    // position.
    size_t start = size_t(in.tellg()) + 1;
    size_t size = size_t(picture->width) * size_t(picture->height) * 3;
    // A file too short for width * height * 3 bytes is rejected.
    if (bytes.size() < start + size)
        return false;
    picture->pixels = bytes.substr(start, size);
    return true;
}

// The mark's two colours, #1d5fa6 and #f2a413, allowing for smoothing.
bool IsMarkBlue(Rgb c) { return c.r < 90 && c.g > 60 && c.g < 140 && c.b > 130; }
bool IsMarkOrange(Rgb c) { return c.r > 200 && c.g > 130 && c.g < 190 && c.b < 80; }

}  // namespace

bool MarkInBottomRightCorner(const std::string& pdf, int page, const std::string& password, bool ownerPassword,
                             double size, double margin, std::string* why)
{
    testsupport::TempDir dir;
    // At 72 dpi one pixel is one point, so size and margin serve as pixel counts; -singlefile
    // names the output page.ppm with no page number.
    std::vector<std::string> argv = {"pdftoppm", "-r", "72", "-f", std::to_string(page), "-l",
                                     std::to_string(page), "-singlefile"};
    if (!password.empty()) {
        argv.push_back(ownerPassword ? "-opw" : "-upw");
        argv.push_back(password);
    }
    argv.push_back(pdf);
    argv.push_back(dir.file("page"));
    auto rendered = RunProcess(argv);
    Picture picture;
    if (rendered.exitCode != 0 || !ReadPpm(dir.file("page.ppm"), &picture)) {
        *why = "not rendered: " + rendered.err;
        return false;
    }
    // For a 612x792 page with margin 20 and size 20: right 592, left 572, bottom 772, top 752, so
    // rows 752 to 771 are scanned.
    const int right = picture.width - int(margin), left = right - int(size);
    const int bottom = picture.height - int(margin), top = bottom - int(size);
    long blue = 0, orange = 0, strayBelow = 0;
    double blueX = 0, blueY = 0, orangeX = 0, orangeY = 0;
    for (int y = top; y < bottom; ++y) {
        // The whole width of the band is scanned so that mark colours beside the square count as
        // stray.
        for (int x = 0; x < picture.width; ++x) {
            Rgb c = picture.At(x, y);
            bool mark = IsMarkBlue(c) || IsMarkOrange(c);
            // Columns left - 1 through right are inside, one column wider than size on the left.
            if (x < left - 1 || x > right) {
                strayBelow += mark;
                continue;
            }
            if (IsMarkBlue(c)) {
                ++blue;
                blueX += x;
                blueY += y;
            } else if (IsMarkOrange(c)) {
                ++orange;
                orangeX += x;
                orangeY += y;
            }
        }
    }
    std::ostringstream seen;
    seen << "page " << picture.width << "x" << picture.height << ", blue " << blue << ", orange " << orange
         << ", mark pixels elsewhere along the bottom " << strayBelow;
    *why = seen.str();
    // At least 40 blue and 8 orange pixels are needed, and a single stray pixel fails; this also
    // keeps both divisors below non-zero.
    if (blue < 40 || orange < 8 || strayBelow != 0)
        return false;
    // Upright: the orange block sits above and to the right of the blue L's
    // centre of mass.
    blueX /= double(blue);
    blueY /= double(blue);
    orangeX /= double(orange);
    orangeY /= double(orange);
    *why += orangeX > blueX && orangeY < blueY ? ", upright" : ", not upright";
    return orangeX > blueX && orangeY < blueY;
}
