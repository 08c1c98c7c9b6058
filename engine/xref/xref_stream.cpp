// Cross-reference streams (PDF 1.5): a stream object whose decoded data holds
// one fixed-size binary record per object number, laid out by /W and /Index.
#include <cstring>

#include "kx_load.h"
#include "kx_parse.h"

namespace {

// Most bytes one field of a record may have.
constexpr int kMaxFieldWidth = 4;

// Releases what a scope made unless it was handed on.
struct StreamReadGuard {
    ~StreamReadGuard() {
        if (stream) Kx_DropStream(stream);
        if (chain) Kx_DropFilter(chain);
        if (object) Kx_DropObject(object);
    }
    Kx_Object* object = nullptr;
    Kx_Filter* chain = nullptr;
    Kx_Stream* stream = nullptr;
};

// One range of object numbers that the stream's records describe, in order.
struct Range {
    int64_t start;
    int64_t count;
};

Kx_Error* ReadWidths(Kx_Object* dict, int widths[3]) {
    Kx_Object* w = Kx_Dict::Get(dict, "W");
    if (!w) return Kx_NewError("Syntax Error: xref stream missing W entry");
    if (!Kx_IsArray(w) || Kx_Array::Length(w) < 3) return Kx_NewError("Syntax Error: xref stream has bad W entry");
    int total = 0;
    for (int i = 0; i < 3; ++i) {
        Kx_Object* item = Kx_Array::Get(w, i);
        double value = Kx_ToReal(item);
        if (!Kx_IsNumeric(item) || !(value >= 0 && value <= kMaxFieldWidth))
            return Kx_NewError("Syntax Error: xref stream has bad W entry");
        widths[i] = Kx_ToInt(item);
        total += widths[i];
    }
    if (total == 0) return Kx_NewError("Syntax Error: xref stream has bad W entry");
    return nullptr;
}

// The ranges of /Index (every pair), or 0 .. /Size without it; each must lie
// inside the table.
Kx_Error* ReadRanges(Kx_Xref* xref, Kx_Object* dict, int32_t size, Range** ranges, int* count) {
    Kx_Object* index = Kx_Dict::Get(dict, "Index");
    int pairs = Kx_IsArray(index) ? Kx_Array::Length(index) / 2 : 1;
    *ranges = new (std::nothrow) Range[pairs > 0 ? pairs : 1];
    if (!*ranges) return Kx_OutOfMemory;
    *count = pairs;
    for (int i = 0; i < pairs; ++i) {
        Range range{0, size};
        if (Kx_IsArray(index)) {
            Kx_Object* start = Kx_Array::Get(index, 2 * i);
            Kx_Object* length = Kx_Array::Get(index, 2 * i + 1);
            if (!Kx_IsNumeric(start) || !Kx_IsNumeric(length))
                return Kx_NewError("Syntax Error: xref stream has bad Index entry");
            range = {Kx_ToInt(start), Kx_ToInt(length)};
        }
        if (range.start < 0 || range.count < 0 || range.start + range.count > xref->len)
            return Kx_NewError("Syntax Error: xref stream has too many entries");
        (*ranges)[i] = range;
    }
    return nullptr;
}

// A big-endian unsigned field; values beyond INT32_MAX saturate.
int64_t Field(const unsigned char* bytes, int width) {
    int64_t value = 0;
    for (int i = 0; i < width; ++i) value = (value << 8) | bytes[i];
    return value > INT32_MAX ? INT32_MAX : value;
}

// Fills an empty entry from one record.
void StoreRecord(Kx_XrefEntry* entry, const unsigned char* record, const int widths[3]) {
    if (entry->kind != 0) return;  // a newer section defined it
    int64_t type = widths[0] ? Field(record, widths[0]) : 1;
    int64_t second = Field(record + widths[0], widths[1]);
    int64_t third = Field(record + widths[0] + widths[1], widths[2]);
    switch (type) {
    case 0:
        entry->kind = 'f';
        entry->ofs = static_cast<int32_t>(second);
        entry->gen = static_cast<uint16_t>(third);
        break;
    case 1:
        entry->kind = 'n';
        entry->ofs = static_cast<int32_t>(second);
        entry->gen = static_cast<uint16_t>(third);
        break;
    case 2:
        entry->kind = 'o';
        entry->ofs = static_cast<int32_t>(second);
        entry->gen = 0;
        break;
    default:
        break;  // unknown types leave the entry empty
    }
}

// A decoding failure of the stream's data means a damaged file, not a failing
// one: it is reported as a syntax error so that the file can be repaired.
Kx_Error* DecodeError(Kx_Stream* stream) {
    Kx_Error* cause = Kx_StreamError(stream);
    Kx_Error* error = Kx_NewError("Syntax Error: corrupt xref stream data: %s", cause->message);
    Kx_DropError(cause);
    return error;
}

Kx_Error* ReadRecords(Kx_Xref* xref, Kx_Stream* data, const Range* ranges, int count, const int widths[3]) {
    int recordSize = widths[0] + widths[1] + widths[2];
    unsigned char record[3 * kMaxFieldWidth];
    for (int r = 0; r < count; ++r) {
        for (int64_t i = 0; i < ranges[r].count; ++i) {
            int got = Kx_Read(data, record, recordSize);
            if (got < 0) return DecodeError(data);
            if (got < recordSize) return Kx_NewError("Syntax Error: truncated xref stream");
            StoreRecord(&xref->entries[ranges[r].start + i], record, widths);
        }
    }
    return nullptr;
}

}  // namespace

