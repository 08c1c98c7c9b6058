// Image XObjects and stamping on hand-written documents: the placement on
// every grid position and rotation, the /Contents and resource edits, the
// soft masks of each image format, and the failures that change nothing.
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "kx_document.h"
#include "load_fixtures.h"
#include "test_support.h"

using loadtest::PdfWriter;
using testsupport::RunProcess;
using testsupport::TempDir;

namespace {

// Stamps an image onto hand-built PDF pages and checks the result from the engine's own
// structures. Each test writes a small document with PdfWriter and opens it in memory through
// OpenDoc. It calls StampImage, reads the new content stream back from the xref entry's buffer and
// parses its placement text with ParsePlacement. ImagePoint then pushes the stamp's corners
// through the parsed matrices and the page's rotation, so placement is compared in displayed-page
// coordinates rather than as raw numbers. The image tests build files with ImageMagick's convert,
// add them with AddImage, and check the dictionary, the decoded colour and mask samples, and the
// document version that AddTo collects.
std::string Print(const Kx_Object* object)
{
    // The first call, with no buffer and size 0, is used only to learn the printed length; one
    // extra byte holds the terminating zero that the second call writes.
    std::vector<char> text(static_cast<size_t>(Kx_PrintObject(nullptr, 0, object, 1)) + 1);
    Kx_PrintObject(text.data(), static_cast<int32_t>(text.size()), object, 1);
    return text.data();
}

// A one-page document; `page` is the inside of the page dictionary (without
// /Type and /Parent). Objects 4 to 7 are content streams, 8 a number.
std::string OnePage(const std::string& page)
{
    // Each object here serves a case below: 8 (the number 90) is the target of "/Rotate 8 0 R" and
    // of a /MediaBox that is no array; 9 is an array of two streams for "/Contents 9 0 R".
    PdfWriter pdf("%PDF-1.3\n");
    pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.Object(3, "<< /Type /Page /Parent 2 0 R " + page + " >>");
    for (int num = 4; num <= 7; ++num) pdf.Stream(num, "", "0 0 m\n");
    pdf.Object(8, "90");
    pdf.Object(9, "[4 0 R 5 0 R]");
    // A size of 12 leaves entries 10 and 11 free, so "/Contents 11 0 R" names an object that does
    // not exist.
    pdf.StartXref(pdf.ClassicAll(12, "/Root 1 0 R"));  // 10 and 11 free
    return pdf.bytes;
}

// An open document over `bytes` with its pages loaded.
struct OpenDoc {
    // The bytes are copied into the member first, and the document is opened over that copy;
    // declaring bytes before doc makes the buffer outlive the document.
    explicit OpenDoc(const std::string& bytes) : bytes(bytes)
    {
        // A non-negative length opens the string in memory, unlike the -1 passed with a file path
        // elsewhere.
        EXPECT_EQ(doc.Open(this->bytes.data(), static_cast<int>(this->bytes.size()), ""), 0);
        EXPECT_EQ(doc.LoadPages(), 0);
    }
    std::string bytes;
    Kx_Document doc;
};

// The numbers of the placement text, which must have the exact layout
// "q\n m1..m6 cm 1 0 0 1 tx ty cm w 0 0 h 0 0 cm \n /GS gs\n /NAME Do \n Q\n".
struct Placed {
    // m is the first cm matrix (the page-rotation part), tx and ty the translation, and w and h
    // the image scale; gs and image are the names without their slash.
    double m[6], tx, ty, w, h;
    std::string gs, image;
};

bool ParsePlacement(const std::string& text, Placed* out)
{
    char gs[64] = {}, image[64] = {};
    int used = 0;
    // Whitespace in a scanf format matches any run of whitespace, including none, so only the
    // tokens and their order are checked, not the exact spacing.
    const int got = std::sscanf(text.c_str(),
                                "q\n %lf %lf %lf %lf %lf %lf cm 1 0 0 1 %lf %lf cm %lf 0 0 %lf 0 0 cm \n /%63s gs\n "
                                "/%63s Do \n Q\n%n",
                                &out->m[0], &out->m[1], &out->m[2], &out->m[3], &out->m[4], &out->m[5], &out->tx,
                                &out->ty, &out->w, &out->h, gs, image, &used);
    out->gs = gs;
    out->image = image;
    // The %n count is not part of sscanf's return value; used stays 0 when matching stops early,
    // so both a short text and trailing bytes fail this test.
    return got == 12 && used == static_cast<int>(text.size());
}

// The data of stream object `num` as the stamp stored it.
std::string StoredData(Kx_Xref* xref, int num)
{
    // A null buffer gives an empty string, which ParsePlacement then refuses.
    const Kx_Buffer* data = xref->entries[num].stmbuf;
    if (!data) return {};
    return std::string(reinterpret_cast<const char*>(data->rp), static_cast<size_t>(data->wp - data->rp));
}

// The last stream /Contents of page 0 names.
int LastContent(Kx_Dict* page)
{
    Kx_Object* contents = Kx_Dict::Get(page, "Contents");
    // The stamp appends its stream at the end of a /Contents array, so the last element is the
    // newest stream; a single reference is taken as it is.
    if (Kx_IsArray(contents)) contents = Kx_Array::Get(contents, Kx_Array::Length(contents) - 1);
    return Kx_ToObjectNumber(contents);
}

// Stamps page 0 (image 99 0 "IMG") and parses the new content stream.
Placed StampOnce(OpenDoc* open, int position, double w = 50, double h = 20)
{
    Kx_PageRecord* page = open->doc.GetPage(0);
    // Succeeds although the document has no object 99; opacity 1.0 and margins of 20 on both axes
    // are fixed for every caller.
    EXPECT_EQ(page->StampImage(99, 0, "IMG", w, h, 1.0, position, 20, 20), 0);
    Placed placed{};
    const std::string text = StoredData(open->doc.xref, LastContent(page->page));
    EXPECT_TRUE(ParsePlacement(text, &placed)) << text;
    return placed;
}

struct Point {
    double x, y;
};

// Where user-space point `p` appears on the displayed page (lower left
// origin) of a page with box (x0, y0, x1, y1) turned clockwise by r.
Point Displayed(Point p, const double box[4], int r)
{
    // Worked case: for r 90 with box 0 0 612 792, the user point (592, 722) appears at (722 - 0,
    // 612 - 592) = (722, 20), the bottom-right stamp spot on the 792-wide displayed page.
    switch (r) {
    case 90: return {p.y - box[1], box[2] - p.x};
    case 180: return {box[2] - p.x, box[3] - p.y};
    case 270: return {box[3] - p.y, p.x - box[0]};
    default: return {p.x - box[0], p.y - box[1]};
    }
}

// The displayed place of image-space point (u, v) (the unit square).
Point ImagePoint(const Placed& placed, double u, double v, const double box[4], int r)
{
    // The last cm (w 0 0 h tx ty) is applied first, then m; a PDF matrix [a b c d e f] maps (x, y)
    // to (a x + c y + e, b x + d y + f).
    const double sx = u * placed.w + placed.tx, sy = v * placed.h + placed.ty;
    const Point user{placed.m[0] * sx + placed.m[2] * sy + placed.m[4], placed.m[1] * sx + placed.m[3] * sy + placed.m[5]};
    return Displayed(user, box, r);
}

// The stamp's lower left, lower right and upper left corners as displayed
// must be (left, bottom), (left + w, bottom) and (left, bottom + h): the
// image upright, unmirrored, at that place.
void ExpectUprightAt(const Placed& placed, const double box[4], int r, double left, double bottom)
{
    // Three corners fix the place, the size and the orientation; a turn or a mirror would move at
    // least one of them.
    const Point corners[3] = {ImagePoint(placed, 0, 0, box, r), ImagePoint(placed, 1, 0, box, r),
                              ImagePoint(placed, 0, 1, box, r)};
    const Point expected[3] = {{left, bottom}, {left + placed.w, bottom}, {left, bottom + placed.h}};
    for (int i = 0; i < 3; ++i) {
        // The placement numbers are printed with six decimals, so 1e-3 leaves room for rounding.
        EXPECT_NEAR(corners[i].x, expected[i].x, 1e-3) << "corner " << i << " rotate " << r;
        EXPECT_NEAR(corners[i].y, expected[i].y, 1e-3) << "corner " << i << " rotate " << r;
    }
}

TEST(Stamp, GridPositionsOnAnUnrotatedPage)
{
    struct Case {
        int position;
        double tx, ty;  // lower left corner: centre minus half the stamp
    };
    // Box 612 x 792, stamp 50 x 20, margins 20.
    const Case cases[] = {
        {1, 281, 386}, {2, 20, 752}, {3, 281, 752}, {4, 542, 752}, {5, 20, 386}, {6, 542, 386},
        {7, 20, 20},   {8, 281, 20}, {9, 542, 20},  {10, 281, 386}, {0, -5, 10}, {11, -5, 10}, {-3, -5, 10},
    };
    // Worked numbers: the centre is at 612/2 - 25 = 281 and 792/2 - 10 = 386; the right column is
    // at 612 - 20 - 50 = 542 and the top row at 792 - 20 - 20 = 752. Positions 0, 11 and -3 give
    // (-5, 10), the stamp centred on the margin point (20, 20).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        OpenDoc open(OnePage("/MediaBox [0 0 612 792]"));
        const Placed placed = StampOnce(&open, c.position);
        EXPECT_DOUBLE_EQ(placed.tx, c.tx);
        EXPECT_DOUBLE_EQ(placed.ty, c.ty);
        EXPECT_EQ(placed.w, 50);
        EXPECT_EQ(placed.h, 20);
        const double box[4] = {0, 0, 612, 792};
        ExpectUprightAt(placed, box, 0, c.tx, c.ty);
    }
}

