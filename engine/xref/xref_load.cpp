// The normal load of a cross-reference table: version marker, "startxref",
// the newest trailer, then every section newest first along /XRefStm and
// /Prev. Classic sections are read here; cross-reference streams in
// xref_stream.cpp.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include "kx_load.h"
#include "kx_parse.h"

namespace {

// Bytes of one classic cross-reference entry.
constexpr int kEntrySize = 20;

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

bool IsPdfWhite(int c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

bool Failed(Kx_Stream* stream) { return stream->state == Kx_StateFailed; }

// Frees a heap token buffer at the end of a scope.
struct TokenBuffer {
    TokenBuffer() : data(static_cast<unsigned char*>(std::malloc(Kx_LoadTokenBufferSize))) {}
    ~TokenBuffer() { std::free(data); }
    TokenBuffer(const TokenBuffer&) = delete;
    TokenBuffer& operator=(const TokenBuffer&) = delete;
    unsigned char* data;
};

// Releases an object at the end of a scope unless it was handed on.
struct ObjectGuard {
    explicit ObjectGuard(Kx_Object* object = nullptr) : object(object) {}
    ~ObjectGuard() {
        if (object) Kx_DropObject(object);
    }
    ObjectGuard(const ObjectGuard&) = delete;
    ObjectGuard& operator=(const ObjectGuard&) = delete;
    Kx_Object* Release() {
        Kx_Object* kept = object;
        object = nullptr;
        return kept;
    }
    Kx_Object* object;
};

// Reads a run of decimal digits from text[*at .. length); the value saturates
// above INT32_MAX. False when there is no digit.
bool ReadDecimal(const char* text, int length, int* at, int64_t* value) {
    int64_t result = 0;
    int i = *at;
    if (i >= length || !IsDigit(text[i])) return false;
    for (; i < length && IsDigit(text[i]); ++i) {
        result = result * 10 + (text[i] - '0');
        if (result > INT32_MAX) result = int64_t{INT32_MAX} + 1;
    }
    *at = i;
    *value = result;
    return true;
}

void SkipBlanks(const char* text, int length, int* at) {
    while (*at < length && text[*at] == ' ') ++*at;
}

// A subsection header: "start count", optionally followed on the same line by
// the first entry (whose index in the line goes to *rest, else -1).
Kx_Error* ParseSubsectionHeader(const char* line, int length, int64_t* start, int64_t* count, int* rest) {
    int at = 0;
    SkipBlanks(line, length, &at);
    if (!ReadDecimal(line, length, &at, start)) return Kx_NewError("Syntax Error: Error in cross reference table");
    SkipBlanks(line, length, &at);
    if (!ReadDecimal(line, length, &at, count)) return Kx_NewError("Syntax Error: Error in cross reference table");
    SkipBlanks(line, length, &at);
    *rest = at < length ? at : -1;
    return nullptr;
}

// Fills an empty entry from one 20-byte line: offset at column 0, generation
// at column 11, kind at column 17. True when it filled the entry.
bool StoreClassicEntry(Kx_XrefEntry* entry, const char* bytes) {
    if (entry->kind != 0) return false;  // a newer section defined it
    int at = 0;
    int64_t offset = 0, generation = 0;
    ReadDecimal(bytes, 10, &at, &offset);
    at = 11;
    ReadDecimal(bytes, 16, &at, &generation);
    entry->ofs = static_cast<int32_t>(offset > INT32_MAX ? INT32_MAX : offset);
    entry->gen = static_cast<uint16_t>(generation);
    entry->kind = bytes[17];
    return true;
}

// Reads (store) or skips the subsections of a classic section, starting after
// its "xref" line. The free entries it fills are listed in *freed when given.
Kx_Error* ReadSubsections(Kx_Xref* xref, bool store, unsigned char* buf, int cap,
                          std::vector<Kx_FreedEntry>* freed = nullptr) {
    Kx_Stream* file = xref->file;
    int64_t size = 0;
    if (Kx_Error* error = Kx_FileSize(xref, &size)) return error;
    char* line = reinterpret_cast<char*>(buf);
    for (;;) {
        int c = Kx_PeekByte(file);
        if (!IsDigit(c) && c != ' ') break;
        int64_t lineStart = Kx_Tell(file);
        int length = Kx_ReadLine(file, line, cap);
        if (lineStart < 0 || Failed(file)) return Kx_StreamError(file);
        if (Kx_PeekByte(file) == '\r') Kx_ReadByte(file);

        int64_t start = 0, count = 0;
        int rest = -1;
        if (Kx_Error* error = ParseSubsectionHeader(line, length, &start, &count, &rest)) return error;
        if (rest >= 0) {
            if (store) Kx_Warn("Syntax Error: broken xref section");  // once, not again for the trailer
            if (Kx_Seek(file, lineStart + rest, 0) < 0) return Kx_StreamError(file);
        }
        int64_t here = Kx_Tell(file);
        if (here < 0) return Kx_StreamError(file);
        if (count > (size - here) / kEntrySize) return Kx_NewError("Syntax Error: truncated xref table");
        if (!store) {
            if (Kx_Error* error = Kx_SeekInFile(xref, here + count * kEntrySize, "xref entry")) return error;
            continue;
        }
        if (count > 0 && (start + count > xref->len))
            return Kx_NewError("Syntax Error: xref subsection outside the table");
        for (int64_t i = 0; i < count; ++i) {
            char entry[kEntrySize];
            int got = Kx_Read(file, entry, kEntrySize);
            if (got < 0) return Kx_StreamError(file);
            if (got < kEntrySize) return Kx_NewError("Syntax Error: truncated xref table");
            Kx_XrefEntry* slot = &xref->entries[start + i];
            if (!StoreClassicEntry(slot, entry) || slot->kind != 'f' || !freed) continue;
            try {
                freed->push_back({static_cast<int32_t>(start + i), slot->ofs, slot->gen});
            } catch (const std::bad_alloc&) {
                return Kx_OutOfMemory;
            }
        }
    }
    if (Failed(file)) return Kx_StreamError(file);
    return nullptr;
}

// "trailer" and its dictionary, after the subsections.
Kx_Error* ReadClassicTrailerDict(Kx_Xref* xref, Kx_Object** trailer, unsigned char* buf, int cap) {
    int length = 0;
    Kx_Token token = Kx_Lex(xref->file, buf, cap, &length);
    if (token != Kx_TokTrailer) return Kx_NewError("Syntax Error: expected trailer");
    token = Kx_Lex(xref->file, buf, cap, &length);
    if (token != Kx_TokOpenDict) return Kx_NewError("Syntax Error: expected trailer dictionary");
    Kx_Object* dict = nullptr;
    if (Kx_Error* error = Kx_ParseDict(&dict, xref->file, buf, cap)) {
        if (dict) Kx_DropObject(dict);
        return error;
    }
    *trailer = dict;
    return nullptr;
}

// The "xref" line that opens a classic section.
Kx_Error* ReadXrefKeyword(Kx_Xref* xref, unsigned char* buf, int cap, const char* missing) {
    char* line = reinterpret_cast<char*>(buf);
    const int64_t start = Kx_Tell(xref->file);
    Kx_ReadLine(xref->file, line, cap < 16 ? cap : 16);
    if (start < 0 || Failed(xref->file)) return Kx_StreamError(xref->file);
    if (std::strcmp(line, "xref") == 0) return nullptr;
    // "xref 0 60": the first subsection header on the keyword's line.
    if (std::strncmp(line, "xref ", 5) != 0 || !IsDigit(line[5 + std::strspn(line + 5, " ")]))
        return Kx_NewError("%s", missing);
    if (Kx_Seek(xref->file, start + 4, 0) < 0) return Kx_StreamError(xref->file);
    return nullptr;
}

// The classic newest trailer: subsections skipped, dictionary kept.
Kx_Error* ReadClassicTrailer(Kx_Xref* xref, unsigned char* buf, int cap) {
    Kx_TraceXref("load old xref format trailer\n");
    if (Kx_Error* error = ReadXrefKeyword(xref, buf, cap, "Syntax Error: Missing xref")) return error;
    if (Kx_Error* error = ReadSubsections(xref, false, buf, cap)) return error;
    Kx_Object* dict = nullptr;
    if (Kx_Error* error = ReadClassicTrailerDict(xref, &dict, buf, cap)) return error;
    if (xref->trailer) Kx_DropObject(xref->trailer);
    xref->trailer = static_cast<Kx_Dict*>(dict);
    return nullptr;
}

// The offset a trailer link names: absent (false), or a number (true, checked
// against the file size).
Kx_Error* LinkOffset(Kx_Xref* xref, Kx_Object* trailer, const char* key, bool* present, int* offset) {
    *present = false;
    Kx_Object* value = Kx_Dict::Get(trailer, key);
    if (!value) return nullptr;
    if (!Kx_IsNumeric(value)) return Kx_NewError("Syntax Error: bad xref link /%s", key);
    int64_t size = 0;
    if (Kx_Error* error = Kx_FileSize(xref, &size)) return error;
    double where = Kx_ToReal(value);
    if (!(where >= 0 && where < static_cast<double>(size)))
        return Kx_NewError("Syntax Error: /%s offset out of range: %.0f", key, std::isfinite(where) ? where : -1.0);
    *present = true;
    *offset = Kx_ToInt(value);
    return nullptr;
}

// A table that puts the catalog anywhere but at an object of its number is
// wrong (shifted or stale offsets): reported so that the file is repaired.
// Only the object's header is read, so nothing is cached before decryption
// is set up.
Kx_Error* CheckRoot(Kx_Xref* xref, unsigned char* buf, int cap) {
    Kx_Object* root = Kx_Dict::Get(xref->trailer, "Root");
    if (!root) return Kx_NewError("Syntax Error: trailer missing Root entry");
    if (Kx_IsDict(root)) return nullptr;  // written in the trailer itself
    int num = Kx_ToObjectNumber(root);
    if (!Kx_IsIndirect(root) || num < 0 || num >= xref->len)
        return Kx_NewError("Syntax Error: trailer Root is no object of the table");
    const Kx_XrefEntry& entry = xref->entries[num];
    if (entry.kind == 'o' || entry.obj) return nullptr;  // in an object stream, or parsed already
    if (entry.kind != 'n') return Kx_NewError("Syntax Error: xref table does not define the Root object %d", num);
    if (Kx_Error* error = Kx_SeekInFile(xref, entry.ofs, "Root object")) return error;
    int length = 0;
    int header[2] = {-1, -1};
    for (int& value : header) {
        if (Kx_Lex(xref->file, buf, cap, &length) != Kx_TokInt) break;
        value = Kx_TextToInt(reinterpret_cast<const char*>(buf));
    }
    bool found = header[0] == num && header[1] == entry.gen && Kx_Lex(xref->file, buf, cap, &length) == Kx_TokObj;
    if (Failed(xref->file)) return Kx_StreamError(xref->file);
    if (!found) return Kx_NewError("Syntax Error: xref table does not point at the Root object %d", num);
    return nullptr;
}

// Everything after the version marker.
Kx_Error* LoadTable(Kx_Xref* xref, unsigned char* buf) {
    if (Kx_Error* error = Kx_ReadStartXref(xref)) return error;
    if (Kx_Error* error = Kx_ReadTrailer(xref, buf, Kx_LoadTokenBufferSize)) return error;

    Kx_Object* size = Kx_Dict::Get(xref->trailer, "Size");
    if (!Kx_IsNumeric(size)) return Kx_NewError("Syntax Error: trailer missing Size entry");
    int32_t count = Kx_ToInt(size);
    Kx_TraceXref("  size %d\n", count);
    if (count < 0 || count >= Kx_MaxXrefEntries)
        return Kx_NewError("Syntax Error: trailer Size out of range: %d", count);
    if (Kx_Error* error = Kx_ResetXrefEntries(xref, count + 1)) return error;
    if (Kx_Error* error = Kx_ReadXrefChain(xref, xref->startxref, buf, Kx_LoadTokenBufferSize)) return error;
    return CheckRoot(xref, buf, Kx_LoadTokenBufferSize);
}

// A read stream over the file's bytes from `header` on: the offsets of a file
// with bytes before its header count from the header.
Kx_Error* OpenFromHeader(Kx_Xref* xref, int64_t header, Kx_Stream** out) {
    int64_t size = 0;
    if (Kx_Error* error = Kx_FileSize(xref, &size)) return error;
    if (size - header > INT32_MAX) return Kx_NewError("rangecheck: file too large to move to its header");
    Kx_Buffer* copy = nullptr;
    if (Kx_Error* error = Kx_NewBuffer(&copy, static_cast<size_t>(size - header))) return error;
    Kx_Error* error = nullptr;
    if (Kx_Seek(xref->file, header, 0) < 0) error = Kx_StreamError(xref->file);
    const int want = static_cast<int>(size - header);
    if (!error && Kx_Read(xref->file, copy->base, want) != want) error = Kx_StreamError(xref->file);
    if (!error) {
        copy->wp = copy->base + want;
        error = Kx_OpenBuffer(out, copy, Kx_ModeRead);
    }
    Kx_DropBuffer(copy);
    return error;
}

void AttachFile(Kx_Xref* xref, Kx_Stream* stream);

Kx_Error* LoadFromFile(Kx_Xref* xref) {
    TokenBuffer buf;
    if (!buf.data) return Kx_OutOfMemory;
    int64_t header = 0;
    if (Kx_Error* error = Kx_ReadVersion(xref, &header)) return error;
    if (header == 0) return LoadTable(xref, buf.data);

    // Offsets count from the header; a table written with offsets from the
    // file's first byte is still read when that fails.
    Kx_Stream* shifted = nullptr;
    Kx_Error* error = OpenFromHeader(xref, header, &shifted);
    if (error) return error;
    Kx_Stream* original = Kx_KeepStream(xref->file);
    const double version = xref->version;
    AttachFile(xref, shifted);
    error = LoadTable(xref, buf.data);
    if (!error || error == Kx_OutOfMemory || std::strncmp(error->message, "ioerror", 7) == 0) {
        Kx_DropStream(original);
        return error;
    }
    Kx_DropError(error);
    AttachFile(xref, original);
    xref->version = version;
    return LoadTable(xref, buf.data);
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers

Kx_Error* Kx_FileSize(Kx_Xref* xref, int64_t* size) {
    int64_t here = Kx_Tell(xref->file);
    int64_t end = here < 0 ? -1 : Kx_Seek(xref->file, 0, 2);
    if (end < 0 || Kx_Seek(xref->file, here, 0) < 0) return Kx_StreamError(xref->file);
    *size = end;
    return nullptr;
}

Kx_Error* Kx_SeekInFile(Kx_Xref* xref, int64_t offset, const char* what) {
    int64_t size = 0;
    if (Kx_Error* error = Kx_FileSize(xref, &size)) return error;
    if (offset < 0 || offset > size)
        return Kx_NewError("Syntax Error: %s offset out of range: %lld", what, static_cast<long long>(offset));
    if (Kx_Seek(xref->file, offset, 0) < 0) return Kx_StreamError(xref->file);
    return nullptr;
}

namespace {

// Makes `stream` the table's file stream, releasing an earlier one together
// with the trailer and the entries a former load left behind.
void AttachFile(Kx_Xref* xref, Kx_Stream* stream) {
    if (xref->entries) Kx_FlushXref(xref);
    std::free(xref->entries);
    xref->entries = nullptr;
    xref->len = xref->cap = 0;
    if (xref->trailer) Kx_DropObject(xref->trailer);
    xref->trailer = nullptr;
    if (xref->file) Kx_DropStream(xref->file);
    xref->file = stream;
    Kx_DropFoundObjects(xref->found);
    xref->found = nullptr;
}

}  // namespace

Kx_Error* Kx_OpenXrefFile(Kx_Xref* xref, const char* path) {
    Kx_Stream* file = nullptr;
    if (Kx_Error* error = Kx_OpenFile(&file, path, Kx_ModeRead)) return error;
    AttachFile(xref, file);
    return nullptr;
}

Kx_Error* Kx_OpenXrefBuffer(Kx_Xref* xref, const unsigned char* data, int length) {
    if (length < 0) return Kx_NewError("rangecheck: negative buffer length");
    Kx_Buffer* buffer = nullptr;
    if (Kx_Error* error = Kx_NewBufferWithData(&buffer, data, static_cast<size_t>(length))) return error;
    Kx_Stream* file = nullptr;
    Kx_Error* error = Kx_OpenBuffer(&file, buffer, Kx_ModeRead);
    Kx_DropBuffer(buffer);
    if (!error) AttachFile(xref, file);
    return error;
}

// ---------------------------------------------------------------------------
// Steps

Kx_Error* Kx_ReadVersion(Kx_Xref* xref, int64_t* header) {
    Kx_Stream* file = xref->file;
    char head[Kx_HeaderWindow];
    if (Kx_Seek(file, 0, 0) < 0) return Kx_StreamError(file);
    const int length = Kx_Read(file, head, sizeof head - 1);
    if (length < 0 || Failed(file)) return Kx_StreamError(file);
    head[length] = '\0';
    const char* marker = static_cast<const char*>(memmem(head, static_cast<size_t>(length), "%PDF-", 5));
    if (!marker) return Kx_NewError("Syntax Error: corrupt version marker");
    double version = Kx_StrToD(marker + 5, nullptr);
    xref->version = std::isfinite(version) ? version : 0;
    if (header) *header = marker - head;
    Kx_TraceXref("version %g\n", xref->version);
    return nullptr;
}

Kx_Error* Kx_ReadStartXref(Kx_Xref* xref) {
    static const char kKeyword[] = "startxref";
    const int keywordLength = 9;
    int64_t size = 0;
    if (Kx_Error* error = Kx_FileSize(xref, &size)) return error;
    int64_t start = size > Kx_StartXrefWindow ? size - Kx_StartXrefWindow : 0;
    if (Kx_Seek(xref->file, start, 0) < 0) return Kx_StreamError(xref->file);
    auto* window = static_cast<unsigned char*>(std::malloc(Kx_StartXrefWindow));
    if (!window) return Kx_OutOfMemory;
    int got = Kx_Read(xref->file, window, static_cast<int>(size - start));
    if (got < 0) {
        std::free(window);
        return Kx_StreamError(xref->file);
    }
    int at = -1;
    for (int i = got - keywordLength; i >= 0; --i) {
        if (std::memcmp(window + i, kKeyword, keywordLength) == 0) {
            at = i + keywordLength;
            break;
        }
    }
    int64_t offset = -1;
    if (at >= 0) {
        while (at < got && IsPdfWhite(window[at])) ++at;
        ReadDecimal(reinterpret_cast<const char*>(window), got, &at, &offset);
    }
    std::free(window);
    if (offset < 0) return Kx_NewError("Syntax Error: could not find startxref");
    if (offset >= size)
        return Kx_NewError("Syntax Error: startxref offset out of range: %lld", static_cast<long long>(offset));
    xref->startxref = static_cast<int32_t>(offset);
    return nullptr;
}

Kx_Error* Kx_ReadTrailer(Kx_Xref* xref, unsigned char* buf, int cap) {
    if (Kx_Error* error = Kx_SeekInFile(xref, xref->startxref, "startxref")) return error;
    int c = Kx_PeekByte(xref->file);
    if (Failed(xref->file)) return Kx_StreamError(xref->file);
    if (c == 'x') return ReadClassicTrailer(xref, buf, cap);
    if (IsDigit(c)) return Kx_ReadStreamTrailer(xref, buf, cap);
    return Kx_NewError("Syntax Error: could not find xref");
}

Kx_Error* Kx_ReadXrefSection(Kx_Xref* xref, Kx_Object** trailer, unsigned char* buf, int cap,
                             std::vector<Kx_FreedEntry>* freed) {
    Kx_TraceXref("load old xref format\n");
    if (Kx_Error* error = ReadXrefKeyword(xref, buf, cap, "Syntax Error: expected xref")) return error;
    if (Kx_Error* error = ReadSubsections(xref, true, buf, cap, freed)) return error;
    return ReadClassicTrailerDict(xref, trailer, buf, cap);
}

Kx_Error* Kx_ReadXrefAt(Kx_Xref* xref, int offset, Kx_Object** trailer, unsigned char* buf, int cap,
                        std::vector<Kx_FreedEntry>* freed) {
    *trailer = nullptr;
    if (Kx_Error* error = Kx_SeekInFile(xref, offset, "xref")) return error;
    int c = Kx_PeekByte(xref->file);
    if (Failed(xref->file)) return Kx_StreamError(xref->file);
    if (c == 'x') return Kx_ReadXrefSection(xref, trailer, buf, cap, freed);
    if (IsDigit(c)) return Kx_ReadXrefStream(xref, offset, trailer, buf, cap);
    return Kx_NewError("Syntax Error: expected xref");
}

namespace {

// The links of a section's trailer, pushed so that its /XRefStm chain comes
// off the stack before its /Prev chain.
Kx_Error* PushLinks(Kx_Xref* xref, Kx_Object* trailer, std::vector<int>* pending, bool withStream) {
    bool hasStream = false, hasPrev = false;
    int streamAt = 0, prevAt = 0;
    if (Kx_Error* error = LinkOffset(xref, trailer, "Prev", &hasPrev, &prevAt)) return error;
    if (withStream)
        if (Kx_Error* error = LinkOffset(xref, trailer, "XRefStm", &hasStream, &streamAt)) return error;
    if (hasPrev) pending->push_back(prevAt);
    if (hasStream) pending->push_back(streamAt);
    return nullptr;
}

// The /XRefStm stream of a hybrid section, read right after the section: the
// entries the section's table marked free give way to the stream's records
// (a hybrid table may list the objects it keeps in object streams as free),
// and keep their free entry where the stream has none.
Kx_Error* ReadHybridStream(Kx_Xref* xref, int offset, const std::vector<Kx_FreedEntry>& freed,
                           std::vector<int>* pending, unsigned char* buf, int cap) {
    Kx_TraceXref("load xrefstm\n");
    for (const Kx_FreedEntry& entry : freed) xref->entries[entry.num].kind = 0;
    Kx_Object* read = nullptr;
    Kx_Error* error = Kx_ReadXrefAt(xref, offset, &read, buf, cap);
    for (const Kx_FreedEntry& entry : freed) {
        Kx_XrefEntry* slot = &xref->entries[entry.num];
        if (slot->kind != 0) continue;
        slot->kind = 'f';
        slot->ofs = entry.ofs;
        slot->gen = entry.gen;
    }
    if (error) return error;
    ObjectGuard trailer(read);
    return PushLinks(xref, trailer.object, pending, true);
}

}  // namespace

Kx_Error* Kx_ReadXrefChain(Kx_Xref* xref, int offset, unsigned char* buf, int cap) {
    // Depth first, without recursion: a section, then its /XRefStm chain, then
    // its /Prev chain. Sections already read are passed over, which ends loops.
    try {
        std::vector<int> pending{offset};
        std::unordered_set<int> seen;
        std::vector<Kx_FreedEntry> freed;
        while (!pending.empty()) {
            int at = pending.back();
            pending.pop_back();
            if (!seen.insert(at).second) continue;
            Kx_Object* read = nullptr;
            freed.clear();
            if (Kx_Error* error = Kx_ReadXrefAt(xref, at, &read, buf, cap, &freed)) return error;
            ObjectGuard trailer(read);
            bool hasStream = false;
            int streamAt = 0;
            if (Kx_Error* error = LinkOffset(xref, trailer.object, "XRefStm", &hasStream, &streamAt)) return error;
            if (Kx_Dict::Get(trailer.object, "Prev")) Kx_TraceXref("load prev\n");
            if (Kx_Error* error = PushLinks(xref, trailer.object, &pending, false)) return error;
            if (hasStream && seen.insert(streamAt).second)
                if (Kx_Error* error = ReadHybridStream(xref, streamAt, freed, &pending, buf, cap)) return error;
        }
    } catch (const std::bad_alloc&) {
        return Kx_OutOfMemory;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Entry points

Kx_Error* Kx_LoadXref(Kx_Xref* xref, const char* path) {
    Kx_TraceXref("loadxref '%s' %p\n", path, static_cast<void*>(xref));
    if (Kx_Error* error = Kx_OpenXrefFile(xref, path)) return error;
    return LoadFromFile(xref);
}

Kx_Error* Kx_LoadXrefBuffer(Kx_Xref* xref, const unsigned char* data, int length) {
    if (Kx_Error* error = Kx_OpenXrefBuffer(xref, data, length)) return error;
    return LoadFromFile(xref);
}
