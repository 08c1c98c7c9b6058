// PDF functions: sampled (type 0), exponential (type 2), stitching (type 3)
// and PostScript calculator (type 4) functions, held in one record that maps
// m input values to n output values, read from a document's function
// dictionaries and streams, and evaluated.
//
// A record is reference counted (Kx_KeepFunction / Kx_DropFunction); the
// evaluators only read it, so one record may be evaluated from several places.
#pragma once

#include "kx_base.h"
#include "kx_object.h"

#include <cstdint>

struct Kx_Xref;

enum {
    Kx_MaxFunctionInputs = 32,    // m
    Kx_MaxFunctionOutputs = 32,   // n
    Kx_MaxStitchFunctions = 64,   // k of a stitching function
    Kx_CalcStackSize = 100,       // entries of the calculator's operand stack
    // Stitching functions nested in one another, counted from the outermost;
    // deeper records are refused when read and fail when evaluated.
    Kx_MaxFunctionDepth = 16,
    // if/ifelse blocks nested in one another in a calculator program.
    Kx_MaxCalcNesting = 64,
    // Entries of one calculator program (the program text is refused beyond).
    Kx_MaxCalcProgram = 65536,
    // Entries of one sample table (size[0] x ... x size[m-1] x n), and of all
    // the tables of one function read from a document together.
    Kx_MaxSampleEntries = 1 << 24,
};

enum Kx_FunctionType : int32_t {
    Kx_FunctionSampled = 0,
    Kx_FunctionExponential = 2,
    Kx_FunctionStitching = 3,
    Kx_FunctionCalculator = 4,
};

// ---------------------------------------------------------------------------
// Calculator programs

enum Kx_CalcOpKind : int32_t {
    Kx_CalcOpInt = 1,
    Kx_CalcOpReal = 2,
    Kx_CalcOpOperator = 3,
};

// Operator numbers: 0 .. 39 index Kx_CalcOperatorNames; then these three.
enum {
    Kx_CalcOpCount = 40,
    Kx_CalcIf = 40,
    Kx_CalcIfElse = 41,
    Kx_CalcReturn = 42,
};

// The calculator's operator names in alphabetical order (index = number).
extern const char* const Kx_CalcOperatorNames[Kx_CalcOpCount];

// One program entry. Layout of a program: every block (the program itself and
// each branch) ends with a return entry. An if or ifelse operator at entry a
// is followed by two index entries (kind Kx_CalcOpInt, never executed):
// a + 1 holds where the else block starts (ifelse only), a + 2 where execution
// continues after the construct; the then block starts at a + 3.
struct Kx_CalcOp {
    int32_t kind;  // Kx_CalcOpKind; any other kind is a syntax error when run
    union {
        int32_t intValue;   // Kx_CalcOpInt, Kx_CalcOpOperator and index entries
        double realValue;   // Kx_CalcOpReal
    };
};

enum Kx_CalcValueType : int32_t {
    Kx_CalcBool = 0,
    Kx_CalcInt = 1,
    Kx_CalcReal = 2,
};

struct Kx_CalcValue {
    int32_t type;  // Kx_CalcValueType
    union {
        int32_t intValue;   // booleans (0/1) and integers
        double realValue;   // reals
    };
};

// The operand stack grows downward: top is Kx_CalcStackSize when empty, a
// push decrements it and writes stack[top], a pop reads stack[top] and
// increments it.
struct Kx_CalcStack {
    Kx_CalcValue stack[Kx_CalcStackSize];
    int32_t top;
};

// ---------------------------------------------------------------------------
// The function record

struct Kx_Function;

struct Kx_SampledPart {
    int32_t bps;                                // bits per sample: 1 2 4 8 12 16 24 32
    int32_t size[Kx_MaxFunctionInputs];         // samples along each input, each >= 1
    double encode[Kx_MaxFunctionInputs][2];
    double decode[Kx_MaxFunctionOutputs][2];
    // size[0] x ... x size[m-1] x n samples, first input fastest, the n
    // outputs of one point together. Unsigned, so that 32-bit samples keep
    // their full range. Owned by the record.
    uint32_t* samples;
};

struct Kx_ExponentialPart {
    double exponent;
    double c0[Kx_MaxFunctionOutputs];
    double c1[Kx_MaxFunctionOutputs];
};

struct Kx_StitchingPart {
    int32_t k;                                    // 1 .. Kx_MaxStitchFunctions
    Kx_Function* functions[Kx_MaxStitchFunctions];  // one reference each, owned
    double bounds[Kx_MaxStitchFunctions - 1];     // k - 1 ascending bounds
    double encode[Kx_MaxStitchFunctions][2];
};

struct Kx_CalculatorPart {
    Kx_CalcOp* program;     // owned
    int32_t programLength;  // entries of program; no index leaves 0 .. length
};

struct Kx_Function {
    int32_t refs;
    int32_t type;  // Kx_FunctionType; other values evaluate to nothing
    int32_t m;     // 1 .. Kx_MaxFunctionInputs
    int32_t n;     // 1 .. Kx_MaxFunctionOutputs
    double domain[Kx_MaxFunctionInputs][2];
    double range[Kx_MaxFunctionOutputs][2];
    // Non-zero when range applies to an exponential function (sampled and
    // calculator functions always clamp to range, stitching functions never).
    int32_t hasRange;
    union {
        Kx_SampledPart sampled;
        Kx_ExponentialPart exponential;
        Kx_StitchingPart stitching;
        Kx_CalculatorPart calculator;
    };
};

// A new, zeroed record (count 1) of the given type; nullptr when it cannot be
// allocated.
Kx_Function* Kx_NewFunction(int32_t type);
Kx_Function* Kx_KeepFunction(Kx_Function* function);
// Releases one reference; at 0 the record, its sample table or program and its
// sub-functions' references are freed. Takes nullptr.
void Kx_DropFunction(Kx_Function* function);

