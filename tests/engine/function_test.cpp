// Function records: evaluation of sampled, exponential, stitching and
// calculator functions, calculator programs compiled from text (checked
// against Ghostscript running the same procedures), and functions read from
// small documents (checked against a shading rendered by pdftoppm).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "kx_function.h"
#include "load_fixtures.h"
#include "test_support.h"

namespace {

using enginetest::TakeMessage;

// Lets std::unique_ptr free a function record through Kx_DropFunction.
struct FunctionDropper {
    void operator()(Kx_Function* function) const { Kx_DropFunction(function); }
};
using FunctionPtr = std::unique_ptr<Kx_Function, FunctionDropper>;

// The message of an error, "" for success.
std::string Message(Kx_Error* error) {
    // TakeMessage is only called on a real error, so success reads as the empty string the tests
    // compare against.
    return error ? TakeMessage(error) : std::string();
}

FunctionPtr NewFunction(int32_t type, int m, int n) {
    FunctionPtr function(Kx_NewFunction(type));
    function->m = m;
    function->n = n;
    // Every input and output slot is set, not only the first m and n, so a test may raise the
    // counts later without meeting unset bounds.
    for (int i = 0; i < Kx_MaxFunctionInputs; i++) {
        function->domain[i][0] = 0;
        function->domain[i][1] = 1;
    }
    for (int j = 0; j < Kx_MaxFunctionOutputs; j++) {
        // A range of ±1e12 is wide enough that no test output is clamped unless the test narrows
        // it.
        function->range[j][0] = -1e12;
        function->range[j][1] = 1e12;
    }
    return function;
}

// A calculator function compiled from `text`; nullptr (with the message in
// *error) when the text is refused.
FunctionPtr Calculator(const std::string& text, int m, int n, std::string* error = nullptr) {
    FunctionPtr function = NewFunction(Kx_FunctionCalculator, m, n);
    // Compiles straight into the record's program and length fields.
    std::string message = Message(Kx_CompileCalculator(&function->calculator.program,
                                                       &function->calculator.programLength, text.data(),
                                                       text.size()));
    // The message is handed back before the null return, so a caller sees why the text was
    // refused.
    if (error)
        *error = message;
    if (!message.empty())
        return nullptr;
    return function;
}

// Evaluates with the record's m and n; outputs start as 777.
std::string Eval(Kx_Function* function, std::vector<double> inputs, std::vector<double>* outputs) {
    // Presetting 777 lets a test see which outputs evaluation wrote; a failed or no-op evaluation
    // leaves them at 777.
    outputs->assign(function->n, 777);
    // The counts come from the record, so this helper never trips the count check; the dispatch
    // test calls Kx_EvalFunction directly to do that.
    return Message(Kx_EvalFunction(function, inputs.data(), function->m, outputs->data(), function->n));
}

// --- dispatch ---------------------------------------------------------------

TEST(FunctionTest, ArgumentCountsMustMatchTheRecord) {
    FunctionPtr function = NewFunction(Kx_FunctionExponential, 1, 1);
    function->exponential.exponent = 1;
    function->exponential.c1[0] = 1;
    double in[2] = {0.5, 0.5};
    double out[2] = {0, 0};
    // Two inputs against a record whose m is 1.
    EXPECT_EQ(Message(Kx_EvalFunction(function.get(), in, 2, out, 1)),
              "rangecheck: function argument count mismatch");
    // Two outputs against an n of 1.
    EXPECT_EQ(Message(Kx_EvalFunction(function.get(), in, 1, out, 2)),
              "rangecheck: function argument count mismatch");
    EXPECT_EQ(Message(Kx_EvalFunction(function.get(), in, 1, out, 1)), "");
    // Exponent 1 and c1 1 pass x through, so 0.5 comes back.
    EXPECT_DOUBLE_EQ(out[0], 0.5);
}

TEST(FunctionTest, OtherTypesSucceedWithoutWritingOutputs) {
    // None of these numbers is a type this file builds; evaluation still succeeds and both outputs
    // stay 777.
    for (int type : {1, 5, -1}) {
        FunctionPtr function = NewFunction(type, 1, 2);
        std::vector<double> out;
        EXPECT_EQ(Eval(function.get(), {0.5}, &out), "") << type;
        EXPECT_EQ(out, (std::vector<double>{777, 777})) << type;
    }
}

// --- exponential --------------------------------------------------------------

TEST(FunctionTest, ExponentialInterpolatesClampsAndRefusesUndefinedPowers) {
    struct Case {
        double exponent;
        double d0, d1;
        bool hasRange;
        double x;
        double expected;  // first output: c0 0, c1 2
        std::string error;
    };
    // Each expected value is c0 + x^N (c1 - c0), with c0 0 and c1 2, after x is clamped to the
    // domain. Exponent 2 at x 0.5 gives 0.25 × 2 = 0.5, x 3 is clamped to 1 and gives 2, and
    // exponent -1 at x 0.5 gives 2 × 2 = 4. A square root of -0.25 and 0 to the power -1 are
    // refused.
    const Case cases[] = {
        {1, 0, 1, false, 0.25, 0.5, ""},
        {2, 0, 1, false, 0.5, 0.5, ""},
        {2, 0, 1, false, 3, 2, ""},           // clamped to the domain first
        {2, -1, 1, false, -0.5, 0.5, ""},     // integer exponent of a negative x
        {0.5, 0, 4, false, 4, 4, ""},         // no range: 2 + ... not clamped
        {0.5, 0, 4, true, 4, 1.5, ""},        // clamped to the range 0 .. 1.5
        {0.5, -1, 1, false, -0.25, 0, "rangecheck: exponential function"},
        {-1, 0, 1, false, 0, 0, "rangecheck: exponential function"},
        {-1, 0, 1, false, 0.5, 4, ""},
        {0, 0, 1, false, 0, 2, ""},           // 0^0 is 1
    };
    for (const Case& c : cases) {
        FunctionPtr function = NewFunction(Kx_FunctionExponential, 1, 2);
        function->domain[0][0] = c.d0;
        function->domain[0][1] = c.d1;
        function->exponential.exponent = c.exponent;
        function->exponential.c0[0] = 0;
        function->exponential.c1[0] = 2;
        // The second output has c0 = c1 = 1, so it is 1 whatever x is.
        function->exponential.c0[1] = 1;
        function->exponential.c1[1] = 1;
        // The range 0 .. 1.5 is set in every case but only takes effect when hasRange is true: the
        // square-root case at x 4 gives 4 without it and 1.5 with it.
        function->hasRange = c.hasRange;
        function->range[0][0] = 0;
        function->range[0][1] = 1.5;
        std::vector<double> out;
        EXPECT_EQ(Eval(function.get(), {c.x}, &out), c.error) << c.exponent << " " << c.x;
        if (c.error.empty()) {
            EXPECT_DOUBLE_EQ(out[0], c.expected) << c.exponent << " " << c.x;
            EXPECT_DOUBLE_EQ(out[1], 1);
        } else {
            // On error the first output keeps its preset value.
            EXPECT_EQ(out[0], 777);
        }
    }
}

// --- stitching -----------------------------------------------------------------

// y = x (exponent 1, c0 0, c1 1) over the domain 0 .. 100, not clamped.
FunctionPtr Identity() {
    FunctionPtr function = NewFunction(Kx_FunctionExponential, 1, 1);
    // The wide domain keeps the encoded values that Stitched passes in, up to 10 i + 1, from being
    // clamped by the sub-function.
    function->domain[0][1] = 100;
    function->exponential.exponent = 1;
    function->exponential.c1[0] = 1;
    return function;
}

// k identity sub-functions; sub-function i adds 10 x i through its encode
// pair (10 i .. 10 i + 1), so the output tells which interval was chosen and
// where in it x fell.
FunctionPtr Stitched(const std::vector<double>& bounds, double d0 = 0, double d1 = 1) {
    // k intervals need k - 1 bounds.
    int k = static_cast<int>(bounds.size()) + 1;
    FunctionPtr function = NewFunction(Kx_FunctionStitching, 1, 1);
    function->domain[0][0] = d0;
    function->domain[0][1] = d1;
    function->stitching.k = k;
    for (int i = 0; i < k; i++) {
        // release() hands the record to the stitching parent, which then holds the only pointer to
        // it.
        function->stitching.functions[i] = Identity().release();
        function->stitching.encode[i][0] = 10 * i;
        function->stitching.encode[i][1] = 10 * i + 1;
        if (i < k - 1)
            function->stitching.bounds[i] = bounds[i];
    }
    return function;
}

TEST(FunctionTest, StitchingPicksTheIntervalOnTheRightOfABound) {
    struct Case {
        std::vector<double> bounds;
        double x;
        double expected;
    };
    // With the bound 0.5, x 0.25 sits halfway through interval 0 and gives 0.5, while x 0.5 starts
    // interval 1 and gives 10. With nine bounds, x 0.45 is halfway through interval 4 and gives
    // 40.5. With bounds 0.5, 0.5, x 0.5 skips the empty middle interval and lands at the start of
    // the last, giving 20.
    const Case cases[] = {
        {{}, 0.25, 0.25},             // k = 1: the whole domain through encode[0]
        {{}, 7, 1},                   // clamped to the domain
        {{0.5}, 0.25, 0.5},
        {{0.5}, 0.5, 10},             // equal to the bound: the interval on its right
        {{0.5}, 1, 11},               // the domain's end belongs to the last
        // Nine bounds, so the search takes four at a time before one at a time.
        {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}, 0.05, 0.5},
        {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}, 0.3, 30},
        {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}, 0.45, 40.5},
        {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}, 0.8, 80},
        {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}, 0.85, 80.5},
        {{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}, 0.95, 90.5},
        // Intervals of no width map onto their encode start, not 0 / 0.
        {{0, 0.5}, 0, 10},
        {{0.5, 1}, 1, 20},
        {{0.5, 0.5}, 0.5, 20},
    };
    for (const Case& c : cases) {
        FunctionPtr function = Stitched(c.bounds);
        std::vector<double> out;
        EXPECT_EQ(Eval(function.get(), {c.x}, &out), "");
        EXPECT_NEAR(out[0], c.expected, 1e-12) << c.bounds.size() << " bounds, x " << c.x;
    }
}

