// Repair of damaged files: the whole file is scanned for indirect objects
// ("num gen obj"), every cross-reference section in it is ignored, the catalog
// and the information dictionary are recognised by their contents, stream
// lengths are checked against "endstream", the members of the object streams
// found fill the numbers no object in the file has, and a fresh table and
// trailer are made. The last trailer in the file (after "trailer", or a
// cross-reference stream's dictionary) still gives its /ID, and its /Root
// when no catalog is found otherwise (a catalog written directly in the
// trailer among them). The same scan finds objects that the normal table
// cannot load where it says they are (xref_cache.cpp).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "kx_load.h"
#include "kx_parse.h"

namespace {

constexpr char kEndStream[] = "endstream";
constexpr int kEndStreamLength = 9;

bool Failed(Kx_Stream* stream) { return stream->state == Kx_StateFailed; }

// The value of an integer token's text when it is a plain run of digits
// within INT32_MAX, else -1.
int64_t PlainNumber(const unsigned char* text, int length) {
    if (length <= 0 || length > 10) return -1;
    int64_t value = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value > INT32_MAX ? -1 : value;
}

// The last two integer tokens and where reading them began.
struct IntegerPair {
    void Push(int64_t value, int64_t position) {
        first = second;
        firstAt = secondAt;
        second = value;
        secondAt = position;
        if (held < 2) ++held;
    }
    void Clear() { held = 0; }
    bool Full() const { return held == 2; }
    int64_t first = 0, second = 0;
    int64_t firstAt = 0, secondAt = 0;
    int held = 0;
};

// Reads on from the stream's position up to the first "endstream"; true when
// found, with the stream left just after it and *at the keyword's position.
bool FindEndStream(Kx_Stream* stream, int64_t from, int64_t* at) {
    unsigned char window[kEndStreamLength];
    int filled = 0;
    int64_t position = from;
    for (int c = Kx_ReadByte(stream); c >= 0; c = Kx_ReadByte(stream)) {
        ++position;
        if (filled < kEndStreamLength) {
            window[filled++] = static_cast<unsigned char>(c);
        } else {
            std::memmove(window, window + 1, kEndStreamLength - 1);
            window[kEndStreamLength - 1] = static_cast<unsigned char>(c);
        }
        if (filled == kEndStreamLength && std::memcmp(window, kEndStream, kEndStreamLength) == 0) {
            *at = position - kEndStreamLength;
            return true;
        }
    }
    return false;
}

// Consumes the next token when it is "endobj", else leaves the stream as it was.
Kx_Error* SkipEndObj(Kx_Stream* file, Kx_LexBuffer* lex) {
    int64_t before = Kx_Tell(file);
    int length = 0;
    Kx_Token token = Kx_LexToken(file, lex, &length);
    if (Failed(file)) return Kx_StreamError(file);
    if (token != Kx_TokEndObj && before >= 0 && Kx_Seek(file, before, 0) < 0) return Kx_StreamError(file);
    return nullptr;
}

// The stream data after a "stream" keyword: its end of line, then the data
// skipped by /Length when "endstream" follows there, else found by search.
Kx_Error* SkipStreamData(Kx_Xref* xref, Kx_LexBuffer* lex, Kx_Object* dict, int64_t fileSize,
                         Kx_RepairFind* find) {
    Kx_Stream* file = xref->file;
    int c = Kx_ReadByte(file);
    if (c == '\r' && Kx_PeekByte(file) == '\n') Kx_ReadByte(file);
    int64_t start = Kx_Tell(file);
    if (start < 0 || Failed(file)) return Kx_StreamError(file);
    if (start > INT32_MAX) return nullptr;  // beyond what an entry can hold: no stream recorded
    find->stmofs = static_cast<int32_t>(start);

    Kx_Object* length = Kx_Dict::Get(dict, "Length");
    if (Kx_IsNumeric(length)) {
        int64_t end = start + Kx_ToInt(length);
        if (Kx_ToInt(length) >= 0 && end <= fileSize) {
            if (Kx_Seek(file, end, 0) < 0) return Kx_StreamError(file);
            int tokenLength = 0;
            Kx_Token token = Kx_LexToken(file, lex, &tokenLength);
            if (Failed(file)) return Kx_StreamError(file);
            if (token == Kx_TokEndStream) return SkipEndObj(file, lex);
        }
    }

    if (Kx_Seek(file, start, 0) < 0) return Kx_StreamError(file);
    int64_t at = 0;
    bool found = FindEndStream(file, start, &at);
    if (Failed(file)) return Kx_StreamError(file);
    int64_t corrected = (found ? at : fileSize) - start;
    find->stmlen = static_cast<int32_t>(corrected);
    return found ? SkipEndObj(file, lex) : nullptr;
}

// Looks at a dictionary's keys for the catalog, the information dictionary,
// the security handler and a cross-reference stream.
void ClassifyDict(Kx_Object* dict, Kx_RepairFind* find) {
    Kx_Object* type = Kx_Dict::Get(dict, "Type");
    if (Kx_IsName(type) && std::strcmp(Kx_ToName(type), "Catalog") == 0) find->isCatalog = true;
    Kx_Object* filter = Kx_Dict::Get(dict, "Filter");
    if (Kx_IsName(filter) && std::strcmp(Kx_ToName(filter), "Standard") == 0) find->isEncrypt = true;
    if (Kx_IsName(type) && std::strcmp(Kx_ToName(type), "XRef") == 0) find->xrefDict = Kx_KeepObject(dict);
    if (Kx_Dict::Get(dict, "Producer") && Kx_Dict::Get(dict, "Creator") && Kx_Dict::Get(dict, "Title"))
        find->isInfo = true;
}

// Keeps `dict` (one reference taken over) as the last trailer found.
void KeepTrailer(Kx_FoundObjects* found, Kx_Object* dict) {
    if (found->trailer) Kx_DropObject(found->trailer);
    found->trailer = dict;
}

// The dictionary after a "trailer" keyword, when it can be read.
Kx_Error* ReadTrailerDict(Kx_Stream* file, Kx_LexBuffer* lex, Kx_FoundObjects* found) {
    const int64_t before = Kx_Tell(file);
    int length = 0;
    if (Kx_LexToken(file, lex, &length) != Kx_TokOpenDict) {
        if (Failed(file)) return Kx_StreamError(file);
        return Kx_Seek(file, before, 0) < 0 ? Kx_StreamError(file) : nullptr;
    }
    Kx_Object* dict = nullptr;
    Kx_Error* error = Kx_ParseDict(&dict, file, lex->Data(), lex->Capacity());
    if (!error) {
        KeepTrailer(found, dict);
        return nullptr;
    }
    if (dict) Kx_DropObject(dict);
    if (error == Kx_OutOfMemory) return error;
    Kx_DropError(error);
    if (Failed(file)) return Kx_StreamError(file);
    // A damaged trailer: its text is looked through again for objects.
    return Kx_Seek(file, before, 0) < 0 ? Kx_StreamError(file) : nullptr;
}

// Records the object whose "obj" keyword was just read.
Kx_Error* RecordObject(Kx_Xref* xref, Kx_LexBuffer* lex, int64_t fileSize, const IntegerPair& ints,
                       Kx_FoundObjects* found) {
    Kx_RepairEntry entry{static_cast<int32_t>(ints.first), static_cast<int32_t>(ints.second),
                         static_cast<int32_t>(ints.firstAt), 0, -1};
    const bool usable = ints.first >= 1 && ints.first < Kx_MaxXrefEntries && ints.second >= 0 &&
                        ints.second <= 65535 && ints.firstAt <= INT32_MAX;
    Kx_RepairFind find{};
    if (Kx_Error* error = Kx_RepairObject(xref, lex, fileSize, &find)) return error;
    if (find.isEncrypt) found->encrypted = true;
    if (find.xrefDict) KeepTrailer(found, find.xrefDict);
    if (!usable || find.damaged) return nullptr;
    entry.stmofs = find.stmofs;
    entry.stmlen = find.stmlen;
    if (find.isCatalog) {
        Kx_TraceXref("found catalog: %d %d\n", entry.num, entry.gen);
        found->catalog = entry;
    }
    if (find.isInfo) {
        Kx_TraceXref("found info: %d %d\n", entry.num, entry.gen);
        found->info = entry;
    }
    try {
        found->objects.push_back(entry);
    } catch (const std::bad_alloc&) {
        return Kx_OutOfMemory;
    }
    if (entry.num > found->maxNum) found->maxNum = entry.num;
    return nullptr;
}

// Finds and records every "num gen obj" and trailer in the file.
Kx_Error* Scan(Kx_Xref* xref, Kx_FoundObjects* found) {
    Kx_Stream* file = xref->file;
    int64_t fileSize = 0;
    if (Kx_Error* error = Kx_FileSize(xref, &fileSize)) return error;
    if (Kx_Seek(file, 0, 0) < 0) return Kx_StreamError(file);
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[Kx_LoadTokenBufferSize]);
    if (!buf) return Kx_OutOfMemory;
    Kx_LexBuffer lex(buf.get(), Kx_LoadTokenBufferSize);
    Kx_Error* error = nullptr;
    IntegerPair ints;
    while (!error) {
        int64_t position = Kx_Tell(file);
        int length = 0;
        Kx_Token token = Kx_LexToken(file, &lex, &length);
        if (lex.OutOfMemory()) {
            error = Kx_OutOfMemory;
        } else if (Failed(file) || position < 0) {
            error = Kx_StreamError(file);
        } else if (token == Kx_TokEOF) {
            break;
        } else if (token == Kx_TokInt) {
            // A number ends right where the lexer stopped: its first digit is
            // `length` bytes back, past any white space and comments before it.
            ints.Push(PlainNumber(lex.Data(), length), Kx_Tell(file) - length);
        } else if (token == Kx_TokObj && ints.Full()) {
            error = RecordObject(xref, &lex, fileSize, ints, found);
            ints.Clear();
        } else if (token == Kx_TokTrailer) {
            error = ReadTrailerDict(file, &lex, found);
            ints.Clear();
        } else if (token == Kx_TokStream) {
            // Data of an object that could not be examined: passed over.
            int64_t at = 0;
            FindEndStream(file, Kx_Tell(file), &at);
            ints.Clear();
        } else {
            if (token == Kx_TokError && Kx_Tell(file) == position) Kx_ReadByte(file);
            ints.Clear();
        }
    }
    return error;
}

