// PostScript calculator functions (type 4): running a compiled program on the
// operand stack.
#include "function_internal.h"

#include <cmath>
#include <cstdint>

// Kx_CalcOperatorNames[op] names the Op value op. Both lists run in the same order, so inserting
// or moving one entry means changing both.
const char* const Kx_CalcOperatorNames[Kx_CalcOpCount] = {
    "abs", "add",   "and", "atan", "bitshift", "ceiling", "copy",  "cos",   "cvi",  "cvr",
    "div", "dup",   "eq",  "exch", "exp",      "false",   "floor", "ge",    "gt",   "idiv",
    "index", "le",  "ln",  "log",  "lt",       "mod",     "mul",   "ne",    "neg",  "not",
    "or",  "pop",   "roll", "round", "sin",    "sqrt",    "sub",   "true",  "truncate", "xor",
};

namespace {

// These values are the operator codes that compiled program entries carry and that RunOperator
// switches on.
enum Op {
    OpAbs, OpAdd, OpAnd, OpAtan, OpBitshift, OpCeiling, OpCopy, OpCos, OpCvi, OpCvr,
    OpDiv, OpDup, OpEq, OpExch, OpExp, OpFalse, OpFloor, OpGe, OpGt, OpIdiv,
    OpIndex, OpLe, OpLn, OpLog, OpLt, OpMod, OpMul, OpNe, OpNeg, OpNot,
    OpOr, OpPop, OpRoll, OpRound, OpSin, OpSqrt, OpSub, OpTrue, OpTruncate, OpXor,
};

// sin and cos take their argument in degrees and atan returns degrees, so conversions divide or
// multiply by this factor.
const double kDegreesPerRadian = 57.2957795;

Kx_Error* SyntaxError() {
    return Kx_NewError("Syntax Error: postscript calculator");
}

// Pops b (the top) and then a.
Kx_Error* PopTwoInts(Kx_CalcStack* stack, int32_t* a, int32_t* b) {
    if (Kx_Error* error = Kx_CalcPopInt(stack, b))
        return error;
    return Kx_CalcPopInt(stack, a);
}

Kx_Error* PopTwoNumbers(Kx_CalcStack* stack, double* a, double* b) {
    if (Kx_Error* error = Kx_CalcPopNumber(stack, b))
        return error;
    return Kx_CalcPopNumber(stack, a);
}

Kx_Error* PopTwoBools(Kx_CalcStack* stack, int* a, int* b) {
    if (Kx_Error* error = Kx_CalcPopBool(stack, b))
        return error;
    return Kx_CalcPopBool(stack, a);
}

// add, sub, mul: integers wrap around at 32 bits, anything else is real.
Kx_Error* Arithmetic(Kx_CalcStack* stack, int op) {
    if (Kx_CalcTopTwoAre(stack, Kx_CalcInt)) {
        int32_t a, b;
        // The pops cannot fail, because the check above proved that two integers are on top. The
        // arithmetic is done unsigned so that overflow wraps: 2147483647 add 1 gives -2147483648.
        PopTwoInts(stack, &a, &b);
        uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
        uint32_t result = op == OpAdd ? ua + ub : op == OpSub ? ua - ub : ua * ub;
        return Kx_CalcPushInt(stack, static_cast<int32_t>(result));
    }
    double a, b;
    // Anything other than two integers ends here. Two numbers give a real, and a missing or
    // non-numeric operand comes back as the pop's error.
    if (Kx_Error* error = PopTwoNumbers(stack, &a, &b))
        return error;
    return Kx_CalcPushReal(stack, op == OpAdd ? a + b : op == OpSub ? a - b : a * b);
}

Kx_Error* IntegerDivision(Kx_CalcStack* stack, int op) {
    int32_t a, b;
    if (Kx_Error* error = PopTwoInts(stack, &a, &b))
        return error;
    // The quotient of these has no 32-bit value; the processor would trap.
    if (b == 0 || (a == INT32_MIN && b == -1))
        return Kx_NewError("rangecheck: idiv or mod by zero");
    // C++ division truncates toward zero, so -7 idiv 2 gives -3 and -7 mod 2 gives -1, with the
    // remainder taking the dividend's sign.
    return Kx_CalcPushInt(stack, op == OpIdiv ? a / b : a % b);
}

// and, or, xor: bitwise on two integers, logical on two booleans.
Kx_Error* Logic(Kx_CalcStack* stack, int op) {
    if (Kx_CalcTopTwoAre(stack, Kx_CalcInt)) {
        int32_t a, b;
        // The pops cannot fail here because two integers were seen on top. Mixed or boolean
        // operands fall through to the boolean path, where an integer beside a boolean is a type
        // error.
        PopTwoInts(stack, &a, &b);
        return Kx_CalcPushInt(stack, op == OpAnd ? (a & b) : op == OpOr ? (a | b) : (a ^ b));
    }
    int a, b;
    if (Kx_Error* error = PopTwoBools(stack, &a, &b))
        return error;
    // Popped booleans are always 0 or 1, since pushes store them that way, so != works as a
    // logical xor.
    return Kx_CalcPushBool(stack, op == OpAnd ? (a && b) : op == OpOr ? (a || b) : (a != b));
}

Kx_Error* Bitshift(Kx_CalcStack* stack) {
    int32_t value, count;
    if (Kx_Error* error = PopTwoInts(stack, &value, &count))
        return error;
    // Shifting an unsigned copy keeps left shifts defined and makes right shifts logical. For
    // example, -8 bitshift -1 gives 2147483644, not -4.
    uint32_t bits = static_cast<uint32_t>(value);
    // Every bit leaves a word shifted 32 places or more.
    if (count >= 32 || count <= -32)
        bits = 0;
    else if (count > 0)
        bits <<= count;
    else if (count < 0)
        bits >>= -count;
    return Kx_CalcPushInt(stack, static_cast<int32_t>(bits));
}

// eq, ne, gt, ge, lt, le.
Kx_Error* Compare(Kx_CalcStack* stack, int op) {
    int order;  // -1, 0, 1 as a sorts before, with, after b; 2 unordered
    if (Kx_CalcTopTwoAre(stack, Kx_CalcInt)) {
        int32_t a, b;
        PopTwoInts(stack, &a, &b);
        order = a < b ? -1 : a > b ? 1 : 0;
    } else if (Kx_CalcTopTwoAreNumbers(stack) || (op != OpEq && op != OpNe)) {
        double a, b;
        if (Kx_Error* error = PopTwoNumbers(stack, &a, &b))
            return error;
        // A comparison involving not-a-number gives order 2, so eq, gt, ge, lt and le are false
        // and only ne is true.
        order = a < b ? -1 : a > b ? 1 : a == b ? 0 : 2;
    } else {
        int a, b;
        if (Kx_Error* error = PopTwoBools(stack, &a, &b))
            return error;
        // Booleans are only equal or unequal; no other order is defined for them.
        order = a == b ? 0 : 1;
    }
    bool result = false;
    switch (op) {
    case OpEq: result = order == 0; break;
    case OpNe: result = order != 0; break;
    case OpGt: result = order == 1; break;
    case OpGe: result = order == 1 || order == 0; break;
    case OpLt: result = order == -1; break;
    case OpLe: result = order == -1 || order == 0; break;
    }
    return Kx_CalcPushBool(stack, result);
}

// ceiling, floor, round, truncate, cvi, cvr: an integer on top stays as it is
// except for cvr; a real is rounded (and made an integer by cvi).
Kx_Error* Rounding(Kx_CalcStack* stack, int op) {
    // An entry already of the result type is left in place without a pop or push. Any other entry
    // must be a number.
    if (op == OpCvr) {
        if (Kx_CalcTopIs(stack, Kx_CalcReal))
            return nullptr;
    } else if (Kx_CalcTopIs(stack, Kx_CalcInt)) {
        return nullptr;
    }
    double x;
    if (Kx_Error* error = Kx_CalcPopNumber(stack, &x))
        return error;
    switch (op) {
    case OpCeiling: return Kx_CalcPushReal(stack, std::ceil(x));
    case OpFloor: return Kx_CalcPushReal(stack, std::floor(x));
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. ceiling, floor, round and
    // truncate on a real still give a real.
    case OpRound: return Kx_CalcPushReal(stack, x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5));
    case OpTruncate: return Kx_CalcPushReal(stack, std::trunc(x));
    case OpCvr: return Kx_CalcPushReal(stack, x);
    default:
        // cvi: a value with no 32-bit integer (or not-a-number) is refused
        // rather than converted with undefined behaviour.
        if (!(x > -2147483649.0 && x < 2147483648.0))
            return Kx_NewError("rangecheck: cvi in calculator");
        // The range check comes before the truncation, so -2147483648.5 is accepted and becomes
        // -2147483648.
        return Kx_CalcPushInt(stack, static_cast<int32_t>(std::trunc(x)));
    }
}

