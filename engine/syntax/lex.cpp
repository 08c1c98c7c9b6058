// The lexer: PDF tokens read one byte at a time from a read stream.
#include "kx_parse.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "kx_stream.h"

namespace {

enum CharClass : unsigned char { Regular = 0, White = 1, Delimiter = 2 };

constexpr std::array<unsigned char, 256> MakeCharClasses() {
    std::array<unsigned char, 256> table{};
    for (unsigned char c : {0, 9, 10, 12, 13, 32}) table[c] = White;
    for (unsigned char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) table[c] = Delimiter;
    return table;
}

constexpr std::array<unsigned char, 256> kCharClass = MakeCharClasses();

constexpr std::array<unsigned char, 256> MakeNumberClass() {
    std::array<unsigned char, 256> table{};
    for (int c = '0'; c <= '9'; ++c) table[c] = 1;
    table['+'] = table['-'] = table['.'] = 1;
    return table;
}

// The stream's next byte without and with consuming it (-1 at the end of the
// data or on a read failure); the common case is served from the buffer.
inline int Peek(Kx_Stream* stream) {
    Kx_Buffer* buffer = stream->buffer;
    return buffer->rp < buffer->wp ? *buffer->rp : Kx_PeekByte(stream);
}

inline int Next(Kx_Stream* stream) {
    Kx_Buffer* buffer = stream->buffer;
    return buffer->rp < buffer->wp ? *buffer->rp++ : Kx_ReadByte(stream);
}

bool IsWhite(int c) { return c >= 0 && kCharClass[c] == White; }
bool IsRegular(int c) { return c >= 0 && kCharClass[c] == Regular; }

// Value of a hexadecimal digit, or -1.
// Collects one token's bytes into a Kx_LexBuffer. Bytes that find no room
// are consumed by the caller all the same and the token is marked overlong,
// so an overlong token is never split into several.
class TokenText {
public:
    explicit TokenText(Kx_LexBuffer* buffer) : buffer_(buffer) {}

    void Put(unsigned char c) {
        if (!overlong_ && Room(length_ + 1))
            buffer_->Data()[length_++] = c;
        else
            overlong_ = true;
    }
    // Adds the NUL that follows a text token (not counted in Length()).
    void Terminate() {
        if (!overlong_ && Room(length_ + 1))
            buffer_->Data()[length_] = 0;
        else
            overlong_ = true;
    }
    bool Overlong() const { return overlong_; }
    int Length() const { return length_; }
    unsigned char* Data() const { return buffer_->Data(); }

private:
    bool Room(int need) { return need <= buffer_->Capacity() || buffer_->Reserve(need, length_); }

    Kx_LexBuffer* buffer_;
    int length_ = 0;
    bool overlong_ = false;
};

// Copies the run of regular bytes that starts at the stream's position.
void ReadRegularRun(Kx_Stream* stream, TokenText* text) {
    while (IsRegular(Peek(stream))) text->Put(static_cast<unsigned char>(Next(stream)));
}

// Decodes #xx escapes in place; returns the new length. A '#' followed by
// "23" and two more bytes, the first of which is not '#', stays as those
// five characters, so that a name written back with its '#' as is (as the
// serialiser does) reads the same again. A '#' whose pair is not two
// hexadecimal digits, or spells byte 0, stays '#' and the pair is read as
// ordinary bytes: it never cuts the name short.
int DecodeNameEscapes(unsigned char* text, int length) {
    int read = 0, write = 0;
    while (read < length) {
        unsigned char c = text[read];
        if (c == '#' && read + 4 < length && text[read + 1] == '2' && text[read + 2] == '3' &&
            text[read + 3] != '#') {
            std::memmove(text + write, text + read, 5);
            write += 5;
            read += 5;
            continue;
        }
        if (c == '#' && read + 2 < length) {
            int high = Kx_HexDigitValue(text[read + 1]), low = Kx_HexDigitValue(text[read + 2]);
            if (high >= 0 && low >= 0 && (high | low) != 0) {
                text[write++] = static_cast<unsigned char>(high * 16 + low);
                read += 3;
                continue;
            }
        }
        text[write++] = c;
        ++read;
    }
    return write;
}

struct Keyword {
    const char* text;
    Kx_Token token;
};

constexpr Keyword kKeywords[] = {
    {"R", Kx_TokR},           {"true", Kx_TokTrue},           {"false", Kx_TokFalse},
    {"null", Kx_TokNull},     {"obj", Kx_TokObj},             {"endobj", Kx_TokEndObj},
    {"stream", Kx_TokStream}, {"endstream", Kx_TokEndStream}, {"xref", Kx_TokXref},
    {"trailer", Kx_TokTrailer}, {"startxref", Kx_TokStartXref},
};

Kx_Token ClassifyWord(const unsigned char* text) {
    for (const Keyword& keyword : kKeywords)
        if (std::strcmp(reinterpret_cast<const char*>(text), keyword.text) == 0) return keyword.token;
    return Kx_TokKeyword;
}

// A name (after its slash) or a bare word: regular bytes, #xx decoded.
Kx_Token ReadNameText(Kx_Stream* stream, TokenText* text, int* len) {
    ReadRegularRun(stream, text);
    text->Terminate();
    if (text->Overlong()) return Kx_TokError;
    int length = DecodeNameEscapes(text->Data(), text->Length());
    text->Data()[length] = 0;
    *len = length;
    return Kx_TokName;
}

Kx_Token ReadNumber(Kx_Stream* stream, TokenText* text, int* len) {
    bool real = false;
    for (int c = Peek(stream); c >= 0 && Kx_NumberClass[c]; c = Peek(stream)) {
        Next(stream);
        real |= c == '.';
        text->Put(static_cast<unsigned char>(c));
    }
    text->Terminate();
    if (text->Overlong()) return Kx_TokError;
    *len = text->Length();
    return real ? Kx_TokReal : Kx_TokInt;
}

// The byte after a backslash inside a literal string (the backslash is
// consumed); stores what it stands for.
void ReadEscape(Kx_Stream* stream, TokenText* text) {
    int c = Next(stream);
    switch (c) {
    case -1: return;
    case 'n': text->Put('\n'); return;
    case 'r': text->Put('\r'); return;
    case 't': text->Put('\t'); return;
    case 'b': text->Put('\b'); return;
    case 'f': text->Put('\f'); return;
    case '\n': return;
    case '\r':
        if (Peek(stream) == '\n') Next(stream);
        return;
    default: break;
    }
    if (c >= '0' && c <= '7') {
        int value = c - '0';
        for (int digits = 1; digits < 3; ++digits) {
            int next = Peek(stream);
            if (next < '0' || next > '7') break;
            Next(stream);
            value = value * 8 + (next - '0');
        }
        text->Put(static_cast<unsigned char>(value & 0xFF));
        return;
    }
    text->Put(static_cast<unsigned char>(c));  // ( ) \ and any other byte stand for themselves
}

// A literal string after its '('; balanced parentheses nest.
Kx_Token ReadLiteralString(Kx_Stream* stream, TokenText* text, int* len) {
    int depth = 1;
    for (int c = Next(stream); c >= 0; c = Next(stream)) {
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) break;
        } else if (c == '\\') {
            ReadEscape(stream, text);
            continue;
        }
        text->Put(static_cast<unsigned char>(c));
    }
    if (text->Overlong()) return Kx_TokError;
    *len = text->Length();
    return Kx_TokString;
}

