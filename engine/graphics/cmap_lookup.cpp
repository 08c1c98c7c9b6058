// CID to character code through a CMap's ranges.
#include "kx_cmap.h"

namespace {

// The code for `cid` when it falls in the run that starts at `first` and
// spans the range's codes; the arithmetic is wide so that no sum wraps.
int32_t CodeInRun(const Kx_CMapRange& range, int64_t first, int32_t cid)
{
    const int64_t span = int64_t(range.high) - range.low;
    if (span < 0 || cid < first || cid > first + span) return -1;
    return static_cast<int32_t>(range.low + (cid - first));
}

int32_t CodeInRange(const Kx_CMap* cmap, const Kx_CMapRange& range, int32_t cid)
{
    switch (range.kind) {
    case 0:
        return cid == range.value ? range.low : -1;
    case 1:
        return CodeInRun(range, range.value, cid);
    case 2:
        if (!cmap->table || range.value < 0 || range.value >= cmap->tableLength) return -1;
        return CodeInRun(range, cmap->table[range.value], cid);
    default:
        return -1;
    }
}

}  // namespace

int32_t Kx_LookupCMap(const Kx_CMap* cmap, int32_t cid)
{
    if (!cmap) return -1;
    int links = 0;
    while (cmap->parent) {
        if (++links > Kx_MaxCMapChain) return -1;
        cmap = cmap->parent;
    }
    if (!cmap->ranges) return -1;
    for (int32_t i = 0; i < cmap->rangeCount; ++i) {
        const int32_t code = CodeInRange(cmap, cmap->ranges[i], cid);
        if (code >= 0) return code;
    }
    return -1;
}
