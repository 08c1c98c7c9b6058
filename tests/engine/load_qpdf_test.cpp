// Whole files made with qpdf at test time (classic tables, object streams,
// incremental updates, hybrid files, RC4 encryption of revisions 2 and 3,
// AES), loaded and compared object by object and stream by stream with what
// qpdf reads from the same file.
#include <gtest/gtest.h>

#include <memory>

#include "load_fixtures.h"
#include "test_support.h"

using namespace loadtest;

namespace {

class LoadQpdf : public ::testing::Test {
protected:
    // Builds every file once for the whole suite in one shared temporary directory. hand.pdf is
    // the compressed small document under a classic table over objects 0 to 5, and qpdf rewrites
    // it into classic.pdf and objstm.pdf. The encrypted files are made from those two with user
    // password U and owner password O, so the two rewrites must come first.
    static void SetUpTestSuite() {
        // Returning before the directory exists leaves dir_ null, which SetUp turns into a skip
        // for every test of the suite.
        if (!HaveQpdf()) return;
        dir_ = new testsupport::TempDir;
        PdfWriter pdf = SmallDocument(true);
        pdf.StartXref(pdf.ClassicAll(6, "/Root 1 0 R /Info 5 0 R"));
        testsupport::WriteFile(Path("hand.pdf"), pdf.bytes);
        MakeWith({"--object-streams=disable", Path("hand.pdf"), Path("classic.pdf")});
        MakeWith({"--object-streams=generate", Path("hand.pdf"), Path("objstm.pdf")});
        // The 40-bit key gives the revision 2 file and the 128-bit RC4 keys give revision 3, as
        // EncryptedWithEitherPassword checks through crypt->R.
        MakeWith({"--allow-weak-crypto", "--encrypt", "U", "O", "40", "--", Path("classic.pdf"), Path("r2.pdf")});
        MakeWith({"--allow-weak-crypto", "--encrypt", "U", "O", "128", "--use-aes=n", "--", Path("classic.pdf"),
                  Path("r3.pdf")});
        MakeWith({"--allow-weak-crypto", "--encrypt", "U", "O", "128", "--use-aes=n", "--", Path("objstm.pdf"),
                  Path("r3-objstm.pdf")});
        // Only AesIsUnsupported opens this file, to see decryption refused.
        MakeWith({"--encrypt", "U", "O", "128", "--use-aes=y", "--", Path("classic.pdf"), Path("aes.pdf")});
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!dir_) GTEST_SKIP() << "qpdf is not installed";
    }

    static std::string Path(const std::string& name) { return dir_->file(name); }
    // qpdf exits with 3 when it succeeds with warnings, so both codes count as made. A failure is
    // only an EXPECT: setup goes on, and the tests that read the missing file fail on their own.
    static void MakeWith(const std::vector<std::string>& args) {
        QpdfResult result = Qpdf(args);
        EXPECT_TRUE(result.code == 0 || result.code == 3) << result.err;
    }

    // Owned by the suite: created in SetUpTestSuite, deleted in TearDownTestSuite, and its null
    // value marks qpdf as absent.
    static testsupport::TempDir* dir_;
};

testsupport::TempDir* LoadQpdf::dir_ = nullptr;

// Both the hand-written table and qpdf's rewrite of it must load without an error message and
// agree with qpdf object by object.
TEST_F(LoadQpdf, ClassicTable) {
    for (const char* name : {"hand.pdf", "classic.pdf"}) {
        Loaded loaded = LoadPath(Path(name));
        ASSERT_EQ(loaded.error, "") << name;
        ExpectMatchesQpdf(loaded.xref.get(), Path(name));
    }
}

TEST_F(LoadQpdf, ObjectStreams) {
    Loaded loaded = LoadPath(Path("objstm.pdf"));
    ASSERT_EQ(loaded.error, "");
    int inStreams = 0;
    // At least three 'o' entries prove that qpdf really moved objects into object streams;
    // otherwise this would only repeat the classic test.
    for (int num = 0; num < loaded.xref->len; ++num) inStreams += loaded.xref->entries[num].kind == 'o';
    EXPECT_GE(inStreams, 3);
    ExpectMatchesQpdf(loaded.xref.get(), Path("objstm.pdf"));
}

