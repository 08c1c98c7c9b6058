// The stamp as readers see it: Ghostscript-made pages (A4 portrait and
// landscape, a crop box, each /Rotate) stamped the way the converter does it,
// rendered by pdftoppm and looked at pixel by pixel; encrypted copies checked
// with qpdf and rendered with either password; the document /ID through
// plain and encrypted saves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kx_document.h"
#include "load_fixtures.h"
#include "test_support.h"

using testsupport::ReadFile;
using testsupport::RunProcess;
using testsupport::TempDir;

namespace {

// Runs a tool that must succeed; its standard output.
std::string Tool(const std::vector<std::string>& argv)
{
    const testsupport::ProcessResult result = RunProcess(argv);
    EXPECT_EQ(result.exitCode, 0) << argv[0] << " " << argv.back() << ": " << result.err;
    return result.out;
}

// Stamps every page of `in` with `mark` as the converter does (half the
// image's pixel size in points, opacity 1, bottom right, margins 20), with
// encryption when a user password is given, and saves to `out`.
int StampFile(const std::string& in, const std::string& out, const std::string& mark, const char* user = nullptr,
              const char* owner = nullptr, int permissions = -4)
{
    Kx_Document doc;
    if (int code = doc.Open(in.c_str(), -1, "")) return code;
    if (int code = doc.LoadPages()) return code;
    Kx_ImageInfo info{};
    if (int code = Kx_GetImageInfo(mark.c_str(), &info)) return code;
    int num = 0, gen = 0;
    char name[16] = {};
    if (int code = doc.AddImage(mark.c_str(), &num, &gen, name)) return code;
    const float width = info.width * 0.5f, height = info.height * 0.5f;
    for (int i = 0; i < doc.GetPageCount(); ++i) {
        if (int code = doc.GetPage(i)->StampImage(num, gen, name, width, height, 1.0, 9, 20.0, 20.0)) return code;
    }
    if (user) {
        if (int code = doc.SetEncryption(user, owner, permissions)) return code;
    }
    return doc.Save(out.c_str(), 0);
}

// A binary PPM (P6, maxval 255) as pdftoppm writes it.
struct Picture {
    int width = 0, height = 0;
    std::string pixels;
    bool Read(const std::string& bytes)
    {
        size_t at = 0;
        auto field = [&]() {
            while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
            size_t start = at;
            while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
            return bytes.substr(start, at - start);
        };
        if (field() != "P6") return false;
        width = std::atoi(field().c_str());
        height = std::atoi(field().c_str());
        if (field() != "255") return false;
        pixels = bytes.substr(at + 1);
        return width > 0 && height > 0 && pixels.size() == static_cast<size_t>(width) * height * 3;
    }
    // The colour at (x, y) from the top left, as 0xRRGGBB; -1 outside.
    long At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height) return -1;
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return (static_cast<long>(static_cast<unsigned char>(pixels[i])) << 16) |
               (static_cast<unsigned char>(pixels[i + 1]) << 8) | static_cast<unsigned char>(pixels[i + 2]);
    }
};

bool Near(long colour, long expected)
{
    if (colour < 0) return false;
    for (int shift : {16, 8, 0}) {
        if (std::abs(((colour >> shift) & 255) - ((expected >> shift) & 255)) > 40) return false;
    }
    return true;
}

enum : long { kGreen = 0x00ff00, kRed = 0xff0000, kWhite = 0xffffff, kBlack = 0x000000 };

// The mark (40 x 20 pixels, stamped at 20 x 10 points) rendered at 144 dpi
// is 40 x 20 device pixels, its lower right corner 40 pixels in from the
// right and bottom edges. Its top left quarter is transparent (the green
// page shows), top right red, bottom left white, bottom right black: any
// turn or mirror would move the colours.
void ExpectMark(const Picture& page, const std::string& what)
{
    const int left = page.width - 80, top = page.height - 60;
    struct Probe {
        int x, y;
        long colour;
        const char* where;
    };
    const Probe probes[] = {
        {left + 10, top + 5, kGreen, "transparent quarter"}, {left + 30, top + 5, kRed, "top right"},
        {left + 10, top + 15, kWhite, "bottom left"},        {left + 30, top + 15, kBlack, "bottom right"},
        {left - 10, top + 10, kGreen, "left of the mark"},   {left + 20, top + 30, kGreen, "below the mark"},
        {left + 50, top + 10, kGreen, "right of the mark"},  {left + 20, top - 10, kGreen, "above the mark"},
    };
    for (const Probe& probe : probes) {
        const long found = page.At(probe.x, probe.y);
        EXPECT_TRUE(Near(found, probe.colour)) << what << ": " << probe.where << " is " << std::hex << found
                                               << " (page " << std::dec << page.width << "x" << page.height << ")";
    }
}

