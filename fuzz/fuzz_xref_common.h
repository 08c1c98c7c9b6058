// What the load and repair fuzz targets share: a table that is closed at the
// end of the run, and the walk over its objects after a successful load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kx_crypt.h"
#include "kx_xref.h"

// The objects and streams looked at per input: enough to reach every path,
// few enough to keep a run short whatever /Size the input claims.
enum { kFuzzObjectLimit = 256 };

struct FuzzXref {
    FuzzXref() {
        Kx_WarningSink = [](const char*) {};  // damaged input warns a lot
        if (Kx_Error* error = Kx_NewXref(&xref)) Kx_DropError(error);
    }
    ~FuzzXref() {
        if (!xref) return;
        Kx_DropCrypt(xref->crypt);
        xref->crypt = nullptr;
        Kx_CloseXref(xref);
    }
    FuzzXref(const FuzzXref&) = delete;
    FuzzXref& operator=(const FuzzXref&) = delete;

    // Loads the table as a document is opened: the normal load, then the
    // repair after any failure that is not an "ioerror". Returns that result.
    Kx_Error* Open(const uint8_t* data, size_t size) {
        Kx_Error* error = Kx_LoadXrefBuffer(xref, data, static_cast<int>(size));
        if (error && std::strncmp(error->message, "ioerror", 7) != 0) {
            Kx_DropError(error);
            error = Kx_RepairXrefBuffer(xref, data, static_cast<int>(size));
        }
        return error;
    }

    // Decryption with the empty password, then every object and stream of the
    // first entries.
    void Exercise() {
        if (Kx_Error* error = Kx_SetupDecryption(xref)) {
            Kx_DropError(error);
        } else if (xref->crypt) {
            int owner = 0;
            Kx_DropError(Kx_Authenticate(xref->crypt, "", &owner));
        }
        int count = xref->len < kFuzzObjectLimit ? xref->len : kFuzzObjectLimit;
        for (int num = 0; num < count; ++num) {
            int gen = xref->entries[num].gen;
            Kx_Object* object = nullptr;
            if (Kx_Error* error = Kx_LoadObject(&object, xref, num, gen)) {
                Kx_DropError(error);
                continue;
            }
            Kx_DropObject(object);
            if (!Kx_IsStream(xref, num, gen)) continue;
            Kx_Buffer* buffer = nullptr;
            Kx_DropError(Kx_LoadStream(&buffer, xref, num, gen));
            if (buffer) Kx_DropBuffer(buffer);
        }
    }

    Kx_Xref* xref = nullptr;
};
