/*
 * Implements the filter test driver and its helpers. Feed hands the work to filterfeed::Feed and
 * reports each contract breach as a gtest failure labelled with the split. RunAllSplits asks a
 * FilterMaker for a fresh filter on every run and compares each split with one whole-input
 * reference run; Decode also expects that run to finish cleanly. Params owns a Kx_Dict that the
 * lambda from Maker passes to the constructor, so the Params must outlive the maker. The rest
 * build reference data with outside tools (Ghostscript, ImageMagick, python3) and repeatable byte
 * patterns.
 */
#include "filter_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "kx_object.h"
#include "test_support.h"

namespace filtertest {

RunResult Feed(Kx_Filter* filter, const std::string& input, size_t inChunk, size_t outRoom)
{
    // Each breach becomes a non-fatal failure, so the run goes on and its partial result is still
    // returned.
    return filterfeed::Feed(filter, input, inChunk, outRoom, [&](const char* breach) {
        ADD_FAILURE() << breach << " (pieces of " << inChunk << ", room " << outRoom << ")";
    });
}

RunResult RunAllSplits(const FilterMaker& make, const std::string& input, size_t rowBytes,
                       size_t maxSmallInput)
{
    // A fresh filter per run keeps state from one split out of the next. A failed construction
    // gives a default-constructed RunResult.
    auto runOnce = [&](size_t inChunk, size_t outRoom) {
        Kx_Filter* filter = make();
        if (!filter) {
            ADD_FAILURE() << "filter not made";
            return RunResult{};
        }
        RunResult result = Feed(filter, input, inChunk, outRoom);
        Kx_DropFilter(filter);
        return result;
    };
    // The reference run takes the whole input in one piece; the max with 1 keeps the piece size
    // nonzero for empty input.
    const RunResult reference = runOnce(std::max<size_t>(input.size(), 1), 8192);
    // Both sizes must be below the limit. Example: with the default 65536, a 20000-byte input that
    // decodes to 70000 bytes is not small.
    const bool small = input.size() < maxSmallInput && reference.output.size() < maxSmallInput;
    for (size_t inChunk : {size_t{1}, size_t{7}, size_t{8192}}) {
        // The grid has 12 runs. When the data is not small, pieces of 1 byte and rooms of 1, 3 or
        // a rowBytes below 8 are skipped.
        for (size_t outRoom : {size_t{1}, size_t{3}, std::max<size_t>(rowBytes, 1), size_t{8192}}) {
            if (!small && (inChunk == 1 || outRoom < 8))
                continue;
            const RunResult result = runOnce(inChunk, outRoom);
            EXPECT_EQ(result.output, reference.output) << "in " << inChunk << ", out " << outRoom;
            EXPECT_EQ(result.error, reference.error) << "in " << inChunk << ", out " << outRoom;
            EXPECT_EQ(result.done, reference.done) << "in " << inChunk << ", out " << outRoom;
        }
    }
    return reference;
}

RunResult Decode(const FilterMaker& make, const std::string& input, size_t rowBytes)
{
    RunResult result = RunAllSplits(make, input, rowBytes);
    EXPECT_EQ(result.error, "");
    EXPECT_TRUE(result.done);
    return result;
}

// Copying is deleted, so only one destructor drops this dictionary.
Params::Params() : dict_(new Kx_Dict(0)) {}

Params::~Params()
{
    Kx_DropObject(dict_);
}

Params& Params::Put(const char* key, Kx_Object* value)
{
    // Ownership of `value` passes in here. The caller's reference is dropped after PutName, and an
    // error from PutName is a failure and is released.
    Kx_Error* error = Kx_Dict::PutName(dict_, key, value);
    EXPECT_EQ(error, nullptr);
    Kx_DropError(error);
    Kx_DropObject(value);
    return *this;
}

Params& Params::Int(const char* key, int value)
{
    // The int32_t picks the integer numeric, distinct from Real's double.
    return Put(key, new Kx_Numeric(int32_t{value}));
}

Params& Params::Real(const char* key, double value)
{
    return Put(key, new Kx_Numeric(value));
}

Params& Params::Bool(const char* key, bool value)
{
    return Put(key, new Kx_Bool(value ? 1 : 0));
}

Params& Params::Name(const char* key, const char* value)
{
    return Put(key, new Kx_Name(value));
}

FilterMaker Maker(Kx_Error* (*constructor)(Kx_Filter**, Kx_Dict*), const Params* params)
{
    // The lambda captures `params` as a pointer and reads its dictionary on every call.
    return [constructor, params]() -> Kx_Filter* {
        Kx_Filter* filter = nullptr;
        Kx_Error* error = constructor(&filter, params ? params->dict() : nullptr);
        if (error) {
            ADD_FAILURE() << "constructor failed: " << error->message;
            Kx_DropError(error);
            return nullptr;
        }
        return filter;
    };
}

std::string Tool(const std::vector<std::string>& argv, const std::string& input)
{
    const testsupport::ProcessResult result = testsupport::RunProcess(argv, input);
    // A non-zero exit is only a failure; whatever the tool wrote is still returned.
    EXPECT_EQ(result.exitCode, 0) << argv[0] << " failed: " << result.err;
    return result.out;
}

std::string GhostscriptEncode(const std::string& filter, const std::string& data)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("in.bin"), data);
    // The program copies the input in 4096-byte strings through the encoding filter. The loop
    // exits when readstring returns false at end of file, and closefile makes the filter write its
    // end. -dNOSAFER lets the program open these files.
    const std::string program =
        "/in (" + dir.file("in.bin") + ") (r) file def\n"
        "/out (" + dir.file("out.bin") + ") (w) file " + filter + " filter def\n"
        "/chunk 4096 string def\n"
        "{ in chunk readstring exch out exch writestring not { exit } if } loop\n"
        "out closefile\n";
    testsupport::WriteFile(dir.file("encode.ps"), program);
    Tool({"gs", "-q", "-dNODISPLAY", "-dNOPAUSE", "-dBATCH", "-dNOSAFER", dir.file("encode.ps")});
    return testsupport::ReadFile(dir.file("out.bin"));
}