TEST(FunctionTest, StitchingPassesSubFunctionErrorsAndStopsAtTheDepthLimit) {
    // x 0.75 picks the second sub-function, whose encode pair sends every x to -1. Its widened
    // domain keeps -1 from being clamped, so the square root fails and the error reaches the
    // caller.
    FunctionPtr function = Stitched({0.5});
    function->stitching.functions[1]->exponential.exponent = 0.5;
    function->stitching.functions[1]->domain[0][0] = -10;
    function->stitching.encode[1][0] = -1;  // a negative x for a square root
    function->stitching.encode[1][1] = -1;
    std::vector<double> out;
    EXPECT_EQ(Eval(function.get(), {0.75}, &out), "rangecheck: exponential function");

    // A record that names itself: evaluation ends at the nesting limit.
    FunctionPtr loop = NewFunction(Kx_FunctionStitching, 1, 1);
    loop->stitching.k = 1;
    // The record is its own only sub-function, so evaluation would recurse without end but for the
    // depth limit.
    loop->stitching.functions[0] = loop.get();
    loop->stitching.encode[0][1] = 1;
    EXPECT_EQ(Eval(loop.get(), {0.5}, &out), "rangecheck: functions nest too deeply");
    // Cleared before the pointer goes out of scope, so dropping the record does not reach it again
    // through its sub-function list.
    loop->stitching.functions[0] = nullptr;

    // A sub-function with other counts is a mismatch.
    FunctionPtr wide = Stitched({});
    // The parent claims two outputs while its identity sub-function has one.
    wide->n = 2;
    EXPECT_EQ(Eval(wide.get(), {0.5}, &out), "rangecheck: function argument count mismatch");
}

// --- sampled ---------------------------------------------------------------------

