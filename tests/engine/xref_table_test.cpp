// The cross-reference table as an editing model: sizing, the free chain,
// new, replaced and deleted objects, and new Flate streams.
#include <gtest/gtest.h>

#include "test_support.h"
#include "xref_test_util.h"

using namespace xreftest;

namespace {

// Kind and link of every entry, e.g. "d0 n0 d3 d0".
std::string Chain(const Kx_Xref* xref)
{
    // Each entry prints as its kind letter, or '-' when the kind is zero, followed by its ofs; for
    // free entries ofs is the link to the next free number, so Table("fnfnf") prints "f2 n0 f4 n0
    // f0".
    std::string text;
    for (int i = 0; i < xref->len; i++) {
        if (i) text += ' ';
        text += xref->entries[i].kind ? xref->entries[i].kind : '-';
        text += std::to_string(xref->entries[i].ofs);
    }
    return text;
}

// A table of `kinds` (one letter per entry), links filled as a loader would:
// each free entry links to the next free one.
XrefPtr Table(const std::string& kinds)
{
    XrefPtr xref = MakeXref("", static_cast<int>(kinds.size()));
    for (size_t i = 0; i < kinds.size(); i++) {
        xref->entries[i].kind = kinds[i];
        // Entry 0 gets generation 65535, the head of the free chain; every other entry starts at
        // generation 0.
        xref->entries[i].gen = i == 0 ? 65535 : 0;
    }
    // Links are filled in a second pass because Kx_FindNextFree looks at later entries (entry 0
    // links to 2 in "fnfnf"), whose kinds must already be set.
    for (size_t i = 0; i < kinds.size(); i++)
        if (kinds[i] == 'f') xref->entries[i].ofs = Kx_FindNextFree(xref.get(), static_cast<int>(i));
    return xref;
}

TEST(XrefTable, NewTableIsEmptyAtVersion13)
{
    Kx_Xref* xref = nullptr;
    ASSERT_EQ(Kx_NewXref(&xref), nullptr);
    EXPECT_EQ(xref->version, 1.3);
    EXPECT_EQ(xref->len, 0);
    EXPECT_EQ(xref->entries, nullptr);
    EXPECT_EQ(xref->remote, nullptr);
    Kx_CloseXref(xref);
    // Closing a null table must be accepted without effect.
    Kx_CloseXref(nullptr);
}

TEST(XrefTable, ResetRefusesCountsOutsideTheLimitAndKeepsTheTable)
{
    XrefPtr xref = Table("fnn");
    // Each refused count must leave the three existing entries in place, so a failed reset loses
    // nothing.
    for (int count : {-1, Kx_MaxXrefEntries + 1, INT32_MAX}) {
        EXPECT_EQ(Message(Kx_ResetXrefEntries(xref.get(), count)),
                  "rangecheck: object count out of range: " + std::to_string(count));
        EXPECT_EQ(xref->len, 3);
    }
    ASSERT_EQ(Kx_ResetXrefEntries(xref.get(), 0), nullptr);
    EXPECT_EQ(xref->len, 0);
}

TEST(XrefTable, ResetReleasesCachedObjectsAndBuffers)
{
    XrefPtr xref = Table("fa");
    Kx_Buffer* buffer = nullptr;
    ASSERT_EQ(Kx_NewBufferWithData(&buffer, "abc", 3), nullptr);
    ObjectPtr object = Parse("<< /A 1 >>");
    ASSERT_EQ(Kx_UpdateObject(xref.get(), 1, 0, object.get()), nullptr);
    ASSERT_EQ(Kx_UpdateStream(xref.get(), 1, 0, buffer), nullptr);
    // Two references each: the test's own and the one the table took on update.
    EXPECT_EQ(object->refs, 2u);
    EXPECT_EQ(buffer->refs, 2);
    // Resetting to 5 entries releases the table's references, bringing both counts back to one,
    // and leaves every new entry cleared.
    ASSERT_EQ(Kx_ResetXrefEntries(xref.get(), 5), nullptr);
    EXPECT_EQ(object->refs, 1u);
    EXPECT_EQ(buffer->refs, 1);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(xref->entries[i].kind, 0);
        EXPECT_EQ(xref->entries[i].obj, nullptr);
    }
    // The buffer is not held by a smart pointer, so the test drops its own reference here.
    Kx_DropBuffer(buffer);
}

