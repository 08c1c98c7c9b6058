// Stream objects: the raw and decoding filter chains of a stream dictionary,
// streams opened over an object's data (in the file or in a replacement
// buffer), whole streams read into buffers, and page contents concatenated.
#include "kx_crypt.h"
#include "kx_filters.h"
#include "kx_xref.h"

namespace {

using ObjectRef = Kx_ObjectRef;

// Resolves the dictionary value `key` (or `abbreviation`) into `out`, which
// then owns one reference (or stays empty when the key is absent).
Kx_Error* ResolveEntry(ObjectRef* out, Kx_Xref* xref, Kx_Dict* dict, const char* key, const char* abbreviation)
{
    Kx_Object* value = abbreviation ? Kx_Dict::GetEither(dict, key, abbreviation) : Kx_Dict::Get(dict, key);
    if (!value) return nullptr;
    if (Kx_Error* error = Kx_ResolveInPlace(&value, xref)) return error;
    *out->slot() = value;
    return nullptr;
}

// The stream data of object num comes from the file (and so is stored
// encrypted) unless the object carries a replacement buffer made in memory.
bool DataFromFile(Kx_Xref* xref, int num)
{
    return num < 0 || num >= xref->len || !xref->entries[num].stmbuf;
}

// Opens object num's data through a raw (decode false) or decoding chain.
Kx_Error* OpenObjectStream(Kx_Stream** out, Kx_Xref* xref, int num, int gen, bool decode)
{
    *out = nullptr;
    if (num < 0 || num >= xref->len) return Kx_NewError("rangecheck: object id out of range");
    if (Kx_Error* error = Kx_CacheObject(xref, num, gen)) return error;

    Kx_XrefEntry* entry = &xref->entries[num];
    if (!entry->stmbuf && entry->stmofs <= 0) return Kx_NewError("Syntax Error: object is not a stream");
    if (entry->stmbuf && !decode) return Kx_OpenBuffer(out, entry->stmbuf, Kx_ModeRead);

    // Building the chain may load other objects (/Length and the like), so
    // the dictionary is held and the entry looked up again afterwards. It may
    // also open other streams (/JBIG2Globals), which a damaged file can make
    // a loop: the opening counts as a nested load.
    ObjectRef dict(Kx_KeepObject(entry->obj));
    Kx_Dict* streamDict = Kx_IsDict(dict.get()) ? static_cast<Kx_Dict*>(dict.get()) : nullptr;
    Kx_LoadDepthGuard guard(xref);
    if (Kx_Error* error = guard.Enter(num, gen)) return error;
    Kx_Filter* chain = nullptr;
    Kx_Error* error = decode ? Kx_BuildDecodeChain(&chain, xref, streamDict, num, gen)
                             : Kx_BuildRawChain(&chain, xref, streamDict, num, gen);
    if (error) return error;

    entry = &xref->entries[num];
    Kx_Stream* source = nullptr;
    if (entry->stmbuf) {
        error = Kx_OpenBuffer(&source, entry->stmbuf, Kx_ModeRead);
    } else if (!xref->file) {
        error = Kx_NewError("ioerror: no file to read stream %d from", num);
    } else if (Kx_Seek(xref->file, entry->stmofs, 0) < 0) {
        error = Kx_StreamError(xref->file);
    } else {
        source = Kx_KeepStream(xref->file);
    }
    if (!error) error = Kx_OpenFilter(out, chain, source, Kx_ModeRead);
    if (source) Kx_DropStream(source);
    Kx_DropFilter(chain);
    return error;
}

}  // namespace

bool Kx_IsStream(Kx_Xref* xref, int num, int gen)
{
    if (num < 0 || num >= xref->len) return false;
    if (Kx_Error* error = Kx_CacheObject(xref, num, gen)) {
        Kx_Warn("%s", error->message);
        Kx_DropError(error);
        return false;
    }
    const Kx_XrefEntry& entry = xref->entries[num];
    return entry.stmbuf || entry.stmofs != 0;
}

Kx_Error* Kx_BuildRawChain(Kx_Filter** out, Kx_Xref* xref, Kx_Dict* dict, int num, int gen)
{
    *out = nullptr;
    ObjectRef length;
    if (Kx_Error* error = ResolveEntry(&length, xref, dict, "Length", nullptr)) return error;
    const int32_t count = Kx_ToInt(length.get());

    Kx_Filter* chain = nullptr;
    if (Kx_Error* error = Kx_NewNullFilter(&chain, count < 0 ? 0 : count)) return error;
    if (!xref->crypt || !DataFromFile(xref, num) || Kx_IsXrefStreamDict(dict)) {
        *out = chain;
        return nullptr;
    }
    Kx_Filter* decrypt = nullptr;
    if (Kx_Error* error = Kx_NewCryptFilter(&decrypt, xref->crypt, num, gen)) {
        Kx_DropFilter(chain);
        return error;
    }
    return Kx_JoinFilters(out, chain, decrypt);
}