// A sampled record over `size` with `samples` (copied), bits per sample `bps`,
// default encode (0 .. size - 1), decode and range 0 .. 1 per output.
FunctionPtr Sampled(const std::vector<int>& size, int n, int bps, const std::vector<uint32_t>& samples) {
    FunctionPtr function = NewFunction(Kx_FunctionSampled, static_cast<int>(size.size()), n);
    // Encode 0 .. size - 1 maps the domain 0 .. 1 onto sample positions, and decode 0 .. 1 turns
    // an 8-bit sample s into s / 255.
    Kx_SampledPart& part = function->sampled;
    part.bps = bps;
    for (size_t i = 0; i < size.size(); i++) {
        part.size[i] = size[i];
        part.encode[i][0] = 0;
        part.encode[i][1] = size[i] - 1;
    }
    for (int j = 0; j < n; j++) {
        function->range[j][0] = part.decode[j][0] = 0;
        function->range[j][1] = part.decode[j][1] = 1;
    }
    part.samples = static_cast<uint32_t*>(std::malloc(samples.size() * sizeof(uint32_t)));
    std::memcpy(part.samples, samples.data(), samples.size() * sizeof(uint32_t));
    return function;
}

TEST(FunctionTest, SampledInterpolatesBetweenSamplesAndClamps) {
    // One input, three points, two outputs each: (0, 255), (51, 204), (255, 0).
    FunctionPtr function = Sampled({3}, 2, 8, {0, 255, 51, 204, 255, 0});
    struct Case {
        double x;
        double out0, out1;
    };
    // Samples are interleaved by output: output 0 reads 0, 51, 255 and output 1 reads 255, 204, 0.
    // At x 0.25 the position is 0.5, so output 0 is (0 + 51) / 2 / 255 = 0.1. At x 0.75 the
    // position is 1.5, so output 0 is (51 + 255) / 2 / 255 = 0.6 and output 1 is (204 + 0) / 2 /
    // 255 = 0.4.
    const Case cases[] = {
        {0, 0, 1},
        {0.5, 0.2, 0.8},         // exactly on the middle sample
        {0.25, 0.1, 0.9},
        {0.75, 0.6, 0.4},
        {-3, 0, 1},              // clamped to the domain
        {2, 1, 0},
    };
    for (const Case& c : cases) {
        std::vector<double> out;
        EXPECT_EQ(Eval(function.get(), {c.x}, &out), "");
        EXPECT_NEAR(out[0], c.out0, 1e-12) << c.x;
        EXPECT_NEAR(out[1], c.out1, 1e-12) << c.x;
    }

    // Decode beyond the range: the outputs are clamped to the range.
    function->sampled.decode[0][1] = 2;
    // Decode 0 .. 2 doubles output 0: at x 0.25 it is 0.2, under the range's 0.3, while at x 1 it
    // is 2 and is clamped to 0.3.
    function->range[0][1] = 0.3;
    std::vector<double> out;
    EXPECT_EQ(Eval(function.get(), {0.25}, &out), "");
    EXPECT_NEAR(out[0], 0.2, 1e-12);
    EXPECT_EQ(Eval(function.get(), {1}, &out), "");
    EXPECT_NEAR(out[0], 0.3, 1e-12);
}

TEST(FunctionTest, SampledInterpolatesInSeveralDimensions) {
    // Two inputs on a 2 x 2 grid: f = 10 x + 20 y + 5 at the corners.
    FunctionPtr square = Sampled({2, 2}, 1, 8, {5, 15, 25, 35});
    // Decode 0 .. 255 makes the output equal the raw sample. The first input varies fastest, so
    // the corners are 5 at (0,0), 15 at (1,0), 25 at (0,1) and 35 at (1,1). At (0.5, 0.25)
    // interpolation gives 5 + 10 × 0.5 + 20 × 0.25 = 15.
    square->sampled.decode[0][1] = 255;
    square->range[0][1] = 255;
    std::vector<double> out;
    EXPECT_EQ(Eval(square.get(), {0.5, 0.25}, &out), "");
    EXPECT_NEAR(out[0], 5 + 5 + 5, 1e-9);
    EXPECT_EQ(Eval(square.get(), {1, 1}, &out), "");
    EXPECT_NEAR(out[0], 35, 1e-9);

    // Five inputs (working arrays allocated): f = sum of 2^i x_i.
    std::vector<uint32_t> samples(32);
    for (uint32_t c = 0; c < 32; c++)
        samples[c] = c;
    FunctionPtr five = Sampled({2, 2, 2, 2, 2}, 1, 8, samples);
    five->sampled.decode[0][1] = 255;
    five->range[0][1] = 255;
    EXPECT_EQ(Eval(five.get(), {0.5, 0.5, 0.5, 0.5, 0.5}, &out), "");
    EXPECT_NEAR(out[0], 15.5, 1e-9);
    EXPECT_EQ(Eval(five.get(), {1, 0, 1, 0.25, 1}, &out), "");
    EXPECT_NEAR(out[0], 1 + 4 + 2 + 16, 1e-9);
}

TEST(FunctionTest, SampledKeepsTheFullRangeOf32BitSamples) {
    // With 32 bits the divisor is 2^32 - 1, so 0xFFFFFFFF must come out as exactly 1 and the
    // midpoint as 0.5.
    FunctionPtr function = Sampled({2}, 1, 32, {0, 0xFFFFFFFFu});
    std::vector<double> out;
    EXPECT_EQ(Eval(function.get(), {1}, &out), "");
    EXPECT_DOUBLE_EQ(out[0], 1);
    EXPECT_EQ(Eval(function.get(), {0.5}, &out), "");
    EXPECT_DOUBLE_EQ(out[0], 0.5);
}

// --- calculator ------------------------------------------------------------------

struct CalcCase {
    const char* program;
    std::vector<double> inputs;
    std::vector<double> expected;
};

// Runs each case with as many inputs and outputs as it lists.
void ExpectCalc(const std::vector<CalcCase>& cases) {
    for (const CalcCase& c : cases) {
        std::string error;
        FunctionPtr function = Calculator(c.program, static_cast<int>(c.inputs.size()),
                                          static_cast<int>(c.expected.size()), &error);
        // ASSERT ends the whole test at the first program that does not compile.
        ASSERT_TRUE(function) << c.program << ": " << error;
        std::vector<double> out;
        EXPECT_EQ(Eval(function.get(), c.inputs, &out), "") << c.program;
        for (size_t j = 0; j < c.expected.size(); j++)
            EXPECT_NEAR(out[j], c.expected[j], 1e-6) << c.program << " output " << j;
    }
}

