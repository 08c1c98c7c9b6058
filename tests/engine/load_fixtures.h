// Helpers of the loading and repair tests: small PDF files written by hand,
// tables loaded or repaired from files and memory, and the answers of qpdf
// (cross-reference listing, object set, object text, decoded stream data)
// that the loaded tables are checked against.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kx_base.h"
#include "kx_crypt.h"
#include "kx_object.h"
#include "kx_xref.h"
#include "xref_test_util.h"

namespace loadtest {

using xreftest::ObjectPtr;
using xreftest::XrefPtr;

// The message of an error record, released; "" for none.
std::string Take(Kx_Error* error);

// A table and the message of the loader that filled it ("" on success).
struct Loaded {
    XrefPtr xref;
    std::string error;
};

Loaded LoadPath(const std::string& path);
Loaded LoadBytes(const std::string& bytes);
Loaded RepairPath(const std::string& path);
Loaded RepairBytes(const std::string& bytes);
// The normal load, and the repair when that fails for any reason but an
// "ioerror" (the way a document is opened).
Loaded OpenBytes(const std::string& bytes);
Loaded OpenPath(const std::string& path);

// Sets up decryption and authenticates with `password`; the message or "".
std::string Decrypt(Kx_Xref* xref, const std::string& password);

// One loaded object ("" and nullptr when it fails: *error gets the message).
ObjectPtr Load(Kx_Xref* xref, int num, int gen, std::string* error = nullptr);
// One decoded stream.
std::string StreamData(Kx_Xref* xref, int num, int gen, std::string* error = nullptr);

// Writes a PDF file object by object, with offsets recorded.
class PdfWriter {
public:
    explicit PdfWriter(const std::string& header = "%PDF-1.4\n");
    // "num gen obj\n<body>\nendobj\n"; returns its offset.
    int Object(int num, const std::string& body, int gen = 0);
    // A stream object with /Length of the data unless `dict` already holds one.
    int Stream(int num, const std::string& dictInner, const std::string& data, int gen = 0);
    void Raw(const std::string& text) { bytes += text; }
    int Offset() const { return static_cast<int>(bytes.size()); }
    // A classic section with one subsection per listed number (every number
    // must have been written; 0 gives the free head), and its trailer
    // "<< /Size size extra >>". Returns the section's offset.
    int Classic(const std::vector<int>& numbers, int size, const std::string& trailerExtra);
    // A classic section with one subsection 0 .. size - 1 (numbers not written
    // are free).
    int ClassicAll(int size, const std::string& trailerExtra);
    void StartXref(int offset);

    std::string bytes;
    std::map<int, int> offsets;
    std::map<int, int> generations;
};

// A small document: catalog 1, pages 2, page 3, content stream 4 (Flate
// compressed when `compress`), info 5; without a table.
PdfWriter SmallDocument(bool compress = false);
// Its content stream's decoded text.
const std::string& SmallContent();

// --- qpdf -------------------------------------------------------------------

bool HaveQpdf();
// Runs qpdf; the exit code and output.
struct QpdfResult {
    int code;
    std::string out;
    std::string err;
};
QpdfResult Qpdf(const std::vector<std::string>& args);
// "--show-xref": number -> "n <offset>" or "o <stream>".
std::map<int, std::string> QpdfXref(const std::string& path, const std::string& password = "");
// The objects "--json" lists, as (number, generation).
std::vector<std::pair<int, int>> QpdfObjects(const std::string& path, const std::string& password = "");
// "--show-object": the object parsed with the engine's parser (a stream's
// dictionary for a stream). nullptr when qpdf fails.
ObjectPtr QpdfObject(const std::string& path, int num, int gen, const std::string& password = "",
                     bool* isStream = nullptr);
std::string QpdfTrailerText(const std::string& path, const std::string& password = "");
// The number of pages "--json" lists.
int QpdfPageCount(const std::string& path, const std::string& password = "");
// The pages reached from the trailer's /Root through /Pages and /Kids.
int CountPages(Kx_Xref* xref);
// "--filtered-stream-data".
std::string QpdfStreamData(const std::string& path, int num, int gen, const std::string& password = "");

// Structural equality; numbers by value; *why describes the first difference.
// Keys named in `ignoreKeys` are skipped at the top level of dictionaries.
bool SameObject(const Kx_Object* a, const Kx_Object* b, std::string* why,
                const std::vector<std::string>& ignoreKeys = {});

// Every object qpdf lists has the same value in `xref`, every stream the same
// decoded data, and (when `compareXref`) every 'n' and 'o' entry matches
// "--show-xref". Failures are reported through gtest.
void ExpectMatchesQpdf(Kx_Xref* xref, const std::string& path, const std::string& password = "",
                       bool compareXref = true, const std::vector<std::string>& ignoreKeys = {});

}  // namespace loadtest
