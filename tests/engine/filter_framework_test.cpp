// The filter framework: a pass-through filter and an awkward filter that moves
// at most one byte per step deliver every byte, in order, for every split of
// input and output, reading and writing; misbehaving filters fail instead of
// hanging. Each filter counts its steps and fails past a cap, so a loop in the
// framework shows as a failure, not a hang.
#include "engine_test_util.h"
#include "kx_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using enginetest::TakeMessage;

namespace {

using enginetest::CountStep;
using enginetest::OpenReadBytes;
using enginetest::Pattern;
using enginetest::ProcessPassThrough;
using enginetest::TestFilter;

// Per step either takes one byte in or puts the byte it holds out, never both,
// and asks to be called again with "needs output" even when it has room.
Kx_Error* ProcessAwkward(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out)
{
    if (Kx_Error* error = CountStep(filter))
        return error;
    auto* self = reinterpret_cast<TestFilter*>(filter);
    if (self->holding) {
        if (out->wp < out->ep) {
            *out->wp++ = self->held;
            self->holding = false;
        }
        return Kx_IoNeedOut;
    }
    if (in->rp < in->wp) {
        self->held = *in->rp++;
        self->holding = true;
        return Kx_IoNeedOut;
    }
    return in->eof ? Kx_IoDone : Kx_IoNeedIn;
}

// Moves bytes in groups of three only (the last group may be shorter), so it
// needs at least three bytes of room and sometimes more input than is there.
Kx_Error* ProcessTriples(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out)
{
    if (Kx_Error* error = CountStep(filter))
        return error;
    if (out->ep - out->wp < 3)
        return Kx_IoNeedOut;
    ptrdiff_t available = in->wp - in->rp;
    if (available >= 3 || (in->eof && available > 0)) {
        size_t n = available >= 3 ? 3 : size_t(available);
        std::memcpy(out->wp, in->rp, n);
        in->rp += n;
        out->wp += n;
        return Kx_IoNeedOut;
    }
    return in->eof ? Kx_IoDone : Kx_IoNeedIn;
}

// Breaks the contract: asks for input even after the end of data.
Kx_Error* ProcessGreedy(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out)
{
    if (Kx_Error* error = CountStep(filter))
        return error;
    in->rp = in->wp;
    return Kx_IoNeedIn;
}

// Fails on the byte 'X'.
Kx_Error* ProcessPicky(Kx_Filter* filter, Kx_Buffer* in, Kx_Buffer* out)
{
    while (in->rp < in->wp && out->wp < out->ep) {
        if (*in->rp == 'X')
            return Kx_NewError("Syntax Error in picky filter");
        *out->wp++ = *in->rp++;
    }
    if (in->rp < in->wp)
        return Kx_IoNeedOut;
    return in->eof ? Kx_IoDone : Kx_IoNeedIn;
}

Kx_Filter* NewFilter(Kx_ProcessFn process, long stepCap)
{
    return &enginetest::NewTestFilter(process, stepCap)->header;
}

// Replaces a stream's own buffer by one of `capacity` bytes.
void ResizeStreamBuffer(Kx_Stream* stream, size_t capacity)
{
    Kx_Buffer* buffer = nullptr;
    ASSERT_EQ(Kx_NewBuffer(&buffer, capacity), nullptr);
    Kx_DropBuffer(stream->buffer);
    stream->buffer = buffer;
}

// A filter stream over `chain` (both references handed over).
Kx_Stream* Through(Kx_Filter* filter, Kx_Stream* chain, int mode, size_t bufferSize)
{
    Kx_Stream* stream = nullptr;
    EXPECT_EQ(Kx_OpenFilter(&stream, filter, chain, mode), nullptr);
    Kx_DropFilter(filter);
    Kx_DropStream(chain);
    ResizeStreamBuffer(stream, bufferSize);
    return stream;
}

struct Split {
    size_t inputSize;   // buffer between the source and the filter under test
    size_t outputSize;  // the filter under test's own buffer
    int block;          // Kx_Read / Kx_Write size
};

const Split kSplits[] = {
    {1, 1, 1},       {1, 2, 5},       {2, 1, 3},         {3, 7, 1},          {7, 3, 64},
    {64, 1, 4096},   {1, 64, 2},      {4096, 4096, 1},   {8192, 8192, 8192}, {8192, 1, 100},
    {1, 8192, 8192}, {1000, 999, 1001},
};

struct FilterKind {
    const char* name;
    Kx_ProcessFn process;
};

const FilterKind kKinds[] = {
    {"pass-through", ProcessPassThrough},
    {"awkward", ProcessAwkward},
    {"triples", ProcessTriples},
};

}  // namespace

