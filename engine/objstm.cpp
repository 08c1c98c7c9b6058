// Object streams: every object of one object stream parsed and cached in the
// entries that the cross-reference table points into that stream.
#include <vector>

#include "kx_parse.h"
#include "kx_xref.h"

namespace {

// A failure while reading the decoded stream: the stream's own pending error
// (bad compressed data, say) explains more than the parser's view of it.
Kx_Error* PreferStreamError(Kx_Stream* stream, Kx_Error* error)
{
    if (!stream->error) return error;
    Kx_DropError(error);
    return Kx_StreamError(stream);
}

// Reads the N pairs (object number, offset) at the start of the stream and
// keeps the numbers; the offsets are not needed, since the objects are read
// one after another.
Kx_Error* ReadNumbers(std::vector<int32_t>* numbers, Kx_Stream* stream, int32_t count, unsigned char* buf,
                      int cap)
{
    for (int32_t i = 0; i < 2 * count; i++) {
        int len = 0;
        if (Kx_Lex(stream, buf, cap, &len) != Kx_TokInt)
            return PreferStreamError(stream, Kx_NewError("Syntax Error: corrupt object stream"));
        if (i % 2 == 0) numbers->push_back(Kx_TextToInt(reinterpret_cast<const char*>(buf)));
    }
    return nullptr;
}

// Stores a parsed member where the table expects it: an entry of kind 'o'
// that points into this stream and holds no object yet. Anything else (an
// object updated or moved out since, a stale listing) keeps what it has.
void StoreMember(Kx_Xref* xref, int stream, int number, Kx_Object* object)
{
    Kx_XrefEntry* entry = &xref->entries[number];
    if (entry->kind == 'o' && entry->ofs == stream && !entry->obj) {
        entry->obj = object;
        return;
    }
    Kx_DropObject(object);
}

Kx_Error* ParseMembers(Kx_Xref* xref, int num, Kx_Stream* stream, const std::vector<int32_t>& numbers,
                       unsigned char* buf, int cap)
{
    for (int32_t number : numbers) {
        Kx_Object* object = nullptr;
        if (Kx_Error* error = Kx_ParseObjStmObjectNamed(&object, stream, buf, cap, Kx_XrefNames(xref))) {
            if (object) Kx_DropObject(object);
            return PreferStreamError(stream, error);
        }
        if (number < 1 || number >= xref->len) {
            Kx_DropObject(object);
            return Kx_NewError("rangecheck: object number out of range");
        }
        StoreMember(xref, num, number, object);
    }
    return nullptr;
}

}  // namespace

Kx_Error* Kx_LoadObjStm(Kx_Xref* xref, int num, int gen, unsigned char* buf, int cap)
{
    Kx_TraceXref("loadobjstm %d %d\n", num, gen);
    Kx_Object* dict = nullptr;
    if (Kx_Error* error = Kx_LoadObject(&dict, xref, num, gen)) return error;
    const int32_t count = Kx_ToInt(Kx_Dict::Get(dict, "N"));
    const int32_t first = Kx_ToInt(Kx_Dict::Get(dict, "First"));
    Kx_DropObject(dict);
    Kx_TraceXref("  count %d\n", count);

    // Every member needs an entry of its own, so a count beyond the table is
    // damage; the numbers are gathered as they are read, never sized by N.
    if (count < 0 || count > xref->len)
        return Kx_NewError("rangecheck: object stream count out of range: %d", count);
    if (first < 0) return Kx_NewError("Syntax Error: corrupt object stream");

    Kx_Stream* stream = nullptr;
    if (Kx_Error* error = Kx_OpenStream(&stream, xref, num, gen)) return error;

    std::vector<int32_t> numbers;
    Kx_Error* error = nullptr;
    try {
        numbers.reserve(static_cast<size_t>(count < 1024 ? count : 1024));
        error = ReadNumbers(&numbers, stream, count, buf, cap);
    } catch (const std::bad_alloc&) {
        error = Kx_OutOfMemory;
    }
    // The members start at /First, after the pairs: a /First inside them is
    // damage, not a failure of the stream (which cannot move back).
    if (!error && Kx_Tell(stream) > first) error = Kx_NewError("Syntax Error: corrupt object stream");
    if (!error && Kx_Seek(stream, first, 0) < 0) error = Kx_StreamError(stream);
    if (!error) error = ParseMembers(xref, num, stream, numbers, buf, cap);
    Kx_DropStream(stream);
    return error;
}