// Turns the found objects into entries; the last record of a number wins.
Kx_Error* ApplyRecords(Kx_Xref* xref, const std::vector<Kx_RepairEntry>& found) {
    for (const Kx_RepairEntry& record : found) {
        Kx_XrefEntry* entry = &xref->entries[record.num];
        entry->kind = 'n';
        entry->ofs = record.ofs;
        entry->gen = static_cast<uint16_t>(record.gen);
        entry->mark = 0;
        entry->stmofs = record.stmofs;
    }
    // Corrected lengths, for the records that stayed in force.
    for (const Kx_RepairEntry& record : found) {
        const Kx_XrefEntry& entry = xref->entries[record.num];
        if (record.stmlen < 0 || entry.ofs != record.ofs) continue;
        Kx_TraceXref("correct stream length %d %d = %d\n", record.num, record.gen, record.stmlen);
        Kx_Object* object = nullptr;
        if (Kx_Error* error = Kx_LoadObject(&object, xref, record.num, record.gen)) {
            // The object stays as found; only its length is not corrected.
            if (error == Kx_OutOfMemory) return error;
            Kx_Warn("%s", error->message);
            Kx_DropError(error);
            continue;
        }
        Kx_Error* error = nullptr;
        if (Kx_IsDict(object)) {
            Kx_Object* length = new (std::nothrow) Kx_Numeric(record.stmlen);
            if (!length) error = Kx_OutOfMemory;
            if (!error) error = Kx_Dict::PutName(object, "Length", length);
            if (length) Kx_DropObject(length);
            if (!error) error = Kx_UpdateObject(xref, record.num, record.gen, object);
        }
        Kx_DropObject(object);
        if (error) return error;
    }
    return nullptr;
}