TEST(XrefTable, AllocationWithoutFreeEntriesRelinksEntryZero)
{
    XrefPtr xref = Table("nnn");
    int num = -1, gen = -1;
    ASSERT_EQ(Kx_AllocObject(xref.get(), &num, &gen), nullptr);
    EXPECT_EQ(num, 3);
    EXPECT_EQ(gen, 0);
    // With nothing free, the number appended is the table length, 3, marked 'a'; entry 0 is
    // rewritten as 'd' linking to 0, ending an empty chain.
    EXPECT_EQ(Chain(xref.get()), "d0 n0 n0 a0");
    ASSERT_EQ(Kx_AllocObject(xref.get(), &num, &gen), nullptr);
    EXPECT_EQ(num, 4);
}

TEST(XrefTable, AllocationEndsTheFreeChainBeforeTheNewNumber)
{
    XrefPtr xref = Table("fnfnf");
    // As loaded, the free chain runs 0 -> 2 -> 4 -> 0.
    EXPECT_EQ(Chain(xref.get()), "f2 n0 f4 n0 f0");
    int num, gen;
    ASSERT_EQ(Kx_AllocObject(xref.get(), &num, &gen), nullptr);
    EXPECT_EQ(num, 5);
    // The last free entry (4) links to 0; free numbers are not reused.
    EXPECT_EQ(Chain(xref.get()), "f2 n0 f4 n0 d0 a0");
}

TEST(XrefTable, ARunOfAllocationsEndsTheChainAtTheLastFreeEntry)
{
    // Allocations one after another go on from the last search; a deletion
    // in between puts a free entry above it, which the next one must find.
    XrefPtr xref = Table("nfn");
    int num, gen;
    for (int expected : {3, 4, 5}) {
        ASSERT_EQ(Kx_AllocObject(xref.get(), &num, &gen), nullptr);
        EXPECT_EQ(num, expected);
    }
    EXPECT_EQ(Chain(xref.get()), "n0 d0 n0 a0 a0 a0");
    // Deleting 4 relinks entry 1 to 4, so a free entry now lies above where the previous search
    // stopped.
    ASSERT_EQ(Kx_DeleteObject(xref.get(), 4, 0), nullptr);
    ASSERT_EQ(Kx_AllocObject(xref.get(), &num, &gen), nullptr);
    EXPECT_EQ(num, 6);
    // Number 6 is appended rather than 4 reused; the chain 1 -> 4 -> 0 stays intact.
    EXPECT_EQ(Chain(xref.get()), "n0 d4 n0 a0 d0 a0 a0");
    ASSERT_EQ(Kx_AllocObject(xref.get(), &num, &gen), nullptr);
    // A further allocation appends 7 and leaves the chain unchanged.
    EXPECT_EQ(Chain(xref.get()), "n0 d4 n0 a0 d0 a0 a0 a0");
}

