// How a save copies stream data. Bytes that go over unchanged from a file to
// the output file are copied by the kernel; everything else (a document read
// from memory, an encrypted source or output) goes chunk by chunk through
// streams. Both ways must write the same file, byte for byte, and a copy
// that fails half way must leave the target as it was and no file behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "kx_document.h"
#include "load_fixtures.h"
#include "save_test_util.h"
#include "test_support.h"

using testsupport::FileSizeLimit;
using testsupport::Listing;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// `size` bytes of binary data that differ from one seed to the next.
std::string Data(size_t size, uint32_t seed)
{
    std::string data(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (char& c : data) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return data;
}

// Streams longer than 64 KiB are copied by the kernel, smaller ones through
// buffers: the document has both.
enum : int { kFirstPart = 10, kLargePart = 17, kLargeSize = 300000, kTailSize = 100000 };

// A one-page document (with an /ID, so that every save of it writes the same
// bytes) whose catalog lists many streams: sizes around the copy's chunk and
// buffer sizes, a /Length through a reference, /Length shorter and longer
// than the data, and, last in the file, one whose /Length runs past the end.
// `prefix` goes before "%PDF-" (the offsets count from the header).
std::string ManyStreams(const std::string& prefix)
{
    loadtest::PdfWriter pdf;
    std::string parts;
    int num = kFirstPart;
    for (const size_t size : {0, 1, 4095, 4096, 4097, 8192, 65537, int(kLargeSize)}) {
        pdf.Stream(num, "", Data(size, num));
        parts += std::to_string(num++) + " 0 R ";
    }
    pdf.Object(9, "5000");
    pdf.Stream(num, "/Length 9 0 R", Data(5000, num));
    parts += std::to_string(num++) + " 0 R ";
    pdf.Stream(num, "/Length 10", Data(100, num));  // shorter than the data
    parts += std::to_string(num++) + " 0 R ";
    pdf.Stream(num, "/Length 200", Data(100, num));  // into the next object
    parts += std::to_string(num++) + " 0 R ";
    pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R /Parts [" + parts + std::to_string(num) + " 0 R] >>");
    pdf.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    pdf.Stream(4, "", "0 0 m 100 100 l S");
    pdf.Stream(num, "/Length 999999", Data(kTailSize, num));  // past the end of the file
    pdf.StartXref(pdf.ClassicAll(num + 1, "/Root 1 0 R /ID [<0123456789ABCDEF> <FEDCBA9876543210>]"));
    return prefix + pdf.bytes;
}

// Saves the document in `input` (opened with `password`, encrypted again
// with "u"/"o" when `encrypt`) to `out`, opened from the file or from a copy
// of its bytes in memory; the Save result, or the failing step's.
int SaveFrom(const std::string& input, bool fromMemory, const std::string& password, bool encrypt,
             const std::string& out)
{
    const std::string bytes = ReadFile(input);
    Kx_Document doc;
    const int opened = fromMemory ? doc.Open(bytes.data(), static_cast<int>(bytes.size()), password.c_str())
                                  : doc.Open(input.c_str(), -1, password.c_str());
    if (opened != 0) return opened;
    if (int result = doc.LoadPages()) return result;
    if (encrypt) {
        if (int result = doc.SetEncryption("u", "o", -4)) return result;
    }
    return doc.Save(out.c_str(), 0);
}

TEST(SaveCopy, KernelCopyWritesWhatTheChunkCopyWrites)
{
    TempDir dir;
    WriteFile(dir.file("plain.pdf"), ManyStreams(""));
    WriteFile(dir.file("prefixed.pdf"), ManyStreams("junk before the header\n"));
    std::vector<std::string> inputs = {"plain.pdf", "prefixed.pdf"};
    if (loadtest::HaveQpdf()) {
        const loadtest::QpdfResult made = loadtest::Qpdf({"--allow-weak-crypto", "--encrypt", "u", "o", "128",
                                                          "--use-aes=n", "--", dir.file("plain.pdf"),
                                                          dir.file("encrypted.pdf")});
        // Exit code 3: it warned about the wrong lengths, and repaired them.
        ASSERT_TRUE(made.code == 0 || made.code == 3) << made.err;
        inputs.push_back("encrypted.pdf");
    }
    for (const std::string& input : inputs) {
        const std::string password = input == "encrypted.pdf" ? "u" : "";
        for (const bool encrypt : {false, true}) {
            // An encrypted input stays encrypted under its own handler.
            SCOPED_TRACE(input + (encrypt ? " encrypted anew" : " saved as it is"));
            const std::string fromFile = dir.file("file.pdf");
            const std::string fromMemory = dir.file("memory.pdf");
            ASSERT_EQ(SaveFrom(dir.file(input), false, password, encrypt, fromFile), 0);
            ASSERT_EQ(SaveFrom(dir.file(input), true, password, encrypt, fromMemory), 0);
            EXPECT_TRUE(ReadFile(fromFile) == ReadFile(fromMemory));
            if (!loadtest::HaveQpdf()) continue;
            const std::string outPassword = encrypt || !password.empty() ? "u" : "";
            const loadtest::QpdfResult check = loadtest::Qpdf({"--check", "--password=" + outPassword, fromFile});
            EXPECT_EQ(check.code, 0) << check.out << check.err;
            if (input != "encrypted.pdf") {  // qpdf renumbers the objects it encrypts
                EXPECT_TRUE(loadtest::QpdfStreamData(fromFile, kLargePart, 0, outPassword) ==
                            Data(kLargeSize, kLargePart));
            }
        }
    }
}

// The many-stream document in in.pdf, open with its pages loaded, beside an
// out.pdf that a failed save must leave as it was (and no other file).
class SaveCopyFailure : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(dir_.file("in.pdf"), document_);
        WriteFile(out_, kPrevious);
        before_ = Listing(dir_.path());
        ASSERT_EQ(doc_.Open(dir_.file("in.pdf").c_str(), -1, ""), 0);
        ASSERT_EQ(doc_.LoadPages(), 0);
    }
    void ExpectNothingChanged()
    {
        EXPECT_EQ(ReadFile(out_), kPrevious);
        EXPECT_EQ(Listing(dir_.path()), before_);
    }

    static constexpr const char* kPrevious = "the previous file\n";
    TempDir dir_;
    const std::string document_ = ManyStreams("");
    const std::string out_ = dir_.file("out.pdf");
    std::set<std::string> before_;
    Kx_Document doc_;
};

