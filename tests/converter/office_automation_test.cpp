// The Word and Excel print routes end to end: real documents made at test
// time with LibreOffice, printed through the automation servers into the
// job's temporary file, turned into PDF by Ghostscript (pages and text,
// Korean included, checked with pdfinfo and pdftotext); the message boxes
// when an application is not installed; and documents the application
// cannot handle.
#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>

#include <afxdisp.h>
#include <lumetra_com.h>

#include "OfficeAutomation.h"
#include "converter_fixture.h"
#include "ghostscript_test_support.h"

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunProcess;
using testsupport::WriteFile;

namespace {

const char kWordMissing[] = "MS Word가 시스템에 설치 되어야 합니다.";
const char kExcelMissing[] = "MS Excel이 시스템에 설치 되어야 합니다.";

// RTF text of `pages` pages, each with a Latin and a Korean line (Korean as
// RTF Unicode escapes).
std::string RtfDocument(int pages)
{
    auto escape = [](const std::string& utf8) {
        std::string out;
        for (char16_t c : lumetra::com::Utf8ToUtf16(utf8)) {
            if (c < 0x80)
                out += static_cast<char>(c);
            else
                out += "\\u" + std::to_string(static_cast<int16_t>(c)) + "?";
        }
        return out;
    };
    std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}{\\f1 NanumGothic;}}\n";
    for (int page = 1; page <= pages; ++page) {
        if (page > 1)
            rtf += "\\page\n";
        rtf += "\\pard\\f0\\fs28 Quarterly report, page " + std::to_string(page) + "\\par\n";
        rtf += "\\pard\\f1 " + escape("분기 보고서 " + std::to_string(page) + "쪽") + "\\par\n";
    }
    return rtf + "}\n";
}

std::string CsvWorkbook()
{
    std::string csv = "Item,품목,Amount\n";
    for (int row = 1; row <= 20; ++row)
        csv += "Row " + std::to_string(row) + ",한글 " + std::to_string(row) + "," + std::to_string(row * 100) + "\n";
    return csv;
}

// Documents shared by the tests of this file, made once: LibreOffice is
// slow to start.
struct Documents {
    testsupport::TempDir dir;
    std::string rtf, docx, xlsx;
    int rtfPages = 0, docxPages = 0, xlsxPages = 0;
    std::string error;
};

