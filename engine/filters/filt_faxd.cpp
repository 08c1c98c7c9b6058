// CCITTFaxDecode: ITU-T T.4 one-dimensional and mixed coding (Group 3) and
// T.6 two-dimensional coding (Group 4), decoded row by row into packed
// 1-bit pixels. Codes are looked up in two-level tables on a 32-bit bit
// buffer that is refilled a byte at a time; the tables are built from the
// code lists below when the program is compiled.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kx_filters.h"
#include "kx_object.h"

namespace {

// ---------------------------------------------------------------------------
// Code tables

struct FaxCode {
    const char* bits;  // the code, most significant bit first
    int16_t value;     // run length or mode
};

// Results besides run lengths and modes.
enum { Invalid = -1, Uncompressed = -2 };

// Two-dimensional modes.
enum { Pass, Horizontal, V0, VR1, VR2, VR3, VL1, VL2, VL3 };

constexpr FaxCode kWhiteCodes[] = {
    {"00110101", 0}, {"000111", 1}, {"0111", 2}, {"1000", 3}, {"1011", 4}, {"1100", 5},
    {"1110", 6}, {"1111", 7}, {"10011", 8}, {"10100", 9}, {"00111", 10}, {"01000", 11},
    {"001000", 12}, {"000011", 13}, {"110100", 14}, {"110101", 15}, {"101010", 16}, {"101011", 17},
    {"0100111", 18}, {"0001100", 19}, {"0001000", 20}, {"0010111", 21}, {"0000011", 22},
    {"0000100", 23}, {"0101000", 24}, {"0101011", 25}, {"0010011", 26}, {"0100100", 27},
    {"0011000", 28}, {"00000010", 29}, {"00000011", 30}, {"00011010", 31}, {"00011011", 32},
    {"00010010", 33}, {"00010011", 34}, {"00010100", 35}, {"00010101", 36}, {"00010110", 37},
    {"00010111", 38}, {"00101000", 39}, {"00101001", 40}, {"00101010", 41}, {"00101011", 42},
    {"00101100", 43}, {"00101101", 44}, {"00000100", 45}, {"00000101", 46}, {"00001010", 47},
    {"00001011", 48}, {"01010010", 49}, {"01010011", 50}, {"01010100", 51}, {"01010101", 52},
    {"00100100", 53}, {"00100101", 54}, {"01011000", 55}, {"01011001", 56}, {"01011010", 57},
    {"01011011", 58}, {"01001010", 59}, {"01001011", 60}, {"00110010", 61}, {"00110011", 62},
    {"00110100", 63},
    // make-up codes
    {"11011", 64}, {"10010", 128}, {"010111", 192}, {"0110111", 256}, {"00110110", 320},
    {"00110111", 384}, {"01100100", 448}, {"01100101", 512}, {"01101000", 576}, {"01100111", 640},
    {"011001100", 704}, {"011001101", 768}, {"011010010", 832}, {"011010011", 896},
    {"011010100", 960}, {"011010101", 1024}, {"011010110", 1088}, {"011010111", 1152},
    {"011011000", 1216}, {"011011001", 1280}, {"011011010", 1344}, {"011011011", 1408},
    {"010011000", 1472}, {"010011001", 1536}, {"010011010", 1600}, {"011000", 1664},
    {"010011011", 1728},
    // extended make-up codes, shared by both colours
    {"00000001000", 1792}, {"00000001100", 1856}, {"00000001101", 1920}, {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
    {"000000001111", Uncompressed},
};

constexpr FaxCode kBlackCodes[] = {
    {"0000110111", 0}, {"010", 1}, {"11", 2}, {"10", 3}, {"011", 4}, {"0011", 5}, {"0010", 6},
    {"00011", 7}, {"000101", 8}, {"000100", 9}, {"0000100", 10}, {"0000101", 11}, {"0000111", 12},
    {"00000100", 13}, {"00000111", 14}, {"000011000", 15}, {"0000010111", 16}, {"0000011000", 17},
    {"0000001000", 18}, {"00001100111", 19}, {"00001101000", 20}, {"00001101100", 21},
    {"00000110111", 22}, {"00000101000", 23}, {"00000010111", 24}, {"00000011000", 25},
    {"000011001010", 26}, {"000011001011", 27}, {"000011001100", 28}, {"000011001101", 29},
    {"000001101000", 30}, {"000001101001", 31}, {"000001101010", 32}, {"000001101011", 33},
    {"000011010010", 34}, {"000011010011", 35}, {"000011010100", 36}, {"000011010101", 37},
    {"000011010110", 38}, {"000011010111", 39}, {"000001101100", 40}, {"000001101101", 41},
    {"000011011010", 42}, {"000011011011", 43}, {"000001010100", 44}, {"000001010101", 45},
    {"000001010110", 46}, {"000001010111", 47}, {"000001100100", 48}, {"000001100101", 49},
    {"000001010010", 50}, {"000001010011", 51}, {"000000100100", 52}, {"000000110111", 53},
    {"000000111000", 54}, {"000000100111", 55}, {"000000101000", 56}, {"000001011000", 57},
    {"000001011001", 58}, {"000000101011", 59}, {"000000101100", 60}, {"000001011010", 61},
    {"000001100110", 62}, {"000001100111", 63},
    // make-up codes
    {"0000001111", 64}, {"000011001000", 128}, {"000011001001", 192}, {"000001011011", 256},
    {"000000110011", 320}, {"000000110100", 384}, {"000000110101", 448}, {"0000001101100", 512},
    {"0000001101101", 576}, {"0000001001010", 640}, {"0000001001011", 704}, {"0000001001100", 768},
    {"0000001001101", 832}, {"0000001110010", 896}, {"0000001110011", 960}, {"0000001110100", 1024},
    {"0000001110101", 1088}, {"0000001110110", 1152}, {"0000001110111", 1216},
    {"0000001010010", 1280}, {"0000001010011", 1344}, {"0000001010100", 1408},
    {"0000001010101", 1472}, {"0000001011010", 1536}, {"0000001011011", 1600},
    {"0000001100100", 1664}, {"0000001100101", 1728},
    // extended make-up codes, shared by both colours
    {"00000001000", 1792}, {"00000001100", 1856}, {"00000001101", 1920}, {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
    {"000000001111", Uncompressed},
};

constexpr FaxCode kModeCodes[] = {
    {"0001", Pass}, {"001", Horizontal}, {"1", V0}, {"011", VR1}, {"000011", VR2},
    {"0000011", VR3}, {"010", VL1}, {"000010", VL2}, {"0000010", VL3},
    {"0000001111", Uncompressed},
};

// A table entry: a result and its code length. In the first level, an entry
// whose length exceeds the first-level width sends the lookup on to the
// second-level block that starts at `value`.
struct FaxEntry {
    int16_t value;
    uint8_t bits;
};

constexpr int CodeLength(const char* bits)
{
    int n = 0;
    while (bits[n])
        ++n;
    return n;
}

constexpr uint32_t CodePattern(const char* bits)
{
    uint32_t pattern = 0;
    for (int i = 0; bits[i]; ++i)
        pattern = pattern * 2 + static_cast<uint32_t>(bits[i] - '0');
    return pattern;
}

// Entries a table needs: the first level and one block for each first-level
// prefix shared by longer codes.
template <size_t Count>
constexpr size_t TableSize(const FaxCode (&codes)[Count], int width, int second)
{
    bool block[256] = {};
    size_t size = size_t{1} << width;
    for (const FaxCode& code : codes) {
        const int length = CodeLength(code.bits);
        if (length <= width)
            continue;
        const uint32_t prefix = CodePattern(code.bits) >> (length - width);
        if (!block[prefix]) {
            block[prefix] = true;
            size += size_t{1} << second;
        }
    }
    return size;
}

// Fills every entry whose index begins with a code. Two codes that claim the
// same entry (one a prefix of the other) stop the compilation.
template <size_t Size, size_t Count>
constexpr std::array<FaxEntry, Size> BuildTable(const FaxCode (&codes)[Count], int width, int second)
{
    std::array<FaxEntry, Size> table{};
    for (FaxEntry& entry : table)
        entry = {Invalid, 0};
    int nextBlock = 1 << width;
    auto claim = [&table](size_t first, size_t count, FaxEntry entry) {
        for (size_t i = first; i < first + count; ++i) {
            if (table[i].value != Invalid || table[i].bits != 0)
                throw "two codes share a table entry";
            table[i] = entry;
        }
    };
    for (const FaxCode& code : codes) {
        const int length = CodeLength(code.bits);
        const uint32_t pattern = CodePattern(code.bits);
        const FaxEntry entry = {code.value, static_cast<uint8_t>(length)};
        if (length <= width) {
            claim(pattern << (width - length), size_t{1} << (width - length), entry);
            continue;
        }
        if (length > width + second)
            throw "code longer than the table";
        FaxEntry& link = table[pattern >> (length - width)];
        if (link.bits == 0) {
            link = {static_cast<int16_t>(nextBlock), static_cast<uint8_t>(width + second)};
            nextBlock += 1 << second;
        } else if (link.bits != width + second) {
            throw "a short code is the prefix of a long one";
        }
        const int rest = length - width;
        const uint32_t low = pattern & ((1u << rest) - 1);
        claim(static_cast<size_t>(link.value) + (low << (second - rest)), size_t{1} << (second - rest), entry);
    }
    return table;
}

enum { WhiteWidth = 8, WhiteSecond = 4, BlackWidth = 7, BlackSecond = 6, ModeWidth = 7, ModeSecond = 3 };

constexpr auto kWhiteTable =
    BuildTable<TableSize(kWhiteCodes, WhiteWidth, WhiteSecond)>(kWhiteCodes, WhiteWidth, WhiteSecond);
constexpr auto kBlackTable =
    BuildTable<TableSize(kBlackCodes, BlackWidth, BlackSecond)>(kBlackCodes, BlackWidth, BlackSecond);
constexpr auto kModeTable =
    BuildTable<TableSize(kModeCodes, ModeWidth, ModeSecond)>(kModeCodes, ModeWidth, ModeSecond);

// The entry for the code at the top of `word`.
FaxEntry Lookup(const FaxEntry* table, int width, int second, uint32_t word)
{
    FaxEntry entry = table[word >> (32 - width)];
    if (entry.bits > width) {
        const uint32_t index = (word >> (32 - width - second)) & ((1u << second) - 1);
        entry = table[entry.value + index];
    }
    return entry;
}

FaxEntry LookupRun(int colour, uint32_t word)
{
    return colour ? Lookup(kBlackTable.data(), BlackWidth, BlackSecond, word)
                  : Lookup(kWhiteTable.data(), WhiteWidth, WhiteSecond, word);
}

// ---------------------------------------------------------------------------
// Rows

int PixelAt(const unsigned char* line, int x)
{
    return (line[x >> 3] >> (7 - (x & 7))) & 1;
}

// Sets the pixels [from, to) to 1, a byte at a time between the edges.
void SetRun(unsigned char* line, int from, int to)
{
    if (from < 0)
        from = 0;
    if (from >= to)
        return;
    const int firstByte = from >> 3;
    const int lastByte = (to - 1) >> 3;
    const unsigned char headMask = static_cast<unsigned char>(0xFF >> (from & 7));
    const unsigned char tailMask = static_cast<unsigned char>(0xFF << (7 - ((to - 1) & 7)));
    if (firstByte == lastByte) {
        line[firstByte] |= headMask & tailMask;
        return;
    }
    line[firstByte] |= headMask;
    if (lastByte - firstByte > 1)
        std::memset(line + firstByte + 1, 0xFF, static_cast<size_t>(lastByte - firstByte - 1));
    line[lastByte] |= tailMask;
}

// The first position after x (from 0 when x is -1, where the colour is
// white) whose pixel differs from the one at x; w when there is none. Looks
// at a byte at a time: the bits that differ, the first of them by counting
// leading zeros.
int NextChange(const unsigned char* line, int x, int w)
{
    if (x >= w)
        return w;
    const unsigned flip = x >= 0 && PixelAt(line, x) ? 0xFFu : 0x00u;
    int p = x < 0 ? 0 : x + 1;
    while (p < w) {
        const int index = p >> 3;
        const unsigned differ = (line[index] ^ flip) & (0xFFu >> (p & 7));
        if (differ) {
            const int found = (index << 3) + __builtin_clz(differ) - 24;
            return found < w ? found : w;
        }
        p = (index + 1) << 3;
    }
    return w;
}

}  // namespace

int Kx_FindChangingElement(const unsigned char* line, int x, int w, int colour)
{
    int e = NextChange(line, x, w);
    if (e < w && PixelAt(line, e) != colour)
        e = NextChange(line, e, w);
    return e;
}

namespace {

enum { StageNormal, StageMakeUp, StageEndOfRow, StageHorizontal1, StageHorizontal2, StageFinished };

struct FaxDecoder : Kx_Filter {
    int k;
    int endOfLine;
    int encodedByteAlign;
    int columns;
    int rows;
    int endOfBlock;
    int blackIs1;
    int stride;
    int64_t rowIndex;
    int freeBits;   // empty bits at the low end of `word`
    uint32_t word;  // bits read ahead, the next one at the top
    int stage;
    int a;       // the changing element a0; -1 before the row
    int colour;  // of the current run: 0 white, 1 black
    int coding;  // 1 one-dimensional, 2 two-dimensional
    int eolCount;
    unsigned char* reference;
    unsigned char* line;
};

int HeldBits(const FaxDecoder* fax)
{
    return 32 - fax->freeBits;
}

// Drops `count` bits (at most the bits held: the missing ones after the end
// of the input read as 0).
void DropBits(FaxDecoder* fax, int count)
{
    if (count > HeldBits(fax))
        count = HeldBits(fax);
    fax->word = count >= 32 ? 0 : fax->word << count;
    fax->freeBits += count;
}

Kx_Error* RunError(const char* what, int coding)
{
    return Kx_NewError("ioerror: %s in %dd faxd", what, coding);
}

// One run code of the current colour: a make-up code waits for its
// terminating code, a terminating code ends the run and flips the colour.
Kx_Error* DecodeRun(FaxDecoder* fax, int coding)
{
    if (fax->a < 0)
        fax->a = 0;
    const FaxEntry entry = LookupRun(fax->colour, fax->word);
    if (entry.value == Uncompressed)
        return Kx_NewError("ioerror: uncompressed data in faxd");
    if (entry.value < 0)
        return RunError("negative code", coding);
    if (entry.value > fax->columns - fax->a)
        return RunError("overflow", coding);
    DropBits(fax, entry.bits);
    if (fax->colour)
        SetRun(fax->line, fax->a, fax->a + entry.value);
    fax->a += entry.value;
    if (entry.value < 64) {
        fax->colour ^= 1;
        if (coding == 1)
            fax->stage = StageNormal;
        else
            fax->stage = fax->stage == StageHorizontal1 ? StageHorizontal2 : StageNormal;
    } else if (coding == 1) {
        fax->stage = StageMakeUp;
    }
    return nullptr;
}

// Moves a0 to `to` (kept between a0 and the row end, which valid data never
// leaves), filling the pixels passed over with the current colour.
void MoveTo(FaxDecoder* fax, int to)
{
    const int from = fax->a < 0 ? 0 : fax->a;
    if (to < from)
        to = from;
    if (to > fax->columns)
        to = fax->columns;
    if (fax->colour)
        SetRun(fax->line, from, to);
    fax->a = to;
}

Kx_Error* DecodeMode(FaxDecoder* fax)
{
    if (fax->stage == StageHorizontal1 || fax->stage == StageHorizontal2)
        return DecodeRun(fax, 2);
    const FaxEntry entry = Lookup(kModeTable.data(), ModeWidth, ModeSecond, fax->word);
    if (entry.value == Uncompressed)
        return Kx_NewError("ioerror: uncompressed data in faxd");
    if (entry.value < 0)
        return Kx_NewError("ioerror: invalid code in 2d faxd");
    DropBits(fax, entry.bits);
    if (entry.value == Horizontal) {
        fax->stage = StageHorizontal1;
        return nullptr;
    }
    const int w = fax->columns;
    const int b1 = Kx_FindChangingElement(fax->reference, fax->a, w, fax->colour ^ 1);
    if (entry.value == Pass) {
        MoveTo(fax, b1 < w ? NextChange(fax->reference, b1, w) : w);
        return nullptr;
    }
    static const int kOffsets[] = {0, 0, 0, 1, 2, 3, -1, -2, -3};  // by mode
    MoveTo(fax, b1 + kOffsets[entry.value]);
    fax->colour ^= 1;
    return nullptr;
}

void FillBits(FaxDecoder* fax, Kx_Buffer* in)
{
    while (fax->freeBits >= 8 && in->rp < in->wp) {
        fax->word |= static_cast<uint32_t>(*in->rp++) << (fax->freeBits - 8);
        fax->freeBits -= 8;
    }
}

// The end of the data: the whole bytes read ahead go back to the input, as
// far as they are still there.
Kx_Error* Finish(FaxDecoder* fax, Kx_Buffer* in, Kx_Buffer* out)
{
    ptrdiff_t unread = HeldBits(fax) / 8;
    if (unread > in->rp - in->base)
        unread = in->rp - in->base;
    in->rp -= unread;
    fax->word = 0;
    fax->freeBits = 32;
    fax->stage = StageFinished;
    out->eof = 1;
    return Kx_IoDone;
}

// Writes the finished row; false when the output has no room for it yet.
bool OutputRow(FaxDecoder* fax, Kx_Buffer* out)
{
    fax->stage = StageEndOfRow;
    if (out->ep - out->wp < fax->stride)
        return false;
    const unsigned char invert = fax->blackIs1 ? 0x00 : 0xFF;
    for (int i = 0; i < fax->stride; ++i)
        out->wp[i] = fax->line[i] ^ invert;
    out->wp += fax->stride;
    std::memcpy(fax->reference, fax->line, static_cast<size_t>(fax->stride));
    std::memset(fax->line, 0, static_cast<size_t>(fax->stride));
    ++fax->rowIndex;
    fax->stage = StageNormal;
    fax->colour = 0;
    fax->a = -1;
    return true;
}

// After a row: the coding of the next one and the alignment of its data.
void StartRow(FaxDecoder* fax)
{
    if (fax->k > 0 && fax->eolCount == 0)
        fax->coding = fax->rowIndex % fax->k == 0 ? 1 : 2;
    if (fax->encodedByteAlign) {
        // Consumed bits are a whole number of bytes exactly when the bits
        // held are; with end-of-line codes, the next code ends on a byte.
        const int held = HeldBits(fax);
        DropBits(fax, fax->endOfLine ? (held + 4) % 8 : held % 8);
    }
}

}  // namespace

Kx_Error* Kx_NewFaxDec(Kx_Filter** filter, Kx_Dict* params)
{
    *filter = nullptr;
    auto integer = [params](const char* key, int fallback) {
        Kx_Object* value = Kx_Dict::Get(params, key);
        return value ? Kx_ToInt(value) : fallback;
    };
    auto flag = [params](const char* key, int fallback) {
        Kx_Object* value = Kx_Dict::Get(params, key);
        return value ? Kx_ToBool(value) : fallback;
    };
    const int columns = integer("Columns", 1728);
    if (columns < 1 || columns > Kx_MaxFaxColumns)
        return Kx_NewError("rangecheck: bad Columns in faxd: %d", columns);

    FaxDecoder* fax = nullptr;
    if (Kx_Error* error = Kx_NewFilterRecord(&fax, Kx_ProcessFaxDec, Kx_DropFaxDec))
        return error;
    fax->k = integer("K", 0);
    fax->endOfLine = flag("EndOfLine", 0);
    fax->encodedByteAlign = flag("EncodedByteAlign", 0);
    fax->columns = columns;
    fax->rows = integer("Rows", 0);
    fax->endOfBlock = flag("EndOfBlock", 1);
    fax->blackIs1 = flag("BlackIs1", 0);
    fax->stride = (columns - 1) / 8 + 1;
    fax->rowIndex = 0;
    fax->freeBits = 32;
    fax->word = 0;
    fax->stage = StageNormal;
    fax->a = -1;
    fax->colour = 0;
    fax->coding = fax->k < 0 ? 2 : 1;
    fax->eolCount = 0;
    fax->reference = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(fax->stride), 1));
    fax->line = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(fax->stride), 1));
    if (!fax->reference || !fax->line) {
        Kx_DropFilter(fax);
        return Kx_OutOfMemory;
    }
    *filter = fax;
    return nullptr;
}

