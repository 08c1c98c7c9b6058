// LZWDecode: variable-width codes (9 to 12 bits, most significant bit first)
// with clear code 256 and end-of-data code 257. Each string is written
// straight into the output from its last byte back along the prefix chain;
// the length kept per entry makes the room check a single comparison.
#include "kx_filters.h"
#include "kx_object.h"

namespace {

enum {
    ClearCode = 256,
    EndCode = 257,
    FirstFreeCode = 258,
    TableSize = 4096,
    MinWidth = 9,
    MaxWidth = 12,
};

struct LzwEntry {
    int32_t prefix;   // code of the string without its last byte, -1 for none
    uint16_t length;  // bytes in the string
    uint8_t last;     // the string's last byte
    uint8_t first;    // the string's first byte
};

struct LzwDecoder : Kx_Filter {
    int earlyChange;   // 1: widen one code early
    uint32_t bits;     // bits read ahead, the next one at the top
    int held;          // how many of them are valid
    int resume;        // 1: `code`'s string still has to be written
    int width;         // current code width
    int code;          // the code being written
    int previous;      // the code before it, -1 after a start or clear
    int next;          // the next free table entry; TableSize when full
    LzwEntry table[TableSize];
};

void ResetTable(LzwDecoder* lzw)
{
    lzw->width = MinWidth;
    lzw->next = FirstFreeCode;
    lzw->previous = -1;
}

void Consume(LzwDecoder* lzw, int count)
{
    lzw->bits <<= count;
    lzw->held -= count;
}

// Tops the bit buffer up from the input, a whole byte at a time.
void FillBits(LzwDecoder* lzw, Kx_Buffer* in)
{
    while (lzw->held <= 24 && in->rp < in->wp) {
        lzw->bits |= static_cast<uint32_t>(*in->rp++) << (24 - lzw->held);
        lzw->held += 8;
    }
}

// The end of the data. The whole bytes read ahead go back to the input, as
// far as they are still there.
Kx_Error* Finish(LzwDecoder* lzw, Kx_Buffer* in, Kx_Buffer* out)
{
    ptrdiff_t unread = lzw->held / 8;
    if (unread > in->rp - in->base)
        unread = in->rp - in->base;
    in->rp -= unread;
    lzw->bits = 0;
    lzw->held = 0;
    out->eof = 1;
    return Kx_IoDone;
}

// Adds the entry "previous string + first byte of `code`'s string". Once
// the table is full no entries are added and the width stays at 12.
void AddEntry(LzwDecoder* lzw, int code)
{
    if (lzw->next >= TableSize)
        return;
    const LzwEntry& previous = lzw->table[lzw->previous];
    LzwEntry& entry = lzw->table[lzw->next];
    entry.prefix = lzw->previous;
    entry.first = previous.first;
    entry.length = static_cast<uint16_t>(previous.length + 1);
    entry.last = code < lzw->next ? lzw->table[code].first : entry.first;
    ++lzw->next;
    if (lzw->next + lzw->earlyChange >= (1 << lzw->width) && lzw->width < MaxWidth)
        ++lzw->width;
}

// Writes `lzw->code`'s string; false (and the resume flag) when it does not fit.
bool WriteString(LzwDecoder* lzw, Kx_Buffer* out)
{
    const LzwEntry* entry = &lzw->table[lzw->code];
    if (out->ep - out->wp < entry->length) {
        lzw->resume = 1;
        return false;
    }
    unsigned char* end = out->wp + entry->length;
    for (unsigned char* p = end; p > out->wp;) {
        *--p = entry->last;
        if (entry->prefix >= 0)
            entry = &lzw->table[entry->prefix];
    }
    out->wp = end;
    return true;
}

}  // namespace

Kx_Error* Kx_NewLZWDec(Kx_Filter** filter, Kx_Dict* params)
{
    *filter = nullptr;
    LzwDecoder* lzw = nullptr;
    if (Kx_Error* error = Kx_NewFilterRecord(&lzw, Kx_ProcessLZWDec, nullptr))
        return error;
    lzw->earlyChange = 1;
    if (Kx_Object* early = Kx_Dict::Get(params, "EarlyChange"))
        lzw->earlyChange = Kx_ToInt(early) != 0 ? 1 : 0;
    lzw->bits = 0;
    lzw->held = 0;
    lzw->resume = 0;
    lzw->code = -1;
    for (int i = 0; i < TableSize; ++i) {
        const bool byte = i < ClearCode;
        lzw->table[i] = {-1, static_cast<uint16_t>(byte ? 1 : 0), static_cast<uint8_t>(byte ? i : 0),
                         static_cast<uint8_t>(byte ? i : 0)};
    }
    ResetTable(lzw);
    *filter = lzw;
    return nullptr;
}

Kx_Error* Kx_ProcessLZWDec(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out)
{
    auto* lzw = static_cast<LzwDecoder*>(filter);
    if (lzw->resume) {
        lzw->resume = 0;
        if (!WriteString(lzw, out))
            return Kx_IoNeedOut;
    }
    for (;;) {
        FillBits(lzw, in);
        if (lzw->held < lzw->width) {
            if (!in->eof)
                return Kx_IoNeedIn;
            return Finish(lzw, in, out);  // the last partial code is padding
        }
        const int code = static_cast<int>(lzw->bits >> (32 - lzw->width));
        Consume(lzw, lzw->width);

        if (code == EndCode)
            return Finish(lzw, in, out);
        if (code == ClearCode) {
            ResetTable(lzw);
            continue;
        }
        if (lzw->previous < 0) {
            if (code >= ClearCode)
                return Kx_NewError("ioerror: bad code in LZWDecode: %d", code);
        } else {
            if (code > lzw->next)  // (a full table has next == 4096, beyond any code)
                return Kx_NewError("ioerror: bad code in LZWDecode: %d", code);
            AddEntry(lzw, code);
        }
        lzw->previous = code;
        lzw->code = code;
        if (!WriteString(lzw, out))
            return Kx_IoNeedOut;
    }
}
