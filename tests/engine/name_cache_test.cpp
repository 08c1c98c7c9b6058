// The document's name cache: short names shared between parsed objects,
// long ones and those past the cache's room made afresh.
#include "engine_test_util.h"
#include "kx_object.h"
#include "kx_parse.h"
#include "kx_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using enginetest::OpenReadBytes;

namespace {

class Cache {
public:
    Cache() { EXPECT_EQ(Kx_NewNameCache(&cache_), nullptr); }
    ~Cache() { Kx_DropNameCache(cache_); }
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;
    Kx_NameCache* get() const { return cache_; }

private:
    Kx_NameCache* cache_ = nullptr;
};

// Whether two requests for the texts give one shared object.
bool Shared(Kx_NameCache* cache, const std::string& first, const std::string& second)
{
    Kx_Name* a = Kx_NewCachedName(cache, first.c_str());
    Kx_Name* b = Kx_NewCachedName(cache, second.c_str());
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(std::string(a->text), first);
    EXPECT_EQ(std::string(b->text), second);
    const bool shared = a == b;
    Kx_DropObject(a);
    Kx_DropObject(b);
    return shared;
}

Kx_Object* ParseWith(Kx_NameCache* cache, const std::string& text)
{
    Kx_Stream* stream = OpenReadBytes(text);
    unsigned char buf[256];
    Kx_Object* object = nullptr;
    EXPECT_EQ(Kx_ParseIndirectObject(&object, stream, buf, sizeof buf, nullptr, nullptr, nullptr, cache), nullptr);
    Kx_DropStream(stream);
    return object;
}

}  // namespace

TEST(NameCache, WhichNamesAreShared)
{
    struct Case {
        std::string first, second;
        bool shared;
    };
    const std::string longest(23, 'n'), tooLong(24, 'n');
    const Case cases[] = {
        {"Type", "Type", true},
        {"Type", "Page", false},
        {"", "", true},
        {longest, longest, true},
        {tooLong, tooLong, false},  // long names are rarely repeated
    };
    Cache cache;
    for (const Case& c : cases) EXPECT_EQ(Shared(cache.get(), c.first, c.second), c.shared) << c.first;
    EXPECT_FALSE(Shared(nullptr, "Type", "Type"));  // no cache: every name its own
}

TEST(NameCache, ParsedObjectsShareNamesAndOutliveTheCache)
{
    Kx_Object* first = nullptr;
    Kx_Object* second = nullptr;
    {
        Cache cache;
        first = ParseWith(cache.get(), "1 0 obj << /Type /Page /Kids [/Page /Type] >> endobj");
        second = ParseWith(cache.get(), "2 0 obj << /Type /Pages >> endobj");
    }
    ASSERT_TRUE(Kx_IsDict(first));
    ASSERT_TRUE(Kx_IsDict(second));
    Kx_Object* type = Kx_Dict::Get(first, "Type");
    Kx_Object* kids = Kx_Dict::Get(first, "Kids");
    EXPECT_EQ(Kx_Array::Get(kids, 0), type);
    EXPECT_EQ(Kx_Dict::KeyAt(second, 0), Kx_Dict::KeyAt(first, 0));
    EXPECT_NE(Kx_Dict::Get(second, "Type"), type);
    Kx_DropObject(first);
    // The names the first object shared are still whole in the second.
    EXPECT_STREQ(Kx_ToName(Kx_Dict::KeyAt(second, 0)), "Type");
    EXPECT_STREQ(Kx_ToName(Kx_Dict::Get(second, "Type")), "Pages");
    Kx_DropObject(second);
}

TEST(NameCache, ManyDistinctNamesStopFillingTheCache)
{
    Cache cache;
    std::vector<std::string> texts;
    for (int i = 0; i < 5000; i++) texts.push_back("N" + std::to_string(i));
    for (const std::string& text : texts) Kx_DropObject(Kx_NewCachedName(cache.get(), text.c_str()));
    EXPECT_TRUE(Shared(cache.get(), texts[0], texts[0]));
    EXPECT_TRUE(Shared(cache.get(), texts[4095], texts[4095]));
    EXPECT_FALSE(Shared(cache.get(), texts[4096], texts[4096]));
    EXPECT_FALSE(Shared(cache.get(), texts[4999], texts[4999]));
}

TEST(NameCache, PackedObjectsShareTheNamesOfTheirText)
{
    Kx_Object* first = nullptr;
    Kx_Object* second = nullptr;
    {
        Cache cache;
        ASSERT_EQ(Kx_PackObjectShared(&first, cache.get(), "<< /Type /ExtGState /N %n /ca %f >>", {"Drawn", 0.5}),
                  nullptr);
        ASSERT_EQ(Kx_PackObjectShared(&second, cache.get(), "<< /Type /ExtGState /N %n >>", {"Drawn"}), nullptr);
    }
    // Names of the text are shared; names given through %n are not.
    EXPECT_EQ(Kx_Dict::KeyAt(first, 0), Kx_Dict::KeyAt(second, 0));
    EXPECT_EQ(Kx_Dict::Get(first, "Type"), Kx_Dict::Get(second, "Type"));
    EXPECT_NE(Kx_Dict::Get(first, "N"), Kx_Dict::Get(second, "N"));
    // Each dictionary has room for its own pairs only.
    EXPECT_EQ(static_cast<Kx_Dict*>(first)->capacity, 3);
    EXPECT_EQ(static_cast<Kx_Dict*>(second)->capacity, 2);
    Kx_DropObject(first);
    EXPECT_STREQ(Kx_ToName(Kx_Dict::Get(second, "Type")), "ExtGState");
    Kx_DropObject(second);

    // Without a cache every name is an object of its own.
    ASSERT_EQ(Kx_PackObjectShared(&first, nullptr, "[/A /A]", {}), nullptr);
    EXPECT_NE(Kx_Array::Get(first, 0), Kx_Array::Get(first, 1));
    Kx_DropObject(first);
}
