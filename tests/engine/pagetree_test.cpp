// The page list: order, capacity from /Count, inherited attributes, hostile
// trees (loops, absurd depth, absurd /Count), and agreement with qpdf and
// pdfinfo on files made here and on the corpus.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kx_geometry.h"
#include "kx_pages.h"
#include "kx_write.h"
#include "load_fixtures.h"
#include "test_support.h"

namespace {

using loadtest::Loaded;
using loadtest::PdfWriter;

// Lets TreePtr release the tree with Kx_DropPageTree when it goes out of scope.
struct TreeDropper {
    void operator()(Kx_PageTree* tree) const { Kx_DropPageTree(tree); }
};
using TreePtr = std::unique_ptr<Kx_PageTree, TreeDropper>;

// A file of the given objects (catalog expected as object 1), one classic
// table, trailer /Root 1 0 R.
std::string MakePdf(const std::vector<std::pair<int, std::string>>& objects)
{
    PdfWriter pdf;
    // size stays one past the highest object number, so objects 1 to 7 give 8 and the table has an
    // entry for each object. Starting at 1 keeps size at least 1 when no object is given.
    int size = 1;
    for (const auto& [num, body] : objects) {
        pdf.Object(num, body);
        size = std::max(size, num + 1);
    }
    pdf.StartXref(pdf.ClassicAll(size, "/Root 1 0 R"));
    return pdf.bytes;
}

// Keeps the loaded file alongside the tree, because the tree's page dictionaries are objects
// cached in the file's table. Members are destroyed in reverse order, so tree is dropped before
// loaded.
struct Listed {
    Loaded loaded;
    TreePtr tree;
    std::string error;
};

Listed ListPages(const std::string& bytes)
{
    Listed listed;
    listed.loaded = loadtest::LoadBytes(bytes);
    EXPECT_EQ(listed.loaded.error, "");
    // When loading fails, the result has no tree and an empty error, so callers see only the
    // failed expectation above.
    if (!listed.loaded.xref) return listed;
    Kx_PageTree* tree = nullptr;
    // loadtest::Take turns the returned error into its message, empty on success; from here on
    // listed owns the tree, if there is one.
    listed.error = loadtest::Take(Kx_LoadPageTree(&tree, listed.loaded.xref.get()));
    listed.tree.reset(tree);
    return listed;
}

// The object numbers of the listed pages (0 for a page without reference).
std::vector<int> Numbers(const Kx_PageTree* tree)
{
    std::vector<int> numbers;
    // A null tree, as after a walk that failed, gives an empty list.
    for (int i = 0; tree && i < tree->count; i++) numbers.push_back(Kx_ToObjectNumber(tree->refs[i]));
    return numbers;
}

// A page's value for key, printed tight ("" when it has none).
std::string Value(Kx_PageTree* tree, int index, const char* key)
{
    // Kx_GetPage answers nullptr for an index out of range, and Get on nullptr answers nullptr, so
    // such pages read as "".
    Kx_Object* value = Kx_Dict::Get(Kx_GetPage(tree, index), key);
    if (!value) return "";
    char text[256];
    Kx_PrintObject(text, sizeof text, value, 1);
    return text;
}

TEST(PageTree, ListsLeavesDepthFirstAndInheritsFromTheNearestAncestor)
{
    Listed listed = ListPages(MakePdf({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 /Resources << /ProcSet [/PDF] >> "
            "/MediaBox [0 0 100 100] /Rotate 180 >>"},
        {3, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 /MediaBox [0 0 200 300] >>"},
        {4, "<< /Type /Page /Parent 3 0 R /CropBox [1 1 50 50] >>"},
        {5, "<< /Type /Page /Parent 3 0 R /Rotate 90 /Resources 7 0 R >>"},
        {6, "<< /Type /Page /Parent 2 0 R >>"},
        {7, "<< >>"},
    }));
    ASSERT_EQ(listed.error, "");
    Kx_PageTree* tree = listed.tree.get();
    // The capacity is taken from the root's /Count 3.
    EXPECT_EQ(tree->capacity, 3);
    // Leaves come in depth-first order: 4 and 5 under node 3, then 6 directly under the root.
    EXPECT_EQ(Numbers(tree), (std::vector<int>{4, 5, 6}));

    struct Expected {
        const char* resources;
        const char* mediabox;
        const char* cropbox;
        const char* rotate;
    };
    // Each value comes from the nearest node that has it. Page 4 takes /MediaBox from node 3 over
    // the root's, and /Resources and /Rotate from the root. Page 5's own /Rotate and indirect
    // /Resources stay as given. Page 6 takes all of them from the root. No ancestor has /CropBox,
    // so only page 4's own appears.
    const Expected expected[3] = {
        {"<</ProcSet[/PDF]>>", "[0 0 200 300]", "[1 1 50 50]", "180"},
        {"7 0 R", "[0 0 200 300]", "", "90"},
        {"<</ProcSet[/PDF]>>", "[0 0 100 100]", "", "180"},
    };
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Value(tree, i, "Resources"), expected[i].resources);
        EXPECT_EQ(Value(tree, i, "MediaBox"), expected[i].mediabox);
        EXPECT_EQ(Value(tree, i, "CropBox"), expected[i].cropbox);
        EXPECT_EQ(Value(tree, i, "Rotate"), expected[i].rotate);
    }

    // The inherited value is the ancestor's own object, shared, and the
    // listed dictionary is the table's cached page object.
    EXPECT_EQ(Kx_Dict::Get(Kx_GetPage(tree, 0), "Resources"), Kx_Dict::Get(Kx_GetPage(tree, 2), "Resources"));
    // The listed page and the table's entry for object 4 are one object, so the inherited values
    // were written into that entry.
    EXPECT_EQ(static_cast<Kx_Object*>(Kx_GetPage(tree, 0)), listed.loaded.xref->entries[4].obj);
    // Index 3 equals the count and is out of range, as is -1.
    EXPECT_EQ(Kx_GetPage(tree, 3), nullptr);
    EXPECT_EQ(Kx_GetPage(tree, -1), nullptr);
    // Kx_GetPageRef gives the indirect reference through which the page was reached.
    EXPECT_EQ(Kx_GetPageRef(tree, 1)->number, 5);
}

