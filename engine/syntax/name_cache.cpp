// The name cache of one document: a parse that has one hands out the same
// name object for every occurrence of a short name ("Type", "Page", "Length"
// ...), instead of a new one per occurrence. A document of many objects holds
// a few dozen distinct names many thousands of times over.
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

}  // namespace

struct Kx_NameCache {
    std::unordered_map<std::string, Kx_Name*> names;  // each holds one reference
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

Kx_Name* Kx_NewCachedName(Kx_NameCache* cache, const char* text)
{
    auto fresh = [text]() -> Kx_Name* {
        auto* name = new (std::nothrow) Kx_Name(text);
        if (name && !name->Valid()) {
            Kx_DropObject(name);
            return nullptr;
        }
        return name;
    };
    if (!cache || std::strlen(text) > kMaxCachedLength) return fresh();
    try {
        std::string key(text);
        auto found = cache->names.find(key);
        if (found != cache->names.end()) return static_cast<Kx_Name*>(Kx_KeepObject(found->second));
        Kx_Name* name = fresh();
        if (!name || cache->names.size() >= kMaxCachedNames) return name;
        cache->names.emplace(std::move(key), static_cast<Kx_Name*>(Kx_KeepObject(name)));
        return name;
    } catch (const std::bad_alloc&) {
        return fresh();
    }
}
