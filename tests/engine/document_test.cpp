// The document API against files made by outside tools: qpdf's plain,
// object-stream, RC4 (revisions 2 and 3) and AES copies of a corpus file,
// damaged files, hand-written edge cases; saved and encrypted output checked
// with qpdf and pdfinfo.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypt_test_util.h"
#include "kx_document.h"
#include "kx_geometry.h"
#include "load_fixtures.h"
#include "test_support.h"

using loadtest::PdfWriter;
using testsupport::ReadFile;
using testsupport::RunProcess;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Every corpus path is built relative to the test source directory, so the fixtures are found
// wherever the build tree lives; SetUpTestSuite checks that the file exists before any tool is run
// on it.
std::string CorpusFile(const std::string& name)
{
    return testsupport::SourceDir() + "/../shared/corpus/qpdf/" + name;
}

// Runs a tool that must succeed (qpdf's exit code 3 means warnings only).
std::string Tool(const std::vector<std::string>& argv)
{
    // A failing run adds a non-fatal failure and still returns whatever standard output it
    // produced. The caller then goes on, and its own checks fail on that output. Exit code 3 is
    // accepted only when argv[0] is "qpdf"; any other tool must exit with 0.
    const testsupport::ProcessResult result = RunProcess(argv);
    EXPECT_TRUE(result.exitCode == 0 || (argv[0] == "qpdf" && result.exitCode == 3))
        << argv[0] << " " << argv.back() << ": " << result.err;
    return result.out;
}

// The page count pdfinfo reports, opening with `password` as the user
// password or else as the owner password.
int PdfinfoPages(const std::string& path, const std::string& password = "")
{
    // The user password is tried first and the owner password only if that run fails, so one call
    // covers both kinds of password. An empty password opens unencrypted files. The six characters
    // of "Pages:" are skipped and stoi skips the spaces after them: "Pages:          11" gives 11.
    // The result is -1 when no such line was printed.
    testsupport::ProcessResult result = RunProcess({"pdfinfo", "-upw", password, path});
    if (result.exitCode != 0) result = RunProcess({"pdfinfo", "-opw", password, path});
    EXPECT_EQ(result.exitCode, 0) << path << ": " << result.err;
    const size_t at = result.out.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(result.out.substr(at + 6));
}

void ExpectQpdfCheck(const std::string& path, const std::string& password = "")
{
    // Unlike Tool, only exit code 0 passes here, so a check that ends with warnings (exit 3)
    // counts as a failure. The password option is passed even when it is empty.
    const testsupport::ProcessResult result = RunProcess({"qpdf", "--check", "--password=" + password, path});
    EXPECT_EQ(result.exitCode, 0) << path << "\n" << result.out << result.err;
}

// Fixtures made once from an eleven-page corpus file.
class DocumentFiles : public ::testing::Test {
protected:
    // Runs once for the whole suite. If qpdf, pdfinfo or the corpus file is missing, it returns
    // before dir_ is created, and SetUp then skips every test. The copies are a plain rewrite, an
    // object-stream copy, 40-bit and 128-bit RC4, 128-bit RC4 with an empty user password, 128-bit
    // RC4 with an empty owner password, and AES. Only the RC4 runs get --allow-weak-crypto.
    static void SetUpTestSuite()
    {
        if (!testsupport::HaveTool("qpdf") || !testsupport::HaveTool("pdfinfo") ||
            !testsupport::FileExists(CorpusFile("11-pages.pdf")))
            return;
        dir_ = new TempDir;
        const std::string source = CorpusFile("11-pages.pdf");
        Tool({"qpdf", source, File("plain.pdf")});
        Tool({"qpdf", "--object-streams=generate", source, File("objstm.pdf")});
        const std::string weak = "--allow-weak-crypto";
        Tool({"qpdf", weak, "--encrypt", "user", "owner", "40", "--", source, File("r2.pdf")});
        Tool({"qpdf", weak, "--encrypt", "user", "owner", "128", "--use-aes=n", "--", source, File("r3.pdf")});
        Tool({"qpdf", weak, "--encrypt", "", "owner", "128", "--use-aes=n", "--", source, File("r3open.pdf")});
        Tool({"qpdf", weak, "--encrypt", "user", "", "128", "--use-aes=n", "--", source,
              File("r3noowner.pdf")});
        Tool({"qpdf", "--encrypt", "user", "owner", "128", "--use-aes=y", "--", source, File("aes.pdf")});
    }
    static void TearDownTestSuite()
    {
        // When SetUpTestSuite returned early, dir_ is nullptr and this delete does nothing. The
        // reset makes a later run of the suite start from no directory.
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        // dir_ is nullptr exactly when SetUpTestSuite found a tool or the corpus missing.
        if (!dir_) GTEST_SKIP() << "qpdf, pdfinfo or the corpus is missing";
    }
    // This dereferences dir_, so it is only valid in tests that SetUp did not skip.
    static std::string File(const std::string& name) { return dir_->file(name); }

