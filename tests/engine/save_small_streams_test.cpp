// Saves of files of many small objects. A load from a file also parses the
// object after the one asked for when the file stream holds it already, and
// the save copies small streams straight from the file stream instead of
// through the raw stream's filters. A file loaded from a path must save to
// the same bytes as the same file loaded from memory (where nothing is read
// ahead), and each small stream's data must be what the raw stream yields,
// whatever the lengths say, with an encrypted source and an encrypted
// output.
#include <gtest/gtest.h>

#include <string>

#include "kx_crypt.h"
#include "kx_stream.h"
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
// missing; a few streams too large for the direct copy.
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
        const std::string data = Data(i, i % 41 == 20 ? 70000 : 40 + (i * 37) % 600);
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
        const int size = static_cast<int>(Data(i, i % 41 == 20 ? 70000 : 40 + (i * 37) % 600).size());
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

// The objects a table holds before a save.
int CachedObjects(const Kx_Xref* xref)
{
    int count = 0;
    for (int num = 0; num < xref->len; num++) count += xref->entries[num].obj != nullptr;
    return count;
}

// What a document's open, page load and save do to the table: the catalog,
// the page tree and every page loaded in order, garbage collected, saved.
// *cached: the objects held after the pages were loaded.
std::string LoadPagesAndSave(Kx_Xref* xref, Kx_Crypt* crypt, const std::string& path, int* cached = nullptr)
{
    for (int num : {1, 2}) EXPECT_EQ(Message(Kx_CacheObject(xref, num, 0)), "(none)");
    for (int num = 3; num < xref->len; num += 2) Kx_DropError(Kx_CacheObject(xref, num, 0));
    if (cached) *cached = CachedObjects(xref);
    EXPECT_EQ(Message(Kx_GarbageCollect(xref)), "(none)");
    EXPECT_EQ(Message(Kx_SaveXref(xref, path.c_str(), crypt, 0)), "(none)");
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

// One file loaded twice: from a path (objects read ahead) and from memory.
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
// bytes; answers how many more objects the path load held after loading the
// pages (the objects it read ahead).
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
    int pathCached = 0, memoryCached = 0;
    const std::string viaPath =
        LoadPagesAndSave(fromPath.xref.get(), pathCrypt.get(), dir.file("a.pdf"), &pathCached);
    const std::string viaMemory =
        LoadPagesAndSave(fromMemory.xref.get(), memoryCrypt.get(), dir.file("b.pdf"), &memoryCached);
    EXPECT_FALSE(viaMemory.empty());
    EXPECT_TRUE(viaPath == viaMemory) << "the saves differ";
    if (loadtest::HaveQpdf()) {
        loadtest::QpdfResult check =
            loadtest::Qpdf({"--check", encryptOutput ? "--password=user" : "--password=", dir.file("a.pdf")});
        EXPECT_EQ(check.code, 0) << check.out << check.err;
    }
    return pathCached - memoryCached;
}

TEST(SaveSmallStreams, SavesAreTheSameWithAndWithoutReadingAhead)
{
    const std::string plain = ManyStreams(300).Finish(kTrailer);
    struct Case {
        const char* name;
        std::string file;
        bool encryptOutput;
        int readAhead;  // objects read ahead; -1: nearly every page's stream
    } cases[] = {
        {"plain", plain, false, -1},
        {"encrypted output", plain, true, -1},
        // Offsets count from the header: the file is read from a copy in
        // memory, where nothing is read ahead.
        {"bytes before the header", "junk before the header\n" + plain, false, 0},
        {"a length past the end", RunningPastTheEnd().Finish(kTrailer), false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int readAhead = ExpectSameSaves(c.file, "", c.encryptOutput);
        if (c.readAhead < 0) {
            EXPECT_GT(readAhead, 250);
        } else {
            EXPECT_EQ(readAhead, c.readAhead);
        }
    }
}

TEST(SaveSmallStreams, EncryptedSourceSavesTheSame)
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
        EXPECT_GT(ExpectSameSaves(encrypted, "owner", encryptOutput), 100);
    }
}

// Object num written into memory by Kx_WriteObject (which copies small
// data straight from the file stream) and its data by Kx_WriteStreamData
// (which reads the raw stream); answers the first and, in *viaRawStream, the
// second.
std::string WriteBoth(Kx_Xref* xref, int num, Kx_Crypt* crypt, std::string* viaRawStream)
{
    std::string texts[2];
    for (int way = 0; way < 2; way++) {
        Kx_Buffer* buffer = nullptr;
        EXPECT_EQ(Message(Kx_NewBuffer(&buffer, 1024)), "(none)");
        BufferPtr owned(buffer);
        Kx_Stream* stream = nullptr;
        EXPECT_EQ(Message(Kx_OpenBuffer(&stream, buffer, Kx_ModeWrite)), "(none)");
        StreamPtr out(stream);
        EXPECT_EQ(Message(way == 0 ? Kx_WriteObject(num, 0, crypt, stream, xref)
                                   : Kx_WriteStreamData(crypt, num, 0, stream, xref)),
                  "(none)");
        EXPECT_EQ(Kx_Flush(stream), 0);
        texts[way] = BufferText(buffer);
    }
    *viaRawStream = texts[1];
    return texts[0];
}

