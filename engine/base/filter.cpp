// The filter framework: filter records and the bookkept process step.
#include "kx_stream.h"

#include <cstdlib>

Kx_Error* Kx_NewFilterRecord(Kx_Filter** out, size_t size, Kx_ProcessFn process, Kx_DropFilterFn drop)
{
    *out = nullptr;
    // A caller may ask for a larger record to keep its own state after the common fields; a
    // smaller request is raised so the common fields always fit.
    if (size < sizeof(Kx_Filter))
        size = sizeof(Kx_Filter);
    // calloc zeroes the whole record, so count, consumed, produced and any caller state start at
    // 0.
    auto* filter = static_cast<Kx_Filter*>(std::calloc(1, size));
    if (!filter)
        return Kx_OutOfMemory;
    filter->refs = 1;
    filter->process = process;
    filter->drop = drop;
    *out = filter;
    return nullptr;
}

Kx_Filter* Kx_KeepFilter(Kx_Filter* filter)
{
    filter->refs++;
    return filter;
}

void Kx_DropFilter(Kx_Filter* filter)
{
    if (!filter || --filter->refs > 0)
        return;
    // The hook runs before the free, while the record is still whole, so it can release what the
    // filter holds.
    if (filter->drop)
        filter->drop(filter);
    std::free(filter);
}

Kx_Error* Kx_RunFilter(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out)
{
    unsigned char* readBefore = in->rp;
    unsigned char* writeBefore = out->wp;
    Kx_Error* result = filter->process(filter, in, out);
    if (!result)  // a process operation always answers; treat silence as a fault
        result = Kx_NewError("ioerror: filter answered no status");
    // Both flags are set afresh on each step, from pointer movement alone.
    filter->consumed = in->rp != readBefore;
    filter->produced = out->wp != writeBefore;
    filter->count += out->wp - writeBefore;
    // Any answer other than a request for more input or more room (Kx_IoDone or an error) marks
    // the output finished.
    if (result != Kx_IoNeedIn && result != Kx_IoNeedOut)
        out->eof = 1;
    return result;
}