TEST(FilterFramework, RunFilterBookkeeping)
{
    Kx_Filter* filter = NewFilter(ProcessPassThrough, 100);
    Kx_Buffer* in = nullptr;
    Kx_Buffer* out = nullptr;
    ASSERT_EQ(Kx_NewBufferWithData(&in, "abcdef", 6), nullptr);
    in->eof = 0;
    ASSERT_EQ(Kx_NewBuffer(&out, 4), nullptr);

    EXPECT_EQ(Kx_RunFilter(filter, in, out), Kx_IoNeedOut);
    EXPECT_TRUE(filter->consumed && filter->produced);
    EXPECT_EQ(filter->count, 4);
    EXPECT_EQ(out->eof, 0);

    // Output still full: no movement, flags cleared.
    EXPECT_EQ(Kx_RunFilter(filter, in, out), Kx_IoNeedOut);
    EXPECT_FALSE(filter->consumed || filter->produced);

    out->rp = out->wp = out->base;
    EXPECT_EQ(Kx_RunFilter(filter, in, out), Kx_IoNeedIn);
    EXPECT_EQ(filter->count, 6);
    EXPECT_EQ(out->eof, 0);

    in->eof = 1;
    EXPECT_EQ(Kx_RunFilter(filter, in, out), Kx_IoDone);
    EXPECT_EQ(out->eof, 1);
    Kx_DropBuffer(in);
    Kx_DropBuffer(out);
    Kx_DropFilter(filter);
}

TEST(FilterFramework, ErrorsSetEndOfDataAndDropCallsTheFilter)
{
    static int dropped = 0;
    TestFilter* filter = nullptr;
    ASSERT_EQ(Kx_NewFilterRecord(&filter, ProcessPicky, [](Kx_Filter*) { dropped++; }), nullptr);
    Kx_Buffer* in = nullptr;
    Kx_Buffer* out = nullptr;
    ASSERT_EQ(Kx_NewBufferWithData(&in, "abX", 3), nullptr);
    ASSERT_EQ(Kx_NewBuffer(&out, 16), nullptr);
    EXPECT_EQ(TakeMessage(Kx_RunFilter(&filter->header, in, out)), "Syntax Error in picky filter");
    EXPECT_EQ(out->eof, 1);
    EXPECT_EQ(filter->header.count, 2);
    Kx_KeepFilter(&filter->header);
    Kx_DropFilter(&filter->header);
    EXPECT_EQ(dropped, 0);
    Kx_DropFilter(&filter->header);
    EXPECT_EQ(dropped, 1);
    Kx_DropBuffer(in);
    Kx_DropBuffer(out);
}

TEST(FilterFramework, ReadingByteByByte)
{
    const std::string data = Pattern(2000);
    for (const FilterKind& kind : kKinds) {
        Kx_Stream* stream = Through(NewFilter(kind.process, 100000), OpenReadBytes(data), Kx_ModeRead, 3);
        std::string got;
        for (int c; (c = Kx_ReadByte(stream)) >= 0;) {
            ASSERT_EQ(Kx_PeekByte(stream) < 0, got.size() + 1 == data.size());
            got += char(c);
        }
        EXPECT_EQ(got, data) << kind.name;
        Kx_DropStream(stream);
    }
}

namespace {

// Reads `data` through source -> pass-through (input split) -> filter under
// test (output split) in blocks of split.block; answers what arrived.
std::string ReadThrough(const FilterKind& kind, const Split& split, const std::string& data)
{
    const long cap = 20 * long(data.size()) + 1000;
    Kx_Stream* input = Through(NewFilter(ProcessPassThrough, cap), OpenReadBytes(data), Kx_ModeRead, split.inputSize);
    Kx_Stream* stream = Through(NewFilter(kind.process, cap), input, Kx_ModeRead, split.outputSize);
    std::string got;
    std::string block(size_t(split.block), '\0');
    for (;;) {
        int n = Kx_Read(stream, block.data(), split.block);
        if (n < 0) {
            ADD_FAILURE() << kind.name << " " << TakeMessage(Kx_StreamError(stream));
            break;
        }
        got.append(block, 0, size_t(n));
        if (n < split.block)
            break;
    }
    EXPECT_EQ(Kx_Tell(stream), int64_t(got.size())) << kind.name;
    EXPECT_EQ(stream->filter->count, int64_t(got.size())) << kind.name;
    Kx_DropStream(stream);
    return got;
}

// Writes `data` through filter under test (input split) -> pass-through
// (output split) -> memory buffer in blocks of split.block, closes the
// stream and answers what arrived.
std::string WriteThrough(const FilterKind& kind, const Split& split, const std::string& data)
{
    const long cap = 20 * long(data.size()) + 1000;
    Kx_Buffer* sink = nullptr;
    EXPECT_EQ(Kx_NewBuffer(&sink, 1), nullptr);
    Kx_Stream* target = nullptr;
    EXPECT_EQ(Kx_OpenBuffer(&target, sink, Kx_ModeWrite), nullptr);
    Kx_Stream* output = Through(NewFilter(ProcessPassThrough, cap), target, Kx_ModeWrite, split.outputSize);
    Kx_Stream* stream = Through(NewFilter(kind.process, cap), output, Kx_ModeWrite, split.inputSize);
    for (size_t done = 0; done < data.size(); done += size_t(split.block)) {
        int n = int(std::min(data.size() - done, size_t(split.block)));
        int written = Kx_Write(stream, data.data() + done, n);
        if (written != n) {
            ADD_FAILURE() << kind.name << " wrote " << written << " of " << n;
            break;
        }
    }
    Kx_Error* error = Kx_CloseStream(stream);
    EXPECT_EQ(error, nullptr) << kind.name << " " << TakeMessage(error);
    EXPECT_EQ(stream->filter->count, int64_t(data.size())) << kind.name;
    Kx_DropStream(stream);
    std::string got(reinterpret_cast<char*>(sink->base), size_t(sink->wp - sink->base));
    Kx_DropBuffer(sink);
    return got;
}

}  // namespace

