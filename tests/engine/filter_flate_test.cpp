// The Flate decoder and encoder against data made and checked by zlib-flate
// and Python's zlib module.
#include <gtest/gtest.h>

#include <string>

#include "engine_test_util.h"
#include "filter_driver.h"

using namespace filtertest;

namespace {

// Each script below reads its input from stdin and writes raw bytes to stdout's buffer, so what
// comes back is binary data and not text.
std::string Python(const std::string& script, const std::string& input)
{
    return Tool({"python3", "-c", script}, input);
}

std::string ZlibFlateCompress(const std::string& data)
{
    return Tool({"zlib-flate", "-compress"}, data);
}

std::string ZlibFlateUncompress(const std::string& data)
{
    return Tool({"zlib-flate", "-uncompress"}, data);
}

std::string PythonRawDeflate(const std::string& data)
{
    // Window bits of -15 make zlib write a raw deflate stream with no zlib header and no checksum,
    // at level 9; that is the form the ZIP flag asks the decoder to read.
    return Python(
        "import sys, zlib\n"
        "c = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
        "sys.stdout.buffer.write(c.compress(sys.stdin.buffer.read()) + c.flush())\n",
        data);
}

std::string PythonRawInflate(const std::string& data)
{
    // Window bits of -15 read a raw deflate stream; this checks what the encoder writes when ZIP
    // is set.
    return Python(
        "import sys, zlib\n"
        "sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read(), -15))\n",
        data);
}

// What Python's zlib makes of data that may stop early.
std::string PythonPartialInflate(const std::string& data)
{
    // Unlike zlib.decompress, which raises on a stream that stops before its end, a decompress
    // object returns whatever it could decode, which makes it the reference for cut input.
    return Python(
        "import sys, zlib\n"
        "sys.stdout.buffer.write(zlib.decompressobj().decompress(sys.stdin.buffer.read()))\n",
        data);
}

Kx_Filter* NewFilter(Kx_Error* (*constructor)(Kx_Filter**, Kx_Dict*), const Params* params = nullptr)
{
    // The filter is built at once from the factory, and the caller owns it and must drop it.
    return Maker(constructor, params)();
}

}  // namespace

TEST(FlateDecode, DecodesZlibFlateOutputInEverySplit)
{
    const struct {
        const char* name;
        std::string data;
    } cases[] = {
        {"text", SampleText(100000)},
        {"noise", NoiseBytes(20000, 1)},
        {"one byte", "x"},
        {"zeros", std::string(60000, '\0')},  // 60 KB from a few dozen bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is zlib-wrapped by zlib-flate, so the decoder runs without ZIP.
        const RunResult result = Decode(Maker(Kx_NewFlateDec), ZlibFlateCompress(c.data), 64);
        EXPECT_EQ(result.output, c.data);
    }
}

TEST(FlateDecode, RawDeflateWithZip)
{
    const std::string data = SampleText(20000);
    Params params;
    params.Bool("ZIP", true);
    EXPECT_EQ(Decode(Maker(Kx_NewFlateDec, &params), PythonRawDeflate(data)).output, data);
}

// ZIP given as the integer 1 must count as false, so the zlib header is expected; if it counted as
// true, the decoder would read the header as raw deflate and the output would not match.
TEST(FlateDecode, ZipThatIsNotABooleanCountsAsFalse)
{
    const std::string data = SampleText(3000);
    Params params;
    params.Int("ZIP", 1);
    EXPECT_EQ(Decode(Maker(Kx_NewFlateDec, &params), ZlibFlateCompress(data)).output, data);
}

// The input ends while zlib still holds decoded bytes that did not fit into
// the output: they come out on later calls, nothing is lost.
TEST(FlateDecode, BytesHeldInsideZlibAfterTheInputEndedAreNotLost)
{
    const std::string data(1 << 20, 'A');
    // A megabyte of one byte packs into a small input, so it all arrives in one piece while output
    // gets only 1000 bytes of room per step; most of the decoded data is still inside zlib when
    // the input has already ended.
    const std::string packed = ZlibFlateCompress(data);
    Kx_Filter* filter = NewFilter(Kx_NewFlateDec);
    const RunResult result = Feed(filter, packed, packed.size(), 1000);
    Kx_DropFilter(filter);
    EXPECT_TRUE(result.done);
    EXPECT_EQ(result.output.size(), data.size());
    EXPECT_EQ(result.output, data);
}

