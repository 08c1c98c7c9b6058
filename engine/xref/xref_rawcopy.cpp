// Raw copies of small streams: the bytes a stream object's load found in the
// file stream's buffer, kept with the entry so that a save does not read the
// file again for them.
#include <cstdlib>
#include <cstring>
#include <new>

#include "kx_xref.h"

// The copies are packed into blocks: one allocation for many copies, since
// a save of a file of small objects keeps one copy per stream. A block is
// freed once every copy in it was dropped (and it is not the one being
// filled).
struct Kx_RawBlock {
    int32_t live;      // copies in the block not dropped yet
    int32_t used;      // bytes of data[] handed out
    int32_t capacity;  // bytes of data[]
    alignas(8) unsigned char data[1];
};

struct Kx_RawCopy {
    Kx_RawBlock* block;
    int32_t length;
    int32_t offset;  // the file offset of the bytes (the entry's stmofs then)
    // The bytes follow.
    unsigned char* Bytes() { return reinterpret_cast<unsigned char*>(this + 1); }
};

struct Kx_RawCopies {
    Kx_RawBlock* filling;  // where the next copy goes, or nullptr
    int64_t kept;          // bytes of the copies not dropped yet
};

namespace {

constexpr int32_t kBlockCapacity = 256 * 1024;
static_assert(kBlockCapacity >= Kx_RawCopyMaxSize + sizeof(Kx_RawCopy) + 8, "a block holds the largest copy");

constexpr char kEndStream[] = "endstream";
constexpr int64_t kEndStreamLength = sizeof kEndStream - 1;

// The position of the first "endstream" among `count` bytes, or -1.
int64_t FindEndStream(const unsigned char* bytes, int64_t count)
{
    for (int64_t i = 0; i + kEndStreamLength <= count; i++) {
        if (bytes[i] == 'e' && std::memcmp(bytes + i, kEndStream, kEndStreamLength) == 0) return i;
    }
    return -1;
}

// The number of data bytes the save will most likely copy: /Length when it
// is written in the dictionary (missing or negative counts as 0, as for the
// save), else (a reference not to be loaded in the middle of a load) the
// bytes before "endstream" less one end of line. A wrong guess costs only
// the copy: it is used only when its length is the one the save computes.
int64_t LikelyLength(Kx_Object* dict, const unsigned char* held, int64_t count)
{
    Kx_Object* length = Kx_Dict::Get(dict, "Length");
    if (!length) return 0;
    if (!Kx_IsIndirect(length)) return Kx_ToInt(length) > 0 ? Kx_ToInt(length) : 0;

    const int64_t window = count < Kx_RawCopyMaxSize + kEndStreamLength + 2 ? count
                                                                             : Kx_RawCopyMaxSize + kEndStreamLength + 2;
    int64_t end = FindEndStream(held, window);
    if (end < 0) return -1;
    if (end > 0 && held[end - 1] == '\n') end--;
    if (end > 0 && held[end - 1] == '\r') end--;
    return end;
}


// Room for a copy of `length` bytes (not yet counted as live or kept), or
// nullptr when memory runs out.
Kx_RawCopy* NewCopy(Kx_RawCopies* copies, int32_t length)
{
    const int32_t size = static_cast<int32_t>((sizeof(Kx_RawCopy) + length + 7) / 8 * 8);
    Kx_RawBlock* block = copies->filling;
    if (!block || block->capacity - block->used < size) {
        if (block && block->live == 0) {
            block->used = 0;  // every copy in it is gone: fill it again
        } else {
            block = static_cast<Kx_RawBlock*>(std::malloc(sizeof(Kx_RawBlock) + kBlockCapacity));
            if (!block) return nullptr;
            *block = Kx_RawBlock{0, 0, kBlockCapacity, {}};
            copies->filling = block;  // the previous one is freed by its last copy's drop
        }
    }
    auto* copy = reinterpret_cast<Kx_RawCopy*>(block->data + block->used);
    *copy = Kx_RawCopy{block, length, 0};
    return copy;
}

// Counts a copy made by NewCopy as held.
void Commit(Kx_RawCopies* copies, Kx_RawCopy* copy)
{
    Kx_RawBlock* block = copy->block;
    block->used += static_cast<int32_t>((sizeof(Kx_RawCopy) + copy->length + 7) / 8 * 8);
    block->live++;
    copies->kept += copy->length;
}

Kx_RawCopies* Copies(Kx_Xref* xref)
{
    if (!xref->rawCopies) xref->rawCopies = new (std::nothrow) Kx_RawCopies{nullptr, 0};
    return xref->rawCopies;
}

}  // namespace

void Kx_KeepRawCopy(Kx_Xref* xref, int num)
{
    if (num < 0 || num >= xref->len || xref->remote || !xref->file) return;
    Kx_XrefEntry* entry = &xref->entries[num];
    if (entry->rawcopy || entry->stmbuf || entry->stmofs <= 0) return;
    if (!Kx_IsDict(entry->obj) || Kx_IsXrefStreamDict(entry->obj)) return;

    const unsigned char* held = nullptr;
    const int64_t count = Kx_HeldBytes(xref->file, &held);
    if (count <= 0 || Kx_Tell(xref->file) != entry->stmofs) return;
    const int64_t length = LikelyLength(entry->obj, held, count);
    if (length < 0 || length > Kx_RawCopyMaxSize) return;
    Kx_RawCopies* copies = Copies(xref);
    if (!copies || copies->kept > Kx_RawCopyBudget - length) return;

    Kx_RawCopy* copy = NewCopy(copies, static_cast<int32_t>(length));
    if (!copy) return;  // the save reads the file instead
    // Data running past the held bytes is read on: the file is being read
    // forward from here, and the next read would fetch those bytes anyway.
    // A file that ends first leaves the copy unused.
    if (Kx_Read(xref->file, copy->Bytes(), static_cast<int>(length)) != length) return;
    copy->offset = entry->stmofs;
    Commit(copies, copy);
    entry->rawcopy = copy;
}

const unsigned char* Kx_RawCopyBytes(Kx_Xref* xref, int num, int64_t length)
{
    if (num < 0 || num >= xref->len) return nullptr;
    Kx_XrefEntry* entry = &xref->entries[num];
    Kx_RawCopy* copy = entry->rawcopy;
    if (!copy) return nullptr;
    if (entry->stmbuf || copy->offset != entry->stmofs || copy->length != length) {
        Kx_DropRawCopy(xref, entry);
        return nullptr;
    }
    return copy->Bytes();
}

void Kx_DropRawCopy(Kx_Xref* xref, Kx_XrefEntry* entry)
{
    Kx_RawCopy* copy = entry->rawcopy;
    if (!copy) return;
    entry->rawcopy = nullptr;
    Kx_RawCopies* copies = xref->rawCopies;
    copies->kept -= copy->length;
    Kx_RawBlock* block = copy->block;
    if (--block->live == 0 && block != copies->filling) std::free(block);
}

void Kx_FreeRawCopies(Kx_Xref* xref)
{
    Kx_RawCopies* copies = xref->rawCopies;
    if (!copies) return;
    // Blocks no longer filled were freed with their last copy, so only
    // blocks with copies left can remain: the entries pointing at them are
    // cleared by the caller. Find them through the entries.
    for (int32_t i = 0; i < xref->len; i++) {
        Kx_XrefEntry* entry = &xref->entries[i];
        if (entry->rawcopy) Kx_DropRawCopy(xref, entry);
    }
    std::free(copies->filling);
    delete copies;
    xref->rawCopies = nullptr;
}
