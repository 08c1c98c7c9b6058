// One open document's cross-reference table and object cache, the edits made
// to it, object streams, stream objects (raw and decoded) and the filter
// factory that turns /Filter and /DecodeParms into a filter chain.
//
// Every object of a document is reached through its Kx_Xref: entry i says
// where object i lives (at a byte offset in the file, inside an object
// stream, nowhere because it is free) and caches the object once parsed, so
// each object is parsed and decrypted at most once per open document. The
// same table is the writer's editing model: new objects are appended, objects
// are replaced or deleted, and new stream data is attached to entries.
//
// Life of a table: Kx_NewXref; a loader fills it (Kx_LoadXref, or
// Kx_RepairXref when that fails for any reason but an "ioerror");
// Kx_SetupDecryption; loads and edits; Kx_CloseXref (after the owner has
// released the crypt).
//
// Fallible operations return an error record (nullptr on success) and hand
// results out through out-parameters; the caller owns one reference to every
// object, buffer, stream and filter handed out.
#pragma once

#include <cstdint>

#include "kx_base.h"
#include "kx_object.h"
#include "kx_stream.h"

struct Kx_Crypt;
struct Kx_FoundObjects;
struct Kx_NameCache;
class Kx_RemoteSource;

// The most entries a table may have (object numbers 0 .. this - 1); a larger
// /Size or allocation is refused before anything is allocated.
enum { Kx_MaxXrefEntries = 8388608 };

// How deeply object loads may nest: loading an object-stream member loads
// the object stream, opening a stream resolves its /Length or
// /JBIG2Globals, and so on. Deeper nesting (a loop in a damaged file) fails
// with "Syntax Error: objects nest too deeply (<num> <gen>)".
enum { Kx_MaxLoadDepth = 16 };

// Token buffer size used for objects parsed from the file.
enum { Kx_XrefTokenBufferSize = 65536 };

// Most filters one stream may name; more fail with
// "Syntax Error: too many filters".
enum { Kx_MaxFilterChain = 32 };

// The most decoded bytes one object stream may hold.
enum { Kx_MaxObjStmSize = 256 * 1024 * 1024 };

// One entry per object number.
struct Kx_XrefEntry {
    // 'n': byte offset of the object's header in the file; 'o': number of the
    // object stream holding it; 'f', 'd': next free entry (0 ends the chain);
    // 'a': 0 for a new object, else left as it was.
    int32_t ofs;
    uint16_t gen;   // generation ('o': whatever the loader stored)
    char kind;      // 'n', 'o', 'f', 'd', 'a', or 0 (empty: defined by no section)
    uint8_t mark;   // the garbage collector's reachability mark; 0 otherwise
    Kx_Buffer* stmbuf;  // replacement stream data (owned), or nullptr
    int32_t stmofs;     // file offset of the stream data; 0: no stream in the file
    Kx_Object* obj;     // the cached object (owned), or nullptr
};

struct Kx_Xref {
    Kx_Stream* file;      // read stream over the PDF file or memory copy; owned
    double version;       // from "%PDF-"; 1.3 until a loader sets it
    int32_t startxref;    // offset given after "startxref"
    Kx_Crypt* crypt;      // security handler or nullptr; NOT released by Kx_CloseXref
    Kx_Dict* trailer;     // owned
    Kx_Dict* catalog;     // resolved /Root, set by the document; owned
    Kx_Dict* info;        // resolved /Info or nullptr, set by the document; owned
    int32_t len;          // entries in use: object numbers 0 .. len - 1
    int32_t cap;          // entries allocated
    Kx_XrefEntry* entries;
    Kx_RemoteSource* remote;  // object server (kx_remote.h), owned; nullptr: none
    int32_t loadDepth;    // object loads in progress (bounded by Kx_MaxLoadDepth)
    // One token buffer of Kx_XrefTokenBufferSize bytes per level of nested
    // loads, made on first use and kept until the table closes (owned): a
    // fresh 64 KiB area per object load, freed among the small objects it
    // parses, fragments the heap until every allocation searches it.
    unsigned char* tokenBuffers[Kx_MaxLoadDepth];
    Kx_NameCache* names;  // names shared by the loaded objects, made on first use (owned)
    // Kx_AllocObject's last search for the free entry before a new one: it
    // found allocFree (free, or 0) with nothing free above it up to the entry
    // it made, allocNext - 1. A run of allocations goes on from there instead
    // of searching the whole table again each time; 0 in allocNext (set by
    // every deletion) means no search to go on from.
    int32_t allocNext;
    int32_t allocFree;
    Kx_FoundObjects* found;  // what the repair scan found in the file, made when an
                             // object first cannot be loaded where the table says
                             // (or by the repair itself); owned, nullptr until then
};

