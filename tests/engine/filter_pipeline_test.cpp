// The pipeline: filters joined through a middle buffer, alone and inside a
// filter stream.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "filter_driver.h"

using namespace filtertest;

namespace {

// A pipeline of fresh filters, made from left to right.
FilterMaker Chain(std::vector<FilterMaker> makers)
{
    // The makers are captured by value, so the returned maker outlives the vector argument. Each
    // call builds new filters and nests them to the left, so makers a, b, c give a pipeline of (a
    // then b) then c.
    return [makers] {
        Kx_Filter* chain = makers[0]();
        for (size_t i = 1; i < makers.size(); ++i) {
            Kx_Filter* next = makers[i]();
            Kx_Filter* pipe = nullptr;
            EXPECT_EQ(Kx_NewPipeline(&pipe, chain, next), nullptr);
            // The test gives up its own handles at once and from here on uses only the pipeline.
            Kx_DropFilter(chain);
            Kx_DropFilter(next);
            chain = pipe;
        }
        return chain;
    };
}

FilterMaker NullFilter(int length)
{
    return [length] {
        Kx_Filter* filter = nullptr;
        EXPECT_EQ(Kx_NewNullFilter(&filter, length), nullptr);
        return filter;
    };
}

// Writes each byte as two lower-case hex digits, high half first, and closes with '>', the
// ASCIIHex end marker; the byte 0x7F gives "7f>".
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
        if (hex.size() % 64 == 0)
            hex += '\n';
    }
    return hex + ">";
}

// Fills every byte of room it is given and never ends.
Kx_Error* ProcessEndless(Kx_Filter*, Kx_Buffer*, Kx_Buffer* out)
{
    // Takes all the room from wp to ep, so the middle buffer is full after every call.
    std::memset(out->wp, 'x', static_cast<size_t>(out->ep - out->wp));
    out->wp = out->ep;
    return Kx_IoNeedOut;
}

// Wants more input than it will ever get.
Kx_Error* ProcessInsatiable(Kx_Filter*, Kx_Buffer*, Kx_Buffer*)
{
    // Consumes nothing, so the middle buffer never drains.
    return Kx_IoNeedIn;
}

}  // namespace

TEST(Pipeline, ChainsDecodersInOrder)
{
    const std::string data = SampleText(20000);
    const std::string hex = Hex(Tool({"zlib-flate", "-compress"}, data));
    // The null filter stops after hex.size() bytes, at the '>'; the output matches only if the
    // trailing text never reaches the hex decoder.
    const std::string stored = hex + "trailing bytes past /Length";
    const RunResult result =
        Decode(Chain({NullFilter(static_cast<int>(hex.size())), Maker(Kx_NewAHxDec), Maker(Kx_NewFlateDec)}),
               stored);
    EXPECT_EQ(result.output, data);
}

// Rows longer than the middle buffer: it grows until a whole row fits.
TEST(Pipeline, GrowsTheMiddleBufferForLongRows)
{
    const int columns = 7000;  // 21,000-byte rows
    std::string rows;
    std::string pixels;
    for (int y = 0; y < 5; ++y) {
        // Each row is columns × 3 bytes, one per colour, and the tag byte in front makes each
        // packed row 21,001 bytes.
        const std::string row = NoiseBytes(columns * 3, 60 + y);
        rows += '\0' + row;  // PNG row tag 0: the bytes as they are
        pixels += row;
    }
    Params params;
    params.Int("Predictor", 10).Int("Colors", 3).Int("Columns", columns);
    const std::string packed = Tool({"zlib-flate", "-compress"}, rows);
    const auto predict = [&params] { return Maker(Kx_NewPredictDec, &params)(); };
    EXPECT_EQ(Decode(Chain({Maker(Kx_NewFlateDec), predict}), packed, columns * 3).output, pixels);
}

TEST(Pipeline, ErrorsPassThrough)
{
    const struct {
        const char* name;
        std::string input;
        std::string error;
    } cases[] = {
        {"head", "78 9x", "ioerror: bad data in ahxd: 'x'"},
        {"tail", "01 02 03 04>", "ioerror: inflate: incorrect header check"},
    };
    // The first case fails in the hex decoder at the head, on the 'x'; the second passes the hex
    // stage and fails in inflate at the tail. Either message comes out of the pipeline unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunAllSplits(Chain({Maker(Kx_NewAHxDec), Maker(Kx_NewFlateDec)}), c.input).error, c.error);
    }
}

TEST(Pipeline, MiddleBufferGrowthIsBounded)
{
    Kx_Filter* head = nullptr;
    Kx_Filter* tail = nullptr;
    ASSERT_EQ(Kx_NewFilterRecord(&head, sizeof(Kx_Filter), ProcessEndless, nullptr), nullptr);
    ASSERT_EQ(Kx_NewFilterRecord(&tail, sizeof(Kx_Filter), ProcessInsatiable, nullptr), nullptr);
    Kx_Filter* pipe = nullptr;
    ASSERT_EQ(Kx_NewPipeline(&pipe, head, tail), nullptr);
    Kx_DropFilter(head);
    Kx_DropFilter(tail);
    // With empty input the head keeps filling the middle buffer and the tail never empties it, so
    // only the growth limit ends the run.
    const RunResult result = Feed(pipe, "", 1, 64);
    EXPECT_EQ(result.error, "ioerror: pipeline buffer limit exceeded");
    Kx_DropFilter(pipe);
}

// The way streams use it: a read stream through the chain over a buffer.
TEST(Pipeline, ReadThroughAFilterStream)
{
    const std::string data = SampleText(100000);
    const std::string packed = GhostscriptEncode("/ASCII85Encode", Tool({"zlib-flate", "-compress"}, data));
    Kx_Filter* chain = Chain({Maker(Kx_NewA85Dec), Maker(Kx_NewFlateDec)})();
    Kx_Buffer* source = nullptr;
    ASSERT_EQ(Kx_NewBufferWithData(&source, packed.data(), packed.size()), nullptr);
    Kx_Stream* raw = nullptr;
    Kx_Stream* decoded = nullptr;
    ASSERT_EQ(Kx_OpenBuffer(&raw, source, Kx_ModeRead), nullptr);
    ASSERT_EQ(Kx_OpenFilter(&decoded, chain, raw, Kx_ModeRead), nullptr);
    // The test drops the chain, the raw stream and the source right after opening, then reads
    // through the decoded stream alone.
    Kx_DropFilter(chain);
    Kx_DropStream(raw);
    Kx_DropBuffer(source);

    Kx_Buffer* all = nullptr;
    ASSERT_EQ(Kx_ReadAll(&all, decoded), static_cast<int>(data.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(all->rp), all->wp - all->rp), data);
    Kx_DropBuffer(all);
    Kx_DropStream(decoded);
}
