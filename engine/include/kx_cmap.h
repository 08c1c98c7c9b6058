// Character maps, as far as the content-stream writer needs them: a font's
// CMap answers which character code stands for a CID, so that a text node's
// glyphs (held as CIDs) can be written back as the codes its font reads.
#pragma once

#include <cstdint>

// One mapping range of a CMap: the codes low .. high map to CIDs by `kind`:
//   0  the single CID `value` (answered for the code low);
//   1  a run: low maps to CID value, low + 1 to value + 1, and so on;
//   2  a run whose first CID is table[value];
//   3  maps nothing back (codes to Unicode, say).
struct Kx_CMapRange {
    int32_t low;
    int32_t high;
    int32_t kind;
    int32_t value;
};

struct Kx_CMap {
    Kx_CMap* parent;             // the CMap named by /UseCMap, or nullptr
    int32_t codeBytes;           // byte length of the first code-space range
    int32_t rangeCount;          // entries of ranges
    const Kx_CMapRange* ranges;
    int32_t tableLength;         // entries of table
    const int32_t* table;        // first CIDs of the kind-2 ranges
};

// A font as the content-stream writer sees it: only its CMap.
struct Kx_Font {
    const Kx_CMap* cmap;  // or nullptr
};

// How many parent links Kx_LookupCMap follows; a longer chain (a loop among
// CMaps) has no last CMap and maps nothing.
enum { Kx_MaxCMapChain = 64 };

// The character code whose CID is `cid`, or -1. Only the last CMap of the
// parent chain is searched; its ranges in order, the first match answering.
// A kind-2 range whose table index lies outside the table matches nothing.
// nullptr maps nothing.
int32_t Kx_LookupCMap(const Kx_CMap* cmap, int32_t cid);
