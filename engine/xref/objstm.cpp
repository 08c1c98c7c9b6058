// Object streams: every object of one object stream parsed and cached in the
// entries that the cross-reference table points into that stream.
//
// Each member is read at the offset its stream lists, within the bytes up to
// the next member's offset: members may follow one another without white
// space between them ("<<...>><<...>>", "(a)(b)"), and only their offsets say
// where one ends.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "kx_load.h"
#include "kx_parse.h"
#include "kx_xref.h"

namespace {

struct Member {
    int32_t number;
    int64_t start;  // offset in the decoded data
};

// A failure while reading the decoded stream: the stream's own pending error
// (bad compressed data, say) explains more than the parser's view of it.
Kx_Error* PreferStreamError(Kx_Stream* stream, Kx_Error* error)
{
    if (!stream->error) return error;
    Kx_DropError(error);
    return Kx_StreamError(stream);
}

// The whole decoded stream, at most Kx_MaxObjStmSize bytes. Data that stops
// decoding part way is kept as far as it came (with a warning): the members
// inside it are still good.
Kx_Error* ReadDecoded(std::vector<unsigned char>* data, Kx_Xref* xref, int num, int gen)
{
    Kx_Stream* stream = nullptr;
    if (Kx_Error* error = Kx_OpenStream(&stream, xref, num, gen)) return error;
    Kx_Error* error = nullptr;
    unsigned char chunk[8192];
    try {
        for (;;) {
            const int got = Kx_Read(stream, chunk, sizeof chunk);
            if (got < 0) {
                Kx_Error* cause = Kx_StreamError(stream);
                if (cause == Kx_OutOfMemory) error = cause;
                else {
                    Kx_Warn("object stream %d: %s", num, cause->message);
                    Kx_DropError(cause);
                }
                break;
            }
            if (got == 0) break;
            if (data->size() + static_cast<size_t>(got) > Kx_MaxObjStmSize) {
                error = Kx_NewError("rangecheck: object stream %d too large", num);
                break;
            }
            data->insert(data->end(), chunk, chunk + got);
        }
    } catch (const std::bad_alloc&) {
        error = Kx_OutOfMemory;
    }
    Kx_DropStream(stream);
    return error;
}

// Reads the N pairs (object number, offset) at the start of the data; each
// offset counts from /First.
Kx_Error* ReadPairs(std::vector<Member>* members, Kx_Stream* stream, int32_t count, int32_t first, unsigned char* buf,
                    int cap)
{
    int32_t number = 0;
    for (int32_t i = 0; i < 2 * count; i++) {
        int len = 0;
        if (Kx_Lex(stream, buf, cap, &len) != Kx_TokInt)
            return PreferStreamError(stream, Kx_NewError("Syntax Error: corrupt object stream"));
        const int32_t value = Kx_TextToInt(reinterpret_cast<const char*>(buf));
        if (i % 2 == 0) number = value;
        else members->push_back({number, static_cast<int64_t>(first) + value});
    }
    // The members start at /First, after the pairs.
    if (Kx_Tell(stream) > first) return Kx_NewError("Syntax Error: corrupt object stream");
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

// Parses one member from the bytes [start, end) of the data.
Kx_Error* ParseMember(Kx_Object** out, const std::vector<unsigned char>& data, int64_t start, int64_t end,
                      unsigned char* buf, int cap, Kx_NameCache* names)
{
    Kx_Buffer* slice = nullptr;
    if (Kx_Error* error = Kx_NewBufferWithData(&slice, data.data() + start, static_cast<size_t>(end - start)))
        return error;
    Kx_Stream* stream = nullptr;
    Kx_Error* error = Kx_OpenBuffer(&stream, slice, Kx_ModeRead);
    Kx_DropBuffer(slice);
    if (error) return error;
    error = Kx_ParseObjStmObjectNamed(out, stream, buf, cap, names);
    if (error && *out) {
        Kx_DropObject(*out);
        *out = nullptr;
    }
    Kx_DropStream(stream);
    return error;
}

// Parses every listed member that the table expects from this stream. A
// member that cannot be read is skipped; the first such failure is answered
// after the others were stored.
Kx_Error* ParseMembers(Kx_Xref* xref, int num, const std::vector<unsigned char>& data, std::vector<Member> members,
                       unsigned char* buf, int cap)
{
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.start < b.start; });
    const int64_t size = static_cast<int64_t>(data.size());
    Kx_Error* first = nullptr;
    for (size_t i = 0; i < members.size(); i++) {
        const Member& member = members[i];
        if (member.number < 1 || member.number >= xref->len) {
            Kx_Warn("object stream %d lists object number %d outside the table", num, member.number);
            continue;
        }
        const Kx_XrefEntry& entry = xref->entries[member.number];
        if (entry.kind != 'o' || entry.ofs != num || entry.obj) continue;
        if (member.start < 0 || member.start >= size) continue;  // missing: reported by the load that asks
        int64_t end = size;
        for (size_t next = i + 1; next < members.size(); next++)
            if (members[next].start > member.start) {
                end = std::min(members[next].start, size);
                break;
            }
        Kx_Object* object = nullptr;
        if (Kx_Error* error = ParseMember(&object, data, member.start, end, buf, cap, Kx_XrefNames(xref))) {
            if (error == Kx_OutOfMemory) {
                if (first) Kx_DropError(first);
                return error;
            }
            if (first) Kx_DropError(error);
            else first = error;
            continue;
        }
        StoreMember(xref, num, member.number, object);
    }
    return first;
}

