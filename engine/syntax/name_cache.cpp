// The name cache of one document: a parse that has one hands out the same
// name object for every occurrence of a short name ("Type", "Page", "Length"
// ...), instead of a new one per occurrence. A document of many objects holds
// a few dozen distinct names many thousands of times over.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "kx_object.h"
#include "kx_parse.h"

namespace {

// Names longer than this are made afresh: they are rarely repeated.
constexpr size_t kMaxCachedLength = 23;
// A file full of distinct names (a hostile one, say) stops filling the cache
// here; later names are made afresh.
constexpr size_t kMaxCachedNames = 4096;
// Slots of the front table (a power of two).
constexpr size_t kRecentSlots = 64;

// Measures `text` (counting no further than one byte past the longest
// cached name) and gives its slot in the front table, from every byte: names
// that differ in one letter ("ca", "CA") must not share a slot.
size_t MeasureName(const char* text, size_t* slot)
{
    uint32_t hash = 2166136261u;  // FNV-1a
    size_t length = 0;
    for (; text[length] && length <= kMaxCachedLength; ++length)
        hash = (hash ^ static_cast<unsigned char>(text[length])) * 16777619u;
    *slot = (hash ^ (hash >> 16)) & (kRecentSlots - 1);
    return length;
}

}  // namespace

struct Kx_NameCache {
    std::unordered_map<std::string, Kx_Name*> names;  // each holds one reference
    // A front for the map: the name last handed out per slot, found by one
    // comparison instead of hashing the text (a document asks for the same
    // few dozen names over and over). Holds no references: every name in it
    // is also in the map.
    Kx_Name* recent[kRecentSlots] = {};
};

Kx_Error* Kx_NewNameCache(Kx_NameCache** out)
{
    *out = new (std::nothrow) Kx_NameCache();
    return *out ? nullptr : Kx_OutOfMemory;
}

void Kx_DropNameCache(Kx_NameCache* cache)
{
    if (!cache) return;
    for (auto& entry : cache->names) Kx_DropObject(entry.second);
    delete cache;
}

namespace {

// A new name object for `text`, or nullptr when out of memory.
Kx_Name* FreshName(const char* text)
{
    auto* name = new (std::nothrow) Kx_Name(text);
    if (name && !name->Valid()) {
        Kx_DropObject(name);
        return nullptr;
    }
    return name;
}

// The name of `text` from the cache's map (one reference for the caller),
// put there when it is new and there is room; nullptr when it is not there
// and cannot be made. *held tells whether the map holds the name handed out.
Kx_Name* MapName(Kx_NameCache* cache, const char* text, size_t length, bool* held)
{
    *held = false;
    std::string key;
    try {
        key.assign(text, length);
        auto found = cache->names.find(key);
        if (found != cache->names.end()) {
            *held = true;
            return static_cast<Kx_Name*>(Kx_KeepObject(found->second));
        }
    } catch (const std::bad_alloc&) {
        return FreshName(text);
    }
    Kx_Name* name = FreshName(text);
    if (!name || cache->names.size() >= kMaxCachedNames) return name;
    try {
        cache->names.emplace(std::move(key), name);
    } catch (const std::bad_alloc&) {
        return name;  // not shared, but whole
    }
    *held = true;
    return static_cast<Kx_Name*>(Kx_KeepObject(name));  // the map's reference
}

}  // namespace

Kx_Name* Kx_NewCachedName(Kx_NameCache* cache, const char* text)
{
    size_t slot = 0;
    const size_t length = cache ? MeasureName(text, &slot) : 0;
    if (!cache || length > kMaxCachedLength) return FreshName(text);
    bool held = false;
    Kx_Name*& recent = cache->recent[slot];
    if (recent && std::strcmp(recent->text, text) == 0) return static_cast<Kx_Name*>(Kx_KeepObject(recent));
    Kx_Name* name = MapName(cache, text, length, &held);
    if (held) recent = name;  // only a name the map holds may stand in front of it
    return name;
}