// Runs LibreOffice's own conversion with a profile of the test's own;
// returns the converted file's path (empty when it failed).
std::string Convert(const Documents& d, const std::string& input, const std::string& to,
                    const std::vector<std::string>& extra = {})
{
    std::vector<std::string> argv = {"soffice", "-env:UserInstallation=file://" + d.dir.file("profile"),
                                     "--headless", "--convert-to", to, "--outdir", d.dir.file("out")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(input);
    RunProcess(argv);
    std::string name = input.substr(input.rfind('/') + 1);
    std::string stem = name.substr(0, name.rfind('.'));
    std::string ext = to.substr(0, to.find(':'));
    std::string out = d.dir.file("out/" + stem + "." + ext);
    return FileExists(out) ? out : std::string();
}

int PdfPages(const std::string& pdf)
{
    std::string pages = gstest::InfoField(RunProcess({"pdfinfo", pdf}).out, "Pages");
    return pages.empty() ? -1 : std::stoi(pages);
}

// The documents live under names with blanks, Korean and shell
// characters: they reach LibreOffice as one argument each, unchanged.
Documents* MakeDocuments()
{
    auto* d = new Documents;
    const std::string rtfSource = d->dir.file("source.rtf");
    WriteFile(rtfSource, RtfDocument(2));
    const std::string csvSource = d->dir.file("source.csv");
    WriteFile(csvSource, CsvWorkbook());
    std::string docx = Convert(*d, rtfSource, "docx:MS Word 2007 XML");
    std::string xlsx = Convert(*d, csvSource, "xlsx", {"--infilter=CSV:44,34,76,1"});
    if (docx.empty() || xlsx.empty()) {
        d->error = "LibreOffice could not make the test documents";
        return d;
    }
    d->rtf = d->dir.file("보고서 (초안) $(id).rtf");
    d->docx = d->dir.file("보고서 'final' `x`.docx");
    d->xlsx = d->dir.file("표; 2008 \"분기\".xlsx");
    WriteFile(d->rtf, ReadFile(rtfSource));
    WriteFile(d->docx, ReadFile(docx));
    WriteFile(d->xlsx, ReadFile(xlsx));
    // LibreOffice's own PDF of each says how many pages it has.
    d->rtfPages = PdfPages(Convert(*d, rtfSource, "pdf"));
    d->docxPages = PdfPages(Convert(*d, docx, "pdf"));
    d->xlsxPages = PdfPages(Convert(*d, xlsx, "pdf"));
    return d;
}

const Documents& SharedDocuments()
{
    static Documents* documents = MakeDocuments();  // made once, kept until the process ends
    return *documents;
}

// Processes whose command line mentions `text` (LibreOffice started on a
// document of this test names it).
std::vector<std::string> ProcessesMentioning(const std::string& text)
{
    std::vector<std::string> found;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (!proc)
        return found;
    while (dirent* entry = readdir(proc.get())) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        // A process may end while it is looked at: its file then fails to
        // open, or a read of it fails (ESRCH), which the stream buffer
        // reports by throwing. Either way it is no longer running.
        std::string cmdline;
        try {
            std::ifstream in(std::string("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
            cmdline.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } catch (const std::ios_base::failure&) {
            continue;
        }
        if (cmdline.find(text) != std::string::npos && atoi(entry->d_name) != getpid())
            found.push_back(entry->d_name);
    }
    return found;
}

class OfficeAutomationTest : public ConverterTest {
protected:
    void SetUp() override
    {
        ConverterTest::SetUp();
        ASSERT_TRUE(AfxOleInit());
    }
    void TearDown() override
    {
        CoUninitialize();
        ConverterTest::TearDown();
    }
    ConvertJob Job(const std::string& source, const std::string& name)
    {
        ConvertJob job;
        job.sourcePath = source.c_str();
        job.pdfPath = files_.file(name + ".pdf").c_str();
        job.tempPath = files_.file(name + ".tmp").c_str();
        return job;
    }
    // The temporary file holds complete PostScript that Ghostscript turns
    // into a PDF of `pages` pages, whose text holds `words`.
    void ExpectPostScriptOfPages(const ConvertJob& job, int pages, const std::vector<std::string>& words = {})
    {
        std::string ps = ReadFile(job.tempPath.GetString());
        EXPECT_EQ(0u, ps.rfind("%!PS-Adobe-3.0", 0));
        EXPECT_NE(std::string::npos, ps.find("%%EOF"));
        std::string pdf = files_.file("check.pdf");
        auto gs = RunProcess({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                              "-sOutputFile=" + pdf, job.tempPath.GetString()});
        ASSERT_EQ(0, gs.exitCode) << gs.err;
        EXPECT_EQ(pages, PdfPages(pdf));
        std::string text = RunProcess({"pdftotext", "-enc", "UTF-8", pdf, "-"}).out;
        for (const std::string& word : words)
            EXPECT_NE(std::string::npos, text.find(word)) << word << " not in: " << text;
    }
    void RegisterOnly(const char* progId)
    {
        for (const auto& server : lumetra::com::ServerClasses()) {
            if (std::string(server.progId) != progId)
                continue;
            HKEY key = NULL;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, (std::string(progId) + "\\CLSID").c_str(),
                                                     0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL));
            std::string clsid = lumetra::com::ClsidToString(server.clsid);
            RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid.c_str()),
                           static_cast<DWORD>(clsid.size()));
            RegCloseKey(key);
        }
    }
};

}  // namespace