TEST(XrefTable, GrowthKeepsEntriesAndClearsNewSlots)
{
    XrefPtr xref = Table("fn");
    ObjectPtr object = Parse("42");
    ASSERT_EQ(Kx_UpdateObject(xref.get(), 1, 0, object.get()), nullptr);
    for (int i = 0; i < 600; i++) {
        int num, gen;
        ASSERT_EQ(Kx_AllocObject(xref.get(), &num, &gen), nullptr);
        ASSERT_EQ(num, i + 2);
    }
    EXPECT_EQ(xref->len, 602);
    EXPECT_GE(xref->cap, 603);
    // The entry keeps the same object pointer after the entry array has grown 600 times.
    EXPECT_EQ(xref->entries[1].obj, object.get());
    // Slots between len and cap must be zeroed, so entries the table later grows into start with
    // no kind, object or buffer.
    for (int i = xref->len; i < xref->cap; i++) {
        EXPECT_EQ(xref->entries[i].kind, 0) << i;
        EXPECT_EQ(xref->entries[i].obj, nullptr) << i;
        EXPECT_EQ(xref->entries[i].stmbuf, nullptr) << i;
    }
}

TEST(XrefTable, DeleteLinksIntoTheFreeChainAndRaisesTheGeneration)
{
    XrefPtr xref = Table("fnfnnf");
    ObjectPtr object = Parse("<< >>");
    ASSERT_EQ(Kx_UpdateObject(xref.get(), 3, 0, object.get()), nullptr);
    ASSERT_EQ(Kx_DeleteObject(xref.get(), 3, 0), nullptr);
    // The free entry below, 2, is marked 'd' and relinked to 3, and 3 links on to 5, where 2
    // pointed before: 0 -> 2 -> 3 -> 5 -> 0.
    EXPECT_EQ(Chain(xref.get()), "f2 n0 d3 d5 n0 f0");
    EXPECT_EQ(xref->entries[3].gen, 1);
    EXPECT_EQ(xref->entries[3].obj, nullptr);
    // The table released its reference; only the test's own remains.
    EXPECT_EQ(object->refs, 1u);
    // Deleting an already deleted entry raises its generation again, from 1 to 2.
    ASSERT_EQ(Kx_DeleteObject(xref.get(), 3, 1), nullptr);
    EXPECT_EQ(xref->entries[3].gen, 2);

    xref->entries[4].gen = 65535;
    ASSERT_EQ(Kx_DeleteObject(xref.get(), 4, 0), nullptr);
    EXPECT_EQ(xref->entries[4].gen, 0);  // 16 bits, wrapping
    EXPECT_EQ(Chain(xref.get()), "f2 n0 d3 d4 d5 f0");
}

TEST(XrefTable, UpdatingAFreeEntryTakesItOutOfTheChain)
{
    XrefPtr xref = Table("fnfnf");
    ObjectPtr object = Parse("(text)");
    ASSERT_EQ(Kx_UpdateObject(xref.get(), 2, 0, object.get()), nullptr);
    // Entry 0, whose link pointed at 2, is relinked past it to 4; entry 2 becomes 'a' and keeps
    // its old link value.
    EXPECT_EQ(Chain(xref.get()), "d4 n0 a4 n0 f0");
    EXPECT_EQ(xref->entries[2].obj, object.get());
    EXPECT_EQ(object->refs, 2u);

    // A second update replaces and releases the first object.
    ObjectPtr other = Parse("7");
    ASSERT_EQ(Kx_UpdateObject(xref.get(), 2, 0, other.get()), nullptr);
    EXPECT_EQ(object->refs, 1u);
    EXPECT_EQ(xref->entries[2].obj, other.get());
}

