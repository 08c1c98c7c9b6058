// The predictor filter: undoes (or applies) the TIFF predictor 2 and the PNG
// predictors 10 to 15 row by row, working on whole rows directly between the
// framework's buffers. Only the previous row (PNG) is kept between rows.
#include <cstdlib>
#include <cstring>

#include "kx_filters.h"
#include "kx_object.h"

namespace {

enum { MaxColors = 32, MaxPngPixelBytes = 32 };

enum class Method { Copy, Tiff, Png };

struct Predictor : Kx_Filter {
    Method method;
    int predictor;
    int columns;
    int colors;
    int bitsPerComponent;
    int rowBytes;
    int pixelBytes;
    uint8_t* previous;  // the last row unpredicted; PNG only
    int encode;
};

// Sample `index` of a row of `bits`-bit samples packed most significant bit
// first (16-bit samples are big-endian).
unsigned GetSample(const uint8_t* row, int64_t index, int bits)
{
    if (bits == 8)
        return row[index];
    if (bits == 16)
        return static_cast<unsigned>(row[2 * index] << 8 | row[2 * index + 1]);
    const int64_t bit = index * bits;
    const int shift = 8 - bits - static_cast<int>(bit & 7);
    return (row[bit >> 3] >> shift) & ((1u << bits) - 1);
}

// Stores a sample into a row that was cleared beforehand.
void PutSample(uint8_t* row, int64_t index, int bits, unsigned value)
{
    if (bits == 8) {
        row[index] = static_cast<uint8_t>(value);
    } else if (bits == 16) {
        row[2 * index] = static_cast<uint8_t>(value >> 8);
        row[2 * index + 1] = static_cast<uint8_t>(value);
    } else {
        const int64_t bit = index * bits;
        const int shift = 8 - bits - static_cast<int>(bit & 7);
        row[bit >> 3] |= static_cast<uint8_t>(value << shift);
    }
}

// TIFF predictor 2: each sample is predicted by the same component of the
// pixel to its left, modulo 2^bits; every row starts from 0.
void TiffRow(const Predictor* p, const uint8_t* in, uint8_t* out)
{
    const int bits = p->bitsPerComponent;
    const unsigned mask = (1u << bits) - 1;
    unsigned running[MaxColors] = {};
    std::memset(out, 0, static_cast<size_t>(p->rowBytes));
    int64_t index = 0;
    for (int column = 0; column < p->columns; ++column) {
        for (int component = 0; component < p->colors; ++component, ++index) {
            const unsigned sample = GetSample(in, index, bits);
            if (p->encode) {
                PutSample(out, index, bits, (sample - running[component]) & mask);
                running[component] = sample;
            } else {
                running[component] = (running[component] + sample) & mask;
                PutSample(out, index, bits, running[component]);
            }
        }
    }
}

int Paeth(int left, int up, int upLeft)
{
    const int pa = std::abs(up - upLeft);
    const int pb = std::abs(left - upLeft);
    const int pc = std::abs(left + up - 2 * upLeft);
    if (pa <= pb && pa <= pc)
        return left;
    return pb <= pc ? up : upLeft;
}

// PNG row with filter `tag` (0 to 4): bytes are predicted from the byte one
// pixel to the left, the byte above, or both.
void PngRow(const Predictor* p, int tag, const uint8_t* in, uint8_t* out)
{
    const int bpp = p->pixelBytes;
    const uint8_t* up = p->previous;
    // The unpredicted row: what we write when decoding, what we read when encoding.
    const uint8_t* plain = p->encode ? in : out;
    for (int j = 0; j < p->rowBytes; ++j) {
        const int left = j >= bpp ? plain[j - bpp] : 0;
        const int upLeft = j >= bpp ? up[j - bpp] : 0;
        int predicted = 0;
        switch (tag) {
        case 1: predicted = left; break;
        case 2: predicted = up[j]; break;
        case 3: predicted = (left + up[j]) / 2; break;
        case 4: predicted = Paeth(left, up[j], upLeft); break;
        default: break;
        }
        out[j] = static_cast<uint8_t>(p->encode ? in[j] - predicted : in[j] + predicted);
    }
    std::memcpy(p->previous, plain, static_cast<size_t>(p->rowBytes));
}

// An absent key keeps the default.
void ReadParameter(Kx_Dict* params, const char* key, int* value)
{
    if (Kx_Object* object = Kx_Dict::Get(params, key))
        *value = Kx_ToInt(object);
}

// Checks the parameters and works out the row and pixel sizes.
Kx_Error* CheckParameters(Predictor* p)
{
    const int bpc = p->bitsPerComponent;
    if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16)
        return Kx_NewError("rangecheck: predictor: bad /BitsPerComponent %d", bpc);
    if (p->colors < 1 || p->colors > MaxColors)
        return Kx_NewError("rangecheck: predictor: bad /Colors %d", p->colors);
    if (p->columns < 1)
        return Kx_NewError("rangecheck: predictor: bad /Columns %d", p->columns);
    const int64_t rowBytes = (int64_t{bpc} * p->colors * p->columns + 7) / 8;
    if (rowBytes > Kx_MaxPredictorRowBytes)
        return Kx_NewError("rangecheck: predictor: rows of %lld bytes are too long",
                           static_cast<long long>(rowBytes));
    p->rowBytes = static_cast<int>(rowBytes);
    p->pixelBytes = (bpc * p->colors + 7) / 8;
    if (p->method == Method::Png && p->pixelBytes > MaxPngPixelBytes)
        return Kx_NewError("rangecheck: predictor: pixels of %d bytes are too large", p->pixelBytes);
    return nullptr;
}

