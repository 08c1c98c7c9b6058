// Repair of damaged files: the whole file is scanned for indirect objects
// ("num gen obj"), every cross-reference section and trailer in it is
// ignored, the catalog and the information dictionary are recognised by their
// contents, stream lengths are checked against "endstream", and a fresh table
// and trailer are made. Objects inside object streams are not found.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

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

// The growing list of objects found.
class FoundList {
public:
    ~FoundList() { std::free(items_); }
    bool Append(const Kx_RepairEntry& entry) {
        if (count_ + 1 >= capacity_) {
            int grown = capacity_ ? capacity_ * 2 : 1024;
            auto* items = static_cast<Kx_RepairEntry*>(std::realloc(items_, sizeof(Kx_RepairEntry) * grown));
            if (!items) return false;
            items_ = items;
            capacity_ = grown;
        }
        items_[count_++] = entry;
        return true;
    }
    int Count() const { return count_; }
    const Kx_RepairEntry& operator[](int i) const { return items_[i]; }

private:
    Kx_RepairEntry* items_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
};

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

// Looks at a dictionary's keys for the catalog, the information dictionary and
// the security handler.
Kx_Error* ClassifyDict(Kx_Object* dict, Kx_RepairFind* find) {
    Kx_Object* type = Kx_Dict::Get(dict, "Type");
    if (Kx_IsName(type) && std::strcmp(Kx_ToName(type), "Catalog") == 0) find->isCatalog = true;
    Kx_Object* filter = Kx_Dict::Get(dict, "Filter");
    if (Kx_IsName(filter) && std::strcmp(Kx_ToName(filter), "Standard") == 0)
        return Kx_NewError("cannot repair encrypted files");
    if (Kx_Dict::Get(dict, "Producer") && Kx_Dict::Get(dict, "Creator") && Kx_Dict::Get(dict, "Title"))
        find->isInfo = true;
    return nullptr;
}

// Finds and records every "num gen obj" in the file.
Kx_Error* Scan(Kx_Xref* xref, FoundList* found, int32_t* maxNum, Kx_RepairEntry* catalog, Kx_RepairEntry* info) {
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
            Kx_RepairEntry entry{static_cast<int32_t>(ints.first), static_cast<int32_t>(ints.second),
                                 static_cast<int32_t>(ints.firstAt), 0, -1};
            bool usable = ints.first >= 1 && ints.first < Kx_MaxXrefEntries && ints.second >= 0 &&
                          ints.second <= 65535 && ints.firstAt <= INT32_MAX;
            ints.Clear();
            Kx_RepairFind find{};
            error = Kx_RepairObject(xref, &lex, fileSize, &find);
            if (error || !usable || find.damaged) continue;
            entry.stmofs = find.stmofs;
            entry.stmlen = find.stmlen;
            if (find.isCatalog) {
                Kx_TraceXref("found catalog: %d %d\n", entry.num, entry.gen);
                *catalog = entry;
            }
            if (find.isInfo) {
                Kx_TraceXref("found info: %d %d\n", entry.num, entry.gen);
                *info = entry;
            }
            if (!found->Append(entry)) error = Kx_OutOfMemory;
            if (entry.num > *maxNum) *maxNum = entry.num;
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
Kx_Error* ApplyRecords(Kx_Xref* xref, const FoundList& found) {
    for (int i = 0; i < found.Count(); ++i) {
        const Kx_RepairEntry& record = found[i];
        Kx_XrefEntry* entry = &xref->entries[record.num];
        entry->kind = 'n';
        entry->ofs = record.ofs;
        entry->gen = static_cast<uint16_t>(record.gen);
        entry->mark = 0;
        entry->stmofs = record.stmofs;
    }
    // Corrected lengths, for the records that stayed in force.
    for (int i = 0; i < found.Count(); ++i) {
        const Kx_RepairEntry& record = found[i];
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

    FoundList found;
    int32_t maxNum = 0;
    Kx_RepairEntry catalog{}, info{};
    if (Kx_Error* error = Scan(xref, &found, &maxNum, &catalog, &info)) return error;
    if (catalog.num == 0) return Kx_NewError("Syntax Error: could not find catalog");

    Kx_Object* trailer = nullptr;
    Kx_Error* error = info.num
        ? Kx_PackObject(&trailer, "<< /Size %i /Root %r /Info %r >>", maxNum + 1, catalog.num, catalog.gen,
                        info.num, info.gen)
        : Kx_PackObject(&trailer, "<< /Size %i /Root %r >>", maxNum + 1, catalog.num, catalog.gen);
    if (error) return error;
    if (xref->trailer) Kx_DropObject(xref->trailer);
    xref->trailer = static_cast<Kx_Dict*>(trailer);

    if ((error = Kx_ResetXrefEntries(xref, maxNum + 1))) return error;
    for (int32_t i = 0; i < xref->len; ++i) xref->entries[i].kind = 'f';
    xref->entries[0].gen = 65535;
    if ((error = ApplyRecords(xref, found))) return error;
    RebuildFreeChain(xref);
    return nullptr;
}

}  // namespace

Kx_Error* Kx_RepairObject(Kx_Xref* xref, Kx_LexBuffer* lex, int64_t fileSize, Kx_RepairFind* find) {
    Kx_Stream* file = xref->file;
    *find = Kx_RepairFind{0, -1, false, false, false};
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
        } else if ((error = ClassifyDict(dict, find))) {
            Kx_DropObject(dict);
            return error;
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
