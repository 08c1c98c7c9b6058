// Writing an open document back to disk, and the garbage collection that
// comes first.
//
// A save is always a complete rewrite: the header with the document's
// version, every object of the table as an ordinary indirect object (members
// of object streams included, with generation 0), one classic
// cross-reference table of 20-byte lines covering every entry, and a trailer
// with /Size, /Root, /Info and /ID. No object stream or cross-reference stream is
// made: members become ordinary objects, and the containers, which nothing
// refers to, are collected. With a security handler the file also gets the
// handler's /Encrypt dictionary (as a new object, its strings in clear) and
// /ID (the handler's document ID twice), and every other string and every
// stream is RC4-encrypted with the key of its object. Strings are encrypted
// in place while their object is printed, so one string object must not
// appear twice inside one object (parsed objects never share).
//
// The document's save runs: every object-stream member loaded,
// Kx_GarbageCollect, then Kx_SaveXref. Garbage collection keeps what the
// written trailer reaches (/Root and /Info, followed through every
// reference) and deletes the rest, so object-stream containers, cross-
// reference streams and the source's own /Encrypt dictionary disappear.
//
// All operations return an error record (nullptr on success). Single-
// threaded: the table and its objects must not be used elsewhere meanwhile.
#pragma once

#include <cstdint>

#include "kx_base.h"
#include "kx_object.h"
#include "kx_stream.h"

struct Kx_Crypt;
struct Kx_Xref;

// Stream data is copied through buffers of this size.
enum { Kx_WriteChunkSize = 4096 };

// ---------------------------------------------------------------------------
// Garbage collection (write_collect.cpp)

// Clears every mark, marks what the trailer's /Root and /Info reach, and
// deletes (Kx_DeleteObject: kind 'd', generation + 1) every other entry
// that is not free already ('f', 'd'), including entries no section defined.
// Entry 0, the head of the free chain, is never deleted. A marking error is
// returned at once, before anything is deleted.
Kx_Error* Kx_GarbageCollect(Kx_Xref* xref);

// The marking walk: every reference inside `object` (dictionary values,
// array items, at any depth; keys are not walked) marks its entry and is
// followed into the object it names, once per entry, so cycles end. The walk
// keeps its own work list: neither long chains of references nor deeply
// nested containers use the call stack. Errors: "rangecheck: object number
// out of range" for a reference outside the table, errors of loading a
// reached object (unchanged). The first error ends the walk. nullptr is a
// leaf.
Kx_Error* Kx_MarkObject(Kx_Xref* xref, Kx_Object* object);
// The same walk starting at one reference.
Kx_Error* Kx_MarkReference(Kx_Xref* xref, Kx_Object* ref);

// ---------------------------------------------------------------------------
// Saving (write_save.cpp, write_object.cpp)

// Writes the whole table to a new file at `path`. The file is written under
// a temporary name in the same folder, synced, and renamed to `path` only
// when everything succeeded; after any failure an existing file at `path` is
// unchanged and the temporary file is gone ("ioerror: cannot write beside
// ..." when the folder cannot be written). The header's version is the
// table's, at least 1.4 with a key longer than 40 bits. The trailer's /ID,
// when it is an array of two strings, is written as it is (with `crypt`
// only when its first string is the handler's ID; otherwise the handler's
// ID twice). `crypt` (may be nullptr) encrypts the output; its encryption dictionary
// becomes a new entry of the table (kind 'a', the last one) and the table's
// startxref field receives the new file's cross-reference offset. A
// `sideFile` of 1 also writes the table's in-use lines to `path` + ".sig"
// (skipped when that file cannot be made). Before the file is created:
// "typecheck: trailer /Root is not a reference" when /Root does not name an
// object; "ioerror: cannot save over the file being read: '<path>'" when
// `path` is the file the table reads from (save elsewhere, then rename). Afterwards: errors of loading or writing any object, of reading
// stream data, of every write to the file and of closing it;
// "rangecheck: output file too large" once the file reaches 2 GiB (its
// offsets are 32-bit). After a failure the table's objects are as they were.
Kx_Error* Kx_SaveXref(Kx_Xref* xref, const char* path, Kx_Crypt* crypt, uint8_t sideFile);

// Writes object (num, gen) as "num gen obj", its body in tight syntax (its
// strings encrypted when `crypt` is given, restored in memory afterwards),
// its stream data when it has any, and "endobj". A stream's /Length is
// written as the number of data bytes actually written. Errors of loading the
// object, of the stream data and of writing.
Kx_Error* Kx_WriteObject(int num, int gen, Kx_Crypt* crypt, Kx_Stream* out, Kx_Xref* xref);

// Writes "stream\n", the stored bytes of object (num, gen) (decrypted from
// the source, re-encrypted with `crypt` when given; never decoded), and
// "endstream\n", copying Kx_WriteChunkSize bytes at a time; bytes that go
// over unchanged from the table's file to a file `out` are copied by the
// kernel instead (copy_file_range), and `out`'s position follows them.
// Errors of opening the data, of reading it, of the crypt filter and of
// writing.
Kx_Error* Kx_WriteStreamData(Kx_Crypt* crypt, int num, int gen, Kx_Stream* out, Kx_Xref* xref);
