// Compiling the text of a calculator function into a program: numbers,
// operator names and braced procedures followed by if or ifelse.
#include "kx_function.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

// NUL counts as white space, so zero bytes between tokens are skipped. It is tested before any
// delimiter test, so IsDelimiter never sees a NUL, which strchr would match against its
// terminator.
bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

// Each delimiter is a token of one character. Only braces are accepted; any other delimiter
// reaches EmitOperator and fails as an unknown operator. Because '%' is a delimiter it also ends a
// name, so "add%x" reads as "add" followed by a comment.
bool IsDelimiter(char c) {
    return std::strchr("()<>[]{}/%", c) != nullptr;
}

// Owns program_ until Compile succeeds. The destructor frees whatever is left, so every failing
// path releases the partial program.
class Compiler {
public:
    Compiler(const char* text, size_t length) : at_(text), end_(text + length) {}
    ~Compiler() { std::free(program_); }

    Kx_Error* Compile(Kx_CalcOp** out, int32_t* length) {
        // The first token must be the opening brace. Block(0) then consumes everything up to and
        // including its matching '}'.
        NextToken();
        if (token_ != "{")
            return Fail("the program does not begin with '{'");
        if (Kx_Error* error = Block(0))
            return error;
        NextToken();
        if (!token_.empty())
            return Fail("text after the program");
        *out = program_;
        *length = length_;
        // Ownership passes to the caller; clearing the pointer keeps the destructor from freeing
        // the returned program.
        program_ = nullptr;
        return nullptr;
    }

private:
    struct Token {
        const char* text = nullptr;
        size_t length = 0;
        bool empty() const { return length == 0; }
        // Token text is not NUL-terminated, so the lengths are compared before the bytes; strlen
        // is only applied to the literal.
        bool operator==(const char* other) const {
            return std::strlen(other) == length && std::memcmp(text, other, length) == 0;
        }
    };

    Kx_Error* Fail(const char* why) { return Kx_NewError("Syntax Error: calculator function: %s", why); }

    // The next token into token_ (empty at the end of the text): a brace, or
    // a run of regular characters. Comments run to the end of the line.
    void NextToken() {
        for (;;) {
            while (at_ < end_ && IsWhite(*at_))
                at_++;
            // The comment is skipped up to, but not including, the line end. The loop then skips
            // more white space and further comments.
            if (at_ < end_ && *at_ == '%') {
                while (at_ < end_ && *at_ != '\r' && *at_ != '\n')
                    at_++;
                continue;
            }
            break;
        }
        token_.text = at_;
        // At the end of the text the token keeps length 0, which is what empty() reports as the
        // end.
        if (at_ < end_ && IsDelimiter(*at_)) {
            at_++;
        } else {
            while (at_ < end_ && !IsWhite(*at_) && !IsDelimiter(*at_))
                at_++;
        }
        token_.length = static_cast<size_t>(at_ - token_.text);
    }

    // Appends one entry; its index goes to *index when wanted.
    Kx_Error* Emit(int32_t kind, int32_t intValue, double realValue = 0, int32_t* index = nullptr) {
        // The limit is checked before growing: once Kx_MaxCalcProgram entries exist, every further
        // Emit fails.
        if (length_ >= Kx_MaxCalcProgram)
            return Fail("program too long");
        if (length_ == capacity_) {
            // Capacity grows 64, 128, 256 and so on.
            int32_t capacity = capacity_ ? capacity_ * 2 : 64;
            void* grown = std::realloc(program_, static_cast<size_t>(capacity) * sizeof(Kx_CalcOp));
            // On failure the old block is still in program_, and the destructor frees it.
            if (!grown)
                return Kx_OutOfMemory;
            program_ = static_cast<Kx_CalcOp*>(grown);
            capacity_ = capacity;
        }
        Kx_CalcOp& op = program_[length_];
        // The whole entry is zeroed, so the value field not set below reads as 0.
        std::memset(&op, 0, sizeof(op));
        op.kind = kind;
        if (kind == Kx_CalcOpReal)
            op.realValue = realValue;
        else
            op.intValue = intValue;
        if (index)
            *index = length_;
        length_++;
        return nullptr;
    }

