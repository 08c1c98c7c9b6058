// A page flagged as modified is saved with contents regenerated from its
// display tree: a red filled square, a dashed stroke, text in a standard
// font, an image XObject, an inline image and a shading, rendered by
// pdftoppm and found at their places; the old contents gone; the saved
// stream read back by the engine equal to the writer's text; qpdf content.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "content_tree.h"
#include "kx_content.h"
#include "kx_document.h"
#include "load_fixtures.h"
#include "test_support.h"

using contenttest::Gray;
using contenttest::NoColor;
using contenttest::Rgb;
using contenttest::Tree;
using testsupport::RunProcess;
using testsupport::TempDir;

namespace {

// Matches the MediaBox edge, so at pdftoppm's -r 72 the raster is 200 by 200 and Raster::At takes
// page points directly as pixel coordinates.
constexpr int kPageSize = 200;  // points, and pixels at 72 dpi

// One page with resources for every node kind and old contents that paint
// the whole page blue.
std::string PageFile(const std::string& contentsEntry = "/Contents 4 0 R")
{
    loadtest::PdfWriter pdf;
    pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // contentsEntry is spliced in as given, so a case can pass an empty string to leave the page
    // without /Contents, or name an object that is never written; GS1, Im1, Sh1 and F1 are the
    // names PageTree's nodes refer to.
    pdf.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + contentsEntry +
                      " /Resources << /ExtGState << /GS1 6 0 R >> /XObject << /Im1 7 0 R >>"
                      " /Shading << /Sh1 8 0 R >> /Font << /F1 9 0 R >> >> >>");
    // The old stream paints the whole page, so a pixel no new node covers turns white only if Save
    // replaced it, which the probe at (100, 180) relies on.
    pdf.Stream(4, "", "0 0 1 rg 0 0 200 200 re f");
    pdf.Object(6, "<< /Type /ExtGState /CA 1 /ca 1 >>");
    // 2 x 2: red, green over blue, white.
    pdf.Stream(7, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
               std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12));
    // An axial shading from x 70 to x 130 with a linear function: at x 100, t is 0.5, giving (0.5,
    // 0, 0.5), about 0x800080, the colour the middle probe expects.
    pdf.Object(8, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [70 0 130 0] /Extend [true true]"
                  " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>");
    // A standard Type1 font with no embedded program, so pdftotext can map the codes back to text
    // through WinAnsiEncoding.
    pdf.Object(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    pdf.StartXref(pdf.ClassicAll(10, "/Root 1 0 R"));
    return pdf.bytes;
}

// The page's drawing: every kind the writer has.
Kx_DisplayNode* PageTree(Tree& tree)
{
    using contenttest::RectSlots;
    // Filled red from (10,10) to (60,60); the probes at (35,35) and (58,58) fall inside and
    // (62,62) just outside.
    Kx_PathNode* square = tree.Path(RectSlots(10, 10, 60, 60), Kx_PaintFill, Rgb(1, 0, 0));

    // With width 6 the line covers y 97 to 103, so y 106 must stay white; dash 10 on, 10 off from
    // phase 0 inks x in [10,20), [30,40), ... and leaves [20,30), [40,50), ... blank, hence probes
    // at x = 15, 35, ... and 10 further on.
    Kx_PathNode* dashed = tree.Path(contenttest::Slots({{Kx_PathMoveTo, {10, 100}}, {Kx_PathLineTo, {190, 100}}}),
                                    Kx_PaintStroke, NoColor(), Gray(0));
    dashed->stroke.lineWidth = 6;
    tree.Dash(&dashed->stroke, {10, 10}, 0);
    // GS1 sets both alpha values to 1, so the gs operator is exercised without changing any probed
    // colour.
    dashed->gstate = tree.GState("GS1");

    // kIdentityFont maps each byte to the same CID, so "HI" is written as the same two one-byte
    // codes, at size 40 with the baseline at (10, 140).
    Kx_TextNode* text = tree.Text(&contenttest::kIdentityFont, "F1", 40, {1, 0, 0, 1, 10, 140}, Tree::Glyphs("HI"),
                                  Gray(0));

    // The image's unit square scaled by 40 and moved to (140, 10) covers x 140..180 and y 10..50;
    // each of the 2 by 2 samples is 20 pixels square and the first row is the top one, so y 40
    // probes the top samples and y 20 the bottom ones.
    Kx_DisplayNode* image = tree.Group({tree.Transform(40, 0, 0, 40, 140, 10), tree.Image("Im1")});

    // The 64 spare bytes after the samples must not reach the stream; only the 6 sample bytes
    // belong between ID and EI.
    Kx_InlineImageNode* inlineImage =
        tree.InlineImage(2, 1, 3, 8, std::string("\x00\xFF\x00\x00\x00\xFF", 6), 64);  // green, blue
    contenttest::SetText(inlineImage->image.spaceName, "DeviceRGB");
    // Scaled by 20 at (80, 140), the two samples cover x 80..90 and 90..100 at y 140..160, where
    // the probes at x 85 and 95 look.
    Kx_DisplayNode* inlined = tree.Group({tree.Transform(20, 0, 0, 20, 80, 140), inlineImage});

    // With clip set and no paint the path only narrows the clip to x 70..130, y 10..60, so the
    // shading fills just that rectangle and (100, 65) stays white; the group's q and Q keep the
    // clip from reaching later nodes.
    Kx_PathNode* clip = tree.Path(RectSlots(70, 10, 130, 60), Kx_PaintNone, NoColor());
    clip->clip = 1;
    Kx_DisplayNode* shading = tree.Group({clip, tree.Shading("Sh1")});

    // The text node sits under a text block so it is written inside BT and ET; children paint in
    // the order listed.
    return tree.Group({square, dashed, tree.Parent(Kx_DisplayTextBlock, {text}), image, inlined, shading});
}

