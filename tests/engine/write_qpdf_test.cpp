// Files made with qpdf at test time (classic tables, object streams, an
// incremental update, RC4 encryption of revisions 2 and 3), opened, collected
// and saved the way the document saves them, then read back with qpdf: the
// output passes its check, every object qpdf reads from it equals the
// source's, unreachable objects, object streams and cross-reference streams
// are gone, and encrypted output opens with either password.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "kx_write.h"
#include "load_fixtures.h"
#include "test_support.h"

using namespace loadtest;
using xreftest::Print;

namespace {

struct CryptCloser {
    void operator()(Kx_Crypt* crypt) const { Kx_DropCrypt(crypt); }
};
using CryptPtr = std::unique_ptr<Kx_Crypt, CryptCloser>;

class WriteQpdf : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!HaveQpdf()) return;
        dir_ = new testsupport::TempDir;
        // The small document plus an orphan (6) and what only it reaches (7).
        PdfWriter pdf = SmallDocument(true);
        pdf.Object(6, "[(orphan) 7 0 R]");
        pdf.Object(7, "(reached only from the orphan)");
        pdf.StartXref(pdf.ClassicAll(8, "/Root 1 0 R /Info 5 0 R"));
        testsupport::WriteFile(Path("hand.pdf"), pdf.bytes);
        const std::string keep = "--preserve-unreferenced";
        MakeWith({keep, "--object-streams=disable", Path("hand.pdf"), Path("classic.pdf")});
        MakeWith({keep, "--object-streams=generate", Path("hand.pdf"), Path("objstm.pdf")});
        MakeWith({keep, "--allow-weak-crypto", "--encrypt", "U", "O", "40", "--", Path("classic.pdf"),
                  Path("r2.pdf")});
        MakeWith({keep, "--allow-weak-crypto", "--encrypt", "U", "O", "128", "--use-aes=n", "--",
                  Path("objstm.pdf"), Path("r3-objstm.pdf")});
        MakeUpdate();
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        if (!dir_) GTEST_SKIP() << "qpdf is not installed";
    }

    static std::string Path(const std::string& name) { return dir_->file(name); }
    static void MakeWith(const std::vector<std::string>& args)
    {
        QpdfResult result = Qpdf(args);
        EXPECT_TRUE(result.code == 0 || result.code == 3) << result.err;
    }

    // classic.pdf with an appended section that replaces the catalog and
    // adds an object nothing refers to.
    static void MakeUpdate()
    {
        Loaded original = LoadPath(Path("classic.pdf"));
        ASSERT_EQ(original.error, "");
        const int size = Kx_ToInt(Kx_Dict::Get(original.xref->trailer, "Size"));
        const int rootNum = Kx_ToObjectNumber(Kx_Dict::Get(original.xref->trailer, "Root"));
        ObjectPtr catalog = Load(original.xref.get(), rootNum, 0);
        const int pagesNum = Kx_ToObjectNumber(Kx_Dict::Get(catalog.get(), "Pages"));
        PdfWriter update("");
        update.bytes = testsupport::ReadFile(Path("classic.pdf"));
        update.Object(rootNum, "<< /Type /Catalog /Pages " + std::to_string(pagesNum) + " 0 R /Lang (ko-KR) >>");
        update.Object(size, "[1 2.5 (orphan update) /Four]");
        const int infoNum = Kx_ToObjectNumber(Kx_Dict::Get(original.xref->trailer, "Info"));
        const std::string trailer = "/Root " + std::to_string(rootNum) + " 0 R /Info " + std::to_string(infoNum) +
                                    " 0 R /Prev " + std::to_string(original.xref->startxref);
        update.StartXref(update.Classic({rootNum, size}, size + 1, trailer));
        testsupport::WriteFile(Path("update.pdf"), update.bytes);
    }

    struct Saved {
        Loaded source;
        std::map<int, std::string> before;  // every object of the source, printed
        std::string path;
    };

    // Opens `name`, loads every object-stream member, collects garbage and
    // saves to `out` (encrypted when crypt is given, which is made for the
    // opened table through `makeCrypt`).
    static Saved SaveCopy(const std::string& name, const std::string& password, const std::string& out,
                          CryptPtr* crypt = nullptr)
    {
        Saved saved{LoadPath(Path(name)), {}, Path(out)};
        Kx_Xref* xref = saved.source.xref.get();
        EXPECT_EQ(saved.source.error, "") << name;
        if (!password.empty()) EXPECT_EQ(Decrypt(xref, password), "") << name;
        for (auto [num, gen] : QpdfObjects(Path(name), password)) {
            ObjectPtr object = Load(xref, num, gen);
            saved.before[num] = Print(object.get());
        }
        for (int num = 0; num < xref->len; num++)
            if (xref->entries[num].kind == 'o') EXPECT_EQ(Take(Kx_CacheObject(xref, num, 0)), "") << num;
        EXPECT_EQ(Take(Kx_GarbageCollect(xref)), "") << name;
        if (crypt) {
            Kx_Crypt* made = nullptr;
            EXPECT_EQ(Take(Kx_NewCrypt(&made, xref, "U", "O", -4, 128, Kx_Dict::Get(xref->trailer, "ID"))), "");
            crypt->reset(made);
        }
        EXPECT_EQ(Take(Kx_SaveXref(xref, saved.path.c_str(), crypt ? crypt->get() : nullptr, 0)), "") << name;
        return saved;
    }

    // qpdf's JSON of every object of the output (the trailer aside) equals
    // its JSON of the same object in the input; compared by Python's json.
    static void ExpectSameJson(const std::string& input, const std::string& inputPassword, const std::string& output,
                               const std::string& outputPassword)
    {
        static const char* kCompare =
            "import json, subprocess, sys\n"
            "def objects(path, password):\n"
            "    out = subprocess.run(['qpdf', '--password=' + password, '--json=2', '--json-key=qpdf', path],\n"
            "                         capture_output=True).stdout\n"
            "    return json.loads(out)['qpdf'][1]\n"
            "a = objects(sys.argv[1], sys.argv[2])\n"
            "b = objects(sys.argv[3], sys.argv[4])\n"
            "for key in b:\n"
            "    if key != 'trailer' and key in a and a[key] != b[key]:\n"
            "        print(key, a[key], b[key])\n"
            "print(sum(1 for key in b if key in a and key != 'trailer'), 'equal')\n";
        testsupport::ProcessResult result =
            testsupport::RunProcess({"python3", "-c", kCompare, input, inputPassword, output, outputPassword});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find(" equal"), std::string::npos) << result.out;
        EXPECT_NE(result.out.rfind("0 equal", 0), 0u) << result.out;  // something was compared
        EXPECT_EQ(result.out.find("obj:"), std::string::npos) << output << "\n" << result.out;
    }

    // qpdf's check passes, qpdf reads the same objects as the source holds,
    // and exactly the unreachable ones are gone.
    static void ExpectFaithful(const Saved& saved, const std::string& password)
    {
        QpdfResult check = Qpdf({"--password=" + password, "--check", saved.path});
        EXPECT_EQ(check.code, 0) << saved.path << "\n" << check.out << check.err;
        Kx_Xref* xref = saved.source.xref.get();
        ExpectMatchesQpdf(xref, saved.path, password, false);

        std::set<int> written, expected;
        for (auto [num, gen] : QpdfObjects(saved.path, password)) written.insert(num);
        for (int num = 1; num < xref->len; num++) {
            const char kind = xref->entries[num].kind;
            if (kind == 'n' || kind == 'a' || kind == 'o') expected.insert(num);
        }
        EXPECT_EQ(written, expected) << saved.path;
        for (const auto& [num, text] : saved.before) {
            const bool unreachable = text.find("orphan") != std::string::npos ||
                                     text.find("/ObjStm") != std::string::npos ||
                                     text.find("/XRef") != std::string::npos ||
                                     text.find("/Standard") != std::string::npos;
            EXPECT_EQ(written.count(num), unreachable ? 0u : 1u) << saved.path << " object " << num << " " << text;
        }
    }

    static testsupport::TempDir* dir_;
};

