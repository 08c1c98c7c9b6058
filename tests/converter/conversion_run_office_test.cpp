// The whole product at work: real office documents (made at test time,
// Korean text included) dropped on the job list and converted by Start
// through LibreOffice, the spooler and port monitor, Ghostscript, the
// stamp and the encryption step. Screenshots of the job list before,
// during and after the run go to the screenshot folder.
#include "conversion_run_fixture.h"

#include <sys/stat.h>

#include <chrono>
#include <random>
#include <set>

namespace {

using testsupport::FileExists;
using testsupport::RunProcess;

const char kFlatText[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
    "<office:body><office:text><text:p>Lumetra word document 한국어 문서</text:p></office:text></office:body>"
    "</office:document>\n";

const char kFlatPresentation[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.presentation\">\n"
    "<office:body><office:presentation>\n"
    "<draw:page draw:name=\"p1\"><draw:frame svg:x=\"2cm\" svg:y=\"2cm\" svg:width=\"20cm\" svg:height=\"3cm\">"
    "<draw:text-box><text:p>Lumetra slide 슬라이드</text:p></draw:text-box></draw:frame></draw:page>\n"
    "</office:presentation></office:body></office:document>\n";

class ConversionRunOfficeTest : public ConversionRunTest {
protected:
    bool UsesOffice() const override { return true; }

    void SetUp() override
    {
        if (!testsupport::HaveTool("soffice"))
            GTEST_SKIP() << "LibreOffice is not installed";
        ConversionRunTest::SetUp();
    }

    // `source` converted by LibreOffice (its own profile) to `format`.
    std::string Convert(const std::string& source, const std::string& format, const std::string& filter = "")
    {
        std::vector<std::string> argv = {"soffice", "-env:UserInstallation=file://" + files_.file("profile"),
                                         "--headless"};
        if (!filter.empty()) argv.push_back("--infilter=" + filter);
        for (const std::string& arg : {std::string("--convert-to"), format, std::string("--outdir"),
                                       files_.path(), source})
            argv.push_back(arg);
        auto made = RunProcess(argv);
        std::string target = source.substr(0, source.rfind('.')) + "." + format;
        EXPECT_TRUE(FileExists(target)) << made.out << made.err;
        return target;
    }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        std::string path = files_.file(name);
        testsupport::WriteFile(path, bytes);
        return path;
    }
};

TEST_F(ConversionRunOfficeTest, OfficeDocumentsBecomeStampedEncryptedPdfs)
{
    struct Document {
        std::string path;
        std::string latin;   // words every route keeps
        std::string korean;  // words the routes keep where LibreOffice's PDF carries them
    };
    std::vector<Document> documents = {
        {Convert(Write("word.fodt", kFlatText), "docx"), "Lumetra word document", "한국어 문서"},
        {Write("letter.rtf", "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Helvetica;}}\\f0 Lumetra rich text "
                             "\\uc1\\u54620?\\u44544?\\par}"),
         "Lumetra rich text", "한글"},
        {Convert(Write("sheet.csv", "Lumetra,sheet\n표,계산\n"), "xlsx", "CSV:44,34,76"), "Lumetra", "계산"},
        {Convert(Write("slides.fodp", kFlatPresentation), "pptx"), "Lumetra slide", "슬라이드"},
        {files_.file("hangul.hwp"), "Lumetra HWP document", "한글 문서입니다"},
    };
    auto hwp = RunProcess({"python3", testsupport::SourceDir() + "/../shared/tools/make_hwp3.py",
                           documents.back().path, "Lumetra HWP document", "한글 문서입니다"});
    ASSERT_TRUE(FileExists(documents.back().path)) << hwp.err;
    std::vector<std::string> paths;
    for (const Document& document : documents) paths.push_back(document.path);

    SetDevice("Office,winspool,LPT1:");
    const std::string shots = CONVERTER_SCREENSHOT_DIR;
    mkdir(shots.c_str(), 0755);
    bool duringTaken = false;
    RunOptions options;
    options.openPassword = "open1";
    options.modifyPassword = "owner";
    options.boxes = {IDC_CHK_ALLOW_PRINT};
    RunOutcome run = Run(paths, options, {}, [&](HWND dlg, const char* moment) {
        if (std::string(moment) == "during") {
            if (duringTaken) return;
            duringTaken = true;
        }
        seam::SaveGrab(dlg, shots + "/conversion_run_" + moment + ".png");
    });

    EXPECT_EQ(run.statuses, std::vector<std::string>(documents.size(), "변환완료"));
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(Device(), "Office,winspool,LPT1:");
    for (const Document& document : documents) {
        const std::string pdf = document.path + ".pdf";
        SCOPED_TRACE(pdf);
        EXPECT_FALSE(FileExists(document.path + ".tmp"));
        ASSERT_TRUE(FileExists(pdf));
        std::string shown = Encryption(pdf, "owner");
        EXPECT_NE(shown.find("R = 3\n"), std::string::npos) << shown;
        EXPECT_NE(shown.find("P = -60\n"), std::string::npos) << shown;
        auto check = RunProcess({"qpdf", "--password=open1", "--check", pdf});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        std::string text = PageText(pdf, 1, "open1");
        EXPECT_NE(text.find(document.latin), std::string::npos) << text;
        EXPECT_NE(text.find(document.korean), std::string::npos) << text;
        std::string why;
        EXPECT_TRUE(MarkInBottomRightCorner(pdf, 1, "open1", false, 20.0, 20.0, &why)) << why;
    }
    EXPECT_FALSE(FileExists(root_.path() + "/windows/temp.ps"));
}

// A damaged presentation (random bytes named .pptx) that LibreOffice cannot
// load, alone in the list: the printing program still ends its job on the
// printer, so the route takes the empty capture file over at once and the
// row fails at the end-marker check, long before the "printto" route would
// give up waiting for a file (181 seconds). Time runs at its own pace here.
TEST_F(ConversionRunOfficeTest, DamagedPresentationFailsItsRowInSeconds)
{
    LumetraTimeSeam_SetSpeed(1);
    std::mt19937 random(20240611);
    std::string bytes(30 * 1024, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    const std::string pptx = Write("damaged.pptx", bytes);

    const auto started = std::chrono::steady_clock::now();
    RunOutcome run = Run({pptx});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    EXPECT_EQ(run.statuses, std::vector<std::string>{"변환실패"});
    EXPECT_LT(seconds, 60.0);
    EXPECT_TRUE(run.inputsEnabledAfter);
    EXPECT_FALSE(FileExists(pptx + ".tmp"));
    EXPECT_FALSE(FileExists(pptx + ".pdf"));
    EXPECT_FALSE(FileExists(CapturePath()));
    EXPECT_FALSE(FileExists(CapturePath() + "t"));
    EXPECT_TRUE(UncapturedJobs().empty());
}

}  // namespace