// ---------------------------------------------------------------------------
// The table (xref.cpp)

// A new zero-filled table, version 1.3, no entries. Kx_OutOfMemory.
Kx_Error* Kx_NewXref(Kx_Xref** out);

// Flushes the table, frees the entries, releases the file stream, trailer,
// catalog, info and the scan's findings, and frees the record. The crypt is
// not touched.
// nullptr is harmless.
void Kx_CloseXref(Kx_Xref* xref);

// Releases every entry's stream buffer and cached object.
void Kx_FlushXref(Kx_Xref* xref);

// The table's name cache for parsing its objects, made on first use; nullptr
// when it cannot be made (objects are then parsed with names of their own).
Kx_NameCache* Kx_XrefNames(Kx_Xref* xref);

// For the loaders: releases the current entries (their objects and buffers)
// and makes `count` cleared entries (kind 0, everything zero), len = cap =
// count. A count below 0 or above Kx_MaxXrefEntries fails with
// "rangecheck: object count out of range: <count>"; Kx_OutOfMemory. On
// failure the table is unchanged.
Kx_Error* Kx_ResetXrefEntries(Kx_Xref* xref, int32_t count);

// The nearest entry below/above `num` of kind 'f' or 'd', or 0 when none.
int Kx_FindPrevFree(Kx_Xref* xref, int num);
int Kx_FindNextFree(Kx_Xref* xref, int num);

// ---------------------------------------------------------------------------
// Loading and resolving (xref_cache.cpp)

// Makes sure entry `num` holds its object:
//  - 'f', 'd': a null object is cached;
//  - 'n': parsed at its offset (which must lie inside the file); the header
//    must name num and the entry's generation; strings are decrypted when
//    the table has a crypt;
//  - 'o': its object stream is loaded (Kx_LoadObjStm); a member the stream
//    does not list reads as a null object (with a warning); a stream that
//    names itself, or that lies inside an object stream itself, holds
//    nothing;
//  - 'a' without an object: a null object is cached;
//  - empty (defined by no section): the object the repair scan finds in the
//    file with this number and the generation asked for (with a warning),
//    else a null object is cached;
//  - any other kind: "Syntax Error: invalid xref entry kind ...".
// An object of kind 'n' or 'o' that cannot be loaded where the table says
// (a wrong or cut offset, a header naming another object, a parse error, a
// broken object stream) is looked for among the objects the repair scan
// finds in the file (same number, and the entry's generation; generation 0
// for 'o'): when found it is loaded from there and the entry becomes 'n' at
// that offset (with the stream length the scan corrected), else a null
// object is cached. Either way with a warning naming the cause. While a
// remote source is active (its objects arrive in the file as they are asked
// for) neither is done: such a failure is answered, and an empty entry
// reads as null.
// On success the entry always holds an object. A load from the file may also
// load the next entry's object (never reported, never a repair) when the
// file stream holds its first bytes already and the table's decryption is
// settled.
// Errors: "rangecheck: object number out of range: <num>", Kx_OutOfMemory,
// failures of the file stream ("ioerror"), and the depth guard above while
// loads are nested (the outermost load treats a loop as damage).
Kx_Error* Kx_CacheObject(Kx_Xref* xref, int num, int gen);

// True for the dictionary of a cross-reference stream (/Type /XRef), which
// is never encrypted: neither its strings nor its data are decrypted.
bool Kx_IsXrefStreamDict(const Kx_Object* dict);

// Kx_CacheObject, then one new reference to the cached object. A number
// outside the table names an undefined object: a new null object.
Kx_Error* Kx_LoadObject(Kx_Object** out, Kx_Xref* xref, int num, int gen);