TEST(XrefTable, EditsCheckTheNumberAndSpareObjectZero)
{
    XrefPtr xref = Table("fnn");
    ObjectPtr object = Parse("1");
    Kx_Buffer* buffer = nullptr;
    ASSERT_EQ(Kx_NewBuffer(&buffer, 4), nullptr);
    BufferPtr ownBuffer(buffer);

    // Numbers below zero, equal to the length (3) and far beyond it are all refused by each of the
    // three edits.
    for (int num : {-1, 3, 1000}) {
        const std::string range = "rangecheck: object number out of range: " + std::to_string(num);
        EXPECT_EQ(Message(Kx_DeleteObject(xref.get(), num, 0)), range);
        EXPECT_EQ(Message(Kx_UpdateObject(xref.get(), num, 0, object.get())), range);
        EXPECT_EQ(Message(Kx_UpdateStream(xref.get(), num, 0, buffer)), range);
    }
    const std::string zero = "rangecheck: object 0 cannot be changed";
    EXPECT_EQ(Message(Kx_DeleteObject(xref.get(), 0, 65535)), zero);
    EXPECT_EQ(Message(Kx_UpdateObject(xref.get(), 0, 65535, object.get())), zero);
    EXPECT_EQ(Message(Kx_UpdateStream(xref.get(), 0, 65535, buffer)), zero);
    EXPECT_EQ(xref->entries[0].kind, 'f');
    EXPECT_EQ(xref->entries[0].gen, 65535);
    EXPECT_EQ(xref->entries[0].obj, nullptr);
    // The refused edits took no reference on the object or the buffer, and entry 0 is unchanged.
    EXPECT_EQ(object->refs, 1u);
    EXPECT_EQ(buffer->refs, 1);
}

TEST(XrefTable, UpdateStreamReplacesTheBufferAndKeepsTheKind)
{
    XrefPtr xref = Table("fn");
    Kx_Buffer* first = nullptr;
    Kx_Buffer* second = nullptr;
    ASSERT_EQ(Kx_NewBufferWithData(&first, "one", 3), nullptr);
    ASSERT_EQ(Kx_NewBufferWithData(&second, "two", 3), nullptr);
    BufferPtr a(first), b(second);
    ASSERT_EQ(Kx_UpdateStream(xref.get(), 1, 0, first), nullptr);
    ASSERT_EQ(Kx_UpdateStream(xref.get(), 1, 0, second), nullptr);
    // Replacing the buffer releases the table's reference to the first one; the 'n' kind is not
    // changed to 'a'.
    EXPECT_EQ(first->refs, 1);
    EXPECT_EQ(second->refs, 2);
    EXPECT_EQ(xref->entries[1].kind, 'n');
}

// The stored data must be a complete zlib stream of the input, and /Length
// must count it exactly; zlib-flate (qpdf's tool) is the judge.
TEST(XrefTable, FlateStreamsStoreCompleteZlibStreams)
{
    // Without the tool the test fails rather than being skipped.
    ASSERT_TRUE(testsupport::HaveTool("zlib-flate"));
    const std::string incompressible = enginetest::Pattern(3000);
    // Empty, single-byte, highly compressible and incompressible inputs, so the stored stream must
    // be complete even when compression gains nothing.
    for (const std::string& data : {std::string(), std::string("x"), std::string(5000, 'a'), incompressible}) {
        XrefPtr xref = Table("f");
        int num = -1, gen = -1;
        // The single %d in the format receives the compressed length.
        ObjectPtr dict(Kx_AddFlateStream(xref.get(), "<< /Filter /FlateDecode /Length %d >>",
                                         reinterpret_cast<const unsigned char*>(data.data()),
                                         static_cast<int>(data.size()), &num, &gen));
        ASSERT_NE(dict, nullptr) << data.size();
        EXPECT_EQ(num, 1);
        EXPECT_EQ(gen, 0);
        EXPECT_EQ(xref->entries[1].kind, 'a');
        EXPECT_EQ(xref->entries[1].obj, dict.get());
        // The returned dictionary is counted once for the caller and once for the table entry.
        EXPECT_EQ(dict->refs, 2u);
        Kx_Buffer* stored = xref->entries[1].stmbuf;
        ASSERT_NE(stored, nullptr);
        const std::string bytes = BufferText(stored);
        EXPECT_EQ(Kx_ToInt(Kx_Dict::Get(dict.get(), "Length")), static_cast<int>(bytes.size()));

        const auto inflated = testsupport::RunProcess({"zlib-flate", "-uncompress"}, bytes);
        EXPECT_EQ(inflated.exitCode, 0) << inflated.err;
        EXPECT_EQ(inflated.out, data);

        Kx_Buffer* decoded = nullptr;
        // Reading the stream back through the engine must undo the filter and give the original
        // bytes.
        ASSERT_EQ(Kx_LoadStream(&decoded, xref.get(), num, gen), nullptr);
        BufferPtr own(decoded);
        EXPECT_EQ(BufferText(decoded), data);
    }
}

