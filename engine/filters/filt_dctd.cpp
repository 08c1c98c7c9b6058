// DCTDecode: baseline and progressive JPEG data decoded by libjpeg in
// suspending mode. The filter points libjpeg at the unread part of the input
// buffer; when libjpeg runs out it suspends, the bytes it could not use yet
// stay in the input, and the same stage is retried on the next call with more.
// libjpeg's fatal errors come back here through a long jump and end the call
// with "ioerror in dctd: <libjpeg's message>".
//
// The functions that enter libjpeg hold no C++ objects with destructors, so
// the long jump out of libjpeg abandons nothing that needs cleaning up.
#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "kx_filters.h"
#include "kx_object.h"

namespace {

enum Stage { ReadingHeader = 0, Starting = 1, ReadingRows = 2, Finishing = 3, Finished = 4 };

// libjpeg may keep at most this much memory for one image (a progressive
// image holds all its coefficients); a larger image fails with libjpeg's
// "Backing store not supported" instead of exhausting the process.
constexpr long kMaxLibjpegMemory = 1L << 30;

struct Kx_DCTDec : Kx_Filter {
    jpeg_decompress_struct decompressor;
    jpeg_source_mgr source;
    jpeg_error_mgr errors;
    std::jmp_buf jump;        // where the error exit returns to
    Kx_Buffer* input;         // the current call's input, not kept
    long skipPending;         // bytes still to skip that had not arrived yet
    long long taken;          // input bytes consumed so far
    int colorTransform;       // /ColorTransform, -1 when absent
    int stage;
    int created;              // the decompressor exists
    char message[JMSG_LENGTH_MAX];
};

Kx_DCTDec* RecordOf(j_common_ptr info)
{
    return static_cast<Kx_DCTDec*>(info->client_data);
}

// ---------------------------------------------------------------------------
// Source manager: the filter itself feeds libjpeg, so asking for more input
// always suspends.

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr)
{
    return FALSE;
}

// Skips what is there now; the rest is skipped from the following calls'
// input before libjpeg sees it.
void SkipInput(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* source = info->src;
    if (static_cast<size_t>(count) <= source->bytes_in_buffer) {
        source->next_input_byte += count;
        source->bytes_in_buffer -= static_cast<size_t>(count);
        return;
    }
    RecordOf(reinterpret_cast<j_common_ptr>(info))->skipPending += count - static_cast<long>(source->bytes_in_buffer);
    source->next_input_byte += source->bytes_in_buffer;
    source->bytes_in_buffer = 0;
}

// ---------------------------------------------------------------------------
// Error manager

[[noreturn]] void ErrorExit(j_common_ptr info)
{
    Kx_DCTDec* dct = RecordOf(info);
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    Kx_StrLCopy(dct->message, text, sizeof dct->message);
    std::longjmp(dct->jump, 1);
}

void OutputMessage(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    std::fprintf(stderr, "ioerror: dct: %s", text);
}

// ---------------------------------------------------------------------------

// Without an Adobe marker the colour transform decides how three or four
// components are read; libjpeg's default output for each is kept.
void ChooseColorSpace(Kx_DCTDec* dct)
{
    jpeg_decompress_struct& info = dct->decompressor;
    if (info.saw_Adobe_marker)
        return;
    const int components = info.num_components;
    const int transform = dct->colorTransform >= 0 ? dct->colorTransform : components == 3 ? 1 : 0;
    if (components == 3) {
        info.jpeg_color_space = transform ? JCS_YCbCr : JCS_RGB;
        info.out_color_space = JCS_RGB;
    } else if (components == 4) {
        info.jpeg_color_space = transform ? JCS_YCCK : JCS_CMYK;
        info.out_color_space = JCS_CMYK;
    }
}

Kx_Error* Suspended(Kx_Buffer* in, Kx_Buffer* out)
{
    if (!in->eof)
        return Kx_IoNeedIn;
    out->eof = 1;  // cut short: the rows written so far stand
    return Kx_IoDone;
}

// Runs the stages from the current one on; libjpeg's errors long-jump out.
Kx_Error* RunStages(Kx_DCTDec* dct, Kx_Buffer* in, Kx_Buffer* out)
{
    jpeg_decompress_struct* info = &dct->decompressor;
    switch (dct->stage) {
    case ReadingHeader:
        if (jpeg_read_header(info, TRUE) == JPEG_SUSPENDED)
            return Suspended(in, out);
        ChooseColorSpace(dct);
        dct->stage = Starting;
        [[fallthrough]];
    case Starting:
        if (!jpeg_start_decompress(info))
            return Suspended(in, out);
        dct->stage = ReadingRows;
        [[fallthrough]];
    case ReadingRows: {
        const size_t rowBytes = size_t{info->output_width} * static_cast<size_t>(info->output_components);
        while (info->output_scanline < info->output_height) {
            if (static_cast<size_t>(out->ep - out->wp) < rowBytes)
                return Kx_IoNeedOut;
            JSAMPROW row = out->wp;
            if (jpeg_read_scanlines(info, &row, 1) == 0)
                return Suspended(in, out);
            out->wp += rowBytes;
        }
        dct->stage = Finishing;
    }
        [[fallthrough]];
    case Finishing:
        if (!jpeg_finish_decompress(info))
            return Suspended(in, out);
        dct->stage = Finished;
        [[fallthrough]];
    default:
        out->eof = 1;
        return Kx_IoDone;
    }
}

