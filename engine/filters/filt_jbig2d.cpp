// JBIG2Decode over the jbig2dec library. The stream's segments are handed to
// jbig2dec as they arrive; at the end of the input the filter closes the page
// and the file with two segment headers of its own, takes the one page and
// copies it out inverted (jbig2dec's 1 bits are black, PDF's 0 bits are).
// jbig2dec's memory comes from an allocator that counts it against a limit,
// so a page size read from the data cannot make the decoder take any amount.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" {
#include <jbig2.h>
}

#include "kx_filters.h"
#include "kx_object.h"
#include "kx_xref.h"

namespace {

Kx_Error g_jbig2PageError = {-1, "page cannot be decode", "Kx_ProcessJBIG2Dec", "filt_jbig2d", 0, nullptr};

}  // namespace

Kx_Error* const Kx_JBIG2PageError = &g_jbig2PageError;

namespace {

// The file header for a stream decoded without globals: the identification
// string, sequential organisation with the page count known, one page.
const unsigned char kFileHeader[13] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0x00, 0x00, 0x00, 0x01};

// Segment 3, end of page 1, and segment 4, end of file; neither has data.
const unsigned char kEndSequence[22] = {0x00, 0x00, 0x00, 0x03, 0x31, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0x04, 0x33, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};

// Every block carries its size in front, so freeing and resizing can count.
struct LimitedAllocator {
    Jbig2Allocator base;  // first: jbig2dec passes this pointer back
    size_t limit;
    size_t used;
};

union BlockHeader {
    size_t size;
    std::max_align_t align;
};

void* LimitedAlloc(Jbig2Allocator* allocator, size_t size)
{
    auto* self = reinterpret_cast<LimitedAllocator*>(allocator);
    if (size > self->limit - self->used)
        return nullptr;
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (!header)
        return nullptr;
    header->size = size;
    self->used += size;
    return header + 1;
}

void LimitedFree(Jbig2Allocator* allocator, void* pointer)
{
    if (!pointer)
        return;
    auto* self = reinterpret_cast<LimitedAllocator*>(allocator);
    BlockHeader* header = static_cast<BlockHeader*>(pointer) - 1;
    self->used -= header->size;
    std::free(header);
}

void* LimitedRealloc(Jbig2Allocator* allocator, void* pointer, size_t size)
{
    if (!pointer)
        return LimitedAlloc(allocator, size);
    auto* self = reinterpret_cast<LimitedAllocator*>(allocator);
    BlockHeader* header = static_cast<BlockHeader*>(pointer) - 1;
    const size_t old = header->size;
    if (size > old && size - old > self->limit - self->used)
        return nullptr;
    auto* moved = static_cast<BlockHeader*>(std::realloc(header, sizeof(BlockHeader) + size));
    if (!moved)
        return nullptr;
    moved->size = size;
    self->used = self->used - old + size;
    return moved + 1;
}

struct JBIG2Decoder : Kx_Filter {
    LimitedAllocator allocator;
    Jbig2Ctx* context;
    Jbig2GlobalCtx* globals;
    Jbig2Image* page;
    size_t written;
};

// The decoded /JBIG2Globals segments, or nullptr when there are none or they
// cannot be read.
Jbig2GlobalCtx* LoadGlobals(JBIG2Decoder* jbig2, Kx_Dict* params, Kx_Xref* xref)
{
    Kx_Object* ref = Kx_Dict::Get(params, "JBIG2Globals");
    if (!xref || !Kx_IsIndirect(ref))
        return nullptr;
    Kx_Buffer* data = nullptr;
    if (Kx_Error* error = Kx_LoadStream(&data, xref, Kx_ToObjectNumber(ref), Kx_ToGeneration(ref))) {
        Kx_Warn("cannot load JBIG2Globals: %s", error->message);
        Kx_DropError(error);
        return nullptr;
    }
    Jbig2Ctx* context = jbig2_ctx_new(&jbig2->allocator.base, JBIG2_OPTIONS_EMBEDDED, nullptr, nullptr, nullptr);
    if (!context) {
        Kx_DropBuffer(data);
        return nullptr;
    }
    jbig2_data_in(context, data->rp, static_cast<size_t>(data->wp - data->rp));
    Kx_DropBuffer(data);
    Jbig2GlobalCtx* globals = jbig2_make_global_ctx(context);
    if (!globals)
        jbig2_ctx_free(context);
    return globals;
}

}  // namespace

