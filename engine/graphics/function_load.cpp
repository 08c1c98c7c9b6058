// Reading function records from a document's function dictionaries and
// streams. Every count and number is checked before it sizes or indexes
// anything.
#include "function_internal.h"
#include "kx_stream.h"
#include "kx_xref.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Limits shared by one whole tree of functions, so that sub-functions named
// many times over cannot multiply the work or the memory.
enum { kMaxFunctionsPerTree = 1024 };

// Samples one evaluation of a sampled function may read (all outputs).
const int64_t kMaxCornerReads = int64_t{1} << 16;

// One budget is shared by the whole tree and passed down through LoadAtDepth. functionsLeft falls
// with each load attempt, and sampleEntriesLeft falls by each accepted sample table's entries.
struct LoadBudget {
    int functionsLeft = kMaxFunctionsPerTree;
    int64_t sampleEntriesLeft = Kx_MaxSampleEntries;
};

// The only widths /BitsPerSample may take.
const int kSampleWidths[] = {1, 2, 4, 8, 12, 16, 24, 32};

Kx_Error* Bad(const char* why) {
    return Kx_NewError("Syntax Error: function: %s", why);
}

Kx_Error* OutOfRange(const char* why) {
    return Kx_NewError("rangecheck: function: %s", why);
}

// Holds one reference and releases it at the end of the scope.
struct ObjectRef {
    // The destructor drops whatever reference is held, so every early return releases it without
    // further code.
    Kx_Object* object = nullptr;
    ~ObjectRef() {
        if (object)
            Kx_DropObject(object);
    }
};

// Reads `key` (resolved) as an array of finite numbers into values[0 ..
// capacity); *count receives its length. A missing key gives *count = 0; an
// entry that is no array, too long an array or an item that is no finite
// number is an error.
Kx_Error* ReadNumbers(Kx_Xref* xref, Kx_Object* dict, const char* key, double* values, int capacity, int* count) {
    *count = 0;
    // A missing key is not an error here. Callers that need the key check the count or the key
    // itself.
    Kx_Object* item = Kx_Dict::Get(dict, key);
    if (!item)
        return nullptr;
    ObjectRef array{Kx_Resolve(item, xref)};
    if (!Kx_IsArray(array.object))
        return Kx_NewError("Syntax Error: function: /%s is not an array", key);
    int32_t length = Kx_Array::Length(array.object);
    // The length is checked before anything is written, so values never receives more than
    // capacity entries.
    if (length > capacity)
        return Kx_NewError("rangecheck: function: /%s has too many entries", key);
    for (int32_t i = 0; i < length; i++) {
        ObjectRef number{Kx_Resolve(Kx_Array::Get(array.object, i), xref)};
        // The value is taken before the numeric check but stored only when the object is numeric
        // and the value finite, so NaN and infinities are refused.
        double value = Kx_ToReal(number.object);
        if (!Kx_IsNumeric(number.object) || !std::isfinite(value))
            return Kx_NewError("Syntax Error: function: /%s holds something other than a number", key);
        values[i] = value;
    }
    *count = length;
    return nullptr;
}

// Reads `key` as pairs (min, max) with min <= max; *pairs receives their
// number, 0 when the key is missing.
Kx_Error* ReadPairs(Kx_Xref* xref, Kx_Object* dict, const char* key, double (*pairs)[2], int capacity,
                    int* pairCount) {
    double values[2 * Kx_MaxStitchFunctions];
    int count = 0;
    if (Kx_Error* error = ReadNumbers(xref, dict, key, values, 2 * capacity, &count))
        return error;
    if (count % 2 != 0)
        return Kx_NewError("Syntax Error: function: /%s has an odd number of entries", key);
    // The flat list is split in order: [0 1 0 2] gives the pairs (0, 1) and (0, 2).
    for (int i = 0; i < count / 2; i++) {
        pairs[i][0] = values[2 * i];
        pairs[i][1] = values[2 * i + 1];
    }
    *pairCount = count / 2;
    return nullptr;
}