TEST(FlateDecode, DataCutShortEndsWithWhatItHolds)
{
    const std::string data = SampleText(200000);
    const std::string packed = ZlibFlateCompress(data);
    // Half of the packed bytes leaves a stream with no end block and no checksum; the output must
    // match Python's partial result and be a prefix of the original.
    const std::string cut = packed.substr(0, packed.size() / 2);
    const RunResult result = Decode(Maker(Kx_NewFlateDec), cut);
    EXPECT_FALSE(result.output.empty());
    EXPECT_EQ(result.output, PythonPartialInflate(cut));
    EXPECT_EQ(result.output, data.substr(0, result.output.size()));
}

TEST(FlateDecode, BytesAfterTheEndStayUnread)
{
    // zlib stops after the stream's checksum, so the 9 bytes of "endstream" must stay unread in
    // the input.
    const std::string packed = ZlibFlateCompress("hello") + "endstream";
    Kx_Filter* filter = NewFilter(Kx_NewFlateDec);
    const RunResult result = Feed(filter, packed, packed.size(), 8192);
    Kx_DropFilter(filter);
    EXPECT_TRUE(result.done);
    EXPECT_EQ(result.output, "hello");
    EXPECT_EQ(result.unread, 9u);
}

TEST(FlateDecode, EmptyEndedInputIsDoneAtOnce)
{
    const RunResult result = Decode(Maker(Kx_NewFlateDec), "");
    EXPECT_EQ(result.output, "");
    // The empty input is already marked as ended on the first step, so the filter must answer done
    // at once instead of asking for more input.
    EXPECT_EQ(result.steps, 1u);
}

