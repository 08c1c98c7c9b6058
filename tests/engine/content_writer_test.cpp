// The content-stream writer's text: each node kind, colours, stroke and text
// state, CID lookup, inline images (the /Decode count, spare buffer room,
// mask inversion), the graphics-state resource across q/Q, limits on loops,
// and every operator's operands read back by the engine's own lexer.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <limits>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "content_tree.h"
#include "engine_test_util.h"
#include "kx_color.h"
#include "kx_content.h"
#include "kx_parse.h"
#include "test_support.h"

using contenttest::Cmyk;
using contenttest::Gray;
using contenttest::NoColor;
using contenttest::Rgb;
using contenttest::Tree;
using contenttest::Write;

namespace {

// With a fresh content state every Write output begins with this fill colour space selection.
const std::string kStart = "/DeviceRGB cs\n";
// The stroke state as the writer formats Tree::Stroke()'s defaults; each path and text node
// repeats it.
const std::string kStroke1 = "1.000000 w 0 J 0 j 10.000000 M [] 0.000000 d ";

TEST(ContentWriter, GroupWithTransformAndFilledRectangle)
{
    Tree tree;
    Kx_DisplayNode* root = tree.Group({tree.Transform(1, 0, 0, 1, 10, 20),
                                       tree.Path(contenttest::RectSlots(0, 0, 5, 5), Kx_PaintFill, Rgb(1, 0, 0))});
    // rg writes components that are exactly 0 or 1 as integers and puts a second blank before the
    // operator, unlike g, G, k and K.
    EXPECT_EQ(Write(root), kStart +
                               "q \n"
                               "1.000000 0.000000 0.000000 1.000000 10.000000 20.000000 cm \n" +
                               kStroke1 +
                               "1 0 0  rg "
                               "0.000000 0.000000 m \n5.000000 0.000000 l \n5.000000 5.000000 l \n"
                               "0.000000 5.000000 l \nh \nf \n"
                               "Q \n");
}

TEST(ContentWriter, Colours)
{
    struct Case {
        const char* what;
        Kx_ColorValue fill;
        Kx_ColorValue stroke;
        std::string expected;
    };
    // NaN is written as 0 and 1e20 in full fixed notation; a named space writes as many components
    // as the space has, 3 of 4 for DeviceRGB and 1 of 2 for DeviceGray; a named colour without a
    // space, or with neither space nor name, writes nothing.
    const Case cases[] = {
        {"rgb fill, half", Rgb(1, 0.5, 0), NoColor(), "1 0.500000 0  rg "},
        {"gray stroke", NoColor(), Gray(0.25), "0.250000 G "},
        {"gray fill", Gray(1), NoColor(), "1.000000 g "},
        {"cmyk both", Cmyk(0, 0.1, 0.2, 1), Cmyk(1, 0, 0, 0),
         "0.000000 0.100000 0.200000 1.000000 k 1.000000 0.000000 0.000000 0.000000 K "},
        {"rgb stroke, not whole", NoColor(), Rgb(0.2, 1, 0.75), "0.200000 1 0.750000  RG "},
        {"pattern, no space name", contenttest::Pattern("", "P1"), contenttest::Pattern("", "P2"),
         "/Pattern cs /P1 scn /Pattern CS /P2 SCN "},
        {"pattern with space name", contenttest::Pattern("CS9", "P1"), NoColor(), "/CS9 cs /P1 scn "},
        {"named space, its component count", contenttest::Named(Kx_DeviceRGB, "CS0", {0.1, 0.2, 0.3, 0.4}),
         contenttest::Named(Kx_DeviceGray, "CS1", {0.5, 0.6}),
         "/CS0 cs 0.100000 0.200000 0.300000 sc /CS1 CS 0.500000 SC "},
        {"named without a space writes nothing", contenttest::Named(nullptr, "CS0", {1}), NoColor(), ""},
        {"pattern space writes nothing by itself", contenttest::Named(nullptr, "", {}), NoColor(), ""},
        {"not finite, large, negative", Rgb(std::numeric_limits<double>::quiet_NaN(), 1e20, -1), NoColor(),
         "0.000000 100000000000000000000.000000 -1.000000  rg "},
    };
    for (const Case& c : cases) {
        Kx_ContentState state;
        Kx_InitContentState(&state);
        Kx_ContentText text;
        // Besides the text, Kx_WriteColors records both colours in the state; the byte comparison
        // shows exact copies are kept even when nothing is written.
        Kx_WriteColors(&text, &state, &c.fill, &c.stroke);
        EXPECT_EQ(text.Bytes(), c.expected) << c.what;
        EXPECT_EQ(std::memcmp(&state.fillColor, &c.fill, sizeof c.fill), 0) << c.what;
        EXPECT_EQ(std::memcmp(&state.strokeColor, &c.stroke, sizeof c.stroke), 0) << c.what;
    }
}

TEST(ContentWriter, PathSegmentsAndPaintOperators)
{
    struct Case {
        const char* what;
        std::vector<Kx_PathSlot> slots;
        uint8_t clip;
        int32_t paint;
        std::string expected;  // after the stroke state
    };
    using contenttest::Slots;
    // Slots gives [MoveTo, 1, 2]; inserting at index 3 places operator 7 after the coordinates,
    // and LineTo 3 4 follows, so the writer must skip just the unknown operator and keep going.
    std::vector<Kx_PathSlot> withSeven = Slots({{Kx_PathMoveTo, {1, 2}}});
    withSeven.insert(withSeven.begin() + 3, Kx_PathOperator(7));
    withSeven.push_back(Kx_PathOperator(Kx_PathLineTo));
    withSeven.push_back(Kx_PathValue(3));
    withSeven.push_back(Kx_PathValue(4));
    // Popping the last value leaves a curve with five of its six coordinates; the writer drops it
    // and goes straight to the paint operator.
    std::vector<Kx_PathSlot> cut = Slots({{Kx_PathMoveTo, {1, 2}}, {Kx_PathCurveTo, {1, 2, 3, 4, 5, 6}}});
    cut.pop_back();
    const Case cases[] = {
        {"operator 7 skipped alone", withSeven, 0, Kx_PaintStroke, "1.000000 2.000000 m \n3.000000 4.000000 l \nS \n"},
        {"clip then no paint", Slots({{Kx_PathMoveTo, {0, 0}}}), 1, Kx_PaintNone, "0.000000 0.000000 m \nW \nn \n"},
        {"paint 9 writes no operator", Slots({{Kx_PathClose, {}}}), 0, 9, "h \n"},
        {"paint -1 writes no operator", Slots({{Kx_PathClose, {}}}), 0, -1, "h \n"},
        {"curve", Slots({{Kx_PathCurveTo, {1, 2, 3, 4, 5, 6}}}), 0, Kx_PaintCloseEvenOddFillStroke,
         "1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 c \nb* \n"},
        {"a curve cut short ends the path", cut, 0, Kx_PaintFill, "1.000000 2.000000 m \nf \n"},
    };
    // Indexed by paint code, from entry 0 for code 0 to entry 8 for code 8.
    const char* const paints[] = {"S", "s", "f", "f*", "B", "B*", "b", "b*", "n"};
    for (const Case& c : cases) {
        Tree tree;
        Kx_PathNode* path = tree.Path(c.slots, c.paint, NoColor());
        path->clip = c.clip;
        EXPECT_EQ(Write(path), kStart + kStroke1 + c.expected) << c.what;
    }
    for (int paint = 0; paint <= 8; ++paint) {
        Tree tree;
        // With no slots only the stroke state and the paint operator are written.
        EXPECT_EQ(Write(tree.Path({}, paint, NoColor())), kStart + kStroke1 + paints[paint] + " \n");
    }
}

TEST(ContentWriter, StrokeStateWithDashIsRecorded)
{
    Tree tree;
    Kx_PathNode* path = tree.Path(contenttest::Slots({{Kx_PathMoveTo, {0, 0}}}), Kx_PaintStroke, NoColor());
    // Line width, cap, join, mitre limit and an empty dash, in that order.
    path->stroke = {2.5, 1, 2, 4, {}};
    tree.Dash(&path->stroke, {3, 1.5}, 0.5);
    Kx_ContentState state;
    Kx_InitContentState(&state);
    Kx_ContentText text;
    Kx_WriteStrokeState(&text, &state, &path->stroke);
    EXPECT_EQ(text.Bytes(), "2.500000 w 1 J 2 j 4.000000 M [3.000000 1.500000 ] 0.500000 d ");
    EXPECT_EQ(state.stroke.lineWidth, 2.5);
    EXPECT_EQ(state.stroke.lineCap, 1);
    EXPECT_EQ(state.stroke.lineJoin, 2);
    EXPECT_EQ(state.stroke.miterLimit, 4);
    // The dash values are formatted into the text, but the state keeps no pointer to the node's
    // malloc'd array.
    EXPECT_EQ(state.stroke.dash.values, nullptr) << "the state never shares the node's dash storage";
}

// Switches LC_NUMERIC to a locale whose decimal sign is a comma for as long
// as it lives, compiling one with localedef when none is installed.
class CommaLocale {
public:
    CommaLocale()
    {
        // setlocale with a null locale only queries, so this is the name to restore.
        const char* previous = std::setlocale(LC_NUMERIC, nullptr);
        saved_ = previous ? previous : "C";
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return;
        if (!testsupport::HaveTool("localedef")) return;
        dir_ = std::make_unique<testsupport::TempDir>();
        // When no de_DE locale is installed, one is compiled into the temporary directory; glibc's
        // LOCPATH makes setlocale look there.
        testsupport::RunProcess({"localedef", "-i", "de_DE", "-f", "UTF-8", dir_->file("de_DE.UTF-8")});
        const char* path = std::getenv("LOCPATH");
        hadPath_ = path != nullptr;
        if (path) savedPath_ = path;
        setenv("LOCPATH", dir_->path().c_str(), 1);
        // If this fails too, Active reports false and the test skips.
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    }
    ~CommaLocale()
    {
        // The locale is restored before LOCPATH, and LOCPATH is only put back when the localedef
        // branch set it, which a non-null dir_ shows.
        std::setlocale(LC_NUMERIC, saved_.c_str());
        if (!dir_) return;
        if (hadPath_)
            setenv("LOCPATH", savedPath_.c_str(), 1);
        else
            unsetenv("LOCPATH");
    }
    // Checks the effective decimal point rather than trusting setlocale's return value.
    bool Active() const { return std::localeconv()->decimal_point[0] == ','; }

private:
    std::string saved_;
    std::unique_ptr<testsupport::TempDir> dir_;
    bool hadPath_ = false;
    std::string savedPath_;
};

TEST(ContentWriter, NumbersIgnoreTheLocale)
{
    std::string text;
    {
        CommaLocale locale;
        if (!locale.Active()) GTEST_SKIP() << "no locale with a decimal comma";
        Tree tree;
        // Written while the comma locale is active and compared after it is gone; the expected
        // periods show the writer's number formatting does not follow LC_NUMERIC.
        text = Write(tree.Transform(0.5, 0, 0, 0.5, 0, 0));
    }
    EXPECT_EQ(text, kStart + "0.500000 0.000000 0.000000 0.500000 0.000000 0.000000 cm \n");
}

TEST(ContentWriter, LookupCMap)
{
    // The third field picks how a range maps: 0 one CID, 1 consecutive CIDs from the last field, 2
    // CIDs starting at table[last field]; 3 is a kind the lookup never matches.
    const Kx_CMapRange ranges[] = {
        {0x20, 0x20, 0, 500},     // a single CID
        {0x41, 0x5A, 1, 100},     // CIDs 100..125 from code 0x41
        {0x100, 0x10F, 2, 1},     // CIDs table[1] .. table[1] + 15
        {0x61, 0x7A, 3, 100},     // never matches
        {0x300, 0x30F, 2, 9},     // table index outside the table
        {0x400, 0x3FF, 1, 900},   // high below low
        {0x7FFFFF00, 0x7FFFFFFF, 1, 0x7FFFFFF0},  // sums past 32 bits
    };
    const int32_t table[] = {0, 1000};
    const Kx_CMap base = {nullptr, 2, 7, ranges, 2, table};
    const Kx_CMap child = {const_cast<Kx_CMap*>(&base), 1, 0, nullptr, 0, nullptr};
    struct Case {
        int32_t cid;
        int32_t code;
    };
    // CID 125 is 25 past 100, so code 0x41 + 25 = 0x5A; CID 1015 is 15 past table[1] = 1000, so
    // 0x100 + 15 = 0x10F, and 1016 is past the range's 16 codes; 900 lies in a range whose high is
    // below its low; 0x7FFFFFF0 resolves to its range's first code although later codes there
    // would pass 32 bits.
    const Case cases[] = {{500, 0x20}, {100, 0x41}, {125, 0x5A}, {126, -1}, {99, -1}, {1000, 0x100},
                          {1015, 0x10F}, {1016, -1}, {900, -1}, {0x7FFFFFF0, 0x7FFFFF00}, {-5, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(Kx_LookupCMap(&base, c.cid), c.code) << c.cid;
        // child has no ranges of its own, yet gives the same answers because lookup goes to the
        // end of the parent chain.
        EXPECT_EQ(Kx_LookupCMap(&child, c.cid), c.code) << "the chain's last CMap is searched: " << c.cid;
    }
    EXPECT_EQ(Kx_LookupCMap(nullptr, 100), -1);

    // Each names the other as parent, so the chain has no end; both hold ranges that would match
    // CID 100, yet the lookup gives -1.
    Kx_CMap loopA = {nullptr, 1, 7, ranges, 2, table};
    Kx_CMap loopB = {&loopA, 1, 7, ranges, 2, table};
    loopA.parent = &loopB;
    EXPECT_EQ(Kx_LookupCMap(&loopA, 100), -1) << "a loop of parents has no last CMap";
}

TEST(ContentWriter, TextBlockWithOneAndTwoByteCodes)
{
    const Kx_CMapRange twoByteRange = {0x0100, 0x01FF, 1, 7};
    const Kx_CMap twoByte = {nullptr, 2, 1, &twoByteRange, 0, nullptr};
    const Kx_Font twoByteFont = {&twoByte};
    Tree tree;
    // Item kind 1 is an adjustment, written with five decimals; 0x142 has no code in the one-byte
    // identity CMap, so it is dropped from the TJ array.
    Kx_TextNode* one = tree.Text(&contenttest::kIdentityFont, "F1", 12, {1, 0, 0, 1, 10, 20},
                                 {{0, 0x41, 0}, {1, 0, -250.5}, {0, 0x142, 0}, {0, 0x42, 0}}, Gray(0));
    // The two-byte CMap maps CIDs from 7 onward to codes from 0x0100: CID 9 becomes <0102>, while
    // CID 6, below 7, has no code and is dropped. With no fill colour given, no colour operator
    // precedes the second text state.
    Kx_TextNode* two = tree.Text(&twoByteFont, "F2", 9.5, {2, 0, 0, 2, 0, 0}, {{0, 9, 0}, {0, 6, 0}});
    two->text.renderMode = 2;
    // scale is written as a percentage, 0.5 giving 50 Tz.
    two->text.scale = 0.5;
    const std::string written = Write(tree.Parent(Kx_DisplayTextBlock, {one, two}));
    const std::string textState1 =
        "0.000000 Tc 0.000000 Tw 100.000000 Tz 0.000000 TL 0 Tr 0.000000 Ts /F1 12.000000 Tf\n";
    const std::string textState2 =
        "0.000000 Tc 0.000000 Tw 50.000000 Tz 0.000000 TL 2 Tr 0.000000 Ts /F2 9.500000 Tf\n";
    EXPECT_EQ(written, kStart + "BT\n" + kStroke1 + "0.000000 g " + textState1 +
                           "1.000000 0.000000 0.000000 1.000000 10.000000 20.000000 Tm "
                           "[<41>-250.50000 <42>] TJ\n" +
                           kStroke1 + textState2 +
                           "2.000000 0.000000 0.000000 2.000000 0.000000 0.000000 Tm [<0102>] TJ\nET\n");
}

TEST(ContentWriter, TextWithoutFontLeavesGlyphsOut)
{
    Tree tree;
    Kx_TextNode* text = tree.Text(nullptr, "F1", 10, {1, 0, 0, 1, 0, 0}, Tree::Glyphs("AB"));
    const std::string written = Write(text);
    // With no font no CID can be turned into a code, so the TJ array is empty.
    EXPECT_NE(written.find("Tm [] TJ\n"), std::string::npos) << written;
}

TEST(ContentWriter, TextBoxWithAndWithoutBackground)
{
    for (int transparent : {0, 1}) {
        Tree tree;
        Kx_TextNode* line = tree.Text(&contenttest::kIdentityFont, "F1", 10, {1, 0, 0, 1, 0, 0}, Tree::Glyphs("A"));
        const std::string written = Write(tree.TextBox(50, 60, 10, 20, transparent, {line}));
        // For these corners the background rectangle starts at the first corner with a 40 by 40
        // size; transparent boxes skip it.
        const std::string background = transparent ? "" : "1 1 1 rg\n50.000000 60.000000 40.000000 40.000000 re f\n";
        const std::string prefix = kStart + "%textboxstart\nq\n" + background + "BT\n0 0 0 rg\n";
        EXPECT_EQ(written.substr(0, prefix.size()), prefix) << transparent;
        EXPECT_NE(written.find("[<41>] TJ\nET\nQ\n%textboxend\n"), std::string::npos) << written;
    }
}

TEST(ContentWriter, LinksWrappersAndEmptyNodes)
{
    Tree tree;
    Kx_DisplayList* linked = tree.List(tree.Shading("Sh1"));
    Kx_DisplayNode* wrapper = tree.Parent(Kx_DisplayWrapper, {tree.Shading("Sh2"), tree.Shading("Sh3")});
    // Writes only the linked list's root and the wrapper's first child: empty nodes, unknown kinds
    // 12 and -1, a null link and a link to a list with no root add nothing.
    Kx_DisplayNode* root = tree.Group({tree.Link(linked), tree.Node(Kx_DisplayEmpty), wrapper, tree.Node(12),
                                       tree.Node(-1), tree.Link(nullptr), tree.Link(tree.List(nullptr))});
    EXPECT_EQ(Write(root), kStart + "q \n/Sh1 sh\n/Sh2 sh\nQ \n") << "a wrapper writes its first child only";
    // A null root writes only the leading colour space.
    EXPECT_EQ(Write(nullptr), kStart);
}

TEST(ContentWriter, LoopsAndDeepTreesEndWithAnError)
{
    Tree tree;
    Kx_LinkNode* link = tree.Link(nullptr);
    // The wrapper holds the link whose list is the wrapper itself, so following the link never
    // ends; the depth limit stops it.
    Kx_DisplayList* list = tree.List(tree.Parent(Kx_DisplayWrapper, {link}));
    link->list = list;
    std::string error;
    Write(link, &error);
    EXPECT_EQ(error, "rangecheck: display tree too deep");

    Kx_DisplayNode* deep = tree.Shading("Sh");
    // Nested Kx_MaxDisplayDepth + 5 groups deep, the shading at the bottom is never reached, so no
    // sh is written.
    for (int i = 0; i < Kx_MaxDisplayDepth + 5; ++i)
        deep = tree.Group({deep});
    const std::string written = Write(deep, &error);
    EXPECT_EQ(error, "rangecheck: display tree too deep");
    EXPECT_EQ(written.find("sh"), std::string::npos);

    Kx_DisplayNode* looped = tree.Group({});
    Kx_DisplayNode* child = tree.Node(Kx_DisplayEmpty);
    looped->firstChild = child;
    // The depth never grows here, so it is the limit on node count that ends the walk.
    child->nextSibling = child;  // a sibling list that never ends
    Write(looped, &error);
    EXPECT_EQ(error, "rangecheck: display tree too large");
}

TEST(ContentWriter, GraphicsStateResourceWrittenOnChangeAndRestoredAfterQ)
{
    Tree tree;
    // A blank in a name is written as #20.
    Kx_GStateResource* a = tree.GState("GS a");  // the blank is escaped
    Kx_GStateResource* b = tree.GState("GS2");
    Kx_ShadingNode* first = tree.Shading("Sh");
    first->gstate = a;
    Kx_ShadingNode* same = tree.Shading("Sh");
    same->gstate = a;
    Kx_ShadingNode* inner = tree.Shading("Sh");
    inner->gstate = b;
    Kx_ShadingNode* after = tree.Shading("Sh");
    after->gstate = a;
    Kx_ShadingNode* again = tree.Shading("Sh");
    again->gstate = b;
    Kx_DisplayNode* root = tree.Group({first, same, tree.Group({inner}), after, again});
    // "same" repeats no gs since the state already holds a; the inner group's Q restores a, so
    // "after" needs none either, while "again" writes /GS2 gs once more.
    EXPECT_EQ(Write(root), kStart + "q \n/GS#20a gs\n/Sh sh\n/Sh sh\nq \n/GS2 gs\n/Sh sh\nQ \n/Sh sh\n"
                                    "/GS2 gs\n/Sh sh\nQ \n");
}

TEST(ContentWriter, ImageNode)
{
    Tree tree;
    Kx_ImageNode* image = tree.Image("Im(1)");
    image->fillColor = Gray(0.5);
    // Parentheses in the name are escaped as #28 and #29; the fill colour precedes Do.
    EXPECT_EQ(Write(image), kStart + "0.500000 g /Im#281#29 Do \n");
}

TEST(ContentWriter, InlineImages)
{
    Tree tree;
    // Data only, never the room after it.
    Kx_InlineImageNode* rgb = tree.InlineImage(2, 1, 3, 8, std::string("\x01\x02\x03\x04\x05\x06", 6), 100);
    contenttest::SetText(rgb->image.spaceName, "DeviceRGB");
    // Three components give three [0 1] pairs in /D, and only the six sample bytes appear between
    // ID and EI.
    EXPECT_EQ(Write(rgb), kStart +
                              "BI\n/W 2\n/H 1\n/BPC 8\n"
                              "/D [ 0.000000 1.000000 0.000000 1.000000 0.000000 1.000000 ]\n"
                              "/CS /DeviceRGB\nID\n\x01\x02\x03\x04\x05\x06\nEI\n");

    // /Decode never reads past the values it holds.
    Kx_InlineImageNode* wide = tree.InlineImage(1, 1, 20, 8, std::string(20, 'x'));
    // Twenty components plus an alpha channel would need more decode values than the node holds,
    // so at most Kx_MaxColorComponents are written.
    wide->image.alphaCount = 1;
    std::string written = Write(wide);
    // "/D [ " holds two blanks and each value is followed by one, so blanks minus 2 counts the
    // values.
    const size_t open = written.find("/D [ "), close = written.find("]\n", open);
    int values = 0;
    for (size_t i = open; i < close; ++i)
        values += written[i] == ' ';
    EXPECT_EQ(values - 2, Kx_MaxColorComponents);
    // A negative component count writes an empty /D array.
    Kx_InlineImageNode* negative = tree.InlineImage(1, 1, -7, 8, "x");
    EXPECT_NE(Write(negative).find("/D [ ]\n"), std::string::npos);

    // A mask: colours first, the decode pair, the samples inverted in the
    // text and left as they were in the buffer.
    Kx_InlineImageNode* mask = tree.InlineImage(8, 2, 1, 1, std::string("\x0F\xF0", 2), 5);
    // With decodePair the mask writes one [0 1] pair and /IM true; each sample byte is
    // complemented in the text, 0x0F as 0xF0, while the buffer itself is left as it was, which the
    // check below confirms.
    mask->image.mask = 1;
    mask->image.decodePair = 1;
    mask->fillColor = Rgb(1, 0, 0);
    EXPECT_EQ(Write(mask), kStart + "1 0 0  rg BI\n/W 8\n/H 2\n/BPC 1\n/D [0.000000 1.000000]\n/IM true\nID\n"
                                    "\xF0\x0F\nEI\n");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mask->image.samples->base), 2), std::string("\x0F\xF0", 2));

    // Mask flag with three components is no mask.
    Kx_InlineImageNode* notMask = tree.InlineImage(1, 1, 3, 8, "abc");
    // The mask flag is ignored for three components: no /IM, and the samples are written
    // unchanged.
    notMask->image.mask = 1;
    written = Write(notMask);
    EXPECT_EQ(written.find("/IM"), std::string::npos);
    EXPECT_NE(written.find("ID\nabc\nEI\n"), std::string::npos);

    Kx_InlineImageNode* empty = tree.InlineImage(0, 0, 1, 8, "");
    // A null sample buffer writes no data between the line break after ID and the one before EI.
    empty->image.samples = nullptr;
    EXPECT_NE(Write(empty).find("ID\n\nEI\n"), std::string::npos);
}

