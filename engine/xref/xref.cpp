// The cross-reference table record: making, flushing and closing it, sizing
// its entry array for the loaders, and the free-chain helpers.
#include <cstdlib>
#include <cstring>

#include "kx_load.h"
#include "kx_parse.h"
#include "kx_xref.h"

#include "kx_remote.h"

namespace {

// Releases what one entry holds and empties both slots.
void ReleaseEntry(Kx_XrefEntry* entry)
{
    if (entry->stmbuf) Kx_DropBuffer(entry->stmbuf);
    if (entry->obj) Kx_DropObject(entry->obj);
    // Both slots are emptied, so a later flush or close that walks the entries again drops nothing
    // twice.
    entry->stmbuf = nullptr;
    entry->obj = nullptr;
}

bool IsFreeKind(char kind)
{
    // Both 'f' and 'd' entries count as free in the chain searches below.
    return kind == 'f' || kind == 'd';
}

}  // namespace

Kx_Error* Kx_NewXref(Kx_Xref** out)
{
    *out = nullptr;
    // calloc zeroes every field, so len is 0 and every pointer is null, which the null checks in
    // Kx_CloseXref rely on.
    auto* xref = static_cast<Kx_Xref*>(std::calloc(1, sizeof(Kx_Xref)));
    if (!xref) return Kx_OutOfMemory;
    xref->version = 1.3;
    Kx_TraceXref("newxref %p\n", static_cast<void*>(xref));
    *out = xref;
    return nullptr;
}

void Kx_FlushXref(Kx_Xref* xref)
{
    Kx_TraceXref("flushxref %p (%d)\n", static_cast<void*>(xref), 1);
    for (int32_t i = 0; i < xref->len; i++)
        ReleaseEntry(&xref->entries[i]);
}

void Kx_CloseXref(Kx_Xref* xref)
{
    if (!xref) return;
    Kx_TraceXref("closexref %p\n", static_cast<void*>(xref));
    // This flush must come before the entry array is freed, because it walks that array.
    Kx_FlushXref(xref);
    Kx_ReleaseRemoteSource(xref);
    std::free(xref->entries);
    for (unsigned char* buffer : xref->tokenBuffers) delete[] buffer;
    Kx_DropNameCache(xref->names);
    if (xref->file) Kx_DropStream(xref->file);
    if (xref->trailer) Kx_DropObject(xref->trailer);
    if (xref->catalog) Kx_DropObject(xref->catalog);
    if (xref->info) Kx_DropObject(xref->info);
    Kx_DropFoundObjects(xref->found);
    std::free(xref);
}

Kx_NameCache* Kx_XrefNames(Kx_Xref* xref)
{
    if (!xref->names) {
        if (Kx_Error* error = Kx_NewNameCache(&xref->names)) Kx_DropError(error);
    }
    return xref->names;
}

Kx_Error* Kx_ResetXrefEntries(Kx_Xref* xref, int32_t count)
{
    // allocNext is reset even when the count is rejected.
    xref->allocNext = 0;
    if (count < 0 || count > Kx_MaxXrefEntries)
        return Kx_NewError("rangecheck: object count out of range: %d", count);
    // At least one record, so that a table of 0 entries still owns an array.
    auto* entries = static_cast<Kx_XrefEntry*>(std::calloc(count > 0 ? count : 1, sizeof(Kx_XrefEntry)));
    // On failure the old table is left intact, because it is flushed and freed only once the new
    // array exists.
    if (!entries) return Kx_OutOfMemory;
    Kx_FlushXref(xref);
    std::free(xref->entries);
    xref->entries = entries;
    xref->len = count;
    xref->cap = count;
    return nullptr;
}

int Kx_FindPrevFree(Kx_Xref* xref, int num)
{
    // The search runs downward from num-1 and stops above 0, so entry 0 is never returned and 0
    // means none; for example, num 5 with entry 3 'f' and entry 4 'n' gives 3.
    if (num > xref->len) num = xref->len;
    for (int i = num - 1; i > 0; i--)
        if (IsFreeKind(xref->entries[i].kind)) return i;
    return 0;
}

int Kx_FindNextFree(Kx_Xref* xref, int num)
{
    // The search starts after num, or at 0 for a negative num, and a result of 0 also means none
    // was found.
    for (int i = (num < 0 ? 0 : num + 1); i < xref->len; i++)
        if (IsFreeKind(xref->entries[i].kind)) return i;
    return 0;
}