TEST(FunctionTest, CalculatorArithmeticAndConversions) {
    // Integers wrap at 32 bits: 2147483647 + 1 gives -2147483648 and 65536 × 65536 gives 0, but
    // one real operand makes the product 2^32. idiv truncates toward zero (-7 / 2 is -3) and mod
    // takes the dividend's sign (-1). A negative bitshift shifts right, and shifts of 32 places or
    // more either way give 0.
    ExpectCalc({
        {"{add}", {0.25, 0.5}, {0.75}},
        {"{2 3 sub}", {}, {-1}},
        {"{2147483647 1 add}", {}, {-2147483648.0}},   // integers wrap around
        {"{65536 65536 mul}", {}, {0}},
        {"{65536 65536.0 mul}", {}, {4294967296.0}},
        {"{7 2 div}", {}, {3.5}},
        {"{-7 2 idiv -7 2 mod}", {}, {-3, -1}},
        {"{-5 abs -2.5 abs 5 neg 2.5 neg}", {}, {5, 2.5, -5, -2.5}},
        {"{-2147483648 abs}", {}, {-2147483648.0}},
        {"{1 -1 bitshift 4 -1 bitshift 1 3 bitshift}", {}, {0, 2, 8}},
        {"{1 32 bitshift -1 -40 bitshift}", {}, {0, 0}},
        {"{12 10 and 12 10 or 12 10 xor 0 not}", {}, {8, 14, 6, -1}},
        {"{2.5 ceiling 2.5 floor 2.5 round -2.5 round -2.7 truncate}", {}, {3, 2, 3, -3, -2}},
        {"{-3.9 cvi 3 cvr 7 floor}", {}, {-3, 3, 7}},
        {"{1 1 atan 0 -1 atan -1 -1 atan}", {}, {45, 180, -135}},
        {"{90 sin 60 cos}", {}, {1, 0.5}},
        {"{2 10 exp 100 log 1 ln 16 sqrt}", {}, {1024, 2, 0, 4}},
        {"% a comment\n{ 1.5e1 -.5 +3 }", {}, {15, -0.5, 3}},
        {"{3000000000}", {}, {3000000000.0}},           // beyond 32 bits: a real
    });
}

TEST(FunctionTest, CalculatorStackOperators) {
    // n j roll rotates the top n items j places upward, with j taken modulo n. So 3 4 roll equals
    // 3 1 roll, 3 -3 roll changes nothing, and an n of 0 leaves the stack alone. 0 index copies
    // the top item.
    ExpectCalc({
        {"{1 2 2 copy}", {}, {1, 2, 1, 2}},
        {"{1 2 0 copy}", {}, {1, 2}},
        {"{1 2 3 3 1 roll}", {}, {3, 1, 2}},
        {"{1 2 3 3 -1 roll}", {}, {2, 3, 1}},
        {"{1 2 3 3 4 roll}", {}, {3, 1, 2}},
        {"{1 2 3 3 -3 roll}", {}, {1, 2, 3}},
        {"{1 2 3 0 5 roll}", {}, {1, 2, 3}},
        {"{1 2 0 index 2 index}", {}, {1, 2, 2, 1}},
        {"{1 2 exch dup}", {}, {2, 1, 1}},
        {"{1 2 pop}", {}, {1}},
    });
}

TEST(FunctionTest, CalculatorComparisonsAndConditionals) {
    // A result of 10 plus 1, 2 or 3 shows which branch of the nested ifelse ran and that the code
    // after it still runs.
    ExpectCalc({
        {"{0.5 eq {1} {0} ifelse}", {0.5}, {1}},
        {"{1 1.0 eq {1} {0} ifelse}", {}, {1}},       // integer and real compared as reals
        {"{true false ne {1} {0} ifelse}", {}, {1}},
        {"{2 3 lt 3 3 le 3 2 gt 2 3 ge and and and {1} {0} ifelse}", {}, {0}},
        {"{dup 0.5 gt {2 mul} if}", {0.75}, {1.5}},
        {"{dup 0.5 gt {2 mul} if}", {0.25}, {0.25}},
        // Nested constructs, and code after them.
        {"{dup 0.5 lt {dup 0.25 lt {pop 1} {pop 2} ifelse} {pop 3} ifelse 10 add}", {0.1}, {11}},
        {"{dup 0.5 lt {dup 0.25 lt {pop 1} {pop 2} ifelse} {pop 3} ifelse 10 add}", {0.3}, {12}},
        {"{dup 0.5 lt {dup 0.25 lt {pop 1} {pop 2} ifelse} {pop 3} ifelse 10 add}", {0.9}, {13}},
        {"{1 true {} if 2}", {}, {1, 2}},
    });
}

TEST(FunctionTest, CalculatorOutputsAreClampedToTheRange) {
    // 2 mul sends 0.75 to 1.5 and -0.75 to -1.5; the range 0 .. 1 clamps them to 1 and 0.
    FunctionPtr function = Calculator("{2 mul}", 1, 1);
    function->range[0][0] = 0;
    function->range[0][1] = 1;
    std::vector<double> out;
    EXPECT_EQ(Eval(function.get(), {0.75}, &out), "");
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(Eval(function.get(), {-0.75}, &out), "");
    EXPECT_EQ(out[0], 0);
}

