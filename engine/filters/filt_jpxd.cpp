// JPXDecode: JPEG 2000 data (a JP2/JPX file or a bare code-stream) decoded
// by OpenJPEG. The filter collects its whole input, reads the image header
// from memory, and once the output has room for the whole image decodes it at
// full resolution and writes it as 8-bit RGB, three bytes per pixel, rows top
// to bottom. OpenJPEG's warnings and errors become engine warnings
// "J2KDec: <text>".
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <openjpeg.h>

#include "kx_filters.h"

namespace {

// Starting size in bytes of the collection area that Collect doubles as the input grows.
constexpr int32_t kInitialCapacity = 1024;
// Collect keeps at least this many spare bytes beyond the collected data: with 950 bytes needed
// and 1024 held, 950 > 1024 - 100, so the area doubles to 2048.
constexpr int32_t kGrowthMargin = 100;
// No compressed stream is collected beyond what a buffer may hold.
constexpr int64_t kMaxCollected = int64_t{1} << 30;

// One decoding: OpenJPEG's codec, its stream over the collected bytes and the
// image, from the header on.
struct JPXSource {
    // The bytes OpenJPEG reads through ReadBytes, SkipBytes and SeekTo; data is the filter's
    // collection area, which this struct does not free.
    const unsigned char* data = nullptr;
    int64_t size = 0;
    int64_t position = 0;
    opj_codec_t* codec = nullptr;
    opj_stream_t* stream = nullptr;
    opj_image_t* image = nullptr;
    // Set by OpenSource only after the size check passes; DecodeStep sizes the output from them.
    int32_t width = 0;
    int32_t height = 0;

    // Deleting the source in Kx_DropJPXDec thus releases whatever OpenJPEG objects are still held.
    ~JPXSource() { Close(); }
    // Each pointer is nulled after release, so the Close in DecodeStep followed by the one in the
    // destructor destroys nothing twice.
    void Close()
    {
        if (image)
            opj_image_destroy(image);
        if (stream)
            opj_stream_destroy(stream);
        if (codec)
            opj_destroy_codec(codec);
        image = nullptr;
        stream = nullptr;
        codec = nullptr;
    }
};

// data holds collected bytes of capacity; inputComplete is set once the input's end is seen, and
// rendered once the image is written, after which every call only reports done.
struct Kx_JPXDec : Kx_Filter {
    int32_t collected;
    int32_t capacity;
    unsigned char* data;
    int32_t inputComplete;
    int32_t rendered;
    JPXSource* source;  // made when the input is complete
};

// ---------------------------------------------------------------------------
// OpenJPEG's stream over the collected bytes

OPJ_SIZE_T ReadBytes(void* buffer, OPJ_SIZE_T count, void* user)
{
    // Copies from the current position and advances it; once nothing is left it returns OpenJPEG's
    // end marker instead of zero.
    auto* source = static_cast<JPXSource*>(user);
    const int64_t left = source->size - source->position;
    if (left <= 0)
        return static_cast<OPJ_SIZE_T>(-1);  // OpenJPEG's end of stream
    // The lesser of the request and what remains: 4096 asked with 100 left yields 100.
    const OPJ_SIZE_T n = std::min<OPJ_SIZE_T>(count, static_cast<OPJ_SIZE_T>(left));
    std::memcpy(buffer, source->data + source->position, n);
    source->position += static_cast<int64_t>(n);
    return n;
}

// Moves by count, clamped to 0..size, and returns the distance actually moved: at position 90 of
// 100, skipping 50 lands on 100 and returns 10.
OPJ_OFF_T SkipBytes(OPJ_OFF_T count, void* user)
{
    auto* source = static_cast<JPXSource*>(user);
    const int64_t target = std::clamp<int64_t>(source->position + count, 0, source->size);
    const int64_t moved = target - source->position;
    source->position = target;
    return moved;
}

// An offset equal to size is accepted and leaves the next read at the end.
OPJ_BOOL SeekTo(OPJ_OFF_T offset, void* user)
{
    auto* source = static_cast<JPXSource*>(user);
    if (offset < 0 || offset > source->size)
        return OPJ_FALSE;
    source->position = offset;
    return OPJ_TRUE;
}

// OpenJPEG's texts end with a line feed, which the warning sink adds itself.
void ForwardMessage(const char* text, void*)
{
    // The %.* format prints only the first length characters, so the trimmed line endings never
    // reach the warning.
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
        --length;
    Kx_Warn("J2KDec: %.*s", static_cast<int>(length), text);
}

// Info messages are dropped; warnings and errors go to ForwardMessage.
void IgnoreMessage(const char*, void*) {}

// ---------------------------------------------------------------------------
// Opening: the JP2 family reader for data that begins with the JP2 signature
// box (JP2 and JPX files), else the code-stream reader.

bool HasJP2Signature(const unsigned char* data, int64_t size)
{
    // Data shorter than the 12-byte signature cannot match and is opened with the code-stream
    // reader.
    static const unsigned char signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
    return size >= 12 && std::memcmp(data, signature, sizeof signature) == 0;
}

// Returns at once when the header is already read, so DecodeStep can call it again on each pass
// while it waits for output room.
Kx_Error* OpenSource(JPXSource* source)
{
    if (source->image)
        return nullptr;
    const OPJ_CODEC_FORMAT format = HasJP2Signature(source->data, source->size) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K;
    source->codec = opj_create_decompress(format);
    if (!source->codec)
        return Kx_OutOfMemory;
    opj_set_info_handler(source->codec, IgnoreMessage, nullptr);
    opj_set_warning_handler(source->codec, ForwardMessage, nullptr);
    opj_set_error_handler(source->codec, ForwardMessage, nullptr);

    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);  // full resolution, every layer
    if (!opj_setup_decoder(source->codec, &parameters))
        return Kx_NewError("ioerror in jpxd: cannot set up the decoder");