// Renders every page at 144 dpi; `passwordOption` is "-upw" or "-opw".
std::vector<Picture> Render(const std::string& pdf, const std::string& prefix, const std::string& passwordOption = "",
                            const std::string& password = "")
{
    // -cropbox: the page as readers display it.
    std::vector<std::string> argv{"pdftoppm", "-r", "144", "-cropbox"};
    if (!passwordOption.empty()) argv.insert(argv.end(), {passwordOption, password});
    argv.insert(argv.end(), {pdf, prefix});
    Tool(argv);
    std::vector<Picture> pages;
    for (int i = 1;; ++i) {
        const std::string file = prefix + "-" + std::to_string(i) + ".ppm";
        if (!testsupport::FileExists(file)) break;
        Picture picture;
        EXPECT_TRUE(picture.Read(ReadFile(file))) << file;
        pages.push_back(picture);
    }
    return pages;
}

class StampRendered : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        for (const char* tool : {"gs", "qpdf", "pdftoppm", "convert"})
            if (!testsupport::HaveTool(tool)) return;
        dir_ = new TempDir;
        // A4 portrait, A4 landscape and a page with a crop box that does not
        // start at 0 0, all painted green.
        testsupport::WriteFile(File("pages.ps"),
                               "%!PS\n"
                               "<< /PageSize [595 842] >> setpagedevice 0 1 0 setrgbcolor clippath fill showpage\n"
                               "<< /PageSize [842 595] >> setpagedevice 0 1 0 setrgbcolor clippath fill showpage\n"
                               "<< /PageSize [595 842] >> setpagedevice [ /CropBox [100 100 500 700] /PAGE pdfmark\n"
                               "0 1 0 setrgbcolor clippath fill showpage\n");
        Tool({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + File("r0.pdf"),
              File("pages.ps")});
        for (const char* turn : {"90", "180", "270"})
            Tool({"qpdf", File("r0.pdf"), std::string("--rotate=+") + turn, File(std::string("r") + turn + ".pdf")});
        // Pages, resources and all inside object streams.
        Tool({"qpdf", "--object-streams=generate", File("r270.pdf"), File("objstm.pdf")});
        Tool({"convert", "-size", "40x20", "xc:white", "-fill", "red", "-draw", "rectangle 20,0 39,9", "-fill", "black",
              "-draw", "rectangle 20,10 39,19", "-fill", "blue", "-draw", "rectangle 0,0 19,9", "-transparent", "blue",
              File("mark.gif")});
        ready_ = true;
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        if (!ready_) GTEST_SKIP() << "gs, qpdf, pdftoppm or convert is missing";
    }
    static std::string File(const std::string& name) { return dir_->file(name); }
    // The trailer's /ID as qpdf shows it.
    static std::string QpdfId(const std::string& pdf, const std::string& password = "")
    {
        const std::string trailer = Tool({"qpdf", "--password=" + password, "--show-object=trailer", pdf});
        const size_t at = trailer.find("/ID [");
        return at == std::string::npos ? "" : trailer.substr(at, trailer.find(']', at) - at + 1);
    }

    static TempDir* dir_;
    static bool ready_;
};

TempDir* StampRendered::dir_ = nullptr;
bool StampRendered::ready_ = false;

TEST_F(StampRendered, MarkIsUprightInTheDisplayedBottomRightCorner)
{
    struct Input {
        const char* name;
        bool turned;  // a quarter turn
    };
    const Input inputs[] = {{"r0", false}, {"r90", true}, {"r180", false}, {"r270", true}, {"objstm", true}};
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        const std::string in = File(std::string(input.name) + ".pdf");
        const std::string out = File(std::string("stamped-") + input.name + ".pdf");
        ASSERT_EQ(StampFile(in, out, File("mark.gif")), 0);
        Tool({"qpdf", "--check", out});
        const std::vector<Picture> pages = Render(out, File(std::string("page-") + input.name));
        ASSERT_EQ(pages.size(), 3u);
        // Displayed sizes in points: portrait, landscape, the crop box;
        // exchanged by a quarter turn.
        const bool turned = input.turned;
        const int sizes[3][2] = {{595, 842}, {842, 595}, {400, 600}};
        for (int i = 0; i < 3; ++i) {
            const int w = sizes[i][turned ? 1 : 0], h = sizes[i][turned ? 0 : 1];
            EXPECT_NEAR(pages[i].width, w * 2, 1) << "page " << i;
            EXPECT_NEAR(pages[i].height, h * 2, 1) << "page " << i;
            ExpectMark(pages[i], std::string("page ") + std::to_string(i + 1));
        }
    }
}

