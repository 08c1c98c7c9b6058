// The object cache: loading an entry's object on first use (from the file,
// from its object stream, or as null for entries that hold none), the
// resolve family, and hooking up decryption.
#include <cstring>
#include <new>

#include "kx_crypt.h"
#include "kx_load.h"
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

// The token buffer of the load in progress at the current nesting level
// (nested loads use their own level's), or nullptr when it cannot be made.
unsigned char* TokenBuffer(Kx_Xref* xref)
{
    unsigned char*& buffer = xref->tokenBuffers[xref->loadDepth - 1];
    if (!buffer) buffer = new (std::nothrow) unsigned char[Kx_XrefTokenBufferSize];
    return buffer;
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

// Parses the object at `offset` and checks that its header names `num` and
// `gen`; caches it (decrypted) with its stream offset.
Kx_Error* LoadAt(Kx_Xref* xref, int num, int gen, int64_t offset)
{
    if (Kx_Error* error = SeekToObject(xref, num, offset)) return error;

    unsigned char* buf = TokenBuffer(xref);
    if (!buf) return Kx_OutOfMemory;
    Kx_Object* object = nullptr;
    int foundNum = 0, foundGen = 0, stmofs = 0;
    if (Kx_Error* error = Kx_ParseIndirectObject(&object, xref->file, buf, Kx_XrefTokenBufferSize,
                                                 &foundNum, &foundGen, &stmofs, Kx_XrefNames(xref)))
        return error;

    if (foundNum != num || foundGen != gen) {
        // Not cached: a later load must not hand it out as object num.
        Kx_DropObject(object);
        return Kx_NewError("Syntax Error: found wrong object");
    }
    if (xref->crypt && !Kx_IsXrefStreamDict(object)) Kx_CryptObject(xref->crypt, object, num, foundGen);
    // The parse loads nothing else, but look the entry up afresh.
    Kx_XrefEntry* target = &xref->entries[num];
    target->obj = object;
    target->stmofs = stmofs;
    return nullptr;
}

// Files are mostly written in object number order: the object after one just
// loaded from the file often starts among the bytes the file stream holds
// already. Parsing it while they are there spares reading them again when it
// is asked for (a page's content stream after the page, say). Nothing is
// settled by a failure here: the object is loaded (and its damage handled)
// when it is asked for. Not while the table is still being read, nor while
// an encrypted file's handler is still to be set up: the object would be
// cached undecrypted.
void LoadFollowing(Kx_Xref* xref, int num)
{
    const int next = num + 1;
    if (xref->remote || !xref->file || next >= xref->len) return;
    if (!xref->crypt && (!xref->trailer || Kx_Dict::Get(xref->trailer, "Encrypt"))) return;
    const Kx_XrefEntry& entry = xref->entries[next];
    if (entry.kind != 'n' || entry.obj) return;
    const int64_t count = Kx_HeldBytes(xref->file);
    const int64_t position = count > 0 ? Kx_Tell(xref->file) : -1;
    if (position < 0 || entry.ofs < position || entry.ofs - position >= count) return;
    if (Kx_Error* error = LoadAt(xref, next, entry.gen, entry.ofs)) Kx_DropError(error);
}

// Kind 'o': loads the object stream that holds the object. An object stream
// never lies inside another one (nor inside itself).
Kx_Error* LoadFromObjStm(Kx_Xref* xref, int num)
{
    const int stream = xref->entries[num].ofs;
    if (stream == num) return Kx_NewError("Syntax Error: object stream %d contains itself", num);
    if (stream > 0 && stream < xref->len && xref->entries[stream].kind == 'o')
        return Kx_NewError("Syntax Error: object stream %d lies inside object stream %d", stream,
                           xref->entries[stream].ofs);

    unsigned char* buf = TokenBuffer(xref);
    if (!buf) return Kx_OutOfMemory;
    Kx_Error* error = Kx_LoadObjStm(xref, stream, 0, buf, Kx_XrefTokenBufferSize);
    Kx_XrefEntry* entry = &xref->entries[num];
    if (entry->obj) {
        // Another member was damaged; this one was read.
        if (error) Kx_DropError(error);
        return nullptr;
    }
    if (error) return error;
    return Kx_NewError("Syntax Error: object %d is missing from object stream %d", num, stream);
}

bool StartsWith(const Kx_Error* error, const char* prefix)
{
    return std::strncmp(error->message, prefix, std::strlen(prefix)) == 0;
}

// Failures that say nothing about the object itself: memory, the file, and a
// load nested too deeply (answered to the outermost load, which alone knows
// that it started a loop).
bool IsFatal(const Kx_Error* error, bool outermost)
{
    return error == Kx_OutOfMemory || StartsWith(error, "ioerror") ||
           (!outermost && StartsWith(error, "Syntax Error: objects nest too deeply"));
}

// The stream length the repair scan measured, for an object found by it.
Kx_Error* CorrectLength(Kx_Object* dict, int32_t length)
{
    if (length < 0 || !Kx_IsDict(dict)) return nullptr;
    Kx_Object* value = new (std::nothrow) Kx_Numeric(length);
    if (!value) return Kx_OutOfMemory;
    Kx_Error* error = Kx_Dict::PutName(dict, "Length", value);
    Kx_DropObject(value);
    return error;
}

// The entry of an object just loaded from where the scan found it: kind 'n'
// at that offset, with the stream length the scan measured.
Kx_Error* TakeFound(Kx_Xref* xref, int num, const Kx_RepairEntry& record)
{
    Kx_XrefEntry* entry = &xref->entries[num];
    entry->kind = 'n';
    entry->ofs = record.ofs;
    entry->gen = static_cast<uint16_t>(record.gen);
    return CorrectLength(entry->obj, record.stmlen);
}

// Scans the file once for the objects in it, when there is a file. A scan
// that fails for damage finds nothing; memory and file failures are answered.
Kx_Error* EnsureScanned(Kx_Xref* xref)
{
    if (xref->found || !xref->file) return nullptr;
    Kx_Error* error = Kx_ScanFile(xref, &xref->found);
    if (!error || error == Kx_OutOfMemory || StartsWith(error, "ioerror")) return error;
    Kx_DropError(error);
    return nullptr;
}

// An object that could not be loaded where the table says (`cause`, taken
// over): looked for among the objects the repair scan finds in the file,
// else null. Both with a warning.
Kx_Error* LoadElsewhere(Kx_Xref* xref, int num, Kx_Error* cause)
{
    Kx_XrefEntry* entry = &xref->entries[num];
    const int gen = entry->kind == 'o' ? 0 : entry->gen;
    if (Kx_Error* error = EnsureScanned(xref)) {
        Kx_DropError(cause);
        return error;
    }
    const Kx_RepairEntry* record = Kx_FindFoundObject(xref->found, num, gen);
    const bool sameOffset = record && entry->kind == 'n' && entry->ofs == record->ofs;
    if (record && !sameOffset) {
        Kx_Error* error = LoadAt(xref, num, gen, record->ofs);
        if (!error) {
            Kx_Warn("object %d %d cannot be loaded where the table says (%s): found at %d", num, gen,
                    cause->message, record->ofs);
            Kx_DropError(cause);
            return TakeFound(xref, num, *record);
        }
        if (IsFatal(error, true)) {
            Kx_DropError(cause);
            return error;
        }
        Kx_DropError(error);
    }
    Kx_Warn("object %d %d cannot be loaded (%s): read as null", num, gen, cause->message);
    Kx_DropError(cause);
    return CacheNull(&xref->entries[num]);
}

// An entry no section defines: the object the repair scan finds with that
// number and generation (with a warning), else null.
Kx_Error* LoadUndefined(Kx_Xref* xref, int num, int gen)
{
    if (Kx_Error* error = EnsureScanned(xref)) return error;
    const Kx_RepairEntry* record = Kx_FindFoundObject(xref->found, num, gen);
    if (record) {
        Kx_Error* error = LoadAt(xref, num, gen, record->ofs);
        if (!error) {
            Kx_Warn("object %d %d is defined by no cross-reference section: found at %d", num, gen, record->ofs);
            return TakeFound(xref, num, *record);
        }
        if (IsFatal(error, true)) return error;
        Kx_DropError(error);
    }
    return CacheNull(&xref->entries[num]);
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
        return CacheNull(entry);
    case 0: {
        // Defined by no cross-reference section (a table cut short, a /Prev
        // chain that loops): the object may still be in the file.
        if (xref->remote) return CacheNull(entry);
        Kx_LoadDepthGuard guard(xref);
        if (Kx_Error* error = guard.Enter(num, gen)) return error;
        return LoadUndefined(xref, num, gen);
    }
    case 'n':
    case 'o': {
        const bool outermost = xref->loadDepth == 0;
        Kx_LoadDepthGuard guard(xref);
        if (Kx_Error* error = guard.Enter(num, gen)) return error;
        const bool fromFile = entry->kind == 'n';
        Kx_Error* error = fromFile ? LoadAt(xref, num, entry->gen, entry->ofs) : LoadFromObjStm(xref, num);
        if (!error && fromFile) LoadFollowing(xref, num);
        if (!error || xref->entries[num].obj) return error;
        // A remote source fills the file as objects are asked for: what is
        // missing now may come later, so nothing is settled from a scan.
        if (IsFatal(error, outermost) || xref->remote) return error;
        return LoadElsewhere(xref, num, error);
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
    if (Kx_Error* error = Kx_CacheObject(xref, num, gen)) {
        if (num >= 0 && num < xref->len) return error;
        // An undefined object: null, as a reference to it reads.
        Kx_DropError(error);
        *out = new (std::nothrow) Kx_Null();
        return *out ? nullptr : Kx_OutOfMemory;
    }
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
        if (Kx_IsNull(id)) {  // an undefined object: no /ID
            Kx_DropObject(id);
            id = nullptr;
        }
    }
    Kx_Error* error = Kx_ReadCrypt(&xref->crypt, nullptr, Kx_IsDict(dict) ? dict : nullptr, id);
    if (dict) Kx_DropObject(dict);
    if (id) Kx_DropObject(id);
    return error;
}
