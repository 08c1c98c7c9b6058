// The lexer and the object parser: PDF tokens and objects read from a
// Kx_Stream.
//
// The lexer cuts a read stream into tokens one call at a time. It makes no
// objects and reports no error records: malformed input gives Kx_TokError
// (callers treat it as a syntax error) and the end of the data, or a read
// failure, gives Kx_TokEOF (a read failure stays pending in the stream).
//
// The parser turns those tokens into objects of the object model. Every
// parse call uses a token buffer supplied by the caller; a token that does
// not fit in it (a long string, say) is read into a larger heap block that
// lives for the one call, so no token is ever cut in pieces.
#pragma once

#include <array>
#include <cstdint>

#include "kx_base.h"

class Kx_Object;
class Kx_Name;
struct Kx_Stream;

// ---------------------------------------------------------------------------
// Tokens

enum Kx_Token {
    Kx_TokError = 0,        // a ')' (left unread), a '>' not followed by '>', an overlong token
    Kx_TokEOF = 1,          // end of the data, or a read failure
    Kx_TokOpenArray = 2,    // [
    Kx_TokCloseArray = 3,   // ]
    Kx_TokOpenDict = 4,     // <<
    Kx_TokCloseDict = 5,    // >>
    Kx_TokOpenBrace = 6,    // {
    Kx_TokCloseBrace = 7,   // }
    Kx_TokName = 8,         // text without the slash, #xx escapes decoded
    Kx_TokInt = 9,          // number text without a '.'
    Kx_TokReal = 10,        // number text with a '.'
    Kx_TokString = 11,      // literal or hexadecimal string: its bytes and their count
    Kx_TokKeyword = 12,     // any other bare word
    Kx_TokR = 13,
    Kx_TokTrue = 14,
    Kx_TokFalse = 15,
    Kx_TokNull = 16,
    Kx_TokObj = 17,
    Kx_TokEndObj = 18,
    Kx_TokStream = 19,
    Kx_TokEndStream = 20,
    Kx_TokXref = 21,
    Kx_TokTrailer = 22,
    Kx_TokStartXref = 23,
};

// 1 for the number characters + - . 0-9, 0 for every other byte. A constant:
// it is right before the first token is read, whoever reads it.
extern const std::array<unsigned char, 256> Kx_NumberClass;

// The longest token the growing buffer accepts (bytes). Longer tokens are
// consumed whole and answered with Kx_TokError.
enum { Kx_MaxTokenLength = 64 * 1024 * 1024 };

// Room for one token's text: starts as the caller's array and, when
// `growable`, moves to a heap block (owned, freed by the destructor) whenever
// a token needs more. The text of a name, number or keyword is followed by a
// NUL; a string's bytes need not be.
class Kx_LexBuffer {
public:
    Kx_LexBuffer(unsigned char* buf, int cap, bool growable = true);
    ~Kx_LexBuffer();
    Kx_LexBuffer(const Kx_LexBuffer&) = delete;
    Kx_LexBuffer& operator=(const Kx_LexBuffer&) = delete;

    unsigned char* Data() const { return data_; }
    int Capacity() const { return cap_; }
    // Set when a token could not be kept because memory ran out; the token
    // was answered with Kx_TokError. Cleared by the next token read.
    bool OutOfMemory() const { return outOfMemory_; }

    // Makes room for at least `need` bytes, keeping the first `keep` bytes.
    // False when the buffer cannot grow (fixed, over Kx_MaxTokenLength, or no
    // memory; the last sets OutOfMemory()).
    bool Reserve(int need, int keep);
    void ClearOutOfMemory() { outOfMemory_ = false; }

private:
    unsigned char* data_;
    int cap_;
    unsigned char* heap_ = nullptr;
    bool growable_;
    bool outOfMemory_ = false;
};

