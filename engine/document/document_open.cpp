// Opening a document: the normal load with the repair scan as its fallback,
// the security handler and the password check, the catalog, /Info and /ID.
#include <cstring>
#include <new>

#include "kx_document.h"

namespace {

bool StartsWith(const Kx_Error* error, const char* prefix)
{
    return std::strncmp(error->message, prefix, std::strlen(prefix)) == 0;
}

Kx_Error* NormalLoad(Kx_Xref* xref, const char* path, int length)
{
    if (length == -1) return Kx_LoadXref(xref, path);
    return Kx_LoadXrefBuffer(xref, reinterpret_cast<const unsigned char*>(path), length);
}

Kx_Error* Repair(Kx_Xref* xref, const char* path, int length)
{
    if (length == -1) return Kx_RepairXref(xref, path);
    return Kx_RepairXrefBuffer(xref, reinterpret_cast<const unsigned char*>(path), length);
}

// The resolved value of trailer key `key` when it is a dictionary (one
// reference), else nullptr.
Kx_Dict* ResolvedDict(Kx_Xref* xref, const char* key)
{
    Kx_Object* value = Kx_Resolve(Kx_Dict::Get(xref->trailer, key), xref);
    if (value && !Kx_IsDict(value)) {
        Kx_DropObject(value);
        value = nullptr;
    }
    return static_cast<Kx_Dict*>(value);
}

// A catalog written directly in the trailer becomes an object of its own, so
// that the document has a catalog to edit and the saved trailer a reference.
Kx_Error* MakeRootIndirect(Kx_Xref* xref)
{
    Kx_Object* root = Kx_Dict::Get(xref->trailer, "Root");
    if (!Kx_IsDict(root)) return nullptr;
    int num = 0, gen = 0;
    if (Kx_Error* error = Kx_AllocObject(xref, &num, &gen)) return error;
    if (Kx_Error* error = Kx_UpdateObject(xref, num, gen, root)) return error;
    Kx_Object* ref = new (std::nothrow) Kx_Indirect(num, gen);
    if (!ref) return Kx_OutOfMemory;
    Kx_Error* error = Kx_Dict::PutName(xref->trailer, "Root", ref);
    Kx_DropObject(ref);
    return error;
}

}  // namespace

int Kx_Document::Open(const char* path, int length, const char* password)
{
    return OpenWith(path, length, password, LoadMode::NormalThenRepair);
}

int Kx_Document::OpenRepaired(const char* path, int length, const char* password)
{
    return OpenWith(path, length, password, LoadMode::RepairOnly);
}

int Kx_Document::OpenWith(const char* path, int length, const char* password, LoadMode mode)
{
    if (xref) Close();
    if (!password) password = "";
    bool retryRepaired = false;
    Kx_Error* error = OpenSteps(path, length, password, mode, &retryRepaired);
    if (!error) return Kx_ResultOk;

    // Every failure leaves the document closed.
    if (id) Kx_DropObject(id);
    id = nullptr;
    CloseTable();
    crypt = nullptr;
    if (retryRepaired) {
        Kx_DropError(error);
        return OpenRepaired(path, length, password);
    }
    return ErrorToResultCode(error);
}

Kx_Error* Kx_Document::OpenSteps(const char* path, int length, const char* password, LoadMode mode,
                                 bool* retryRepaired)
{
    xref = nullptr;
    id = nullptr;
    crypt = nullptr;
    if (Kx_Error* error = Kx_NewXref(&xref)) return error;

    if (mode == LoadMode::NormalThenRepair) {
        if (Kx_Error* error = NormalLoad(xref, path, length)) {
            if (StartsWith(error, "ioerror")) return error;
            Kx_DropError(error);
            if (Kx_Error* repairError = Repair(xref, path, length)) return repairError;
        }
    } else if (Kx_Error* error = Repair(xref, path, length)) {
        return error;
    }

    if (Kx_Error* error = Kx_SetupDecryption(xref)) {
        // An encryption method this engine does not implement stays an
        // unsupported encryption: the repair scan would only answer that it
        // cannot repair encrypted files.
        if (mode == LoadMode::NormalThenRepair && !StartsWith(error, "unsupported encryption")) *retryRepaired = true;
        return error;
    }

    if (xref->crypt) {
        int owner = 0;
        if (Kx_Error* error = Kx_Authenticate(xref->crypt, password, &owner)) return error;
        if (owner && password[0] == '\0' && mode == LoadMode::NormalThenRepair)
            return Kx_NewError("invalid password");
        crypt = xref->crypt;
    }

    if (!Kx_Dict::Get(xref->trailer, "Root")) return Kx_NewError("Syntax Error: Missing Root object");
    if (Kx_Error* error = MakeRootIndirect(xref)) return error;
    if (xref->catalog) Kx_DropObject(xref->catalog);
    xref->catalog = ResolvedDict(xref, "Root");
    if (Kx_Dict::Get(xref->trailer, "Info")) {
        if (xref->info) Kx_DropObject(xref->info);
        xref->info = ResolvedDict(xref, "Info");
    }

    return TakeDocumentId(path, length);
}