Kx_Error* Kx_NewJBIG2Dec(Kx_Filter** filter, Kx_Dict* params, Kx_Xref* xref, size_t memoryLimit)
{
    *filter = nullptr;
    JBIG2Decoder* jbig2 = nullptr;
    if (Kx_Error* error = Kx_NewFilterRecord(&jbig2, Kx_ProcessJBIG2Dec, Kx_DropJBIG2Dec))
        return error;
    jbig2->allocator = {{LimitedAlloc, LimitedFree, LimitedRealloc}, memoryLimit, 0};
    jbig2->globals = LoadGlobals(jbig2, params, xref);
    const Jbig2Options options = jbig2->globals ? JBIG2_OPTIONS_EMBEDDED : static_cast<Jbig2Options>(0);
    jbig2->context = jbig2_ctx_new(&jbig2->allocator.base, options, jbig2->globals, nullptr, nullptr);
    if (!jbig2->context) {
        Kx_DropFilter(jbig2);
        return Kx_OutOfMemory;
    }
    if (!jbig2->globals)
        jbig2_data_in(jbig2->context, kFileHeader, sizeof kFileHeader);
    *filter = jbig2;
    return nullptr;
}

void Kx_DropJBIG2Dec(Kx_Filter* filter)
{
    auto* jbig2 = static_cast<JBIG2Decoder*>(filter);
    if (jbig2->page && jbig2->context)
        jbig2_release_page(jbig2->context, jbig2->page);
    jbig2->page = nullptr;
    // The page context refers to the globals: it goes first.
    if (jbig2->context)
        jbig2_ctx_free(jbig2->context);
    if (jbig2->globals)
        jbig2_global_ctx_free(jbig2->globals);
    jbig2->context = nullptr;
    jbig2->globals = nullptr;
}

Kx_Error* Kx_ProcessJBIG2Dec(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out)
{
    auto* jbig2 = static_cast<JBIG2Decoder*>(filter);
    if (!jbig2->context) {  // the page is out and released
        out->eof = 1;
        return Kx_IoDone;
    }
    if (in->rp < in->wp) {
        jbig2_data_in(jbig2->context, in->rp, static_cast<size_t>(in->wp - in->rp));
        in->rp = in->wp;
    }
    if (!in->eof)
        return Kx_IoNeedIn;
    if (!jbig2->page) {
        jbig2_data_in(jbig2->context, kEndSequence, sizeof kEndSequence);
        jbig2_complete_page(jbig2->context);
        jbig2->page = jbig2_page_out(jbig2->context);
        if (!jbig2->page)
            return Kx_JBIG2PageError;
    }
    const size_t total = size_t{jbig2->page->height} * jbig2->page->stride;
    while (jbig2->written < total) {
        if (out->wp == out->ep)
            return Kx_IoNeedOut;
        size_t count = total - jbig2->written;
        if (count > static_cast<size_t>(out->ep - out->wp))
            count = static_cast<size_t>(out->ep - out->wp);
        const unsigned char* from = jbig2->page->data + jbig2->written;
        for (size_t i = 0; i < count; ++i)
            out->wp[i] = static_cast<unsigned char>(~from[i]);
        out->wp += count;
        jbig2->written += count;
    }
    Kx_DropJBIG2Dec(jbig2);
    out->eof = 1;
    return Kx_IoDone;
}