TEST_F(LoadQpdf, IncrementalUpdateAppendedByHand) {
    std::string base = testsupport::ReadFile(Path("classic.pdf"));
    Loaded original = LoadPath(Path("classic.pdf"));
    ASSERT_EQ(original.error, "");
    int size = Kx_ToInt(Kx_Dict::Get(original.xref->trailer, "Size"));
    std::string root = "/Root " + std::to_string(Kx_ToObjectNumber(Kx_Dict::Get(original.xref->trailer, "Root"))) +
                       " 0 R";

    // The update replaces the catalog with one carrying /Lang and adds an object.
    int rootNum = Kx_ToObjectNumber(Kx_Dict::Get(original.xref->trailer, "Root"));
    // The replacement catalog must keep the old catalog's /Pages reference, so it is read from the
    // loaded original.
    ObjectPtr catalog = Load(original.xref.get(), rootNum, 0);
    ASSERT_TRUE(catalog);
    // An empty header and then the whole original file: offsets recorded by Object continue from
    // the end of the original bytes.
    PdfWriter update("");
    update.bytes = base;
    update.Object(rootNum, "<< /Type /Catalog /Pages " +
                               std::to_string(Kx_ToObjectNumber(Kx_Dict::Get(catalog.get(), "Pages"))) +
                               " 0 R /Lang (ko-KR) >>");
    // The new object takes number size, one past the old table, so the update's trailer needs
    // /Size size + 1.
    update.Object(size, "[1 2.5 (three) /Four]");
    // /Prev points at the original section, so the loader must chain both: the update's entries
    // for the catalog and the new object, and everything else from the original.
    int at = update.Classic({rootNum, size}, size + 1, root + " /Prev " + std::to_string(original.xref->startxref));
    update.StartXref(at);
    testsupport::WriteFile(Path("update.pdf"), update.bytes);

    Loaded loaded = LoadPath(Path("update.pdf"));
    ASSERT_EQ(loaded.error, "");
    // The loaded len is one more than the newest /Size (size + 1), as with /Size 7 and len 8 in
    // the stream tests.
    EXPECT_EQ(loaded.xref->len, size + 2);
    ExpectMatchesQpdf(loaded.xref.get(), Path("update.pdf"));
}