// rgb holds PPM P6 samples: rows from the top, three bytes per pixel.
struct Raster {
    int width = 0;
    int height = 0;
    std::string rgb;
    // The pixel at page point (x, y), origin lower left.
    uint32_t At(int x, int y) const
    {
        // Rows run top down while page y runs bottom up, so y is flipped: with height 200, At(0,
        // 0) reads row 199 at byte (199 * 200 + 0) * 3 = 119400.
        const size_t at = (static_cast<size_t>(height - 1 - y) * width + x) * 3;
        // Each char goes through uint8_t first so bytes of 0x80 and above are not sign-extended
        // before being packed as 0xRRGGBB.
        return uint32_t(uint8_t(rgb[at])) << 16 | uint32_t(uint8_t(rgb[at + 1])) << 8 | uint8_t(rgb[at + 2]);
    }
};

Raster Render(const std::string& pdf, const std::string& prefix)
{
    // -singlefile names the output prefix.ppm with no page number, and -aaVector no turns off
    // vector anti-aliasing so edges are hard and probes near them read pure colours.
    const testsupport::ProcessResult result =
        RunProcess({"pdftoppm", "-r", "72", "-singlefile", "-aaVector", "no", pdf, prefix});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "") << "the renderer found nothing to complain about";
    const std::string ppm = testsupport::ReadFile(prefix + ".ppm");
    Raster raster;
    size_t pos = 0;
    // Skips white space, then takes the run up to the next white space; pos is left on the byte
    // just after the token.
    auto word = [&]() {
        while (pos < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[pos]))) ++pos;
        const size_t start = pos;
        while (pos < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[pos]))) ++pos;
        return ppm.substr(start, pos - start);
    };
    // Anything but a binary PPM leaves width and height at zero, which the size assertions in the
    // test then report.
    if (word() != "P6") return raster;
    raster.width = std::stoi(word());
    raster.height = std::stoi(word());
    // The maximum value is read but not checked; the size check below holds only for one byte per
    // channel.
    word();  // maximum value
    // The header ends with one white-space byte, which pos sits on; the samples are taken raw
    // after it because their first bytes may themselves look like white space.
    raster.rgb = ppm.substr(pos + 1);
    EXPECT_EQ(raster.rgb.size(), size_t(raster.width) * raster.height * 3);
    return raster;
}

// Each channel within `tolerance` of the expected colour.
::testing::AssertionResult Near(uint32_t pixel, uint32_t expected, int tolerance = 24)
{
    for (int shift : {16, 8, 0}) {
        const int a = (pixel >> shift) & 0xFF, b = (expected >> shift) & 0xFF;
        if (a - b > tolerance || b - a > tolerance)
            return ::testing::AssertionFailure() << std::hex << "pixel 0x" << pixel << ", expected 0x" << expected;
    }
    return ::testing::AssertionSuccess();
}

bool HaveTools()
{
    return testsupport::HaveTool("pdftoppm") && testsupport::HaveTool("qpdf") && testsupport::HaveTool("pdftotext");
}