    // OpenJPEG gets no free function for the user data, so it never releases the source; the
    // length tells it the total bytes available.
    source->stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    if (!source->stream)
        return Kx_OutOfMemory;
    opj_stream_set_user_data(source->stream, source, nullptr);
    opj_stream_set_user_data_length(source->stream, static_cast<OPJ_UINT64>(source->size));
    opj_stream_set_read_function(source->stream, ReadBytes);
    opj_stream_set_skip_function(source->stream, SkipBytes);
    opj_stream_set_seek_function(source->stream, SeekTo);

    // The image is cleared on failure so it is not taken as a header already read.
    if (!opj_read_header(source->stream, source->codec, &source->image)) {
        source->image = nullptr;
        return Kx_NewError("ioerror in jpxd: cannot read the JPEG 2000 header");
    }
    const opj_image_t* image = source->image;
    // Widths come from 64-bit differences of the grid corners, so an x1 not above x0 gives zero or
    // less and is rejected below.
    const int64_t width = int64_t{image->x1} - image->x0;
    const int64_t height = int64_t{image->y1} - image->y0;
    if (width <= 0 || height <= 0 || image->numcomps == 0)
        return Kx_NewError("ioerror in jpxd: empty image");
    // OpenJPEG holds every component as 32-bit samples (and a tile copy)
    // besides the RGB output: bound the whole before it allocates.
    const int64_t bytesPerPixel = 3 + int64_t{8} * std::min<OPJ_UINT32>(image->numcomps, 4);
    // The pixel count is compared with the limit divided by the per-pixel cost rather than
    // multiplied by it.
    if (width * height > Kx_MaxJPXBytes / bytesPerPixel)
        return Kx_NewError("rangecheck: JPEG 2000 image of %lld x %lld is too large", static_cast<long long>(width),
                           static_cast<long long>(height));
    source->width = static_cast<int32_t>(width);
    source->height = static_cast<int32_t>(height);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Rendering: components scaled to 8 bits, colour converted to RGB, alpha
// blended onto white.

struct Channel {
    const opj_image_comp_t* component = nullptr;
    int32_t offset = 0;  // added to signed samples
    int32_t maximum = 0; // the largest sample after the offset
};

// Rejects components without samples, with zero size or subsampling, or with precision 0 or above
// 31; signed 8-bit samples get offset 128 and maximum 255, mapping -128..127 onto 0..255.
bool MakeChannel(const opj_image_comp_t& component, Channel* channel)
{
    if (!component.data || component.w == 0 || component.h == 0 || component.dx == 0 || component.dy == 0 ||
        component.prec == 0 || component.prec > 31)
        return false;
    channel->component = &component;
    channel->offset = component.sgnd ? int32_t{1} << (component.prec - 1) : 0;
    // The 64-bit shift lets a precision of 31 give 2^31 - 1.
    channel->maximum = static_cast<int32_t>((int64_t{1} << component.prec) - 1);
    return true;
}

// The sample that covers image pixel (x, y) (absolute reference grid
// coordinates), with the sign offset applied and clamped to its range.
int32_t SampleAt(const Channel& channel, uint32_t x, uint32_t y)
{
    // A grid coordinate is divided by the component's subsampling and taken relative to its
    // origin, then clamped to its extent: with dx 2 and x0 0, x = 7 reads column 3.
    const opj_image_comp_t& c = *channel.component;
    const int64_t column = std::clamp<int64_t>(int64_t{x / c.dx} - c.x0, 0, int64_t{c.w} - 1);
    const int64_t row = std::clamp<int64_t>(int64_t{y / c.dy} - c.y0, 0, int64_t{c.h} - 1);
    const int64_t value = int64_t{c.data[row * c.w + column]} + channel.offset;
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, channel.maximum));
}