// ---------------------------------------------------------------------------
// Evaluation

// outputs[0 .. n) = function(inputs[0 .. m)). m and n must equal the record's,
// else "rangecheck: function argument count mismatch". Types other than 0, 2,
// 3 and 4 succeed without writing. Errors end the evaluation at once; outputs
// already written stay. Inputs outside the domain are clamped into it.
Kx_Error* Kx_EvalFunction(Kx_Function* function, const double* inputs, int m, double* outputs, int n);

// The per-type evaluators (m and n as in the record). Kx_OutOfMemory when a
// sampled function interpolating along more than 4 inputs cannot get its
// working arrays; "rangecheck: exponential function" for a non-integer
// exponent of a negative x or a negative exponent of 0; a stitching chain
// deeper than Kx_MaxFunctionDepth gives "rangecheck: functions nest too deeply".
Kx_Error* Kx_EvalSampled(Kx_Function* function, const double* inputs, double* outputs);
Kx_Error* Kx_EvalExponential(Kx_Function* function, const double* inputs, double* outputs);
Kx_Error* Kx_EvalStitching(Kx_Function* function, const double* inputs, double* outputs);
// The calculator: inputs pushed as reals, the program run, n numbers popped
// (the top becomes the last output) and clamped to the range.
Kx_Error* Kx_EvalCalculator(Kx_Function* function, const double* inputs, double* outputs);

// Runs the block of the function's program that starts at entry `start` on
// `stack`. Errors: "rangecheck: stackoverflow in calculator", "rangecheck:
// stackunderflow in calculator", "typecheck: postscript calculator",
// "Syntax Error: postscript calculator" (an unknown entry kind, or an index
// entry that leaves the program or does not move forward), "rangecheck:
// calculator blocks nest too deeply", "rangecheck: idiv or mod by zero".
Kx_Error* Kx_RunCalculator(Kx_Function* function, Kx_CalcStack* stack, int32_t start);

// ---------------------------------------------------------------------------
// Calculator stack operations ("rangecheck: stackoverflow in calculator",
// "rangecheck: stackunderflow in calculator", "typecheck: postscript
// calculator" for a value of the wrong type; the stack is unchanged on error).

void Kx_InitCalcStack(Kx_CalcStack* stack);  // all entries zero, top 100
Kx_Error* Kx_CalcPushBool(Kx_CalcStack* stack, int value);
Kx_Error* Kx_CalcPushInt(Kx_CalcStack* stack, int32_t value);
Kx_Error* Kx_CalcPushReal(Kx_CalcStack* stack, double value);
Kx_Error* Kx_CalcPopBool(Kx_CalcStack* stack, int* value);
Kx_Error* Kx_CalcPopInt(Kx_CalcStack* stack, int32_t* value);
// An integer or a real, as a double.
Kx_Error* Kx_CalcPopNumber(Kx_CalcStack* stack, double* value);
// Duplicates the top `count` entries in their order above them (0: nothing;
// a negative count is a range error).
Kx_Error* Kx_CalcCopy(Kx_CalcStack* stack, int32_t count);
// `shift` times, the top entry moves down to depth count - 1 (count <= 0:
// nothing).
Kx_Error* Kx_CalcRoll(Kx_CalcStack* stack, int32_t count, int32_t shift);
// Pushes a copy of the entry `depth` below the top (0 duplicates the top).
Kx_Error* Kx_CalcIndex(Kx_CalcStack* stack, int32_t depth);
// Type tests: false when the stack holds too few entries.
bool Kx_CalcTopIs(const Kx_CalcStack* stack, int32_t type);
bool Kx_CalcTopTwoAre(const Kx_CalcStack* stack, int32_t type);
// True when the top entry (or the top two) is an integer or a real.
bool Kx_CalcTopIsNumber(const Kx_CalcStack* stack);
bool Kx_CalcTopTwoAreNumbers(const Kx_CalcStack* stack);

// ---------------------------------------------------------------------------
// Reading functions from a document

// Compiles the text of a calculator function ("{ ... }", the PostScript
// operators of Kx_CalcOperatorNames plus if and ifelse) into a new program of
// the layout above (*out, *length; free with std::free). Errors: "Syntax
// Error: calculator function: <why>" for text that is not one braced
// procedure of known operators and numbers, a program longer than
// Kx_MaxCalcProgram or nested deeper than Kx_MaxCalcNesting; Kx_OutOfMemory.
Kx_Error* Kx_CompileCalculator(Kx_CalcOp** out, int32_t* length, const char* text, size_t textLength);

// A new record (*out, count 1) from a function object: a dictionary (types 2
// and 3), or a reference to a dictionary or stream (any type; types 0 and 4
// need a stream, whose decoded data is read through the table). Every
// number is checked before it sizes or indexes anything: m and n within
// 1 .. 32; Domain and Range of 2m / 2n finite numbers with min <= max (a
// sampled domain of non-zero width); sample sizes >= 1 whose product fits
// Kx_MaxSampleEntries and whose data the stream holds; at most 2^16 samples
// read by one evaluation (2^k x n, k the inputs of size above 1); the sample
// width one of the accepted ones; stitching sub-functions of one input and
// equal outputs with ascending bounds inside the domain; nesting at most
// Kx_MaxFunctionDepth and at most 1024 records in one tree. Errors:
// "Syntax Error: function: <why>", "rangecheck: function: <why>", loading
// and decoding errors, Kx_OutOfMemory.
Kx_Error* Kx_LoadFunction(Kx_Function** out, Kx_Xref* xref, Kx_Object* object);