bool IsObjStm(Kx_Xref* xref, int32_t num) {
    const Kx_XrefEntry& entry = xref->entries[num];
    if (entry.kind != 'n' || entry.stmofs == 0) return false;
    Kx_Object* dict = nullptr;
    if (Kx_Error* error = Kx_LoadObject(&dict, xref, num, entry.gen)) {
        Kx_DropError(error);
        return false;
    }
    Kx_Object* type = Kx_Dict::Get(dict, "Type");
    const bool objstm = Kx_IsName(type) && std::strcmp(Kx_ToName(type), "ObjStm") == 0;
    Kx_DropObject(dict);
    return objstm;
}

// Makes the table `count` entries long, the new entries free.
Kx_Error* GrowTable(Kx_Xref* xref, int32_t count) {
    if (count <= xref->len) return nullptr;
    auto* entries = static_cast<Kx_XrefEntry*>(std::realloc(xref->entries, sizeof(Kx_XrefEntry) * count));
    if (!entries) return Kx_OutOfMemory;
    std::memset(entries + xref->len, 0, sizeof(Kx_XrefEntry) * (count - xref->len));
    for (int32_t i = xref->len; i < count; ++i) entries[i].kind = 'f';
    xref->entries = entries;
    xref->len = xref->cap = count;
    return nullptr;
}