// Kx_LoadObject with the reference's number and generation (0, 0 when ref is
// nullptr or no reference).
Kx_Error* Kx_ResolveRef(Kx_Object** out, Kx_Xref* xref, Kx_Object* ref);

// *var (an object, not nullptr): an indirect reference is replaced by one new
// reference to the object it names; anything else gets one more reference.
// Either way the caller then owns one reference to *var. On failure *var is
// unchanged and owns nothing new.
Kx_Error* Kx_ResolveInPlace(Kx_Object** var, Kx_Xref* xref);

// One new reference to what obj names (obj itself when it is no reference),
// nullptr for nullptr or a reference that cannot be loaded (the error is
// released). Never fails.
Kx_Object* Kx_Resolve(Kx_Object* obj, Kx_Xref* xref);

// Reads the security handler from the trailer's /Encrypt (with /ID when
// present) into xref->crypt. No /Encrypt, or a null one: not encrypted.
Kx_Error* Kx_SetupDecryption(Kx_Xref* xref);

// Counts one nested load (an object parsed, an object stream read, a stream
// opened, which may load /Length, /JBIG2Globals and the like) for as long as
// it lives. Enter fails with "Syntax Error: objects nest too deeply (<num>
// <gen>)" when Kx_MaxLoadDepth loads are already in progress, so that a loop
// in a damaged file ends instead of recursing without end.
class Kx_LoadDepthGuard {
public:
    explicit Kx_LoadDepthGuard(Kx_Xref* xref) : xref_(xref) {}
    ~Kx_LoadDepthGuard();
    Kx_LoadDepthGuard(const Kx_LoadDepthGuard&) = delete;
    Kx_LoadDepthGuard& operator=(const Kx_LoadDepthGuard&) = delete;
    Kx_Error* Enter(int num, int gen);

private:
    Kx_Xref* xref_;
    bool entered_ = false;
};

// ---------------------------------------------------------------------------
// Edits (xref_edit.cpp). Every per-object edit checks 0 <= num < len
// ("rangecheck: object number out of range: <num>"); object 0, the head of
// the free chain, can be neither deleted nor replaced
// ("rangecheck: object 0 cannot be changed").

// Appends a new entry of kind 'a' (number len, generation 0); the previous
// free entry (entry 0 when there is none) is relinked to 0. Free numbers are
// never reused. Kx_OutOfMemory / the Kx_MaxXrefEntries limit leave the table
// unchanged.
Kx_Error* Kx_AllocObject(Kx_Xref* xref, int* num, int* gen);

// Kind 'd', generation + 1 (wrapping at 16 bits), stream buffer and object
// released; the entry joins the free chain.
Kx_Error* Kx_DeleteObject(Kx_Xref* xref, int num, int gen);

// Caches obj (kept) in place of the old object; kind 'a'. A free entry
// leaves the free chain.
Kx_Error* Kx_UpdateObject(Kx_Xref* xref, int num, int gen, Kx_Object* obj);

// Attaches buf (kept) as the entry's stream data; the kind does not change.
Kx_Error* Kx_UpdateStream(Kx_Xref* xref, int num, int gen, Kx_Buffer* buf);

// A new object: `data` (length bytes, 0 allowed) compressed with Flate as its
// stream data, and a dictionary made from `format` (PDF dictionary syntax with
// exactly one "%d" and no other '%', which receives the compressed length;
// at most 511 characters once formatted). Returns the dictionary (one
// reference for the caller) or nullptr on any failure; the new number and
// generation go to *num, *gen.
Kx_Object* Kx_AddFlateStream(Kx_Xref* xref, const char* format, const unsigned char* data, int length,
                             int* num, int* gen);

// ---------------------------------------------------------------------------
// Object streams (objstm.cpp)

// Parses every object of object stream (num, gen) and caches each in its
// entry, but only in entries of kind 'o' that point into this stream and
// hold no object yet (an object updated since keeps its newer version). Each
// member is read at the offset the stream lists (from /First), up to the next
// member's offset. The decoded data is read whole, at most Kx_MaxObjStmSize
// bytes ("rangecheck: object stream <num> too large"); data that stops
// decoding part way is used as far as it came, with a warning. A listed
// number outside the table is passed over with a warning. buf/cap: token
// buffer. Errors: "Syntax Error: corrupt object stream" (pairs that are not
// integers, /First inside the pairs or negative), "rangecheck: object stream
// count out of range", loading and opening errors, and the first member that
// cannot be parsed (answered after every other member was stored).
Kx_Error* Kx_LoadObjStm(Kx_Xref* xref, int num, int gen, unsigned char* buf, int cap);