// A file whose stream data is cut off after the document was opened: the
// kernel copy stops early, the rest is read through streams, and the save
// fails instead of writing a stream shorter than its /Length.
TEST_F(SaveCopyFailure, SourceThatEndsEarly)
{
    // Halfway into the last stream, whose object follows every other one.
    const size_t last = document_.rfind(" 0 obj");
    ASSERT_NE(last, std::string::npos);
    ASSERT_EQ(truncate(dir_.file("in.pdf").c_str(), static_cast<off_t>(last + kTailSize / 2)), 0);
    EXPECT_NE(doc_.Save(out_.c_str(), 0), 0);
    ExpectNothingChanged();
}

// Writes that fail inside the kernel copy (a file size limit met in the
// middle of the large stream) or on a full device answer an I/O error and
// change nothing.
TEST_F(SaveCopyFailure, WritesThatFail)
{
    {
        FileSizeLimit limit(kLargeSize / 2);
        ASSERT_TRUE(limit.ok());
        EXPECT_EQ(doc_.Save(out_.c_str(), 0), Kx_ResultIoError);
    }
    ExpectNothingChanged();

    // Devices are written directly; the kernel copies to no device, so the
    // data goes chunk by chunk there.
    if (access("/dev/full", W_OK) == 0) EXPECT_EQ(doc_.Save("/dev/full", 0), Kx_ResultIoError);
    EXPECT_EQ(doc_.Save("/dev/null", 0), 0);

    // Once the writes go through, the same document saves.
    ASSERT_EQ(doc_.Save(out_.c_str(), 0), 0);
    EXPECT_EQ(Listing(dir_.path()), before_);
    if (loadtest::HaveQpdf()) {
        const loadtest::QpdfResult check = loadtest::Qpdf({"--check", out_});
        EXPECT_EQ(check.code, 0) << check.out << check.err;
    }
}

}  // namespace
