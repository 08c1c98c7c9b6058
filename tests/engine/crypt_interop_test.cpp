// The security handler against files encrypted by outside tools: qpdf
// (revisions 2 and 3), Ghostscript (revision 3 with a 40-bit key) and
// encrypted sample files. For each: the handler reads the /Encrypt dictionary
// and /ID, accepts the user and owner passwords, rejects a wrong one, finds
// qpdf's file key, decrypts strings and stream data as qpdf does, and a
// handler made from the same passwords and /ID gives the same O, U and key.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "crypt_test_util.h"
#include "filter_feed.h"
#include "kx_stream.h"
#include "test_support.h"

using crypttest::CryptPtr;
using crypttest::Hex;
using crypttest::ObjectPtr;
using crypttest::ParseText;
using crypttest::Print;
using enginetest::TakeMessage;
using testsupport::RunProcess;

namespace {

// One page with a content stream and an info dictionary of strings.
std::string PlainPdf()
{
    // The content holds a string literal, so the stream's decrypted bytes can be checked against
    // readable text.
    const std::string content = "0 0 1 rg 10 10 100 100 re f (a string in a stream) pop";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Title (Secret title) /Subject <00ff10e4c0> /Keywords (\\(nested\\) text) >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t k = 0; k < objects.size(); ++k) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // The free entry of object 0 comes first, with generation 65535, followed by one entry for
    // each object.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[24];
        // Each entry is 20 bytes: ten offset digits, a space, five generation digits, " n", a
        // space and a newline. The 24-byte buffer holds that plus the terminator.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R /Info 5 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

void RunTool(const std::vector<std::string>& argv)
{
    const testsupport::ProcessResult result = RunProcess(argv);
    // qpdf's exit code 3 means it succeeded with warnings only. Any other tool must exit with 0.
    ASSERT_TRUE(result.exitCode == 0 || (argv[0] == "qpdf" && result.exitCode == 3))
        << argv[0] << " failed: " << result.err;
}

// What qpdf prints on standard output (exit 3 means warnings only).
std::string Qpdf(const std::string& path, const std::string& password, const std::vector<std::string>& options)
{
    std::vector<std::string> argv = {"qpdf", "--password=" + password};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path);
    const testsupport::ProcessResult result = RunProcess(argv);
    EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 3) << result.err;
    return result.out;
}

// An object as qpdf shows it: decrypted, except the encryption dictionary.
ObjectPtr QpdfObject(const std::string& path, const std::string& password, const std::string& which)
{
    // Whatever qpdf prints is parsed as one object; output that does not parse is reported, and
    // nullptr is returned.
    ObjectPtr object = ParseText(Qpdf(path, password, {"--show-object=" + which}));
    EXPECT_NE(object, nullptr) << which;
    return object;
}

int NumberOf(const Kx_Object* dict, const char* key)
{
    return Kx_ToObjectNumber(Kx_Dict::Get(dict, key));
}

// An indirect object exactly as the file stores it, read by the engine's
// parser at the offset qpdf's cross-reference listing gives; nullptr when
// the object lives in an object stream.
struct RawObject {
    ObjectPtr object;
    int stmofs = 0;
};

RawObject ReadRaw(const std::string& path, const std::string& password, int number)
{
    RawObject raw;
    const std::string xref = Qpdf(path, password, {"--show-xref"});
    const std::string prefix = std::to_string(number) + "/";
    size_t at = xref.find("\n" + prefix);
    // The search text starts with a newline, so "12/" cannot match inside "112/". A match at the
    // very start is checked separately, and otherwise the position moves past the newline, unless
    // nothing was found.
    at = xref.compare(0, prefix.size(), prefix) == 0 ? 0 : at == std::string::npos ? at : at + 1;
    if (at == std::string::npos)
        return raw;
    const std::string line = xref.substr(at, xref.find('\n', at) - at);
    const size_t offsetAt = line.find("uncompressed; offset = ");
    if (offsetAt == std::string::npos)
        return raw;
    // 23 is the length of "uncompressed; offset = ", so the number right after it is parsed.
    // Objects in object streams lack this text and return early, leaving `object` null.
    const long offset = std::stol(line.substr(offsetAt + 23));

    Kx_Stream* file = nullptr;
    EXPECT_EQ(Kx_OpenFile(&file, path.c_str(), Kx_ModeRead), nullptr);
    if (!file)
        return raw;
    // A seek origin of 0 is expected to return the new position, so the file must be at exactly
    // the offset qpdf gave.
    EXPECT_EQ(Kx_Seek(file, offset, 0), offset);
    std::vector<unsigned char> buf(65536);
    Kx_Object* object = nullptr;
    int num = 0, gen = 0;
    // stmofs receives where the stream data starts, used later to cut the stored stream bytes out
    // of the file.
    EXPECT_EQ(TakeMessage(Kx_ParseIndirectObject(&object, file, buf.data(), static_cast<int>(buf.size()), &num,
                                                 &gen, &raw.stmofs)),
              "(none)");
    EXPECT_EQ(num, number);
    raw.object.reset(object);
    Kx_DropStream(file);
    return raw;
}