// ---------------------------------------------------------------------------
// Filter factory (filter_factory.cpp)

// One filter for a /Filter name (a Kx_Name; anything else reads as ""):
// ASCIIHexDecode/AHx, ASCII85Decode/A85, RunLengthDecode/RL, FlateDecode/Fl
// and LZWDecode/LZW (each followed by the predictor when params holds
// /Predictor). Other names: "Syntax Error: unknown filter: <name>". params
// is passed on only when it is a dictionary.
Kx_Error* Kx_BuildFilter(Kx_Filter** out, Kx_Object* name, Kx_Object* params, Kx_Xref* xref);

// head followed by tail through Kx_NewPipeline, taking over the caller's
// references to both (they are released whether or not the join succeeds).
Kx_Error* Kx_JoinFilters(Kx_Filter** out, Kx_Filter* head, Kx_Filter* tail);

// head (kept) followed by one filter per name, in array order; the i-th gets
// the i-th item of params (none when params is no array or is shorter).
// Indirect names and parameters are resolved.
Kx_Error* Kx_BuildPipeline(Kx_Filter** out, Kx_Filter* head, Kx_Array* names, Kx_Array* params, Kx_Xref* xref);

// ---------------------------------------------------------------------------
// Stream objects (stream_open.cpp)

// True when object (num, gen) has stream data: a replacement buffer or a
// stream offset (the object is loaded first; a failure warns and gives false).
bool Kx_IsStream(Kx_Xref* xref, int num, int gen);

// A null filter passing /Length bytes (resolved, depth-guarded; missing or
// negative counts as 0), followed by RC4 decryption when the table has a crypt
// and the object's data comes from the file (no replacement buffer), unless
// dict is a cross-reference stream's.
Kx_Error* Kx_BuildRawChain(Kx_Filter** out, Kx_Xref* xref, Kx_Dict* dict, int num, int gen);

// The raw chain followed by the filters of /Filter (or /F) with /DecodeParms
// (or /DP).
Kx_Error* Kx_BuildDecodeChain(Kx_Filter** out, Kx_Xref* xref, Kx_Dict* dict, int num, int gen);

// A read stream of the stored bytes (decrypted). A replacement buffer is
// returned as it is. "rangecheck: object id out of range", "Syntax Error:
// object is not a stream".
Kx_Error* Kx_OpenRawStream(Kx_Stream** out, Kx_Xref* xref, int num, int gen);

// A read stream of the decoded bytes (a replacement buffer is decoded by the
// dictionary too, without decryption).
Kx_Error* Kx_OpenStream(Kx_Stream** out, Kx_Xref* xref, int num, int gen);

// Kx_OpenStream with the reference's number and generation (0, 0 for no
// reference).
Kx_Error* Kx_OpenStreamRef(Kx_Stream** out, Kx_Xref* xref, Kx_Object* ref);

// The whole decoded stream in a new buffer.
Kx_Error* Kx_LoadStream(Kx_Buffer** out, Kx_Xref* xref, int num, int gen);

// Every stream of a page's /Contents array decoded and concatenated, each
// followed by one space, into *buffer, with a read stream over it in *stream.
Kx_Error* Kx_LoadContents(Kx_Buffer** buffer, Kx_Stream** stream, Kx_Xref* xref, Kx_Array* contents);

// ---------------------------------------------------------------------------
// Filling the table from a file (the loaders; xref_load.cpp, xref_repair.cpp)

Kx_Error* Kx_LoadXref(Kx_Xref* xref, const char* path);
Kx_Error* Kx_LoadXrefBuffer(Kx_Xref* xref, const unsigned char* data, int length);
Kx_Error* Kx_RepairXref(Kx_Xref* xref, const char* path);
Kx_Error* Kx_RepairXrefBuffer(Kx_Xref* xref, const unsigned char* data, int length);