Kx_Error* Kx_BuildDecodeChain(Kx_Filter** out, Kx_Xref* xref, Kx_Dict* dict, int num, int gen)
{
    *out = nullptr;
    ObjectRef filter, params;
    if (Kx_Error* error = ResolveEntry(&filter, xref, dict, "Filter", "F")) return error;
    if (Kx_Error* error = ResolveEntry(&params, xref, dict, "DecodeParms", "DP")) return error;

    Kx_Filter* raw = nullptr;
    if (Kx_Error* error = Kx_BuildRawChain(&raw, xref, dict, num, gen)) return error;

    if (Kx_IsName(filter.get())) {
        // A single filter whose parameters were written as a one-item array
        // still gets them.
        Kx_Object* single = Kx_IsArray(params.get()) ? Kx_Array::Get(params.get(), 0) : params.get();
        ObjectRef resolved(Kx_Resolve(single, xref));
        Kx_Filter* decoder = nullptr;
        if (Kx_Error* error = Kx_BuildFilter(&decoder, filter.get(), resolved.get(), xref)) {
            Kx_DropFilter(raw);
            return error;
        }
        return Kx_JoinFilters(out, raw, decoder);
    }
    if (Kx_IsArray(filter.get())) {
        Kx_Array* paramArray = Kx_IsArray(params.get()) ? static_cast<Kx_Array*>(params.get()) : nullptr;
        Kx_Error* error = Kx_BuildPipeline(out, raw, static_cast<Kx_Array*>(filter.get()), paramArray, xref);
        Kx_DropFilter(raw);
        return error;
    }
    *out = raw;  // no filter, or one that is neither a name nor an array
    return nullptr;
}

Kx_Error* Kx_OpenRawStream(Kx_Stream** out, Kx_Xref* xref, int num, int gen)
{
    return OpenObjectStream(out, xref, num, gen, false);
}

Kx_Error* Kx_OpenStream(Kx_Stream** out, Kx_Xref* xref, int num, int gen)
{
    return OpenObjectStream(out, xref, num, gen, true);
}

Kx_Error* Kx_OpenStreamRef(Kx_Stream** out, Kx_Xref* xref, Kx_Object* ref)
{
    return Kx_OpenStream(out, xref, Kx_ToObjectNumber(ref), Kx_ToGeneration(ref));
}

Kx_Error* Kx_LoadStream(Kx_Buffer** out, Kx_Xref* xref, int num, int gen)
{
    *out = nullptr;
    Kx_Stream* stream = nullptr;
    if (Kx_Error* error = Kx_OpenStream(&stream, xref, num, gen)) return error;
    Kx_Error* error = nullptr;
    if (Kx_ReadAll(out, stream) < 0) {
        *out = nullptr;
        error = Kx_StreamError(stream);
    }
    Kx_DropStream(stream);
    return error;
}

Kx_Error* Kx_LoadContents(Kx_Buffer** buffer, Kx_Stream** stream, Kx_Xref* xref, Kx_Array* contents)
{
    *buffer = nullptr;
    *stream = nullptr;
    enum { kContentsBufferSize = 32768 };
    Kx_Buffer* joined = nullptr;
    Kx_Stream* writer = nullptr;
    Kx_Error* error = Kx_NewBuffer(&joined, kContentsBufferSize);
    if (!error) error = Kx_OpenBuffer(&writer, joined, Kx_ModeWrite);

    const int32_t count = Kx_Array::Length(contents);
    for (int32_t i = 0; !error && i < count; i++) {
        Kx_Object* item = Kx_Array::Get(contents, i);
        Kx_Buffer* part = nullptr;
        error = Kx_LoadStream(&part, xref, Kx_ToObjectNumber(item), Kx_ToGeneration(item));
        if (error) break;
        const int size = static_cast<int>(part->wp - part->rp);
        if ((size > 0 && Kx_Write(writer, part->rp, size) < 0) || Kx_Write(writer, " ", 1) < 0)
            error = Kx_StreamError(writer);
        Kx_DropBuffer(part);
    }
    if (writer) {
        Kx_Error* closing = Kx_CloseStream(writer);
        if (!error) error = closing;
        else Kx_DropError(closing);
        Kx_DropStream(writer);
    }
    if (!error) error = Kx_OpenBuffer(stream, joined, Kx_ModeRead);
    if (error) {
        if (joined) Kx_DropBuffer(joined);
        return error;
    }
    *buffer = joined;
    return nullptr;
}
