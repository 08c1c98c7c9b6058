// The document's /ID: the trailer's when it is an array of two strings
// (followed through a reference), a fresh pair otherwise, and written by
// every save, plain or encrypted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kx_document.h"
#include "load_fixtures.h"
#include "test_support.h"

namespace {

std::string Print(const Kx_Object* object)
{
    std::vector<char> text(static_cast<size_t>(Kx_PrintObject(nullptr, 0, object, 1)) + 1);
    Kx_PrintObject(text.data(), static_cast<int32_t>(text.size()), object, 1);
    return text.data();
}

TEST(DocumentId, UsableIdsAreKeptOthersReplaced)
{
    struct Case {
        const char* trailerId;  // the trailer's /ID entry ("" for none)
        const char* kept;       // the /ID the document keeps, or nullptr for a fresh one
    };
    const Case cases[] = {
        {"/ID [<0102><0304>]", "[<0102><0304>]"},
        {"/ID 6 0 R", "[<AA><BB>]"},  // object 6 is [<AA><BB>]
        {"/ID 7 0 R", nullptr},        // object 7 is a number
        {"/ID 9 0 R", nullptr},        // a free entry: null
        {"/ID [<01>]", nullptr},
        {"/ID [<01> 2]", nullptr},
        {"/ID [<01><02><03>]", nullptr},
        {"/ID (one)", nullptr},
        {"", nullptr},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trailerId);
        loadtest::PdfWriter pdf = loadtest::SmallDocument();
        pdf.Object(6, "[<AA><BB>]");
        pdf.Object(7, "42");
        pdf.StartXref(pdf.ClassicAll(10, std::string("/Root 1 0 R /Info 5 0 R ") + c.trailerId));
        Kx_Document doc;
        ASSERT_EQ(doc.Open(pdf.bytes.data(), static_cast<int>(pdf.bytes.size()), ""), 0);
        const std::string id = Print(doc.id);
        if (c.kept) {
            EXPECT_EQ(id, c.kept);
        } else {
            // Two equal 16-byte strings (printed as literal or hexadecimal
            // strings, whichever their bytes make shorter).
            ASSERT_TRUE(Kx_IsArray(doc.id)) << id;
            const Kx_Object* first = Kx_Array::Get(doc.id, 0);
            const Kx_Object* second = Kx_Array::Get(doc.id, 1);
            ASSERT_EQ(Kx_ToStringLength(first), 16u) << id;
            ASSERT_EQ(Kx_ToStringLength(second), 16u) << id;
            EXPECT_EQ(std::string(Kx_ToStringBytes(first), 16), std::string(Kx_ToStringBytes(second), 16));
            EXPECT_EQ(Kx_Array::Get(doc.id, 2), nullptr);
        }
        // Every save writes it, directly in the trailer.
        for (const bool encrypted : {false, true}) {
            if (encrypted) ASSERT_EQ(doc.SetEncryption("u", "o", -4), 0);
            const std::string out = dir.file(std::string(encrypted ? "enc" : "plain") + ".pdf");
            ASSERT_EQ(doc.Save(out.c_str(), 0), 0);
            const std::string file = testsupport::ReadFile(out);
            EXPECT_NE(file.find("\n  /ID " + id + "\n>>"), std::string::npos) << file.substr(file.rfind("trailer"));
        }
    }
}

}  // namespace
