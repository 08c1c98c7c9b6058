// The calculator's operand stack: 100 entries growing downward.
#include "kx_function.h"

#include <cstring>

static Kx_Error* Overflow() {
    return Kx_NewError("rangecheck: stackoverflow in calculator");
}

static Kx_Error* Underflow() {
    return Kx_NewError("rangecheck: stackunderflow in calculator");
}

static Kx_Error* TypeMismatch() {
    return Kx_NewError("typecheck: postscript calculator");
}

// Entries on the stack.
static int32_t Depth(const Kx_CalcStack* stack) {
    // top counts down from Kx_CalcStackSize. For example, top == Kx_CalcStackSize - 3 means three
    // entries are held.
    return Kx_CalcStackSize - stack->top;
}

void Kx_InitCalcStack(Kx_CalcStack* stack) {
    std::memset(stack, 0, sizeof(*stack));
    // An empty stack has top equal to the size. Entries live at stack[top .. size), with
    // stack[top] the topmost, so pushing decrements top and popping increments it.
    stack->top = Kx_CalcStackSize;
}

static Kx_Error* Push(Kx_CalcStack* stack, const Kx_CalcValue& value) {
    // top == 0 means every slot is used. Otherwise the pre-decrement claims the next free slot and
    // writes there.
    if (stack->top <= 0)
        return Overflow();
    stack->stack[--stack->top] = value;
    return nullptr;
}

Kx_Error* Kx_CalcPushBool(Kx_CalcStack* stack, int value) {
    Kx_CalcValue entry{};
    entry.type = Kx_CalcBool;
    entry.intValue = value ? 1 : 0;
    return Push(stack, entry);
}

Kx_Error* Kx_CalcPushInt(Kx_CalcStack* stack, int32_t value) {
    Kx_CalcValue entry{};
    entry.type = Kx_CalcInt;
    entry.intValue = value;
    return Push(stack, entry);
}

Kx_Error* Kx_CalcPushReal(Kx_CalcStack* stack, double value) {
    Kx_CalcValue entry{};
    entry.type = Kx_CalcReal;
    entry.realValue = value;
    return Push(stack, entry);
}

// Pops an entry of `type` (a boolean or an integer) into *value.
static Kx_Error* PopIntegral(Kx_CalcStack* stack, int32_t type, int32_t* value) {
    if (Depth(stack) < 1)
        return Underflow();
    const Kx_CalcValue& entry = stack->stack[stack->top];
    // On a type mismatch the entry stays on the stack, because top advances only after the check.
    if (entry.type != type)
        return TypeMismatch();
    *value = entry.intValue;
    stack->top++;
    return nullptr;
}

Kx_Error* Kx_CalcPopBool(Kx_CalcStack* stack, int* value) {
    int32_t bit = 0;
    Kx_Error* error = PopIntegral(stack, Kx_CalcBool, &bit);
    // *value is written only on success, so a failed pop leaves the caller's variable untouched.
    if (!error)
        *value = bit;
    return error;
}

Kx_Error* Kx_CalcPopInt(Kx_CalcStack* stack, int32_t* value) {
    return PopIntegral(stack, Kx_CalcInt, value);
}

Kx_Error* Kx_CalcPopNumber(Kx_CalcStack* stack, double* value) {
    if (Depth(stack) < 1)
        return Underflow();
    const Kx_CalcValue& entry = stack->stack[stack->top];
    // An integer entry is widened to double, so callers can take either kind as a number.
    if (entry.type == Kx_CalcInt)
        *value = entry.intValue;
    else if (entry.type == Kx_CalcReal)
        *value = entry.realValue;
    else
        return TypeMismatch();
    stack->top++;
    return nullptr;
}

Kx_Error* Kx_CalcCopy(Kx_CalcStack* stack, int32_t count) {
    if (count < 0)
        return Kx_NewError("rangecheck: copy count in calculator");
    if (count > Depth(stack))
        return Underflow();
    // Copying needs count entries above top to read and count free slots below top to write.
    // Either shortage is refused before anything moves.
    if (count > stack->top)
        return Overflow();
    // The top `count` entries, deepest first, copied above the top.
    int32_t from = stack->top + count - 1;
    for (int32_t i = 0; i < count; i++)
        stack->stack[stack->top - 1 - i] = stack->stack[from - i];
    stack->top -= count;
    return nullptr;
}

Kx_Error* Kx_CalcRoll(Kx_CalcStack* stack, int32_t count, int32_t shift) {
    // A zero or negative count does nothing and is not an error.
    if (count <= 0)
        return nullptr;
    if (count > Depth(stack))
        return Underflow();
    // j is the shift brought into 0 .. count-1. With count 3, shift 4 gives 1 and shift -1 gives
    // (3 - 1) % 3 = 2. The 64-bit cast keeps the negation of INT32_MIN from overflowing.
    int32_t j = shift >= 0 ? shift % count : (count - (-(int64_t)shift) % count) % count;
    Kx_CalcValue* window = &stack->stack[stack->top];  // window[0] is the top
    // Each step moves the window's top entry to its deepest slot and moves the others one place
    // up. A roll therefore costs j * count copies, and a count of 2 with a shift of 1 swaps the
    // two entries.
    for (int32_t step = 0; step < j; step++) {
        Kx_CalcValue top = window[0];
        for (int32_t i = 0; i < count - 1; i++)
            window[i] = window[i + 1];
        window[count - 1] = top;
    }
    return nullptr;
}

Kx_Error* Kx_CalcIndex(Kx_CalcStack* stack, int32_t depth) {
    // depth 0 names the top entry, so index 0 behaves like dup. A depth reaching past the bottom
    // is an underflow.
    if (depth < 0 || depth >= Depth(stack))
        return Underflow();
    if (stack->top <= 0)
        return Overflow();
    // The entry is read before top moves, because the push shifts every position by one.
    Kx_CalcValue entry = stack->stack[stack->top + depth];
    stack->stack[--stack->top] = entry;
    return nullptr;
}

bool Kx_CalcTopIs(const Kx_CalcStack* stack, int32_t type) {
    // These checks only inspect the stack and never pop. The operators use them to choose an
    // integer or a real path before taking anything off.
    return Depth(stack) >= 1 && stack->stack[stack->top].type == type;
}

bool Kx_CalcTopTwoAre(const Kx_CalcStack* stack, int32_t type) {
    return Depth(stack) >= 2 && stack->stack[stack->top].type == type && stack->stack[stack->top + 1].type == type;
}

static bool IsNumber(const Kx_CalcValue& value) {
    return value.type == Kx_CalcInt || value.type == Kx_CalcReal;
}

bool Kx_CalcTopIsNumber(const Kx_CalcStack* stack) {
    return Depth(stack) >= 1 && IsNumber(stack->stack[stack->top]);
}

bool Kx_CalcTopTwoAreNumbers(const Kx_CalcStack* stack) {
    return Depth(stack) >= 2 && IsNumber(stack->stack[stack->top]) && IsNumber(stack->stack[stack->top + 1]);
}
