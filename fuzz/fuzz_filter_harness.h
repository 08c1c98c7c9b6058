// Shared by the filter fuzz targets: runs a filter over the fuzzer's bytes the
// way the stream framework does (tests/engine/filter_feed.h) and traps on any
// breach of the process contract, on a hang, and on a filter whose output
// depends on how its input and output were split.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <zlib.h>

#include "../tests/engine/filter_feed.h"
#include "kx_filters.h"
#include "kx_object.h"

namespace fuzzfilter {

using Maker = std::function<Kx_Filter*()>;

inline void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// One run over `input`; any breach of the filter contract traps.
inline filterfeed::FeedResult Feed(Kx_Filter* filter, const std::string& input, size_t inChunk, size_t outRoom)
{
    return filterfeed::Feed(filter, input, inChunk, outRoom, [](const char*) { __builtin_trap(); });
}

// Runs fresh filters over the data whole and in small pieces into small
// steps; both runs must agree. A chain of filters may meet an error of one
// filter or the end of another first, depending on how the data arrives:
// `chained` then only asks two finished runs to agree.
inline filterfeed::FeedResult RunBothWays(const Maker& make, const std::string& input, size_t smallIn,
                                          size_t smallOut, bool chained = false)
{
    Kx_Filter* first = make();
    if (!first)
        return {};
    const filterfeed::FeedResult whole = Feed(first, input, std::max<size_t>(input.size(), 1), 8192);
    Kx_DropFilter(first);
    Kx_Filter* second = make();
    Check(second != nullptr);
    const filterfeed::FeedResult pieces = Feed(second, input, std::max<size_t>(smallIn, 1),
                                               std::max<size_t>(smallOut, 1));
    Kx_DropFilter(second);
    if (chained && !(whole.done && pieces.done))
        return whole;
    Check(whole.done == pieces.done && whole.error == pieces.error && whole.output == pieces.output);
    return whole;
}

// A parameter dictionary of integers, released with the object.
class Params {
public:
    Params() : dict_(new Kx_Dict(0)) {}
    ~Params() { Kx_DropObject(dict_); }
    Params(const Params&) = delete;
    Params& operator=(const Params&) = delete;
    Params& Int(const char* key, int value)
    {
        Kx_Object* number = new Kx_Numeric(int32_t{value});
        Check(Kx_Dict::PutName(dict_, key, number) == nullptr);
        Kx_DropObject(number);
        return *this;
    }
    Params& Bool(const char* key, bool value)
    {
        Kx_Object* flag = new Kx_Bool(value ? 1 : 0);
        Check(Kx_Dict::PutName(dict_, key, flag) == nullptr);
        Kx_DropObject(flag);
        return *this;
    }
    Kx_Dict* dict() const { return dict_; }

private:
    Kx_Dict* dict_;
};

// The fuzzer's bytes: a few leading bytes choose settings, the rest is data.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // The next setting byte (0 once the bytes run out).
    int Byte()
    {
        if (size_ == 0)
            return 0;
        --size_;
        return *data_++;
    }
    std::string Rest() const { return std::string(reinterpret_cast<const char*>(data_), size_); }

private:
    const uint8_t* data_;
    size_t size_;
};

// Spoils valid encoded data the way damaged files are spoilt: one byte
// flipped at `where` (when `damage`), and the data cut short there (when `cut`).
inline void DamageAndCut(std::string& bytes, bool damage, bool cut, int where, int flip)
{
    if (damage && !bytes.empty())
        bytes[size_t(where) % bytes.size()] ^= static_cast<char>(flip | 1);
    if (cut)
        bytes.resize(size_t(where) % (bytes.size() + 1));
}

// Makes a filter with a (constructor, dictionary) signature.
inline Maker MakerOf(Kx_Error* (*constructor)(Kx_Filter**, Kx_Dict*), Kx_Dict* params = nullptr)
{
    return [constructor, params]() -> Kx_Filter* {
        Kx_Filter* filter = nullptr;
        Kx_Error* error = constructor(&filter, params);
        Kx_DropError(error);
        return error ? nullptr : filter;
    };
}

// `head` followed by `tail` in a pipeline.
inline Maker Joined(const Maker& head, const Maker& tail)
{
    return [head, tail]() -> Kx_Filter* {
        Kx_Filter* first = head();
        if (!first)
            return nullptr;
        Kx_Filter* second = tail();
        if (!second) {
            Kx_DropFilter(first);
            return nullptr;
        }
        Kx_Filter* pipe = nullptr;
        Check(Kx_NewPipeline(&pipe, first, second) == nullptr);
        Kx_DropFilter(first);
        Kx_DropFilter(second);
        return pipe;
    };
}

// The whole of `data` deflated (zlib or raw) or inflated (into at most
// `room` bytes) by zlib itself, in one call.
inline std::string ZlibWhole(const std::string& data, bool raw, bool compress, size_t room = 0)
{
    z_stream stream{};
    const int bits = raw ? -MAX_WBITS : MAX_WBITS;
    Check((compress ? deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY)
                    : inflateInit2(&stream, bits)) == Z_OK);
    std::string out(compress ? deflateBound(&stream, data.size()) : room, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    Check((compress ? deflate(&stream, Z_FINISH) : inflate(&stream, Z_FINISH)) == Z_STREAM_END);
    out.resize(stream.total_out);
    compress ? deflateEnd(&stream) : inflateEnd(&stream);
    return out;
}

// The whole test of a decoder without parameters: two setting bytes choose
// the small pieces, the rest is its input.
inline int FuzzPlainDecoder(Kx_Error* (*constructor)(Kx_Filter**, Kx_Dict*), const uint8_t* data, size_t size)
{
    Input input(data, size);
    const int smallIn = input.Byte() % 16;
    const int smallOut = input.Byte() % 8;
    RunBothWays(MakerOf(constructor), input.Rest(), smallIn, smallOut);
    return 0;
}

}  // namespace fuzzfilter
