// Saving tables built by hand: the exact file layout, the table's lines for
// free, deleted and never-defined entries, stream lengths that match the
// data written, the side file, and failures (no /Root, unwritable targets,
// a full disk, objects that cannot be loaded).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine_test_util.h"
#include "kx_write.h"
#include "load_fixtures.h"
#include "test_support.h"
#include "xref_test_util.h"

using namespace xreftest;

namespace {

void SetTrailer(Kx_Xref* xref, const std::string& entries)
{
    ObjectPtr parsed = Parse("<< " + entries + " >>");
    ASSERT_TRUE(Kx_IsDict(parsed.get()));
    if (xref->trailer) Kx_DropObject(xref->trailer);
    xref->trailer = static_cast<Kx_Dict*>(parsed.release());
}

std::string Line(int offset, int generation, char kind)
{
    char line[32];
    std::snprintf(line, sizeof line, "%010d %05d %c \n", offset, generation, kind);
    return line;
}

// Catalog 1, pages 2, info 3, a stream 4 holding "abc"; entry 5 is defined
// by no section.
XrefPtr SmallTable(PdfBuilder* pdf)
{
    pdf->Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf->Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    pdf->Object(3, "<< /Title (T\\)) /Author <00FF> >>");
    pdf->Stream(4, "", "abc");
    XrefPtr xref = TableFor(*pdf, {}, 6);
    xref->version = 1.4;
    SetTrailer(xref.get(), "/Size 6 /Root 1 0 R /Info 3 0 R /ID [<01><01>] /Prev 9");
    return xref;
}

TEST(WriteSave, FileLayoutIsExact)
{
    PdfBuilder pdf;
    XrefPtr xref = SmallTable(&pdf);
    testsupport::TempDir dir;
    ASSERT_EQ(Message(Kx_SaveXref(xref.get(), dir.file("out.pdf").c_str(), nullptr, 0)), "(none)");

    std::string expected = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n\n";
    const char* bodies[] = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[]/Count 0>>",
        "<</Title(T\\))/Author<00FF>>>",
        "<</Length 3>>\nstream\nabcendstream",
    };
    int offsets[5] = {};
    for (int num = 1; num <= 4; num++) {
        offsets[num] = static_cast<int>(expected.size());
        expected += std::to_string(num) + " 0 obj\n" + bodies[num - 1] + "\nendobj\n\n";
    }
    const int startxref = static_cast<int>(expected.size());
    expected += "xref\n0 6\n" + Line(0, 65535, 'f');
    for (int num = 1; num <= 4; num++) expected += Line(offsets[num], 0, 'n');
    expected += Line(0, 0, 'f');
    // /Size, /Root, /Info and the document's /ID (kept without encryption
    // too); no /Prev.
    expected += "\ntrailer\n<<\n  /Size 6\n  /Root 1 0 R\n  /Info 3 0 R\n  /ID [<01><01>]\n>>\n\nstartxref\n" +
                std::to_string(startxref) + "\n%%EOF\n";
    EXPECT_EQ(testsupport::ReadFile(dir.file("out.pdf")), expected);
    EXPECT_EQ(xref->startxref, startxref);

    if (loadtest::HaveQpdf()) {
        loadtest::QpdfResult check = loadtest::Qpdf({"--check", dir.file("out.pdf")});
        EXPECT_EQ(check.code, 0) << check.out << check.err;
    }
}

TEST(WriteSave, VersionIsWrittenWithOneDecimal)
{
    const std::pair<double, const char*> cases[] = {
        {1.3, "%PDF-1.3\n"}, {1.7, "%PDF-1.7\n"}, {1.45, "%PDF-1.5\n"}, {2.0, "%PDF-2.0\n"},
        {99.0, "%PDF-1.7\n"}, {-1.0, "%PDF-1.7\n"},
    };
    for (auto [version, header] : cases) {
        PdfBuilder pdf;
        XrefPtr xref = SmallTable(&pdf);
        xref->version = version;
        testsupport::TempDir dir;
        ASSERT_EQ(Message(Kx_SaveXref(xref.get(), dir.file("v.pdf").c_str(), nullptr, 0)), "(none)");
        EXPECT_EQ(testsupport::ReadFile(dir.file("v.pdf")).substr(0, 9), header) << version;
    }
}

TEST(WriteSave, FreeDeletedAndObjectStreamEntries)
{
    PdfBuilder pdf;
    XrefPtr xref = SmallTable(&pdf);
    // Entry 2 is deleted (generation 1, linked from 0), entry 5 is free with a
    // link far outside the table, which a reader must never follow.
    ASSERT_EQ(Kx_DeleteObject(xref.get(), 2, 0), nullptr);
    SetEntry(xref.get(), 5, 'f', -2000000000, 7);
    testsupport::TempDir dir;
    ASSERT_EQ(Message(Kx_SaveXref(xref.get(), dir.file("out.pdf").c_str(), nullptr, 0)), "(none)");
    const std::string file = testsupport::ReadFile(dir.file("out.pdf"));
    const size_t table = file.find("xref\n0 6\n") + 9;
    ASSERT_NE(table, std::string::npos);
    EXPECT_EQ(file.substr(table, 20), Line(2, 65535, 'f'));
    EXPECT_EQ(file.substr(table + 2 * 20, 20), Line(0, 1, 'f'));
    EXPECT_EQ(file.substr(table + 5 * 20, 20), Line(0, 7, 'f'));
    EXPECT_EQ(file.find("2 0 obj"), std::string::npos);
}

