// Writing one indirect object of a save: its header, its body in tight
// syntax (strings encrypted for the output), and its stream data copied
// chunk by chunk (decrypted from the source, re-encrypted for the output),
// or by the kernel from file to file when the bytes go over unchanged.
#include <new>

#include "kx_crypt.h"
#include "kx_write.h"
#include "kx_xref.h"
#include "stream_kinds.h"
#include "write_internal.h"

Kx_Error* Kx_WriteFailure(Kx_Stream* out)
{
    if (out->error || out->state == Kx_StateFailed) return Kx_StreamError(out);
    return Kx_NewError("ioerror: write failed");
}

namespace {

// Owns one object reference for the length of a scope.
class HeldObject {
public:
    explicit HeldObject(Kx_Object* object) : object_(object) {}
    ~HeldObject()
    {
        if (object_) Kx_DropObject(object_);
    }
    HeldObject(const HeldObject&) = delete;
    HeldObject& operator=(const HeldObject&) = delete;
    Kx_Object* get() const { return object_; }
    void reset(Kx_Object* object)
    {
        if (object_) Kx_DropObject(object_);
        object_ = object;
    }

private:
    Kx_Object* object_;
};

// The dictionary's /Length (resolved; missing or negative counts as 0).
Kx_Error* DeclaredLength(int64_t* out, Kx_Xref* xref, Kx_Object* dict)
{
    *out = 0;
    Kx_Object* length = Kx_Dict::Get(dict, "Length");
    if (!length) return nullptr;
    if (Kx_Error* error = Kx_ResolveInPlace(&length, xref)) return error;
    *out = Kx_ToInt(length) > 0 ? Kx_ToInt(length) : 0;
    Kx_DropObject(length);
    return nullptr;
}

// The number of bytes the raw stream of an entry yields: a replacement
// buffer's bytes, or `declared` bytes of the file (fewer when the file ends
// first, since the copy then stops early).
Kx_Error* StoredDataLength(int64_t* out, Kx_Xref* xref, int num, int64_t declared)
{
    const Kx_XrefEntry& entry = xref->entries[num];
    if (entry.stmbuf) {
        *out = entry.stmbuf->wp - entry.stmbuf->base;
        return nullptr;
    }
    if (!xref->file) return Kx_NewError("ioerror: no file to read stream %d from", num);
    const int64_t size = Kx_Seek(xref->file, 0, 2);
    if (size < 0) return Kx_StreamError(xref->file);
    const int64_t stmofs = xref->entries[num].stmofs;
    const int64_t available = size > stmofs ? size - stmofs : 0;
    *out = declared < available ? declared : available;
    return nullptr;
}

// A copy of the stream dictionary *body with /Length set to the number of
// bytes that are written takes its place, so that a reader finds
// "endstream" where the dictionary says.
Kx_Error* ReplaceLength(HeldObject* body, int64_t dataLength)
{
    const int32_t pairs = Kx_Dict::Length(body->get());
    auto* copy = new (std::nothrow) Kx_Dict(pairs + 1);
    if (!copy) return Kx_OutOfMemory;
    HeldObject held(copy);
    if (!copy->Valid()) return Kx_OutOfMemory;
    for (int32_t i = 0; i < pairs; i++) {
        Kx_Object* key = Kx_Dict::KeyAt(body->get(), i);
        Kx_Object* value = Kx_Dict::ValueAt(body->get(), i);
        if (!key || !value) continue;
        if (Kx_Error* error = Kx_Dict::Put(copy, key, value)) return error;
    }
    auto* number = new (std::nothrow) Kx_Numeric(static_cast<int32_t>(dataLength));
    if (!number) return Kx_OutOfMemory;
    Kx_Error* error = Kx_Dict::PutName(copy, "Length", number);
    Kx_DropObject(number);
    if (error) return error;
    body->reset(Kx_KeepObject(copy));
    return nullptr;
}

// "num gen obj", the body and a line feed; the body's strings encrypted
// with the object's key while it is printed, and restored afterwards.
Kx_Error* WriteBody(int num, int gen, Kx_Crypt* crypt, Kx_Object* body, Kx_Stream* out)
{
    if (crypt) Kx_CryptObject(crypt, body, num, gen);
    int result = Kx_Printf(out, "%d %d obj\n", num, gen);
    if (result >= 0) result = Kx_WriteObjectText(out, body, 1);
    if (result >= 0) result = Kx_WriteString(out, "\n");
    if (crypt) Kx_CryptObject(crypt, body, num, gen);
    return Kx_CheckWrite(out, result);
}

// The stream the data goes to: an RC4 filter over `out` with a crypt, else
// `out` itself (one more reference either way).
Kx_Error* OpenTarget(Kx_Stream** target, Kx_Crypt* crypt, int num, int gen, Kx_Stream* out)
{
    *target = nullptr;
    if (!crypt) {
        *target = Kx_KeepStream(out);
        return nullptr;
    }
    Kx_Filter* filter = nullptr;
    if (Kx_Error* error = Kx_NewCryptFilter(&filter, crypt, num, gen)) return error;
    Kx_Error* error = Kx_OpenFilter(target, filter, out, Kx_ModeWrite);
    Kx_DropFilter(filter);
    return error;
}

// Pushes a filter target's last bytes into `out` and releases the target.
// The filter's end marks the end of data on the file's buffer, but the file
// goes on, so the mark is taken back.
Kx_Error* FinishTarget(Kx_Stream* target, Kx_Stream* out)
{
    Kx_Error* error = nullptr;
    if (target != out) {
        error = Kx_CloseStream(target);
        out->buffer->eof = 0;
    }
    Kx_DropStream(target);
    return error;
}

// Stream data up to this size is read straight from the file stream
// (CopySmallFileData); only longer data is worth the kernel's copy: a flush
// and a copy call each cost more than copying a few KiB that the file's read
// buffer often holds already (1,000 small content streams saved in 0.016 s
// instead of 0.010 s when the kernel copied every one).
constexpr int64_t kSmallDataMaximum = Kx_StreamBufferMaxRead;

// True when the stored bytes of entry num reach `target` unchanged from the
// table's file, so that the kernel can copy them: no crypt on either side
// (`target` is then the output file itself), both ends plain files, and
// enough bytes to be worth it. Data in memory, or in a file an object server
// fills, goes through streams.
bool CopiesFileToFile(const Kx_Stream* target, const Kx_Xref* xref, int num, int64_t length)
{
    const Kx_Stream* file = xref->file;
    const Kx_XrefEntry& entry = xref->entries[num];
    const bool plainSource = !xref->crypt && !xref->remote && !entry.stmbuf && entry.stmofs > 0 && file &&
                             file->kind == Kx_StreamFile && file->mode == Kx_ModeRead && file->fd >= 0;
    const bool plainTarget = target->kind == Kx_StreamFile && target->mode == Kx_ModeWrite &&
                             target->state == Kx_StateReady && target->fd >= 0;
    return length > kSmallDataMaximum && plainSource && plainTarget;
}

// Copies `length` stored bytes of entry num from the table's file to the
// output file inside the kernel; *copied counts them. *incomplete is set
// when the kernel could not copy them all and the rest is left to streams.
Kx_Error* CopyFileToFile(Kx_Stream* target, Kx_Xref* xref, int num, int64_t length, int64_t* copied,
                         bool* incomplete)
{
    const int result = Kx_FileCopyRange(target, xref->file, xref->entries[num].stmofs, length, copied);
    if (result < 0) return Kx_WriteFailure(target);
    *incomplete = result == 1;
    return nullptr;
}

// Reads and forgets the first `count` bytes of `in`: those went out already.
Kx_Error* SkipData(Kx_Stream* in, int64_t count, unsigned char (&chunk)[Kx_WriteChunkSize])
{
    while (count > 0) {
        const int n = Kx_Read(in, chunk, count < int64_t(sizeof chunk) ? int(count) : int(sizeof chunk));
        if (n < 0) return Kx_StreamError(in);
        if (n == 0) break;
        count -= n;
    }
    return nullptr;
}

// Copies the raw bytes of (num, gen) into target chunk by chunk, after the
// *copied bytes that went out already; *copied counts them all.
Kx_Error* CopyThroughStreams(Kx_Stream* target, Kx_Xref* xref, int num, int gen, int64_t* copied)
{
    Kx_Stream* in = nullptr;
    if (Kx_Error* error = Kx_OpenRawStream(&in, xref, num, gen)) return error;
    unsigned char chunk[Kx_WriteChunkSize];
    Kx_Error* error = SkipData(in, *copied, chunk);
    while (!error) {
        const int n = Kx_Read(in, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            error = Kx_StreamError(in);
            break;
        }
        if ((error = Kx_CheckWrite(target, Kx_Write(target, chunk, n), n)) != nullptr) break;
        *copied += n;
    }
    Kx_DropStream(in);
    return error;
}

// Copies the raw bytes of (num, gen), `length` of them as far as the source
// holds them, into target; *copied counts them.
Kx_Error* CopyData(Kx_Stream* target, Kx_Xref* xref, int num, int gen, int64_t length, int64_t* copied)
{
    if (CopiesFileToFile(target, xref, num, length)) {
        bool incomplete = false;
        if (Kx_Error* error = CopyFileToFile(target, xref, num, length, copied, &incomplete)) return error;
        if (!incomplete) return nullptr;
    }
    return CopyThroughStreams(target, xref, num, gen, copied);
}

// Small stream data stored in the file is read straight from the file
// stream: opening the raw stream (a filter chain, a stream record and its
// buffer for every object) costs more than the copy itself when a file holds
// many small streams, and the file stream's buffer usually holds the bytes
// already, since objects are written in file order.
bool IsSmallFileData(Kx_Xref* xref, int num, int64_t dataLength)
{
    const Kx_XrefEntry& entry = xref->entries[num];
    return dataLength >= 0 && dataLength <= kSmallDataMaximum && xref->file && !entry.stmbuf &&
           entry.stmofs > 0;
}

// Copies the `dataLength` bytes at the entry's stream offset into `out`,
// decrypted as the raw stream would (the source's key, except for a
// cross-reference stream) and encrypted for `crypt` (the output's handler,
// or nullptr) as the RC4 target would; *copied counts them (fewer when the
// file ends).
Kx_Error* CopySmallFileData(Kx_Stream* out, Kx_Crypt* crypt, Kx_Xref* xref, int num, int gen, int64_t dataLength,
                            int64_t* copied)
{
    Kx_Stream* file = xref->file;
    if (Kx_Seek(file, xref->entries[num].stmofs, 0) < 0) return Kx_StreamError(file);
    const Kx_Crypt* source = xref->crypt;
    if (source && Kx_IsXrefStreamDict(xref->entries[num].obj)) source = nullptr;
    Kx_RC4Context decrypt, encrypt;
    if (source) Kx_InitObjectRC4(&decrypt, source, num, gen);
    if (crypt) Kx_InitObjectRC4(&encrypt, crypt, num, gen);
    unsigned char chunk[Kx_WriteChunkSize];
    while (*copied < dataLength) {
        const int want = dataLength - *copied < Kx_WriteChunkSize ? static_cast<int>(dataLength - *copied)
                                                                   : Kx_WriteChunkSize;
        const int n = Kx_Read(file, chunk, want);
        if (n < 0) return Kx_StreamError(file);
        if (n == 0) break;
        if (source) Kx_RC4Crypt(&decrypt, chunk, chunk, static_cast<size_t>(n));
        if (crypt) Kx_RC4Crypt(&encrypt, chunk, chunk, static_cast<size_t>(n));
        if (Kx_Error* error = Kx_CheckWrite(out, Kx_Write(out, chunk, n), n)) return error;
        *copied += n;
    }
    return nullptr;
}

// "stream\n", the `length` stored bytes of (num, gen) and "endstream\n";
// *copied counts the data bytes written.
Kx_Error* WriteStreamData(Kx_Crypt* crypt, int num, int gen, Kx_Stream* out, Kx_Xref* xref, int64_t length,
                          int64_t* copied)
{
    *copied = 0;
    if (Kx_Error* error = Kx_CheckWrite(out, Kx_WriteString(out, "stream\n"))) return error;
    if (IsSmallFileData(xref, num, length)) {
        if (Kx_Error* error = CopySmallFileData(out, crypt, xref, num, gen, length, copied)) return error;
        return Kx_CheckWrite(out, Kx_WriteString(out, "endstream\n"));
    }
    Kx_Stream* target = nullptr;
    if (Kx_Error* error = OpenTarget(&target, crypt, num, gen, out)) return error;
    Kx_Error* error = CopyData(target, xref, num, gen, length, copied);
    Kx_Error* finish = FinishTarget(target, out);
    if (error) {
        Kx_DropError(finish);
        return error;
    }
    if (finish) return finish;
    return Kx_CheckWrite(out, Kx_WriteString(out, "endstream\n"));
}

// The number of stored bytes of stream (num, gen) that a save writes.
Kx_Error* DataLength(int64_t* out, Kx_Xref* xref, int num, int gen)
{
    if (Kx_Error* error = Kx_CacheObject(xref, num, gen)) return error;
    HeldObject dict(Kx_KeepObject(xref->entries[num].obj));
    int64_t declared = 0;
    if (Kx_Error* error = DeclaredLength(&declared, xref, dict.get())) return error;
    return StoredDataLength(out, xref, num, declared);
}

}  // namespace

