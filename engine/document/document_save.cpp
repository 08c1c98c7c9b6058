// Encryption set-up and saving: the handler of the next save, and the save
// itself (object-stream members loaded, garbage collected, whole file written).
#include "kx_document.h"
#include "kx_write.h"

int Kx_Document::SetEncryption(const char* userPassword, const char* ownerPassword, int permissions)
{
    if (!userPassword) userPassword = "";
    if (!ownerPassword) ownerPassword = "";
    const int32_t word = ownerPassword[0] == '\0' ? -4 : permissions;

    // The handler takes the first string of the /ID array; an /ID kept as a
    // reference is looked up first.
    Kx_Object* documentId = id ? Kx_Resolve(id, xref) : nullptr;
    Kx_Crypt* made = nullptr;
    Kx_Error* error = Kx_NewCrypt(&made, nullptr, userPassword, ownerPassword, word, 128, documentId);
    if (documentId) Kx_DropObject(documentId);
    if (error) return ErrorToResultCode(error);

    if (crypt && (!xref || crypt != xref->crypt)) Kx_DropCrypt(crypt);
    crypt = made;
    return Kx_ResultOk;
}

Kx_Error* Kx_Document::LoadObjStmEntries(Kx_Xref* xref)
{
    for (int num = 0; num < xref->len; ++num) {
        if (xref->entries[num].kind != 'o') continue;
        Kx_Object* object = nullptr;
        if (Kx_Error* error = Kx_LoadObject(&object, xref, num, xref->entries[num].gen)) return error;
        Kx_DropObject(object);
    }
    return nullptr;
}

int Kx_Document::Save(const char* path, int flag)
{
    if (!xref || !path) return Kx_ResultError;

    // Pages flagged as modified get their content streams regenerated first.
    for (int i = 0; i < count; ++i) {
        if (!pages[i].modified) continue;
        if (Kx_Error* error = pages[i].RewriteContents()) return ErrorToResultCode(error);
    }

    if (Kx_Error* error = LoadObjStmEntries(xref)) return ErrorToResultCode(error);
    if (Kx_Error* error = Kx_GarbageCollect(xref)) return ErrorToResultCode(error);
    return ErrorToResultCode(Kx_SaveXref(xref, path, crypt, static_cast<uint8_t>(flag)));
}