TEST(SaveSmallStreams, DataIsWhatTheRawStreamReads)
{
    // The plain file, and the same saved encrypted as a source.
    testsupport::TempDir dir;
    const std::string plainFile = ManyStreams(60).Finish(kTrailer);
    testsupport::WriteFile(dir.file("plain.pdf"), plainFile);
    loadtest::Loaded plain = loadtest::LoadPath(dir.file("plain.pdf"));
    ASSERT_EQ(plain.error, "");
    CryptPtr crypt = OutputCrypt(plain.xref.get());
    LoadPagesAndSave(plain.xref.get(), crypt.get(), dir.file("encrypted.pdf"));
    struct Case {
        const char* name;
        std::string file;
        const char* password;
    } cases[] = {{"plain source", plainFile, ""},
                 {"encrypted source", testsupport::ReadFile(dir.file("encrypted.pdf")), "owner"}};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoLoads loads(c.file);
        ASSERT_TRUE(loads.Loaded());
        Kx_Xref* xref = loads.fromPath.xref.get();
        ASSERT_EQ(loadtest::Decrypt(xref, c.password), "");
        CryptPtr output = OutputCrypt(xref);
        int streams = 0;
        for (int num = 4; num < 3 + 2 * 60; num += 2) {
            for (Kx_Crypt* out : {static_cast<Kx_Crypt*>(nullptr), output.get()}) {
                std::string data;
                const std::string object = WriteBoth(xref, num, out, &data);
                const size_t at = object.find("stream\n");
                ASSERT_NE(at, std::string::npos) << num;
                EXPECT_TRUE(object.compare(at, std::string::npos, data + "endobj\n\n") == 0) << num;
                streams++;
            }
        }
        EXPECT_EQ(streams, 2 * 60);
    }
}

TEST(SaveSmallStreams, NothingIsReadAheadBeforeDecryptionIsSetUp)
{
    // An encrypted file whose /Encrypt dictionary (object 3, loaded first
    // when decryption is set up) is followed by an object with a string.
    PdfBuilder plain;
    plain.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    plain.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    XrefPtr table = TableFor(plain, {}, 5);
    ObjectPtr trailer = Parse("<< /ID [<0102><0304>] >>");
    Kx_Crypt* made = nullptr;
    ASSERT_EQ(Message(Kx_NewCrypt(&made, table.get(), "user", "owner", -4, 128, Kx_Dict::Get(trailer.get(), "ID"))),
              "(none)");
    CryptPtr crypt(made, Kx_DropCrypt);
    const std::string clear = "<< /Title (the title in clear) >>";
    ObjectPtr info = Parse(clear);
    Kx_CryptObject(crypt.get(), info.get(), 4, 0);

    PdfBuilder pdf;
    pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    pdf.Object(3, Print(crypt->encryptDict));
    pdf.Object(4, Print(info.get()));
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("in.pdf"), pdf.Finish("/Root 1 0 R /Encrypt 3 0 R /Info 4 0 R /ID [<0102><0304>]"));
    loadtest::Loaded loaded = loadtest::LoadPath(dir.file("in.pdf"));
    ASSERT_EQ(loaded.error, "");
    ASSERT_EQ(loadtest::Decrypt(loaded.xref.get(), "user"), "");
    EXPECT_EQ(Print(loadtest::Load(loaded.xref.get(), 4, 0).get()), Print(Parse(clear).get()));
}

TEST(SaveSmallStreams, EditedStreamsAreWrittenAsEdited)
{
    TwoLoads loads(ManyStreams(12).Finish(kTrailer));
    ASSERT_TRUE(loads.Loaded());

    std::string saves[2];
    Kx_Xref* tables[2] = {loads.fromPath.xref.get(), loads.fromMemory.xref.get()};
    for (int t = 0; t < 2; t++) {
        Kx_Xref* xref = tables[t];
        for (int num = 1; num < xref->len; num++) Kx_DropError(Kx_CacheObject(xref, num, 0));
        // New data for the stream of page 1, a new /Length for that of page 5.
        BufferPtr replacement;
        Kx_Buffer* raw = nullptr;
        ASSERT_EQ(Kx_NewBufferWithData(&raw, "new data", 8), nullptr);
        replacement.reset(raw);
        ASSERT_EQ(Message(Kx_UpdateStream(xref, 4, 0, raw)), "(none)");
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