TEST_F(StampRendered, EncryptedCopyOpensWithEitherPassword)
{
    const std::string out = File("encrypted.pdf");
    ASSERT_EQ(StampFile(File("r90.pdf"), out, File("mark.gif"), "user", "owner", -60), 0);
    for (const char* password : {"user", "owner"}) {
        const testsupport::ProcessResult check = RunProcess({"qpdf", "--check", std::string("--password=") + password, out});
        EXPECT_EQ(check.exitCode, 0) << password << check.out << check.err;
        const std::string shown = Tool({"qpdf", "--show-encryption", std::string("--password=") + password, out});
        EXPECT_NE(shown.find("R = 3\n"), std::string::npos) << shown;
        EXPECT_NE(shown.find("P = -60\n"), std::string::npos) << shown;
        const std::string json = Tool({"qpdf", "--json", "--json-key=encrypt", std::string("--password=") + password, out});
        EXPECT_NE(json.find("\"bits\": 128"), std::string::npos) << json;
        EXPECT_NE(json.find("\"method\": \"RC4\""), std::string::npos) << json;
        const std::vector<Picture> pages =
            Render(out, File(std::string("enc-") + password), password[0] == 'u' ? "-upw" : "-opw", password);
        ASSERT_EQ(pages.size(), 3u) << password;
        for (const Picture& page : pages) ExpectMark(page, password);
    }
    EXPECT_EQ(ReadFile(out).rfind("%PDF-1.7\n", 0), 0u);  // Ghostscript's version, already above 1.4
    // Nothing opens without a password.
    EXPECT_NE(RunProcess({"qpdf", "--check", out}).exitCode, 0);
}

TEST_F(StampRendered, InputIdSurvivesPlainAndEncryptedSaves)
{
    const std::string id = QpdfId(File("r0.pdf"));
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(StampFile(File("r0.pdf"), File("id-plain.pdf"), File("mark.gif")), 0);
    EXPECT_EQ(QpdfId(File("id-plain.pdf")), id);
    ASSERT_EQ(StampFile(File("r0.pdf"), File("id-enc.pdf"), File("mark.gif"), "u", "o", -4), 0);
    EXPECT_EQ(QpdfId(File("id-enc.pdf"), "u"), id);
}

// The bytes of the first stream in `file` (between "stream\n" and
// "endstream").
std::string FirstStreamBytes(const std::string& file)
{
    const size_t start = file.find("stream\n");
    if (start == std::string::npos) return {};
    const size_t end = file.find("endstream", start);
    return file.substr(start + 7, end - start - 7);
}

TEST_F(StampRendered, DocumentsWithoutIdGetTheirOwnKeyStream)
{
    // The same document, without /ID, encrypted twice with the same
    // passwords: a shared /ID would give both the same RC4 key stream.
    loadtest::PdfWriter pdf = loadtest::SmallDocument();
    pdf.StartXref(pdf.ClassicAll(6, "/Root 1 0 R /Info 5 0 R"));
    testsupport::WriteFile(File("noid.pdf"), pdf.bytes);
    std::string ids[2], streams[2];
    for (int i = 0; i < 2; ++i) {
        const std::string out = File("noid-" + std::to_string(i) + ".pdf");
        Kx_Document doc;
        ASSERT_EQ(doc.Open(File("noid.pdf").c_str(), -1, ""), 0);
        ASSERT_EQ(doc.LoadPages(), 0);
        ASSERT_EQ(doc.SetEncryption("same", "same-owner", -4), 0);
        ASSERT_EQ(doc.Save(out.c_str(), 0), 0);
        EXPECT_EQ(RunProcess({"qpdf", "--check", "--password=same", out}).exitCode, 0);
        ids[i] = QpdfId(out, "same");
        streams[i] = FirstStreamBytes(ReadFile(out));
        EXPECT_EQ(loadtest::QpdfStreamData(out, 4, 0, "same"), loadtest::SmallContent());
    }
    EXPECT_FALSE(ids[0].empty());
    EXPECT_NE(ids[0], ids[1]);
    ASSERT_FALSE(streams[0].empty());
    EXPECT_NE(streams[0], streams[1]);
}

}  // namespace