// Domain and Range into the record: m and n of 1 .. 32, min <= max.
Kx_Error* ReadDomainAndRange(Kx_Xref* xref, Kx_Object* dict, Kx_Function* function, bool rangeRequired) {
    int m = 0, n = 0;
    if (Kx_Error* error = ReadPairs(xref, dict, "Domain", function->domain, Kx_MaxFunctionInputs, &m))
        return error;
    // Every function type needs a /Domain.
    if (m == 0)
        return Bad("no /Domain");
    for (int i = 0; i < m; i++) {
        if (function->domain[i][0] > function->domain[i][1])
            return OutOfRange("/Domain minimum above maximum");
    }
    if (Kx_Error* error = ReadPairs(xref, dict, "Range", function->range, Kx_MaxFunctionOutputs, &n))
        return error;
    // /Range may be omitted only when the caller allows it. The exponential and stitching loaders
    // allow it, and they derive n themselves afterwards.
    if (n == 0 && rangeRequired)
        return Bad("no /Range");
    for (int j = 0; j < n; j++) {
        if (function->range[j][0] > function->range[j][1])
            return OutOfRange("/Range minimum above maximum");
    }
    // m and n are set only after every check passes, although the pair arrays are already filled.
    // On failure the whole record is dropped anyway.
    function->m = m;
    function->n = n;
    function->hasRange = n > 0;
    return nullptr;
}

// Opens the function's stream and reads at most `capacity` bytes of decoded
// data into a new block (*out, std::free); *got receives their number. The
// block grows with the data that arrives, so a large count in a dictionary
// over a short stream costs no more than the stream.
Kx_Error* ReadStreamPrefix(Kx_Xref* xref, Kx_Object* ref, size_t capacity, unsigned char** out, size_t* got) {
    *out = nullptr;
    *got = 0;
    // Keeping the capacity below INT32_MAX guarantees that each read size fits Kx_Read's int
    // count.
    if (capacity > INT32_MAX - 1)
        return OutOfRange("stream data too long");
    Kx_Stream* stream = nullptr;
    if (Kx_Error* error = Kx_OpenStreamRef(&stream, xref, ref))
        return error;
    const size_t firstChunk = 65536;
    unsigned char* bytes = nullptr;
    size_t size = 0;
    size_t filled = 0;
    Kx_Error* error = nullptr;
    for (;;) {
        if (filled == size) {
            // The block doubles from 64 KiB but never exceeds the capacity. For example, a
            // capacity of 100000 gives 65536 bytes and then 100000.
            size_t grown = size == 0 ? firstChunk : size * 2;
            if (grown > capacity)
                grown = capacity;
            auto* larger = static_cast<unsigned char*>(std::realloc(bytes, grown + 1));
            if (!larger) {
                error = Kx_OutOfMemory;
                break;
            }
            bytes = larger;
            size = grown;
        }
        int want = static_cast<int>(size - filled);
        // A negative count reports a stream error. That error is returned after the stream is
        // dropped and the block freed.
        int count = want > 0 ? Kx_Read(stream, bytes + filled, want) : 0;
        if (count < 0) {
            error = Kx_StreamError(stream);
            break;
        }
        filled += static_cast<size_t>(count);
        // A short read is the end of the data.
        if (count < want || filled == capacity)
            break;
    }
    Kx_DropStream(stream);
    if (error) {
        std::free(bytes);
        return error;
    }
    *out = bytes;
    *got = filled;
    return nullptr;
}

// Exactly `count` bytes of the decoded stream; shorter data is an error.
Kx_Error* ReadStreamBytes(Kx_Xref* xref, Kx_Object* ref, size_t count, unsigned char** out) {
    size_t got = 0;
    if (Kx_Error* error = ReadStreamPrefix(xref, ref, count, out, &got))
        return error;
    // Anything short of the exact count frees the block and reports both numbers.
    if (got == count)
        return nullptr;
    std::free(*out);
    *out = nullptr;
    return Kx_NewError("rangecheck: function: stream holds %zu of %zu bytes", got, count);
}

// The whole decoded stream as text (at most Kx_MaxCalcProgram * 16 bytes,
// more than any program the compiler accepts needs).
Kx_Error* ReadStreamText(Kx_Xref* xref, Kx_Object* ref, unsigned char** out, size_t* length) {
    const size_t limit = size_t{Kx_MaxCalcProgram} * 16;
    // Asking for one byte more than the limit tells a program of exactly limit bytes apart from a
    // longer one.
    if (Kx_Error* error = ReadStreamPrefix(xref, ref, limit + 1, out, length))
        return error;
    if (*length <= limit)
        return nullptr;
    std::free(*out);
    *out = nullptr;
    return Bad("calculator program too long");
}

// Sample `index` of a packed big-endian bit string of `bits`-wide samples.
uint32_t ReadSample(const unsigned char* data, uint64_t index, int bits) {
    // The sample's offset in bits. For example, index 5 at 12 bits starts at bit 60, halfway
    // through byte 7.
    uint64_t bit = index * static_cast<uint64_t>(bits);
    if (bits % 8 == 0) {
        // Whole-byte widths assemble bytes most significant first. A 16-bit sample at index 3
        // reads bytes 6 and 7.
        const unsigned char* p = data + bit / 8;
        uint32_t value = 0;
        for (int i = 0; i < bits / 8; i++)
            value = (value << 8) | p[i];
        return value;
    }
    // 1, 2, 4 and 12 bits: read bit by bit from the first one.
    uint32_t value = 0;
    for (int i = 0; i < bits; i++, bit++)
        value = (value << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1u);
    return value;
}