// Reads the next token from `stream` into `buf` (capacity `size`) and answers
// its code:
//  - names, numbers and keywords: the text, NUL-terminated, in buf, its
//    length (at most size - 1) in *len;
//  - strings: the bytes in buf (at most size, no terminator), the count in *len;
//  - every other token leaves buf and *len alone.
// A text token that does not fit is consumed whole and answered with
// Kx_TokError; it is never cut into several tokens.
Kx_Token Kx_Lex(Kx_Stream* stream, unsigned char* buf, int size, int* len);

// The same over a growing token buffer: texts of any length up to
// Kx_MaxTokenLength are kept whole (buffer->Data() holds them afterwards).
Kx_Token Kx_LexToken(Kx_Stream* stream, Kx_LexBuffer* buffer, int* len);

// ---------------------------------------------------------------------------
// Objects
//
// All four return an error record or nullptr. Results are new objects with
// one reference, owned by the caller. `buf`/`cap` is the caller's token
// buffer; tokens longer than cap are still read whole (see above).
// Containers nest at most Kx_MaxNesting deep; deeper input fails with
// "Syntax Error: nesting too deep".

enum { Kx_MaxNesting = 256 };

// A document's shared names. The two parse calls that take one (optional)
// give every short name they read as one shared object per distinct text
// (a new reference each time), which saves a name object per occurrence:
// name objects are never changed after they are made, so sharing them is
// safe. The cache keeps a reference to each name until it is dropped.
struct Kx_NameCache;
Kx_Error* Kx_NewNameCache(Kx_NameCache** out);
void Kx_DropNameCache(Kx_NameCache* cache);
// A name object for `text` (one reference for the caller): the cached one,
// else a new one (cached when it is short and the cache has room). nullptr
// when out of memory. `cache` may be nullptr (always a new object).
Kx_Name* Kx_NewCachedName(Kx_NameCache* cache, const char* text);

// Reads a dictionary body whose "<<" has been consumed, up to and including
// its ">>" (or a keyword "ID", which ends an inline image's dictionary).
// *out always holds the dictionary afterwards (unless it could not be made:
// Kx_OutOfMemory with *out nullptr): complete on success, as far as it was
// read on failure; the caller owns it in both cases.
Kx_Error* Kx_ParseDict(Kx_Object** out, Kx_Stream* stream, unsigned char* buf, int cap);

// Reads an array body whose "[" has been consumed, up to and including its
// "]". *out as for Kx_ParseDict.
Kx_Error* Kx_ParseArray(Kx_Object** out, Kx_Stream* stream, unsigned char* buf, int cap);

// Reads one object of an object stream, starting at the stream's position.
// Integers stay numbers here (no references). On failure *out is nullptr,
// except that a failing array or dictionary is passed on, as far as it was
// read, together with its error.
Kx_Error* Kx_ParseObjStmObject(Kx_Object** out, Kx_Stream* stream, unsigned char* buf, int cap);
// The same, with the document's name cache.
Kx_Error* Kx_ParseObjStmObjectNamed(Kx_Object** out, Kx_Stream* stream, unsigned char* buf, int cap,
                                    Kx_NameCache* names);

// Reads one indirect object "num gen obj <object>" and the token after it.
// When that token is "stream", the end of the "stream" line is consumed and
// *stmofs is the position of the first byte of the stream data; otherwise
// *stmofs is 0. num, gen and stmofs may each be nullptr. On failure nothing
// is stored in *out.
Kx_Error* Kx_ParseIndirectObject(Kx_Object** out, Kx_Stream* stream, unsigned char* buf, int cap,
                                 int* num, int* gen, int* stmofs, Kx_NameCache* names = nullptr);

// Number token text to values, as the parser converts them: an optional
// sign, then digits (and for reals a '.' and more digits); reading stops at
// any other character, and a text without digits is 0. Integers are read in
// 64 bits and wrapped to 32, so "4294967292" gives -4.
int32_t Kx_TextToInt(const char* text);
double Kx_TextToReal(const char* text);