TEST(Stamp, WorkedPlacementTexts)
{
    {
        OpenDoc open(OnePage("/MediaBox [0 0 612 792]"));
        Kx_PageRecord* page = open.doc.GetPage(0);
        ASSERT_EQ(page->StampImage(99, 0, "IMG", 50, 20, 1.0, 9, 20, 20), 0);
        const std::string text = StoredData(open.doc.xref, LastContent(page->page));
        // The graphics state's name is taken from the text itself, as the 12 characters after the
        // first " /", so only the rest is compared literally.
        const std::string gs = text.substr(text.find(" /") + 2, 12);
        EXPECT_EQ(text, "q\n 1.000000 0.000000 0.000000 1.000000 0.000000 0.000000 cm 1 0 0 1 542.000000 20.000000 cm "
                        "50.000000 0 0 20.000000 0 0 cm \n /" +
                            gs + " gs\n /IMG Do \n Q\n");
    }
    {
        OpenDoc open(OnePage("/MediaBox [0 0 612 792] /Rotate 90"));
        Kx_PageRecord* page = open.doc.GetPage(0);
        ASSERT_EQ(page->StampImage(99, 0, "IMG", 50, 20, 1.0, 9, 20, 20), 0);
        const std::string text = StoredData(open.doc.xref, LastContent(page->page));
        // rfind at position 0 tests for a prefix. Under /Rotate 90, m is a quarter turn; tx = 792
        // - 20 - 50 = 722 and ty = -(612 - 20) = -592.
        EXPECT_EQ(text.rfind("q\n 0.000000 1.000000 -1.000000 0.000000 0.000000 0.000000 cm 1 0 0 1 722.000000 "
                             "-592.000000 cm 50.000000 0 0 20.000000 0 0 cm \n /",
                             0),
                  0u)
            << text;
        // In user space the stamp covers x 572 to 592 and y 722 to 772.
        Placed placed{};
        ASSERT_TRUE(ParsePlacement(text, &placed));
        // With an all-zero box and r 0, Displayed returns the user point unchanged, so a and b are
        // user-space corners; min and max are used because the turn may swap their order.
        const double identity[4] = {0, 0, 0, 0};
        const Point a = ImagePoint(placed, 0, 0, identity, 0), b = ImagePoint(placed, 1, 1, identity, 0);
        EXPECT_NEAR(std::min(a.x, b.x), 572, 1e-9);
        EXPECT_NEAR(std::max(a.x, b.x), 592, 1e-9);
        EXPECT_NEAR(std::min(a.y, b.y), 722, 1e-9);
        EXPECT_NEAR(std::max(a.y, b.y), 772, 1e-9);
    }
}

