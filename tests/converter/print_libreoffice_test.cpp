// The port routes end to end: the product's set-up, the real printing
// program behind the shell verbs printing through LibreOffice, the spooler
// and the port monitor with the capture handshake, then Ghostscript turning
// the temporary file into a PDF that shows the document's pages.
#include <cstdio>

#include <string>
#include <vector>

#include <objbase.h>
#include <windows.h>

#include "ghostscript_test_support.h"
#include "print_route_fixture.h"

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunProcess;
using testsupport::WriteFile;

namespace {

// Two slides with Latin and Korean text, as a flat OpenDocument presentation.
const char kSlides[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\""
    " office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.presentation\">\n"
    "<office:body><office:presentation>\n"
    "<draw:page draw:name=\"p1\"><draw:frame svg:x=\"2cm\" svg:y=\"2cm\" svg:width=\"20cm\" svg:height=\"3cm\">"
    "<draw:text-box><text:p>Lumetra slide one 첫 번째 슬라이드</text:p></draw:text-box></draw:frame></draw:page>\n"
    "<draw:page draw:name=\"p2\"><draw:frame svg:x=\"2cm\" svg:y=\"2cm\" svg:width=\"20cm\" svg:height=\"3cm\">"
    "<draw:text-box><text:p>Second slide 두 번째</text:p></draw:text-box></draw:frame></draw:page>\n"
    "</office:presentation></office:body></office:document>\n";

class LibreOfficeRouteTest : public PrintRouteTest {
protected:
    void SetUp() override
    {
        PrintRouteTest::SetUp();
        if (!testsupport::HaveTool("soffice"))
            GTEST_SKIP() << "LibreOffice is not installed";
        product_ = files_.file("product");
        auto setup = RunProcess({"env", "LUMETRA_PLATFORM_ROOT=" + root_.path(), "LUMETRA_PRODUCT_DIR=" + product_,
                                 "bash", testsupport::SourceDir() + "/scripts/setup-product.sh",
                                 testsupport::BinaryDir()});
        ASSERT_EQ(0, setup.exitCode) << setup.out << setup.err;
        g_gsLibPath = (product_ + "/lib").c_str();
    }

    // LibreOffice in a profile of its own, so it never meets the printing
    // program's instances.
    std::vector<std::string> Office(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {"soffice", "-env:UserInstallation=file://" + files_.file("profile"),
                                         "--headless"};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    // A .pptx converted by LibreOffice from the flat presentation.
    std::string MakePresentation(const std::string& stem)
    {
        std::string flat = files_.file(stem + ".fodp");
        WriteFile(flat, kSlides);
        auto result = RunProcess(Office({"--convert-to", "pptx", "--outdir", files_.path(), flat}));
        std::string pptx = files_.file(stem + ".pptx");
        EXPECT_TRUE(FileExists(pptx)) << result.out << result.err;
        return pptx;
    }

    // LibreOffice's own PDF export of the document.
    std::string ExportPdf(const std::string& document)
    {
        std::string outdir = files_.file("export");
        RunProcess({"mkdir", "-p", outdir});
        auto result = RunProcess(Office({"--convert-to", "pdf", "--outdir", outdir, document}));
        std::string name = document.substr(document.rfind('/') + 1);
        std::string pdf = outdir + "/" + name.substr(0, name.rfind('.')) + ".pdf";
        EXPECT_TRUE(FileExists(pdf)) << result.out << result.err;
        return pdf;
    }

    // The temporary file through Ghostscript's pdfwrite, as the run does it.
    static std::string ToPdf(const std::string& postscript)
    {
        std::string pdf = postscript + ".pdf";
        auto result = RunProcess({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite",
                                  "-sOutputFile=" + pdf, postscript});
        EXPECT_EQ(0, result.exitCode) << result.err;
        return pdf;
    }

    static std::string Info(const std::string& pdf, const char* key)
    {
        return gstest::InfoField(RunProcess({"pdfinfo", pdf}).out, key);
    }

    // Width and height of page 1 in whole points ("595.304 x 841.89 pts" and
    // "595 x 842 pts" are the same A4 page).
    static std::string PageSize(const std::string& pdf)
    {
        double width = 0, height = 0;
        sscanf(Info(pdf, "Page size").c_str(), "%lf x %lf", &width, &height);
        return std::to_string(static_cast<long>(width + 0.5)) + " x " +
               std::to_string(static_cast<long>(height + 0.5));
    }

    // True when the page, rendered in grey, has dark pixels (it shows something).
    static bool PageShowsSomething(const std::string& pdf, int page)
    {
        auto result = RunProcess({"pdftoppm", "-gray", "-r", "30", "-f", std::to_string(page), "-l",
                                  std::to_string(page), pdf});
        const std::string& pgm = result.out;
        // "P5\n<width> <height>\n255\n", then one byte a pixel.
        size_t header = 0;
        for (int lines = 0; lines < 3 && header < pgm.size(); ++header)
            if (pgm[header] == '\n')
                ++lines;
        for (size_t i = header; i < pgm.size(); ++i)
            if (static_cast<unsigned char>(pgm[i]) < 160)
                return true;
        return false;
    }

    void ExpectCaptureEnded()
    {
        EXPECT_EQ(1, ProductDword("Ask Name"));
        EXPECT_NE(-1, ProductDword("Tick Count"));
        std::string psFileName;
        EXPECT_TRUE(GetProductValue("PSFileName", &psFileName));
        EXPECT_EQ(CapturePath(), psFileName);
        EXPECT_FALSE(FileExists(CapturePath()));
        EXPECT_TRUE(UncapturedJobs().empty());
    }

    std::string product_;
};

}  // namespace

TEST_F(LibreOfficeRouteTest, PresentationPrintsThroughPrintToAndTheMonitor)
{
    std::string pptx = MakePresentation("발표 자료");
    ConvertJob job = JobFor(pptx);
    ASSERT_EQ(1, PrintDocumentToPostScript(job));
    ExpectCaptureEnded();

    std::string pdf = ToPdf(job.tempPath.GetString());
    std::string exported = ExportPdf(pptx);
    EXPECT_EQ("2", Info(pdf, "Pages"));
    EXPECT_EQ(Info(exported, "Pages"), Info(pdf, "Pages"));
    EXPECT_EQ(PageSize(exported), PageSize(pdf));
    EXPECT_TRUE(PageShowsSomething(pdf, 1));
    EXPECT_TRUE(PageShowsSomething(pdf, 2));
    std::string text = RunProcess({"pdftotext", pdf, "-"}).out;
    EXPECT_NE(std::string::npos, text.find("Lumetra slide one")) << text;
    EXPECT_NE(std::string::npos, text.find("두 번째")) << text;
}

TEST_F(LibreOfficeRouteTest, HwpDocumentPrintsThroughTheShellVerbPrint)
{
    std::string hwp = files_.file("한글 문서.hwp");
    auto made = RunProcess({"python3", testsupport::SourceDir() + "/../shared/tools/make_hwp3.py", hwp,
                            "Lumetra HWP document", "한글 문서입니다"});
    ASSERT_TRUE(FileExists(hwp)) << made.err;
    WriteProfileStringA("windows", "device", "Office,winspool,LPT1:");
    ConvertJob job = JobFor(hwp);
    ASSERT_EQ(1, PrintDocumentToPostScript(job));
    ExpectCaptureEnded();
    char device[256];
    GetProfileStringA("windows", "device", "", device, sizeof device);
    EXPECT_STREQ("Office,winspool,LPT1:", device);

    std::string pdf = ToPdf(job.tempPath.GetString());
    EXPECT_EQ("1", Info(pdf, "Pages"));
    EXPECT_EQ(PageSize(ExportPdf(hwp)), PageSize(pdf));
    EXPECT_TRUE(PageShowsSomething(pdf, 1));
    std::string text = RunProcess({"pdftotext", pdf, "-"}).out;
    EXPECT_NE(std::string::npos, text.find("Lumetra HWP document")) << text;
}

// Without LibreOffice the printing program prints nothing (it ends the print
// with a job without data): the port routes fail at the end-marker check.
TEST_F(LibreOfficeRouteTest, WithoutLibreOfficeThePortRoutesFail)
{
    setenv("LUMETRA_OFFICE_PROGRAM", files_.file("no-office").c_str(), 1);
    LumetraTimeSeam_SetSpeed(100);
    std::string pptx = files_.file("deck.pptx");
    WriteFile(pptx, "PK not really a presentation");
    EXPECT_EQ(-2, PrintDocumentToPostScript(JobFor(pptx)));
    std::string hwp = files_.file("doc.hwp");
    WriteFile(hwp, "HWP Document File V3.00");
    EXPECT_EQ(-2, PrintDocumentToPostScript(JobFor(hwp)));
    EXPECT_EQ(1, ProductDword("Ask Name"));
    EXPECT_TRUE(UncapturedJobs().empty());
}

// Random bytes named .pptx: LibreOffice cannot load them as a presentation,
// nothing is printed, the route returns and the check fails.
TEST_F(LibreOfficeRouteTest, RandomBytesNamedPptxFailTheCheck)
{
    LumetraTimeSeam_SetSpeed(2);
    std::string pptx = files_.file("random.pptx");
    std::string bytes;
    for (int i = 0; i < 4096; ++i)
        bytes += static_cast<char>((i * 7919 + 13) & 0xFF);
    WriteFile(pptx, bytes);
    EXPECT_EQ(-2, PrintDocumentToPostScript(JobFor(pptx)));
    EXPECT_EQ(1, ProductDword("Ask Name"));
    EXPECT_TRUE(UncapturedJobs().empty());
}

// The Word and Excel rows through the automation servers that the set-up
// registered, printing into the temporary file themselves.
TEST_F(LibreOfficeRouteTest, WordAndExcelRowsPrintThroughTheServers)
{
    // COM as the main dialog starts it.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(NULL)));
    std::string text = files_.file("letter.txt");
    WriteFile(text, "Lumetra letter\n편지입니다\n");
    std::string csv = files_.file("sheet.csv");
    WriteFile(csv, "Lumetra,sheet\n1,2\n");
    RunProcess(Office({"--convert-to", "docx", "--outdir", files_.path(), text}));
    RunProcess(Office({"--convert-to", "xlsx", "--outdir", files_.path(), csv}));
    for (const char* name : {"letter.docx", "sheet.xlsx"}) {
        SCOPED_TRACE(name);
        std::string document = files_.file(name);
        ASSERT_TRUE(FileExists(document));
        ConvertJob job = JobFor(document);
        EXPECT_EQ(1, PrintDocumentToPostScript(job));
        std::string pdf = ToPdf(job.tempPath.GetString());
        EXPECT_EQ("1", Info(pdf, "Pages"));
        EXPECT_TRUE(PageShowsSomething(pdf, 1));
    }
    EXPECT_TRUE(ShownBoxTexts().empty());
    CoUninitialize();
}