// abs, neg, not, sqrt, ln, log, sin, cos.
Kx_Error* Unary(Kx_CalcStack* stack, int op) {
    // abs, neg and not on an integer keep it an integer. The pop below cannot fail after the
    // check.
    if ((op == OpAbs || op == OpNeg || op == OpNot) && Kx_CalcTopIs(stack, Kx_CalcInt)) {
        int32_t x;
        Kx_CalcPopInt(stack, &x);
        uint32_t bits = static_cast<uint32_t>(x);
        if (op == OpNot)
            bits = ~bits;
        else if (op == OpNeg || x < 0)
            bits = 0u - bits;  // the most negative integer stays as it is
        return Kx_CalcPushInt(stack, static_cast<int32_t>(bits));
    }
    // not on anything other than an integer needs a boolean, so a real gives a type error.
    if (op == OpNot) {
        int b;
        if (Kx_Error* error = Kx_CalcPopBool(stack, &b))
            return error;
        return Kx_CalcPushBool(stack, !b);
    }
    // The remaining cases work on a number of either kind and push a real, so abs or neg of a real
    // stays real.
    double x;
    if (Kx_Error* error = Kx_CalcPopNumber(stack, &x))
        return error;
    double result = 0;
    switch (op) {
    case OpAbs: result = std::fabs(x); break;
    case OpNeg: result = -x; break;
    case OpSqrt: result = std::sqrt(x); break;
    case OpLn: result = std::log(x); break;
    case OpLog: result = std::log10(x); break;
    case OpSin: result = std::sin(x / kDegreesPerRadian); break;
    case OpCos: result = std::cos(x / kDegreesPerRadian); break;
    }
    return Kx_CalcPushReal(stack, result);
}