TEST(Stamp, EveryRotationKeepsTheStampUprightInTheDisplayedCorner)
{
    struct Case {
        const char* rotate;  // the /Rotate entry
        int r;               // the rotation it stands for
    };
    // The expected r values show how the entry is read: -90 and 450 reduce to 270 and 90, an
    // indirect 8 0 R resolves to 90, a real 90.0 counts, and 45 or a name counts as no rotation.
    const Case rotations[] = {
        {"", 0},          {"/Rotate 0", 0},     {"/Rotate 90", 90},   {"/Rotate 180", 180}, {"/Rotate 270", 270},
        {"/Rotate -90", 270}, {"/Rotate 450", 90}, {"/Rotate 8 0 R", 90}, {"/Rotate 45", 0},  {"/Rotate 90.0", 90},
        {"/Rotate /Ninety", 0},
    };
    struct Box {
        const char* entries;
        double box[4];
    };
    const Box boxes[] = {
        {"/MediaBox [0 0 612 792]", {0, 0, 612, 792}},
        {"/MediaBox [0 0 842 595]", {0, 0, 842, 595}},
        // A crop box that does not start at 0 0 moves the stamp with it.
        {"/MediaBox [0 0 612 792] /CropBox [100 100 500 700]", {100, 100, 500, 700}},
    };
    for (const Box& b : boxes) {
        for (const Case& c : rotations) {
            SCOPED_TRACE(std::string(b.entries) + " " + c.rotate);
            OpenDoc open(OnePage(std::string(b.entries) + " " + c.rotate));
            const Placed placed = StampOnce(&open, 9);
            const bool turned = c.r == 90 || c.r == 270;
            // A quarter turn swaps the displayed width and height; for the crop box turned by 90,
            // pw is 700 - 100 = 600, so the stamp's left edge is 600 - 70 = 530.
            const double pw = turned ? b.box[3] - b.box[1] : b.box[2] - b.box[0];
            // Bottom right of the displayed page, 20 in from both edges.
            ExpectUprightAt(placed, b.box, c.r, pw - 20 - 50, 20);
            // And top left, for a second corner of every rotation.
            OpenDoc other(OnePage(std::string(b.entries) + " " + c.rotate));
            // The stamp's bottom edge sits at the displayed height minus the margin and the stamp
            // height of 20.
            const double ph = turned ? b.box[2] - b.box[0] : b.box[3] - b.box[1];
            ExpectUprightAt(StampOnce(&other, 2), b.box, c.r, 20, ph - 20 - 20);
        }
    }
}

