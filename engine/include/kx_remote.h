// The remote object source: a table whose file is a local copy being filled
// in on demand fetches the bytes of its objects from an object server over a
// connected stream socket. Each reply carries object bytes with the offsets
// at which they belong in the document file; the source writes them into its
// local data file there and records the object numbers as loaded. The table
// then loads the objects from its file as usual.
//
// Wire format, every integer 32-bit little-endian:
//   request (144 bytes, zero but for): code (4 = page tree, 3 = object) at 0,
//     object number at 8, generation at 12
//   object reply: length, file offset, object number, unused; length bytes
//   page-tree reply: two blocks, each: entry count, compressed length,
//     uncompressed length, then a zlib stream whose data is a run of entries
//     (length, file offset, object number, unused, length bytes)
//
// The server is outside input: every length, offset and object number of a
// reply is checked before it sizes memory, indexes the loaded table or moves
// the local file; a reply that breaks the format ends the request with -1.
// Whatever was written before the failure stays written and recorded; an
// object is recorded only once its bytes are flushed into the local file.
//
// Once a request's reply fails in any way (rejected, cut short, timed out),
// the rest of it may still be on its way, so the source stops being used:
// it turns inactive and closes its socket, and the document's objects are
// loaded from the local file as if there were no source.
//
// Nothing in the converter activates a source; it is an engine facility.
#pragma once

#include <cstdint>

#include "kx_base.h"
#include "kx_stream.h"

struct Kx_Xref;

// Object numbers the loaded table covers: 0 .. Kx_RemoteLoadedCount - 1.
// Larger numbers are never recorded, so they are requested every time.
enum { Kx_RemoteLoadedCount = 65536 };

// Receives never wait longer than this for the next bytes (milliseconds).
enum { Kx_RemoteReceiveTimeout = 30000 };

// The most bytes one object or one uncompressed page-tree block may hold.
enum { Kx_RemoteMaxData = 256 * 1024 * 1024 };

class Kx_RemoteSource {
public:
    uint8_t active;                          // non-zero: the table uses the source
    int socket;                              // connected stream socket, or -1
    uint8_t loaded[Kx_RemoteLoadedCount];    // loaded[n]: object n has arrived
    Kx_Stream* file;                         // the local data file (write stream), owned

    // Receives exactly n bytes. Answers n, or -1 when the connection fails or
    // closes first ("Connection Closed!" / "Data Receive Error! %d \n" on the
    // standard output) or no byte comes for Kx_RemoteReceiveTimeout ms. A
    // socket that would block is waited on, never spun on. n <= 0
    // receives nothing and answers 0.
    int ReceiveAll(uint8_t* buffer, int n);

    // Asks for the page tree's objects and writes both blocks of the reply
    // into the local file. 0, or -1 on failure (the source is then inactive
    // and its socket closed).
    int GetPageTree();

    // Asks for object num (nothing is sent when it is recorded as loaded:
    // answers 1). 0 after a reply was written, -1 on failure. The object
    // number of the reply is the one recorded. After a failure the source is
    // inactive and its socket closed; later calls answer -1 (or 1).
    int GetObject(int num, int gen);
};

// Process-wide stream that receives the source's timing lines
// ("<ticks> GetObject(n, g)", ...); none (nullptr) by default.
extern Kx_Stream* Kx_RemoteTrace;

// Makes `xref` use an object server: a source over the connected `socket`
// (which the source closes when it is released) writing into the existing
// file at `localPath` (opened for writing, never truncated). Replaces any
// source the table had.
Kx_Error* Kx_ActivateRemoteSource(Kx_Xref* xref, int socket, const char* localPath);

// Releases the source of `xref` (closes its socket and file); harmless when
// there is none.
void Kx_ReleaseRemoteSource(Kx_Xref* xref);

// The table's hooks, called before an object is loaded from the table's file
// and before the page list is built. Without an active source they do
// nothing; with one they ask it (ignoring its answer, as every object is then
// loaded from the file as usual) and make the table's file stream forget the
// bytes it read ahead, which the reply may have replaced.
void Kx_FetchRemoteObject(Kx_Xref* xref, int num, int gen);
void Kx_FetchRemotePageTree(Kx_Xref* xref);