Kx_Error* LoadSampled(Kx_Xref* xref, Kx_Object* dict, Kx_Object* ref, Kx_Function* function, LoadBudget* budget) {
    if (Kx_Error* error = ReadDomainAndRange(xref, dict, function, true))
        return error;
    Kx_SampledPart& part = function->sampled;
    int m = function->m, n = function->n;
    for (int i = 0; i < m; i++) {
        // Interpolation needs a non-empty interval, so a minimum equal to the maximum, which
        // ReadDomainAndRange accepts, is refused here.
        if (!(function->domain[i][0] < function->domain[i][1]))
            return OutOfRange("sampled function with an empty /Domain");
    }

    double values[2 * Kx_MaxFunctionInputs];
    int count = 0;
    if (Kx_Error* error = ReadNumbers(xref, dict, "Size", values, Kx_MaxFunctionInputs, &count))
        return error;
    if (count != m)
        return Bad("/Size does not give one count per input");
    int64_t entries = n;
    for (int i = 0; i < m; i++) {
        // Each size must be a whole number from 1 to Kx_MaxSampleEntries, so the conversion below
        // is exact.
        if (values[i] != std::floor(values[i]) || values[i] < 1 || values[i] > double{Kx_MaxSampleEntries})
            return OutOfRange("/Size entry out of range");
        part.size[i] = static_cast<int32_t>(values[i]);
        // Checked at each step, so the product never overflows.
        entries *= part.size[i];
        if (entries > budget->sampleEntriesLeft)
            return OutOfRange("too many samples");
    }
    // An evaluation reads 2^k samples per output, k the inputs along which
    // the table has more than one sample; that work is bounded here.
    int interpolated = 0;
    for (int i = 0; i < m; i++)
        interpolated += part.size[i] > 1;
    // For example, three inputs with more than one sample each and two outputs read 2^3 * 2 = 16
    // samples.
    if ((int64_t{1} << interpolated) * n > kMaxCornerReads)
        return OutOfRange("sampled function interpolates along too many inputs");
    // The budget is charged only after both limits pass.
    budget->sampleEntriesLeft -= entries;

    ObjectRef bpsObject{Kx_Resolve(Kx_Dict::Get(dict, "BitsPerSample"), xref)};
    // A missing or non-numeric entry gives 0, which the width check below rejects.
    int bps = Kx_IsNumeric(bpsObject.object) ? Kx_ToInt(bpsObject.object) : 0;
    bool accepted = false;
    for (int width : kSampleWidths)
        accepted = accepted || width == bps;
    if (!accepted)
        return OutOfRange("/BitsPerSample not 1, 2, 4, 8, 12, 16, 24 or 32");
    part.bps = bps;

    if (Kx_Error* error = ReadNumbers(xref, dict, "Encode", values, 2 * m, &count))
        return error;
    if (count != 0 && count != 2 * m)
        return Bad("/Encode does not give one pair per input");
    for (int i = 0; i < m; i++) {
        part.encode[i][0] = count ? values[2 * i] : 0;
        // Without /Encode each input maps onto the whole table, from 0 to size - 1.
        part.encode[i][1] = count ? values[2 * i + 1] : part.size[i] - 1;
    }
    if (Kx_Error* error = ReadNumbers(xref, dict, "Decode", values, 2 * n, &count))
        return error;
    if (count != 0 && count != 2 * n)
        return Bad("/Decode does not give one pair per output");
    for (int j = 0; j < n; j++) {
        // Without /Decode the samples map onto /Range, which is required for this type.
        part.decode[j][0] = count ? values[2 * j] : function->range[j][0];
        part.decode[j][1] = count ? values[2 * j + 1] : function->range[j][1];
    }

    // Rounded up to whole bytes: 24 entries of 12 bits make 288 bits, or 36 bytes, and 5 entries
    // of 4 bits make 20 bits, or 3 bytes.
    uint64_t bytesNeeded = (static_cast<uint64_t>(entries) * static_cast<uint64_t>(bps) + 7) / 8;
    unsigned char* data = nullptr;
    if (Kx_Error* error = ReadStreamBytes(xref, ref, bytesNeeded, &data))
        return error;
    // The samples are unpacked into one uint32_t each, in stream order. The block belongs to the
    // record and is freed by Kx_DropFunction.
    part.samples = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(entries) * sizeof(uint32_t)));
    if (!part.samples) {
        std::free(data);
        return Kx_OutOfMemory;
    }
    for (int64_t i = 0; i < entries; i++)
        part.samples[i] = ReadSample(data, static_cast<uint64_t>(i), bps);
    std::free(data);
    return nullptr;
}

