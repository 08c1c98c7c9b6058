// The object parser: dictionaries, arrays, object-stream members and
// indirect objects built from the lexer's tokens.
#include "kx_parse.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kx_object.h"
#include "kx_stream.h"

namespace {

const char kCorruptDict[] = "Syntax Error: corrupt dictionary";
const char kCorruptArray[] = "Syntax Error: corrupt array";
const char kCorruptObjStm[] = "Syntax Error: corrupt object stream";
const char kTooDeep[] = "Syntax Error: nesting too deep";

// One parse call: the stream, the growing token buffer and the token in hand.
struct Parser {
    Parser(Kx_Stream* stream, unsigned char* buf, int cap, Kx_NameCache* names = nullptr)
        : stream(stream), buffer(buf, cap), names(names) {}

    Kx_Token Next() {
        len = 0;
        token = Kx_LexToken(stream, &buffer, &len);
        return token;
    }
    const char* Text() const { return reinterpret_cast<const char*>(buffer.Data()); }
    bool IsKeyword(const char* word) const { return token == Kx_TokKeyword && std::strcmp(Text(), word) == 0; }

    // A failure of the token in hand: out of memory when the lexer could not
    // keep the token for want of memory, else the syntax error.
    Kx_Error* Fail(const char* message) const {
        return buffer.OutOfMemory() ? Kx_OutOfMemory : Kx_NewError("%s", message);
    }