// The decoded data of object stream (num, gen) and the members it lists.
Kx_Error* ReadObjStm(Kx_Xref* xref, int num, int gen, std::vector<unsigned char>* data, std::vector<Member>* members,
                     unsigned char* buf, int cap)
{
    Kx_TraceXref("loadobjstm %d %d\n", num, gen);
    Kx_Object* dict = nullptr;
    if (Kx_Error* error = Kx_LoadObject(&dict, xref, num, gen)) return error;
    const int32_t count = Kx_ToInt(Kx_Dict::Get(dict, "N"));
    const int32_t first = Kx_ToInt(Kx_Dict::Get(dict, "First"));
    Kx_DropObject(dict);
    Kx_TraceXref("  count %d\n", count);

    // Every member needs an entry of its own, so a count beyond the table is
    // damage; the members are gathered as they are read, never sized by N.
    if (count < 0 || count > xref->len)
        return Kx_NewError("rangecheck: object stream count out of range: %d", count);
    if (first < 0) return Kx_NewError("Syntax Error: corrupt object stream");
    if (Kx_Error* error = ReadDecoded(data, xref, num, gen)) return error;

    Kx_Buffer* whole = nullptr;
    if (Kx_Error* error = Kx_NewBufferWithData(&whole, data->data(), data->size())) return error;
    Kx_Stream* stream = nullptr;
    Kx_Error* error = Kx_OpenBuffer(&stream, whole, Kx_ModeRead);
    Kx_DropBuffer(whole);
    if (error) return error;
    try {
        members->reserve(static_cast<size_t>(count < 1024 ? count : 1024));
        error = ReadPairs(members, stream, count, first, buf, cap);
    } catch (const std::bad_alloc&) {
        error = Kx_OutOfMemory;
    }
    Kx_DropStream(stream);
    return error;
}

}  // namespace

Kx_Error* Kx_LoadObjStm(Kx_Xref* xref, int num, int gen, unsigned char* buf, int cap)
{
    std::vector<unsigned char> data;
    std::vector<Member> members;
    if (Kx_Error* error = ReadObjStm(xref, num, gen, &data, &members, buf, cap)) return error;
    return ParseMembers(xref, num, data, std::move(members), buf, cap);
}

Kx_Error* Kx_ReadObjStmNumbers(Kx_Xref* xref, int num, int gen, std::vector<int32_t>* numbers)
{
    std::vector<unsigned char> data;
    std::vector<Member> members;
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[Kx_XrefTokenBufferSize]);
    if (!buf) return Kx_OutOfMemory;
    if (Kx_Error* error = ReadObjStm(xref, num, gen, &data, &members, buf.get(), Kx_XrefTokenBufferSize))
        return error;
    try {
        for (const Member& member : members) numbers->push_back(member.number);
    } catch (const std::bad_alloc&) {
        return Kx_OutOfMemory;
    }
    return nullptr;
}
