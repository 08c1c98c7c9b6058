// Every file of the shared corpus of public test files (many of them damaged
// on purpose) is opened the way a document is: the normal load, and the
// repair when that fails for any reason but an "ioerror". Each one loads or
// fails with an error record; every object of a loaded file can be asked for;
// and the tables of files qpdf finds clean agree with qpdf's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>

#include "load_fixtures.h"
#include "test_support.h"

using namespace loadtest;

namespace {

std::string CorpusDir() { return testsupport::SourceDir() + "/../shared/corpus/qpdf"; }

// One line of index.tsv.
struct CorpusFile {
    std::string path;
    int qpdfCheck;           // 0 clean, 2 errors, 3 warnings
    std::string encryption;  // what "qpdf --show-encryption" says
};

std::vector<CorpusFile> ReadIndex() {
    std::vector<CorpusFile> files;
    std::ifstream index(CorpusDir() + "/../index.tsv");
    std::string line;
    std::getline(index, line);  // the heading
    while (std::getline(index, line)) {
        std::istringstream fields(line);
        std::string name, bytes, check, encryption;
        std::getline(fields, name, '\t');
        std::getline(fields, bytes, '\t');
        std::getline(fields, check, '\t');
        std::getline(fields, encryption);
        files.push_back({CorpusDir() + "/../" + name, std::atoi(check.c_str()), encryption});
    }
    return files;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

class Corpus : public ::testing::Test {
protected:
    void SetUp() override {
        files_ = ReadIndex();
        if (files_.empty()) GTEST_SKIP() << "no corpus at " << CorpusDir();
    }
    std::vector<CorpusFile> files_;
};

TEST_F(Corpus, EveryFileLoadsOrFailsWithAnError) {
    enginetest::WarningCapture quiet;
    int normal = 0, repaired = 0, failed = 0;
    for (const CorpusFile& file : files_) {
        Loaded first = LoadPath(file.path);
        Loaded opened = OpenPath(file.path);
        if (!opened.error.empty()) {
            ++failed;
            std::printf("corpus: %s fails: %s (load: %s)\n", file.path.c_str(), opened.error.c_str(),
                        first.error.c_str());
            EXPECT_FALSE(StartsWith(opened.error, "ioerror: open")) << file.path;
            continue;
        }
        ++(first.error.empty() ? normal : repaired);
        Kx_Xref* xref = opened.xref.get();
        ASSERT_NE(xref->trailer, nullptr) << file.path;
        // Decryption with the empty password, when the file has a handler.
        Decrypt(xref, "");
        for (int num = 0; num < xref->len; ++num) {
            std::string error;
            ObjectPtr object = Load(xref, num, xref->entries[num].gen, &error);
            EXPECT_TRUE(object || !error.empty()) << file.path << " object " << num;
        }
    }
    std::printf("corpus: %zu files, %d loaded, %d repaired, %d failed\n", files_.size(), normal, repaired, failed);
    RecordProperty("loaded", normal);
    RecordProperty("repaired", repaired);
    RecordProperty("failed", failed);
    EXPECT_GT(normal + repaired, static_cast<int>(files_.size()) * 3 / 4);
}

TEST_F(Corpus, CleanFilesMatchQpdfTables) {
    if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    std::vector<const CorpusFile*> clean;
    for (const CorpusFile& file : files_)
        if (file.qpdfCheck == 0 && file.encryption == "File is not encrypted") clean.push_back(&file);
    ASSERT_FALSE(clean.empty());

    // qpdf's tables, asked for by a few workers at a time.
    const size_t kWorkers = 8;
    std::vector<std::map<int, std::string>> expected(clean.size());
    std::vector<std::future<void>> workers;
    for (size_t worker = 0; worker < kWorkers; ++worker)
        workers.push_back(std::async(std::launch::async, [&, worker] {
            for (size_t i = worker; i < clean.size(); i += kWorkers) expected[i] = QpdfXref(clean[i]->path);
        }));
    for (std::future<void>& done : workers) done.get();
    enginetest::WarningCapture quiet;
    int same = 0;
    for (size_t i = 0; i < clean.size(); ++i) {
        std::map<int, std::string>& qpdf = expected[i];
        Loaded loaded = LoadPath(clean[i]->path);
        if (!loaded.error.empty()) {
            ADD_FAILURE() << clean[i]->path << ": " << loaded.error;
            continue;
        }
        std::map<int, std::string> ours;
        for (int num = 0; num < loaded.xref->len; ++num) {
            const Kx_XrefEntry& entry = loaded.xref->entries[num];
            // A cross-reference stream's own entry holds where the stream was
            // found, whatever its records say (they are wrong in some files).
            if (entry.obj) {
                qpdf.erase(num);
                continue;
            }
            if (entry.kind == 'n' || entry.kind == 'o')
                ours[num] = std::string(1, entry.kind) + " " + std::to_string(entry.ofs);
        }
        std::string differences;
        for (int num = 0; num < loaded.xref->len || (!qpdf.empty() && num <= qpdf.rbegin()->first); ++num)
            if (ours.count(num) != qpdf.count(num) || (ours.count(num) && ours[num] != qpdf[num]))
                differences += " " + std::to_string(num) + ": " + (ours.count(num) ? ours[num] : "-") + " vs " +
                               (qpdf.count(num) ? qpdf[num] : "-") + ";";
        EXPECT_EQ(differences, "") << clean[i]->path;
        same += differences.empty();
    }
    std::printf("corpus: %d of %zu clean files have qpdf's table\n", same, clean.size());
}

}  // namespace