// Rounds 0..maximum onto 0..255: with maximum 4095, value 2048 gives (522240 + 2047) / 4095 = 128;
// a maximum of 255 passes values through.
int ToByte(int64_t value, int32_t maximum)
{
    value = std::clamp<int64_t>(value, 0, maximum);
    if (maximum == 255)
        return static_cast<int>(value);
    return static_cast<int>((value * 255 + maximum / 2) / maximum);
}

enum class Model { Grey, RGB, YCC, CMYK };

// Decodes the whole image and writes width * height * 3 bytes at out; the caller must already have
// that room.
Kx_Error* RenderSource(JPXSource* source, unsigned char* out)
{
    if (!opj_decode(source->codec, source->stream, source->image) ||
        !opj_end_decompress(source->codec, source->stream))
        return Kx_NewError("ioerror in jpxd: cannot decode the JPEG 2000 image");
    const opj_image_t* image = source->image;

    Channel colour[4];
    Channel alpha;
    int colours = 0;
    bool hasAlpha = false;
    // The first four non-alpha components become colours in order; the first alpha component after
    // a colour becomes alpha, and any other alpha component is ignored.
    for (OPJ_UINT32 i = 0; i < image->numcomps; i++) {
        const opj_image_comp_t& component = image->comps[i];
        if (component.alpha && !hasAlpha && colours > 0) {
            hasAlpha = MakeChannel(component, &alpha);
            if (!hasAlpha)
                return Kx_NewError("ioerror in jpxd: component %u has no usable samples", i);
        } else if (!component.alpha && colours < 4) {
            if (!MakeChannel(component, &colour[colours]))
                return Kx_NewError("ioerror in jpxd: component %u has no usable samples", i);
            colours++;
        }
    }
    if (colours == 0)
        return Kx_NewError("ioerror in jpxd: no colour component");

    // One or two colours render as grey from the first; four colours outside CMYK render as RGB
    // from the first three.
    Model model = colours >= 3 ? Model::RGB : Model::Grey;
    if (colours >= 3 && (image->color_space == OPJ_CLRSPC_SYCC || image->color_space == OPJ_CLRSPC_EYCC))
        model = Model::YCC;
    // A three-component code-stream with subsampled chroma is YCbCr.
    if (colours == 3 && image->color_space != OPJ_CLRSPC_SRGB &&
        colour[0].component->dx == colour[0].component->dy && colour[1].component->dx != 1)
        model = Model::YCC;
    if (colours == 4 && image->color_space == OPJ_CLRSPC_CMYK)
        model = Model::CMYK;

    // Output pixels are walked in grid coordinates offset by the image origin, so subsampled
    // components are read through SampleAt.
    for (int32_t y = 0; y < source->height; y++) {
        const uint32_t gridY = image->y0 + static_cast<uint32_t>(y);
        for (int32_t x = 0; x < source->width; x++) {
            const uint32_t gridX = image->x0 + static_cast<uint32_t>(x);
            int rgb[3];
            if (model == Model::Grey) {
                rgb[0] = rgb[1] = rgb[2] = ToByte(SampleAt(colour[0], gridX, gridY), colour[0].maximum);
            } else if (model == Model::RGB) {
                for (int k = 0; k < 3; k++)
                    rgb[k] = ToByte(SampleAt(colour[k], gridX, gridY), colour[k].maximum);
            } else if (model == Model::YCC) {
                // Chroma is centred by half its range (128 for 8 bits) and the results are scaled
                // with the luma's maximum.
                const int64_t luma = SampleAt(colour[0], gridX, gridY);
                const int64_t cb = SampleAt(colour[1], gridX, gridY) - ((colour[1].maximum + 1) / 2);
                const int64_t cr = SampleAt(colour[2], gridX, gridY) - ((colour[2].maximum + 1) / 2);
                const int32_t maximum = colour[0].maximum;
                rgb[0] = ToByte(luma + static_cast<int64_t>(1.402 * cr), maximum);
                rgb[1] = ToByte(luma - static_cast<int64_t>(0.344 * cb + 0.714 * cr), maximum);
                rgb[2] = ToByte(luma + static_cast<int64_t>(1.772 * cb), maximum);
            } else {
                // Each ink is scaled to 8 bits and combined with black: ink 0 with black 128 gives
                // 255 * 127 / 255 = 127.
                const int black = ToByte(SampleAt(colour[3], gridX, gridY), colour[3].maximum);
                for (int k = 0; k < 3; k++) {
                    const int ink = ToByte(SampleAt(colour[k], gridX, gridY), colour[k].maximum);
                    rgb[k] = (255 - ink) * (255 - black) / 255;
                }
            }
            // Blends onto white with rounding: v 0 under alpha 128 gives (0 + 32385 + 127) / 255 =
            // 127.
            if (hasAlpha) {
                const int a = ToByte(SampleAt(alpha, gridX, gridY), alpha.maximum);
                for (int& v : rgb)
                    v = (v * a + 255 * (255 - a) + 127) / 255;
            }
            *out++ = static_cast<unsigned char>(rgb[0]);
            *out++ = static_cast<unsigned char>(rgb[1]);
            *out++ = static_cast<unsigned char>(rgb[2]);
        }
    }
    return nullptr;
}

