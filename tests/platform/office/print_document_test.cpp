// Printing real documents, made at test time, through LibreOffice.
#include <filesystem>
#include <random>
#include <string>

#include "office_fixture.h"

namespace {
using namespace officetest;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The parameter is the document kind passed to MakeDocument, one of the five strings given to
// INSTANTIATE_TEST_SUITE_P below.
class PrintDocumentTest : public OfficeFixture, public ::testing::WithParamInterface<const char*> {};

// Each format prints to PostScript ending in "%%EOF"; Ghostscript makes a PDF
// of it with the pages of LibreOffice's own PDF export, and with the text,
// Latin and Korean, that pdftotext finds.
TEST_P(PrintDocumentTest, PrintsPagesAndKeepsText) {
    RequireOffice();
    std::string document = MakeDocument(GetParam(), Docs(), Profile());
    ASSERT_FALSE(document.empty()) << "could not make the document";

    std::string postscript = File("out.ps");
    ASSERT_EQ(LumetraPrintDocumentToPostScript(document.c_str(), postscript.c_str(), 0),
              LUMETRA_PRINT_OK);
    std::string ps = ReadFile(postscript);
    // rfind with start position 0 only looks at offset 0, so this checks that the output begins
    // with the PostScript header; a header found later or not at all gives a value other than 0.
    EXPECT_EQ(ps.rfind("%!PS-Adobe-3.0", 0), 0u);
    EXPECT_NE(ps.find("%%EOF"), std::string::npos);
    // The print call is expected to remove every working folder it made under Tmp(), on success as
    // well as on failure.
    EXPECT_TRUE(std::filesystem::is_empty(Tmp())) << "temporary folders left behind";

    std::string pdf = File("gs.pdf");
    ASSERT_TRUE(GhostscriptToPdf(postscript, pdf));
    // The folder is created first because ExportPdfWithLibreOffice writes its PDF into an existing
    // `dir`.
    std::filesystem::create_directories(File("ref"));
    std::string reference = ExportPdfWithLibreOffice(document, File("ref"), Profile());
    ASSERT_FALSE(reference.empty());
    int pages = PdfPageCount(pdf);
    EXPECT_GE(pages, 1);
    EXPECT_EQ(pages, PdfPageCount(reference));
    // PageDifference gives -1 when page count or page size differ or rendering fails, so the first
    // check catches a layout mismatch and the second bounds the mean grey difference to under 2 on
    // its 0..255 scale.
    double difference = PageDifference(pdf, reference, File("render"));
    EXPECT_GE(difference, 0.0) << "pages differ in number or size";
    EXPECT_LT(difference, 2.0) << "pages look unlike LibreOffice's own PDF";

    std::string text = PdfText(pdf);
    // Both Latin and both Korean words are searched separately, so a PDF that lost only one script
    // still fails and the message shows the whole extracted text.
    for (const char* word : {"Lumetra", "printing", "안녕하세요", "한국어"})
        EXPECT_NE(text.find(word), std::string::npos) << word << " missing from: " << text;
}

INSTANTIATE_TEST_SUITE_P(Formats, PrintDocumentTest,
                         ::testing::Values("docx", "xlsx", "pptx", "rtf", "hwp"));

// Damaged documents: LibreOffice prints nothing (or is not even asked), the
// call says so, the file already at the target stays as it was, and no
// process or temporary file is left.
struct Damage {
    // Used as the test-name suffix and, through PrintTo, as what gtest prints for the parameter
    // instead of its raw bytes.
    const char* name;
    // Returns the path of the damaged document, or an empty string when it could not be made,
    // which stops the case at its first assertion.
    std::string (*make)(OfficeFixture& test, const std::string& docs, const std::string& profile);
    friend void PrintTo(const Damage& damage, std::ostream* os) { *os << damage.name; }
};

class DamagedDocumentTest : public OfficeFixture, public ::testing::WithParamInterface<Damage> {
public:
    // The Damage lambdas only receive an OfficeFixture&; TruncatedXlsx casts it back to this class
    // to make an intact xlsx with the fixture's own profile.
    std::string MakeXlsx(const std::string& docs) { return MakeDocument("xlsx", docs, Profile()); }
};

std::string RandomBytes(size_t size) {
    // A fixed seed makes every run write the same bytes, so a failure repeats exactly;
    // static_cast<char> keeps the low 8 bits of each 32-bit draw.
    std::mt19937 random(1234);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

TEST_P(DamagedDocumentTest, FailsCleanly) {
    RequireOffice();
    std::string document = GetParam().make(*this, Docs(), Profile());
    ASSERT_FALSE(document.empty());
    std::string target = File("out.ps");
    // A known file already sits at the target so the test can show that a failed print leaves it
    // untouched.
    WriteFile(target, "previous job");

    EXPECT_EQ(LumetraPrintDocumentToPostScript(document.c_str(), target.c_str(), 0),
              LUMETRA_PRINT_NOT_PRINTED);
    EXPECT_EQ(ReadFile(target), "previous job");
    EXPECT_TRUE(std::filesystem::is_empty(Tmp())) << "temporary folders left behind";
    // File("") lists the folder the target lives in; any name starting with "out.ps." there would
    // be a working file the print left beside the target.
    for (const auto& e : std::filesystem::directory_iterator(File("")))
        EXPECT_NE(e.path().filename().string().rfind("out.ps.", 0), 0u)
            << "stray file beside the target: " << e.path();
}

INSTANTIATE_TEST_SUITE_P(
    Documents, DamagedDocumentTest,
    ::testing::Values(
        Damage{"CorruptDocx",
               [](OfficeFixture&, const std::string& docs, const std::string&) {
                   // Four fixed leading bytes followed by 2000 seeded random bytes.
                   WriteFile(docs + "/corrupt.docx",
                             std::string("PK\x03\x04", 4) + RandomBytes(2000));
                   return docs + "/corrupt.docx";
               }},
        Damage{"EmptyDocx",
               [](OfficeFixture&, const std::string& docs, const std::string&) {
                   // A zero-byte document.
                   WriteFile(docs + "/empty.docx", "");
                   return docs + "/empty.docx";
               }},
        Damage{"TruncatedXlsx",
               [](OfficeFixture& test, const std::string& docs, const std::string&) {
                   std::string xlsx =
                       static_cast<DamagedDocumentTest&>(test).MakeXlsx(docs);
                   // An empty path here makes the test stop at ASSERT_FALSE(document.empty())
                   // rather than print a missing file.
                   if (xlsx.empty()) return std::string();
                   std::string bytes = ReadFile(xlsx);
                   // Keeps the first half of the bytes; for an 8000-byte xlsx the damaged copy
                   // holds bytes 0..3999.
                   WriteFile(docs + "/truncated.xlsx", bytes.substr(0, bytes.size() / 2));
                   // The intact copy is removed so only the damaged file is left in the documents
                   // folder.
                   std::filesystem::remove(xlsx);
                   return docs + "/truncated.xlsx";
               }},
        Damage{"RandomBytesPptx",
               [](OfficeFixture&, const std::string& docs, const std::string&) {
                   // Random bytes only, with no fixed leading bytes at all.
                   WriteFile(docs + "/random.pptx", RandomBytes(4096));
                   return docs + "/random.pptx";
               }},
        Damage{"NewerHwp",
               [](OfficeFixture&, const std::string& docs, const std::string&) {
                   // The newer HWP formats are compound files, which
                   // LibreOffice cannot read as HWP.
                   WriteFile(docs + "/newer.hwp",
                             std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + RandomBytes(4088));
                   return docs + "/newer.hwp";
               }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

}  // namespace
