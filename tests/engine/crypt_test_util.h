// Helpers shared by the security handler tests: hex text, owning pointers
// for objects and handlers, and objects read from PDF text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "kx_crypt.h"
#include "kx_object.h"
#include "kx_parse.h"

namespace crypttest {

inline std::string Hex(const void* bytes, size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::string text;
    for (size_t k = 0; k < count; ++k) {
        text += kDigits[p[k] >> 4];
        text += kDigits[p[k] & 15];
    }
    return text;
}

inline std::string Hex(const std::string& bytes)
{
    return Hex(bytes.data(), bytes.size());
}

inline std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t k = 0; k + 1 < hex.size(); k += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
    return bytes;
}

struct ObjectDropper {
    void operator()(Kx_Object* object) const
    {
        if (object)
            Kx_DropObject(object);
    }
};
using ObjectPtr = std::unique_ptr<Kx_Object, ObjectDropper>;

struct CryptDropper {
    void operator()(Kx_Crypt* crypt) const { Kx_DropCrypt(crypt); }
};
using CryptPtr = std::unique_ptr<Kx_Crypt, CryptDropper>;

// A dictionary or array from PDF text (references allowed); nullptr when
// the text does not parse.
inline ObjectPtr ParseText(const std::string& text)
{
    Kx_Stream* stream = enginetest::OpenReadBytes(text);
    std::vector<unsigned char> buf(4096);
    int length = 0;
    Kx_Object* object = nullptr;
    Kx_Error* error = nullptr;
    const Kx_Token token = Kx_Lex(stream, buf.data(), static_cast<int>(buf.size()), &length);
    if (token == Kx_TokOpenDict)
        error = Kx_ParseDict(&object, stream, buf.data(), static_cast<int>(buf.size()));
    else if (token == Kx_TokOpenArray)
        error = Kx_ParseArray(&object, stream, buf.data(), static_cast<int>(buf.size()));
    else
        error = Kx_NewError("Syntax Error: not a dictionary or array");
    Kx_DropStream(stream);
    if (error) {
        Kx_DropError(error);
        if (object)
            Kx_DropObject(object);
        return nullptr;
    }
    return ObjectPtr(object);
}

// The tight PDF text of an object.
inline std::string Print(const Kx_Object* object)
{
    const int32_t length = Kx_PrintObject(nullptr, 0, object, 1);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    Kx_PrintObject(text.data(), length + 1, object, 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

// The bytes of a string object.
inline std::string StringBytes(const Kx_Object* string)
{
    return std::string(Kx_ToStringBytes(string), Kx_ToStringLength(string));
}

}  // namespace crypttest