TEST(XrefTable, FlateStreamWithABadFormatGivesNoObject)
{
    // Formats without exactly one %d and nothing else after a percent sign are refused: none, two,
    // a %s, and a trailing bare %.
    for (const char* format : {"<< /Length 5 >>", "<< /Length %d /N %d >>", "<< /L %s %d >>", "<< /L %d >> %"}) {
        XrefPtr xref = Table("f");
        int num = -1, gen = -1;
        const unsigned char data[] = "abc";
        EXPECT_EQ(Kx_AddFlateStream(xref.get(), format, data, 3, &num, &gen), nullptr) << format;
        // The number is allocated before the format is checked, so entry 1 is taken even though no
        // object is stored in it.
        EXPECT_EQ(num, 1);  // the entry allocated first stays in the table
        EXPECT_EQ(xref->entries[1].obj, nullptr);
    }
    XrefPtr xref = Table("f");
    int num, gen;
    const std::string longFormat = "<< /Length %d /Pad (" + std::string(600, 'p') + ") >>";
    // A format with one %d but 600 bytes of padding gives no object either, here with no data at
    // all.
    EXPECT_EQ(Kx_AddFlateStream(xref.get(), longFormat.c_str(), nullptr, 0, &num, &gen), nullptr);
}

TEST(XrefTable, ResolveFamilyCountsReferences)
{
    XrefPtr xref = Table("fn");
    ObjectPtr direct = Parse("[1 2]");
    // A direct object resolves to itself with one more reference, which the caller must drop.
    Kx_Object* same = Kx_Resolve(direct.get(), xref.get());
    EXPECT_EQ(same, direct.get());
    EXPECT_EQ(direct->refs, 2u);
    Kx_DropObject(same);
    EXPECT_EQ(Kx_Resolve(nullptr, xref.get()), nullptr);

    // No reference at all loads object 0, a free entry: null.
    Kx_Object* zero = nullptr;
    ASSERT_EQ(Kx_ResolveRef(&zero, xref.get(), nullptr), nullptr);
    EXPECT_TRUE(Kx_IsNull(zero));
    Kx_DropObject(zero);

    ObjectPtr value = Parse("<< /K 9 >>");
    ASSERT_EQ(Kx_UpdateObject(xref.get(), 1, 0, value.get()), nullptr);
    ObjectPtr ref = Parse("1 0 R");
    Kx_Object* var = ref.get();
    ASSERT_EQ(Kx_ResolveInPlace(&var, xref.get()), nullptr);
    EXPECT_EQ(var, value.get());
    // The resolved value is held by the test, the table entry and var, which the next line drops;
    // the reference object is back to one count.
    EXPECT_EQ(value->refs, 3u);  // ours, the table's, the resolved one
    Kx_DropObject(var);
    EXPECT_EQ(ref->refs, 1u);

    // A number beyond the table names an undefined object: null.
    ObjectPtr undefined = Parse("7 0 R");
    var = undefined.get();
    // An undefined number is not an error; var is replaced by a null object that the caller owns.
    EXPECT_EQ(Message(Kx_ResolveInPlace(&var, xref.get())), "(none)");
    ASSERT_NE(var, undefined.get());
    EXPECT_TRUE(Kx_IsNull(var));
    Kx_DropObject(var);
    // Kx_Resolve gives the same null result for the undefined reference, held here by the smart
    // pointer.
    ObjectPtr resolved(Kx_Resolve(undefined.get(), xref.get()));
    EXPECT_TRUE(resolved && Kx_IsNull(resolved.get()));
}

}  // namespace