void Kx_DropFaxDec(Kx_Filter* filter)
{
    auto* fax = static_cast<FaxDecoder*>(filter);
    std::free(fax->reference);
    std::free(fax->line);
    fax->reference = nullptr;
    fax->line = nullptr;
}

Kx_Error* Kx_ProcessFaxDec(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out)
{
    auto* fax = static_cast<FaxDecoder*>(filter);
    if (fax->stage == StageFinished) {
        out->eof = 1;
        return Kx_IoDone;
    }
    const int endOfBlockCount = fax->k < 0 ? 2 : 6;
    for (;;) {
        bool rowDone = fax->stage == StageEndOfRow;
        if (!rowDone) {
            FillBits(fax, in);
            if (fax->freeBits >= 8 && in->rp == in->wp) {
                if (!in->eof)
                    return Kx_IoNeedIn;
                if (fax->freeBits == 32) {
                    if (fax->a <= 0)
                        return Finish(fax, in, out);
                    rowDone = true;
                }
            }
        }
        if (!rowDone) {
            const uint32_t top12 = fax->word >> 20;
            if (top12 == 0) {  // fill bits before an end-of-line code
                DropBits(fax, 1);
                continue;
            }
            if (top12 == 1) {
                DropBits(fax, 12);
                ++fax->eolCount;
                if (fax->k > 0) {
                    fax->coding = (fax->word >> 31) ? 1 : 2;
                    DropBits(fax, 1);
                }
            } else {
                fax->eolCount = 0;
                Kx_Error* error = fax->coding == 1 ? DecodeRun(fax, 1) : DecodeMode(fax);
                if (error)
                    return error;
            }
            if (fax->stage == StageMakeUp || fax->stage == StageHorizontal1 || fax->stage == StageHorizontal2)
                continue;
            if (fax->eolCount == 0 && fax->a < fax->columns)
                continue;
            if (fax->a <= 0) {
                if (fax->eolCount == endOfBlockCount)
                    return Finish(fax, in, out);
                continue;
            }
        }
        if (!OutputRow(fax, out))
            return Kx_IoNeedOut;
        if (!fax->endOfBlock && fax->rows > 0 && fax->rowIndex >= fax->rows)
            return Finish(fax, in, out);
        StartRow(fax);
    }
}
