// Damaged files that open are also saved: bytes before the header (offsets
// count from "%PDF-"), a catalog written directly in the trailer, a /Prev
// chain that loops past objects, a subsection header on the "xref" line, and
// the trailer's /ID kept by the repair scan. Each saved file is checked with
// qpdf.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_test_util.h"
#include "kx_document.h"
#include "load_fixtures.h"
#include "test_support.h"

using loadtest::PdfWriter;
using testsupport::RunProcess;
using testsupport::TempDir;

namespace {

// qpdf --check passes (3: warnings only).
void ExpectChecks(const std::string& path, const std::string& password = "")
{
    const testsupport::ProcessResult result =
        RunProcess({"timeout", "60", "qpdf", "--check", "--password=" + password, path});
    EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 3) << path << "\n" << result.out << result.err;
}

// Opens `bytes`, loads its pages and saves it; the page count, or the first
// failing result code.
int OpenLoadSave(const std::string& bytes, const std::string& password, const std::string& out)
{
    Kx_Document document;
    int result = document.Open(bytes.data(), static_cast<int>(bytes.size()), password.c_str());
    if (result == Kx_ResultOk) result = document.LoadPages();
    if (result == Kx_ResultOk) result = document.Save(out.c_str(), 0);
    return result == Kx_ResultOk ? document.count : result;
}

// Catalog 1, pages 2, one page 3 with content 4.
PdfWriter OnePage(const std::string& catalog = "<< /Type /Catalog /Pages 2 0 R >>")
{
    PdfWriter pdf;
    if (!catalog.empty()) pdf.Object(1, catalog);
    pdf.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    pdf.Stream(4, "", "0 0 m 100 100 l S");
    return pdf;
}

TEST(DamagedOpen, FilesThatOpenAreSaved)
{
    if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "needs qpdf";
    TempDir dir;
    enginetest::WarningCapture quiet;
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases;
    {
        // The catalog written directly in the trailer.
        PdfWriter pdf = OnePage("");
        const int at = pdf.Offset();
        pdf.Raw("xref\n0 5\n0000000000 65535 f \n0000000000 65535 f \n");
        for (int num = 2; num <= 4; ++num) {
            char line[21];
            std::snprintf(line, sizeof line, "%010d 00000 n \n", pdf.offsets[num]);
            pdf.Raw(line);
        }
        pdf.Raw("trailer\n<< /Size 5 /Root << /Type /Catalog /Pages 2 0 R >> >>\n");
        pdf.StartXref(at);
        cases.push_back({"direct root", pdf.bytes});
    }
    {
        // The same without any table: the repair scan takes the trailer's /Root.
        PdfWriter pdf = OnePage("");
        pdf.Raw("trailer\n<< /Size 5 /Root << /Type /Catalog /Pages 2 0 R >> >>\n%%EOF\n");
        cases.push_back({"direct root, no table", pdf.bytes});
    }
    {
        // The newest section's /Prev names itself: objects 2 to 4 are in no
        // section read, but in the file.
        PdfWriter pdf = OnePage();
        const int at = pdf.Offset();
        pdf.Classic({1}, 5, "/Root 1 0 R /Prev " + std::to_string(at));
        pdf.StartXref(at);
        cases.push_back({"prev loop", pdf.bytes});
    }
    {
        // "xref 0 5" on one line.
        PdfWriter pdf = OnePage();
        const int at = pdf.Offset();
        pdf.ClassicAll(5, "/Root 1 0 R");
        pdf.bytes.replace(at, 9, "xref 0 5\n");
        pdf.StartXref(at);
        cases.push_back({"subsection on the xref line", pdf.bytes});
    }
    {
        // A reference beyond the table and one to an object found nowhere.
        PdfWriter pdf = OnePage("<< /Type /Catalog /Pages 2 0 R /Extra [90 0 R 5 0 R] >>");
        const int at = pdf.Offset();
        pdf.ClassicAll(6, "/Root 1 0 R");
        pdf.StartXref(at);
        char wrong[21];
        std::snprintf(wrong, sizeof wrong, "%010d 00000 n \n", pdf.offsets[3]);
        pdf.bytes.replace(at + 5 + 4 + 5 * 20, 20, wrong);  // entry 5 points at object 3
        cases.push_back({"dangling references", pdf.bytes});
    }
    for (const Case& c : cases) {
        const std::string out = dir.file("out.pdf");
        EXPECT_EQ(OpenLoadSave(c.bytes, "", out), 1) << c.name;
        ExpectChecks(out);
        std::remove(out.c_str());
    }
}

// An encrypted file cannot be repaired: with bytes before its header it opens
// only because its offsets count from the header.
TEST(DamagedOpen, EncryptedFileWithBytesBeforeTheHeader)
{
    if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "needs qpdf";
    TempDir dir;
    PdfWriter pdf = OnePage();
    const int at = pdf.Offset();
    pdf.ClassicAll(5, "/Root 1 0 R");
    pdf.StartXref(at);
    testsupport::WriteFile(dir.file("plain.pdf"), pdf.bytes);
    const testsupport::ProcessResult made =
        RunProcess({"timeout", "60", "qpdf", "--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n", "--",
                    dir.file("plain.pdf"), dir.file("encrypted.pdf")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string bytes = "leading junk\r\n\n" + testsupport::ReadFile(dir.file("encrypted.pdf"));

    enginetest::WarningCapture quiet;
    EXPECT_EQ(OpenLoadSave(bytes, "u", dir.file("out.pdf")), 1);
    ExpectChecks(dir.file("out.pdf"), "u");  // saved with the file's own handler
    Kx_Document document;
    ASSERT_EQ(document.Open(bytes.data(), static_cast<int>(bytes.size()), "u"), Kx_ResultOk);
    ASSERT_EQ(document.SetEncryption("user", "owner", -4), Kx_ResultOk);
    ASSERT_EQ(document.Save(dir.file("again.pdf").c_str(), 0), Kx_ResultOk);
    ExpectChecks(dir.file("again.pdf"), "user");
}

// The repair scan keeps the /ID of the last trailer in the file.
TEST(DamagedOpen, RepairKeepsTheTrailersId)
{
    PdfWriter pdf = OnePage();
    pdf.Raw("trailer\n<< /Size 5 /Root 1 0 R /ID [<0102> <0304>] >>\n");
    pdf.Raw("trailer\n<< /Size 5 /Root 1 0 R /ID [<aabb> <ccdd>] >>\nstartxref\n0\n%%EOF\n");
    enginetest::WarningCapture quiet;
    Kx_Document document;
    ASSERT_EQ(document.Open(pdf.bytes.data(), static_cast<int>(pdf.bytes.size()), ""), Kx_ResultOk);
    ASSERT_TRUE(Kx_IsArray(document.id));
    ASSERT_EQ(Kx_Array::Length(document.id), 2);
    const Kx_Object* first = Kx_Array::Get(document.id, 0);
    ASSERT_TRUE(Kx_IsString(first));
    EXPECT_EQ(std::string(Kx_ToStringBytes(first), Kx_ToStringLength(first)), "\xaa\xbb");
}

}  // namespace