Kx_Error* RunOperator(Kx_CalcStack* stack, int op) {
    switch (op) {
    case OpAdd: case OpSub: case OpMul:
        return Arithmetic(stack, op);
    case OpDiv: case OpAtan: case OpExp: {
        double a, b;
        if (Kx_Error* error = PopTwoNumbers(stack, &a, &b))
            return error;
        // div always gives a real, even for two integers: 7 div 2 pushes 3.5. atan pushes atan2(a,
        // b) converted to degrees, with a the deeper operand.
        double result = op == OpDiv ? a / b : op == OpExp ? std::pow(a, b) : std::atan2(a, b) * kDegreesPerRadian;
        return Kx_CalcPushReal(stack, result);
    }
    case OpIdiv: case OpMod:
        return IntegerDivision(stack, op);
    case OpAnd: case OpOr: case OpXor:
        return Logic(stack, op);
    case OpBitshift:
        return Bitshift(stack);
    case OpEq: case OpNe: case OpGt: case OpGe: case OpLt: case OpLe:
        return Compare(stack, op);
    case OpCeiling: case OpFloor: case OpRound: case OpTruncate: case OpCvi: case OpCvr:
        return Rounding(stack, op);
    case OpAbs: case OpNeg: case OpNot: case OpSqrt: case OpLn: case OpLog: case OpSin: case OpCos:
        return Unary(stack, op);
    case OpTrue: case OpFalse:
        return Kx_CalcPushBool(stack, op == OpTrue);
    case OpPop:
        // pop discards an entry of any type, so it checks the depth directly instead of using a
        // typed pop.
        if (stack->top >= Kx_CalcStackSize)
            return Kx_NewError("rangecheck: stackunderflow in calculator");
        stack->top++;
        return nullptr;
    case OpDup:
        // dup is a copy of one entry, and exch below is a roll of two entries by one.
        return Kx_CalcCopy(stack, 1);
    case OpExch:
        return Kx_CalcRoll(stack, 2, 1);
    case OpCopy: case OpIndex: {
        int32_t count;
        // The count for copy or index is the integer on top. It is removed before the operation
        // counts entries.
        if (Kx_Error* error = Kx_CalcPopInt(stack, &count))
            return error;
        return op == OpCopy ? Kx_CalcCopy(stack, count) : Kx_CalcIndex(stack, count);
    }
    case OpRoll: {
        int32_t count, shift;
        // roll takes the shift from the top and the count from beneath it.
        if (Kx_Error* error = PopTwoInts(stack, &count, &shift))
            return error;
        return Kx_CalcRoll(stack, count, shift);
    }
    default:
        // A non-negative code that names no operator is passed over without an error.
        return nullptr;
    }
}

// Declared ahead because RunBlock and RunConditional call each other.
Kx_Error* RunBlock(const Kx_CalculatorPart& code, Kx_CalcStack* stack, int32_t start, int nesting);

