// Global memory blocks: fixed blocks are their own address; movable blocks
// are reached through GlobalLock. Every block is known by the value
// GlobalAlloc returned, so a foreign or freed value is refused.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "winbase.h"

namespace {

struct Block {
    std::unique_ptr<unsigned char[]> data;
    SIZE_T size = 0;
    bool movable = false;
    UINT locks = 0;
};

struct BlockTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::unique_ptr<Block>> blocks;  // by HGLOBAL
};

BlockTable& Table() {
    static BlockTable* table = new BlockTable;  // lives as long as the process
    return *table;
}

}  // namespace

extern "C" HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    auto block = std::make_unique<Block>();
    // At least one byte, so that every block has an address of its own.
    block->data.reset(new (std::nothrow) unsigned char[dwBytes ? dwBytes : 1]);
    if (!block->data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (uFlags & GMEM_ZEROINIT) memset(block->data.get(), 0, dwBytes ? dwBytes : 1);
    block->size = dwBytes;
    block->movable = (uFlags & GMEM_MOVEABLE) != 0;
    HGLOBAL handle = block->movable ? static_cast<HGLOBAL>(block.get()) : static_cast<HGLOBAL>(block->data.get());
    BlockTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    table.blocks.emplace(reinterpret_cast<uintptr_t>(handle), std::move(block));
    return handle;
}

extern "C" LPVOID GlobalLock(HGLOBAL hMem) {
    BlockTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto it = table.blocks.find(reinterpret_cast<uintptr_t>(hMem));
    if (it == table.blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    Block& block = *it->second;
    if (block.movable) ++block.locks;
    return block.data.get();
}

extern "C" BOOL GlobalUnlock(HGLOBAL hMem) {
    BlockTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto it = table.blocks.find(reinterpret_cast<uintptr_t>(hMem));
    if (it == table.blocks.end() || !it->second->movable || it->second->locks == 0) {
        SetLastError(it == table.blocks.end() ? ERROR_INVALID_HANDLE : ERROR_SUCCESS);
        return FALSE;
    }
    --it->second->locks;
    SetLastError(ERROR_SUCCESS);
    return it->second->locks > 0 ? TRUE : FALSE;
}

extern "C" HGLOBAL GlobalFree(HGLOBAL hMem) {
    BlockTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    if (table.blocks.erase(reinterpret_cast<uintptr_t>(hMem)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return hMem;
    }
    return nullptr;
}

extern "C" SIZE_T GlobalSize(HGLOBAL hMem) {
    BlockTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto it = table.blocks.find(reinterpret_cast<uintptr_t>(hMem));
    return it == table.blocks.end() ? 0 : it->second->size;
}