// A hexadecimal string after its '<'. White space is skipped; '>' or the end
// of the data ends it; any other byte ends it too and is lost. A last digit
// without its partner counts as followed by 0, as the PDF format has it.
Kx_Token ReadHexString(Kx_Stream* stream, TokenText* text, int* len) {
    int high = -1;
    for (int c = Next(stream); c >= 0 && c != '>'; c = Next(stream)) {
        if (IsWhite(c)) continue;
        int digit = Kx_HexDigitValue(c);
        if (digit < 0) break;
        if (high < 0) {
            high = digit;
        } else {
            text->Put(static_cast<unsigned char>(high * 16 + digit));
            high = -1;
        }
    }
    if (high >= 0) text->Put(static_cast<unsigned char>(high * 16));
    if (text->Overlong()) return Kx_TokError;
    *len = text->Length();
    return Kx_TokString;
}

}  // namespace

constexpr std::array<unsigned char, 256> Kx_NumberClass = MakeNumberClass();

Kx_LexBuffer::Kx_LexBuffer(unsigned char* buf, int cap, bool growable)
    : data_(buf), cap_(buf && cap > 0 ? cap : 0), growable_(growable) {}

Kx_LexBuffer::~Kx_LexBuffer() { std::free(heap_); }

bool Kx_LexBuffer::Reserve(int need, int keep) {
    if (need <= cap_) return true;
    if (!growable_ || need > Kx_MaxTokenLength + 1) return false;
    int64_t wanted = cap_ < 4096 ? 4096 : int64_t{cap_} * 2;
    if (wanted < need) wanted = need;
    if (wanted > Kx_MaxTokenLength + 1) wanted = Kx_MaxTokenLength + 1;
    auto* block = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(wanted)));
    if (!block) {
        outOfMemory_ = true;
        return false;
    }
    if (keep > 0) std::memcpy(block, data_, static_cast<size_t>(keep));
    std::free(heap_);
    heap_ = block;
    data_ = block;
    cap_ = static_cast<int>(wanted);
    return true;
}

Kx_Token Kx_LexToken(Kx_Stream* stream, Kx_LexBuffer* buffer, int* len) {
    buffer->ClearOutOfMemory();
    TokenText text(buffer);
    for (;;) {
        int c = Peek(stream);
        if (c < 0) return Kx_TokEOF;
        if (IsWhite(c)) {
            Next(stream);
            continue;
        }
        if (c == '%') {
            for (c = Next(stream); c >= 0; c = Next(stream))
                if (c == '\n' || c == '\r') break;
            continue;
        }
        if (Kx_NumberClass[c]) return ReadNumber(stream, &text, len);
        if (IsRegular(c)) {
            Kx_Token token = ReadNameText(stream, &text, len);
            return token == Kx_TokName ? ClassifyWord(text.Data()) : token;
        }
        if (c == ')') return Kx_TokError;  // left unread
        Next(stream);
        switch (c) {
        case '/': return ReadNameText(stream, &text, len);
        case '(': return ReadLiteralString(stream, &text, len);
        case '<':
            if (Peek(stream) == '<') {
                Next(stream);
                return Kx_TokOpenDict;
            }
            return ReadHexString(stream, &text, len);
        case '>': return Next(stream) == '>' ? Kx_TokCloseDict : Kx_TokError;
        case '[': return Kx_TokOpenArray;
        case ']': return Kx_TokCloseArray;
        case '{': return Kx_TokOpenBrace;
        case '}': return Kx_TokCloseBrace;
        default: return Kx_TokError;  // not reached: every delimiter is handled above
        }
    }
}

Kx_Token Kx_Lex(Kx_Stream* stream, unsigned char* buf, int size, int* len) {
    Kx_LexBuffer buffer(buf, size, false);
    return Kx_LexToken(stream, &buffer, len);
}