struct EncryptedFile {
    std::string name;
    std::string path;
    std::string user;
    std::string owner;
};

class CryptInterop : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Built once for the whole suite and shared by every test, then freed in
        // TearDownTestSuite. A failed RunTool assertion stops setup early, so the list may be
        // incomplete.
        dir_ = new testsupport::TempDir();
        const std::string plain = dir_->file("plain.pdf");
        testsupport::WriteFile(plain, PlainPdf());
        const std::string ps = dir_->file("page.ps");
        testsupport::WriteFile(ps, "%!PS\n0 0 1 setrgbcolor 10 10 100 100 rectfill showpage\n");
        files_ = new std::vector<EncryptedFile>();

        auto add = [](const std::string& name, const std::string& user, const std::string& owner) {
            files_->push_back({name, dir_->file(name + ".pdf"), user, owner});
            return files_->back().path;
        };
        // --compress-streams=n keeps the content stream unencoded, so its decrypted bytes equal
        // qpdf's raw stream data. --allow-weak-crypto lets qpdf write RC4.
        RunTool({"qpdf", "--compress-streams=n", "--allow-weak-crypto", "--encrypt", "user pw", "owner pw", "40", "--",
             plain, add("qpdf-r2", "user pw", "owner pw")});
        RunTool({"qpdf", "--compress-streams=n", "--allow-weak-crypto", "--encrypt", "user", "owner", "128", "--use-aes=n", "--", plain,
             add("qpdf-r3", "user", "owner")});
        // An empty user password with an owner password, so the file opens for anyone at the user
        // level.
        RunTool({"qpdf", "--compress-streams=n", "--allow-weak-crypto", "--encrypt", "", "owner", "128", "--use-aes=n", "--print=none", "--",
             plain, add("qpdf-r3-empty-user", "", "owner")});
        const std::string longUser = "a password longer than thirty-two bytes";
        // A user password longer than 32 bytes, which both writers and readers must cut to its
        // first 32 bytes.
        RunTool({"qpdf", "--compress-streams=n", "--allow-weak-crypto", "--encrypt", longUser, "owner", "128", "--use-aes=n", "--", plain,
             add("qpdf-r3-long", longUser, "owner")});
        // The PostScript page is turned into an encrypted PDF by Ghostscript, here with revision 3
        // and a 40-bit key.
        RunTool({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sUserPassword=gsuser",
             "-sOwnerPassword=gsowner", "-dEncryptionR=3", "-dKeyLength=40", "-dPermissions=-4",
             "-sOutputFile=" + add("gs-r3-40", "gsuser", "gsowner"), ps});
        RunTool({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sUserPassword=u",
             "-sOwnerPassword=o", "-dEncryptionR=2", "-dKeyLength=40", "-dPermissions=-64",
             "-sOutputFile=" + add("gs-r2", "u", "o"), ps});

        // Sample files made by other writers (the passwords are in the names).
        const std::string corpus = testsupport::SourceDir() + "/../shared/corpus/qpdf/";
        // The path is left empty here and filled in below; a sample missing from the corpus is
        // simply left out.
        for (const EncryptedFile& sample : {EncryptedFile{"enc-R2,V1,U=view,O=master", "", "view", "master"},
                                            EncryptedFile{"enc-R3,V2,O=master", "", "", "master"},
                                            EncryptedFile{"enc-R2,V1,U=view,O=view", "", "view", "view"}}) {
            const std::string path = corpus + sample.name + ".pdf";
            if (testsupport::FileExists(path))
                files_->push_back({sample.name, path, sample.user, sample.owner});
        }
    }

    static void TearDownTestSuite()
    {
        delete files_;
        delete dir_;
    }

    static testsupport::TempDir* dir_;
    static std::vector<EncryptedFile>* files_;
};

testsupport::TempDir* CryptInterop::dir_ = nullptr;
std::vector<EncryptedFile>* CryptInterop::files_ = nullptr;

// The file's handler, read as the document loader reads it.
struct FileHandler {
    ObjectPtr trailer;
    ObjectPtr encrypt;
    CryptPtr crypt;
};