Kx_Error* LoadExponential(Kx_Xref* xref, Kx_Object* dict, Kx_Function* function) {
    if (Kx_Error* error = ReadDomainAndRange(xref, dict, function, false))
        return error;
    if (function->m != 1)
        return Bad("exponential function with more than one input");
    Kx_ExponentialPart& part = function->exponential;
    ObjectRef exponent{Kx_Resolve(Kx_Dict::Get(dict, "N"), xref)};
    // /N must be present and finite.
    if (!Kx_IsNumeric(exponent.object) || !std::isfinite(Kx_ToReal(exponent.object)))
        return Bad("exponential function without a number /N");
    part.exponent = Kx_ToReal(exponent.object);

    int count0 = 0, count1 = 0;
    if (Kx_Error* error = ReadNumbers(xref, dict, "C0", part.c0, Kx_MaxFunctionOutputs, &count0))
        return error;
    if (Kx_Error* error = ReadNumbers(xref, dict, "C1", part.c1, Kx_MaxFunctionOutputs, &count1))
        return error;
    // Defaults apply only when the key is missing. A present but empty array keeps its count of 0
    // and is refused below.
    if (count0 == 0 && !Kx_Dict::Get(dict, "C0")) {
        part.c0[0] = 0;
        count0 = 1;
    }
    if (count1 == 0 && !Kx_Dict::Get(dict, "C1")) {
        part.c1[0] = 1;
        count1 = 1;
    }
    if (count0 != count1 || count0 == 0)
        return Bad("/C0 and /C1 differ in length");
    // A given /Range must agree with the coefficients. Otherwise n is taken from /C0.
    if (function->hasRange && function->n != count0)
        return Bad("/Range does not match /C0");
    function->n = count0;
    return nullptr;
}

Kx_Error* LoadAtDepth(Kx_Function** out, Kx_Xref* xref, Kx_Object* object, int depth, LoadBudget* budget);

Kx_Error* LoadStitching(Kx_Xref* xref, Kx_Object* dict, Kx_Function* function, int depth, LoadBudget* budget) {
    if (Kx_Error* error = ReadDomainAndRange(xref, dict, function, false))
        return error;
    if (function->m != 1)
        return Bad("stitching function with more than one input");
    Kx_StitchingPart& part = function->stitching;
    ObjectRef functions{Kx_Resolve(Kx_Dict::Get(dict, "Functions"), xref)};
    if (!Kx_IsArray(functions.object))
        return Bad("stitching function without /Functions");
    int k = Kx_Array::Length(functions.object);
    // Between 1 and Kx_MaxStitchFunctions sub-functions.
    if (k < 1 || k > Kx_MaxStitchFunctions)
        return OutOfRange("number of stitched functions");

    int count = 0;
    if (Kx_Error* error = ReadNumbers(xref, dict, "Bounds", part.bounds, Kx_MaxStitchFunctions - 1, &count))
        return error;
    if (count != k - 1)
        return Bad("/Bounds does not give k - 1 bounds");
    double previous = function->domain[0][0];
    for (int i = 0; i < k - 1; i++) {
        // Bounds may repeat but must not fall. With the domain [0 1], /Bounds [0.3 0.7] cuts it
        // into three intervals, one per sub-function.
        if (part.bounds[i] < previous || part.bounds[i] > function->domain[0][1])
            return OutOfRange("/Bounds not ascending inside the domain");
        previous = part.bounds[i];
    }
    double encode[2 * Kx_MaxStitchFunctions];
    if (Kx_Error* error = ReadNumbers(xref, dict, "Encode", encode, 2 * k, &count))
        return error;
    // /Encode needs exactly one pair per sub-function.
    if (count != 2 * k)
        return Bad("/Encode does not give one pair per function");
    for (int i = 0; i < k; i++) {
        part.encode[i][0] = encode[2 * i];
        part.encode[i][1] = encode[2 * i + 1];
    }

    // Sub-functions are taken one by one, so a failure leaves part.k counting
    // exactly the ones held.
    int n = 0;
    for (int i = 0; i < k; i++) {
        Kx_Function* sub = nullptr;
        // Each sub-function loads one level deeper and draws on the same budget.
        if (Kx_Error* error = LoadAtDepth(&sub, xref, Kx_Array::Get(functions.object, i), depth + 1, budget))
            return error;
        // The sub-function is stored before its checks, so a later failure still releases it when
        // the record is dropped.
        part.functions[part.k++] = sub;
        if (sub->m != 1)
            return Bad("stitched function with more than one input");
        if (i == 0)
            n = sub->n;
        else if (sub->n != n)
            return Bad("stitched functions differ in their outputs");
    }
    // A given /Range must match the outputs shared by the sub-functions.
    if (function->hasRange && function->n != n)
        return Bad("/Range does not match the stitched functions");
    function->n = n;
    return nullptr;
}