TEST(FilterFramework, ReadingDeliversEveryByteForEverySplit)
{
    const std::string data = Pattern(3000);
    for (const FilterKind& kind : kKinds)
        for (const Split& split : kSplits)
            EXPECT_EQ(ReadThrough(kind, split, data), data) << kind.name << " in " << split.inputSize << " out "
                                                            << split.outputSize << " block " << split.block;
}

TEST(FilterFramework, WritingDeliversEveryByteForEverySplit)
{
    const std::string data = Pattern(3000);
    for (const FilterKind& kind : kKinds)
        for (const Split& split : kSplits)
            EXPECT_EQ(WriteThrough(kind, split, data), data) << kind.name << " in " << split.inputSize << " out "
                                                             << split.outputSize << " block " << split.block;
}

// Every combination of small buffer sizes on both sides of the filter, with
// blocks smaller than, equal to and larger than the buffers.
TEST(FilterFramework, EverySmallSplitReadingAndWriting)
{
    const std::string data = Pattern(97);
    for (const FilterKind& kind : kKinds) {
        for (size_t inputSize = 1; inputSize <= 9; inputSize++) {
            for (size_t outputSize = 1; outputSize <= 9; outputSize++) {
                for (int block : {1, 4, 9, 100}) {
                    const Split split{inputSize, outputSize, block};
                    ASSERT_EQ(ReadThrough(kind, split, data), data)
                        << "reading " << kind.name << " in " << inputSize << " out " << outputSize << " block " << block;
                    ASSERT_EQ(WriteThrough(kind, split, data), data)
                        << "writing " << kind.name << " in " << inputSize << " out " << outputSize << " block " << block;
                }
            }
        }
    }
}

TEST(FilterFramework, FilterAskingForInputAfterTheEndFails)
{
    Kx_Stream* stream = Through(NewFilter(ProcessGreedy, 1000), OpenReadBytes("abc"), Kx_ModeRead, 16);
    char bytes[4];
    EXPECT_EQ(Kx_Read(stream, bytes, 4), -1);
    EXPECT_EQ(TakeMessage(Kx_StreamError(stream)), "ioerror: filter wants input past the end of data");
    Kx_DropStream(stream);

    Kx_Buffer* sink = nullptr;
    ASSERT_EQ(Kx_NewBuffer(&sink, 16), nullptr);
    Kx_Stream* target = nullptr;
    ASSERT_EQ(Kx_OpenBuffer(&target, sink, Kx_ModeWrite), nullptr);
    stream = Through(NewFilter(ProcessGreedy, 1000), target, Kx_ModeWrite, 16);
    EXPECT_EQ(Kx_Write(stream, "abc", 3), 3);
    EXPECT_EQ(TakeMessage(Kx_CloseStream(stream)), "ioerror: filter wants input past the end of data");
    Kx_DropStream(stream);
    Kx_DropBuffer(sink);
}

TEST(FilterFramework, BadDataFailsTheStream)
{
    Kx_Stream* stream = Through(NewFilter(ProcessPicky, 0), OpenReadBytes("abcXdef"), Kx_ModeRead, 2);
    char bytes[8];
    EXPECT_EQ(Kx_Read(stream, bytes, 8), -1);
    EXPECT_EQ(Kx_ReadFill(stream), -1);
    EXPECT_EQ(TakeMessage(Kx_StreamError(stream)), "Syntax Error in picky filter");
    Kx_DropStream(stream);
}