TEST(Stamp, ContentsGainTheNewStream)
{
    struct Case {
        const char* contents;  // the page's /Contents entry
        const char* before;    // what the result starts with (the new stream follows)
        bool array;            // the result is an array
    };
    // A reference to an array is replaced by an inline copy of that array plus the new stream; a
    // missing /Contents or one that names a free entry becomes a single reference.
    const Case cases[] = {
        {"", "", false},
        {"/Contents 4 0 R", "[4 0 R ", true},
        {"/Contents [4 0 R 5 0 R 6 0 R]", "[4 0 R 5 0 R 6 0 R ", true},
        {"/Contents 9 0 R", "[4 0 R 5 0 R ", true},  // a reference to an array
        {"/Contents 11 0 R", "", false},             // names nothing (free)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contents);
        OpenDoc open(OnePage(std::string("/MediaBox [0 0 612 792] ") + c.contents));
        Kx_PageRecord* page = open.doc.GetPage(0);
        ASSERT_EQ(page->StampImage(99, 0, "IMG", 50, 20, 1.0, 9, 20, 20), 0);
        // Taking the new stream's number from LastContent also checks that it sits last.
        const int added = LastContent(page->page);
        const std::string expected =
            c.array ? std::string(c.before) + std::to_string(added) + " 0 R]" : std::to_string(added) + " 0 R";
        EXPECT_EQ(Print(Kx_Dict::Get(page->page, "Contents")), expected);
    }
}

TEST(Stamp, ResourcesNameTheGraphicsStateAndTheImage)
{
    // Resources shared through a reference are edited in place; an entry
    // of the same name is replaced; a page without resources gets them.
    PdfWriter pdf;
    pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] >>");
    pdf.Object(3, "<< /Type /Page /Parent 2 0 R /Resources 6 0 R >>");
    pdf.Object(4, "<< /Type /Page /Parent 2 0 R /Resources 6 0 R >>");
    pdf.Object(5, "<< /Type /Page /Parent 2 0 R >>");
    pdf.Object(6, "<< /XObject << /IMG 1 0 R /Old 2 0 R >> /ExtGState 7 0 R >>");
    pdf.Object(7, "<< /GS0 << /ca 0.5 >> >>");
    pdf.StartXref(pdf.ClassicAll(8, "/Root 1 0 R"));
    OpenDoc open(pdf.bytes);
    ASSERT_EQ(open.doc.GetPageCount(), 3);
    // Pages 3 and 4 share resources object 6; page 5 has none, so each kind of resources is
    // exercised by the same call.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(open.doc.GetPage(i)->StampImage(40, 0, "IMG", 10, 10, 0.25, 9, 20, 20), 0);

    Kx_Xref* xref = open.doc.xref;
    Kx_Object* shared = xref->entries[6].obj;
    // /IMG was 1 0 R before and now names the stamped image; the unrelated /Old entry is kept.
    EXPECT_EQ(Print(Kx_Dict::Get(Kx_Dict::Get(shared, "XObject"), "IMG")), "40 0 R");
    EXPECT_EQ(Print(Kx_Dict::Get(Kx_Dict::Get(shared, "XObject"), "Old")), "2 0 R");
    // Two graphics states (one per page) joined the shared dictionary 7.
    EXPECT_EQ(Kx_Dict::Length(xref->entries[7].obj), 3);
    // Page index 2 is object 5, the page that started without /Resources.
    Kx_Object* own = Kx_Dict::Get(open.doc.GetPage(2)->page, "Resources");
    ASSERT_TRUE(Kx_IsDict(own));
    EXPECT_EQ(Kx_Dict::Length(Kx_Dict::Get(own, "ExtGState")), 1);
    const Kx_Object* state = Kx_Dict::ValueAt(Kx_Dict::Get(own, "ExtGState"), 0);
    // The entry is a reference; its object number indexes the xref to reach the dictionary itself.
    Kx_Object* dict = xref->entries[Kx_ToObjectNumber(state)].obj;
    // The single opacity of 0.25 sets both the fill (ca) and the stroke (CA) alpha.
    EXPECT_EQ(Print(dict), "<</Type/ExtGState/ca 0.25/CA 0.25/BM/Normal/AIS false>>");
    EXPECT_EQ(xref->entries[3].kind, 'a');  // the page is recorded as edited
}