// if / ifelse at entry at; *next receives where execution goes on.
Kx_Error* RunConditional(const Kx_CalculatorPart& code, Kx_CalcStack* stack, int32_t at, int nesting, int32_t* next) {
    // The limit counts only nested if and ifelse blocks, and it is checked before recursing, so
    // the depth of RunBlock calls stays bounded.
    if (nesting + 1 >= Kx_MaxCalcNesting)
        return Kx_NewError("rangecheck: calculator blocks nest too deeply");
    // Layout: the operator sits at at, at + 1 holds the else block's start, at + 2 holds the
    // position after the whole construct, and the then block begins at at + 3.
    bool isElse = code.program[at].intValue == Kx_CalcIfElse;
    // Both index entries must exist and point forward inside the program, so
    // that a damaged program can neither read outside it nor loop.
    if (at + 2 >= code.programLength)
        return SyntaxError();
    int32_t elseStart = code.program[at + 1].intValue;
    int32_t after = code.program[at + 2].intValue;
    // Requiring after > at + 2 makes each conditional move execution forward. The else start is
    // checked only for ifelse, because if never uses it.
    if (after <= at + 2 || after > code.programLength ||
        (isElse && (elseStart <= at + 2 || elseStart >= code.programLength)))
        return SyntaxError();
    int condition;
    // The condition is popped only after the layout has been checked, so a syntax error leaves the
    // stack unchanged.
    if (Kx_Error* error = Kx_CalcPopBool(stack, &condition))
        return error;
    Kx_Error* error = nullptr;
    // Each branch runs until it reaches a return entry or the end of the program, one level
    // deeper.
    if (condition)
        error = RunBlock(code, stack, at + 3, nesting + 1);
    else if (isElse)
        error = RunBlock(code, stack, elseStart, nesting + 1);
    *next = after;
    return error;
}

Kx_Error* RunBlock(const Kx_CalculatorPart& code, Kx_CalcStack* stack, int32_t start, int nesting) {
    // A start at or past the program's end runs nothing and succeeds.
    if (start < 0)
        return SyntaxError();
    // Running off the end of a program is taken as its return.
    for (int32_t at = start; at < code.programLength;) {
        const Kx_CalcOp& entry = code.program[at];
        Kx_Error* error = nullptr;
        switch (entry.kind) {
        case Kx_CalcOpInt:
            error = Kx_CalcPushInt(stack, entry.intValue);
            break;
        case Kx_CalcOpReal:
            error = Kx_CalcPushReal(stack, entry.realValue);
            break;
        case Kx_CalcOpOperator:
            // A return entry ends only the current block, and the enclosing block resumes where
            // its conditional said.
            if (entry.intValue == Kx_CalcReturn)
                return nullptr;
            if (entry.intValue == Kx_CalcIf || entry.intValue == Kx_CalcIfElse) {
                // RunConditional writes the resume position into at itself, so continue skips the
                // at++ below.
                if (Kx_Error* failure = RunConditional(code, stack, at, nesting, &at))
                    return failure;
                continue;
            }
            // Negative codes other than return, if and ifelse are malformed.
            if (entry.intValue < 0)
                return SyntaxError();
            error = RunOperator(stack, entry.intValue);
            break;
        default:
            return SyntaxError();
        }
        if (error)
            return error;
        at++;
    }
    return nullptr;
}

}  // namespace

// Runs from start with nesting 0, on a stack the caller has prepared.
Kx_Error* Kx_RunCalculator(Kx_Function* function, Kx_CalcStack* stack, int32_t start) {
    return RunBlock(function->calculator, stack, start, 0);
}

Kx_Error* Kx_EvalCalculator(Kx_Function* function, const double* inputs, double* outputs) {
    Kx_CalcStack stack;
    Kx_InitCalcStack(&stack);
    // Inputs are pushed in order as reals, so the last input ends on top. Integer-only operators
    // such as idiv refuse an input unless cvi first converts it.
    for (int i = 0; i < function->m; i++) {
        if (Kx_Error* error = Kx_CalcPushReal(&stack, inputs[i]))
            return error;
    }
    // If the program fails, the outputs are left unwritten.
    if (Kx_Error* error = Kx_RunCalculator(function, &stack, 0))
        return error;
    // Outputs are popped from the last to the first, so the top entry becomes outputs[n-1].
    // Entries beneath the n outputs are left unused. range[j] is valid for every output because
    // loading requires /Range for this type.
    for (int j = function->n - 1; j >= 0; j--) {
        double value;
        if (Kx_Error* error = Kx_CalcPopNumber(&stack, &value))
            return error;
        outputs[j] = Kx_ClampToPair(value, function->range[j]);
    }
    return nullptr;
}
