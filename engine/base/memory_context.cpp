// The process-wide allocator table: the process heap behind a context argument
// that is ignored.
#include "kx_base.h"

#include <cstdlib>

namespace {

void* HeapAllocate(void*, size_t size) { return std::malloc(size); }
void* HeapReallocate(void*, void* pointer, size_t size) { return std::realloc(pointer, size); }
void HeapFree(void*, void* pointer) { std::free(pointer); }

Kx_MemoryContext g_memoryContext = {HeapAllocate, HeapReallocate, HeapFree};

}  // namespace

Kx_MemoryContext* Kx_GetMemoryContext()
{
    return &g_memoryContext;
}