    Kx_Error* EmitNumber() {
        const char* text = token_.text;
        const char* stop = text + token_.length;
        for (const char* p = text; p < stop; p++) {
            if (!std::strchr("0123456789+-.eE", *p))
                return Fail("unknown operator");
        }
        // from_chars takes no '+'; "+-1" and the like are refused.
        if (*text == '+' && stop - text > 1) {
            text++;
            if (*text == '+' || *text == '-')
                return Fail("bad number");
        }
        // A token counts as integral only when it has no '.', 'e' or 'E'. For example, "12"
        // becomes an Int entry and "1.5" a Real entry.
        bool integral = std::find_if(text, stop, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == stop;
        if (integral) {
            int32_t value = 0;
            auto result = std::from_chars(text, stop, value);
            // The parse must use the whole token, so "1-2" stops at '-' and later fails both
            // parses. "3000000000" is out of range here and becomes the real 3e9.
            if (result.ec == std::errc() && result.ptr == stop)
                return Emit(Kx_CalcOpInt, value);
            // Too large for 32 bits: read as a real below.
        }
        double value = 0;
        auto result = std::from_chars(text, stop, value);
        if (result.ec != std::errc() || result.ptr != stop)
            return Fail("bad number");
        return Emit(Kx_CalcOpReal, 0, value);
    }

    Kx_Error* EmitOperator() {
        for (int32_t i = 0; i < Kx_CalcOpCount; i++) {
            // The entry stores the operator's index in Kx_CalcOperatorNames.
            if (token_ == Kx_CalcOperatorNames[i])
                return Emit(Kx_CalcOpOperator, i);
        }
        if (token_ == "if" || token_ == "ifelse")
            return Fail("if or ifelse without a procedure");
        char first = *token_.text;
        if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.')
            return EmitNumber();
        return Fail("unknown operator");
    }

    // One procedure (its '{' already read) at nesting `depth`, up to and with
    // its '}', ending with a return entry.
    Kx_Error* Block(int depth) {
        for (;;) {
            NextToken();
            if (token_.empty())
                return Fail("missing '}'");
            if (token_ == "}")
                return Emit(Kx_CalcOpOperator, Kx_CalcReturn);
            // A brace inside a procedure always starts an if or ifelse procedure.
            Kx_Error* error = token_ == "{" ? Conditional(depth) : EmitOperator();
            if (error)
                return error;
        }
    }

    // A procedure inside a block: its '{' has been read. Lays out the if or
    // ifelse entry and its two index entries before the branches.
    Kx_Error* Conditional(int depth) {
        // Block(0) is the outermost procedure; each nested one adds 1, and the new depth must stay
        // below Kx_MaxCalcNesting.
        if (depth + 1 >= Kx_MaxCalcNesting)
            return Fail("procedures nest too deeply");
        // The layout is: at, the if/ifelse operator; at+1, the index where the else branch starts;
        // at+2, the index just past the construct; the first branch starts at at+3. Tracing "{ { 2
        // } { 3 } ifelse }": 0 ifelse, 1 = 5, 2 = 7, 3 Int 2, 4 return, 5 Int 3, 6 return, 7 the
        // outer return.
        int32_t at = 0;
        Kx_Error* error = Emit(Kx_CalcOpOperator, Kx_CalcIf, 0, &at);
        if (!error)
            error = Emit(Kx_CalcOpInt, 0);
        if (!error)
            error = Emit(Kx_CalcOpInt, 0);
        if (!error)
            error = Block(depth + 1);
        if (error)
            return error;
        NextToken();
        if (token_ == "{") {
            int32_t elseStart = length_;
            if (Kx_Error* failure = Block(depth + 1))
                return failure;
            NextToken();
            if (!(token_ == "ifelse"))
                return Fail("two procedures not followed by ifelse");
            // The operator and else index are patched only once the second procedure is known to
            // be followed by ifelse.
            program_[at].intValue = Kx_CalcIfElse;
            program_[at + 1].intValue = elseStart;
        } else if (!(token_ == "if")) {
            return Fail("a procedure not followed by if or ifelse");
        }
        // Both forms record the index after their last branch as the end.
        program_[at + 2].intValue = length_;
        return nullptr;
    }

    const char* at_;
    const char* end_;
    Token token_;
    Kx_CalcOp* program_ = nullptr;
    int32_t length_ = 0;
    int32_t capacity_ = 0;
};

}  // namespace

// Both outputs are cleared first, so on any error the caller sees null and 0.
Kx_Error* Kx_CompileCalculator(Kx_CalcOp** out, int32_t* length, const char* text, size_t textLength) {
    *out = nullptr;
    *length = 0;
    Compiler compiler(text, textLength);
    return compiler.Compile(out, length);
}