TEST(Stamp, StampingTwiceAddsTwoStreamsAndTwoStates)
{
    OpenDoc open(OnePage("/MediaBox [0 0 612 792] /Contents 4 0 R"));
    Kx_PageRecord* page = open.doc.GetPage(0);
    const int before = open.doc.xref->len;
    ASSERT_EQ(page->StampImage(99, 0, "IMG", 50, 20, 1.0, 9, 20, 20), 0);
    ASSERT_EQ(page->StampImage(99, 0, "IMG", 50, 20, 1.0, 9, 20, 20), 0);
    // Each call adds two objects: its content stream first (before and before + 2 below) and then
    // its graphics state.
    EXPECT_EQ(open.doc.xref->len, before + 4);
    const std::string contents = Print(Kx_Dict::Get(page->page, "Contents"));
    EXPECT_EQ(contents, "[4 0 R " + std::to_string(before) + " 0 R " + std::to_string(before + 2) + " 0 R]");
    Kx_Object* resources = Kx_Dict::Get(page->page, "Resources");
    EXPECT_EQ(Kx_Dict::Length(Kx_Dict::Get(resources, "ExtGState")), 2);
    // Stamping the same name twice leaves one XObject entry rather than two.
    EXPECT_EQ(Print(Kx_Dict::Get(resources, "XObject")), "<</IMG 99 0 R>>");
}

TEST(Stamp, UnusablePagesAndArgumentsChangeNothing)
{
    struct Case {
        const char* page;
        const char* name;
        double width, opacity;
    };
    // NaN as the width and 1.5 as the opacity are refused along with the unusable pages; OnePage's
    // /Pages has no /MediaBox, so the first case has no inherited box either.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"/Contents 4 0 R", "IMG", 50, 1},                          // no box at all
        {"/MediaBox 8 0 R /Contents 4 0 R", "IMG", 50, 1},          // a box that is no array
        {"/MediaBox [0 0 612 792] /UserUnit /U /Contents 4 0 R", "IMG", 50, 1},
        {"/MediaBox [0 0 612 792] /Contents 4 0 R", "I M", 50, 1},  // a name content cannot carry
        {"/MediaBox [0 0 612 792] /Contents 4 0 R", "", 50, 1},
        {"/MediaBox [0 0 612 792] /Contents 4 0 R", "IMG", nan, 1},
        {"/MediaBox [0 0 612 792] /Contents 4 0 R", "IMG", 50, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page + std::string(" ") + c.name);
        OpenDoc open(OnePage(c.page));
        Kx_PageRecord* page = open.doc.GetPage(0);
        // Both the xref length and the printed page dictionary are compared, so any partial edit
        // left behind by a failed call would show.
        const int before = open.doc.xref->len;
        const std::string dict = Print(page->page);
        EXPECT_EQ(page->StampImage(99, 0, c.name, c.width, 20, c.opacity, 9, 20, 20), -1);
        EXPECT_EQ(open.doc.xref->len, before);
        EXPECT_EQ(Print(page->page), dict);
    }
    OpenDoc open(OnePage("/MediaBox [0 0 612 792]"));
    // A null name is refused as well.
    EXPECT_EQ(open.doc.GetPage(0)->StampImage(99, 0, nullptr, 50, 20, 1, 9, 20, 20), -1);
}

TEST(Stamp, APageWrittenInsideKidsIsStampedInTheSavedFile)
{
    PdfWriter pdf;
    pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object(2, "<< /Type /Pages /Kids [<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 3 0 R >>] "
                  "/Count 1 >>");
    pdf.Stream(3, "", "0 0 m\n");
    pdf.StartXref(pdf.ClassicAll(4, "/Root 1 0 R"));
    TempDir dir;
    {
        OpenDoc open(pdf.bytes);
        ASSERT_EQ(open.doc.GetPageCount(), 1);
        // The page dictionary is written directly inside /Kids, so it has no reference of its own.
        ASSERT_EQ(open.doc.GetPage(0)->ref, nullptr);
        // Object 3 is a content stream used here only as the image number; the stamp does not
        // check what it names.
        ASSERT_EQ(open.doc.GetPage(0)->StampImage(3, 0, "IMG", 10, 10, 1, 9, 20, 20), 0);
        EXPECT_EQ(open.doc.xref->entries[2].kind, 'a');  // the parent holding it
        ASSERT_EQ(open.doc.Save(dir.file("out.pdf").c_str(), 0), 0);
    }
    Kx_Document back;
    ASSERT_EQ(back.Open(dir.file("out.pdf").c_str(), -1, ""), 0);
    ASSERT_EQ(back.LoadPages(), 0);
    Kx_Dict* page = back.GetPage(0)->page;
    // The original stream 3 and the new stream, so the edit reached the file through the parent
    // object 2.
    EXPECT_EQ(Kx_Array::Length(Kx_Dict::Get(page, "Contents")), 2) << Print(page);
    EXPECT_NE(Print(page).find("/XObject<</IMG 3 0 R>>"), std::string::npos) << Print(page);
}