Kx_Error* Kx_WriteStreamData(Kx_Crypt* crypt, int num, int gen, Kx_Stream* out, Kx_Xref* xref)
{
    int64_t length = 0;
    if (Kx_Error* error = DataLength(&length, xref, num, gen)) return error;
    int64_t copied = 0;
    return WriteStreamData(crypt, num, gen, out, xref, length, &copied);
}

Kx_Error* Kx_WriteObject(int num, int gen, Kx_Crypt* crypt, Kx_Stream* out, Kx_Xref* xref)
{
    if (Kx_Error* error = Kx_CacheObject(xref, num, gen)) return error;
    HeldObject body(Kx_KeepObject(xref->entries[num].obj));

    // Stream data follows only a dictionary, where a reader looks for it.
    const bool hasStream = Kx_IsDict(body.get()) && Kx_IsStream(xref, num, gen);
    int64_t dataLength = 0;
    if (hasStream) {
        int64_t declared = 0;
        if (Kx_Error* error = DeclaredLength(&declared, xref, body.get())) return error;
        if (Kx_Error* error = StoredDataLength(&dataLength, xref, num, declared)) return error;
        if (declared != dataLength || !Kx_Dict::Get(body.get(), "Length")) {
            if (Kx_Error* error = ReplaceLength(&body, dataLength)) return error;
        }
    }

    if (Kx_Error* error = WriteBody(num, gen, crypt, body.get(), out)) return error;
    if (hasStream) {
        int64_t copied = 0;
        if (Kx_Error* error = WriteStreamData(crypt, num, gen, out, xref, dataLength, &copied)) return error;
        if (copied != dataLength)
            return Kx_NewError("ioerror: stream %d %d gave %lld bytes instead of %lld", num, gen,
                               static_cast<long long>(copied), static_cast<long long>(dataLength));
    }
    return Kx_CheckWrite(out, Kx_WriteString(out, "endobj\n\n"));
}