FileHandler ReadHandler(const EncryptedFile& file)
{
    FileHandler handler;
    handler.trailer = QpdfObject(file.path, file.user, "trailer");
    if (!handler.trailer)
        return handler;
    // The encryption dictionary is read through qpdf, which shows it as stored, so /O and /U keep
    // their raw bytes.
    handler.encrypt = QpdfObject(file.path, file.user, std::to_string(NumberOf(handler.trailer.get(), "Encrypt")));
    Kx_Crypt* crypt = nullptr;
    // The trailer's /ID goes to ReadCrypt as it is, whatever shape the writer gave it.
    EXPECT_EQ(TakeMessage(Kx_ReadCrypt(&crypt, nullptr, handler.encrypt.get(), Kx_Dict::Get(handler.trailer.get(), "ID"))),
              "(none)");
    handler.crypt.reset(crypt);
    return handler;
}

std::string QpdfFileKey(const EncryptedFile& file)
{
    const std::string text = Qpdf(file.path, file.user, {"--show-encryption", "--show-encryption-key"});
    const std::string label = "Encryption key = ";
    const size_t at = text.find(label);
    // The text from just after the label to the end of that line is the key in hex; an empty
    // result means qpdf printed no key.
    return at == std::string::npos ? "" : text.substr(at + label.size(), text.find('\n', at) - at - label.size());
}

// The object number of the first page's (first) content stream.
int FirstContentStream(const EncryptedFile& file, const Kx_Object* trailer)
{
    ObjectPtr node = QpdfObject(file.path, file.user, std::to_string(NumberOf(trailer, "Root")));
    node = QpdfObject(file.path, file.user, std::to_string(NumberOf(node.get(), "Pages")));
    // Walks down the first kid of each node until it reaches a node with /Contents, i.e. the first
    // page; a node without kids gives 0.
    while (node && !Kx_Dict::Get(node.get(), "Contents")) {
        const int kid = Kx_ToObjectNumber(Kx_Array::Get(Kx_Dict::Get(node.get(), "Kids"), 0));
        if (kid == 0)
            return 0;
        node = QpdfObject(file.path, file.user, std::to_string(kid));
    }
    const Kx_Object* contents = Kx_Dict::Get(node.get(), "Contents");
    // /Contents may be one stream or an array of them; for an array, the first element is used.
    return Kx_ToObjectNumber(Kx_IsArray(contents) ? Kx_Array::Get(contents, 0) : contents);
}

}  // namespace

TEST_F(CryptInterop, PasswordsAndFileKey)
{
    for (const EncryptedFile& file : *files_) {
        SCOPED_TRACE(file.name);
        FileHandler handler = ReadHandler(file);
        ASSERT_NE(handler.crypt, nullptr);
        Kx_Crypt* crypt = handler.crypt.get();
        const std::string key = QpdfFileKey(file);
        ASSERT_FALSE(key.empty());

        int owner = -1;
        EXPECT_EQ(TakeMessage(Kx_Authenticate(crypt, file.user.c_str(), &owner)), "(none)");
        EXPECT_EQ(owner, 0);
        EXPECT_EQ(Hex(crypt->key, static_cast<size_t>(crypt->keyLength)), key);

        EXPECT_EQ(TakeMessage(Kx_Authenticate(crypt, file.owner.c_str(), &owner)), "(none)");
        // When both passwords are the same, the user check answers first, so the owner flag stays
        // 0.
        EXPECT_EQ(owner, file.owner == file.user ? 0 : 1);
        EXPECT_EQ(Hex(crypt->key, static_cast<size_t>(crypt->keyLength)), key);

        // After two successful calls, a wrong password must still fail and reset the owner flag.
        EXPECT_EQ(TakeMessage(Kx_Authenticate(crypt, "wrong", &owner)), "invalid password");
        EXPECT_EQ(owner, 0);
    }
}