Kx_Error* LoadCalculator(Kx_Xref* xref, Kx_Object* dict, Kx_Object* ref, Kx_Function* function) {
    if (Kx_Error* error = ReadDomainAndRange(xref, dict, function, true))
        return error;
    unsigned char* text = nullptr;
    size_t length = 0;
    if (Kx_Error* error = ReadStreamText(xref, ref, &text, &length))
        return error;
    Kx_CalculatorPart& part = function->calculator;
    // The text is freed whether or not compilation succeeds. The compiled program belongs to the
    // record.
    Kx_Error* error =
        Kx_CompileCalculator(&part.program, &part.programLength, reinterpret_cast<const char*>(text), length);
    std::free(text);
    return error;
}

Kx_Error* LoadAtDepth(Kx_Function** out, Kx_Xref* xref, Kx_Object* object, int depth, LoadBudget* budget) {
    *out = nullptr;
    // Depth and count are checked first. The budget is charged even for attempts that fail later.
    if (depth >= Kx_MaxFunctionDepth)
        return OutOfRange("functions nest too deeply");
    if (--budget->functionsLeft < 0)
        return OutOfRange("too many functions");
    if (!object)
        return Bad("missing function");
    ObjectRef dict;
    // An indirect object is resolved through the xref. A direct one gets an extra reference, so
    // the drop in ObjectRef balances in both cases.
    if (Kx_IsIndirect(object)) {
        if (Kx_Error* error = Kx_ResolveRef(&dict.object, xref, object))
            return error;
    } else {
        dict.object = Kx_KeepObject(object);
    }
    if (!Kx_IsDict(dict.object))
        return Bad("function is not a dictionary");
    // Only an indirect object can be a stream. It is looked up by its object number and
    // generation.
    bool isStream = Kx_IsIndirect(object) &&
                    Kx_IsStream(xref, Kx_ToObjectNumber(object), Kx_ToGeneration(object));

    ObjectRef typeObject{Kx_Resolve(Kx_Dict::Get(dict.object, "FunctionType"), xref)};
    // The type must be a whole number: 2.5 is refused, not truncated to 2.
    if (!Kx_IsNumeric(typeObject.object) || Kx_ToReal(typeObject.object) != Kx_ToInt(typeObject.object))
        return Bad("no integer /FunctionType");
    int type = Kx_ToInt(typeObject.object);
    if (type != Kx_FunctionSampled && type != Kx_FunctionExponential && type != Kx_FunctionStitching &&
        type != Kx_FunctionCalculator)
        return Kx_NewError("Syntax Error: function: unknown /FunctionType %d", type);
    if ((type == Kx_FunctionSampled || type == Kx_FunctionCalculator) && !isStream)
        return Bad("sampled or calculator function is not a stream");

    Kx_Function* function = Kx_NewFunction(type);
    if (!function)
        return Kx_OutOfMemory;
    Kx_Error* error = nullptr;
    switch (type) {
    case Kx_FunctionSampled:
        error = LoadSampled(xref, dict.object, object, function, budget);
        break;
    case Kx_FunctionExponential:
        error = LoadExponential(xref, dict.object, function);
        break;
    case Kx_FunctionStitching:
        error = LoadStitching(xref, dict.object, function, depth, budget);
        break;
    default:
        error = LoadCalculator(xref, dict.object, object, function);
        break;
    }
    // The record is dropped on failure and frees whatever its part already holds, such as samples
    // or loaded sub-functions.
    if (error) {
        Kx_DropFunction(function);
        return error;
    }
    *out = function;
    return nullptr;
}

}  // namespace

Kx_Error* Kx_LoadFunction(Kx_Function** out, Kx_Xref* xref, Kx_Object* object) {
    // Each top-level load gets a fresh budget.
    LoadBudget budget;
    return LoadAtDepth(out, xref, object, 0, &budget);
}