Kx_Error* Finish(Kx_Buffer* in, Kx_Buffer* out)
{
    in->rp = in->wp;  // a trailing partial row is dropped
    out->eof = 1;
    return Kx_IoDone;
}

}  // namespace

Kx_Error* Kx_NewPredict(Kx_Filter** filter, Kx_Dict* params, int encode)
{
    *filter = nullptr;
    Predictor* p = nullptr;
    if (Kx_Error* error = Kx_NewFilterRecord(&p, Kx_ProcessPredict, Kx_DropPredict))
        return error;
    p->predictor = 1;
    p->columns = 1;
    p->colors = 1;
    p->bitsPerComponent = 8;
    p->previous = nullptr;
    p->encode = encode ? 1 : 0;
    ReadParameter(params, "Predictor", &p->predictor);
    ReadParameter(params, "Columns", &p->columns);
    ReadParameter(params, "Colors", &p->colors);
    ReadParameter(params, "BitsPerComponent", &p->bitsPerComponent);
    p->method = p->predictor == 2 ? Method::Tiff : p->predictor >= 10 ? Method::Png : Method::Copy;

    if (Kx_Error* error = CheckParameters(p)) {
        Kx_DropFilter(p);
        return error;
    }
    if (p->method == Method::Png) {
        p->previous = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(p->rowBytes), 1));
        if (!p->previous) {
            Kx_DropFilter(p);
            return Kx_OutOfMemory;
        }
    }
    *filter = p;
    return nullptr;
}

Kx_Error* Kx_NewPredictDec(Kx_Filter** filter, Kx_Dict* params)
{
    return Kx_NewPredict(filter, params, 0);
}

Kx_Error* Kx_ProcessPredict(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out)
{
    auto* p = static_cast<Predictor*>(filter);
    const bool png = p->method == Method::Png;
    const ptrdiff_t inRow = p->rowBytes + (png && !p->encode ? 1 : 0);
    const ptrdiff_t outRow = p->rowBytes + (png && p->encode ? 1 : 0);
    for (;;) {
        if (in->wp - in->rp < inRow)
            return in->eof ? Finish(in, out) : Kx_IoNeedIn;
        if (out->ep - out->wp < outRow)
            return Kx_IoNeedOut;

        switch (p->method) {
        case Method::Copy:
            std::memcpy(out->wp, in->rp, static_cast<size_t>(p->rowBytes));
            break;
        case Method::Tiff:
            TiffRow(p, in->rp, out->wp);
            break;
        case Method::Png:
            if (p->encode) {
                const int tag = p->predictor - 10 <= 4 ? p->predictor - 10 : 1;
                *out->wp++ = static_cast<uint8_t>(tag);
                PngRow(p, tag, in->rp, out->wp);
            } else {
                const int tag = *in->rp;
                if (tag > 4)
                    return Kx_NewError("ioerror: bad PNG predictor tag %d", tag);
                ++in->rp;
                PngRow(p, tag, in->rp, out->wp);
            }
            break;
        }
        in->rp += p->rowBytes;
        out->wp += p->rowBytes;
    }
}

void Kx_DropPredict(Kx_Filter* filter)
{
    auto* p = static_cast<Predictor*>(filter);
    std::free(p->previous);
    p->previous = nullptr;
}