// The members of every object stream found give the numbers that no object
// in the file has (entries of kind 'o'); a number two streams list goes to
// the later stream.
Kx_Error* AddObjStmMembers(Kx_Xref* xref) {
    std::vector<std::pair<int32_t, int32_t>> members;  // (member, stream)
    try {
        const int32_t len = xref->len;
        for (int32_t num = 1; num < len; ++num) {
            if (!IsObjStm(xref, num)) continue;
            std::vector<int32_t> numbers;
            if (Kx_Error* error = Kx_ReadObjStmNumbers(xref, num, xref->entries[num].gen, &numbers)) {
                if (error == Kx_OutOfMemory) return error;
                Kx_Warn("object stream %d: %s", num, error->message);
                Kx_DropError(error);
            }
            for (int32_t member : numbers)
                if (member >= 1 && member < Kx_MaxXrefEntries && member != num) members.emplace_back(member, num);
        }
    } catch (const std::bad_alloc&) {
        return Kx_OutOfMemory;
    }
    int32_t count = xref->len;
    for (const auto& member : members) count = std::max(count, member.first + 1);
    if (Kx_Error* error = GrowTable(xref, count)) return error;
    for (const auto& [member, stream] : members) {
        Kx_XrefEntry* entry = &xref->entries[member];
        if (entry->kind != 'f' && entry->kind != 'o') continue;
        entry->kind = 'o';
        entry->ofs = stream;
        entry->gen = 0;
    }
    return nullptr;
}

bool IsCatalog(Kx_Object* object) {
    Kx_Object* type = Kx_Dict::Get(object, "Type");
    return Kx_IsDict(object) && Kx_IsName(type) && std::strcmp(Kx_ToName(type), "Catalog") == 0;
}

// The catalog: the last one found in the file, else the last one inside an
// object stream, else the last trailer's /Root (a reference to an object
// found, or a dictionary written in the trailer). One reference, or nullptr.
Kx_Object* ChooseRoot(Kx_Xref* xref, const Kx_FoundObjects& found) {
    if (found.catalog.num) return new (std::nothrow) Kx_Indirect(found.catalog.num, found.catalog.gen);
    for (int32_t num = xref->len - 1; num > 0; --num) {
        if (xref->entries[num].kind != 'o') continue;
        Kx_Object* object = nullptr;
        if (Kx_Error* error = Kx_LoadObject(&object, xref, num, 0)) {
            Kx_DropError(error);
            continue;
        }
        const bool catalog = IsCatalog(object);
        Kx_DropObject(object);
        if (catalog) return new (std::nothrow) Kx_Indirect(num, 0);
    }
    Kx_Object* root = Kx_Dict::Get(found.trailer, "Root");
    if (Kx_IsDict(root)) return Kx_KeepObject(root);
    const int32_t num = Kx_ToObjectNumber(root);
    if (Kx_IsIndirect(root) && num > 0 && num < xref->len && xref->entries[num].kind != 'f') {
        Kx_Object* object = Kx_Resolve(root, xref);
        const bool dict = Kx_IsDict(object);
        if (object) Kx_DropObject(object);
        if (dict) return Kx_KeepObject(root);
    }
    return nullptr;
}