TEST(WriteSave, OnlyReferencesReachTheTrailerAndEntryZeroStaysTheFreeHead)
{
    PdfBuilder pdf;
    XrefPtr xref = SmallTable(&pdf);
    // A direct /Info cannot be named by number: it is left out rather than
    // written as a reference to object 0. A file that claimed entry 0 for an
    // object does not get an object 0 either.
    SetTrailer(xref.get(), "/Root 1 0 R /Info << /Title (direct) >>");
    SetEntry(xref.get(), 0, 'n', pdf.Offset(1), 0);
    testsupport::TempDir dir;
    ASSERT_EQ(Message(Kx_SaveXref(xref.get(), dir.file("out.pdf").c_str(), nullptr, 0)), "(none)");
    const std::string file = testsupport::ReadFile(dir.file("out.pdf"));
    EXPECT_NE(file.find("xref\n0 6\n" + Line(0, 65535, 'f')), std::string::npos);
    EXPECT_EQ(file.find("\n0 0 obj"), std::string::npos);
    EXPECT_NE(file.find("trailer\n<<\n  /Size 6\n  /Root 1 0 R\n>>\n"), std::string::npos);
    if (loadtest::HaveQpdf()) {
        loadtest::QpdfResult check = loadtest::Qpdf({"--check", dir.file("out.pdf")});
        EXPECT_EQ(check.code, 0) << check.out << check.err;
    }
}

TEST(WriteSave, StreamLengthFollowsTheBytesWritten)
{
    PdfBuilder pdf;
    pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R /A 3 0 R /B 4 0 R /C 5 0 R >>");
    pdf.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    pdf.Stream(3, "/X 1", "replaced");              // gets a replacement buffer below
    pdf.Stream(4, "", "indirect", 0, "6 0 R");     // /Length through object 6
    pdf.Object(6, "8");
    pdf.Stream(5, "", "the end of the file", 0, "500");  // runs past the end
    XrefPtr xref = TableFor(pdf, {}, 7);
    SetTrailer(xref.get(), "/Root 1 0 R");
    BufferPtr replacement;
    Kx_Buffer* raw = nullptr;
    ASSERT_EQ(Kx_NewBufferWithData(&raw, "12345", 5), nullptr);
    replacement.reset(raw);
    ASSERT_EQ(Kx_UpdateStream(xref.get(), 3, 0, raw), nullptr);

    testsupport::TempDir dir;
    ASSERT_EQ(Message(Kx_SaveXref(xref.get(), dir.file("out.pdf").c_str(), nullptr, 0)), "(none)");
    const std::string file = testsupport::ReadFile(dir.file("out.pdf"));
    EXPECT_NE(file.find("3 0 obj\n<</X 1/Length 5>>\nstream\n12345endstream\n"), std::string::npos);
    EXPECT_NE(file.find("4 0 obj\n<</Length 6 0 R>>\nstream\nindirectendstream\n"), std::string::npos);
    // Everything the file held after the data start: the data, its line end,
    // "endstream", "endobj" and what followed up to the end of the file.
    const size_t start = pdf.Text().find("the end of the file");
    const std::string rest = pdf.Text().substr(start);
    EXPECT_NE(file.find("5 0 obj\n<</Length " + std::to_string(rest.size()) + ">>\nstream\n" + rest + "endstream\n"),
              std::string::npos);
    // The dictionaries in the table are unchanged.
    EXPECT_EQ(Print(xref->entries[5].obj), "<</Length 500>>");

    if (loadtest::HaveQpdf()) {
        loadtest::QpdfResult check = loadtest::Qpdf({"--check", dir.file("out.pdf")});
        EXPECT_EQ(check.code, 0) << check.out << check.err;
    }
}

TEST(WriteSave, SideFileListsTheLinesInUse)
{
    PdfBuilder pdf;
    XrefPtr xref = SmallTable(&pdf);
    testsupport::TempDir dir;
    const std::string path = dir.file("out.pdf");
    ASSERT_EQ(Message(Kx_SaveXref(xref.get(), path.c_str(), nullptr, 2)), "(none)");
    EXPECT_FALSE(testsupport::FileExists(path + ".sig"));
    ASSERT_EQ(Message(Kx_SaveXref(xref.get(), path.c_str(), nullptr, 1)), "(none)");
    const std::string file = testsupport::ReadFile(path);
    const std::string table = file.substr(file.find("xref\n0 6\n") + 9, 6 * 20);
    EXPECT_EQ(testsupport::ReadFile(path + ".sig"), table.substr(20, 4 * 20));
}