TEST(Stamp, NumbersIgnoreTheLocale)
{
    const char* comma = nullptr;
    // Any of these locales prints a decimal comma; the first one that setlocale accepts is kept.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            comma = name;
            break;
        }
    }
    // None installed: one is compiled for this test.
    TempDir locales;
    if (!comma && testsupport::HaveTool("localedef") &&
        RunProcess({"localedef", "-i", "de_DE", "-f", "UTF-8", locales.file("de_DE.UTF-8")}).exitCode <= 1) {
        // LOCPATH is needed only while setlocale loads the locale; once loaded, the locale stays
        // in effect after the variable is removed.
        setenv("LOCPATH", locales.path().c_str(), 1);
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) comma = "de_DE.UTF-8";
        unsetenv("LOCPATH");
    }
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma";
    char probe[16];
    // Confirms the locale really prints a comma before the stamp is asked to print numbers.
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5");
    OpenDoc open(OnePage("/MediaBox [0 0 612 792]"));
    Kx_PageRecord* page = open.doc.GetPage(0);
    const int result = page->StampImage(99, 0, "IMG", 50.5, 20, 0.5, 9, 20, 20);
    const std::string text = StoredData(open.doc.xref, LastContent(page->page));
    // The C locale is restored before any assertion can end the test, so later tests never run
    // with a decimal comma.
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_EQ(result, 0);
    // 541.5 = 612 - 20 - 50.5; with a comma it would read "541,500000".
    EXPECT_NE(text.find("541.500000 20.000000 cm 50.500000 0 0"), std::string::npos) << text;
}

// --- images -----------------------------------------------------------------

// Makes an image file with ImageMagick's convert; false when it is missing.
bool Convert(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"convert"};
    argv.insert(argv.end(), args.begin(), args.end());
    const testsupport::ProcessResult result = RunProcess(argv);
    // The EXPECT marks the test as failed with convert's error text; the returned flag lets
    // callers stop with ASSERT.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.exitCode == 0;
}

class StampImages : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "convert is missing";
    }
    TempDir dir_;
};

struct Added {
    int result = -1;
    int num = 0, gen = 0;
    // Sized by the engine's constant; AddImage writes the image's resource name here.
    char name[Kx_StampNameSize] = {};
    std::string dict;        // the image dictionary
    std::string colour;      // decoded colour samples
    std::string mask;        // decoded mask samples ("" without /SMask)
    bool hasMask = false;
    // The xref version after adding, used to see whether the image raised it to 1.4.
    double version = 0;
};

Added AddTo(const std::string& image)
{
    // Each call uses a fresh one-page document, so the image gets the first free object numbers.
    OpenDoc open(OnePage("/MediaBox [0 0 612 792]"));
    Added added;
    added.result = open.doc.AddImage(image.c_str(), &added.num, &added.gen, added.name);
    // On failure only result is set; every other field keeps its default.
    if (added.result != 0) return added;
    Kx_Xref* xref = open.doc.xref;
    Kx_Object* dict = xref->entries[added.num].obj;
    added.dict = Print(dict);
    added.colour = loadtest::StreamData(xref, added.num, added.gen);
    Kx_Object* mask = Kx_Dict::Get(dict, "SMask");
    added.hasMask = mask != nullptr;
    // The soft mask is decoded through the object number and generation of the /SMask reference.
    if (mask) added.mask = loadtest::StreamData(xref, Kx_ToObjectNumber(mask), Kx_ToGeneration(mask));
    added.version = xref->version;
    return added;
}