// A fresh trailer: /Size, /Root, /Info (found by its contents, else the last
// trailer's when it names an object found) and the last trailer's /ID.
Kx_Error* MakeTrailer(Kx_Xref* xref, const Kx_FoundObjects& found, Kx_Object* root) {
    Kx_Object* trailer = nullptr;
    if (Kx_Error* error = Kx_PackObject(&trailer, "<< /Size %i >>", xref->len)) return error;
    Kx_Error* error = Kx_Dict::PutName(trailer, "Root", root);
    Kx_Object* info = nullptr;
    if (found.info.num) {
        info = new (std::nothrow) Kx_Indirect(found.info.num, found.info.gen);
        if (!info) error = error ? error : Kx_OutOfMemory;
    } else {
        Kx_Object* old = Kx_Dict::Get(found.trailer, "Info");
        const int32_t num = Kx_ToObjectNumber(old);
        if (Kx_IsIndirect(old) && num > 0 && num < xref->len && xref->entries[num].kind != 'f')
            info = Kx_KeepObject(old);
    }
    if (!error && info) error = Kx_Dict::PutName(trailer, "Info", info);
    if (info) Kx_DropObject(info);
    Kx_Object* id = Kx_Dict::Get(found.trailer, "ID");
    if (!error && Kx_IsArray(id) && Kx_Array::Length(id) == 2) error = Kx_Dict::PutName(trailer, "ID", id);
    if (error) {
        Kx_DropObject(trailer);
        return error;
    }
    if (xref->trailer) Kx_DropObject(xref->trailer);
    xref->trailer = static_cast<Kx_Dict*>(trailer);
    return nullptr;
}

// Links every free entry to the next free entry above it; entry 0 heads the
// chain, and every free entry but entry 0 gets generation 1.
void RebuildFreeChain(Kx_Xref* xref) {
    int32_t next = 0;
    for (int32_t i = xref->len - 1; i >= 0; --i) {
        Kx_XrefEntry* entry = &xref->entries[i];
        if (entry->kind != 'f') continue;
        entry->ofs = next;
        if (entry->gen != 65535) entry->gen++;
        next = i;
    }
}

Kx_Error* RepairOpenFile(Kx_Xref* xref) {
    // The version marker is worth keeping when the file still has one.
    if (Kx_Error* error = Kx_ReadVersion(xref)) Kx_DropError(error);
    if (Failed(xref->file)) return Kx_StreamError(xref->file);

    Kx_FoundObjects* scanned = nullptr;
    if (Kx_Error* error = Kx_ScanFile(xref, &scanned)) return error;
    std::unique_ptr<Kx_FoundObjects, void (*)(Kx_FoundObjects*)> found(scanned, Kx_DropFoundObjects);
    if (found->encrypted) return Kx_NewError("cannot repair encrypted files");

    if (Kx_Error* error = Kx_ResetXrefEntries(xref, found->maxNum + 1)) return error;
    for (int32_t i = 0; i < xref->len; ++i) xref->entries[i].kind = 'f';
    xref->entries[0].gen = 65535;
    if (Kx_Error* error = ApplyRecords(xref, found->objects)) return error;
    if (Kx_Error* error = AddObjStmMembers(xref)) return error;

    Kx_Object* root = ChooseRoot(xref, *found);
    if (!root) return Kx_NewError("Syntax Error: could not find catalog");
    Kx_Error* error = MakeTrailer(xref, *found, root);
    Kx_DropObject(root);
    if (error) return error;
    RebuildFreeChain(xref);
    // Objects that still cannot be loaded are looked for in the same findings.
    Kx_DropFoundObjects(xref->found);
    xref->found = found.release();
    return nullptr;
}

}  // namespace