// Appends the unread input to the collection area, doubling it as needed.
Kx_Error* Collect(Kx_JPXDec* jpx, Kx_Buffer* in)
{
    // Empty input leaves the area untouched.
    const int64_t count = in->wp - in->rp;
    if (count == 0)
        return nullptr;
    const int64_t needed = int64_t{jpx->collected} + count;
    // The total collected, not just this chunk, is bounded.
    if (needed > kMaxCollected)
        return Kx_NewError("rangecheck: JPEG 2000 data larger than %lld bytes", static_cast<long long>(kMaxCollected));
    int64_t capacity = jpx->capacity;
    while (needed > capacity - kGrowthMargin)
        capacity *= 2;
    if (capacity != jpx->capacity) {
        auto* grown = static_cast<unsigned char*>(std::realloc(jpx->data, static_cast<size_t>(capacity)));
        if (!grown)
            return Kx_OutOfMemory;
        jpx->data = grown;
        jpx->capacity = static_cast<int32_t>(capacity);
    }
    // The whole unread input is taken, so the caller sees it consumed.
    std::memcpy(jpx->data + jpx->collected, in->rp, static_cast<size_t>(count));
    jpx->collected = static_cast<int32_t>(needed);
    in->rp = in->wp;
    return nullptr;
}

// Collects until the input ends, then opens the source and waits until the output can hold the
// whole image; a waiting source is kept, so its header is read once.
Kx_Error* DecodeStep(Kx_JPXDec* jpx, Kx_Buffer* in, Kx_Buffer* out)
{
    if (!jpx->inputComplete) {
        if (Kx_Error* error = Collect(jpx, in))
            return error;
        if (!in->eof)
            return Kx_IoNeedIn;
        jpx->inputComplete = 1;
    }
    if (!jpx->rendered) {
        if (!jpx->source) {
            // The source points into jpx->data; Collect no longer runs once the input is complete,
            // so that area stays in place.
            jpx->source = new JPXSource;
            jpx->source->data = jpx->data;
            jpx->source->size = jpx->collected;
        }
        if (Kx_Error* error = OpenSource(jpx->source))
            return error;
        // A 640 x 480 image needs 921600 bytes in one output buffer.
        const size_t bytes = size_t{3} * static_cast<size_t>(jpx->source->width) * static_cast<size_t>(jpx->source->height);
        if (static_cast<size_t>(out->ep - out->wp) < bytes)
            return Kx_IoNeedOut;
        Kx_Error* error = RenderSource(jpx->source, out->wp);
        // The OpenJPEG objects are released as soon as rendering ends, succeeded or not; the
        // source itself lives until Kx_DropJPXDec.
        jpx->source->Close();
        if (error)
            return error;
        out->wp += bytes;
        jpx->rendered = 1;
    }
    // Reached again on every later call once rendered is set.
    out->eof = 1;
    return Kx_IoDone;
}

}  // namespace

// The parameter dictionary is not read.
Kx_Error* Kx_NewJPXDec(Kx_Filter** filter, Kx_Dict*)
{
    *filter = nullptr;
    Kx_JPXDec* jpx = nullptr;
    if (Kx_Error* error = Kx_NewFilterRecord(&jpx, Kx_ProcessJPXDec, Kx_DropJPXDec))
        return error;
    // The initial collection area; Collect reallocates it as data arrives.
    jpx->data = static_cast<unsigned char*>(std::malloc(kInitialCapacity));
    if (!jpx->data) {
        Kx_DropFilter(jpx);
        return Kx_OutOfMemory;
    }
    jpx->capacity = kInitialCapacity;
    *filter = jpx;
    return nullptr;
}

// Nothing thrown inside may leave the engine: any exception is reported as
// the memory failure it almost always is.
Kx_Error* Kx_ProcessJPXDec(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out)
{
    try {
        return DecodeStep(static_cast<Kx_JPXDec*>(filter), in, out);
    } catch (...) {
        return Kx_OutOfMemory;
    }
}

// Deleting the source closes any OpenJPEG objects it still holds; both pointers are nulled
// afterwards.
void Kx_DropJPXDec(Kx_Filter* filter)
{
    auto* jpx = static_cast<Kx_JPXDec*>(filter);
    try {
        delete jpx->source;
    } catch (...) {
    }
    jpx->source = nullptr;
    std::free(jpx->data);
    jpx->data = nullptr;
}
