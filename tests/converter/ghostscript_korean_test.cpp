// Korean text in CID fonts that Ghostscript's own map lacks (Batang, 바탕,
// Gulim, Malgun Gothic ... with Korean CMaps) comes out of the driver as
// glyphs of the Korean fonts that the product's cidfmap names, not Courier.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "GhostscriptDriver.h"
#include "VemoConverterApp.h"
#include "VemoConverterDlg.h"
#include "ghostscript_test_support.h"
#include "test_support.h"

using testsupport::ReadFile;
using testsupport::RunProcess;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// "안녕하세요" in the Korean Windows code page (KSCms-UHC) and in UCS-2.
const char kHelloUhcHex[] = "BEC8B3E7C7CFBCBCBFE4";
const char kHelloUcs2Hex[] = "C548B155D558C138C694";
const char kHello[] = "안녕하세요";

struct KoreanFontCase {
    const char* what;
    std::string nameHex;   // the font name's bytes, hex
    const char* cmap;
    const char* textHex;
};

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

const std::vector<KoreanFontCase>& Cases()
{
    static const std::vector<KoreanFontCase> cases = {
        {"Batang", Hex("Batang"), "KSCms-UHC-H", kHelloUhcHex},
        {"바탕 in the Korean code page", "B9D9C5C1", "KSCms-UHC-H", kHelloUhcHex},
        {"Gulim", Hex("Gulim"), "KSC-EUC-H", kHelloUhcHex},
        {"굴림 in UTF-8", Hex("굴림"), "KSCms-UHC-H", kHelloUhcHex},
        {"Malgun Gothic, bold", Hex("Malgun Gothic,Bold"), "KSCms-UHC-H", kHelloUhcHex},
        {"Dotum with a Unicode CMap", Hex("Dotum"), "UniKS-UCS2-H", kHelloUcs2Hex},
        {"GulimChe", Hex("GulimChe"), "KSCms-UHC-H", kHelloUhcHex},
        {"HYSMyeongJo-Medium", Hex("HYSMyeongJo-Medium"), "KSCms-UHC-H", kHelloUhcHex},
    };
    return cases;
}

// One line per case: the composite font "<name>-<CMap>" made by findfont.
std::string KoreanPostScript()
{
    std::string ps = "%!PS-Adobe-3.0\n<< /PageSize [400 500] >> setpagedevice\n";
    int y = 470;
    for (const KoreanFontCase& c : Cases()) {
        ps += "<" + c.nameHex + Hex(std::string("-") + c.cmap) + "> cvn findfont 20 scalefont setfont\n";
        ps += "20 " + std::to_string(y) + " moveto <" + c.textHex + "> show\n";
        y -= 50;
    }
    return ps + "showpage\n";
}

class GhostscriptKoreanTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir();
        // A parent folder whose name holds "fonts" must not disturb the
        // resource folder; a space must not split anything.
        setup_ = new gstest::ProductSetup{dir_->path() + "/my fonts/product", dir_->path() + "/root"};
        auto result = gstest::RunGhostscriptSetup(*setup_);
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    }
    static void TearDownTestSuite()
    {
        delete setup_;
        delete dir_;
    }

    // Converts `ps` through the driver with the given Ghostscript folders.
    std::string Convert(const std::string& ps, const std::string& libPath, const std::string& fontPath)
    {
        g_gsLibPath = libPath.c_str();
        g_gsFontPath = fontPath.c_str();
        std::string psPath = dir_->file("korean.tmp");
        std::string pdf = dir_->file("korean.pdf");
        WriteFile(psPath, ps);
        CVemoConverterDlg dialog;
        dialog.StartGhostscript(pdf.c_str());
        EXPECT_EQ(dialog.FeedGhostscript(psPath.c_str(), pdf.c_str()), 1);
        EXPECT_TRUE(testsupport::FileExists(pdf));
        return pdf;
    }

    // PostScript names of the fonts that the product's cidfmap points at.
    static std::set<std::string> MappedFontNames()
    {
        std::string map = ReadFile(setup_->libPath() + "/cidfmap");
        std::set<std::string> names;
        std::regex path(R"(/Path \(([^)]*)\))");
        for (auto it = std::sregex_iterator(map.begin(), map.end(), path); it != std::sregex_iterator(); ++it) {
            auto query = RunProcess({"fc-query", "-f", "%{postscriptname}", (*it)[1].str()});
            EXPECT_EQ(query.exitCode, 0) << query.err;
            names.insert(query.out);
        }
        return names;
    }

    static TempDir* dir_;
    static gstest::ProductSetup* setup_;
};

TempDir* GhostscriptKoreanTest::dir_ = nullptr;
gstest::ProductSetup* GhostscriptKoreanTest::setup_ = nullptr;

TEST_F(GhostscriptKoreanTest, KoreanFontNamesComeOutAsTheMappedKoreanFonts)
{
    std::string pdf = Convert(KoreanPostScript(), setup_->libPath(), setup_->fontPath());

    auto check = RunProcess({"qpdf", "--check", pdf});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;

    std::set<std::string> mapped = MappedFontNames();
    ASSERT_FALSE(mapped.empty());
    auto fonts = RunProcess({"pdffonts", pdf});
    ASSERT_EQ(fonts.exitCode, 0) << fonts.err;
    std::vector<gstest::FontRow> rows = gstest::ParsePdfFonts(fonts.out);
    ASSERT_FALSE(rows.empty()) << fonts.out;
    std::set<std::string> used;
    for (const gstest::FontRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.type, "CID TrueType") << fonts.out;
        EXPECT_TRUE(row.embedded);
        EXPECT_EQ(mapped.count(row.name), 1u) << "not a font of the cidfmap:\n" << fonts.out;
        used.insert(row.name);
    }
    // Serif, sans, bold sans and fixed-pitch faces were all reached.
    EXPECT_GE(used.size(), 4u) << fonts.out;

    // Every line reads back as the Korean text.
    auto text = RunProcess({"pdftotext", "-layout", pdf, "-"});
    ASSERT_EQ(text.exitCode, 0);
    std::size_t count = 0;
    for (std::size_t at = text.out.find(kHello); at != std::string::npos; at = text.out.find(kHello, at + 1))
        ++count;
    EXPECT_EQ(count, Cases().size()) << text.out;
}

TEST_F(GhostscriptKoreanTest, WithoutTheProductMapTheSameNamesFallBackToCourier)
{
    // The control: Ghostscript's own resources alone do not know these names.
    TempDir bare;
    std::string pdf = Convert(KoreanPostScript(), bare.path() + "/lib", bare.path() + "/gs/fonts");
    auto fonts = RunProcess({"pdffonts", pdf});
    ASSERT_EQ(fonts.exitCode, 0);
    std::set<std::string> mapped = MappedFontNames();
    for (const gstest::FontRow& row : gstest::ParsePdfFonts(fonts.out))
        EXPECT_EQ(mapped.count(row.name), 0u) << fonts.out;
    auto text = RunProcess({"pdftotext", pdf, "-"});
    EXPECT_EQ(text.out.find(kHello), std::string::npos);
}

}  // namespace
