// The test driver for stream filters: runs a filter over its input split in
// every way that matters (filter_feed.h plays the framework's part) and
// expects the same bytes from each split, plus the helpers the filter tests
// share: parameter dictionaries and reference data from outside tools.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "filter_feed.h"
#include "kx_filters.h"

namespace filtertest {

// Makes a fresh filter (nullptr on failure, reported as a test failure).
using FilterMaker = std::function<Kx_Filter*()>;

using RunResult = filterfeed::FeedResult;

// Runs `filter` (not released) over `input`: `inChunk` new bytes each time
// it asks for input, `outRoom` bytes of room per step; a breach of the
// filter contract is a test failure.
RunResult Feed(Kx_Filter* filter, const std::string& input, size_t inChunk, size_t outRoom);

// Runs a fresh filter for every split of the input into pieces of 1, 7,
// 8,192 bytes and whole, each into output steps of 1, 3, `rowBytes` and
// 8,192 bytes, and expects every run to give the same output and error as the
// whole input in one 8,192-byte step. When the input or the output reaches
// `maxSmallInput` bytes, one-byte pieces and outputs below 8 bytes are
// skipped to keep the test fast. Returns the result of that reference run.
RunResult RunAllSplits(const FilterMaker& make, const std::string& input, size_t rowBytes = 16,
                       size_t maxSmallInput = 1 << 16);

// RunAllSplits, expecting the filter to finish without an error.
RunResult Decode(const FilterMaker& make, const std::string& input, size_t rowBytes = 16);

// A parameter dictionary for the constructors, released with the object.
class Params {
public:
    Params();
    ~Params();
    Params(const Params&) = delete;
    Params& operator=(const Params&) = delete;

    Params& Int(const char* key, int value);
    Params& Real(const char* key, double value);
    Params& Bool(const char* key, bool value);
    Params& Name(const char* key, const char* value);
    Kx_Dict* dict() const { return dict_; }

private:
    Params& Put(const char* key, class Kx_Object* value);
    Kx_Dict* dict_;
};

// Helpers for filters built from a constructor and (optional) parameters.
FilterMaker Maker(Kx_Error* (*constructor)(Kx_Filter**, Kx_Dict*), const Params* params = nullptr);

// Runs an outside tool (no shell) and returns what it wrote on standard
// output; a failure to run or a non-zero exit is a test failure.
std::string Tool(const std::vector<std::string>& argv, const std::string& input = {});

// `data` encoded by Ghostscript's PostScript filter `filter`, for example
// "<< /EarlyChange 0 >> /LZWEncode" or "/ASCII85Encode".
std::string GhostscriptEncode(const std::string& filter, const std::string& data);

// ImageMagick's convert tool (Debian's own binary name when it is there).
std::string ImageMagick();

// The one strip of a TIFF file and the file's predictor tag (1 when absent).
struct TiffStrip {
    int predictor = 0;
    std::string data;
};
TiffStrip ReadTiffStrip(const std::string& path);

// Bytes from integers, and a few data patterns.
std::string Bytes(std::initializer_list<int> values);
std::string SampleText(size_t size);     // compressible text
std::string NoiseBytes(size_t size, unsigned seed);  // incompressible bytes

}  // namespace filtertest