TEST(FunctionTest, CalculatorErrors) {
    const std::string under = "rangecheck: stackunderflow in calculator";
    const std::string over = "rangecheck: stackoverflow in calculator";
    const std::string type = "typecheck: postscript calculator";
    // Ninety-nine pushes. " 1 1" takes the stack to 101 values directly; " 2 copy" pushes the
    // 100th, pops it as the count and copies two, also reaching 101.
    std::string hundred = "{";
    for (int i = 0; i < 99; i++)
        hundred += " 1";
    struct Case {
        std::string program;
        int outputs;
        std::string error;
    };
    // No program is given inputs, so every value on the stack comes from the text itself; {} with
    // two outputs underflows when the results are popped.
    const Case cases[] = {
        {"{pop pop}", 1, under},
        {"{}", 2, under},                       // fewer numbers left than outputs
        {"{pop add}", 1, under},
        {"{true}", 1, type},                    // a boolean popped as an output
        {"{true add}", 1, type},
        {"{1 true and}", 1, type},
        {"{1.5 2 idiv}", 1, type},
        {"{1 0 idiv}", 1, "rangecheck: idiv or mod by zero"},
        {"{-2147483648 -1 idiv}", 1, "rangecheck: idiv or mod by zero"},
        {"{1 0 mod}", 1, "rangecheck: idiv or mod by zero"},
        {"{1e10 cvi}", 1, "rangecheck: cvi in calculator"},
        {"{1 if}", 1, "Syntax Error: calculator function: if or ifelse without a procedure"},
        {"{1 {2} 3}", 1, "Syntax Error: calculator function: a procedure not followed by if or ifelse"},
        {"{1 {2} {3} if}", 1, "Syntax Error: calculator function: two procedures not followed by ifelse"},
        {"{1 foo}", 1, "Syntax Error: calculator function: unknown operator"},
        {"{1 +-2}", 1, "Syntax Error: calculator function: bad number"},
        {"{1", 1, "Syntax Error: calculator function: missing '}'"},
        {"1 2", 1, "Syntax Error: calculator function: the program does not begin with '{'"},
        {"{1} 2", 1, "Syntax Error: calculator function: text after the program"},
        {"{1 (x)}", 1, "Syntax Error: calculator function: unknown operator"},
        {hundred + " 1 1}", 1, over},
        {hundred + " 2 copy}", 1, over},
        {"{1 2 3 index}", 1, under},
        {"{1 2 3 copy}", 1, under},
        {"{1 2 -1 copy}", 1, "rangecheck: copy count in calculator"},
        {"{1 2 3 4 roll}", 1, under},
    };
    for (const Case& c : cases) {
        std::string error;
        FunctionPtr function = Calculator(c.program, 0, c.outputs, &error);
        std::vector<double> out;
        // A program refused by the compiler is never run; error then keeps the compiler's message.
        if (function)
            error = Eval(function.get(), {}, &out);
        EXPECT_EQ(error, c.error) << c.program;
    }
}

TEST(FunctionTest, CalculatorNestingAndSizeAreBounded) {
    // Each level pushes true and opens an if whose body adds 1, so depth levels compile to a
    // program whose result is depth.
    auto nested = [](int depth) {
        std::string text = "{0";
        for (int i = 0; i < depth; i++)
            text += " true {1 add";
        for (int i = 0; i < depth; i++)
            text += "} if";
        return text + "}";
    };
    FunctionPtr deep = Calculator(nested(Kx_MaxCalcNesting - 1), 0, 1);
    ASSERT_TRUE(deep);
    std::vector<double> out;
    EXPECT_EQ(Eval(deep.get(), {}, &out), "");
    EXPECT_EQ(out[0], Kx_MaxCalcNesting - 1);
    std::string error;
    // One level more is refused by the compiler, before any evaluation.
    EXPECT_FALSE(Calculator(nested(Kx_MaxCalcNesting), 0, 1, &error));
    EXPECT_EQ(error, "Syntax Error: calculator function: procedures nest too deeply");

    std::string longText = "{";
    // Kx_MaxCalcProgram / 2 + 1 copies of "1 pop" give at least Kx_MaxCalcProgram + 1 tokens, just
    // past the limit.
    for (int i = 0; i < Kx_MaxCalcProgram / 2 + 1; i++)
        longText += " 1 pop";
    EXPECT_FALSE(Calculator(longText + "}", 0, 1, &error));
    EXPECT_EQ(error, "Syntax Error: calculator function: program too long");
}

// Programs laid out by hand: what the compiler never makes must still be
// refused safely.
TEST(FunctionTest, CalculatorRefusesDamagedPrograms) {
    // Builds a record around a hand-laid op list, with no inputs and one output. Returns either
    // the message or the output as std::to_string prints it, such as 5.000000.
    auto run = [](std::vector<Kx_CalcOp> ops) {
        FunctionPtr function = NewFunction(Kx_FunctionCalculator, 0, 1);
        function->calculator.program = static_cast<Kx_CalcOp*>(std::malloc(ops.size() * sizeof(Kx_CalcOp)));
        std::memcpy(function->calculator.program, ops.data(), ops.size() * sizeof(Kx_CalcOp));
        function->calculator.programLength = static_cast<int32_t>(ops.size());
        std::vector<double> out;
        std::string error = Eval(function.get(), {}, &out);
        return error.empty() ? std::to_string(out[0]) : error;
    };
    auto op = [](int32_t kind, int32_t value) {
        // Value-initialised, so fields other than kind and intValue are zero.
        Kx_CalcOp entry{};
        entry.kind = kind;
        entry.intValue = value;
        return entry;
    };
    const std::string syntax = "Syntax Error: postscript calculator";
    EXPECT_EQ(run({op(1, 5), op(7, 0)}), syntax);                       // unknown kind
    EXPECT_EQ(run({op(1, 5), op(3, 99), op(3, Kx_CalcReturn)}), "5.000000");  // skipped
    EXPECT_EQ(run({op(1, 5)}), "5.000000");                              // no return at the end
    EXPECT_EQ(run({op(1, 5), op(3, -1)}), syntax);
    Kx_CalcOp boolTrue = op(3, 37);
    // if whose continuation points backward, outside, or is cut off.
    EXPECT_EQ(run({boolTrue, op(3, Kx_CalcIf), op(1, 0), op(1, 0), op(3, Kx_CalcReturn)}), syntax);
    // Each of these differs from a well-formed if only in the entries after it, and each ends with
    // the syntax message instead of a result.
    EXPECT_EQ(run({boolTrue, op(3, Kx_CalcIf), op(1, 0), op(1, 99), op(3, Kx_CalcReturn)}), syntax);
    EXPECT_EQ(run({boolTrue, op(3, Kx_CalcIf), op(1, 0)}), syntax);
    EXPECT_EQ(run({boolTrue, op(3, Kx_CalcIfElse), op(1, -4), op(1, 5), op(1, 2), op(3, Kx_CalcReturn)}), syntax);
    // A well-formed if: then block 1 return, continuing after it.
    EXPECT_EQ(run({boolTrue, op(3, Kx_CalcIf), op(1, 0), op(1, 6), op(1, 1), op(3, Kx_CalcReturn),
                   op(1, 2), op(3, 1), op(3, Kx_CalcReturn)}),
              "3.000000");
}