testsupport::TempDir* WriteQpdf::dir_ = nullptr;

TEST_F(WriteQpdf, UnencryptedSavesKeepEveryReachableObject)
{
    const std::pair<const char*, const char*> cases[] = {
        {"classic.pdf", ""}, {"objstm.pdf", ""}, {"update.pdf", ""}, {"r2.pdf", "U"}, {"r3-objstm.pdf", "O"},
    };
    for (auto [name, password] : cases) {
        Saved saved = SaveCopy(name, password, std::string("plain-") + name);
        ExpectFaithful(saved, "");
        ExpectSameJson(Path(name), password, saved.path, "");
        const std::string file = testsupport::ReadFile(saved.path);
        EXPECT_EQ(file.find("/Encrypt"), std::string::npos) << name;
        EXPECT_EQ(file.find("/ObjStm"), std::string::npos) << name;
        // The source's /ID is kept (a table without one is written without).
        if (Kx_Object* sourceId = Kx_Dict::Get(saved.source.xref->trailer, "ID"))
            EXPECT_NE(file.find("\n  /ID " + Print(sourceId) + "\n>>"), std::string::npos) << name;
        else
            EXPECT_EQ(file.find("/ID"), std::string::npos) << name;
        // The table holds one entry more than the source's /Size (the one
        // the loader adds), written as a never-used free entry.
        const int size = Kx_ToInt(Kx_Dict::Get(saved.source.xref->trailer, "Size"));
        EXPECT_NE(file.find("trailer\n<<\n  /Size " + std::to_string(size + 1) + "\n"), std::string::npos) << name;
    }
}

