// Garbage collection before a save: marking everything the trailer reaches,
// then deleting every entry left unmarked.
#include <cstdlib>

#include "kx_write.h"
#include "kx_xref.h"

namespace {

// The objects still to be walked, each holding one reference. A list on the
// heap instead of recursion: a hostile file can chain references (or nest
// containers built in memory) far deeper than the call stack allows.
class MarkWork {
public:
    MarkWork() = default;
    ~MarkWork()
    {
        for (int32_t i = 0; i < count_; i++) Kx_DropObject(items_[i]);
        std::free(items_);
    }
    MarkWork(const MarkWork&) = delete;
    MarkWork& operator=(const MarkWork&) = delete;

    bool Empty() const { return count_ == 0; }

    // Takes over one reference to object (which is not nullptr).
    Kx_Error* PushOwned(Kx_Object* object)
    {
        if (count_ == capacity_) {
            const int32_t capacity = capacity_ ? capacity_ * 2 : 64;
            void* grown = std::realloc(items_, static_cast<size_t>(capacity) * sizeof(Kx_Object*));
            if (!grown) {
                Kx_DropObject(object);
                return Kx_OutOfMemory;
            }
            items_ = static_cast<Kx_Object**>(grown);
            capacity_ = capacity;
        }
        items_[count_++] = object;
        return nullptr;
    }

    // Queues what can lead to other objects (references and containers);
    // names, numbers and strings end their path here.
    Kx_Error* Push(Kx_Object* object)
    {
        if (!Kx_IsIndirect(object) && !Kx_IsDict(object) && !Kx_IsArray(object)) return nullptr;
        return PushOwned(Kx_KeepObject(object));
    }

    // The caller owns the reference handed out.
    Kx_Object* Pop() { return items_[--count_]; }

private:
    Kx_Object** items_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

// Marks the entry a reference names and queues the object it resolves to;
// an entry marked already ends the path (cycles, shared objects). A number
// beyond the table names an undefined object, which is null: nothing to keep.
Kx_Error* FollowReference(Kx_Xref* xref, Kx_Object* ref, MarkWork* work)
{
    const int32_t num = Kx_ToObjectNumber(ref);
    if (num < 0 || num >= xref->len) return nullptr;
    if (xref->entries[num].mark) return nullptr;
    xref->entries[num].mark = 1;
    Kx_Object* target = nullptr;
    if (Kx_Error* error = Kx_ResolveRef(&target, xref, ref)) return error;
    return work->PushOwned(target);
}

// Queues the children of one object, so that they are walked in stored order.
Kx_Error* QueueChildren(Kx_Object* object, MarkWork* work)
{
    if (Kx_IsDict(object)) {
        for (int32_t i = Kx_Dict::Length(object) - 1; i >= 0; i--)
            if (Kx_Error* error = work->Push(Kx_Dict::ValueAt(object, i))) return error;
    } else if (Kx_IsArray(object)) {
        for (int32_t i = Kx_Array::Length(object) - 1; i >= 0; i--)
            if (Kx_Error* error = work->Push(Kx_Array::Get(object, i))) return error;
    }
    return nullptr;
}

Kx_Error* RunMarking(Kx_Xref* xref, MarkWork* work)
{
    while (!work->Empty()) {
        Kx_Object* object = work->Pop();
        Kx_Error* error = Kx_IsIndirect(object) ? FollowReference(xref, object, work) : QueueChildren(object, work);
        Kx_DropObject(object);
        if (error) return error;
    }
    return nullptr;
}

// Mark values of entries about to be deleted (and whether each lived in an
// object stream, which decides the generation the deletion is asked with).
enum : uint8_t { kDoomed = 2, kDoomedMember = 3 };

// Deletes every unmarked entry that is not free. Each is first made a free
// kind, so that Kx_DeleteObject finds its free neighbours next to it: one
// search per deletion over the entries in use around it, linear in all.
// Deleted one by one as they are, a small hostile file that declares
// millions of entries no section defines would cost a search to the end of
// the table per entry.
void DeleteUnmarked(Kx_Xref* xref)
{
    for (int32_t num = 1; num < xref->len; num++) {
        Kx_XrefEntry& entry = xref->entries[num];
        if (entry.mark || entry.kind == 'f' || entry.kind == 'd') continue;
        entry.mark = entry.kind == 'o' ? kDoomedMember : kDoomed;
        entry.kind = 'd';
    }
    for (int32_t num = 1; num < xref->len; num++) {
        Kx_XrefEntry& entry = xref->entries[num];
        if (entry.mark != kDoomed && entry.mark != kDoomedMember) continue;
        const int gen = entry.mark == kDoomedMember ? 0 : entry.gen;
        entry.mark = 0;
        // Cannot fail: the number lies inside the table and is not 0.
        Kx_DropError(Kx_DeleteObject(xref, num, gen));
    }
}

}  // namespace

Kx_Error* Kx_MarkObject(Kx_Xref* xref, Kx_Object* object)
{
    MarkWork work;
    if (Kx_Error* error = work.Push(object)) return error;
    return RunMarking(xref, &work);
}

Kx_Error* Kx_MarkReference(Kx_Xref* xref, Kx_Object* ref)
{
    return Kx_MarkObject(xref, ref);
}

Kx_Error* Kx_GarbageCollect(Kx_Xref* xref)
{
    Kx_TraceXref("garbage collect {\n");
    for (int32_t num = 0; num < xref->len; num++) xref->entries[num].mark = 0;

    // Only /Root and /Info reach the written trailer; objects that other
    // trailer keys name (the source's /Encrypt among them) would be orphans.
    for (const char* key : {"Root", "Info"}) {
        if (Kx_Error* error = Kx_MarkObject(xref, Kx_Dict::Get(xref->trailer, key))) return error;
    }

    DeleteUnmarked(xref);
    Kx_TraceXref("}\n");
    return nullptr;
}
