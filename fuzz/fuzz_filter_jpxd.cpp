// JPXDecode over arbitrary bytes, and over real JPEG 2000 data (a JP2 file or
// a bare code-stream) that OpenJPEG made of the fuzzer's bytes, then damaged
// or cut short.
#include <openjpeg.h>

#include "fuzz_filter_harness.h"

using namespace fuzzfilter;

namespace {

// In-memory target for OpenJPEG's output stream: `bytes` grows to cover every position written or
// skipped to, and `position` is where the next write lands, so a seek back lets later writes
// overwrite earlier bytes in place.
struct Sink {
    std::string bytes;
    size_t position = 0;
};

// Copies `count` bytes at the current position and grows the string first only when they run past
// its end, so overwriting after a seek back keeps the length; it always reports the full count.
OPJ_SIZE_T WriteBytes(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    if (sink->bytes.size() < sink->position + count)
        sink->bytes.resize(sink->position + count);
    std::memcpy(&sink->bytes[sink->position], buffer, count);
    sink->position += count;
    return count;
}

// Moves forward, padding with zero bytes past the end; a backward skip, or one reaching beyond 1
// << 24 bytes, returns -1.
OPJ_OFF_T SkipBytes(OPJ_OFF_T count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    if (count < 0 || sink->position + static_cast<size_t>(count) > (size_t{1} << 24))
        return -1;
    sink->position += static_cast<size_t>(count);
    if (sink->bytes.size() < sink->position)
        sink->bytes.resize(sink->position);
    return count;
}

// Seeks only within the bytes already held (the end itself included), so a seek never lengthens
// the output.
OPJ_BOOL SeekTo(OPJ_OFF_T offset, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    if (offset < 0 || static_cast<size_t>(offset) > sink->bytes.size())
        return OPJ_FALSE;
    sink->position = static_cast<size_t>(offset);
    return OPJ_TRUE;
}

// The samples as a JPEG 2000 image of `components` components of the given
// width (the height follows from the byte count); empty when OpenJPEG fails.
std::string Compress(const std::string& samples, int components, int width, bool jp2, bool lossy, int resolutions)
{
    // Only whole rows count: 100 samples at width 8 with 3 components give 100 / 24 = 4 rows, and
    // the 4 leftover samples are dropped; less than one row gives no image.
    const size_t height = samples.size() / (size_t(width) * components);
    if (height == 0)
        return {};
    // Room for four components, which the caller's 1 + x % 4 never exceeds.
    opj_image_cmptparm_t parameters[4] = {};
    for (int c = 0; c < components; c++) {
        parameters[c].dx = parameters[c].dy = 1;
        parameters[c].w = static_cast<OPJ_UINT32>(width);
        parameters[c].h = static_cast<OPJ_UINT32>(height);
        parameters[c].prec = 8;
    }
    const OPJ_COLOR_SPACE space = components >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY;
    opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(components), parameters, space);
    Check(image != nullptr);
    image->x1 = static_cast<OPJ_UINT32>(width);
    image->y1 = static_cast<OPJ_UINT32>(height);
    // Samples are interleaved by pixel: sample i * components + c is component c of pixel i.
    for (int c = 0; c < components; c++)
        for (size_t i = 0; i < size_t(width) * height; i++)
            image->comps[c].data[i] = static_cast<unsigned char>(samples[i * components + c]);
    // With two or four components, the last one is marked as alpha.
    if (components == 2 || components == 4)
        image->comps[components - 1].alpha = 1;

    opj_cparameters_t settings;
    opj_set_default_encoder_parameters(&settings);
    settings.numresolution = resolutions;
    // Drops levels until 2^(levels-1) fits the smaller side: width 5, height 3, 4 levels gives 8 >
    // 3, then 4 > 3, then 2 <= 3, so 2 levels.
    while (settings.numresolution > 1 &&
           (size_t{1} << (settings.numresolution - 1)) > std::min<size_t>(size_t(width), height))
        settings.numresolution--;
    // Lossy mode uses the irreversible transform and a single layer at the fixed rate 20.
    if (lossy) {
        settings.irreversible = 1;
        settings.tcp_numlayers = 1;
        settings.tcp_rates[0] = 20;
        settings.cp_disto_alloc = 1;
    }
    opj_codec_t* codec = opj_create_compress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    Sink sink;
    // OPJ_FALSE makes this an output stream, which writes, skips and seeks only through the three
    // callbacks into `sink`.
    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
    opj_stream_set_user_data(stream, &sink, nullptr);
    opj_stream_set_write_function(stream, WriteBytes);
    opj_stream_set_skip_function(stream, SkipBytes);
    opj_stream_set_seek_function(stream, SeekTo);
    // The && stops at the first stage that fails; the stream, codec and image are freed either
    // way, and a failure gives an empty string.
    const bool made = opj_setup_encoder(codec, &settings, image) && opj_start_compress(codec, image, stream) &&
                      opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return made ? sink.bytes : std::string();
}

void Quiet(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Kx_WarningSink = Quiet;  // OpenJPEG has much to say about damaged data
    Input input(data, size);
    // Bit 0 of mode asks for encoded data, bits 1-2 the components, bit 3 JP2, bit 4 lossy, bit 5
    // damage, bit 6 cut; shape's low 6 bits give the width and its top 2 bits the resolutions.
    const int mode = input.Byte();
    const int shape = input.Byte();
    const int smallIn = input.Byte() % 16;
    const int smallOut = input.Byte() % 8;
    const int where = input.Byte() << 8 | input.Byte();
    std::string bytes = input.Rest();
    if (bytes.size() > 1 << 15)
        return 0;
    if (mode & 1) {
        const int components = 1 + (mode >> 1) % 4;
        // For shape 200 the width is 1 + 200 % 64 = 9 and the resolutions are 1 + (200 >> 6) = 4.
        bytes = Compress(bytes, components, 1 + shape % 64, mode & 8, mode & 16, 1 + (shape >> 6));
        // `shape` doubles as the flip mask, and because DamageAndCut ORs in 1, the chosen byte
        // always changes.
        DamageAndCut(bytes, mode & 32, mode & 64, where, shape);
    }
    // When Compress fails, the decoder is fed empty input.
    RunBothWays(MakerOf(Kx_NewJPXDec), bytes, smallIn, smallOut);
    return 0;
}