    // dir_ is shared by every test in the suite and owned by the two suite hooks. Tests overwrite
    // fixed names such as damaged.pdf or encrypted.pdf inside it.
    static TempDir* dir_;
};

TempDir* DocumentFiles::dir_ = nullptr;

TEST_F(DocumentFiles, OpenResultsAndPageCounts)
{
    struct Case {
        const char* file;
        const char* password;
        int result;
    };
    // Going by the ErrorToResultCode table below, -5 is "invalid password" and -6 is "unsupported
    // encryption". The plain file ignores any password. The RC4 files open with either their user
    // or their owner password. The empty-user-password file opens with "". The file with the empty
    // owner password still refuses "". The AES file gives -6 whatever password is given.
    const Case cases[] = {
        {"plain.pdf", "", 0},        {"plain.pdf", "anything", 0}, {"objstm.pdf", "", 0},
        {"r2.pdf", "user", 0},       {"r2.pdf", "owner", 0},       {"r2.pdf", "", -5},
        {"r2.pdf", "wrong", -5},     {"r3.pdf", "user", 0},        {"r3.pdf", "owner", 0},
        {"r3.pdf", "", -5},          {"r3.pdf", "wrong", -5},      {"r3open.pdf", "", 0},
        {"r3open.pdf", "owner", 0},  {"r3noowner.pdf", "", -5},    {"r3noowner.pdf", "user", 0},
        {"aes.pdf", "user", -6},     {"aes.pdf", "", -6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " with '" + c.password + "'");
        Kx_Document doc;
        // A length of -1 makes the first argument a path; OpenFromMemory below passes bytes with a
        // byte count instead.
        ASSERT_EQ(doc.Open(File(c.file).c_str(), -1, c.password), c.result);
        if (c.result != 0) {
            // Each field is checked after a failed open, and LoadPages then answers -1, as it does
            // on a document that was never opened (see ClosedDocument).
            EXPECT_EQ(doc.xref, nullptr);  // a failed open leaves the document closed
            EXPECT_EQ(doc.id, nullptr);
            EXPECT_EQ(doc.crypt, nullptr);
            EXPECT_EQ(doc.LoadPages(), -1);
            continue;
        }
        ASSERT_EQ(doc.LoadPages(), 0);
        // pdfinfo opens the file with the same password, trying it as user password and then as
        // owner password.
        EXPECT_EQ(doc.GetPageCount(), PdfinfoPages(File(c.file), c.password));
        for (int i = 0; i < doc.GetPageCount(); ++i) {
            Kx_PageRecord* page = doc.GetPage(i);
            EXPECT_TRUE(Kx_IsDict(page->page));
            // The ref is non-null here because every page of these fixtures is reached through an
            // indirect reference (compare PageWrittenInsideKidsHasNoReference).
            ASSERT_NE(page->ref, nullptr);
            EXPECT_EQ(page->xref, doc.xref);
            // Pages start unmodified; Save refuses a document with a modified page (see
            // ModifiedPageIsNotSavedWithItsOldContents).
            EXPECT_FALSE(page->modified);
        }
        EXPECT_EQ(doc.Close(), 0);
        // A second Close on the already closed document also returns 0.
        EXPECT_EQ(doc.Close(), 0);
    }
}

TEST_F(DocumentFiles, CorpusAesFileIsUnsupported)
{
    Kx_Document doc;
    EXPECT_EQ(doc.Open(CorpusFile("V4-aes-clearmeta.pdf").c_str(), -1, ""), -6);
}

TEST_F(DocumentFiles, OpenFromMemory)
{
    // Here the length is positive, so the pointer is taken as the file's bytes. GetPageCount gives
    // 11 even though LoadPages is never called first.
    const std::string bytes = ReadFile(File("objstm.pdf"));
    Kx_Document doc;
    ASSERT_EQ(doc.Open(bytes.data(), static_cast<int>(bytes.size()), ""), 0);
    EXPECT_EQ(doc.GetPageCount(), 11);
}