TEST_F(CryptInterop, DecryptsStringsAndStreamsAsQpdfDoes)
{
    int stringsCompared = 0;
    for (const EncryptedFile& file : *files_) {
        SCOPED_TRACE(file.name);
        FileHandler handler = ReadHandler(file);
        ASSERT_NE(handler.crypt, nullptr);
        // The user password fills the file key needed for every decryption below; no owner flag is
        // asked for.
        ASSERT_EQ(Kx_Authenticate(handler.crypt.get(), file.user.c_str(), nullptr), nullptr);

        // The info dictionary's strings.
        const int info = NumberOf(handler.trailer.get(), "Info");
        RawObject raw = ReadRaw(file.path, file.user, info);
        if (raw.object) {
            ObjectPtr decrypted = QpdfObject(file.path, file.user, std::to_string(info));
            // Decrypts the raw info dictionary with generation 0, then compares each entry qpdf
            // shows against the same key in the decrypted copy.
            Kx_CryptObject(handler.crypt.get(), raw.object.get(), info, 0);
            for (int32_t k = 0; k < Kx_Dict::Length(decrypted.get()); ++k) {
                const char* name = Kx_ToName(Kx_Dict::KeyAt(decrypted.get(), k));
                EXPECT_EQ(Print(Kx_Dict::Get(raw.object.get(), name)), Print(Kx_Dict::ValueAt(decrypted.get(), k)))
                    << name;
                ++stringsCompared;
            }
        }

        // The first page's content stream, as stored (decrypted, not decoded).
        const int stream = FirstContentStream(file, handler.trailer.get());
        ASSERT_GT(stream, 0);
        const std::string expected =
            Qpdf(file.path, file.user, {"--show-object=" + std::to_string(stream), "--raw-stream-data"});
        RawObject rawStream = ReadRaw(file.path, file.user, stream);
        ASSERT_GT(rawStream.stmofs, 0);
        // As many stored bytes are taken as qpdf's raw data holds, since RC4 output is as long as
        // its input.
        const std::string stored = testsupport::ReadFile(file.path).substr(static_cast<size_t>(rawStream.stmofs),
                                                                           expected.size());
        Kx_Filter* filter = nullptr;
        // A decrypting filter keyed for this stream's object number and generation 0.
        ASSERT_EQ(Kx_NewCryptFilter(&filter, handler.crypt.get(), stream, 0), nullptr);
        const filterfeed::FeedResult result =
            filterfeed::Feed(filter, stored, 100, 37, [](const char* breach) { ADD_FAILURE() << breach; });
        Kx_DropFilter(filter);
        EXPECT_TRUE(result.done);
        EXPECT_EQ(result.output, expected);
        EXPECT_FALSE(expected.empty());
    }
    EXPECT_GE(stringsCompared, 20);
}

// A handler made for writing from the same passwords, permission word and
// /ID gives the other writers' O, U (the defined part) and file key.
TEST_F(CryptInterop, NewCryptMatchesOtherWriters)
{
    int compared = 0;
    for (const EncryptedFile& file : *files_) {
        SCOPED_TRACE(file.name);
        FileHandler handler = ReadHandler(file);
        ASSERT_NE(handler.crypt, nullptr);
        const Kx_Crypt* read = handler.crypt.get();
        // Kx_NewCrypt gives revision 2 for 40 bits and revision 3 for 128, so a file such as
        // gs-r3-40 (revision 3 with 5 bytes) cannot be reproduced and is skipped.
        if (!(read->R == 2 && read->keyLength == 5) && !(read->R == 3 && read->keyLength == 16))
            continue;  // only these two does a writer here make
        Kx_Crypt* made = nullptr;
        // The permission word and key size come from the file's own handler, so only the passwords
        // and /ID need to agree.
        ASSERT_EQ(Kx_NewCrypt(&made, nullptr, file.user.c_str(), file.owner.c_str(), read->P, read->keyLength * 8,
                              Kx_Dict::Get(handler.trailer.get(), "ID")),
                  nullptr);
        CryptPtr owned(made);
        EXPECT_EQ(made->R, read->R);
        EXPECT_EQ(Hex(made->O, 32), Hex(read->O, 32));
        // For revision 3 only the first 16 bytes of U are compared, since the rest are filler that
        // differs between writers.
        const size_t defined = read->R == 3 ? 16 : 32;
        EXPECT_EQ(Hex(made->U, defined), Hex(read->U, defined));
        EXPECT_EQ(Hex(made->key, static_cast<size_t>(made->keyLength)), QpdfFileKey(file));
        ++compared;
    }
    EXPECT_GE(compared, 4);
}

// A file that qpdf encrypts with AES is refused, not read undecrypted.
TEST_F(CryptInterop, AesIsUnsupported)
{
    const std::string aes = dir_->file("aes.pdf");
    // Without --use-aes=n, qpdf encrypts this file with AES.
    RunTool({"qpdf", "--encrypt", "u", "o", "128", "--use-aes=y", "--", dir_->file("plain.pdf"), aes});
    const EncryptedFile file{"aes", aes, "u", "o"};
    ObjectPtr trailer = QpdfObject(aes, "u", "trailer");
    ObjectPtr encrypt = QpdfObject(aes, "u", std::to_string(NumberOf(trailer.get(), "Encrypt")));
    Kx_Crypt* crypt = nullptr;
    const std::string error =
        TakeMessage(Kx_ReadCrypt(&crypt, nullptr, encrypt.get(), Kx_Dict::Get(trailer.get(), "ID")));
    // rfind at position 0 tests whether the message starts with "unsupported encryption".
    EXPECT_EQ(error.rfind("unsupported encryption", 0), 0u) << error;
    EXPECT_EQ(crypt, nullptr);
}
