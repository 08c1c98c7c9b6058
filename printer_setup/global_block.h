// A zero-filled movable global memory block, allocated and locked in one
// step, as the installer's enumerations use them.
#pragma once

#include "windows.h"

namespace printer_setup {

// The block's address, with the block in *block; null (and *block null)
// when it cannot be allocated or locked.
inline LPBYTE LockNewGlobalBlock(DWORD size, HGLOBAL* block) {
    *block = GlobalAlloc(GHND, size);
    if (!*block) return nullptr;
    auto* address = static_cast<LPBYTE>(GlobalLock(*block));
    if (!address) {
        GlobalFree(*block);
        *block = nullptr;
    }
    return address;
}

inline void FreeGlobalBlock(HGLOBAL block) {
    GlobalUnlock(block);
    GlobalFree(block);
}

}  // namespace printer_setup