TEST_F(LoadQpdf, HybridFileWithXRefStm) {
    // The objects of objstm.pdf that qpdf put into object streams are listed
    // only by a cross-reference stream; a classic table lists the rest and
    // points at that stream with /XRefStm.
    std::string base = testsupport::ReadFile(Path("objstm.pdf"));
    Loaded source = LoadPath(Path("objstm.pdf"));
    ASSERT_EQ(source.error, "");
    Kx_Xref* table = source.xref.get();
    std::string records;
    std::vector<int> classic{0};
    for (int num = 1; num < table->len; ++num) {
        const Kx_XrefEntry& entry = table->entries[num];
        if (entry.kind == 'o') {
            // A type 2 record in a /W [1 2 0] layout: the object stream number from entry.ofs,
            // high byte first, with no index field.
            records += std::string{'\x02', static_cast<char>(entry.ofs >> 8), static_cast<char>(entry.ofs & 0xFF)};
        } else {
            records += std::string{'\x00', '\x00', '\x00'};
            // qpdf's own cross-reference stream carries /W; it is left out of the classic list so
            // that the hybrid table does not name it.
            if (entry.kind == 'n' && !Kx_Dict::Get(Load(table, num, 0).get(), "W")) classic.push_back(num);
        }
    }
    PdfWriter hybrid("");
    hybrid.bytes = base;
    // Classic writes entries from offsets and generations, so the objects kept in the classic part
    // get their old positions. Number 0 is skipped because Classic writes the free head for it.
    for (int num : classic)
        if (num) hybrid.offsets[num] = table->entries[num].ofs, hybrid.generations[num] = 0;
    int size = table->len;
    int streamAt = hybrid.Offset();
    // The new stream's record for itself must use the offset taken before Stream writes it, since
    // Stream starts at the current end.
    records += std::string{'\x01', static_cast<char>(streamAt >> 8), static_cast<char>(streamAt & 0xFF)};
    // /Index [1 size] covers numbers 1 to size: len - 1 records from the loop plus the stream's
    // own, exactly the records written.
    hybrid.Stream(size, " /Type /XRef /W [1 2 0] /Size " + std::to_string(size + 1) + " /Index [1 " +
                            std::to_string(size) + "]",
                  records);
    std::string root = "/Root " + std::to_string(Kx_ToObjectNumber(Kx_Dict::Get(table->trailer, "Root"))) + " 0 R";
    // A second file whose table lists the objects of the object streams as
    // free entries, as some writers of hybrid files do.
    PdfWriter withFree = hybrid;
    // withFree was copied before this section was appended, so both files share the stream and
    // differ only in their classic tables.
    hybrid.StartXref(hybrid.Classic(classic, size + 1, root + " /XRefStm " + std::to_string(streamAt)));
    // ClassicAll writes free entries for the numbers with no recorded offset, that is, the objects
    // inside object streams, which the loader must take from the /XRefStm stream instead.
    withFree.StartXref(withFree.ClassicAll(size + 1, root + " /XRefStm " + std::to_string(streamAt)));
    testsupport::WriteFile(Path("hybrid.pdf"), hybrid.bytes);
    testsupport::WriteFile(Path("hybrid-free.pdf"), withFree.bytes);

    for (const char* name : {"hybrid.pdf", "hybrid-free.pdf"}) {
        Loaded loaded = LoadPath(Path(name));
        ASSERT_EQ(loaded.error, "") << name;
        ExpectMatchesQpdf(loaded.xref.get(), Path(name));
    }
}

// Each password gets a fresh load, because Decrypt sets up crypt on the table it is given; a third
// load then checks that a wrong password is refused.
TEST_F(LoadQpdf, EncryptedWithEitherPassword) {
    for (const char* name : {"r2.pdf", "r3.pdf", "r3-objstm.pdf"}) {
        for (const char* password : {"U", "O"}) {
            Loaded loaded = LoadPath(Path(name));
            ASSERT_EQ(loaded.error, "") << name;
            ASSERT_EQ(Decrypt(loaded.xref.get(), password), "") << name << " " << password;
            ASSERT_NE(loaded.xref->crypt, nullptr);
            EXPECT_EQ(loaded.xref->crypt->R, std::string(name) == "r2.pdf" ? 2 : 3);
            ExpectMatchesQpdf(loaded.xref.get(), Path(name), password);
        }
        Loaded loaded = LoadPath(Path(name));
        EXPECT_EQ(Decrypt(loaded.xref.get(), "wrong"), "invalid password") << name;
    }
}

// Loading itself succeeds; only Decrypt reports the message, compared as a prefix through rfind at
// position 0.
TEST_F(LoadQpdf, AesIsUnsupported) {
    Loaded loaded = LoadPath(Path("aes.pdf"));
    ASSERT_EQ(loaded.error, "");
    EXPECT_EQ(Decrypt(loaded.xref.get(), "U").rfind("unsupported encryption", 0), 0u);
}

TEST_F(LoadQpdf, EncryptionWithoutIdStaysEncrypted) {
    std::string file = testsupport::ReadFile(Path("r3.pdf"));
    size_t trailer = file.rfind("trailer");
    size_t id = file.find("/ID", trailer);
    ASSERT_NE(id, std::string::npos);
    // Renaming /ID to a name of the same length keeps every offset in the file valid, so the table
    // still loads.
    file.replace(id, 3, "/XX");
    Loaded loaded = LoadBytes(file);
    ASSERT_EQ(loaded.error, "");
    // Without the ID the key differs from the one qpdf made: the password no
    // longer matches, but the file is never taken for an unencrypted one.
    EXPECT_EQ(Decrypt(loaded.xref.get(), "U"), "invalid password");
    // The table keeps its crypt even though authentication failed.
    EXPECT_NE(loaded.xref->crypt, nullptr);
}

}  // namespace