TEST_F(StampImages, GifMaskFollowsTheTransparentColour)
{
    // Row 0 (the top): transparent blue, red, white; row 1: white.
    const std::string gif = dir_.file("mark.gif");
    ASSERT_TRUE(Convert({"-size", "3x2", "xc:white", "-fill", "blue", "-draw", "point 0,0", "-fill", "red", "-draw",
                         "point 1,0", "-transparent", "blue", gif}));
    const Added added = AddTo(gif);
    ASSERT_EQ(added.result, 0);
    ASSERT_TRUE(added.hasMask);
    // One byte per pixel, row by row from the top: pixel (0,0) is transparent, so its byte is 0
    // and the other five are 255.
    EXPECT_EQ(added.mask, std::string("\x00\xff\xff\xff\xff\xff", 6));
    // Three bytes per pixel; bytes 3 to 8 are top-row pixels 1 and 2, red and then white.
    EXPECT_EQ(added.colour.substr(3, 6), std::string("\xff\x00\x00\xff\xff\xff", 6));
    EXPECT_EQ(added.colour.size(), 18u);
    EXPECT_NE(added.dict.find("/Width 3/Height 2/ColorSpace/DeviceRGB/BitsPerComponent 8"), std::string::npos)
        << added.dict;
    // A soft mask needs PDF 1.4, so adding this image raises the version.
    EXPECT_GE(added.version, 1.4);
    EXPECT_EQ(std::strlen(added.name), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(added.name[i] >= 'A' && added.name[i] <= 'Z');

    // Without a transparent colour every pixel is opaque.
    const std::string plain = dir_.file("plain.gif");
    ASSERT_TRUE(Convert({"-size", "3x2", "xc:white", "-fill", "red", "-draw", "point 1,0", plain}));
    const Added opaque = AddTo(plain);
    ASSERT_EQ(opaque.result, 0);
    // Even a GIF without a transparent colour gets a mask, and every byte of it is 255.
    ASSERT_TRUE(opaque.hasMask);
    EXPECT_EQ(opaque.mask, std::string(6, '\xff'));
}

TEST_F(StampImages, PngMaskHoldsTheAlpha)
{
    const std::string alpha = dir_.file("alpha.png");
    ASSERT_TRUE(Convert({"-size", "2x1", "xc:none", "-fill", "rgba(0,255,0,0.5)", "-draw", "point 1,0",
                         "PNG32:" + alpha}));
    const Added added = AddTo(alpha);
    ASSERT_EQ(added.result, 0);
    ASSERT_TRUE(added.hasMask);
    ASSERT_EQ(added.mask.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(added.mask[0]), 0);
    // An alpha of 0.5 is 127.5 out of 255, so either rounding is accepted.
    EXPECT_NEAR(static_cast<unsigned char>(added.mask[1]), 128, 1);

    const std::string opaque = dir_.file("opaque.png");
    ASSERT_TRUE(Convert({"-size", "2x2", "xc:red", "PNG24:" + opaque}));
    const Added solid = AddTo(opaque);
    ASSERT_EQ(solid.result, 0);
    ASSERT_TRUE(solid.hasMask);
    // A PNG with no alpha still gets a mask, with 4 pixels all set to 255.
    EXPECT_EQ(solid.mask, std::string(4, '\xff'));
}

TEST_F(StampImages, JpegAndBmpHaveNoMask)
{
    for (const std::string name : {"c.jpg", "BMP3:d.bmp"}) {
        SCOPED_TRACE(name);
        // "BMP3:" is convert's format prefix, five characters long: it is passed to convert but
        // cut from the path that is added.
        const bool typed = name.find(':') != std::string::npos;
        const std::string path = dir_.file(typed ? name.substr(5) : name);
        ASSERT_TRUE(Convert({"-size", "4x4", "xc:red", (typed ? name.substr(0, 5) : std::string()) + path}));
        const Added added = AddTo(path);
        ASSERT_EQ(added.result, 0);
        EXPECT_FALSE(added.hasMask);
        EXPECT_EQ(added.dict.find("/SMask"), std::string::npos);
        // 4 x 4 pixels at 3 bytes each make 48.
        EXPECT_EQ(added.colour.size(), 48u);
        EXPECT_LT(added.version, 1.4);  // nothing that needs 1.4
    }
}

TEST_F(StampImages, UnreadableFilesAreRefused)
{
    testsupport::WriteFile(dir_.file("text.gif"), "GIF89a but not really");
    for (const std::string path : {dir_.file("missing.png"), dir_.file("text.gif")}) {
        OpenDoc open(OnePage("/MediaBox [0 0 612 792]"));
        const int before = open.doc.xref->len;
        // The sentinel values show that a refused file leaves the outputs untouched.
        int num = -7, gen = -7;
        char name[Kx_StampNameSize] = "unchanged";
        EXPECT_EQ(open.doc.AddImage(path.c_str(), &num, &gen, name), -1);
        EXPECT_EQ(num, -7);
        EXPECT_STREQ(name, "unchanged");
        EXPECT_EQ(open.doc.xref->len, before);
        // The width of 1 stays, so a failed read writes nothing into the info.
        Kx_ImageInfo info{1, 2, 3, 4, 5};
        EXPECT_EQ(Kx_GetImageInfo(path.c_str(), &info), -1);
        EXPECT_EQ(info.width, 1);
    }
    // A document that was never opened refuses the image as well.
    Kx_Document closed;
    int num = 0, gen = 0;
    char name[Kx_StampNameSize] = {};
    EXPECT_EQ(closed.AddImage(dir_.file("text.gif").c_str(), &num, &gen, name), -1);
}

TEST_F(StampImages, ImageInfoReportsTheFacts)
{
    const std::string png = dir_.file("info.png");
    ASSERT_TRUE(Convert({"-size", "40x20", "xc:red", "-units", "PixelsPerInch", "-density", "150", "PNG24:" + png}));
    Kx_ImageInfo info{};
    ASSERT_EQ(Kx_GetImageInfo(png.c_str(), &info), 0);
    EXPECT_EQ(info.width, 40);
    EXPECT_EQ(info.height, 20);
    EXPECT_EQ(info.xdpi, 150);
    EXPECT_EQ(info.ydpi, 150);
    // A PNG24 file has 24 bits per pixel, three samples of 8.
    EXPECT_EQ(info.bpp, 24);
}

TEST_F(StampImages, NamesSharedByEveryPageOutliveAnyOnePage)
{
    // Keys and names every page repeats are one shared object for the whole
    // document; the graphics state's name, drawn per page, is each page's
    // own. Dropping one page's resources leaves the others whole, and the
    // saved file passes qpdf's check.
    if (!testsupport::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is missing";
    const std::string image = dir_.file("mark.png");
    ASSERT_TRUE(Convert({"-size", "8x4", "xc:blue", "PNG24:" + image}));
    PdfWriter pdf;
    pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 300 300] >>");
    // Each page has its own direct /Resources, so nothing is shared between pages before the
    // stamp.
    for (int num = 3; num <= 5; ++num)
        pdf.Object(num, "<< /Type /Page /Parent 2 0 R /Resources << /ProcSet [/PDF] >> /Contents " +
                            std::to_string(num + 3) + " 0 R >>");
    for (int num = 6; num <= 8; ++num) pdf.Stream(num, "", "0 0 m 10 10 l S\n");
    pdf.StartXref(pdf.ClassicAll(9, "/Root 1 0 R"));
    const std::string out = dir_.file("out.pdf");
    {
        OpenDoc open(pdf.bytes);
        int num = 0, gen = 0;
        char name[Kx_StampNameSize] = {};
        ASSERT_EQ(open.doc.AddImage(image.c_str(), &num, &gen, name), 0);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(open.doc.GetPage(i)->StampImage(num, gen, name, 4, 2, 1, 9, 20, 20), 0);
        auto group = [&](int page, const char* category) {
            return Kx_Dict::Get(Kx_Dict::Get(open.doc.GetPage(page)->page, "Resources"), category);
        };
        // The same key object on both pages: the image's name is shared, while each page's
        // graphics state name differs.
        EXPECT_EQ(Kx_Dict::KeyAt(group(0, "XObject"), 0), Kx_Dict::KeyAt(group(1, "XObject"), 0));
        EXPECT_NE(Kx_Dict::KeyAt(group(0, "ExtGState"), 0), Kx_Dict::KeyAt(group(1, "ExtGState"), 0));
        Kx_Object* fresh = new Kx_Dict(0);
        // Replacing page 0's resources releases that page's hold on the shared names; the test
        // then drops its own handle to the fresh dictionary.
        ASSERT_EQ(Kx_Dict::PutName(open.doc.GetPage(0)->page, "Resources", fresh), nullptr);
        Kx_DropObject(fresh);
        // Page 1 still reads the image's name, so the shared name object survived page 0's
        // resources being dropped.
        EXPECT_STREQ(Kx_ToName(Kx_Dict::KeyAt(group(1, "XObject"), 0)), name);
        ASSERT_EQ(open.doc.Save(out.c_str(), 0), 0);
    }
    const testsupport::ProcessResult check = RunProcess({"qpdf", "--check", out});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    Kx_Document back;
    ASSERT_EQ(back.Open(out.c_str(), -1, ""), 0);
    ASSERT_EQ(back.LoadPages(), 0);
    // Page 0 is skipped because its resources were replaced by an empty dictionary.
    for (int i = 1; i < 3; ++i) {
        const std::string page = Print(back.GetPage(i)->page);
        EXPECT_NE(page.find("/XObject<</"), std::string::npos) << page;
        EXPECT_NE(page.find("/ExtGState<</"), std::string::npos) << page;
        EXPECT_EQ(Kx_Array::Length(Kx_Dict::Get(back.GetPage(i)->page, "Contents")), 2) << page;
    }
}

}  // namespace
