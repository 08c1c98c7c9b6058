/*
 * Shared helpers for the load tests: PdfWriter builds file bytes while recording each object's
 * offset and generation, and appends classic tables and startxref tails that point at those
 * offsets. The Run helpers pair a new Kx_Xref with a load or repair call and return both in a
 * Loaded, where an empty error string means success. Load and StreamData resolve single objects
 * the same way. The qpdf helpers run the external tool and parse its text or JSON output.
 * SameObject and ExpectMatchesQpdf then compare each object the engine loads with qpdf's view of
 * the same file.
 */
#include "load_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <sstream>

#include "engine_test_util.h"
#include "kx_parse.h"
#include "kx_stream.h"
#include "test_support.h"

namespace loadtest {

// A null error becomes the empty string, which every helper and test reads as success.
std::string Take(Kx_Error* error) { return error ? enginetest::TakeMessage(error) : std::string(); }

namespace {

using Loader = Kx_Error* (*)(Kx_Xref*, const unsigned char*, int);

// The Loaded owns the xref even when the loader fails, so tests can inspect a partial table. If
// Kx_NewXref fails, the xref stays null and its error is returned.
Loaded Run(const std::string& bytes, Loader loader) {
    Loaded result;
    Kx_Xref* xref = nullptr;
    result.error = Take(Kx_NewXref(&xref));
    result.xref.reset(xref);
    if (xref)
        result.error = Take(loader(xref, reinterpret_cast<const unsigned char*>(bytes.data()),
                                   static_cast<int>(bytes.size())));
    return result;
}

// Same as Run, for loaders that take a file path.
Loaded RunPath(const std::string& path, Kx_Error* (*loader)(Kx_Xref*, const char*)) {
    Loaded result;
    Kx_Xref* xref = nullptr;
    result.error = Take(Kx_NewXref(&xref));
    result.xref.reset(xref);
    if (xref) result.error = Take(loader(xref, path.c_str()));
    return result;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

Loaded LoadPath(const std::string& path) { return RunPath(path, Kx_LoadXref); }
Loaded LoadBytes(const std::string& bytes) { return Run(bytes, Kx_LoadXrefBuffer); }
Loaded RepairPath(const std::string& path) { return RunPath(path, Kx_RepairXref); }
Loaded RepairBytes(const std::string& bytes) { return Run(bytes, Kx_RepairXrefBuffer); }

// A successful load, an "ioerror" or a missing xref is returned unchanged. Otherwise the same xref
// is repaired from the same bytes, and only the repair's error is kept, so a repaired file reports
// "".
Loaded OpenBytes(const std::string& bytes) {
    Loaded loaded = LoadBytes(bytes);
    if (loaded.error.empty() || StartsWith(loaded.error, "ioerror") || !loaded.xref) return loaded;
    loaded.error = Take(Kx_RepairXrefBuffer(loaded.xref.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                            static_cast<int>(bytes.size())));
    return loaded;
}

Loaded OpenPath(const std::string& path) {
    Loaded loaded = LoadPath(path);
    if (loaded.error.empty() || StartsWith(loaded.error, "ioerror") || !loaded.xref) return loaded;
    loaded.error = Take(Kx_RepairXref(loaded.xref.get(), path.c_str()));
    return loaded;
}

// A file without encryption leaves crypt null and gives "". Otherwise the password is checked, and
// the owner flag is not used.
std::string Decrypt(Kx_Xref* xref, const std::string& password) {
    if (Kx_Error* error = Kx_SetupDecryption(xref)) return Take(error);
    if (!xref->crypt) return "";
    int owner = 0;
    return Take(Kx_Authenticate(xref->crypt, password.c_str(), &owner));
}

// Returns a null pointer whenever a message came back, even if an object was set. The error output
// is optional.
ObjectPtr Load(Kx_Xref* xref, int num, int gen, std::string* error) {
    Kx_Object* object = nullptr;
    std::string message = Take(Kx_LoadObject(&object, xref, num, gen));
    if (error) *error = message;
    return ObjectPtr(message.empty() ? object : nullptr);
}

// Copies the bytes from rp to wp and then drops the buffer. Without a buffer it returns "", with
// any message in *error.
std::string StreamData(Kx_Xref* xref, int num, int gen, std::string* error) {
    Kx_Buffer* buffer = nullptr;
    std::string message = Take(Kx_LoadStream(&buffer, xref, num, gen));
    if (error) *error = message;
    if (!buffer) return "";
    std::string data(reinterpret_cast<const char*>(buffer->rp), static_cast<size_t>(buffer->wp - buffer->rp));
    Kx_DropBuffer(buffer);
    return data;
}

// ---------------------------------------------------------------------------
// Writing files

PdfWriter::PdfWriter(const std::string& header) : bytes(header) {}

// The offset is recorded before the bytes are appended, so table entries point at the "N G obj"
// line. Writing a number again overwrites the offset, and later tables use the newest copy.
int PdfWriter::Object(int num, const std::string& body, int gen) {
    int at = Offset();
    offsets[num] = at;
    generations[num] = gen;
    bytes += std::to_string(num) + " " + std::to_string(gen) + " obj\n" + body + "\nendobj\n";
    return at;
}

// /Length is added from the data size unless the dictionary already has one. The LF before
// "endstream" is not counted.
int PdfWriter::Stream(int num, const std::string& dictInner, const std::string& data, int gen) {
    std::string dict = dictInner;
    if (dict.find("/Length") == std::string::npos) dict += " /Length " + std::to_string(data.size());
    return Object(num, "<<" + dict + " >>\nstream\n" + data + "\nendstream", gen);
}

namespace {

// Builds a classic 20-byte entry: a ten-digit offset, a five-digit generation, the kind and CR LF,
// e.g. Entry(0, 65535, 'f') gives "0000000000 65535 f\r\n". The 21st byte of the array holds
// snprintf's NUL.
std::string Entry(long offset, int gen, char kind) {
    char line[21];
    std::snprintf(line, sizeof line, "%010ld %05d %c\r\n", offset, gen, kind);
    return std::string(line, 20);
}

}  // namespace

// Writes one subsection "num 1" per listed number, in the given order. Number 0 gets the free
// head, and any other number must have been written, or offsets.at throws std::out_of_range.
// Returns the offset of "xref".
int PdfWriter::Classic(const std::vector<int>& numbers, int size, const std::string& trailerExtra) {
    int at = Offset();
    bytes += "xref\n";
    for (int num : numbers) {
        bytes += std::to_string(num) + " 1\n";
        bytes += num == 0 ? Entry(0, 65535, 'f') : Entry(offsets.at(num), generations.at(num), 'n');
    }
    bytes += "trailer\n<< /Size " + std::to_string(size) + " " + trailerExtra + " >>\n";
    return at;
}

// Covers 0 to size-1 in one subsection. A number that was never written becomes a free entry with
// generation 0, or 65535 for number 0. Objects numbered size or above are left out.
int PdfWriter::ClassicAll(int size, const std::string& trailerExtra) {
    int at = Offset();
    bytes += "xref\n0 " + std::to_string(size) + "\n";
    for (int num = 0; num < size; ++num) {
        auto found = offsets.find(num);
        bytes += found == offsets.end() ? Entry(0, num == 0 ? 65535 : 0, 'f')
                                        : Entry(found->second, generations.at(num), 'n');
    }
    bytes += "trailer\n<< /Size " + std::to_string(size) + " " + trailerExtra + " >>\n";
    return at;
}

void PdfWriter::StartXref(int offset) { bytes += "startxref\n" + std::to_string(offset) + "\n%%EOF\n"; }

// The function-local static hands every caller the same string.
const std::string& SmallContent() {
    static const std::string content = "BT /F1 12 Tf 72 712 Td (Hello, world) Tj ET";
    return content;
}

// Tests rely on this shape: catalog 1, page tree 2, a single page 3, content stream 4
// (Flate-compressed on request), and information dictionary 5.
PdfWriter SmallDocument(bool compress) {
    PdfWriter pdf;
    pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
    if (compress)
        pdf.Stream(4, " /Filter /FlateDecode", xreftest::Compress(SmallContent()));
    else
        pdf.Stream(4, "", SmallContent());
    pdf.Object(5, "<< /Producer (hand) /Creator (test) /Title (Small \\(one\\)) /Rate 0.5 >>");
    return pdf;
}

// ---------------------------------------------------------------------------
// qpdf

bool HaveQpdf() { return testsupport::HaveTool("qpdf"); }

// Runs qpdf with the given arguments and returns its exit code and both output streams.
QpdfResult Qpdf(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"qpdf"};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::ProcessResult result = testsupport::RunProcess(argv);
    return {result.exitCode, result.out, result.err};
}

namespace {

std::vector<std::string> WithPassword(const std::string& password, std::vector<std::string> args) {
    // The password goes first, as an option ahead of the other arguments.
    if (!password.empty()) args.insert(args.begin(), "--password=" + password);
    return args;
}

}  // namespace

std::map<int, std::string> QpdfXref(const std::string& path, const std::string& password) {
    std::map<int, std::string> table;
    QpdfResult result = Qpdf(WithPassword(password, {"--show-xref", path}));
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        int num = 0, gen = 0;
        long value = 0, index = 0;
        // Uncompressed entries become "n offset" and compressed ones "o stream number". The
        // comparison in ExpectMatchesQpdf expects the engine's 'o' entries to hold the stream
        // number in ofs. Other lines, such as free entries, are skipped.
        if (std::sscanf(line.c_str(), "%d/%d: uncompressed; offset = %ld", &num, &gen, &value) == 3)
            table[num] = "n " + std::to_string(value);
        else if (std::sscanf(line.c_str(), "%d/%d: compressed; stream = %ld, index = %ld", &num, &gen, &value,
                             &index) == 4)
            table[num] = "o " + std::to_string(value);
    }
    return table;
}

std::vector<std::pair<int, int>> QpdfObjects(const std::string& path, const std::string& password) {
    // The keys of the "qpdf" section are "obj:N G R"; nothing else in it
    // begins a string with "obj:".
    QpdfResult json = Qpdf(WithPassword(password, {"--json=2", "--json-key=qpdf", path}));
    std::vector<std::pair<int, int>> objects;
    // Searching again from at + 1 finds each later key. A match that fails to parse is skipped.
    for (size_t at = json.out.find("\"obj:"); at != std::string::npos; at = json.out.find("\"obj:", at + 1)) {
        int num = 0, gen = 0;
        if (std::sscanf(json.out.c_str() + at, "\"obj:%d %d R\"", &num, &gen) == 2) objects.emplace_back(num, gen);
    }
    return objects;
}

int QpdfPageCount(const std::string& path, const std::string& password) {
    // Every page of the "pages" list carries exactly one "pageposfrom1".
    QpdfResult json = Qpdf(WithPassword(password, {"--json=2", "--json-key=pages", path}));
    // Any exit code other than 0 and 3 gives -1, so a failed run cannot pass as zero pages.
    if (json.code != 0 && json.code != 3) return -1;
    int count = 0;
    for (size_t at = json.out.find("\"pageposfrom1\""); at != std::string::npos;
         at = json.out.find("\"pageposfrom1\"", at + 1))
        ++count;
    return count;
}

namespace {

// A node that resolves to a dictionary without /Kids counts as one page, and one with /Kids counts
// the sum of its children. A non-dictionary, or a depth above 32, counts 0, so a Kids cycle ends.
int CountKids(Kx_Xref* xref, Kx_Object* node, int depth) {
    ObjectPtr resolved(Kx_Resolve(node, xref));
    if (!Kx_IsDict(resolved.get()) || depth > 32) return 0;
    Kx_Object* kids = Kx_Dict::Get(resolved.get(), "Kids");
    if (!kids) return 1;
    ObjectPtr array(Kx_Resolve(kids, xref));
    int count = 0;
    for (int32_t i = 0; i < Kx_Array::Length(array.get()); ++i)
        count += CountKids(xref, Kx_Array::Get(array.get(), i), depth + 1);
    return count;
}

}  // namespace

int CountPages(Kx_Xref* xref) {
    // A trailer without /Root or a root without /Pages ends in a non-dictionary node, which counts
    // 0.
    ObjectPtr root(Kx_Resolve(Kx_Dict::Get(xref->trailer, "Root"), xref));
    return CountKids(xref, Kx_Dict::Get(root.get(), "Pages"), 0);
}

namespace {

// qpdf prints this line before a stream's dictionary. It is removed so that only the dictionary
// text is parsed.
const char kStreamPrefix[] = "Object is stream.  Dictionary:\n";

}  // namespace

ObjectPtr QpdfObject(const std::string& path, int num, int gen, const std::string& password, bool* isStream) {
    QpdfResult result =
        Qpdf(WithPassword(password, {"--show-object=" + std::to_string(num) + "," + std::to_string(gen), path}));
    // Exit codes other than 0 and 3 give a null object.
    if (result.code != 0 && result.code != 3) return nullptr;
    std::string text = result.out;
    bool stream = StartsWith(text, kStreamPrefix);
    if (stream) text.erase(0, std::strlen(kStreamPrefix));
    if (isStream) *isStream = stream;
    return xreftest::Parse(text);
}

std::string QpdfTrailerText(const std::string& path, const std::string& password) {
    return Qpdf(WithPassword(password, {"--show-object=trailer", path})).out;
}

// --filtered-stream-data asks qpdf for the decoded data.
std::string QpdfStreamData(const std::string& path, int num, int gen, const std::string& password) {
    return Qpdf(WithPassword(password, {"--show-object=" + std::to_string(num) + "," + std::to_string(gen),
                                        "--filtered-stream-data", path}))
        .out;
}

namespace {

std::string Show(const Kx_Object* object) {
    char text[200];
    // The printed text is limited to the 200-byte array.
    Kx_PrintObject(text, sizeof text, object, 1);
    return text;
}

bool Ignored(const char* key, const std::vector<std::string>& ignoreKeys) {
    for (const std::string& ignored : ignoreKeys)
        if (ignored == key) return true;
    return false;
}

}  // namespace

// Returns true only if the objects match in type and value, and on a mismatch sets *why to what
// differed along with both printed objects. Two nulls match, but one null never does. Numbers
// match within 1e-6. Strings match on length and bytes, NULs included. References match on number
// and generation without being resolved. Arrays match element by element. Nested calls pass no
// ignoreKeys, so the keys are skipped only in the outermost dictionary.
bool SameObject(const Kx_Object* a, const Kx_Object* b, std::string* why, const std::vector<std::string>& ignoreKeys) {
    auto differ = [&](const std::string& what) {
        if (why) *why = what + ": " + Show(a) + " vs " + Show(b);
        return false;
    };
    if (!a || !b) return a == b ? true : differ("missing object");
    if (a->type != b->type) return differ("type");
    switch (a->type) {
    case Kx_TypeNull:
        return true;
    case Kx_TypeBool:
        return Kx_ToBool(a) == Kx_ToBool(b) ? true : differ("boolean");
    case Kx_TypeNumeric:
        return std::fabs(Kx_ToReal(a) - Kx_ToReal(b)) < 1e-6 ? true : differ("number");
    case Kx_TypeString:
        return Kx_ToStringLength(a) == Kx_ToStringLength(b) &&
                       std::memcmp(Kx_ToStringBytes(a), Kx_ToStringBytes(b), Kx_ToStringLength(a)) == 0
                   ? true
                   : differ("string");
    case Kx_TypeName:
        return std::strcmp(Kx_ToName(a), Kx_ToName(b)) == 0 ? true : differ("name");
    case Kx_TypeIndirect:
        return Kx_ToObjectNumber(a) == Kx_ToObjectNumber(b) && Kx_ToGeneration(a) == Kx_ToGeneration(b)
                   ? true
                   : differ("reference");
    case Kx_TypeArray:
        if (Kx_Array::Length(a) != Kx_Array::Length(b)) return differ("array length");
        for (int32_t i = 0; i < Kx_Array::Length(a); ++i)
            if (!SameObject(Kx_Array::Get(a, i), Kx_Array::Get(b, i), why)) return false;
        return true;
    case Kx_TypeDict: {
        int32_t counted = 0;
        // Each kept key of a is looked up in b. A key that b lacks gives null and fails as a
        // missing object, and the key is added in front of *why.
        for (int32_t i = 0; i < Kx_Dict::Length(a); ++i) {
            const char* key = Kx_KeyText(Kx_Dict::KeyAt(a, i));
            if (Ignored(key, ignoreKeys)) continue;
            ++counted;
            if (!SameObject(Kx_Dict::ValueAt(a, i), Kx_Dict::Get(b, key), why)) {
                if (why) *why = std::string("/") + key + ": " + *why;
                return false;
            }
        }
        // Counting b's kept keys catches keys that only b has, which the loop over a cannot see.
        int32_t other = 0;
        for (int32_t i = 0; i < Kx_Dict::Length(b); ++i)
            if (!Ignored(Kx_KeyText(Kx_Dict::KeyAt(b, i)), ignoreKeys)) ++other;
        return counted == other ? true : differ("dictionary size");
    }
    default:
        return differ("unexpected type");
    }
}

void ExpectMatchesQpdf(Kx_Xref* xref, const std::string& path, const std::string& password, bool compareXref,
                       const std::vector<std::string>& ignoreKeys) {
    // With compareXref, only 'n' and 'o' entries are compared, in the same string form QpdfXref
    // builds, so free and undefined entries play no part.
    if (compareXref) {
        std::map<int, std::string> expected = QpdfXref(path, password);
        EXPECT_FALSE(expected.empty()) << path;
        std::map<int, std::string> actual;
        for (int32_t num = 0; num < xref->len; ++num) {
            const Kx_XrefEntry& entry = xref->entries[num];
            if (entry.kind == 'n' || entry.kind == 'o')
                actual[num] = std::string(1, entry.kind) + " " + std::to_string(entry.ofs);
        }
        EXPECT_EQ(actual, expected) << path;
    }
    std::vector<std::pair<int, int>> objects = QpdfObjects(path, password);
    EXPECT_FALSE(objects.empty()) << path;

    // qpdf's view of every object, asked for in parallel: one run per object.
    struct QpdfView {
        ObjectPtr object;
        bool isStream = false;
        std::string data;
    };
    std::vector<std::future<QpdfView>> views;
    // One qpdf run starts per object, and the results are collected in order below. If an ASSERT
    // returns early, the std::async futures still waiting block in their destructors until their
    // runs end.
    for (auto [num, gen] : objects)
        views.push_back(std::async(std::launch::async, [=, num = num, gen = gen] {
            QpdfView view;
            view.object = QpdfObject(path, num, gen, password, &view.isStream);
            if (view.isStream) view.data = QpdfStreamData(path, num, gen, password);
            return view;
        }));

    for (size_t i = 0; i < objects.size(); ++i) {
        auto [num, gen] = objects[i];
        QpdfView expected = views[i].get();
        ASSERT_TRUE(expected.object) << path << " object " << num;
        std::string error, why;
        ObjectPtr actual = Load(xref, num, gen, &error);
        ASSERT_TRUE(actual) << path << " object " << num << ": " << error;
        EXPECT_TRUE(SameObject(actual.get(), expected.object.get(), &why, ignoreKeys))
            << path << " object " << num << ": " << why;
        // The engine's stream flag must match qpdf's, and only streams go on to compare their
        // decoded data.
        EXPECT_EQ(Kx_IsStream(xref, num, gen), expected.isStream) << path << " object " << num;
        if (!expected.isStream) continue;
        std::string data = StreamData(xref, num, gen, &error);
        EXPECT_EQ(error, "") << path << " object " << num;
        // EXPECT_TRUE on == keeps possibly large binary data out of the failure message.
        EXPECT_TRUE(data == expected.data) << path << " stream " << num;
    }
}

}  // namespace loadtest