    Kx_Stream* stream;
    Kx_LexBuffer buffer;
    Kx_NameCache* names;  // the document's shared names, or nullptr
    Kx_Token token = Kx_TokEOF;
    int len = 0;
    int depth = 0;       // containers open right now
    bool tooDeep = false;  // set once the nesting cap was hit: no failure is tolerated after it
};

// Counts one level of nesting for the life of a container's parse.
class DepthGuard {
public:
    explicit DepthGuard(Parser& parser) : parser_(parser) { ++parser_.depth; }
    ~DepthGuard() { --parser_.depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    Parser& parser_;
};

// A failure the enclosing container may not shrug off.
bool IsFatal(const Parser& parser, Kx_Error* error) { return error == Kx_OutOfMemory || parser.tooDeep; }

// True for the tokens that stand for one object on their own.
bool IsSimpleToken(Kx_Token token) {
    switch (token) {
    case Kx_TokName:
    case Kx_TokReal:
    case Kx_TokString:
    case Kx_TokTrue:
    case Kx_TokFalse:
    case Kx_TokNull:
        return true;
    default:
        return false;
    }
}

template <class T>
T* Checked(T* object) {
    if (object && !object->Valid()) {
        Kx_DropObject(object);
        return nullptr;
    }
    return object;
}

// The object of a simple token or of an integer; nullptr when out of memory.
Kx_Object* NewTokenObject(const Parser& parser) {
    switch (parser.token) {
    case Kx_TokName: return Kx_NewCachedName(parser.names, parser.Text());
    case Kx_TokString:
        return Checked(new (std::nothrow) Kx_String(parser.buffer.Data(), static_cast<uint32_t>(parser.len)));
    case Kx_TokInt: return new (std::nothrow) Kx_Numeric(Kx_TextToInt(parser.Text()));
    case Kx_TokReal: return new (std::nothrow) Kx_Numeric(Kx_TextToReal(parser.Text()));
    case Kx_TokTrue: return new (std::nothrow) Kx_Bool(1);
    case Kx_TokFalse: return new (std::nothrow) Kx_Bool(0);
    default: return new (std::nothrow) Kx_Null();
    }
}

Kx_Object* NewInt(int32_t value) { return new (std::nothrow) Kx_Numeric(value); }
Kx_Object* NewReference(int32_t number, int32_t generation) {
    return new (std::nothrow) Kx_Indirect(number, generation);
}

// Appends item (nullptr meaning it could not be made) and lets go of it.
Kx_Error* Append(Kx_Object* array, Kx_Object* item) {
    if (!item) return Kx_OutOfMemory;
    Kx_Error* error = Kx_Array::Push(array, item);
    Kx_DropObject(item);
    return error;
}

// Stores the pair (nullptr halves meaning out of memory) and lets go of both.
Kx_Error* Store(Kx_Object* dict, Kx_Object* key, Kx_Object* value) {
    Kx_Error* error = key && value ? Kx_Dict::Put(dict, key, value) : Kx_OutOfMemory;
    if (key) Kx_DropObject(key);
    if (value) Kx_DropObject(value);
    return error;
}

Kx_Error* ParseArrayBody(Parser& parser, Kx_Object** out);
Kx_Error* ParseDictBody(Parser& parser, Kx_Object** out);

// An array or dictionary nested in another container (its opening token is
// in hand). A syntax error inside it is forgiven: the container as far as it
// was read becomes the value, and reading goes on after the point where it
// stopped. Running out of memory or nesting too deep is passed on.
Kx_Error* ParseNested(Parser& parser, Kx_Object** value) {
    Kx_Object* nested = nullptr;
    Kx_Error* error = parser.token == Kx_TokOpenArray ? ParseArrayBody(parser, &nested)
                                                      : ParseDictBody(parser, &nested);
    if (error && IsFatal(parser, error)) {
        if (nested) Kx_DropObject(nested);
        *value = nullptr;
        return error;
    }
    Kx_DropError(error);
    *value = nested;
    return nullptr;
}

// Makes a new container (room for `capacity`), stores it in *out and checks
// the nesting cap. Answers an error (with *out possibly set) or nullptr.
template <class Container>
Kx_Error* OpenContainer(Parser& parser, int capacity, Kx_Object** out) {
    *out = Checked(new (std::nothrow) Container(capacity));
    if (!*out) return Kx_OutOfMemory;
    if (parser.depth > Kx_MaxNesting) {
        parser.tooDeep = true;
        return Kx_NewError("%s", kTooDeep);
    }
    return nullptr;
}

Kx_Error* ParseArrayBody(Parser& parser, Kx_Object** out) {
    DepthGuard level(parser);
    if (Kx_Error* error = OpenContainer<Kx_Array>(parser, 4, out)) return error;
    Kx_Object* array = *out;

    // Up to two integers wait here, in reading order, in case an "R" follows.
    int32_t pending[2];
    int pendingCount = 0;
    auto flushPending = [&]() -> Kx_Error* {
        for (int i = 0; i < pendingCount; ++i)
            if (Kx_Error* error = Append(array, NewInt(pending[i]))) return error;
        pendingCount = 0;
        return nullptr;
    };

    for (;;) {
        parser.Next();
        if (parser.token == Kx_TokInt) {
            int32_t value = Kx_TextToInt(parser.Text());
            if (pendingCount == 2) {
                if (Kx_Error* error = Append(array, NewInt(pending[0]))) return error;
                pending[0] = pending[1];
                pendingCount = 1;
            }
            pending[pendingCount++] = value;
            continue;
        }
        if (parser.token == Kx_TokR && pendingCount == 2) {
            pendingCount = 0;
            if (Kx_Error* error = Append(array, NewReference(pending[0], pending[1]))) return error;
            continue;
        }
        if (Kx_Error* error = flushPending()) return error;

        Kx_Object* item = nullptr;
        if (parser.token == Kx_TokCloseArray) return nullptr;
        if (parser.token == Kx_TokOpenArray || parser.token == Kx_TokOpenDict) {
            if (Kx_Error* error = ParseNested(parser, &item)) return error;
        } else if (IsSimpleToken(parser.token)) {
            item = NewTokenObject(parser);
        } else {
            return parser.Fail(kCorruptArray);
        }
        if (Kx_Error* error = Append(array, item)) return error;
    }
}

// Reads the value of a dictionary pair; its first token is in hand. When the
// value is an integer followed by ">>", a name or "ID", that token is left
// in hand for the caller and *readAhead is set.
Kx_Error* ParseDictValue(Parser& parser, Kx_Object** value, bool* readAhead) {
    *value = nullptr;
    *readAhead = false;
    if (parser.token == Kx_TokOpenArray || parser.token == Kx_TokOpenDict) return ParseNested(parser, value);
    if (IsSimpleToken(parser.token)) {
        *value = NewTokenObject(parser);
        return *value ? nullptr : Kx_OutOfMemory;
    }
    if (parser.token != Kx_TokInt) return parser.Fail(kCorruptDict);

    int32_t first = Kx_TextToInt(parser.Text());
    parser.Next();
    if (parser.token == Kx_TokInt) {
        int32_t second = Kx_TextToInt(parser.Text());
        if (parser.Next() != Kx_TokR) return parser.Fail(kCorruptDict);
        *value = NewReference(first, second);
    } else if (parser.token == Kx_TokCloseDict || parser.token == Kx_TokName || parser.IsKeyword("ID")) {
        *value = NewInt(first);
        *readAhead = true;
    } else {
        return parser.Fail(kCorruptDict);
    }
    return *value ? nullptr : Kx_OutOfMemory;
}

Kx_Error* ParseDictBody(Parser& parser, Kx_Object** out) {
    DepthGuard level(parser);
    if (Kx_Error* error = OpenContainer<Kx_Dict>(parser, 8, out)) return error;
    Kx_Object* dict = *out;

    parser.Next();
    for (;;) {
        if (parser.token == Kx_TokCloseDict || parser.IsKeyword("ID")) {
            // Room for its own pairs only: most have fewer than the 8 it
            // was opened with, and a document's dictionaries are many.
            Kx_Dict::Fit(dict);
            return nullptr;
        }
        if (parser.token != Kx_TokName) return parser.Fail(kCorruptDict);
        Kx_Object* key = NewTokenObject(parser);
        if (!key) return Kx_OutOfMemory;

        parser.Next();
        Kx_Object* value = nullptr;
        bool readAhead = false;
        if (Kx_Error* error = ParseDictValue(parser, &value, &readAhead)) {
            Kx_DropObject(key);
            return error;
        }
        if (Kx_Error* error = Store(dict, key, value)) return error;
        if (!readAhead) parser.Next();
    }
}

Kx_Error* CorruptIndirect(const Parser& parser, int number, int generation) {
    if (parser.buffer.OutOfMemory()) return Kx_OutOfMemory;
    return Kx_NewError("Syntax Error: corrupt indirect object (%d %d)", number, generation);
}

// The body of an indirect object, after "obj". Leaves the token that follows
// the object in hand.
Kx_Error* ParseIndirectBody(Parser& parser, int number, int generation, Kx_Object** out) {
    *out = nullptr;
    parser.Next();
    if (parser.token == Kx_TokOpenArray || parser.token == Kx_TokOpenDict) {
        if (Kx_Error* error = ParseNested(parser, out)) return error;
    } else if (IsSimpleToken(parser.token)) {
        if (!(*out = NewTokenObject(parser))) return Kx_OutOfMemory;
    } else if (parser.token == Kx_TokInt) {
        int32_t first = Kx_TextToInt(parser.Text());
        parser.Next();
        if (parser.token == Kx_TokStream || parser.token == Kx_TokEndObj) {
            if (!(*out = NewInt(first))) return Kx_OutOfMemory;
            return nullptr;  // the token after the object is already in hand
        }
        if (parser.token != Kx_TokInt) return CorruptIndirect(parser, number, generation);
        int32_t second = Kx_TextToInt(parser.Text());
        if (parser.Next() != Kx_TokR) return CorruptIndirect(parser, number, generation);
        if (!(*out = NewReference(first, second))) return Kx_OutOfMemory;
    } else {
        return CorruptIndirect(parser, number, generation);
    }
    parser.Next();
    return nullptr;
}

// After the keyword "stream": consumes the end of its line and answers the
// position of the first data byte (-1 when the stream cannot tell it).
int64_t StreamDataOffset(Kx_Stream* stream, int number, int generation) {
    if (Kx_ReadByte(stream) == '\r') {
        if (Kx_PeekByte(stream) == '\n')
            Kx_ReadByte(stream);
        else
            Kx_Warn("Syntax Error: corrupt pdf stream (%d %d)\n", number, generation);
    }
    return Kx_Tell(stream);
}

}  // namespace

int32_t Kx_TextToInt(const char* text) {
    bool negative = *text == '-';
    if (*text == '+' || *text == '-') ++text;
    uint64_t value = 0;  // wraps silently; only the low 32 bits are kept
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<uint64_t>(*text - '0');
    if (negative) value = 0 - value;
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

double Kx_TextToReal(const char* text) {
    bool negative = *text == '-';
    if (*text == '+' || *text == '-') ++text;
    const char* end = text;
    while ((*end >= '0' && *end <= '9') || *end == '.') ++end;
    double value = 0.0;
    auto result = std::from_chars(text, end, value, std::chars_format::fixed);
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond a double: huge when a digit before the point is not 0, else tiny.
        const char* point = std::find(text, end, '.');
        bool huge = std::any_of(text, point, [](char c) { return c != '0'; });
        value = huge ? DBL_MAX : 0.0;
    } else if (result.ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

Kx_Error* Kx_ParseDict(Kx_Object** out, Kx_Stream* stream, unsigned char* buf, int cap) {
    Parser parser(stream, buf, cap);
    return ParseDictBody(parser, out);
}

Kx_Error* Kx_ParseArray(Kx_Object** out, Kx_Stream* stream, unsigned char* buf, int cap) {
    Parser parser(stream, buf, cap);
    return ParseArrayBody(parser, out);
}

Kx_Error* Kx_ParseObjStmObject(Kx_Object** out, Kx_Stream* stream, unsigned char* buf, int cap) {
    return Kx_ParseObjStmObjectNamed(out, stream, buf, cap, nullptr);
}

Kx_Error* Kx_ParseObjStmObjectNamed(Kx_Object** out, Kx_Stream* stream, unsigned char* buf, int cap,
                                    Kx_NameCache* names) {
    Parser parser(stream, buf, cap, names);
    *out = nullptr;
    parser.Next();
    if (parser.token == Kx_TokOpenArray) return ParseArrayBody(parser, out);
    if (parser.token == Kx_TokOpenDict) return ParseDictBody(parser, out);
    if (!IsSimpleToken(parser.token) && parser.token != Kx_TokInt) return parser.Fail(kCorruptObjStm);
    *out = NewTokenObject(parser);
    return *out ? nullptr : Kx_OutOfMemory;
}

Kx_Error* Kx_ParseIndirectObject(Kx_Object** out, Kx_Stream* stream, unsigned char* buf, int cap,
                                 int* num, int* gen, int* stmofs, Kx_NameCache* names) {
    Parser parser(stream, buf, cap, names);
    int number = 0, generation = 0;
    if (parser.Next() != Kx_TokInt) return CorruptIndirect(parser, number, generation);
    number = Kx_TextToInt(parser.Text());
    if (parser.Next() != Kx_TokInt) return CorruptIndirect(parser, number, generation);
    generation = Kx_TextToInt(parser.Text());
    if (parser.Next() != Kx_TokObj) return CorruptIndirect(parser, number, generation);

    Kx_Object* object = nullptr;
    if (Kx_Error* error = ParseIndirectBody(parser, number, generation, &object)) {
        if (object) Kx_DropObject(object);
        return error;
    }

    int64_t offset = 0;
    if (parser.token == Kx_TokStream) {
        offset = StreamDataOffset(stream, number, generation);
        Kx_Error* error = nullptr;
        if (offset < 0)
            error = Kx_StreamError(stream);
        else if (offset > INT32_MAX)
            error = Kx_NewError("rangecheck: stream offset too large (%d %d)", number, generation);
        if (error) {
            Kx_DropObject(object);
            return error;
        }
    }
    if (num) *num = number;
    if (gen) *gen = generation;
    if (stmofs) *stmofs = static_cast<int>(offset);
    *out = object;
    return nullptr;
}
