// Edits of the table: new objects at its end, replaced and deleted objects,
// replacement stream data, and new Flate-compressed stream objects.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kx_filters.h"
#include "kx_xref.h"

namespace {

enum { kEntryGrowth = 256, kFlateDictTextSize = 512 };

// Entry p becomes kind 'd' linking to n.
void Relink(Kx_Xref* xref, int p, int n)
{
    xref->entries[p].kind = 'd';
    xref->entries[p].ofs = n;
}

// The checks every per-object edit makes: a number inside the table and not
// object 0, the head of the free chain.
Kx_Error* CheckEditable(Kx_Xref* xref, int num)
{
    if (num < 0 || num >= xref->len) return Kx_NewError("rangecheck: object number out of range: %d", num);
    if (num == 0) return Kx_NewError("rangecheck: object 0 cannot be changed");
    return nullptr;
}

// Makes room for one more entry; new slots are cleared.
Kx_Error* ReserveEntry(Kx_Xref* xref)
{
    if (xref->len >= Kx_MaxXrefEntries)
        return Kx_NewError("rangecheck: object count out of range: %d", xref->len + 1);
    if (xref->len + 1 < xref->cap) return nullptr;
    const int32_t cap = xref->cap + kEntryGrowth;
    void* grown = std::realloc(xref->entries, static_cast<size_t>(cap) * sizeof(Kx_XrefEntry));
    if (!grown) return Kx_OutOfMemory;
    xref->entries = static_cast<Kx_XrefEntry*>(grown);
    std::memset(xref->entries + xref->cap, 0, static_cast<size_t>(cap - xref->cap) * sizeof(Kx_XrefEntry));
    xref->cap = cap;
    return nullptr;
}

// Runs a Flate encoder over `length` bytes of data into a new buffer holding a
// complete zlib stream.
Kx_Error* Deflate(Kx_Buffer** out, const unsigned char* data, int length)
{
    *out = nullptr;
    Kx_Buffer* in = nullptr;
    Kx_Buffer* compressed = nullptr;
    Kx_Filter* encoder = nullptr;
    Kx_Error* error = Kx_NewBufferWithData(&in, data, length > 0 ? static_cast<size_t>(length) : 0);
    if (!error) error = Kx_NewBuffer(&compressed, 2 * static_cast<size_t>(length > 0 ? length : 0));
    if (!error) error = Kx_NewFlateEnc(&encoder, nullptr);
    while (!error) {
        Kx_Error* status = Kx_RunFilter(encoder, in, compressed);
        if (status == Kx_IoDone) break;
        if (status == Kx_IoNeedOut || status == Kx_IoNeedIn)
            error = Kx_GrowBuffer(compressed);  // bounded: buffers stop growing at 1 GiB
        else
            error = status;
    }
    if (encoder) Kx_DropFilter(encoder);
    if (in) Kx_DropBuffer(in);
    if (error) {
        if (compressed) Kx_DropBuffer(compressed);
        return error;
    }
    *out = compressed;
    return nullptr;
}

// `format` with its single "%d" replaced by value; false when the format
// holds no "%d", another '%', or does not fit.
bool FormatLength(char* text, size_t size, const char* format, int value)
{
    const char* mark = std::strstr(format, "%d");
    if (!mark || std::strchr(mark + 2, '%') || std::memchr(format, '%', mark - format)) return false;
    const int written = std::snprintf(text, size, "%.*s%d%s", static_cast<int>(mark - format), format, value, mark + 2);
    return written >= 0 && static_cast<size_t>(written) < size;
}

}  // namespace

Kx_Error* Kx_AllocObject(Kx_Xref* xref, int* num, int* gen)
{
    Kx_TraceXref("allocobj");
    if (Kx_Error* error = ReserveEntry(xref)) {
        Kx_TraceXref(" failed\n");
        return error;
    }
    const int number = xref->len;
    std::memset(&xref->entries[number], 0, sizeof(Kx_XrefEntry));
    xref->entries[number].kind = 'a';
    xref->len++;
    *num = number;
    *gen = 0;
    Kx_TraceXref(" %d %d\n", number, 0);

    // Nothing free follows the new entry. Right after the previous
    // allocation (nothing deleted, the table not reloaded) the entries above
    // the free one it found are still in use.
    const bool goOn = xref->allocNext == number && number > 0;
    const int previousFree = goOn ? xref->allocFree : Kx_FindPrevFree(xref, number);
    Relink(xref, previousFree, 0);
    xref->allocNext = number + 1;
    xref->allocFree = previousFree;
    return nullptr;
}

