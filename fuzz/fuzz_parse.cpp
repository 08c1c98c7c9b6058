// Fuzz target for the lexer and the object parser: the input is read as a
// token sequence, as a run of indirect objects, as a run of object-stream
// members and as one dictionary body. Every object parsed is printed and read
// back: after one trip through the serialiser the text must be stable.
#include "kx_object.h"
#include "kx_parse.h"
#include "kx_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

Kx_Stream* OpenBytes(const uint8_t* data, size_t size) {
    Kx_Buffer* buffer = nullptr;
    if (Kx_Error* error = Kx_NewBufferWithData(&buffer, data, size)) {
        Kx_DropError(error);
        return nullptr;
    }
    Kx_Stream* stream = nullptr;
    Kx_Error* error = Kx_OpenBuffer(&stream, buffer, Kx_ModeRead);
    Kx_DropBuffer(buffer);
    Kx_DropError(error);
    return stream;
}

std::string Print(const Kx_Object* object, int tight) {
    int32_t length = Kx_PrintObject(nullptr, 0, object, tight);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    Kx_PrintObject(text.data(), length + 1, object, tight);
    text.resize(static_cast<size_t>(length));
    return text;
}

// The tight text of the object that `text` parses to ("" when it fails).
std::string Reprint(const std::string& text) {
    Kx_Stream* stream = OpenBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (!stream) return "";
    unsigned char buf[64];
    Kx_Object* object = nullptr;
    Kx_Error* error = Kx_ParseObjStmObject(&object, stream, buf, sizeof buf);
    std::string result = error ? "" : Print(object, 1);
    Kx_DropError(error);
    if (object) Kx_DropObject(object);
    Kx_DropStream(stream);
    return result;
}

// True when some name in the tree holds a '#'. Names are written with their
// '#' as is, so that a name read from a file goes back unchanged; a name
// whose text holds '#' and hex digits therefore reads differently again.
bool HasNameWithNumberSign(const Kx_Object* object) {
    if (Kx_IsName(object)) return std::strchr(Kx_ToName(object), '#') != nullptr;
    if (Kx_IsArray(object)) {
        for (int32_t i = 0; i < Kx_Array::Length(object); ++i)
            if (HasNameWithNumberSign(Kx_Array::Get(object, i))) return true;
    }
    if (Kx_IsDict(object)) {
        for (int32_t i = 0; i < Kx_Dict::Length(object); ++i)
            if (HasNameWithNumberSign(Kx_Dict::KeyAt(object, i)) ||
                HasNameWithNumberSign(Kx_Dict::ValueAt(object, i)))
                return true;
    }
    return false;
}

// Printing, parsing and printing again reaches a fixed point after one trip
// (the first trip may turn the real -0 into the integer 0, and the like).
void CheckRoundTrip(const Kx_Object* object) {
    Print(object, 0);  // the pretty form must not trip over anything either
    if (HasNameWithNumberSign(object)) return;
    std::string once = Reprint(Print(object, 1));
    if (once.empty()) std::abort();
    if (Reprint(once) != once) std::abort();
}

void LexAll(Kx_Stream* stream) {
    unsigned char buf[16];  // small, so overlong tokens are common
    for (;;) {
        int64_t before = Kx_Tell(stream);
        int len = 0;
        Kx_Token token = Kx_Lex(stream, buf, sizeof buf, &len);
        if (token == Kx_TokEOF) return;
        if (token == Kx_TokError && Kx_Tell(stream) == before) Kx_ReadByte(stream);
    }
}

// Calls `parse` until the data ends; a failure that consumed nothing skips a byte.
template <class Parse>
void ParseAll(Kx_Stream* stream, Parse parse) {
    unsigned char buf[64];
    for (;;) {
        int64_t before = Kx_Tell(stream);
        Kx_Object* object = nullptr;
        Kx_Error* error = parse(&object, stream, buf, static_cast<int>(sizeof buf));
        if (object) {
            if (!error) CheckRoundTrip(object);
            Kx_DropObject(object);
        }
        Kx_DropError(error);
        if (Kx_PeekByte(stream) < 0) return;
        if (Kx_Tell(stream) == before) Kx_ReadByte(stream);
    }
}

Kx_Error* ParseIndirect(Kx_Object** out, Kx_Stream* stream, unsigned char* buf, int cap) {
    int num = 0, gen = 0, stmofs = 0;
    return Kx_ParseIndirectObject(out, stream, buf, cap, &num, &gen, &stmofs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kx_WarningSink = [](const char*) {};  // the corrupt-stream warning is expected here
    Kx_Stream* stream = OpenBytes(data, size);
    if (!stream) return 0;
    LexAll(stream);
    Kx_Seek(stream, 0, 0);
    ParseAll(stream, ParseIndirect);
    Kx_Seek(stream, 0, 0);
    ParseAll(stream, Kx_ParseObjStmObject);
    Kx_Seek(stream, 0, 0);
    Kx_Object* dict = nullptr;
    unsigned char buf[64];
    Kx_DropError(Kx_ParseDict(&dict, stream, buf, sizeof buf));
    if (dict) Kx_DropObject(dict);
    Kx_DropStream(stream);
    return 0;
}