TEST(WriteSave, FailuresAreReported)
{
    testsupport::TempDir dir;
    {
        // No /Root reference: nothing is created.
        PdfBuilder pdf;
        XrefPtr xref = SmallTable(&pdf);
        SetTrailer(xref.get(), "/Root << /Type /Catalog >>");
        EXPECT_EQ(Message(Kx_SaveXref(xref.get(), dir.file("a.pdf").c_str(), nullptr, 0)),
                  "typecheck: trailer /Root is not a reference");
        EXPECT_FALSE(testsupport::FileExists(dir.file("a.pdf")));
    }
    {
        PdfBuilder pdf;
        XrefPtr xref = SmallTable(&pdf);
        EXPECT_EQ(Message(Kx_SaveXref(xref.get(), dir.file("no/such/dir.pdf").c_str(), nullptr, 0)).rfind(
                      "ioerror: cannot write beside", 0),
                  0u);
    }
    if (testsupport::FileExists("/dev/full")) {
        // Every byte is refused by the device: the failure must not be lost
        // in a buffer released at the end.
        PdfBuilder pdf;
        XrefPtr xref = SmallTable(&pdf);
        const std::string message = Message(Kx_SaveXref(xref.get(), "/dev/full", nullptr, 0));
        EXPECT_EQ(message.rfind("ioerror", 0), 0u) << message;
    }
    {
        // The file the table reads from cannot be the target: truncating it
        // would lose the objects not yet copied.
        PdfBuilder pdf;
        SmallTable(&pdf);  // writes the objects into pdf
        const std::string source = dir.file("source.pdf");
        testsupport::WriteFile(source, pdf.Finish("/Root 1 0 R"));
        loadtest::Loaded loaded = loadtest::LoadPath(source);
        ASSERT_EQ(loaded.error, "");
        EXPECT_EQ(Message(Kx_SaveXref(loaded.xref.get(), source.c_str(), nullptr, 0)),
                  "ioerror: cannot save over the file being read: '" + source + "'");
        EXPECT_EQ(testsupport::ReadFile(source), pdf.Finish("/Root 1 0 R"));
        EXPECT_EQ(Message(Kx_SaveXref(loaded.xref.get(), dir.file("copy.pdf").c_str(), nullptr, 0)), "(none)");
    }
    {
        // An object whose offset holds another object is found by the scan:
        // the save goes on.
        PdfBuilder pdf;
        XrefPtr xref = SmallTable(&pdf);
        xref->entries[2].ofs = pdf.Offset(3);
        enginetest::WarningCapture warnings;
        EXPECT_EQ(Message(Kx_SaveXref(xref.get(), dir.file("b.pdf").c_str(), nullptr, 0)), "(none)");
        EXPECT_EQ(xref->entries[2].ofs, pdf.Offset(2));
    }
}

TEST(WriteSave, EncryptedSaveReadsBackAndAFailedOneChangesNothing)
{
    PdfBuilder pdf;
    XrefPtr xref = SmallTable(&pdf);
    Kx_Crypt* made = nullptr;
    ASSERT_EQ(Message(Kx_NewCrypt(&made, xref.get(), "U", "O", -4, 128, Kx_Dict::Get(xref->trailer, "ID"))), "(none)");
    std::unique_ptr<Kx_Crypt, void (*)(Kx_Crypt*)> crypt(made, Kx_DropCrypt);
    const std::string dictText = Print(crypt->encryptDict);

    if (testsupport::FileExists("/dev/full")) {
        EXPECT_EQ(Message(Kx_SaveXref(xref.get(), "/dev/full", crypt.get(), 0)).rfind("ioerror", 0), 0u);
        EXPECT_EQ(Print(crypt->encryptDict), dictText);
    }
    testsupport::TempDir dir;
    ASSERT_EQ(Message(Kx_SaveXref(xref.get(), dir.file("enc.pdf").c_str(), crypt.get(), 0)), "(none)");
    EXPECT_EQ(Print(crypt->encryptDict), dictText);
    EXPECT_EQ(Print(xref->entries[3].obj), "<</Title(T\\))/Author<00FF>>>");

    const std::string file = testsupport::ReadFile(dir.file("enc.pdf"));
    EXPECT_NE(file.find(std::to_string(xref->len - 1) + " 0 obj\n" + dictText + "\nendobj"), std::string::npos);
    EXPECT_NE(file.find("/ID [<01><01>]"), std::string::npos);
    EXPECT_EQ(file.find("abc"), std::string::npos);

    loadtest::Loaded back = loadtest::LoadPath(dir.file("enc.pdf"));
    ASSERT_EQ(back.error, "");
    ASSERT_EQ(loadtest::Decrypt(back.xref.get(), "O"), "");
    EXPECT_EQ(Print(loadtest::Load(back.xref.get(), 3, 0).get()), "<</Title(T\\))/Author<00FF>>>");
    EXPECT_EQ(loadtest::StreamData(back.xref.get(), 4, 0), "abc");
}

}  // namespace
