// Garbage collection: what the trailer's /Root and /Info reach stays, every
// other entry becomes a deleted one; cycles end, long chains do not use the
// call stack, references outside the table fail before anything changes.
#include <gtest/gtest.h>

#include <string>

#include "engine_test_util.h"
#include "kx_write.h"
#include "xref_test_util.h"

using namespace xreftest;

namespace {

// A table over a small file: catalog 1 -> pages 2 -> page 3 (which points
// back at 2, a cycle), info 4, orphan 5 -> 6 (reached only from the orphan),
// 7 refers to itself and nothing reaches it, entry 8 defined by no section.
void SetTrailer(Kx_Xref* xref, const std::string& entries)
{
    ObjectPtr parsed = Parse("<< " + entries + " >>");
    ASSERT_TRUE(Kx_IsDict(parsed.get()));
    xref->trailer = static_cast<Kx_Dict*>(parsed.release());
}

struct Fixture {
    PdfBuilder pdf;
    XrefPtr xref;

    explicit Fixture(const std::string& trailer = "/Root 1 0 R /Info 4 0 R /Encrypt 6 0 R")
    {
        pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        pdf.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        pdf.Object(3, "<< /Type /Page /Parent 2 0 R /Annots [<< /P 3 0 R >>] >>");
        pdf.Object(4, "<< /Title (t) >>");
        pdf.Object(5, "[6 0 R]");
        pdf.Object(6, "(only the orphan and /Encrypt)");
        pdf.Object(7, "[7 0 R]");
        xref = TableFor(pdf, {}, 9);
        SetTrailer(xref.get(), trailer);
    }
};

std::string Kinds(Kx_Xref* xref)
{
    std::string kinds;
    for (int num = 0; num < xref->len; num++) kinds += xref->entries[num].kind ? xref->entries[num].kind : '-';
    return kinds;
}

TEST(WriteCollect, KeepsWhatRootAndInfoReachAndDeletesTheRest)
{
    Fixture f;
    ASSERT_EQ(Message(Kx_GarbageCollect(f.xref.get())), "(none)");
    // The source's /Encrypt names 6, but the written trailer never carries it.
    EXPECT_EQ(Kinds(f.xref.get()), "dnnnndddd");
    for (int num : {1, 2, 3, 4}) EXPECT_EQ(f.xref->entries[num].mark, 1) << num;
    for (int num : {5, 6, 7}) {
        EXPECT_EQ(f.xref->entries[num].gen, 1) << num;  // raised on deletion
        EXPECT_EQ(f.xref->entries[num].obj, nullptr) << num;
    }
    // The deleted entries form the free chain 0 -> 5 -> 6 -> 7 -> 8 -> 0.
    EXPECT_EQ(f.xref->entries[0].ofs, 5);
    EXPECT_EQ(f.xref->entries[5].ofs, 6);
    EXPECT_EQ(f.xref->entries[8].ofs, 0);
}

TEST(WriteCollect, MillionsOfUndefinedEntriesAreDeletedInOnePass)
{
    // A tiny file may declare a huge /Size: every entry no section defines
    // is deleted, and deleting them must not cost a search per entry.
    const int count = 2000000;
    PdfBuilder pdf;
    pdf.Object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.Object(3, "<< /Type /Pages /Kids [] /Count 0 >>");
    XrefPtr xref = TableFor(pdf, {}, count);
    SetEntry(xref.get(), 5, 'f', 4, 2);  // a stale link from the file
    SetTrailer(xref.get(), "/Root 1 0 R");
    ASSERT_EQ(Message(Kx_GarbageCollect(xref.get())), "(none)");
    EXPECT_EQ(xref->entries[0].ofs, 2);
    EXPECT_EQ(xref->entries[2].ofs, 4);
    EXPECT_EQ(xref->entries[4].ofs, 5);
    EXPECT_EQ(xref->entries[5].ofs, 6);
    EXPECT_EQ(xref->entries[5].gen, 2);
    EXPECT_EQ(xref->entries[count - 2].ofs, count - 1);
    EXPECT_EQ(xref->entries[count - 1].kind, 'd');
    EXPECT_EQ(xref->entries[count - 1].ofs, 0);
}

TEST(WriteCollect, ObjectStreamMembersAreDeletedWithGenerationZero)
{
    Fixture f;
    f.xref->entries[7].kind = 'o';
    f.xref->entries[7].gen = 3;  // whatever a loader stored
    f.xref->entries[7].ofs = 5;
    ASSERT_EQ(Message(Kx_GarbageCollect(f.xref.get())), "(none)");
    EXPECT_EQ(f.xref->entries[7].kind, 'd');
    EXPECT_EQ(f.xref->entries[7].gen, 4);
}

// A reference beyond the table names an undefined object, which is null:
// the collection goes on and keeps what is reached.
TEST(WriteCollect, ReferencesOutsideTheTableAreNull)
{
    for (const char* body : {"<< /Type /Catalog /Pages 9 0 R >>", "<< /Type /Catalog /Pages -1 0 R >>"}) {
        PdfBuilder pdf;
        pdf.Object(1, body);
        XrefPtr xref = TableFor(pdf, {}, 9);
        SetTrailer(xref.get(), "/Root 1 0 R");
        EXPECT_EQ(Message(Kx_GarbageCollect(xref.get())), "(none)") << body;
        EXPECT_EQ(Kinds(xref.get()).substr(1), "nddddddd") << body;
    }
}

// A reached object whose offset holds another object is found where it
// really is; one found nowhere is null. Neither stops the collection.
TEST(WriteCollect, ObjectsThatCannotBeLoadedDoNotStopIt)
{
    {
        Fixture f;
        f.xref->entries[3].ofs = f.pdf.Offset(4);  // the header there names object 4
        enginetest::WarningCapture warnings;
        EXPECT_EQ(Message(Kx_GarbageCollect(f.xref.get())), "(none)");
        EXPECT_EQ(f.xref->entries[3].ofs, f.pdf.Offset(3));
        EXPECT_EQ(f.xref->entries[3].kind, 'n');
    }
    {
        Fixture f;
        f.xref->entries[3].gen = 7;  // no object 3 7 anywhere
        enginetest::WarningCapture warnings;
        EXPECT_EQ(Message(Kx_GarbageCollect(f.xref.get())), "(none)");
        ASSERT_NE(f.xref->entries[3].obj, nullptr);
        EXPECT_TRUE(Kx_IsNull(f.xref->entries[3].obj));
        ASSERT_FALSE(warnings.warnings().empty());
        EXPECT_NE(warnings.warnings()[0].find("read as null"), std::string::npos);
    }
}

TEST(WriteCollect, MarkReferenceEndsAtMarkedEntries)
{
    Fixture f;
    ObjectPtr ref = Parse("7 0 R");
    ASSERT_EQ(Message(Kx_MarkReference(f.xref.get(), ref.get())), "(none)");
    EXPECT_EQ(f.xref->entries[7].mark, 1);
    EXPECT_EQ(f.xref->entries[6].mark, 0);
    // A second walk over a marked entry loads nothing more.
    Kx_DropObject(f.xref->entries[7].obj);
    f.xref->entries[7].obj = nullptr;
    ASSERT_EQ(Message(Kx_MarkReference(f.xref.get(), ref.get())), "(none)");
    EXPECT_EQ(f.xref->entries[7].obj, nullptr);
}

TEST(WriteCollect, LongChainsOfReferencesStayOffTheCallStack)
{
    // Object i holds [i+1 0 R]: a walk that recursed per reference would
    // overflow the stack long before the end.
    const int count = 100000;
    XrefPtr xref = MakeXref("", count + 2);
    ASSERT_TRUE(xref);
    for (int num = 1; num <= count; num++) {
        ObjectPtr array(new Kx_Array(1));
        ObjectPtr next(new Kx_Indirect(num + 1, 0));
        ASSERT_EQ(Kx_Array::Push(array.get(), next.get()), nullptr);
        ASSERT_EQ(Kx_UpdateObject(xref.get(), num, 0, array.get()), nullptr);
    }
    SetTrailer(xref.get(), "/Root 1 0 R");
    ASSERT_EQ(Message(Kx_GarbageCollect(xref.get())), "(none)");
    EXPECT_EQ(xref->entries[count].kind, 'a');
    EXPECT_EQ(xref->entries[count + 1].kind, 0);  // reached, holding a null: left as it was
    EXPECT_EQ(xref->entries[count + 1].mark, 1);
}

}  // namespace