TEST(PageTree, TraceLinesOfAWalk)
{
    // MULOG is read once per process, so the walk above runs again in a
    // process of its own with the page category on.
    char self[4096] = {};
    // readlink does not terminate what it writes; the zeroed buffer and the size minus one keep
    // self a C string.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // The child runs only the first page-tree test, so its page lines come from that one walk.
    testsupport::ProcessResult run = testsupport::RunProcess(
        {"env", "MULOG=p", self, "--gtest_filter=PageTree.ListsLeavesDepthFirstAndInheritsFromTheNearestAncestor"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    std::string lines;
    // Keeps only the lines of the page category, which begin with "page: ".
    for (size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = run.out.substr(at, end - at);
        if (line.rfind("page: ", 0) != 0) continue;
        // The record's address differs from run to run.
        const size_t address = line.find("pagetree 0x");
        if (address != std::string::npos) {
            const size_t after = line.find(' ', address + 9);
            line = line.substr(0, address + 8) + (after == std::string::npos ? "" : line.substr(after));
        }
        lines += line + "\n";
    }
    // The number in each inherit line matches a page's index. Page 1 has its own /Resources and
    // /Rotate, so only its /MediaBox is inherited. No line mentions /CropBox, because no node
    // carries one.
    EXPECT_EQ(lines,
              "page: load pagetree {\n"
              "page:   count 3\n"
              "page:   subtree 2 {\n"
              "page:     subtree 2 {\n"
              "page:       inherit resources (0)\n"
              "page:       inherit mediabox (0)\n"
              "page:       inherit rotate (0)\n"
              "page:       inherit mediabox (1)\n"
              "page:     }\n"
              "page:     inherit resources (2)\n"
              "page:     inherit mediabox (2)\n"
              "page:     inherit rotate (2)\n"
              "page:   }\n"
              "page: }\n"
              "page: drop pagetree\n");
}

TEST(PageTree, CapacityComesFromCount)
{
    const std::string kids = "/Kids [3 0 R 4 0 R 5 0 R]";
    struct Case {
        const char* name;
        std::string count;    // the root's /Count entry
        std::string extra;    // another object 6, when not empty
        int capacity;
        std::vector<int> numbers;
    };
    // Capacity bounds how many pages are listed. A /Count that is missing, not a number or
    // negative gives 0 and lists nothing, although three leaves exist. /Count 2 lists only the
    // first two, an indirect /Count is resolved, and an absurd claim is clamped to
    // Kx_MaxXrefEntries.
    const Case cases[] = {
        {"as many as leaves", "/Count 3", "", 3, {3, 4, 5}},
        {"indirect", "/Count 6 0 R", "3", 3, {3, 4, 5}},
        {"missing", "", "", 0, {}},
        {"not a number", "/Count /Three", "", 0, {}},
        {"negative", "/Count -2", "", 0, {}},
        {"fewer than leaves", "/Count 2", "", 2, {3, 4}},
        {"more than leaves", "/Count 5", "", 5, {3, 4, 5}},
        // The list grows with the pages found, never with the claim.
        {"absurd", "/Count 2147483647", "", Kx_MaxXrefEntries, {3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<int, std::string>> objects = {
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages " + kids + " " + c.count + " >>"},
            {3, "<< /Type /Page /Parent 2 0 R >>"},
            {4, "<< /Type /Page /Parent 2 0 R >>"},
            {5, "<< /Type /Page /Parent 2 0 R >>"},
        };
        // Object 6 is added only for the case whose /Count refers to it.
        if (!c.extra.empty()) objects.push_back({6, c.extra});
        Listed listed = ListPages(MakePdf(objects));
        ASSERT_EQ(listed.error, "");
        EXPECT_EQ(listed.tree->capacity, c.capacity);
        EXPECT_EQ(Numbers(listed.tree.get()), c.numbers);
        // However large the claim, storage stays small, because allocation follows the pages found
        // and not /Count.
        EXPECT_LE(listed.tree->allocated, 16);
    }
}

TEST(PageTree, StructuralFaultsAreNotErrors)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> objects;
        std::vector<int> numbers;
    };
    // Faults shorten the list but never cause an error. A kid that is no dictionary (the plain
    // number 12, or a reference to a missing object) ends its node's remaining kids, as for pages
    // 5 and 4, while the walk goes on with the parent's next kid, page 7. A kid of another /Type
    // is passed over. A root without /Type, no /Pages, a catalog that is no dictionary or missing
    // /Kids gives an empty list. /Kids may be a reference to the array.
    const Case cases[] = {
        {"a kid that is no dictionary ends its node's kids",
         {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 9 >>"},
          {3, "<< /Type /Pages /Kids [4 0 R 12 5 0 R] /Count 3 >>"},
          {4, "<< /Type /Page >>"},
          {5, "<< /Type /Page >>"},
          {7, "<< /Type /Page >>"}},
         {4, 7}},
        {"a kid of another type is skipped",
         {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 9 >>"},
          {3, "<< /Type /Page >>"},
          {4, "<< /Type /Font >>"},
          {5, "<< /Type /Page >>"}},
         {3, 5}},
        {"a root without /Type", {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Kids [3 0 R] /Count 1 >>"}, {3, "<< /Type /Page >>"}}, {}},
        {"no /Pages", {{1, "<< /Type /Catalog >>"}}, {}},
        {"a catalog that is no dictionary", {{1, "[1 2 3]"}}, {}},
        {"/Kids missing", {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Count 4 >>"}}, {}},
        {"/Kids through a reference",
         {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids 3 0 R /Count 1 >>"},
          {3, "[4 0 R]"},
          {4, "<< /Type /Page >>"}},
         {4}},
        {"a reference to a missing object",
         {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R 40 0 R 4 0 R] /Count 3 >>"},
          {3, "<< /Type /Page >>"},
          {4, "<< /Type /Page >>"}},
         {3}},
        {"the same page twice is listed twice",
         {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>"},
          {3, "<< /Type /Page >>"}},
         {3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listed listed = ListPages(MakePdf(c.objects));
        ASSERT_EQ(listed.error, "");
        // A page named twice in /Kids is listed twice; the loop check applies to /Pages nodes
        // reached again.
        EXPECT_EQ(Numbers(listed.tree.get()), c.numbers);
    }
}

TEST(PageTree, ParentOfALeafDecidesOverTheWalk)
{
    // The leaf is reached through node 2 but names node 3 as its parent.
    Listed listed = ListPages(MakePdf({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [4 0 R] /Count 1 /Rotate 270 /MediaBox [0 0 5 5] >>"},
        {3, "<< /Type /Pages /Kids [] /Count 0 /Rotate 90 >>"},
        {4, "<< /Type /Page /Parent 3 0 R >>"},
    }));
    ASSERT_EQ(listed.error, "");
    // /Rotate comes from node 3, the leaf's named /Parent, and not from node 2, through which the
    // walk came. Node 3 has no /MediaBox, so the box still comes from node 2.
    EXPECT_EQ(Value(listed.tree.get(), 0, "Rotate"), "90");
    EXPECT_EQ(Value(listed.tree.get(), 0, "MediaBox"), "[0 0 5 5]");
}

TEST(PageTree, DirectPageDictionaryHasNoReference)
{
    Listed listed = ListPages(MakePdf({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [<< /Type /Page >> 3 0 R] /Count 2 /Rotate 90 >>"},
        {3, "<< /Type /Page >>"},
    }));
    ASSERT_EQ(listed.error, "");
    ASSERT_EQ(listed.tree->count, 2);
    // A page dictionary written directly in /Kids has no reference of its own, yet inherits
    // /Rotate like any other page.
    EXPECT_EQ(Kx_GetPageRef(listed.tree.get(), 0), nullptr);
    EXPECT_EQ(Value(listed.tree.get(), 0, "Rotate"), "90");
    EXPECT_EQ(Kx_GetPageRef(listed.tree.get(), 1)->number, 3);
}

TEST(PageTree, LoopsEndWithAnError)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> objects;
        const char* error;
    };
    // Each loop fails with the reference that closes it and leaves no tree. The third file has no
    // cycle, but its page count doubles at each shared level. Reaching node 3 a second time is
    // reported as a loop there, whereas a leaf repeated in /Kids is simply listed twice.
    const Case cases[] = {
        {"a node that is its own kid",
         {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"}},
         "Syntax Error: loop in page tree (2 0 R)"},
        {"a kid leading back to the root",
         {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [4 0 R 3 0 R] /Count 5 >>"},
          {3, "<< /Type /Pages /Kids [4 0 R 2 0 R] /Count 2 >>"},
          {4, "<< /Type /Page >>"}},
         "Syntax Error: loop in page tree (2 0 R)"},
        {"a node shared by two parents, doubling at every level",
         {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 1000000 >>"},
          {3, "<< /Type /Pages /Kids [4 0 R 4 0 R] >>"},
          {4, "<< /Type /Page >>"}},
         "Syntax Error: loop in page tree (3 0 R)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listed listed = ListPages(MakePdf(c.objects));
        EXPECT_EQ(listed.error, c.error);
        EXPECT_EQ(listed.tree, nullptr);
    }
}

// A chain of `depth` nested /Pages nodes (objects 2 .. depth + 1) with one
// leaf at the bottom.
std::string Chain(int depth)
{
    // For Chain(2) the objects are catalog 1, node 2 with kid 3, node 3 with kid 4, and leaf 4;
    // the leaf always ends up as object depth + 2.
    std::vector<std::pair<int, std::string>> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    for (int i = 0; i < depth; i++)
        objects.push_back({2 + i, "<< /Type /Pages /Kids [" + std::to_string(3 + i) + " 0 R] /Count 1 >>"});
    objects.push_back({2 + depth, "<< /Type /Page /MediaBox [0 0 1 1] >>"});
    return MakePdf(objects);
}

TEST(PageTree, DepthIsBounded)
{
    // Exactly Kx_MaxPageTreeDepth nested nodes are allowed, so the leaf at depth + 2 is listed.
    Listed deepest = ListPages(Chain(Kx_MaxPageTreeDepth));
    EXPECT_EQ(deepest.error, "");
    EXPECT_EQ(Numbers(deepest.tree.get()), std::vector<int>{2 + Kx_MaxPageTreeDepth});

    // One node more fails, naming object 2 + Kx_MaxPageTreeDepth, the first node past the limit.
    Listed tooDeep = ListPages(Chain(Kx_MaxPageTreeDepth + 1));
    EXPECT_EQ(tooDeep.error, "Syntax Error: page tree too deep (" + std::to_string(2 + Kx_MaxPageTreeDepth) + " 0 R)");

    // A chain of 20000 nodes also ends with the depth error; the reference it names is not
    // checked.
    Listed absurd = ListPages(Chain(20000));
    EXPECT_NE(absurd.error.find("Syntax Error: page tree too deep"), std::string::npos) << absurd.error;
}

TEST(PageTree, WalkOnItsOwnGuardsAgainstLoops)
{
    Listed listed = ListPages(MakePdf({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page >>"},
    }));
    // The full loader already reports the loop; below, the walk on its own must catch it too.
    ASSERT_NE(listed.error, "");
    Kx_Xref* xref = listed.loaded.xref.get();
    Kx_PageTree tree{};
    // The record starts zeroed, and its capacity is set by hand, allowing up to four pages.
    tree.capacity = 4;
    xreftest::ObjectPtr root(loadtest::Load(xref, 2, 0));
    // The root dictionary and the reference that names it are passed together, and the error
    // reports the loop as "2 0 R".
    Kx_Indirect ref(2, 0);
    EXPECT_EQ(loadtest::Take(Kx_WalkPageTree(xref, &tree, nullptr, nullptr, nullptr, nullptr,
                                             static_cast<Kx_Dict*>(root.get()), &ref)),
              "Syntax Error: loop in page tree (2 0 R)");
    // After the error the walk leaves no walk state behind and no page counted.
    EXPECT_EQ(tree.walk, nullptr);
    EXPECT_EQ(tree.count, 0);
    // The record is not dropped through Kx_DropPageTree, so its lists are released here with
    // std::free.
    std::free(tree.refs);
    std::free(tree.pages);
}

// --- Agreement with qpdf and pdfinfo -------------------------------------

// The object numbers of the pages qpdf lists, in order; empty when qpdf
// fails or warns.
std::vector<int> QpdfPageNumbers(const std::string& path)
{
    loadtest::QpdfResult json = loadtest::Qpdf({"--json=2", "--json-key=pages", path});
    std::vector<int> numbers;
    if (json.code != 0) return numbers;
    // Each page's "object" follows its "label" (null or an object without
    // "object" keys); "images" and "outlines" have object keys of their own.
    for (size_t at = json.out.find("\"label\":"); at != std::string::npos;
         at = json.out.find("\"label\":", at + 1)) {
        // sscanf reads the leading number, so "object": "4 0 R" gives 4; a label with no object
        // key after it adds nothing.
        size_t object = json.out.find("\"object\": \"", at);
        int num = 0;
        if (object != std::string::npos && std::sscanf(json.out.c_str() + object, "\"object\": \"%d", &num) == 1)
            numbers.push_back(num);
    }
    return numbers;
}

struct PageView {
    Kx_Rect media;
    Kx_Rect crop;
    int rotate;
};

// pdfinfo's boxes and rotation of pages 1 .. count.
std::vector<PageView> PdfinfoPages(const std::string& path, int count)
{
    // timeout stops pdfinfo after 20 seconds; views of pages missing from its output stay zeroed.
    testsupport::ProcessResult info = testsupport::RunProcess(
        {"timeout", "20", "pdfinfo", "-box", "-f", "1", "-l", std::to_string(count), path});
    std::vector<PageView> pages(count);
    size_t at = 0;
    while (at < info.out.size()) {
        size_t end = info.out.find('\n', at);
        if (end == std::string::npos) end = info.out.size();
        const std::string line = info.out.substr(at, end - at);
        at = end + 1;
        int page = 0;
        char what[16];
        double a, b, c, d;
        // A line such as "Page    1 MediaBox: 0.00 0.00 612.00 792.00" gives page 1 and the word
        // MediaBox; lines of other pages, or of no page, are passed over.
        if (std::sscanf(line.c_str(), "Page %d %15[A-Za-z]:", &page, what) != 2 || page < 1 || page > count) continue;
        PageView& view = pages[page - 1];
        const char* values = std::strchr(line.c_str(), ':') + 1;
        // The rot line carries one integer; the box lines carry four numbers after the colon.
        if (!std::strcmp(what, "rot"))
            std::sscanf(values, "%d", &view.rotate);
        else if (std::sscanf(values, "%lf %lf %lf %lf", &a, &b, &c, &d) == 4) {
            if (!std::strcmp(what, "MediaBox")) view.media = {a, b, c, d};
            if (!std::strcmp(what, "CropBox")) view.crop = {a, b, c, d};
        }
    }
    return pages;
}

// What a viewer shows of page i of our list: the crop box clipped to the
// media box, the rotation reduced to 0, 90, 180 or 270.
PageView OurView(Kx_Xref* xref, Kx_PageTree* tree, int i)
{
    Kx_Dict* page = Kx_GetPage(tree, i);
    auto box = [&](const char* key) {
        // Kx_Resolve follows a box given by reference, such as node 4's /MediaBox 6 0 R, and the
        // ObjectPtr releases what it returns.
        xreftest::ObjectPtr array(Kx_Resolve(Kx_Dict::Get(page, key), xref));
        return Kx_RectFromArray(Kx_IsArray(array.get()) ? static_cast<Kx_Array*>(array.get()) : nullptr);
    };
    // The crop box defaults to the media box; a page's own or inherited /CropBox is clipped to the
    // media box.
    PageView view{box("MediaBox"), box("MediaBox"), 0};
    if (Kx_Dict::Get(page, "CropBox")) {
        const Kx_Rect crop = box("CropBox");
        view.crop = {std::max(crop.x0, view.media.x0), std::max(crop.y0, view.media.y0),
                     std::min(crop.x1, view.media.x1), std::min(crop.y1, view.media.y1)};
    }
    xreftest::ObjectPtr rotate(Kx_Resolve(Kx_Dict::Get(page, "Rotate"), xref));
    // Brings the rotation into 0 to 359: -90 gives (-90 + 360) % 360 = 270.
    view.rotate = ((Kx_ToInt(rotate.get()) % 360) + 360) % 360;
    return view;
}

void ExpectSameRect(const Kx_Rect& ours, const Kx_Rect& theirs, const std::string& what)
{
    // A tolerance of 0.01 absorbs the rounding of pdfinfo's printed numbers.
    EXPECT_NEAR(ours.x0, theirs.x0, 0.01) << what;
    EXPECT_NEAR(ours.y0, theirs.y0, 0.01) << what;
    EXPECT_NEAR(ours.x1, theirs.x1, 0.01) << what;
    EXPECT_NEAR(ours.y1, theirs.y1, 0.01) << what;
}

TEST(PageTree, ThreeLevelFileAgreesWithQpdfAndPdfinfo)
{
    if (!loadtest::HaveQpdf() || !testsupport::HaveTool("pdfinfo")) GTEST_SKIP() << "qpdf or pdfinfo missing";
    // Nine pages under three inner nodes, with every attribute inherited
    // from some level and overridden at another.
    std::vector<std::pair<int, std::string>> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 9 /MediaBox [0 0 612 792] /Rotate 90 "
            "/Resources << >> >>"},
        {3, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 11 0 R 12 0 R] /Count 3 /CropBox [10 10 300 400] >>"},
        {4, "<< /Type /Pages /Parent 2 0 R /Kids [13 0 R 14 0 R 15 0 R] /Count 3 /MediaBox 6 0 R /Rotate 0 >>"},
        {5, "<< /Type /Pages /Parent 2 0 R /Kids [16 0 R 17 0 R 18 0 R] /Count 3 /Rotate -90 >>"},
        {6, "[500 700 0 0]"},
    };
    // Leaves 10 to 18 go three to a node: the parent 3 + (leaf - 10) / 3 puts 10 to 12 under node
    // 3, 13 to 15 under 4, and 16 to 18 under 5. Leaves 13 and 16 get their own boxes, [0 0 200
    // 213] and [0 0 200 216], and leaves 10, 14 and 18 get /Rotate 180. So leaf 16 keeps its own
    // box but takes node 5's -90, which reads as 270.
    for (int leaf = 10; leaf <= 18; leaf++) {
        std::string own;
        // (No leaf under node 3 gets a /MediaBox of its own: pdfinfo then
        // drops the inherited /CropBox, which the format does not do.)
        if (leaf % 3 == 1 && leaf != 10) own = " /MediaBox [0 0 200 " + std::to_string(200 + leaf) + "]";
        if (leaf % 4 == 2) own += " /Rotate 180";
        objects.push_back({leaf, "<< /Type /Page /Parent " + std::to_string(3 + (leaf - 10) / 3) + " 0 R" + own + " >>"});
    }
    testsupport::TempDir dir;
    const std::string path = dir.file("tree.pdf");
    testsupport::WriteFile(path, MakePdf(objects));

    // The file is read back from disk, so the loader and both tools see the same bytes.
    Listed listed = ListPages(testsupport::ReadFile(path));
    ASSERT_EQ(listed.error, "");
    EXPECT_EQ(Numbers(listed.tree.get()), QpdfPageNumbers(path));
    // pdfinfo is asked for exactly as many pages as were listed.
    const std::vector<PageView> theirs = PdfinfoPages(path, listed.tree->count);
    for (int i = 0; i < listed.tree->count; i++) {
        const PageView ours = OurView(listed.loaded.xref.get(), listed.tree.get(), i);
        const std::string what = "page " + std::to_string(i + 1);
        ExpectSameRect(ours.media, theirs[i].media, what + " media");
        ExpectSameRect(ours.crop, theirs[i].crop, what + " crop");
        EXPECT_EQ(ours.rotate, theirs[i].rotate) << what;
    }

    // The inherited values now live in the table's page objects, so a saved
    // copy holds them in every page and shows the same pages.
    const std::string saved = dir.file("saved.pdf");
    // Saving the table writes the page objects with their inherited keys; qpdf --check must accept
    // the copy, and it must list the same pages.
    ASSERT_EQ(loadtest::Take(Kx_SaveXref(listed.loaded.xref.get(), saved.c_str(), nullptr, 0)), "");
    EXPECT_EQ(loadtest::Qpdf({"--check", saved}).code, 0);
    const std::vector<int> numbers = Numbers(listed.tree.get());
    EXPECT_EQ(QpdfPageNumbers(saved), numbers);
    for (int num : numbers) {
        xreftest::ObjectPtr page = loadtest::QpdfObject(saved, num, 0);
        // Each page object of the copy must carry the three keys in its own dictionary.
        for (const char* key : {"Resources", "MediaBox", "Rotate"})
            EXPECT_NE(Kx_Dict::Get(page.get(), key), nullptr) << num << " " << key;
    }
    auto boxes = [](const std::string& file) {
        std::string text = testsupport::RunProcess({"pdfinfo", "-box", "-f", "1", "-l", "9", file}).out;
        // The box listing runs from "Page    1 size" up to "File size", leaving out the lines
        // before and after it.
        const size_t from = text.find("Page    1 size");
        return from == std::string::npos ? text : text.substr(from, text.find("File size") - from);
    };
    EXPECT_EQ(boxes(saved), boxes(path));
}

TEST(PageTree, SeventyThousandPagesShareOneInheritedObject)
{
    // A balanced tree of 70,000 leaves, 50 to a node, with /MediaBox and
    // /Resources as direct objects of the root: every page holds the same two
    // objects, each held more than 65,535 times.
    const int pages = 70000;
    const int fanout = 50;
    std::vector<std::pair<int, std::string>> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    int next = 3;
    std::vector<int> level;
    // Leaves get the numbers 3 to 70002 in page order, so page i is object 3 + i.
    for (int i = 0; i < pages; i++) level.push_back(next++);
    // This leaves room for every object number: 70003 + 2 × 1400 + 16 = 72819 slots, well above
    // the 70003 + 1428 numbers used.
    std::vector<std::string> bodies(next + 2 * (pages / fanout) + 16);
    std::vector<int> parentOf(bodies.size());
    // Groups each level by fifty: 70000 leaves make 1400 nodes, those make 28, and 28 fits under
    // the root, whose kids are set below.
    while (level.size() > fanout) {
        std::vector<int> upper;
        for (size_t at = 0; at < level.size(); at += fanout) {
            const int node = next++;
            std::string kids;
            int count = 0;
            for (size_t k = at; k < level.size() && k < at + fanout; k++) {
                kids += std::to_string(level[k]) + " 0 R ";
                parentOf[level[k]] = node;
                count++;
            }
            bodies[node] = "/Kids [" + kids + "]";
            upper.push_back(node);
        }
        level = upper;
    }
    std::string rootKids;
    for (int node : level) {
        rootKids += std::to_string(node) + " 0 R ";
        parentOf[node] = 2;
    }
    objects.push_back({2, "<< /Type /Pages /Kids [" + rootKids + "] /Count " + std::to_string(pages) +
                              " /MediaBox [0 0 612 792] /Resources << /ProcSet [/PDF] >> >>"});
    // Numbers without a body are leaves; the others are the inner nodes built above.
    for (int num = 3; num < next; num++) {
        if (bodies[num].empty())
            objects.push_back({num, "<< /Type /Page /Parent " + std::to_string(parentOf[num]) + " 0 R >>"});
        else
            objects.push_back({num, "<< /Type /Pages /Parent " + std::to_string(parentOf[num]) + " 0 R " +
                                        bodies[num] + " >>"});
    }
    testsupport::TempDir dir;
    const std::string path = dir.file("many.pdf");
    testsupport::WriteFile(path, MakePdf(objects));

    Listed listed = ListPages(testsupport::ReadFile(path));
    ASSERT_EQ(listed.error, "");
    ASSERT_EQ(listed.tree->count, pages);
    Kx_Object* mediabox = Kx_Dict::Get(Kx_GetPage(listed.tree.get(), 0), "MediaBox");
    Kx_Object* resources = Kx_Dict::Get(Kx_GetPage(listed.tree.get(), 0), "Resources");
    ASSERT_TRUE(Kx_IsArray(mediabox));
    EXPECT_EQ(Kx_Dict::Get(Kx_GetPage(listed.tree.get(), pages - 1), "MediaBox"), mediabox);
    // Each page holds the root's array once, and the root dictionary holds it too: 70000 + 1 =
    // 70001, past what 16 bits can count; the same holds for /Resources.
    EXPECT_EQ(mediabox->refs, static_cast<uint32_t>(pages + 1));
    EXPECT_EQ(resources->refs, static_cast<uint32_t>(pages + 1));
    // Page order must follow leaf order, and this is checked for every page.
    for (int i = 1; i < pages; i++) ASSERT_EQ(Kx_ToObjectNumber(listed.tree->refs[i]), 3 + i);

    if (!testsupport::HaveTool("pdfinfo")) return;
    testsupport::ProcessResult info = testsupport::RunProcess({"pdfinfo", path});
    // pdfinfo must count the same 70000 pages in the file.
    EXPECT_NE(info.out.find("Pages:           70000\n"), std::string::npos) << info.out;
}

TEST(PageTree, CorpusPageListsAgreeWithQpdf)
{
    if (!loadtest::HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    const std::string corpus = testsupport::SourceDir() + "/../shared/corpus/qpdf";
    testsupport::ProcessResult listing = testsupport::RunProcess({"ls", corpus});
    std::vector<std::string> files;
    // Each line of the ls output that ends in .pdf is taken as a corpus file.
    for (size_t at = 0, end; (end = listing.out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string name = listing.out.substr(at, end - at);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0) files.push_back(corpus + "/" + name);
    }
    if (files.empty()) GTEST_SKIP() << "no corpus";

    // qpdf's lists, asked for by eight workers.
    std::vector<std::vector<int>> expected(files.size());
    std::vector<std::future<void>> workers;
    // Worker w takes files w, w + 8, w + 16 and so on, so each slot of expected is written by one
    // worker only; get() waits for each worker and passes on any exception.
    for (int w = 0; w < 8; w++)
        workers.push_back(std::async(std::launch::async, [&, w] {
            for (size_t i = w; i < files.size(); i += 8) expected[i] = QpdfPageNumbers(files[i]);
        }));
    for (auto& worker : workers) worker.get();

    int compared = 0;
    for (size_t i = 0; i < files.size(); i++) {
        // Only files qpdf reads without a warning, and that we open unencrypted.
        if (expected[i].empty()) continue;
        Loaded loaded = loadtest::OpenPath(files[i]);
        if (!loaded.error.empty() || Kx_Dict::Get(loaded.xref->trailer, "Encrypt")) continue;
        // A catalog the loader cannot read is the loader's matter, not the walk's.
        std::string loadError;
        Kx_Object* root = Kx_Dict::Get(loaded.xref->trailer, "Root");
        // Loading the catalog first sets a loader failure, which is reported and skipped, apart
        // from a failure of the walk.
        loadtest::Load(loaded.xref.get(), Kx_ToObjectNumber(root), Kx_ToGeneration(root), &loadError);
        if (!loadError.empty()) {
            std::printf("pagetree: %s: catalog not loaded: %s\n", files[i].c_str(), loadError.c_str());
            continue;
        }
        Kx_PageTree* raw = nullptr;
        const std::string error = loadtest::Take(Kx_LoadPageTree(&raw, loaded.xref.get()));
        TreePtr tree(raw);
        EXPECT_EQ(error, "") << files[i];
        if (!tree) continue;
        EXPECT_EQ(Numbers(tree.get()), expected[i]) << files[i];
        compared++;
    }
    std::printf("pagetree: %d corpus files compared with qpdf\n", compared);
    // More than 100 files must have been compared, so the test cannot pass on a nearly empty
    // corpus.
    EXPECT_GT(compared, 100);
}

}  // namespace