TEST_F(WriteQpdf, ReencryptedSavesOpenWithEitherPassword)
{
    const std::pair<const char*, const char*> cases[] = {
        {"classic.pdf", ""}, {"r2.pdf", "U"}, {"r3-objstm.pdf", "O"},
    };
    for (auto [name, password] : cases) {
        CryptPtr crypt;
        Saved saved = SaveCopy(name, password, std::string("rc4-") + name, &crypt);
        ASSERT_TRUE(crypt);
        Kx_Xref* xref = saved.source.xref.get();
        const int encryptNum = xref->len - 1;  // the new, last entry
        ExpectFaithful(saved, "U");
        ExpectSameJson(Path(name), password, saved.path, "O");

        for (const char* given : {"U", "O"}) {
            QpdfResult shown = Qpdf({"--show-encryption", std::string("--password=") + given, saved.path});
            EXPECT_NE(shown.out.find("R = 3\n"), std::string::npos) << name << shown.out;
            EXPECT_NE(shown.out.find(std::string("Supplied password is ") + (*given == 'U' ? "user" : "owner")),
                      std::string::npos)
                << name << " " << given << shown.out << shown.err;
        }
        ObjectPtr dict = QpdfObject(saved.path, encryptNum, 0, "U");
        EXPECT_EQ(Kx_ToInt(Kx_Dict::Get(dict.get(), "V")), 2) << name;
        EXPECT_EQ(Kx_ToInt(Kx_Dict::Get(dict.get(), "Length")), 128) << name;

        // The encryption dictionary's strings and the ID are in clear in the
        // file; no other string is.
        const std::string file = testsupport::ReadFile(saved.path);
        EXPECT_NE(file.find(std::to_string(encryptNum) + " 0 obj\n" + Print(crypt->encryptDict) + "\n"),
                  std::string::npos)
            << name;
        // The handler's key was made from the source's /ID, which is kept.
        const std::string id = Print(crypt->id);
        const std::string sourceId = Print(Kx_Dict::Get(xref->trailer, "ID"));
        EXPECT_EQ(sourceId.rfind("[" + id, 0), 0u) << name;
        EXPECT_NE(file.find("\n  /Encrypt " + std::to_string(encryptNum) + " 0 R\n  /ID " + sourceId + "\n>>"),
                  std::string::npos)
            << name;
        EXPECT_EQ(file.find("(hand)"), std::string::npos) << name;
        EXPECT_EQ(file.find("(test)"), std::string::npos) << name;
        // The table's objects are left as they were: strings in clear.
        ObjectPtr info = Load(xref, Kx_ToObjectNumber(Kx_Dict::Get(xref->trailer, "Info")), 0);
        EXPECT_EQ(Print(Kx_Dict::Get(info.get(), "Producer")), "(hand)") << name;
    }
}

}  // namespace