// The resume point for libjpeg's error exit. Nothing here changes between
// setjmp and a long jump back to it.
Kx_Error* RunGuarded(Kx_DCTDec* dct, Kx_Buffer* in, Kx_Buffer* out)
{
    if (setjmp(dct->jump))
        return Kx_NewError("ioerror in dctd: %s", dct->message);
    return RunStages(dct, in, out);
}

Kx_Error* CreateGuarded(Kx_DCTDec* dct)
{
    if (setjmp(dct->jump))
        return Kx_NewError("ioerror in dctd: %s", dct->message);
    jpeg_CreateDecompress(&dct->decompressor, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    dct->created = 1;
    dct->decompressor.mem->max_memory_to_use = kMaxLibjpegMemory;
    return nullptr;
}

void DestroyGuarded(Kx_DCTDec* dct)
{
    if (setjmp(dct->jump)) {
        std::fprintf(stderr, "ioerror in dct: jpeg_destroy_decompress: %s", dct->message);
        return;
    }
    jpeg_destroy_decompress(&dct->decompressor);
}

// A line feed before the start-of-image marker is skipped. Only before
// libjpeg has taken any byte: later, the same three bytes may be data.
// Until three bytes are there it cannot be told, so the filter waits.
bool SkipLeadingLineFeed(Kx_DCTDec* dct, Kx_Buffer* in)
{
    if (dct->taken != 0 || in->rp == in->wp || in->rp[0] != 0x0A)
        return true;
    if (in->wp - in->rp < 3)
        return in->eof != 0;
    if (in->rp[1] == 0xFF && in->rp[2] == 0xD8) {
        in->rp++;
        dct->taken++;
    }
    return true;
}

}  // namespace

Kx_Error* Kx_NewDCTDec(Kx_Filter** filter, Kx_Dict* params)
{
    *filter = nullptr;
    Kx_DCTDec* dct = nullptr;
    if (Kx_Error* error = Kx_NewFilterRecord(&dct, Kx_ProcessDCTDec, Kx_DropDCTDec))
        return error;
    Kx_Object* transform = Kx_Dict::Get(params, "ColorTransform");
    dct->colorTransform = transform ? Kx_ToInt(transform) : -1;
    dct->stage = ReadingHeader;

    dct->decompressor.err = jpeg_std_error(&dct->errors);
    dct->errors.error_exit = ErrorExit;
    dct->errors.output_message = OutputMessage;
    dct->decompressor.client_data = dct;
    if (Kx_Error* error = CreateGuarded(dct)) {
        Kx_DropFilter(dct);
        return error;
    }

    dct->source.init_source = InitSource;
    dct->source.fill_input_buffer = FillInput;
    dct->source.skip_input_data = SkipInput;
    dct->source.resync_to_restart = jpeg_resync_to_restart;
    dct->source.term_source = TermSource;
    dct->source.next_input_byte = nullptr;
    dct->source.bytes_in_buffer = 0;
    dct->decompressor.src = &dct->source;
    *filter = dct;
    return nullptr;
}

Kx_Error* Kx_ProcessDCTDec(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out)
{
    auto* dct = static_cast<Kx_DCTDec*>(filter);
    dct->input = in;
    if (!SkipLeadingLineFeed(dct, in))
        return Kx_IoNeedIn;

    if (dct->skipPending > 0) {
        const long available = static_cast<long>(in->wp - in->rp);
        if (available < dct->skipPending) {
            dct->skipPending -= available;
            dct->taken += available;
            in->rp = in->wp;
            return Suspended(in, out);
        }
        in->rp += dct->skipPending;
        dct->taken += dct->skipPending;
        dct->skipPending = 0;
    }

    dct->source.next_input_byte = in->rp;
    dct->source.bytes_in_buffer = static_cast<size_t>(in->wp - in->rp);
    Kx_Error* status = RunGuarded(dct, in, out);
    if (status == Kx_IoNeedIn || status == Kx_IoNeedOut || status == Kx_IoDone) {
        unsigned char* stop = in->wp - dct->source.bytes_in_buffer;
        dct->taken += stop - in->rp;
        in->rp = stop;
    }
    dct->source.next_input_byte = nullptr;  // never kept across calls
    dct->source.bytes_in_buffer = 0;
    return status;
}

void Kx_DropDCTDec(Kx_Filter* filter)
{
    auto* dct = static_cast<Kx_DCTDec*>(filter);
    if (dct->created)
        DestroyGuarded(dct);
}
