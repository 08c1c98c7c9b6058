// Filling a cross-reference table from a PDF file: the steps of the normal
// load (version marker, "startxref", trailers, classic sections and
// cross-reference streams along /XRefStm and /Prev) and of the repair scan
// that rebuilds a table from the indirect objects themselves.
//
// The entry points Kx_LoadXref, Kx_LoadXrefBuffer, Kx_RepairXref and
// Kx_RepairXrefBuffer are declared in kx_xref.h; this header holds the steps
// they are made of, for tests and for each other.
//
// The newest trailer's /Size (0 .. Kx_MaxXrefEntries - 1) sizes the table at
// /Size + 1 entries ("Syntax Error: trailer missing Size entry", "Syntax
// Error: trailer Size out of range: <n>"). Besides reading every section, the
// normal load checks that the trailer names a /Root that the table defines,
// and that an entry for it in the file (not in an object stream) points at an
// object header of that number and generation: a table with shifted or stale
// offsets fails with a "Syntax Error", so that the file is repaired instead
// of failing object by object later. Only the header is read; nothing is
// parsed or cached before decryption is set up.
//
// The file is hostile input: every offset read from it is checked against the
// file's size before the file stream is moved there, and every count against
// the table before it sizes or indexes anything. Damage is reported with a
// "Syntax Error" or "rangecheck" message, so the caller goes on to the repair;
// "ioerror" is left to real failures of the file stream.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "kx_parse.h"
#include "kx_xref.h"

// The "startxref" keyword is looked for within this many bytes at the end.
enum { Kx_StartXrefWindow = 65535 };

// The version marker "%PDF-" is looked for within this many bytes at the start.
enum { Kx_HeaderWindow = 1024 };

// Bytes the loaders' token buffer holds (tokens may still be longer).
enum { Kx_LoadTokenBufferSize = 65536 };

// ---------------------------------------------------------------------------
// Positioning helpers shared by the loaders (xref_load.cpp)

// The size of the table's file in bytes. A failing file stream answers its
// pending error.
Kx_Error* Kx_FileSize(Kx_Xref* xref, int64_t* size);

// Moves the file stream to `offset`, which must lie within 0 .. file size:
// "Syntax Error: <what> offset out of range: <offset>" otherwise (the stream
// is not moved). A failing file stream answers its pending error.
Kx_Error* Kx_SeekInFile(Kx_Xref* xref, int64_t offset, const char* what);

// Opens the file at `path` (or a read stream over a copy of `length` bytes of
// `data`) as the table's file stream, releasing an earlier stream together
// with the trailer and the entries a former load left behind. Errors of
// opening the file are returned unchanged and leave the table as it was;
// "rangecheck: negative buffer length"; Kx_OutOfMemory.
Kx_Error* Kx_OpenXrefFile(Kx_Xref* xref, const char* path);
Kx_Error* Kx_OpenXrefBuffer(Kx_Xref* xref, const unsigned char* data, int length);

// ---------------------------------------------------------------------------
// The normal load (xref_load.cpp, xref_stream.cpp)

// Sets xref->version from the first "%PDF-" within the first Kx_HeaderWindow
// bytes (a text that is no number gives 0), and *header (when given) to the
// marker's offset. "Syntax Error: corrupt version marker" when there is none.
// Bytes before the marker shift every offset of the file: the normal load
// reads them from the marker on (and from the first byte when that fails).
Kx_Error* Kx_ReadVersion(Kx_Xref* xref, int64_t* header = nullptr);

// Sets xref->startxref from the last "startxref" within the last
// Kx_StartXrefWindow bytes. "Syntax Error: could not find startxref" when
// there is none or no decimal offset follows it; "Syntax Error: startxref
// offset out of range: <n>" for an offset beyond the end of the file.
Kx_Error* Kx_ReadStartXref(Kx_Xref* xref);

// Reads the trailer of the newest section (at xref->startxref) into
// xref->trailer without storing any entry: a classic table ("xref" line,
// subsections skipped, "trailer" dictionary) or a cross-reference stream
// (its dictionary). "Syntax Error: could not find xref", "Syntax Error:
// Missing xref" and the classic section's errors below.
Kx_Error* Kx_ReadTrailer(Kx_Xref* xref, unsigned char* buf, int cap);

// Reads the dictionary of the cross-reference stream at the file stream's
// position into xref->trailer (no dictionary: no trailer). Parse errors.
Kx_Error* Kx_ReadStreamTrailer(Kx_Xref* xref, unsigned char* buf, int cap);

// Reads the section at `offset` and every section reachable from it, newest
// first: a section, then its /XRefStm stream, then its /Prev chain. Each
// entry is filled by the first section that defines it, with one exception:
// entries that a hybrid section's table marks free are taken from its
// /XRefStm stream when the stream has a record for them (such tables list
// the objects kept in object streams as free). A section reached a second
// time (a loop, or two links to one section) is not read again. A /Prev or
// /XRefStm that is not a number is "Syntax Error: bad xref link"; one outside
// the file "Syntax Error: /Prev offset out of range: <n>" (or /XRefStm).
Kx_Error* Kx_ReadXrefChain(Kx_Xref* xref, int offset, unsigned char* buf, int cap);