// --- Ghostscript as reference for the calculator -------------------------------

// Each procedure runs in Ghostscript on the same inputs ([inputs proc exec]
// printed one number a line); its results must match the engine's within
// Ghostscript's single-precision reals.
TEST(FunctionTest, CalculatorMatchesGhostscript) {
    // The test is skipped, not failed, when Ghostscript is absent.
    if (!testsupport::HaveTool("gs"))
        GTEST_SKIP() << "gs not installed";
    struct Case {
        const char* program;
        std::vector<double> inputs;
        int outputs;
    };
    const Case cases[] = {
        {"{add 2 div}", {0.3, 0.7}, 1},
        {"{2 copy mul 3 1 roll sub abs}", {0.2, 0.9}, 2},
        {"{360 mul sin 0.5 mul 0.5 add}", {0.1}, 1},
        {"{360 mul cos 2 exp exch 3 exp}", {0.4, 0.6}, 2},
        {"{dup 0.5 gt {1 exch sub} {2 mul} ifelse}", {0.8}, 1},
        {"{dup 0.5 gt {1 exch sub} {2 mul} ifelse}", {0.3}, 1},
        {"{100 mul cvi 7 mod 255 mul 3 idiv}", {0.575}, 1},
        {"{exch 0.001 add exch 0.001 add atan 360 div}", {0.3, 0.8}, 1},
        {"{1 add ln exch 1 add log 1 index sqrt}", {0.25, 0.5}, 3},
        {"{10 mul dup floor exch dup ceiling exch dup round exch truncate}", {0.37}, 4},
        {"{1 index 1 index lt {pop} {exch pop} ifelse 3 1 bitshift 5 xor 4 -1 bitshift}", {0.2, 0.4}, 3},
        {"{0.25 mul 0 1 true {pop} if 1 index 2 index add}", {0.5}, 3},
    };
    // One Ghostscript run serves every case. Each script line collects a case's results in an
    // array, prints them one per line with =, then prints -- as a separator.
    std::string script;
    for (const Case& c : cases) {
        script += "[";
        for (double x : c.inputs)
            script += " " + std::to_string(x);
        // std::to_string writes the inputs with six decimals, so Ghostscript gets the engine's
        // values up to that rounding.
        script += std::string(" ") + c.program + " exec ] {=} forall (--) =\n";
    }
    // -dNODISPLAY runs without an output device and -dSAFER limits file access; -c runs the script
    // text given on the command line.
    testsupport::ProcessResult gs =
        testsupport::RunProcess({"gs", "-q", "-dNODISPLAY", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-c", script});
    ASSERT_EQ(gs.exitCode, 0) << gs.out << gs.err;

    std::istringstream lines(gs.out);
    for (const Case& c : cases) {
        std::vector<double> reference;
        std::string line;
        // Lines up to the next -- belong to this case, since the script wrote the cases in this
        // same order.
        while (std::getline(lines, line) && line != "--")
            reference.push_back(std::strtod(line.c_str(), nullptr));
        ASSERT_EQ(reference.size(), static_cast<size_t>(c.outputs)) << c.program << "\n" << gs.out;
        FunctionPtr function = Calculator(c.program, static_cast<int>(c.inputs.size()), c.outputs);
        ASSERT_TRUE(function) << c.program;
        std::vector<double> out;
        EXPECT_EQ(Eval(function.get(), c.inputs, &out), "") << c.program;
        // The tolerance is 1e-4 relative to the reference, but never below 1e-4 absolute, so
        // results near zero are not held to a tighter bound than single precision gives.
        for (int j = 0; j < c.outputs; j++)
            EXPECT_NEAR(out[j], reference[j], 1e-4 * std::max(1.0, std::fabs(reference[j])))
                << c.program << " output " << j;
    }
}

// --- functions read from a document ---------------------------------------------

struct ObjectDropper {
    void operator()(Kx_Object* object) const { Kx_DropObject(object); }
};

// The table of a small document written by the test.
class FunctionDocument {
public:
    // Adds objects before Load().
    void Object(int num, const std::string& body) { pdf_.Object(num, body); }
    void Stream(int num, const std::string& dict, const std::string& data) { pdf_.Stream(num, dict, data); }

    void Load() {
        // Objects are keyed by number, so the last key is the highest object number and the table
        // gets one entry past it.
        int size = pdf_.offsets.rbegin()->first + 1;
        // Every Object and Stream call must come before this, since the table is written over what
        // pdf_ holds now.
        pdf_.StartXref(pdf_.ClassicAll(size, "/Root 1 0 R"));
        // loaded_ keeps the parsed document whose table Read looks objects up in.
        loaded_ = loadtest::LoadBytes(pdf_.bytes);
        ASSERT_EQ(loaded_.error, "");
    }

    // Reads the function that object `num` holds; "" or the message.
    std::string Read(int num, FunctionPtr* out) {
        Kx_Indirect ref(num, 0);
        Kx_Function* function = nullptr;
        std::string message = Message(Kx_LoadFunction(&function, loaded_.xref.get(), &ref));
        // The pointer takes whatever the loader returned, so a refusal test can check that it is
        // null.
        out->reset(function);
        return message;
    }

    loadtest::PdfWriter pdf_;
    loadtest::Loaded loaded_;
};

TEST(FunctionTest, FunctionsReadFromADocumentEvaluate) {
    FunctionDocument doc;
    // Object 1 runs linearly from C0 (0, 0, 0) to C1 (1, 0.5, 0), so x 0.5 gives (0.5, 0.25, 0).
    doc.Object(1, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0.5 0] /N 1 >>");
    doc.Stream(2, " /FunctionType 0 /Domain [0 1] /Range [0 1 0 1] /Size [3] /BitsPerSample 8",
               std::string("\x00\xff\x33\xcc\xff\x00", 6));
    // Object 3 sends x below 0.5 to object 1 and from 0.5 on to object 4, each over encode 0 .. 1.
    // So x 0.25 gives object 1 at 0.5, and x 0.5 gives object 4 at 0, its C0.
    doc.Object(3, "<< /FunctionType 3 /Domain [0 1] /Functions [1 0 R 4 0 R] /Bounds [0.5] /Encode [0 1 0 1] >>");
    // Object 4 at x 1 is its C1 (0, 0, 1), but its range caps blue at 0.5.
    doc.Object(4, "<< /FunctionType 2 /Domain [0 1] /C0 [1 0.5 0] /C1 [0 0 1] /N 2 /Range [0 1 0 1 0 0.5] >>");
    // At (0.25, 0.5) the program gives (0.25 + 0.5) / 2 = 0.375.
    doc.Stream(5, " /FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", "{add 2 div}");
    // 12-bit samples on a 2 x 2 grid: 0x000 0xFFF 0x800 0x400, packed.
    doc.Stream(6, " /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 2] /BitsPerSample 12",
               std::string("\x00\x0f\xff\x80\x04\x00", 6));
    // Compressed sample data with /Encode and /Decode.
    doc.Stream(7, " /FunctionType 0 /Domain [0 10] /Range [-1 1] /Size [5] /BitsPerSample 16 "
                  "/Encode [4 0] /Decode [-1 1] /Filter /FlateDecode",
               xreftest::Compress(std::string("\x00\x00\x40\x00\x80\x00\xc0\x00\xff\xff", 10)));
    // The inline sub-function uses the default C0 0 and C1 1, and encode 1 .. 0 runs it backward,
    // so x 0.25 gives 0.75.
    doc.Object(8, "<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >>] "
                  "/Bounds [] /Encode [1 0] >>");
    // More data than one read takes: 40000 16-bit samples, sample i = i.
    std::string ramp;
    // Each sample is written high byte first, giving 80,000 bytes.
    for (int i = 0; i < 40000; i++) {
        ramp += static_cast<char>(i >> 8);
        ramp += static_cast<char>(i & 0xFF);
    }
    doc.Stream(9, " /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [40000] /BitsPerSample 16", ramp);
    doc.Load();

    struct Case {
        int num;
        std::vector<double> inputs;
        std::vector<double> expected;
    };
    // For object 6 the first input varies fastest, so (1, 0) reads 0xFFF and (0, 1) reads 0x800.
    // For object 7, encode 4 .. 0 maps x 0 to the last sample 0xFFFF, decoded to 1, and x 5 to the
    // middle sample 0x8000. For object 9, x 0.5 falls at position 19999.5, halfway between samples
    // 19999 and 20000.
    const Case cases[] = {
        {1, {0.5}, {0.5, 0.25, 0}},
        {2, {0.25}, {0.1, 0.9}},
        {3, {0.25}, {0.5, 0.25, 0}},
        {3, {0.5}, {1, 0.5, 0}},
        {3, {1}, {0, 0, 0.5}},               // the second's range clamps blue
        {5, {0.25, 0.5}, {0.375}},
        {6, {1, 0}, {1}},
        {6, {0, 1}, {0x800 / 4095.0}},
        {6, {0.5, 0.5}, {(0x000 + 0xFFF + 0x800 + 0x400) / 4.0 / 4095.0}},
        {7, {0}, {1}},                      // encode 4 .. 0 reverses the table
        {7, {10}, {-1}},
        {7, {5}, {-1 + 2 * 0x8000 / 65535.0}},
        {8, {0.25}, {0.75}},                // direct sub-function, reversed
        {9, {0.5}, {19999.5 / 65535}},
        {9, {1}, {39999 / 65535.0}},
    };
    for (const Case& c : cases) {
        FunctionPtr function;
        ASSERT_EQ(doc.Read(c.num, &function), "") << c.num;
        // m and n come from the loaded dictionaries, so they are checked before evaluating.
        ASSERT_EQ(function->m, static_cast<int>(c.inputs.size())) << c.num;
        ASSERT_EQ(function->n, static_cast<int>(c.expected.size())) << c.num;
        std::vector<double> out;
        EXPECT_EQ(Eval(function.get(), c.inputs, &out), "") << c.num;
        for (size_t j = 0; j < c.expected.size(); j++)
            EXPECT_NEAR(out[j], c.expected[j], 1e-9) << c.num << " output " << j;
    }
}

TEST(FunctionTest, HostileFunctionObjectsAreRefused) {
    FunctionDocument doc;
    doc.Object(1, "<< /FunctionType 2 /Domain [0 1] /N 1 >>");
    // Four 16-bit samples need 8 bytes, but the stream holds 5.
    doc.Stream(2, " /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 16", "12345");
    doc.Stream(3, " /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 3", "1234");
    // 65536 cubed samples, too many to hold.
    doc.Stream(4, " /FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1] /Size [65536 65536 65536] "
                  "/BitsPerSample 8", "1234");
    doc.Stream(5, " /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [0] /BitsPerSample 8", "1234");
    // Object 6 lists itself as its own sub-function.
    doc.Object(6, "<< /FunctionType 3 /Domain [0 1] /Functions [6 0 R] /Bounds [] /Encode [0 1] >>");
    // 7 names 8 sixty-four times, 8 names 1 sixty-four times: 4161 records.
    std::string many = "[", bounds = "[", encode = "[";
    for (int i = 0; i < 64; i++) {
        // %d is a placeholder that stitch replaces; no format function ever sees it.
        many += " %d 0 R";
        encode += " 0 1";
        // 63 bounds at i / 64 split the domain into 64 equal intervals, one per sub-function.
        if (i < 63)
            bounds += " " + std::to_string((i + 1) / 64.0);
    }
    // Fills every %d placeholder with the target number and closes the three arrays, which the
    // loop above left open.
    auto stitch = [&](int target) {
        std::string list = many;
        for (size_t at = list.find("%d"); at != std::string::npos; at = list.find("%d"))
            list.replace(at, 2, std::to_string(target));
        return "<< /FunctionType 3 /Domain [0 1] /Functions " + list + "] /Bounds " + bounds + "] /Encode " +
               encode + "] >>";
    };
    doc.Object(7, stitch(8));
    doc.Object(8, stitch(1));
    doc.Object(9, "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>");
    doc.Stream(10, " /FunctionType 4 /Domain [0 1] /Range [0 1]", "{1 add");
    doc.Object(11, "<< /FunctionType 2 /Domain [0 1 0] /N 1 >>");
    doc.Object(12, "<< /FunctionType 2 /Domain [1 0] /N 1 >>");
    doc.Object(13, "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0] /C1 [1] >>");
    // The bound 2 lies outside the domain 0 .. 1.
    doc.Object(14, "<< /FunctionType 3 /Domain [0 1] /Functions [1 0 R 1 0 R] /Bounds [2] /Encode [0 1 0 1] >>");
    // Object 16 has two outputs while object 1 has one.
    doc.Object(15, "<< /FunctionType 3 /Domain [0 1] /Functions [1 0 R 16 0 R] /Bounds [0.5] /Encode [0 1 0 1] >>");
    doc.Object(16, "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0] /C1 [1 1] >>");
    doc.Object(17, "<< /FunctionType 7 /Domain [0 1] >>");
    doc.Object(18, "<< /FunctionType 2 /N 1 >>");
    doc.Object(19, "(not a dictionary)");
    doc.Stream(20, " /FunctionType 0 /Domain [0 0] /Range [0 1] /Size [2] /BitsPerSample 8", "12");
    doc.Object(21, "<< /FunctionType 2 /Domain [0 1] /N /Two >>");
    // 16,000,000 one-byte samples against a 10-byte stream.
    doc.Stream(22, " /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [16000000] /BitsPerSample 8", "0123456789");
    // Seventeen inputs of two samples each.
    doc.Stream(23, " /FunctionType 0 /Domain [0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1]"
                   " /Range [0 1] /Size [2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2] /BitsPerSample 1", "");
    doc.Load();

    const std::pair<int, std::string> cases[] = {
        {2, "rangecheck: function: stream holds 5 of 8 bytes"},
        {3, "rangecheck: function: /BitsPerSample not 1, 2, 4, 8, 12, 16, 24 or 32"},
        {4, "rangecheck: function: too many samples"},
        {5, "rangecheck: function: /Size entry out of range"},
        {6, "rangecheck: function: functions nest too deeply"},
        {7, "rangecheck: function: too many functions"},
        {9, "Syntax Error: function: sampled or calculator function is not a stream"},
        {10, "Syntax Error: calculator function: missing '}'"},
        {11, "Syntax Error: function: /Domain has an odd number of entries"},
        {12, "rangecheck: function: /Domain minimum above maximum"},
        {13, "Syntax Error: function: /C0 and /C1 differ in length"},
        {14, "rangecheck: function: /Bounds not ascending inside the domain"},
        {15, "Syntax Error: function: stitched functions differ in their outputs"},
        {17, "Syntax Error: function: unknown /FunctionType 7"},
        {18, "Syntax Error: function: no /Domain"},
        {19, "Syntax Error: function: function is not a dictionary"},
        {20, "rangecheck: function: sampled function with an empty /Domain"},
        {21, "Syntax Error: function: exponential function without a number /N"},
        {22, "rangecheck: function: stream holds 10 of 16000000 bytes"},
        {23, "rangecheck: function: sampled function interpolates along too many inputs"},
    };
    for (const auto& [num, expected] : cases) {
        FunctionPtr function;
        EXPECT_EQ(doc.Read(num, &function), expected) << num;
        // A refused object leaves no record behind.
        EXPECT_FALSE(function) << num;
    }
}

// An axial shading through a stitching function of two exponential ones,
// rendered by pdftoppm: each pixel's colour is the loaded function's value at
// the pixel's centre.
TEST(FunctionTest, LoadedShadingFunctionMatchesPdftoppm) {
    if (!testsupport::HaveTool("pdftoppm"))
        GTEST_SKIP() << "pdftoppm not installed";
    FunctionDocument doc;
    doc.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    doc.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // The page is 100 points wide, so at 72 dpi it renders 100 pixels wide. The axial shading runs
    // along x from 0 to 100, so pixel x samples the function at t = (x + 0.5) / 100.
    doc.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 4] /Contents 4 0 R "
                  "/Resources << /Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceRGB "
                  "/Coords [0 0 100 0] /Extend [true true] /Function 5 0 R >> >> >> >>");
    doc.Stream(4, "", "/Sh0 sh");
    // Encode 1 0 runs object 7 backward over 0.4 .. 1. At the bound it gives its C1, the same
    // green that object 6 ends on, and at t 1 it gives its C0, pure blue.
    doc.Object(5, "<< /FunctionType 3 /Domain [0 1] /Functions [6 0 R 7 0 R] /Bounds [0.4] /Encode [0 1 1 0] >>");
    doc.Object(6, "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0.2 0.9 0.1] /N 1 >>");
    doc.Object(7, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [0.2 0.9 0.1] /N 2 >>");
    doc.Load();
    FunctionPtr function;
    ASSERT_EQ(doc.Read(5, &function), "");

    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("shade.pdf"), doc.pdf_.bytes);
    testsupport::ProcessResult run = testsupport::RunProcess(
        {"pdftoppm", "-r", "72", "-aa", "no", "-aaVector", "no", dir.file("shade.pdf"), dir.file("out")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string ppm = testsupport::ReadFile(dir.file("out-1.ppm"));
    int width = 0, height = 0, maxValue = 0, headerLength = 0;
    // %n stores how many characters the header took.
    ASSERT_EQ(std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maxValue, &headerLength), 3);
    ASSERT_EQ(width, 100);
    ASSERT_EQ(maxValue, 255);
    // The +1 skips the single whitespace byte after the maximum value; only the first row is
    // compared.
    const unsigned char* row = reinterpret_cast<const unsigned char*>(ppm.data()) + headerLength + 1;
    ASSERT_GE(ppm.size(), static_cast<size_t>(headerLength + 1 + width * 3));
    // Pixels 38 and 45 lie on either side of the bound 0.4, at pixel 40.
    for (int x : {2, 15, 30, 38, 45, 60, 77, 97}) {
        std::vector<double> out;
        EXPECT_EQ(Eval(function.get(), {(x + 0.5) / 100.0}, &out), "");
        // Each channel may differ from the function's value by up to 4 levels out of 255.
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(row[x * 3 + c], out[c] * 255, 4) << "pixel " << x << " component " << c;
    }
}

}  // namespace
