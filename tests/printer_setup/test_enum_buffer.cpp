// The installer's enumeration buffer for the tests: the program's own, or
// out of memory on demand.
#include "global_block.h"
#include "installer.h"
#include "installer_test_support.h"

bool g_enumBufferFails = false;

namespace printer_setup {

LPBYTE LockEnumBuffer(DWORD size, HGLOBAL* block) {
    *block = nullptr;
    return g_enumBufferFails ? nullptr : LockNewGlobalBlock(size, block);
}

void ReleaseEnumBuffer(HGLOBAL block) { FreeGlobalBlock(block); }

}  // namespace printer_setup