// Operand counts of the operators the writer makes (-1: any number).
const std::map<std::string, int> kOperands = {
    {"q", 0},  {"Q", 0},  {"cm", 6}, {"w", 1},  {"J", 1},  {"j", 1},   {"M", 1},  {"d", 2},  {"m", 2},
    {"l", 2},  {"c", 6},  {"h", 0},  {"re", 4}, {"f", 0},  {"f*", 0},  {"S", 0},  {"s", 0},  {"B", 0},
    {"B*", 0}, {"b", 0},  {"b*", 0}, {"n", 0},  {"W", 0},  {"g", 1},   {"G", 1},  {"rg", 3}, {"RG", 3},
    {"k", 4},  {"K", 4},  {"cs", 1}, {"CS", 1}, {"sc", -1}, {"SC", -1}, {"scn", -1}, {"SCN", -1},
    {"gs", 1}, {"Do", 1}, {"sh", 1}, {"BT", 0}, {"ET", 0}, {"Tc", 1},  {"Tw", 1}, {"Tz", 1}, {"TL", 1},
    {"Tr", 1}, {"Ts", 1}, {"Tf", 2}, {"Tm", 6}, {"TJ", 1},
};

// Reads `content` with the engine's lexer: every operator is known and has
// its operands; an array counts as one operand; an inline image's
// dictionary runs from BI to ID and its `dataLength` bytes are stepped over.
// Returns the operators in order.
std::vector<std::string> ReadBack(const std::string& content, const std::vector<size_t>& dataLengths)
{
    // The content is read as a stream through the engine's own lexer rather than compared as text,
    // so any operand the lexer splits or merges differently is caught.
    Kx_Stream* stream = enginetest::OpenReadBytes(content);
    std::vector<std::string> operators;
    unsigned char buf[256];
    int operands = 0;
    int arrayDepth = 0;
    size_t image = 0;
    // The guard bounds the loop if the lexer never reports end of file.
    for (int guard = 0; guard < 100000; ++guard) {
        int len = 0;
        const Kx_Token token = Kx_Lex(stream, buf, sizeof buf, &len);
        if (token == Kx_TokEOF) break;
        EXPECT_NE(token, Kx_TokError) << "at operator " << operators.size();
        // An array is one operand: tokens inside it are skipped, and its closing bracket at depth
        // 0 counts once.
        if (token == Kx_TokOpenArray) ++arrayDepth;
        if (token == Kx_TokCloseArray) {
            --arrayDepth;
            if (arrayDepth == 0) ++operands;
        }
        if (arrayDepth > 0 || token == Kx_TokCloseArray) continue;
        if (token != Kx_TokKeyword && token != Kx_TokTrue) {
            ++operands;
            continue;
        }
        const std::string word(reinterpret_cast<char*>(buf), static_cast<size_t>(len));
        // true is the value of /IM and counts as an operand, not an operator.
        if (token == Kx_TokTrue) {
            ++operands;
            continue;
        }
        operators.push_back(word);
        // Keys and values after BI are counted as operands so ID can check they come in pairs; the
        // rgb image in InlineImages, for one, has five pairs.
        if (word == "BI") {
            operands = 0;
            continue;
        }
        if (word == "ID") {
            EXPECT_EQ(operands % 2, 0) << "inline image dictionary: pairs";
            EXPECT_LT(image, dataLengths.size());
            // After the single white-space byte, exactly the known data length is read, so sample
            // bytes that look like ID or EI are never lexed.
            Kx_ReadByte(stream);  // the one white-space byte after ID
            std::string data(image < dataLengths.size() ? dataLengths[image++] : 0, '\0');
            EXPECT_EQ(Kx_Read(stream, data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
            operands = 0;
            continue;
        }
        if (word == "EI") {
            operands = 0;
            continue;
        }
        const auto known = kOperands.find(word);
        EXPECT_NE(known, kOperands.end()) << word;
        // Operators marked -1, the sc and scn family, take any operand count.
        if (known != kOperands.end() && known->second >= 0) {
            EXPECT_EQ(operands, known->second) << word << " at operator " << operators.size();
        }
        operands = 0;
    }
    EXPECT_EQ(operands, 0) << "operands left without an operator";
    Kx_DropStream(stream);
    return operators;
}

TEST(ContentWriter, EveryKindReadsBackThroughTheLexer)
{
    Tree tree;
    Kx_PathNode* clip = tree.Path(contenttest::RectSlots(0, 0, 10, 10), Kx_PaintNone, NoColor());
    clip->clip = 1;
    Kx_PathNode* dashed = tree.Path(contenttest::Slots({{Kx_PathMoveTo, {0, 5}}, {Kx_PathLineTo, {10, 5}}}),
                                    Kx_PaintStroke, NoColor(), Cmyk(0, 0, 0, 1));
    tree.Dash(&dashed->stroke, {2, 1}, 0);
    dashed->gstate = tree.GState("GS1");
    Kx_TextNode* line = tree.Text(&contenttest::kIdentityFont, "Helv", 10, {1, 0, 0, 1, 0, 0},
                                  {{0, 'H', 0}, {1, 0, 120}, {0, 'i', 0}}, Rgb(0, 0, 1));
    line->strokeColor = contenttest::Pattern("", "P0");
    Kx_InlineImageNode* inlineImage = tree.InlineImage(2, 1, 3, 8, "ID EI\n", 3);  // data that looks like syntax
    Kx_InlineImageNode* mask = tree.InlineImage(8, 1, 1, 1, "\x80", 0);
    mask->image.mask = 1;
    Kx_ImageNode* image = tree.Image("Im1");
    image->strokeColor = contenttest::Named(Kx_DeviceCMYK, "CS0", {0.1, 0.2, 0.3, 0.4});
    Kx_DisplayNode* root = tree.Group({
        tree.Transform(1, 0, 0, 1, 5, 5),
        tree.Group({clip, tree.Shading("Sh1")}),
        dashed,
        tree.Parent(Kx_DisplayTextBlock, {line}),
        tree.TextBox(0, 0, 50, 20, 0, {line}),
        inlineImage,
        mask,
        image,
    });
    const std::string content = Write(root);
    // The inline image's data is the six bytes "ID EI\n" and the mask's is one byte; the three
    // spare bytes must not be written, or the read would fall out of step.
    const std::vector<std::string> operators = ReadBack(content, {6, 1});
    // Pins the order of every operator for each node kind: the leading cs, each group's q and Q,
    // stroke state before colours, colours before the text state, and the text box's background
    // and text inside their own q and Q.
    const std::vector<std::string> expected = {
        "cs", "q", "cm", "q", "w", "J", "j", "M", "d", "m", "l", "l", "l", "h", "W", "n", "sh", "Q",
        "gs", "w", "J", "j", "M", "d", "K", "m", "l", "S",
        "BT", "w", "J", "j", "M", "d", "rg", "CS", "SCN", "Tc", "Tw", "Tz", "TL", "Tr", "Ts", "Tf", "Tm", "TJ", "ET",
        "q", "rg", "re", "f", "BT", "rg", "w", "J", "j", "M", "d", "rg", "CS", "SCN", "Tc", "Tw", "Tz", "TL", "Tr", "Ts",
        "Tf", "Tm", "TJ", "ET", "Q",
        "BI", "ID", "EI", "CS", "SCN", "BI", "ID", "EI",
        "CS", "SC", "Do", "Q"};
    EXPECT_EQ(operators, expected) << content;
}

}  // namespace
