// Helpers shared by the cross-reference and stream-object tests: small PDF
// files written object by object, tables built by hand over them, owning
// pointers, and a few readers.
#pragma once

#include <zlib.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "crypt_test_util.h"
#include "engine_test_util.h"
#include "kx_crypt.h"
#include "kx_object.h"
#include "kx_parse.h"
#include "kx_stream.h"
#include "kx_xref.h"

namespace xreftest {

struct XrefCloser {
    void operator()(Kx_Xref* xref) const
    {
        if (!xref) return;
        Kx_DropCrypt(xref->crypt);  // the document's part, done here for the tests
        xref->crypt = nullptr;
        Kx_CloseXref(xref);
    }
};
using XrefPtr = std::unique_ptr<Kx_Xref, XrefCloser>;

using crypttest::ObjectPtr;
using crypttest::Print;

struct StreamDropper {
    void operator()(Kx_Stream* stream) const
    {
        if (stream) Kx_DropStream(stream);
    }
};
using StreamPtr = std::unique_ptr<Kx_Stream, StreamDropper>;

struct BufferDropper {
    void operator()(Kx_Buffer* buffer) const
    {
        if (buffer) Kx_DropBuffer(buffer);
    }
};
using BufferPtr = std::unique_ptr<Kx_Buffer, BufferDropper>;

inline std::string Message(Kx_Error* error)
{
    return enginetest::TakeMessage(error);
}

inline std::string BufferText(const Kx_Buffer* buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer->rp), buffer->wp - buffer->rp);
}

// Everything a read stream yields, or "<error: message>".
inline std::string Drain(Kx_Stream* stream)
{
    Kx_Buffer* all = nullptr;
    if (Kx_ReadAll(&all, stream) < 0) return "<error: " + Message(Kx_StreamError(stream)) + ">";
    BufferPtr owned(all);
    return BufferText(all);
}

// zlib's own compress(), for fixtures.
inline std::string Compress(const std::string& data)
{
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
             data.size());
    out.resize(size);
    return out;
}

// A PDF file written object by object, with the offset of every object.
class PdfBuilder {
public:
    PdfBuilder() : text_("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n") {}

    // "num gen obj\n<body>\nendobj\n"
    void Object(int num, const std::string& body, int gen = 0)
    {
        offsets_[num] = {static_cast<int>(text_.size()), gen};
        text_ += std::to_string(num) + " " + std::to_string(gen) + " obj\n" + body + "\nendobj\n";
    }

    // A stream object: "<< dict /Length n >>" (dict without its brackets;
    // the /Length is added unless `length` is empty) and the data.
    void Stream(int num, const std::string& dict, const std::string& data, int gen = 0,
                const std::string& length = "auto")
    {
        std::string entries = dict;
        if (length == "auto")
            entries += " /Length " + std::to_string(data.size());
        else if (!length.empty())
            entries += " /Length " + length;
        Object(num, "<< " + entries + " >>\nstream\n" + data + "\nendstream", gen);
    }

    int Offset(int num) const { return offsets_.at(num).first; }
    const std::string& Text() const { return text_; }
    const std::map<int, std::pair<int, int>>& Objects() const { return offsets_; }
    int Size() const { return offsets_.empty() ? 1 : offsets_.rbegin()->first + 1; }

    // The whole file: the objects, a classic cross-reference table and a
    // trailer with /Size and the given extra entries.
    std::string Finish(const std::string& trailerEntries) const
    {
        std::string file = text_;
        const size_t xref = file.size();
        file += "xref\n0 " + std::to_string(Size()) + "\n";
        for (int num = 0; num < Size(); num++) {
            char line[32];
            auto it = offsets_.find(num);
            if (it == offsets_.end())
                std::snprintf(line, sizeof line, "%010d %05d f\r\n", 0, num == 0 ? 65535 : 0);
            else
                std::snprintf(line, sizeof line, "%010d %05d n\r\n", it->second.first, it->second.second);
            file += line;
        }
        file += "trailer\n<< /Size " + std::to_string(Size()) + " " + trailerEntries + " >>\nstartxref\n" +
                std::to_string(xref) + "\n%%EOF\n";
        return file;
    }

private:
    std::string text_;
    std::map<int, std::pair<int, int>> offsets_;
};

// A table over `bytes` (a memory stream) with `size` entries: entry 0 free
// with generation 65535, every other entry empty.
inline XrefPtr MakeXref(const std::string& bytes, int size)
{
    Kx_Xref* raw = nullptr;
    if (Kx_NewXref(&raw)) return nullptr;
    XrefPtr xref(raw);
    xref->file = enginetest::OpenReadBytes(bytes);
    if (Kx_Error* error = Kx_ResetXrefEntries(raw, size)) {
        Kx_DropError(error);
        return nullptr;
    }
    if (size > 0) {
        xref->entries[0].kind = 'f';
        xref->entries[0].gen = 65535;
    }
    return xref;
}

inline void SetEntry(Kx_Xref* xref, int num, char kind, int ofs, int gen = 0)
{
    xref->entries[num].kind = kind;
    xref->entries[num].ofs = ofs;
    xref->entries[num].gen = static_cast<uint16_t>(gen);
}

// A table over the builder's objects (kind 'n' at their offsets); `file` is
// the bytes the table reads (the builder's text when empty).
inline XrefPtr TableFor(const PdfBuilder& pdf, const std::string& file = {}, int size = 0)
{
    XrefPtr xref = MakeXref(file.empty() ? pdf.Text() : file, size > 0 ? size : pdf.Size());
    for (const auto& [num, place] : pdf.Objects()) SetEntry(xref.get(), num, 'n', place.first, place.second);
    return xref;
}

// One object parsed from PDF text (references allowed); nullptr when the
// text does not parse.
inline ObjectPtr Parse(const std::string& text)
{
    Kx_Stream* stream = enginetest::OpenReadBytes("0 0 obj\n" + text + "\nendobj\n");
    unsigned char buf[256];
    Kx_Object* object = nullptr;
    Kx_Error* error = Kx_ParseIndirectObject(&object, stream, buf, sizeof buf, nullptr, nullptr, nullptr);
    Kx_DropStream(stream);
    if (error) {
        Kx_DropError(error);
        return nullptr;
    }
    return ObjectPtr(object);
}

}  // namespace xreftest