Kx_Error* Kx_DeleteObject(Kx_Xref* xref, int num, int gen)
{
    if (Kx_Error* error = CheckEditable(xref, num)) return error;
    Kx_TraceXref("deleteobj %d %d\n", num, gen);

    xref->allocNext = 0;  // a free entry may now lie above the last one found
    Kx_XrefEntry* entry = &xref->entries[num];
    entry->kind = 'd';
    entry->ofs = Kx_FindNextFree(xref, num);
    entry->gen = static_cast<uint16_t>(entry->gen + 1);
    if (entry->stmbuf) Kx_DropBuffer(entry->stmbuf);
    if (entry->obj) Kx_DropObject(entry->obj);
    entry->stmbuf = nullptr;
    entry->obj = nullptr;
    entry->stmofs = 0;

    Relink(xref, Kx_FindPrevFree(xref, num), num);
    return nullptr;
}

Kx_Error* Kx_UpdateObject(Kx_Xref* xref, int num, int gen, Kx_Object* obj)
{
    if (Kx_Error* error = CheckEditable(xref, num)) return error;
    if (!obj) return Kx_NewError("typecheck: no object to store as %d %d", num, gen);
    Kx_TraceXref("updateobj %d %d (%p)\n", num, gen, static_cast<void*>(obj));

    Kx_XrefEntry* entry = &xref->entries[num];
    Kx_KeepObject(obj);
    if (entry->obj) Kx_DropObject(entry->obj);
    entry->obj = obj;

    if (entry->kind == 'f' || entry->kind == 'd')
        Relink(xref, Kx_FindPrevFree(xref, num), Kx_FindNextFree(xref, num));
    // A member of an object stream has generation 0, whatever its entry's
    // field held; as an edited object it is written with the entry's field.
    if (entry->kind == 'o') entry->gen = 0;
    entry->kind = 'a';
    return nullptr;
}

Kx_Error* Kx_UpdateStream(Kx_Xref* xref, int num, int gen, Kx_Buffer* buf)
{
    if (Kx_Error* error = CheckEditable(xref, num)) return error;
    Kx_TraceXref("updatestm %d %d (%p)\n", num, gen, static_cast<void*>(buf));

    Kx_XrefEntry* entry = &xref->entries[num];
    if (buf) Kx_KeepBuffer(buf);
    if (entry->stmbuf) Kx_DropBuffer(entry->stmbuf);
    entry->stmbuf = buf;
    return nullptr;
}

Kx_Object* Kx_AddFlateStream(Kx_Xref* xref, const char* format, const unsigned char* data, int length,
                             int* num, int* gen)
{
    if (Kx_Error* error = Kx_AllocObject(xref, num, gen)) {
        Kx_DropError(error);
        return nullptr;
    }

    Kx_Buffer* compressed = nullptr;
    if (length > 0 && !data) return nullptr;
    if (Kx_Error* error = Deflate(&compressed, data, length)) {
        Kx_DropError(error);
        return nullptr;
    }
    const int stored = static_cast<int>(compressed->wp - compressed->rp);
    Kx_Error* error = Kx_UpdateStream(xref, *num, *gen, compressed);
    Kx_DropBuffer(compressed);
    if (error) {
        Kx_DropError(error);
        return nullptr;
    }

    char text[kFlateDictTextSize];
    Kx_Object* dict = nullptr;
    if (!FormatLength(text, sizeof text, format, stored)) return nullptr;
    if ((error = Kx_PackObject(&dict, text)) != nullptr) {
        Kx_DropError(error);
        return nullptr;
    }
    if ((error = Kx_UpdateObject(xref, *num, *gen, dict)) != nullptr) {
        Kx_DropError(error);
        Kx_DropObject(dict);
        return nullptr;
    }
    return dict;
}