Kx_Error* Kx_RepairObject(Kx_Xref* xref, Kx_LexBuffer* lex, int64_t fileSize, Kx_RepairFind* find) {
    Kx_Stream* file = xref->file;
    *find = Kx_RepairFind{0, -1, false, false, false, false, nullptr};
    int64_t body = Kx_Tell(file);
    int64_t position = body;  // where reading the current token began
    int length = 0;
    Kx_Token token = Kx_LexToken(file, lex, &length);
    Kx_Object* dict = nullptr;
    Kx_Error* error = nullptr;
    if (token == Kx_TokOpenDict) {
        error = Kx_ParseDict(&dict, file, lex->Data(), lex->Capacity());
        if (error == Kx_OutOfMemory || Failed(file)) {
            if (dict) Kx_DropObject(dict);
            return error == Kx_OutOfMemory ? error : (Kx_DropError(error), Kx_StreamError(file));
        }
        if (error) {
            // A dictionary cut short: the object is skipped, and its text is
            // looked through again for the end of the object.
            Kx_DropError(error);
            error = nullptr;
            Kx_DropObject(dict);
            dict = nullptr;
            find->damaged = true;
            if (Kx_Seek(file, body, 0) < 0) return Kx_StreamError(file);
        } else {
            ClassifyDict(dict, find);
        }
        position = Kx_Tell(file);
        token = Kx_LexToken(file, lex, &length);
    }

    // On to "stream" or "endobj"; the header of another object ends this one.
    IntegerPair ints;
    while (token != Kx_TokStream && token != Kx_TokEndObj && token != Kx_TokError && token != Kx_TokEOF) {
        if (token == Kx_TokInt) {
            ints.Push(0, position);
        } else if (token == Kx_TokObj && ints.Full()) {
            if (dict) Kx_DropObject(dict);
            if (Kx_Seek(file, ints.firstAt, 0) < 0) return Kx_StreamError(file);
            return nullptr;
        } else {
            ints.Clear();
        }
        position = Kx_Tell(file);
        token = Kx_LexToken(file, lex, &length);
    }
    if (lex->OutOfMemory()) error = Kx_OutOfMemory;
    else if (Failed(file)) error = Kx_StreamError(file);
    else if (token == Kx_TokStream) error = SkipStreamData(xref, lex, dict, fileSize, find);
    if (dict) Kx_DropObject(dict);
    return error;
}

Kx_Error* Kx_RepairXref(Kx_Xref* xref, const char* path) {
    if (Kx_Error* error = Kx_OpenXrefFile(xref, path)) return error;
    Kx_TraceXref("repairxref '%s' %p\n", path, static_cast<void*>(xref));
    return RepairOpenFile(xref);
}

Kx_Error* Kx_RepairXrefBuffer(Kx_Xref* xref, const unsigned char* data, int length) {
    if (Kx_Error* error = Kx_OpenXrefBuffer(xref, data, length)) return error;
    return RepairOpenFile(xref);
}

namespace {

int64_t FoundKey(int num, int gen) { return static_cast<int64_t>(num) << 16 | (gen & 0xffff); }

}  // namespace

Kx_FoundObjects::~Kx_FoundObjects() {
    if (trailer) Kx_DropObject(trailer);
}

Kx_Error* Kx_ScanFile(Kx_Xref* xref, Kx_FoundObjects** out) {
    *out = nullptr;
    auto* found = new (std::nothrow) Kx_FoundObjects();
    if (!found) return Kx_OutOfMemory;
    Kx_Error* error = Scan(xref, found);
    try {
        for (size_t i = 0; !error && i < found->objects.size(); ++i)
            found->last[FoundKey(found->objects[i].num, found->objects[i].gen)] = i;
    } catch (const std::bad_alloc&) {
        error = Kx_OutOfMemory;
    }
    if (error) {
        delete found;
        return error;
    }
    *out = found;
    return nullptr;
}

const Kx_RepairEntry* Kx_FindFoundObject(const Kx_FoundObjects* found, int num, int gen) {
    if (!found) return nullptr;
    const auto at = found->last.find(FoundKey(num, gen));
    return at == found->last.end() ? nullptr : &found->objects[at->second];
}

void Kx_DropFoundObjects(Kx_FoundObjects* found) { delete found; }