// A free entry that a classic section filled: its number and what it stored.
struct Kx_FreedEntry {
    int32_t num;
    int32_t ofs;
    uint16_t gen;
};

// Reads one section at `offset` (classic or stream, by its first byte) into
// the empty entries and hands out its trailer dictionary (one reference).
// "Syntax Error: expected xref" when it is neither. A classic section lists
// the free entries it filled in *freed when that is given.
Kx_Error* Kx_ReadXrefAt(Kx_Xref* xref, int offset, Kx_Object** trailer, unsigned char* buf, int cap,
                        std::vector<Kx_FreedEntry>* freed = nullptr);

// The classic section at the file stream's position: "xref", subsections of
// 20-byte entries, "trailer" and its dictionary (handed out, one reference).
// Errors: "Syntax Error: expected xref", "Syntax Error: Error in cross
// reference table" (a subsection header without a count), "Syntax Error:
// truncated xref table", "Syntax Error: xref subsection outside the table",
// "Syntax Error: expected trailer", "Syntax Error: expected trailer
// dictionary", and the dictionary parser's. Warning "Syntax Error: broken
// xref section" when the first entry follows the header on its line.
Kx_Error* Kx_ReadXrefSection(Kx_Xref* xref, Kx_Object** trailer, unsigned char* buf, int cap,
                             std::vector<Kx_FreedEntry>* freed = nullptr);

// The cross-reference stream at `offset` (where the file stream stands):
// every /Index range (default 0 .. /Size) of /W-sized entries fills the empty
// entries; the stream object's own entry is filled when still empty; its
// dictionary is handed out (one reference). Errors: "rangecheck: object id out
// of range", "Syntax Error: xref stream missing Size entry", "... missing W
// entry", "Syntax Error: xref stream has bad W entry" (not three numbers of
// 0 to 4 bytes, or entries of 0 bytes), "Syntax Error: xref stream has too
// many entries" (a range outside the table), "Syntax Error: truncated xref
// stream", "Syntax Error: corrupt xref stream data: <decoder message>".
Kx_Error* Kx_ReadXrefStream(Kx_Xref* xref, int offset, Kx_Object** trailer, unsigned char* buf, int cap);

// ---------------------------------------------------------------------------
// The repair scan (xref_repair.cpp)

// One indirect object found by the scan.
struct Kx_RepairEntry {
    int32_t num;     // object number (1 .. Kx_MaxXrefEntries - 1)
    int32_t gen;     // generation (0 .. 65535)
    int32_t ofs;     // where its number begins
    int32_t stmofs;  // first byte of its stream data, 0 without a stream
    int32_t stmlen;  // corrected stream length, -1 when /Length is right or no stream
};

// What Kx_RepairObject learnt about one object.
struct Kx_RepairFind {
    int32_t stmofs;    // as in Kx_RepairEntry
    int32_t stmlen;
    bool isCatalog;    // a dictionary with /Type /Catalog
    bool isInfo;       // a dictionary with /Producer, /Creator and /Title
    bool isEncrypt;    // a standard security handler's dictionary
    bool damaged;      // its dictionary could not be read: the object is skipped
    Kx_Object* xrefDict;  // the dictionary of a cross-reference stream (/Type
                          // /XRef), which holds what a trailer does; one
                          // reference for the caller, else nullptr
};

// Examines the object whose "obj" keyword was just read from the table's
// file stream, and leaves the stream after the object (after "endobj", after
// "endstream", or before the header of a following object when the object is
// cut short). A stream's data is skipped with its /Length when "endstream"
// follows there, else by searching for "endstream" (whose distance from the
// data start becomes the corrected length). Errors: Kx_OutOfMemory, failures
// of the file stream.
Kx_Error* Kx_RepairObject(Kx_Xref* xref, Kx_LexBuffer* lex, int64_t fileSize, Kx_RepairFind* find);

// Everything the repair scan finds in a file: every indirect object in file
// order, the last catalog and information dictionary recognised by their
// contents, whether a security handler's dictionary is there, and the last
// trailer dictionary (after "trailer", or a cross-reference stream's).
struct Kx_FoundObjects {
    std::vector<Kx_RepairEntry> objects;
    int32_t maxNum = 0;
    Kx_RepairEntry catalog{};  // num 0: none
    Kx_RepairEntry info{};     // num 0: none
    bool encrypted = false;
    Kx_Object* trailer = nullptr;  // owned
    std::unordered_map<int64_t, size_t> last;  // (num, gen) -> index of its last object
    ~Kx_FoundObjects();
};

// Scans the table's whole file from its first byte for "num gen obj" and
// trailers. Errors: Kx_OutOfMemory, failures of the file stream.
Kx_Error* Kx_ScanFile(Kx_Xref* xref, Kx_FoundObjects** out);

// The last object found with this number and generation, or nullptr.
const Kx_RepairEntry* Kx_FindFoundObject(const Kx_FoundObjects* found, int num, int gen);

// Frees the scan's findings; nullptr is harmless.
void Kx_DropFoundObjects(Kx_FoundObjects* found);

// The object numbers object stream (num, gen) lists, in listed order (see
// Kx_LoadObjStm for its errors).
Kx_Error* Kx_ReadObjStmNumbers(Kx_Xref* xref, int num, int gen, std::vector<int32_t>* numbers);