TEST_F(DocumentFiles, MissingFileIsIoError)
{
    Kx_Document doc;
    // -2 is the I/O result code, the same one ErrorToResultCode gives for messages starting
    // "ioerror".
    EXPECT_EQ(doc.Open(File("missing.pdf").c_str(), -1, ""), -2);
    EXPECT_EQ(doc.xref, nullptr);
}

TEST_F(DocumentFiles, DamagedFilesAreRepaired)
{
    const std::string plain = ReadFile(File("plain.pdf"));
    // rfind takes the last startxref in the file, the one a reader starts from.
    const size_t startxref = plain.rfind("startxref");
    ASSERT_NE(startxref, std::string::npos);
    // The offset after "startxref" points nowhere useful; the table is cut.
    const std::string badOffset = plain.substr(0, startxref) + "startxref\n17\n%%EOF\n";
    // The search ends before the last startxref keyword, so it finds the xref table keyword ahead
    // of it. Cutting there drops the table, the trailer and startxref, and only a scan of the
    // objects can then find the pages.
    const std::string noTable = plain.substr(0, plain.rfind("xref", startxref - 1)) + "%%EOF\n";
    // Both damaged copies must open, keep all 11 pages, and save to a file that qpdf and pdfinfo
    // accept.
    for (const std::string& damaged : {badOffset, noTable}) {
        WriteFile(File("damaged.pdf"), damaged);
        Kx_Document doc;
        ASSERT_EQ(doc.Open(File("damaged.pdf").c_str(), -1, ""), 0);
        EXPECT_EQ(doc.GetPageCount(), 11);
        ASSERT_EQ(doc.Save(File("repaired.pdf").c_str(), 0), 0);
        ExpectQpdfCheck(File("repaired.pdf"));
        EXPECT_EQ(PdfinfoPages(File("repaired.pdf")), 11);
    }
}

