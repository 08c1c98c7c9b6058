// Saving a whole table as a new PDF file: header, every object, one classic
// cross-reference table and the trailer, optionally encrypted.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "kx_crypt.h"
#include "kx_write.h"
#include "kx_xref.h"
#include "write_internal.h"

namespace {

enum : int32_t { kMaxOffset = INT32_MAX, kNoObject = -1 };

// Releases the output file stream (and with it the file) when a save ends
// early; a stream that was closed already is just freed.
class Output {
public:
    Output() = default;
    ~Output()
    {
        if (stream_) Kx_DropStream(stream_);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    Kx_Stream** slot() { return &stream_; }
    Kx_Stream* get() const { return stream_; }

private:
    Kx_Stream* stream_ = nullptr;
};

// One file offset per entry, for the length of a save.
class OffsetTable {
public:
    ~OffsetTable() { std::free(offsets_); }
    Kx_Error* Allocate(int32_t count)
    {
        offsets_ = static_cast<int32_t*>(std::calloc(count > 0 ? static_cast<size_t>(count) : 1, sizeof(int32_t)));
        return offsets_ ? nullptr : Kx_OutOfMemory;
    }
    int32_t& operator[](int32_t num) { return offsets_[num]; }
    int32_t operator[](int32_t num) const { return offsets_[num]; }

private:
    int32_t* offsets_ = nullptr;
};

bool IsFree(char kind)
{
    return kind == 'f' || kind == 'd';
}

// Entries written as objects: in the file, allocated or edited, and members
// of object streams. Entry 0 heads the free chain whatever a file claims.
bool IsWritten(const Kx_Xref* xref, int32_t num)
{
    const char kind = xref->entries[num].kind;
    return num != 0 && (kind == 'n' || kind == 'a' || kind == 'o');
}

// The current output position as a 32-bit offset.
Kx_Error* TellOffset(Kx_Stream* out, int32_t* offset)
{
    const int64_t position = Kx_Tell(out);
    if (position < 0) return Kx_WriteFailure(out);
    if (position > kMaxOffset) return Kx_NewError("rangecheck: output file too large");
    *offset = static_cast<int32_t>(position);
    return nullptr;
}

// "%PDF-1.x": the version with one decimal, written without the locale's
// decimal sign; a version no reader would accept is written as 1.7. A key
// longer than 40 bits needs version 1.4.
Kx_Error* WriteHeader(Kx_Stream* out, double version, const Kx_Crypt* crypt)
{
    if (!std::isfinite(version) || version < 1.0 || version > 2.0) version = 1.7;
    if (crypt && crypt->keyLength > 5 && version < 1.4) version = 1.4;
    const long tenths = std::lround(version * 10.0);
    int result = Kx_Printf(out, "%%PDF-%ld.%ld\n", tenths / 10, tenths % 10);
    if (result >= 0) result = Kx_Printf(out, "%%\342\343\317\323\n\n");
    return Kx_CheckWrite(out, result);
}

// The generation an entry's object is written with.
int EntryGeneration(const Kx_XrefEntry& entry)
{
    return entry.kind == 'o' ? 0 : entry.gen;
}

Kx_Error* WriteObjects(Kx_Xref* xref, Kx_Crypt* crypt, int32_t encryptNum, Kx_Stream* out, OffsetTable* offsets,
                       Kx_SaveTarget* target)
{
    for (int32_t num = 0; num < xref->len; num++) {
        if (!IsWritten(xref, num)) {
            (*offsets)[num] = xref->entries[num].ofs;
            continue;
        }
        if (Kx_Error* error = TellOffset(out, &(*offsets)[num])) return error;
        // The encryption dictionary itself stays in clear.
        Kx_Crypt* objectCrypt = num == encryptNum ? nullptr : crypt;
        if (Kx_Error* error = Kx_WriteObject(num, EntryGeneration(xref->entries[num]), objectCrypt, out, xref))
            return error;
        target->StartWriteback(out);
    }
    return nullptr;
}

// Puts `value` into `width` digits with leading zeros.
void PutDigits(char* at, int width, uint32_t value)
{
    for (int i = width - 1; i >= 0; i--, value /= 10) at[i] = static_cast<char>('0' + value % 10);
}

// "%010d %05d %c \n" into line (NUL included). A table of many entries
// spends much of its time here, so the usual values are put digit by digit;
// anything outside them goes through the general formatter.
void FormatEntryLine(char line[21], int32_t offset, int generation, char kind)
{
    if (offset < 0 || generation < 0 || generation > 99999) {
        std::snprintf(line, 21, "%010d %05d %c \n", offset, generation, kind);
        return;
    }
    PutDigits(line, 10, static_cast<uint32_t>(offset));
    line[10] = ' ';
    PutDigits(line + 11, 5, static_cast<uint32_t>(generation));
    line[16] = ' ';
    line[17] = kind;
    line[18] = ' ';
    line[19] = '\n';
    line[20] = '\0';
}

// One 20-byte line of the table; *written is its kind letter.
void FormatEntry(const Kx_Xref* xref, int32_t num, const OffsetTable& table, char line[21], char* written)
{
    const Kx_XrefEntry& entry = xref->entries[num];
    int32_t offset = table[num];
    int generation = EntryGeneration(entry);
    *written = IsWritten(xref, num) ? 'n' : 'f';
    if (*written == 'f') {
        // A free entry's link names another entry; anything else (a file's
        // stale link, an entry never defined) ends the chain. Entry 0 that a
        // file claimed for an object is the usual chain head again.
        const bool wasFree = IsFree(entry.kind);
        if ((!wasFree && num != 0) || offset < 0 || offset >= xref->len) offset = 0;
        if (num == 0 && !wasFree) generation = 65535;
    }
    FormatEntryLine(line, offset, generation, *written);
}

// The side file beside the output, or nullptr when it cannot be made.
Kx_Stream* OpenSideFile(const char* path)
{
    Kx_Stream* side = nullptr;
    const std::string sidePath = std::string(path) + ".sig";
    if (Kx_Error* error = Kx_OpenFile(&side, sidePath.c_str(), Kx_ModeWrite)) {
        Kx_DropError(error);
        return nullptr;
    }
    return side;
}

void CloseSideFile(Kx_Stream* side)
{
    if (!side) return;
    if (Kx_Error* error = Kx_CloseStream(side)) {
        Kx_Warn("side file incomplete: %s", error->message);
        Kx_DropError(error);
    }
    Kx_DropStream(side);
}

Kx_Error* WriteTable(Kx_Xref* xref, const char* path, uint8_t sideFile, Kx_Stream* out, const OffsetTable& offsets)
{
    if (Kx_Error* error = Kx_CheckWrite(out, Kx_Printf(out, "xref\n0 %d\n", xref->len))) return error;
    Kx_Stream* side = sideFile == 1 ? OpenSideFile(path) : nullptr;
    Kx_Error* error = nullptr;
    for (int32_t num = 0; num < xref->len && !error; num++) {
        char line[21];
        char written = 0;
        FormatEntry(xref, num, offsets, line, &written);
        error = Kx_CheckWrite(out, Kx_Write(out, line, 20), 20);
        if (side && written != 'f') Kx_Write(side, line, 20);
    }
    CloseSideFile(side);
    return error;
}

// The trailer's /ID when it is an array of two strings (followed through a
// reference), else nullptr; one reference for the caller.
Kx_Object* UsableTrailerId(Kx_Xref* xref)
{
    Kx_Object* id = Kx_Resolve(Kx_Dict::Get(xref->trailer, "ID"), xref);
    if (Kx_IsArray(id) && Kx_Array::Length(id) == 2 && Kx_IsString(Kx_Array::Get(id, 0)) &&
        Kx_IsString(Kx_Array::Get(id, 1)))
        return id;
    if (id) Kx_DropObject(id);
    return nullptr;
}

bool SameString(const Kx_Object* a, const Kx_Object* b)
{
    const uint32_t length = Kx_ToStringLength(a);
    return length == Kx_ToStringLength(b) && std::memcmp(Kx_ToStringBytes(a), Kx_ToStringBytes(b), length) == 0;
}

// "\n  /ID [...]": the trailer's /ID, so that a document keeps its identity
// through every save. With a handler the first string must be the one its
// key was made from; when it is not, the handler's ID is written twice.
int WriteId(Kx_Xref* xref, const Kx_Crypt* crypt, Kx_Stream* out)
{
    Kx_Object* id = UsableTrailerId(xref);
    if (crypt && id && !SameString(Kx_Array::Get(id, 0), crypt->id)) {
        Kx_DropObject(id);
        id = nullptr;
    }
    int result = 0;
    if (id) {
        result = Kx_WriteString(out, "\n  /ID ");
        if (result >= 0) result = Kx_WriteObjectText(out, id, 1);
        Kx_DropObject(id);
    } else if (crypt) {
        result = Kx_WriteString(out, "\n  /ID [");
        for (int copy = 0; copy < 2 && result >= 0; copy++)
            result = crypt->id ? Kx_WriteObjectText(out, crypt->id, 1) : Kx_WriteString(out, "<>");
        if (result >= 0) result = Kx_WriteString(out, "]");
    }
    return result;
}

Kx_Error* WriteTrailer(Kx_Xref* xref, Kx_Crypt* crypt, int32_t encryptNum, int32_t encryptGen, int32_t startxref,
                       Kx_Stream* out)
{
    Kx_Object* root = Kx_Dict::Get(xref->trailer, "Root");
    Kx_Object* info = Kx_Dict::Get(xref->trailer, "Info");
    int result = Kx_Printf(out, "\ntrailer\n<<\n  /Size %d", xref->len);
    if (result >= 0)
        result = Kx_Printf(out, "\n  /Root %d %d R", Kx_ToObjectNumber(root), Kx_ToGeneration(root));
    if (result >= 0 && Kx_IsIndirect(info))
        result = Kx_Printf(out, "\n  /Info %d %d R", Kx_ToObjectNumber(info), Kx_ToGeneration(info));
    if (result >= 0 && crypt) result = Kx_Printf(out, "\n  /Encrypt %d %d R", encryptNum, encryptGen);
    if (result >= 0) result = WriteId(xref, crypt, out);
    if (result >= 0) result = Kx_Printf(out, "\n>>\n\nstartxref\n%d\n%%%%EOF\n", startxref);
    return Kx_CheckWrite(out, result);
}

// True when `path` names the file the table reads its objects from: opening
// it for writing would truncate the source before its objects are copied.
bool IsSourceFile(const Kx_Xref* xref, const char* path)
{
    const Kx_Stream* file = xref->file;
    if (!file || file->kind != Kx_StreamFile || file->fd < 0) return false;
    struct stat source {}, target {};
    if (fstat(file->fd, &source) != 0 || stat(path, &target) != 0) return false;
    return source.st_dev == target.st_dev && source.st_ino == target.st_ino;
}

// Adds the handler's encryption dictionary to the table as a new object.
Kx_Error* AddEncryptionDict(Kx_Xref* xref, Kx_Crypt* crypt, int* num, int* gen)
{
    Kx_TraceXref("make encryption dict\n");
    if (Kx_Error* error = Kx_AllocObject(xref, num, gen)) return error;
    return Kx_UpdateObject(xref, *num, *gen, crypt->encryptDict);
}

}  // namespace

Kx_Error* Kx_SaveXref(Kx_Xref* xref, const char* path, Kx_Crypt* crypt, uint8_t sideFile)
{
    Kx_TraceXref("savexref '%s' %p\n", path, static_cast<void*>(xref));
    if (!Kx_IsIndirect(Kx_Dict::Get(xref->trailer, "Root")))
        return Kx_NewError("typecheck: trailer /Root is not a reference");
    if (IsSourceFile(xref, path)) return Kx_NewError("ioerror: cannot save over the file being read: '%s'", path);

    // Declared before the stream, so that the stream is closed before an
    // unfinished temporary file is removed.
    Kx_SaveTarget target;
    if (Kx_Error* error = target.Create(path)) return error;

    int encryptNum = kNoObject;
    int encryptGen = 0;
    if (crypt) {
        if (Kx_Error* error = AddEncryptionDict(xref, crypt, &encryptNum, &encryptGen)) return error;
    }

    OffsetTable offsets;
    if (Kx_Error* error = offsets.Allocate(xref->len)) return error;
    Output out;
    if (Kx_Error* error = target.OpenOutput(out.slot())) return error;

    int32_t startxref = 0;
    Kx_Error* error = WriteHeader(out.get(), xref->version, crypt);
    if (!error) error = WriteObjects(xref, crypt, encryptNum, out.get(), &offsets, &target);
    if (!error) error = TellOffset(out.get(), &startxref);
    if (!error) error = WriteTable(xref, path, sideFile, out.get(), offsets);
    if (!error) error = WriteTrailer(xref, crypt, encryptNum, encryptGen, startxref, out.get());
    // Only a synced, closed file tells whether every byte reached the disk.
    if (!error) error = target.Commit(out.get());
    if (error) return error;
    xref->startxref = startxref;
    return nullptr;
}