TEST_F(OfficeAutomationTest, DocumentsPrintToPostScriptWithTheirPages)
{
    const Documents& d = SharedDocuments();
    ASSERT_TRUE(d.error.empty()) << d.error;
    ASSERT_EQ(S_OK, lumetra::com::RegisterAutomationServers());
    struct Case {
        const char* name;
        const std::string& source;
        int pages;
        int (*route)(ConvertJob);
        std::vector<std::string> words;
    };
    const std::vector<std::string> report = {"Quarterly report, page 2", "분기 보고서"};
    const Case cases[] = {
        {"docx", d.docx, d.docxPages, PrintViaWord, report},
        {"rtf", d.rtf, d.rtfPages, PrintViaWord, report},
        {"xlsx", d.xlsx, d.xlsxPages, PrintViaExcel, {"Row 20", "한글 20", "2000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.pages, 0);
        ConvertJob job = Job(c.source, std::string("결과 ") + c.name);
        EXPECT_EQ(1, c.route(job));
        ExpectPostScriptOfPages(job, c.pages, c.words);
    }
    EXPECT_EQ(2, d.rtfPages);
    EXPECT_TRUE(seam::ShownMessageBoxes().empty());
    EXPECT_TRUE(ProcessesMentioning(d.dir.path()).empty());
}

// Word not installed, Excel installed: a run with two Word rows and one
// Excel row shows the Word box twice and prints the workbook.
TEST_F(OfficeAutomationTest, MissingApplicationShowsItsBoxForEveryRow)
{
    const Documents& d = SharedDocuments();
    ASSERT_TRUE(d.error.empty()) << d.error;
    RegisterOnly("Excel.Application");

    ConvertJob first = Job(d.docx, "first"), second = Job(d.rtf, "second"), book = Job(d.xlsx, "book");
    seam::AnswerMessageBox(IDOK);
    seam::AnswerMessageBox(IDOK);
    EXPECT_EQ(-1, PrintViaWord(first));
    EXPECT_EQ(-1, PrintViaWord(second));
    EXPECT_EQ(1, PrintViaExcel(book));
    EXPECT_FALSE(FileExists(first.tempPath.GetString()));
    EXPECT_FALSE(FileExists(second.tempPath.GetString()));
    ExpectPostScriptOfPages(book, d.xlsxPages);

    const auto& boxes = seam::ShownMessageBoxes();
    ASSERT_EQ(2u, boxes.size());
    for (const auto& box : boxes) {
        EXPECT_EQ(kWordMissing, box.text);
        EXPECT_EQ(AfxGetAppName(), box.caption);
        EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION), box.flags);
        EXPECT_TRUE(box.answered);
    }

    // Nothing registered at all: each route shows its own box.
    seam::Reset();
    lumetra::com::UnregisterAutomationServers();
    seam::AnswerMessageBox(IDOK);
    seam::AnswerMessageBox(IDOK);
    EXPECT_EQ(-1, PrintViaExcel(book));
    EXPECT_EQ(-1, PrintViaWord(first));
    ASSERT_EQ(2u, seam::ShownMessageBoxes().size());
    EXPECT_EQ(kExcelMissing, seam::ShownMessageBoxes()[0].text);
    EXPECT_EQ(kWordMissing, seam::ShownMessageBoxes()[1].text);
}

// Registered, but LibreOffice has gone since: creating the application
// fails as on a machine without it.
TEST_F(OfficeAutomationTest, RegisteredWithoutLibreOfficeShowsTheBox)
{
    ASSERT_EQ(S_OK, lumetra::com::RegisterAutomationServers());
    setenv("LUMETRA_OFFICE_PROGRAM", files_.file("no-office").c_str(), 1);
    std::string doc = MakeFile("a.docx");
    seam::AnswerMessageBox(IDOK);
    EXPECT_EQ(-1, PrintViaWord(Job(doc, "a")));
    unsetenv("LUMETRA_OFFICE_PROGRAM");
    ASSERT_EQ(1u, seam::ShownMessageBoxes().size());
    EXPECT_EQ(kWordMissing, seam::ShownMessageBoxes()[0].text);
}

// Documents the application cannot print: the failing call ends the route
// (quit, released, -1), no box, no output, no LibreOffice left running.
TEST_F(OfficeAutomationTest, DocumentsThatCannotBePrintedEndTheRoute)
{
    const Documents& d = SharedDocuments();
    ASSERT_TRUE(d.error.empty()) << d.error;
    ASSERT_EQ(S_OK, lumetra::com::RegisterAutomationServers());

    std::string xlsx = ReadFile(d.xlsx);
    std::string random;
    for (int i = 0; i < 4096; ++i)
        random += static_cast<char>((i * 7919 + 13) % 251);
    struct Case {
        const char* name;
        std::string bytes;  // written to the document; "-" for no document at all
        int (*route)(ConvertJob);
    };
    const Case cases[] = {
        {"corrupt.docx", "PK\x03\x04" + random, PrintViaWord},
        {"empty.docx", "", PrintViaWord},
        {"missing.doc", "-", PrintViaWord},
        {"truncated.xlsx", xlsx.substr(0, xlsx.size() / 2), PrintViaExcel},
        {"missing.xls", "-", PrintViaExcel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = files_.file(c.name);
        if (c.bytes != "-")
            WriteFile(source, c.bytes);
        ConvertJob job = Job(source, std::string(c.name) + ".out");
        EXPECT_EQ(-1, c.route(job));
        std::string ps = FileExists(job.tempPath.GetString()) ? ReadFile(job.tempPath.GetString()) : "";
        EXPECT_EQ(std::string::npos, ps.find("%%EOF"));
        EXPECT_TRUE(ProcessesMentioning(source).empty());
    }
    EXPECT_TRUE(seam::ShownMessageBoxes().empty());
}
