// The enumeration buffer of the installer's lookups. (The tests link their
// own, which can run out of memory on purpose.)
#include "global_block.h"
#include "installer.h"

namespace printer_setup {

LPBYTE LockEnumBuffer(DWORD size, HGLOBAL* block) { return LockNewGlobalBlock(size, block); }

void ReleaseEnumBuffer(HGLOBAL block) { FreeGlobalBlock(block); }

}  // namespace printer_setup