TEST(FlateDecode, CorruptDataFailsWithZlibsText)
{
    const struct {
        const char* name;
        std::string data;
        const char* error;
    } cases[] = {
        {"no zlib header", "\x01\x02\x03\x04", "ioerror: inflate: incorrect header check"},
        // A stored block whose length and its complement disagree.
        {"bad stored block", Bytes({0x78, 0x9C, 0x01, 0x05, 0x00, 0x00, 0x00, 'a'}),
         "ioerror: inflate: invalid stored block lengths"},
        // A preset dictionary is asked for: zlib has no message text for it.
        {"preset dictionary", Bytes({0x78, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00}),
         "ioerror: inflate: preset dictionary not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result = RunAllSplits(Maker(Kx_NewFlateDec), c.data);
        EXPECT_EQ(result.error, c.error);
    }
}

// The framework's contract on the status answers, without touching zlib.
TEST(FlateDecode, AnswersNeedInBeforeNeedOut)
{
    // The input buffer is empty and the output buffer has no room; with no byte to read, the
    // filter must answer NeedIn before it looks at the output.
    Kx_Filter* filter = NewFilter(Kx_NewFlateDec);
    Kx_Buffer* in = nullptr;
    Kx_Buffer* out = nullptr;
    ASSERT_EQ(Kx_NewBuffer(&in, 16), nullptr);
    ASSERT_EQ(Kx_NewBuffer(&out, 0), nullptr);  // no room at all
    EXPECT_EQ(Kx_ProcessFlateDec(filter, in, out), Kx_IoNeedIn);
    *in->wp++ = 0x78;
    // Once a byte is there, the missing room is what stops it, and the byte must stay unconsumed
    // because nothing could be written for it.
    EXPECT_EQ(Kx_ProcessFlateDec(filter, in, out), Kx_IoNeedOut);
    EXPECT_EQ(in->rp, in->base);
    Kx_DropBuffer(in);
    Kx_DropBuffer(out);
    Kx_DropFilter(filter);
}

TEST(FlateEncode, OutputDecodesWithZlibFlate)
{
    const std::string data = SampleText(100000);
    const RunResult result = RunAllSplits(Maker(Kx_NewFlateEnc), data);
    ASSERT_TRUE(result.done) << result.error;
    // Sample text must shrink below a third of its size, which shows real compression and not
    // stored blocks.
    EXPECT_LT(result.output.size(), data.size() / 3);
    EXPECT_EQ(ZlibFlateUncompress(result.output), data);
}

TEST(FlateEncode, RawDeflateWithZip)
{
    const std::string data = NoiseBytes(10000, 2) + SampleText(10000);
    Params params;
    params.Bool("ZIP", true).Int("Effort", 9);
    const RunResult result = RunAllSplits(Maker(Kx_NewFlateEnc, &params), data);
    ASSERT_TRUE(result.done) << result.error;
    EXPECT_EQ(PythonRawInflate(result.output), data);
}

TEST(FlateEncode, EffortZeroWritesStoredBlocks)
{
    const std::string data = SampleText(10000);
    Params params;
    params.Int("Effort", 0);
    const RunResult result = RunAllSplits(Maker(Kx_NewFlateEnc, &params), data);
    ASSERT_TRUE(result.done) << result.error;
    // Effort 0 is zlib level 0: stored blocks carry block headers, so the output is larger than
    // the input and holds the text unchanged.
    EXPECT_GT(result.output.size(), data.size());  // stored, with block headers
    EXPECT_NE(result.output.find(data.substr(0, 1000)), std::string::npos);
    EXPECT_EQ(ZlibFlateUncompress(result.output), data);
}

TEST(FlateEncode, EffortOutsideZlibsLevelsFails)
{
    // zlib accepts levels -1 to 9, with -1 as its default, so 10 and the rounded -2 both make
    // deflateInit fail, and no filter is returned.
    for (double effort : {10.0, -3.0, 9.6}) {  // reals round: 9.6 is 10, -3.0 is -2
        Params params;
        params.Real("Effort", effort);
        Kx_Filter* filter = nullptr;
        EXPECT_EQ(enginetest::TakeMessage(Kx_NewFlateEnc(&filter, params.dict())),
                  "ioerror: deflateInit: stream error")
            << effort;
        EXPECT_EQ(filter, nullptr);
    }
}

TEST(FlateEncode, EmptyInputMakesAnEmptyZlibStream)
{
    // Even with no input, a zlib header and checksum are written, so zlib-flate reads it as an
    // empty stream and not as an error.
    const RunResult result = RunAllSplits(Maker(Kx_NewFlateEnc), "");
    ASSERT_TRUE(result.done);
    EXPECT_EQ(ZlibFlateUncompress(result.output), "");
}

TEST(FlateEncode, RoundTripThroughTheDecoder)
{
    // Incompressible noise followed by a long run puts both stored-like and highly packed blocks
    // through the encoder and then back through the decoder.
    const std::string data = NoiseBytes(5000, 3) + std::string(70000, 'z');
    const RunResult packed = RunAllSplits(Maker(Kx_NewFlateEnc), data);
    EXPECT_EQ(Decode(Maker(Kx_NewFlateDec), packed.output).output, data);
}

// The way new streams are written: through a write filter stream into a
// buffer, in pieces, finished by closing the stream.
TEST(FlateEncode, WriteThroughAFilterStream)
{
    const std::string data = SampleText(300000);
    Kx_Buffer* target = nullptr;
    ASSERT_EQ(Kx_NewBuffer(&target, 0), nullptr);
    Kx_Stream* sink = nullptr;
    Kx_Stream* writer = nullptr;
    Kx_Filter* flate = NewFilter(Kx_NewFlateEnc);
    ASSERT_EQ(Kx_OpenBuffer(&sink, target, Kx_ModeWrite), nullptr);
    ASSERT_EQ(Kx_OpenFilter(&writer, flate, sink, Kx_ModeWrite), nullptr);
    // The writer is used after these drops, so from here on it holds the only references to the
    // filter and the sink stream.
    Kx_DropFilter(flate);
    Kx_DropStream(sink);
    // 300,000 is a multiple of 1000, so every write must take all 1000 bytes.
    for (size_t at = 0; at < data.size(); at += 1000)
        ASSERT_EQ(Kx_Write(writer, data.data() + at, 1000), 1000);
    EXPECT_EQ(Kx_CloseStream(writer), nullptr);
    Kx_DropStream(writer);
    // The packed bytes are read only after the close, since closing is what finishes the stream;
    // the target buffer outlives the streams because it was never handed over.
    const std::string packed(reinterpret_cast<char*>(target->rp), target->wp - target->rp);
    Kx_DropBuffer(target);
    EXPECT_LT(packed.size(), data.size() / 3);
    EXPECT_EQ(ZlibFlateUncompress(packed), data);
}
