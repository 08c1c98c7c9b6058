// Saves of files of many small streams. Loading a stream object from a file
// keeps its raw bytes when they were read already, and the save writes them
// from memory; the same file read from memory has every stream copied from
// its data instead. Both saves must give the same bytes, whatever the
// lengths say, with an encrypted source and with an encrypted output.
#include <gtest/gtest.h>

#include <string>

#include "kx_crypt.h"
#include "kx_write.h"
#include "load_fixtures.h"
#include "test_support.h"
#include "xref_test_util.h"

using namespace xreftest;

namespace {

constexpr char kTrailer[] = "/Root 1 0 R /ID [<0102><0304>]";

// Stream data of `size` bytes that no parser takes for the end of a stream
// except where it says so: binary bytes, and in every seventh stream the
// word "endstream" inside the data.
std::string Data(int index, int size)
{
    std::string data;
    for (int i = 0; static_cast<int>(data.size()) < size; i++) data += static_cast<char>((index * 31 + i * 7) & 0xff);
    if (index % 7 == 3 && size > 20) data.replace(5, 9, "endstream");
    return data.substr(0, size);
}

// Catalog 1, pages 2, then for every page its object and its content
// stream right after it, with a /Length in every way a file gives one:
// direct, a reference to an object written later, too short, too long,
// missing, too large to be kept; a last stream whose /Length runs past
// the end of the file.
PdfBuilder ManyStreams(int pages)
{
    PdfBuilder pdf;
    pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < pages; i++) kids += std::to_string(3 + 2 * i) + " 0 R ";
    pdf.Object(2, "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
    const int lengths = 3 + 2 * pages;  // the referenced /Length objects from here on
    for (int i = 0; i < pages; i++) {
        const int page = 3 + 2 * i;
        pdf.Object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Data " + std::to_string(page + 1) + " 0 R >>");
        const std::string data = Data(i, i % 11 == 5 ? 5000 : 40 + (i * 37) % 600);
        const int size = static_cast<int>(data.size());
        switch (i % 6) {
        case 0: pdf.Stream(page + 1, "/Type /Metadata", data); break;
        case 1: pdf.Stream(page + 1, "", data, 0, std::to_string(lengths + i) + " 0 R"); break;
        case 2: pdf.Stream(page + 1, "", data, 0, std::to_string(size - 3)); break;
        case 3: pdf.Stream(page + 1, "", data, 0, std::to_string(size + 4)); break;
        case 4: pdf.Stream(page + 1, "", data, 0, ""); break;
        default: pdf.Stream(page + 1, "", data); break;
        }
    }
    for (int i = 1; i < pages; i += 6) {
        const int size = static_cast<int>(Data(i, i % 11 == 5 ? 5000 : 40 + (i * 37) % 600).size());
        pdf.Object(lengths + i, std::to_string(size));
    }
    return pdf;
}

// A short file whose one page's stream claims more bytes than the file has.
PdfBuilder RunningPastTheEnd()
{
    PdfBuilder pdf;
    pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object(2, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
    pdf.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Data 4 0 R >>");
    pdf.Stream(4, "", "the last bytes of the file", 0, "4000");
    return pdf;
}

// What a document's open, page load and save do to the table: the catalog,
// the page tree and every page loaded in order, garbage collected, saved.
std::string LoadPagesAndSave(Kx_Xref* xref, Kx_Crypt* crypt, const std::string& path, int* keptCopies = nullptr)
{
    for (int num : {1, 2}) EXPECT_EQ(Message(Kx_CacheObject(xref, num, 0)), "(none)");
    for (int num = 3; num < xref->len; num += 2) Kx_DropError(Kx_CacheObject(xref, num, 0));
    if (keptCopies) {
        *keptCopies = 0;
        for (int num = 0; num < xref->len; num++) *keptCopies += xref->entries[num].rawcopy != nullptr;
    }
    EXPECT_EQ(Message(Kx_GarbageCollect(xref)), "(none)");
    EXPECT_EQ(Message(Kx_SaveXref(xref, path.c_str(), crypt, 0)), "(none)");
    for (int num = 0; num < xref->len; num++) EXPECT_EQ(xref->entries[num].rawcopy, nullptr) << num;
    return testsupport::ReadFile(path);
}

using CryptPtr = std::unique_ptr<Kx_Crypt, void (*)(Kx_Crypt*)>;

CryptPtr OutputCrypt(Kx_Xref* xref)
{
    Kx_Crypt* made = nullptr;
    EXPECT_EQ(Message(Kx_NewCrypt(&made, xref, "user", "owner", -4, 128, Kx_Dict::Get(xref->trailer, "ID"))),
              "(none)");
    return CryptPtr(made, Kx_DropCrypt);
}

// One file loaded twice: from a path (streams kept in memory) and from
// memory (streams copied from the file's bytes).
struct TwoLoads {
    testsupport::TempDir dir;
    loadtest::Loaded fromPath;
    loadtest::Loaded fromMemory;

    explicit TwoLoads(const std::string& file)
    {
        testsupport::WriteFile(dir.file("in.pdf"), file);
        fromPath = loadtest::LoadPath(dir.file("in.pdf"));
        fromMemory = loadtest::LoadBytes(file);
        EXPECT_EQ(fromPath.error, "");
        EXPECT_EQ(fromMemory.error, "");
    }
    bool Loaded() const { return fromPath.xref && fromMemory.xref; }
};

// Saves both loads of `file`, plain or encrypted, and expects the same
// bytes; answers how many copies the path load kept.
int ExpectSameSaves(const std::string& file, const std::string& password, bool encryptOutput)
{
    TwoLoads loads(file);
    if (!loads.Loaded()) return 0;
    const testsupport::TempDir& dir = loads.dir;
    loadtest::Loaded& fromPath = loads.fromPath;
    loadtest::Loaded& fromMemory = loads.fromMemory;
    EXPECT_EQ(loadtest::Decrypt(fromPath.xref.get(), password), "");
    EXPECT_EQ(loadtest::Decrypt(fromMemory.xref.get(), password), "");

    CryptPtr pathCrypt = encryptOutput ? OutputCrypt(fromPath.xref.get()) : CryptPtr(nullptr, Kx_DropCrypt);
    CryptPtr memoryCrypt = encryptOutput ? OutputCrypt(fromMemory.xref.get()) : CryptPtr(nullptr, Kx_DropCrypt);
    int kept = 0;
    const std::string viaCopies = LoadPagesAndSave(fromPath.xref.get(), pathCrypt.get(), dir.file("a.pdf"), &kept);
    const std::string viaFile = LoadPagesAndSave(fromMemory.xref.get(), memoryCrypt.get(), dir.file("b.pdf"));
    EXPECT_FALSE(viaFile.empty());
    EXPECT_TRUE(viaCopies == viaFile) << "the saves differ";
    if (loadtest::HaveQpdf()) {
        loadtest::QpdfResult check =
            loadtest::Qpdf({"--check", encryptOutput ? "--password=user" : "--password=", dir.file("a.pdf")});
        EXPECT_EQ(check.code, 0) << check.out << check.err;
    }
    return kept;
}

TEST(SaveRawCopy, SavesAreTheSameWithAndWithoutKeptStreams)
{
    const std::string plain = ManyStreams(300).Finish(kTrailer);
    struct Case {
        const char* name;
        std::string file;
        bool encryptOutput;
        bool expectCopies;
    } cases[] = {
        {"plain", plain, false, true},
        {"encrypted output", plain, true, true},
        // Offsets count from the header: the file is read from a copy in
        // memory, where nothing needs keeping.
        {"bytes before the header", "junk before the header\n" + plain, false, false},
        {"a length past the end", RunningPastTheEnd().Finish(kTrailer), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int kept = ExpectSameSaves(c.file, "", c.encryptOutput);
        if (c.expectCopies) {
            EXPECT_GT(kept, 200);
        } else {
            EXPECT_EQ(kept, 0);
        }
    }
}

TEST(SaveRawCopy, EncryptedSourceIsDecryptedFromTheKeptBytes)
{
    // An RC4-encrypted source made by a save of the plain file.
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("plain.pdf"), ManyStreams(120).Finish(kTrailer));
    loadtest::Loaded plain = loadtest::LoadPath(dir.file("plain.pdf"));
    ASSERT_EQ(plain.error, "");
    CryptPtr crypt = OutputCrypt(plain.xref.get());
    const std::string encrypted = LoadPagesAndSave(plain.xref.get(), crypt.get(), dir.file("encrypted.pdf"));

    for (bool encryptOutput : {false, true}) {
        SCOPED_TRACE(encryptOutput ? "encrypted again" : "saved plain");
        EXPECT_GT(ExpectSameSaves(encrypted, "owner", encryptOutput), 50);
    }
}

TEST(SaveRawCopy, EditsAfterTheLoadWinOverTheKeptBytes)
{
    TwoLoads loads(ManyStreams(12).Finish(kTrailer));
    ASSERT_TRUE(loads.Loaded());

    std::string saves[2];
    Kx_Xref* tables[2] = {loads.fromPath.xref.get(), loads.fromMemory.xref.get()};
    for (int t = 0; t < 2; t++) {
        Kx_Xref* xref = tables[t];
        for (int num = 1; num < xref->len; num++) Kx_DropError(Kx_CacheObject(xref, num, 0));
        if (t == 0) {
            EXPECT_NE(xref->entries[4].rawcopy, nullptr);
            EXPECT_NE(xref->entries[12].rawcopy, nullptr);
        }
        // New data for the stream of page 1, a new /Length for that of page 5.
        BufferPtr replacement;
        Kx_Buffer* raw = nullptr;
        ASSERT_EQ(Kx_NewBufferWithData(&raw, "new data", 8), nullptr);
        replacement.reset(raw);
        ASSERT_EQ(Message(Kx_UpdateStream(xref, 4, 0, raw)), "(none)");
        EXPECT_EQ(xref->entries[4].rawcopy, nullptr);
        ObjectPtr shorter = Parse("<< /Length 9 >>");
        ASSERT_EQ(Message(Kx_UpdateObject(xref, 12, 0, shorter.get())), "(none)");
        saves[t] = LoadPagesAndSave(xref, nullptr, loads.dir.file(t == 0 ? "a.pdf" : "b.pdf"));
    }
    EXPECT_NE(saves[0].find("stream\nnew dataendstream"), std::string::npos);
    EXPECT_NE(saves[0].find("12 0 obj\n<</Length 9>>\nstream\n" + Data(4, 40 + (4 * 37) % 600).substr(0, 9) +
                            "endstream"),
              std::string::npos);
    EXPECT_TRUE(saves[0] == saves[1]) << "the saves differ";
}

}  // namespace