// Opens `input` with `password`, flags its page as modified with the page
// tree, saves to `output`; the writer's text for the page in *written.
void RewritePage(const std::string& input, const std::string& password, const std::string& output,
                 std::string* written)
{
    // tree, list and state are locals whose addresses the page holds, so they stay alive across
    // Save and the second write below.
    Tree tree;
    Kx_DisplayList list{PageTree(tree)};
    Kx_ContentState state;
    Kx_InitContentState(&state);
    Kx_Document doc;
    ASSERT_EQ(doc.Open(input.c_str(), -1, password.c_str()), 0);
    ASSERT_EQ(doc.GetPageCount(), 1);
    Kx_PageRecord* page = doc.GetPage(0);
    page->displayTree = &list;
    page->contentState = &state;
    // A modified page with a display tree and content state is what makes Save regenerate its
    // contents; Save clears the flag afterwards.
    page->modified = true;
    ASSERT_EQ(doc.Save(output.c_str(), 0), 0);
    EXPECT_FALSE(page->modified);

    // The same list written again from a fresh state, with the page, gives the exact text Save
    // should have stored; Kx_WriteContent returns a null error on success.
    Kx_ContentState again;
    Kx_InitContentState(&again);
    Kx_ContentText text;
    ASSERT_EQ(Kx_WriteContent(&text, &again, page, &list, nullptr), nullptr);
    *written = text.Bytes();
}

// The saved page's content stream as the engine reads it.
std::string SavedContents(const std::string& path, const std::string& password)
{
    Kx_Document saved;
    EXPECT_EQ(saved.Open(path.c_str(), -1, password.c_str()), 0);
    if (saved.GetPageCount() != 1) return "(no page)";
    Kx_Object* contents = Kx_Dict::Get(saved.GetPage(0)->page, "Contents");
    if (!Kx_IsIndirect(contents)) return "(no reference)";
    return loadtest::StreamData(saved.xref, Kx_ToObjectNumber(contents), Kx_ToGeneration(contents));
}

TEST(ContentRender, ModifiedPageIsSavedWithItsDisplayTreeAndRenders)
{
    if (!HaveTools()) GTEST_SKIP() << "pdftoppm, pdftotext or qpdf missing";
    TempDir dir;
    testsupport::WriteFile(dir.file("in.pdf"), PageFile());
    std::string written;
    RewritePage(dir.file("in.pdf"), "", dir.file("out.pdf"), &written);
    const testsupport::ProcessResult check = RunProcess({"qpdf", "--check", dir.file("out.pdf")});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_EQ(SavedContents(dir.file("out.pdf"), ""), written);

    const Raster raster = Render(dir.file("out.pdf"), dir.file("page"));
    ASSERT_EQ(raster.width, kPageSize);
    ASSERT_EQ(raster.height, kPageSize);
    EXPECT_TRUE(Near(raster.At(100, 180), 0xFFFFFF)) << "the old blue contents are gone";
    EXPECT_TRUE(Near(raster.At(35, 35), 0xFF0000)) << "red square";
    EXPECT_TRUE(Near(raster.At(58, 58), 0xFF0000)) << "red square";
    EXPECT_TRUE(Near(raster.At(62, 62), 0xFFFFFF)) << "outside the red square";
    // x runs 15, 35, ..., 175, so the last gap probed is at 185, inside [180, 190).
    for (int x = 15; x < 190; x += 20) {
        EXPECT_TRUE(Near(raster.At(x, 100), 0x000000)) << "dash at " << x;
        EXPECT_TRUE(Near(raster.At(x + 10, 100), 0xFFFFFF)) << "gap at " << x + 10;
        EXPECT_TRUE(Near(raster.At(x, 106), 0xFFFFFF)) << "line width 6 at " << x;
    }
    // Counts near-black pixels, with a wider tolerance for soft glyph edges, in the 60 by 40 box x
    // 10..69, y 135..174; 200 of those 2400 pixels show glyphs were drawn without depending on the
    // font's exact shapes.
    int inked = 0;
    for (int x = 10; x < 70; ++x)
        for (int y = 135; y < 175; ++y)
            inked += Near(raster.At(x, y), 0x000000, 64) ? 1 : 0;
    EXPECT_GT(inked, 200) << "the text's glyphs";
    EXPECT_TRUE(Near(raster.At(150, 40), 0xFF0000)) << "image, top left";
    EXPECT_TRUE(Near(raster.At(170, 40), 0x00FF00)) << "image, top right";
    EXPECT_TRUE(Near(raster.At(150, 20), 0x0000FF)) << "image, bottom left";
    EXPECT_TRUE(Near(raster.At(170, 20), 0xFFFFFF)) << "image, bottom right";
    EXPECT_TRUE(Near(raster.At(85, 150), 0x00FF00)) << "inline image, left";
    EXPECT_TRUE(Near(raster.At(95, 150), 0x0000FF)) << "inline image, right";
    // The tighter tolerance of 16 catches a gradient that runs the wrong way or is not linear.
    EXPECT_TRUE(Near(raster.At(71, 35), 0xFF0000, 16)) << "shading, red end";
    EXPECT_TRUE(Near(raster.At(128, 35), 0x0000FF, 16)) << "shading, blue end";
    EXPECT_TRUE(Near(raster.At(100, 35), 0x800080, 16)) << "shading, middle";
    EXPECT_TRUE(Near(raster.At(100, 65), 0xFFFFFF)) << "shading clipped";

    // Finding "HI" in the extracted text shows the codes and the font resource survive the
    // rewrite.
    const testsupport::ProcessResult text = RunProcess({"pdftotext", dir.file("out.pdf"), "-"});
    EXPECT_NE(text.out.find("HI"), std::string::npos) << text.out;
}