std::string ImageMagick()
{
    return testsupport::HaveTool("convert-im6.q16") ? "convert-im6.q16" : "convert";
}

TiffStrip ReadTiffStrip(const std::string& path)
{
    // Prints the predictor tag on a line of its own, then the strip.
    static const char* const script =
        "import sys, struct\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "e = '<' if d[:2] == b'II' else '>'\n"
        "ifd, = struct.unpack(e + 'I', d[4:8])\n"
        "n, = struct.unpack(e + 'H', d[ifd:ifd + 2])\n"
        "tags = {}\n"
        "for i in range(n):\n"
        "    tag, typ, cnt, val = struct.unpack(e + 'HHII', d[ifd + 2 + 12 * i:ifd + 14 + 12 * i])\n"
        "    if typ == 3 and cnt == 1: val = struct.unpack(e + 'H', d[ifd + 10 + 12 * i:ifd + 12 + 12 * i])[0]\n"
        "    tags[tag] = (cnt, val)\n"
        "assert tags[273][0] == 1, 'one strip expected'\n"
        "start, size = tags[273][1], tags[279][1]\n"
        "sys.stdout.buffer.write(b'%d\\n' % tags.get(317, (1, 1))[1] + d[start:start + size])\n";
    const std::string out = Tool({"python3", "-c", script, path});
    TiffStrip strip;
    // Only the first newline counts, since the strip bytes can hold newlines.
    const size_t line = out.find('\n');
    if (line == std::string::npos) {
        ADD_FAILURE() << "no strip in " << path;
        // Without a newline the strip keeps its default predictor of 0 and no data.
        return strip;
    }
    strip.predictor = std::stoi(out.substr(0, line));
    strip.data = out.substr(line + 1);
    return strip;
}

std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int v : values)
        bytes.push_back(static_cast<char>(v));
    return bytes;
}

std::string SampleText(size_t size)
{
    static const char* const words[] = {"stream ", "endstream ", "obj ", "0 R ", "/Type /Page ",
                                        "<< /Length 42 >> ", "BT /F1 12 Tf ", "(Hello) Tj ", "ET\n"};
    std::string text;
    // The fixed seed gives the same text on every run; resize can cut the last word short.
    std::mt19937 random(7);
    while (text.size() < size)
        text += words[random() % (sizeof words / sizeof words[0])];
    text.resize(size);
    return text;
}

std::string NoiseBytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

}  // namespace filtertest
