// A test driver for stream filters. It plays the filter framework's part by
// hand: it feeds a filter its input in pieces of a chosen size into output
// buffers of a chosen size, gives more room when the filter cannot progress
// (as a refilling stream grows its buffer), checks the process contract on
// every step and turns a filter that never finishes into a test failure.
//
// Every step hands the filter fresh buffers that hold exactly the unread
// input and exactly the offered room, so reading or writing past either is
// caught by the address sanitizer, and a filter that keeps pointers into the
// buffers between calls is caught too.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "kx_filters.h"

namespace filtertest {

// Makes a fresh filter (nullptr on failure, reported as a test failure).
using FilterMaker = std::function<Kx_Filter*()>;

struct RunResult {
    std::string output;  // every byte the filter produced
    std::string error;   // the message of the error it answered, or empty
    bool done = false;   // it answered Kx_IoDone
    size_t unread = 0;   // input bytes fed to it but left unread at the end
    size_t steps = 0;    // process steps taken
};

// Runs `filter` (not released) over `input`: `inChunk` new bytes each time
// it asks for input, `outRoom` bytes of room per step.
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
