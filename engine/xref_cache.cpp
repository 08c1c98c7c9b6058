// The object cache: loading an entry's object on first use (from the file,
// from its object stream, or as null for entries that hold none), the
// resolve family, and hooking up decryption.
#include <cstring>
#include <memory>
#include <new>

#include "kx_crypt.h"
#include "kx_parse.h"
#include "kx_remote.h"
#include "kx_xref.h"

namespace {

Kx_Error* CacheNull(Kx_XrefEntry* entry)
{
    Kx_Object* null = new (std::nothrow) Kx_Null();
    if (!null) return Kx_OutOfMemory;
    entry->obj = null;
    return nullptr;
}

// A 64 KiB token buffer on the heap, so that nested loads do not pile up
// their buffers on the stack.
std::unique_ptr<unsigned char[]> NewTokenBuffer()
{
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[Kx_XrefTokenBufferSize]);
}

// Positions the file stream at an object's offset, which must lie inside the
// file.
Kx_Error* SeekToObject(Kx_Xref* xref, int num, int64_t offset)
{
    Kx_Stream* file = xref->file;
    if (!file) return Kx_NewError("ioerror: no file to load object %d from", num);
    const int64_t size = Kx_Seek(file, 0, 2);
    if (size < 0) return Kx_StreamError(file);
    if (offset < 0 || offset >= size)
        return Kx_NewError("rangecheck: offset of object %d out of range: %lld", num,
                           static_cast<long long>(offset));
    if (Kx_Seek(file, offset, 0) < 0) return Kx_StreamError(file);
    return nullptr;
}

// Kind 'n': parses the object at its offset and checks its header.
Kx_Error* LoadFromFile(Kx_Xref* xref, int num)
{
    const Kx_XrefEntry& entry = xref->entries[num];
    if (Kx_Error* error = SeekToObject(xref, num, entry.ofs)) return error;

    auto buf = NewTokenBuffer();
    if (!buf) return Kx_OutOfMemory;
    Kx_Object* object = nullptr;
    int foundNum = 0, foundGen = 0, stmofs = 0;
    if (Kx_Error* error = Kx_ParseIndirectObject(&object, xref->file, buf.get(), Kx_XrefTokenBufferSize,
                                                 &foundNum, &foundGen, &stmofs))
        return error;

    // The parse may have loaded nothing else, but look the entry up afresh.
    Kx_XrefEntry* target = &xref->entries[num];
    if (foundNum != num || foundGen != target->gen) {
        // Not cached: a later load must not hand it out as object num.
        Kx_DropObject(object);
        return Kx_NewError("Syntax Error: found wrong object");
    }
    if (xref->crypt && !Kx_IsXrefStreamDict(object)) Kx_CryptObject(xref->crypt, object, num, foundGen);
    target->obj = object;
    target->stmofs = stmofs;
    return nullptr;
}

// Kind 'o': loads the object stream that holds the object.
Kx_Error* LoadFromObjStm(Kx_Xref* xref, int num)
{
    const int stream = xref->entries[num].ofs;
    if (stream == num) return Kx_NewError("Syntax Error: object stream %d contains itself", num);

    auto buf = NewTokenBuffer();
    if (!buf) return Kx_OutOfMemory;
    if (Kx_Error* error = Kx_LoadObjStm(xref, stream, 0, buf.get(), Kx_XrefTokenBufferSize)) return error;

    Kx_XrefEntry* entry = &xref->entries[num];
    if (entry->obj) return nullptr;
    Kx_Warn("object %d is missing from object stream %d", num, stream);
    return CacheNull(entry);
}

}  // namespace

Kx_LoadDepthGuard::~Kx_LoadDepthGuard()
{
    if (entered_) xref_->loadDepth--;
}