// An encrypted document is saved encrypted with the new stream in it.
TEST(ContentRender, ModifiedPageOfAnEncryptedDocument)
{
    if (!HaveTools()) GTEST_SKIP() << "pdftoppm, pdftotext or qpdf missing";
    TempDir dir;
    testsupport::WriteFile(dir.file("plain.pdf"), PageFile());
    // 128-bit RC4 with AES off and user password "user"; qpdf refuses this weak scheme unless
    // --allow-weak-crypto is given.
    const testsupport::ProcessResult made =
        RunProcess({"qpdf", "--allow-weak-crypto", "--encrypt", "user", "owner", "128", "--use-aes=n", "--",
                    dir.file("plain.pdf"), dir.file("in.pdf")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::string written;
    RewritePage(dir.file("in.pdf"), "user", dir.file("out.pdf"), &written);
    const testsupport::ProcessResult check =
        RunProcess({"qpdf", "--check", "--password=user", dir.file("out.pdf")});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    // R = 3 is the standard security handler revision for 128-bit RC4, so the output keeps the
    // input's encryption.
    EXPECT_NE(check.out.find("R = 3"), std::string::npos) << check.out;
    // SavedContents opens with the user password, so the comparison is against the decrypted
    // stream.
    EXPECT_EQ(SavedContents(dir.file("out.pdf"), "user"), written);
    const testsupport::ProcessResult text =
        RunProcess({"pdftotext", "-upw", "user", dir.file("out.pdf"), "-"});
    EXPECT_NE(text.out.find("HI"), std::string::npos) << text.out << text.err;
    EXPECT_EQ(text.err, "");
}

TEST(ContentRender, FailuresOfTheRewriteEndSave)
{
    struct Case {
        const char* what;
        std::string contents;
        bool withTree;
        int result;
    };
    // Each case gives the /Contents entry spliced into the page, whether a display tree is
    // attached, and Save's expected result.
    const Case cases[] = {
        // A number beyond the table names an undefined object, which is null:
        // like no /Contents, not a failure.
        {"a /Contents reference beyond the table", "/Contents 99 0 R", true, Kx_ResultOk},
        {"no display tree: the page is not emptied", "/Contents 4 0 R", false, Kx_ResultError},
        {"no /Contents at all", "", true, Kx_ResultOk},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string bytes = PageFile(c.contents);
        Tree tree;
        Kx_DisplayList list{tree.Shading("Sh1")};
        Kx_ContentState state;
        Kx_InitContentState(&state);
        Kx_Document doc;
        // Here the document is opened from the bytes with their length, where RewritePage passes a
        // path with -1.
        ASSERT_EQ(doc.Open(bytes.data(), static_cast<int>(bytes.size()), ""), 0) << c.what;
        ASSERT_EQ(doc.GetPageCount(), 1) << c.what;
        Kx_PageRecord* page = doc.GetPage(0);
        if (c.withTree) {
            page->displayTree = &list;
            page->contentState = &state;
        }
        page->modified = true;
        EXPECT_EQ(doc.Save(dir.file("out.pdf").c_str(), 0), c.result) << c.what;
        // The modified flag is cleared even when Save fails.
        EXPECT_FALSE(page->modified) << c.what;
    }
}

}  // namespace
