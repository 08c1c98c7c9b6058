// Arrays: an owned, doubling table of kept items.
#include "kx_object.h"

#include <cstdlib>

// A non-positive request falls back to 6 slots. If calloc fails, capacity becomes 0, so the first
// Push goes through Grow, which starts again at 6.
Kx_Array::Kx_Array(int32_t initialCapacity)
    : Kx_Object(Kx_TypeArray), length(0), capacity(initialCapacity > 0 ? initialCapacity : 6), items(nullptr)
{
    items = static_cast<Kx_Object**>(std::calloc(size_t(capacity), sizeof(Kx_Object*)));
    if (!items)
        capacity = 0;
}

Kx_Array::~Kx_Array()
{
    // Only the first length slots hold kept items; the slots past them are null.
    for (int32_t i = 0; i < length; i++)
        Kx_DropObject(items[i]);
    std::free(items);
}

int32_t Kx_Array::Length(const Kx_Object* array)
{
    return Kx_IsArray(array) ? static_cast<const Kx_Array*>(array)->length : 0;
}

Kx_Object* Kx_Array::Get(const Kx_Object* array, int32_t index)
{
    if (!Kx_IsArray(array))
        return nullptr;
    auto* self = static_cast<const Kx_Array*>(array);
    if (index < 0 || index >= self->length)
        return nullptr;
    return self->items[index];
}

Kx_Error* Kx_Array::Grow(Kx_Object* array)
{
    if (!Kx_IsArray(array))
        return Kx_NewError("typecheck in arraygrow");
    auto* self = static_cast<Kx_Array*>(array);
    // Refusing above INT32_MAX / 2 keeps the doubling within int32_t; capacities run 6, 12, 24,
    // and so on.
    if (self->capacity > INT32_MAX / 2)
        return Kx_OutOfMemory;
    int32_t newCapacity = self->capacity > 0 ? self->capacity * 2 : 6;
    // realloc leaves the old table in place on failure, so the array stays unchanged and usable.
    auto* grown = static_cast<Kx_Object**>(std::realloc(self->items, size_t(newCapacity) * sizeof(Kx_Object*)));
    if (!grown)
        return Kx_OutOfMemory;
    // The new slots are cleared so that every slot past length stays null, as calloc left them.
    for (int32_t i = self->capacity; i < newCapacity; i++)
        grown[i] = nullptr;
    self->items = grown;
    self->capacity = newCapacity;
    return nullptr;
}

Kx_Error* Kx_Array::Push(Kx_Object* array, Kx_Object* item)
{
    // A null item is refused, so every slot below length holds an object the destructor can drop.
    if (!Kx_IsArray(array) || !item)
        return Kx_NewError("typecheck in arraypush");
    auto* self = static_cast<Kx_Array*>(array);
    if (self->length + 1 > self->capacity) {
        if (Kx_Error* error = Grow(array))
            return error;
    }
    // The array takes its own reference; the caller keeps the one it passed in.
    self->items[self->length++] = Kx_KeepObject(item);
    return nullptr;
}