Kx_Error* Kx_LoadDepthGuard::Enter(int num, int gen)
{
    if (entered_) return nullptr;
    if (xref_->loadDepth >= Kx_MaxLoadDepth)
        return Kx_NewError("Syntax Error: objects nest too deeply (%d %d)", num, gen);
    xref_->loadDepth++;
    entered_ = true;
    return nullptr;
}

Kx_Error* Kx_CacheObject(Kx_Xref* xref, int num, int gen)
{
    Kx_FetchRemoteObject(xref, num, gen);

    if (num < 0 || num >= xref->len) return Kx_NewError("rangecheck: object number out of range: %d", num);
    Kx_XrefEntry* entry = &xref->entries[num];
    if (entry->obj) return nullptr;

    switch (entry->kind) {
    case 'f':
    case 'd':
    case 'a':  // allocated but not given an object yet
    case 0:    // defined by no cross-reference section
        return CacheNull(entry);
    case 'n':
    case 'o': {
        Kx_LoadDepthGuard guard(xref);
        if (Kx_Error* error = guard.Enter(num, gen)) return error;
        return entry->kind == 'n' ? LoadFromFile(xref, num) : LoadFromObjStm(xref, num);
    }
    default:
        return Kx_NewError("Syntax Error: invalid xref entry kind %d for object %d",
                           static_cast<unsigned char>(entry->kind), num);
    }
}

bool Kx_IsXrefStreamDict(const Kx_Object* dict)
{
    const Kx_Object* type = Kx_Dict::Get(dict, "Type");
    return Kx_IsName(type) && std::strcmp(Kx_ToName(type), "XRef") == 0;
}

Kx_Error* Kx_LoadObject(Kx_Object** out, Kx_Xref* xref, int num, int gen)
{
    if (Kx_Error* error = Kx_CacheObject(xref, num, gen)) return error;
    *out = Kx_KeepObject(xref->entries[num].obj);
    return nullptr;
}

Kx_Error* Kx_ResolveRef(Kx_Object** out, Kx_Xref* xref, Kx_Object* ref)
{
    return Kx_LoadObject(out, xref, Kx_ToObjectNumber(ref), Kx_ToGeneration(ref));
}

Kx_Error* Kx_ResolveInPlace(Kx_Object** var, Kx_Xref* xref)
{
    if (!Kx_IsIndirect(*var)) {
        Kx_KeepObject(*var);
        return nullptr;
    }
    if (!xref) return Kx_NewError("rangecheck: reference without a document");
    Kx_Object* target = nullptr;
    if (Kx_Error* error = Kx_ResolveRef(&target, xref, *var)) return error;
    *var = target;
    return nullptr;
}

Kx_Object* Kx_Resolve(Kx_Object* obj, Kx_Xref* xref)
{
    if (!obj) return nullptr;
    Kx_Object* result = obj;
    if (Kx_Error* error = Kx_ResolveInPlace(&result, xref)) {
        Kx_DropError(error);
        return nullptr;
    }
    return result;
}

Kx_Error* Kx_SetupDecryption(Kx_Xref* xref)
{
    // A document is encrypted when its trailer has a non-null /Encrypt; a
    // missing /ID reads as an empty ID string (the handler's key derivation
    // then uses no ID bytes), so such a file is still decrypted.
    Kx_Object* encrypt = Kx_Dict::Get(xref->trailer, "Encrypt");
    if (!encrypt || Kx_IsNull(encrypt)) return nullptr;

    Kx_Object* dict = Kx_Resolve(encrypt, xref);
    Kx_Object* id = Kx_Dict::Get(xref->trailer, "ID");
    if (id) {
        if (Kx_Error* error = Kx_ResolveInPlace(&id, xref)) {
            if (dict) Kx_DropObject(dict);
            return error;
        }
    }
    Kx_Error* error = Kx_ReadCrypt(&xref->crypt, nullptr, Kx_IsDict(dict) ? dict : nullptr, id);
    if (dict) Kx_DropObject(dict);
    if (id) Kx_DropObject(id);
    return error;
}