Kx_Error* Kx_ReadStreamTrailer(Kx_Xref* xref, unsigned char* buf, int cap) {
    Kx_TraceXref("load new xref format trailer\n");
    Kx_Object* object = nullptr;
    if (Kx_Error* error = Kx_ParseIndirectObject(&object, xref->file, buf, cap, nullptr, nullptr, nullptr))
        return error;
    if (xref->trailer) Kx_DropObject(xref->trailer);
    xref->trailer = nullptr;
    if (Kx_IsDict(object))
        xref->trailer = static_cast<Kx_Dict*>(object);
    else
        Kx_DropObject(object);
    return nullptr;
}

Kx_Error* Kx_ReadXrefStream(Kx_Xref* xref, int offset, Kx_Object** trailer, unsigned char* buf, int cap) {
    Kx_TraceXref("load new xref format\n");
    *trailer = nullptr;
    StreamReadGuard guard;
    int num = 0, gen = 0, stmofs = 0;
    if (Kx_Error* error = Kx_ParseIndirectObject(&guard.object, xref->file, buf, cap, &num, &gen, &stmofs))
        return error;
    Kx_Object* dict = guard.object;
    if (num < 0 || num >= xref->len) return Kx_NewError("rangecheck: object id out of range");

    // The stream's own entry, unless a newer section holds that number.
    Kx_XrefEntry* self = &xref->entries[num];
    if (self->kind == 0 && !self->obj) {
        self->kind = 'n';
        self->ofs = offset;
        self->gen = static_cast<uint16_t>(gen);
        self->stmofs = stmofs;
        self->obj = Kx_KeepObject(dict);
    }

    Kx_Object* size = Kx_Dict::Get(dict, "Size");
    if (!size) return Kx_NewError("Syntax Error: xref stream missing Size entry");
    int widths[3];
    if (Kx_Error* error = ReadWidths(dict, widths)) return error;
    Range* ranges = nullptr;
    int count = 0;
    Kx_Error* error = ReadRanges(xref, dict, Kx_ToInt(size), &ranges, &count);
    if (!error && stmofs == 0) error = Kx_NewError("Syntax Error: xref stream has no data");
    // The chain first: building it may load /Length and move the file stream.
    if (!error) error = Kx_BuildDecodeChain(&guard.chain, xref, static_cast<Kx_Dict*>(dict), num, gen);
    if (!error) error = Kx_SeekInFile(xref, stmofs, "xref stream data");
    if (!error) error = Kx_OpenFilter(&guard.stream, guard.chain, xref->file, Kx_ModeRead);
    if (!error) error = ReadRecords(xref, guard.stream, ranges, count, widths);
    delete[] ranges;
    if (error) return error;
    *trailer = dict;
    guard.object = nullptr;
    return nullptr;
}