TEST_F(DocumentFiles, SavedFilesPassQpdfCheck)
{
    struct Case {
        const char* file;
        const char* password;
        const char* user;  // the user password of the output
        bool encrypted;    // written with the file's own handler
    };
    // The r2 file is opened with its owner password, but its output is checked with "user". The
    // saved file keeps the input's own encryption and passwords.
    const Case cases[] = {{"plain.pdf", "", "", false},
                          {"objstm.pdf", "", "", false},
                          {"r3open.pdf", "", "", true},
                          {"r2.pdf", "owner", "user", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string out = File(std::string("saved-") + c.file);
        {
            Kx_Document doc;
            ASSERT_EQ(doc.Open(File(c.file).c_str(), -1, c.password), 0);
            ASSERT_EQ(doc.LoadPages(), 0);
            ASSERT_EQ(doc.Save(out.c_str(), 0), 0);
        }
        ExpectQpdfCheck(out, c.user);
        EXPECT_EQ(PdfinfoPages(out, c.user), 11);
        const std::string written = ReadFile(out);
        // The raw bytes are searched for these names, which works for encrypted output too, since
        // PDF encryption covers only strings and streams and leaves dictionary keys readable. No
        // object streams or cross-reference streams are written, even for the object-stream input.
        EXPECT_EQ(written.find("/ObjStm"), std::string::npos);
        EXPECT_EQ(written.find("/XRef"), std::string::npos);
        EXPECT_EQ(written.find("/Encrypt") != std::string::npos, c.encrypted);
    }
}

TEST_F(DocumentFiles, SaveRefusesTheFileBeingRead)
{
    Kx_Document doc;
    ASSERT_EQ(doc.Open(File("plain.pdf").c_str(), -1, ""), 0);
    // Saving over the file being read returns -2 and leaves the document open with all its pages.
    EXPECT_EQ(doc.Save(File("plain.pdf").c_str(), 0), -2);
    EXPECT_EQ(doc.GetPageCount(), 11);  // still open
}

// The qpdf --show-encryption line that begins with `key`, without it.
std::string EncryptionLine(const std::string& shown, const std::string& key)
{
    // The key is matched anywhere in the text, not only at the start of a line. The substring runs
    // to the next newline, or to the end of the text when there is none, because substr clamps the
    // length. For "R = 3\n" and the key "R = ", the result is "3".
    const size_t at = shown.find(key);
    if (at == std::string::npos) return "";
    const size_t end = shown.find('\n', at);
    return shown.substr(at + key.size(), end - at - key.size());
}

TEST_F(DocumentFiles, SetEncryptionWritesRevision3WithThePermissionWord)
{
    // The low six bits are clear; as an int32 this is -64. The cases add the standard permission
    // bits 4, 8, 16 and 32: base|4 is -60, and base|8|16 is -40.
    const uint32_t base = 0xFFFFFFC0u;
    struct Case {
        const char* user;
        const char* owner;
        int32_t permissions;
        int32_t expected;
    };
    // When either password is empty, the permission word written is -4 (0xFFFFFFFC) whatever was
    // asked for. Only the low two bits are then clear.
    const Case cases[] = {
        {"open", "modify", static_cast<int32_t>(base), static_cast<int32_t>(base)},
        {"open", "modify", static_cast<int32_t>(base | 4), static_cast<int32_t>(base | 4)},
        {"open", "modify", static_cast<int32_t>(base | 8 | 16), static_cast<int32_t>(base | 8 | 16)},
        {"", "modify", static_cast<int32_t>(base | 4 | 8 | 16 | 32), -4},
        {"open", "", static_cast<int32_t>(base | 32), -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.owner + " P=" + std::to_string(c.permissions));
        const std::string out = File("encrypted.pdf");
        {
            Kx_Document doc;
            ASSERT_EQ(doc.Open(File("objstm.pdf").c_str(), -1, ""), 0);
            ASSERT_EQ(doc.LoadPages(), 0);
            ASSERT_EQ(doc.SetEncryption(c.user, c.owner, c.permissions), 0);
            ASSERT_EQ(doc.Save(out.c_str(), 0), 0);
        }
        // With no owner password, the user password is used for the owner-side checks, so the loop
        // below tries the same password twice.
        const std::string owner = c.owner[0] ? c.owner : c.user;
        for (const std::string& password : {std::string(c.user), owner}) {
            const std::string shown = Tool({"qpdf", "--show-encryption", "--password=" + password, out});
            // Every case must come out as revision 3, with either password.
            EXPECT_EQ(EncryptionLine(shown, "R = "), "3") << shown;
            EXPECT_EQ(EncryptionLine(shown, "P = "), std::to_string(c.expected)) << shown;
            EXPECT_EQ(EncryptionLine(shown, "User password = "), c.user) << shown;
            ExpectQpdfCheck(out, password);
        }
        const std::string json = Tool({"qpdf", "--json", "--json-key=encrypt", "--password=" + owner, out});
        // The JSON is searched as text, so this depends on qpdf's spacing of "bits": 128.
        EXPECT_NE(json.find("\"bits\": 128"), std::string::npos) << json;
        EXPECT_EQ(PdfinfoPages(out, c.user), 11);
        // Only a file with two non-empty passwords must refuse the empty password and open with
        // the owner password. The same doc is reused after its failed Open.
        if (c.owner[0] && c.user[0]) {
            Kx_Document doc;
            EXPECT_EQ(doc.Open(out.c_str(), -1, ""), -5);
            EXPECT_EQ(doc.Open(out.c_str(), -1, c.owner), 0);
        }
    }
}

TEST_F(DocumentFiles, SetEncryptionReplacesTheFilesHandler)
{
    const std::string out = File("reencrypted.pdf");
    {
        Kx_Document doc;
        ASSERT_EQ(doc.Open(File("r3.pdf").c_str(), -1, "owner"), 0);
        ASSERT_NE(doc.crypt, nullptr);
        // After opening, the document's handler and the one the xref decrypts with are the same
        // object.
        EXPECT_EQ(doc.crypt, doc.xref->crypt);
        ASSERT_EQ(doc.SetEncryption("a", "b", -60), 0);
        ASSERT_EQ(doc.SetEncryption("new", "newowner", -60), 0);  // the first one is released
        // SetEncryption gives the document its own handler for writing, while the xref keeps the
        // file's handler for reading. The output therefore uses only the last handler set: P -60
        // (base|4) and user password "new".
        EXPECT_NE(doc.crypt, doc.xref->crypt);
        ASSERT_EQ(doc.Save(out.c_str(), 0), 0);
    }
    const std::string shown = Tool({"qpdf", "--show-encryption", "--password=newowner", out});
    EXPECT_EQ(EncryptionLine(shown, "P = "), "-60");
    EXPECT_EQ(EncryptionLine(shown, "User password = "), "new");
}

TEST_F(DocumentFiles, SavesTwiceAndReopens)
{
    Kx_Document doc;
    ASSERT_EQ(doc.Open(File("r3.pdf").c_str(), -1, "user"), 0);
    // Opening a second file on the same object closes the first. crypt is then nullptr because the
    // second file is not encrypted.
    ASSERT_EQ(doc.Open(File("objstm.pdf").c_str(), -1, ""), 0);  // closes the first file
    EXPECT_EQ(doc.crypt, nullptr);
    ASSERT_EQ(doc.GetPageCount(), 11);
    // -4 leaves every permission bit above the low two set.
    ASSERT_EQ(doc.SetEncryption("u", "o", -4), 0);
    ASSERT_EQ(doc.Save(File("first.pdf").c_str(), 0), 0);
    // Passing 1 as the second argument also writes a file named after the output plus ".sig". Both
    // saves come from the same open document and must both pass the checks.
    ASSERT_EQ(doc.Save(File("second.pdf").c_str(), 1), 0);
    EXPECT_TRUE(testsupport::FileExists(File("second.pdf") + ".sig"));
    for (const char* name : {"first.pdf", "second.pdf"}) {
        // Each output is checked by qpdf with the user password and by pdfinfo with the owner
        // password.
        ExpectQpdfCheck(File(name), "u");
        EXPECT_EQ(PdfinfoPages(File(name), "o"), 11);
    }
}

// Hand-written files --------------------------------------------------------

std::string Finish(PdfWriter pdf, int size, const std::string& trailer)
{
    // pdf is taken by value, so the caller's writer is left unchanged. In each call here, size is
    // one more than the highest object number written.
    pdf.StartXref(pdf.ClassicAll(size, trailer));
    return pdf.bytes;
}

TEST(Document, TrailerWithoutIdGetsAFreshId)
{
    TempDir dir;
    // The trailer has no /ID entry.
    WriteFile(dir.file("in.pdf"), Finish(loadtest::SmallDocument(), 6, "/Root 1 0 R /Info 5 0 R"));
    Kx_Document doc;
    // A nullptr password is accepted for an unencrypted file.
    ASSERT_EQ(doc.Open(dir.file("in.pdf").c_str(), -1, nullptr), 0);
    // Two equal 16-byte strings, held directly by the trailer.
    ASSERT_TRUE(Kx_IsArray(doc.id));
    ASSERT_EQ(Kx_Array::Length(doc.id), 2);
    const Kx_Object* first = Kx_Array::Get(doc.id, 0);
    ASSERT_TRUE(Kx_IsString(first));
    EXPECT_EQ(Kx_ToStringLength(first), 16u);
    char text[128] = {};
    // The printed text is kept to compare with the second open, and for the failure message.
    Kx_PrintObject(text, sizeof text, doc.id, 1);
    // The array held in doc.id is the very object stored under /ID in the trailer, not a copy of
    // it.
    EXPECT_EQ(Kx_Dict::Get(doc.xref->trailer, "ID"), doc.id);
    EXPECT_TRUE(Kx_IsDict(doc.xref->catalog));
    EXPECT_TRUE(Kx_IsDict(doc.xref->info));

    // The same file opened again gets another pair.
    Kx_Document again;
    ASSERT_EQ(again.Open(dir.file("in.pdf").c_str(), -1, nullptr), 0);
    char otherText[128] = {};
    Kx_PrintObject(otherText, sizeof otherText, again.id, 1);
    // Opening the same bytes again gives a different pair, so the ID does not come from the file
    // content alone.
    EXPECT_STRNE(text, otherText);

    ASSERT_EQ(doc.SetEncryption("u", "o", -4), 0);
    ASSERT_EQ(doc.Save(dir.file("out.pdf").c_str(), 0), 0);
    if (testsupport::HaveTool("qpdf")) {
        ExpectQpdfCheck(dir.file("out.pdf"), "u");
        const std::string trailer = Tool({"qpdf", "--password=u", "--show-object=trailer", dir.file("out.pdf")});
        // qpdf shows binary strings in lower-case hexadecimal.
        std::string hex;
        // High nibble first, in lower case: the byte 0xA5 becomes "a5".
        static const char kDigits[] = "0123456789abcdef";
        for (uint32_t i = 0; i < Kx_ToStringLength(first); ++i) {
            const auto byte = static_cast<unsigned char>(Kx_ToStringBytes(first)[i]);
            hex += kDigits[byte >> 4];
            hex += kDigits[byte & 15];
        }
        // Both elements of the written /ID must carry the same bytes as the ID created on open.
        EXPECT_NE(trailer.find("/ID [ <" + hex + "> <" + hex + "> ]"), std::string::npos) << trailer << " " << text;
    }
}

TEST(Document, DocumentWithoutPagesOpensAndSaves)
{
    PdfWriter pdf;
    pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    TempDir dir;
    WriteFile(dir.file("in.pdf"), Finish(pdf, 3, "/Root 1 0 R /ID [<00112233><00112233>]"));
    Kx_Document doc;
    ASSERT_EQ(doc.Open(dir.file("in.pdf").c_str(), -1, ""), 0);
    EXPECT_EQ(doc.LoadPages(), 0);
    EXPECT_EQ(doc.GetPageCount(), 0);
    // With no pages, no page array exists at all.
    EXPECT_EQ(doc.pages, nullptr);
    ASSERT_EQ(doc.Save(dir.file("out.pdf").c_str(), 0), 0);
    if (testsupport::HaveTool("qpdf")) ExpectQpdfCheck(dir.file("out.pdf"));
}

TEST(Document, FileWithoutCatalogIsMissingRoot)
{
    PdfWriter pdf;
    pdf.Object(1, "<< /Type /Pages /Kids [] /Count 0 >>");
    const std::string bytes = Finish(pdf, 2, "");
    Kx_Document doc;
    // With no /Root in the trailer, Open returns -3, the code that "rangecheck" and "Syntax Error"
    // messages also map to.
    EXPECT_EQ(doc.Open(bytes.data(), static_cast<int>(bytes.size()), ""), -3);
    EXPECT_EQ(doc.xref, nullptr);
}

TEST(Document, UnreadableEncryptionDictionaryEndsInTheRepairScan)
{
    // /O is not 32 bytes: the handler cannot be read, the repair-only open
    // refuses the encryption dictionary.
    PdfWriter pdf = loadtest::SmallDocument();
    pdf.Object(6, "<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>");
    const std::string bytes = Finish(pdf, 7, "/Root 1 0 R /Encrypt 6 0 R /ID [<01><01>]");
    Kx_Document doc;
    // -1 is the general code, which is also used for "corrupt encryption dictionary" messages.
    EXPECT_EQ(doc.Open(bytes.data(), static_cast<int>(bytes.size()), ""), -1);
    EXPECT_EQ(doc.xref, nullptr);
}

// A revision-3 file whose owner password really is empty (O made from the
// empty owner password over the user password "user"): the empty password
// matches as the owner password, which must not open the document.
TEST(Document, EmptyPasswordNeverOpensThroughTheOwnerPassword)
{
    static const unsigned char kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                               0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                               0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
    const std::string idHex = "00112233445566778899aabbccddeeff";
    Kx_Object* id = nullptr;
    // The same ID bytes go into the handler here and into the trailer below, since the standard
    // handler's keys use the first ID string.
    ASSERT_EQ(Kx_PackObject(&id, "[<00112233445566778899aabbccddeeff><00112233445566778899aabbccddeeff>]"), nullptr);
    Kx_Crypt* crypt = nullptr;
    // A null returned error means success. O is overwritten below, so the owner password passed
    // here leaves no trace in the dictionary that is written.
    ASSERT_EQ(Kx_NewCrypt(&crypt, nullptr, "user", "unused", -4, 128, id), nullptr);
    Kx_DropObject(id);

    unsigned char key[16];
    Kx_MD5Context md5;
    // The steps below build the O entry in order: MD5 of the 32-byte table gives a 16-byte key,
    // Kx_HashRounds reworks it, and RC4 with that key encrypts the padded user password.
    // Kx_RC4Passes then runs over the result.
    Kx_MD5Init(&md5);
    Kx_MD5Update(&md5, kPadding, sizeof kPadding);
    Kx_MD5Final(&md5, key);
    Kx_HashRounds(key, 16);
    unsigned char entry[32];
    std::memcpy(entry, "user", 4);
    // The padded user password is "user" followed by the first 28 bytes of the table, 32 bytes in
    // all.
    std::memcpy(entry + 4, kPadding, 28);
    Kx_RC4Context rc4;
    Kx_RC4Init(&rc4, key, 16);
    Kx_RC4Crypt(&rc4, entry, entry, sizeof entry);
    Kx_RC4Passes(key, 16, entry, sizeof entry);
    std::memcpy(crypt->O, entry, sizeof entry);
    // This runs only after O is stored in crypt; the hex of O and U is then taken for the
    // dictionary.
    Kx_ComputeU(crypt, reinterpret_cast<const unsigned char*>("user"), 4);
    const std::string o = crypttest::Hex(crypt->O, 32), u = crypttest::Hex(crypt->U, 32);
    Kx_DropCrypt(crypt);

    PdfWriter pdf;
    pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    pdf.Object(3, "<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 /O <" + o + "> /U <" + u + "> >>");
    const std::string bytes = Finish(pdf, 4, "/Root 1 0 R /Encrypt 3 0 R /ID [<" + idHex + "><" + idHex + ">]");
    Kx_Document doc;
    // The empty password must be refused and leave the document closed; the real user password
    // must open it.
    EXPECT_EQ(doc.Open(bytes.data(), static_cast<int>(bytes.size()), ""), -5);
    EXPECT_EQ(doc.xref, nullptr);
    EXPECT_EQ(doc.Open(bytes.data(), static_cast<int>(bytes.size()), "user"), 0);
}

TEST(Document, PageWrittenInsideKidsHasNoReference)
{
    PdfWriter pdf;
    pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object(2, "<< /Type /Pages /Count 2 /MediaBox [0 0 100 200] /Kids [3 0 R << /Type /Page >>] >>");
    pdf.Object(3, "<< /Type /Page /Parent 2 0 R >>");
    const std::string bytes = Finish(pdf, 4, "/Root 1 0 R");
    Kx_Document doc;
    ASSERT_EQ(doc.Open(bytes.data(), static_cast<int>(bytes.size()), ""), 0);
    ASSERT_EQ(doc.GetPageCount(), 2);
    EXPECT_NE(doc.GetPage(0)->ref, nullptr);
    // The second kid is a dictionary written straight into /Kids, so it has no indirect reference.
    EXPECT_EQ(doc.GetPage(1)->ref, nullptr);
    double box[4] = {};
    // This page has no /MediaBox of its own; the box comes from its parent /Pages node, so y1 is
    // 200.
    ASSERT_EQ(doc.GetPage(1)->GetBox(&box[0], &box[1], &box[2], &box[3]), 0);  // inherited
    EXPECT_EQ(box[3], 200);
}

TEST(Document, ModifiedPageIsNotSavedWithItsOldContents)
{
    const std::string bytes = Finish(loadtest::SmallDocument(), 6, "/Root 1 0 R");
    TempDir dir;
    Kx_Document doc;
    ASSERT_EQ(doc.Open(bytes.data(), static_cast<int>(bytes.size()), ""), 0);
    ASSERT_EQ(doc.GetPageCount(), 1);
    doc.GetPage(0)->modified = true;
    // Save returns -1 while any page is marked modified. Clearing the flag alone is enough for the
    // next save to succeed.
    EXPECT_EQ(doc.Save(dir.file("out.pdf").c_str(), 0), -1);
    doc.GetPage(0)->modified = false;
    EXPECT_EQ(doc.Save(dir.file("out.pdf").c_str(), 0), 0);
}

TEST(Document, GetBox)
{
    struct Case {
        const char* entries;  // added to a page dictionary
        int result;
        double x0, y0, x1, y1;
    };
    // Reversed corners come out ordered, and /CropBox wins over /MediaBox. Indirect boxes and
    // units are resolved (object 7 is [1 2 3 4], object 8 is 3). With /UserUnit, each value is
    // scaled and the expected values drop the fraction: 300.7*2 gives 601, and -10.5*3 gives -31.
    // A unit that is not a number, or is 0.2, fails. So does a scaled value of 3000000000.5 or
    // 4000000000, while 2000000000 with no unit passes. A missing or non-array box also fails.
    const Case cases[] = {
        {"/MediaBox [612 792 0 0]", 0, 0, 0, 612, 792},
        {"/MediaBox [0 0 612 792] /CropBox [10 20 300.5 400]", 0, 10, 20, 300.5, 400},
        {"/MediaBox 7 0 R", 0, 1, 2, 3, 4},
        {"/MediaBox [0 0 300.7 400] /UserUnit 2", 0, 0, 0, 601, 800},
        {"/MediaBox [0 0 300 400] /UserUnit 1.5", 0, 0, 0, 600, 800},
        {"/MediaBox [-10.5 0 300 400] /UserUnit 8 0 R", 0, -31, 0, 900, 1200},
        {"/MediaBox [0 0 300 400] /UserUnit /Big", -1, 0, 0, 0, 0},
        {"/MediaBox [0 0 300 400] /UserUnit 0.2", -1, 0, 0, 0, 0},
        {"/MediaBox [0 0 3000000000.5 400] /UserUnit 1", -1, 0, 0, 0, 0},
        {"/MediaBox [0 0 2000000000 400] /UserUnit 2", -1, 0, 0, 0, 0},
        {"/MediaBox [0 0 2000000000 400]", 0, 0, 0, 2000000000, 400},
        {"/MediaBox (not an array)", -1, 0, 0, 0, 0},
        {"/MediaBox 9 0 R", -1, 0, 0, 0, 0},
        {"/Rotate 90", -1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        PdfWriter pdf;
        pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        pdf.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        pdf.Object(3, std::string("<< /Type /Page /Parent 2 0 R ") + c.entries + " >>");
        pdf.Object(7, "[1 2 3 4]");
        pdf.Object(8, "3");
        const std::string bytes = Finish(pdf, 9, "/Root 1 0 R");
        Kx_Document doc;
        ASSERT_EQ(doc.Open(bytes.data(), static_cast<int>(bytes.size()), ""), 0);
        ASSERT_EQ(doc.GetPageCount(), 1);
        // The -99 values show whether a failing call wrote to the outputs.
        double box[4] = {-99, -99, -99, -99};
        ASSERT_EQ(doc.GetPage(0)->GetBox(&box[0], &box[1], &box[2], &box[3]), c.result);
        if (c.result == 0) {
            EXPECT_EQ(box[0], c.x0);
            EXPECT_EQ(box[1], c.y0);
            EXPECT_EQ(box[2], c.x1);
            EXPECT_EQ(box[3], c.y1);
        } else {
            EXPECT_EQ(box[0], -99);  // outputs untouched
        }
    }
}

TEST(Document, ErrorToResultCode)
{
    // A null error maps to 0. Kx_OutOfMemory is a static record; mapping it twice shows it still
    // exists after the first call.
    EXPECT_EQ(ErrorToResultCode(nullptr), 0);
    EXPECT_EQ(ErrorToResultCode(Kx_OutOfMemory), -1);
    EXPECT_EQ(ErrorToResultCode(Kx_OutOfMemory), -1);  // the static record survives
    // The code is chosen by how the message begins, and case matters: "Syntax Error" maps to -3,
    // but "syntax error" falls through to -1. So do messages with no known prefix, and the empty
    // message.
    const std::pair<const char*, int> cases[] = {
        {"ioerror: cannot open file 'x'", -2},
        {"ioerror", -2},
        {"rangecheck: object number out of range: 9", -3},
        {"Syntax Error: unknown filter: Foo", -3},
        {"freetype failed uninitialisation: 0x1", -4},
        {"fontconfig", -4},
        {"invalid password", -5},
        {"unsupported encryption: /V 4", -6},
        {"permission denied", -7},
        {"corrupt encryption dictionary", -1},
        {"typecheck in dictput", -1},
        {"syntax error", -1},
        {"", -1},
    };
    for (const auto& [message, code] : cases) EXPECT_EQ(ErrorToResultCode(Kx_NewError("%s", message)), code) << message;
}

TEST(Document, ClosedDocument)
{
    Kx_Document doc;
    EXPECT_EQ(doc.Close(), 0);
    EXPECT_EQ(doc.LoadPages(), -1);
    EXPECT_EQ(doc.GetPageCount(), -1);
    // The closed-document check comes first, so -1 is returned before the path (whose directory
    // does not exist) is ever tried.
    EXPECT_EQ(doc.Save("/nonexistent/out.pdf", 0), -1);
    EXPECT_EQ(Kx_FontsStarted, 1);
}

}  // namespace
