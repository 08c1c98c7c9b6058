// Matrices, rectangles from box arrays, and the font glue.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <limits>
#include <string>

#include "kx_geometry.h"
#include "xref_test_util.h"

namespace {

TEST(Geometry, RotationFollowsTheMatrix)
{
    Kx_Matrix m{9, 9, 9, 9, 9, 9};
    Kx_IdentityMatrix(&m);
    EXPECT_EQ(m.m1, 1.0);
    EXPECT_EQ(m.m2, 0.0);
    EXPECT_EQ(m.m3, 0.0);
    EXPECT_EQ(m.m4, 1.0);
    EXPECT_EQ(m.m5, 0.0);
    EXPECT_EQ(m.m6, 0.0);

    Kx_RotateMatrix(&m, 0);
    EXPECT_EQ(m.m1, 1.0);
    EXPECT_EQ(m.m2, 0.0);
    EXPECT_EQ(m.m3, 0.0);
    EXPECT_EQ(m.m4, 1.0);

    // By 90: the cosine is computed, about 6.1e-17, not rounded to 0.
    Kx_RotateMatrix(&m, 90);
    EXPECT_EQ(m.m1, std::cos(3.141592653589793 / 2));
    EXPECT_NE(m.m1, 0.0);
    EXPECT_NEAR(m.m1, 6.1e-17, 1e-18);
    EXPECT_EQ(m.m2, 1.0);
    EXPECT_EQ(m.m3, -1.0);
    EXPECT_EQ(m.m4, m.m1);
    EXPECT_EQ(m.m5, 0.0);
    EXPECT_EQ(m.m6, 0.0);

    // A rotation applies after what the matrix already does, translation
    // included: (1, 0) moved by (10, 20) and turned by 90 lands at (-20, 11).
    Kx_Matrix moved{1, 0, 0, 1, 10, 20};
    Kx_RotateMatrix(&moved, 90);
    const double x = moved.m1 * 1 + moved.m3 * 0 + moved.m5;
    const double y = moved.m2 * 1 + moved.m4 * 0 + moved.m6;
    EXPECT_NEAR(x, -20, 1e-12);
    EXPECT_NEAR(y, 11, 1e-12);

    // Two turns by 30 make one by 60.
    Kx_Matrix twice;
    Kx_IdentityMatrix(&twice);
    Kx_RotateMatrix(&twice, 30);
    Kx_RotateMatrix(&twice, 30);
    Kx_Matrix once;
    Kx_IdentityMatrix(&once);
    Kx_RotateMatrix(&once, 60);
    EXPECT_NEAR(twice.m1, once.m1, 1e-15);
    EXPECT_NEAR(twice.m2, once.m2, 1e-15);
    EXPECT_NEAR(twice.m3, once.m3, 1e-15);
    EXPECT_NEAR(twice.m4, once.m4, 1e-15);
}

TEST(Geometry, RectangleFromArray)
{
    struct Case {
        const char* array;
        Kx_Rect rect;
    };
    const Case cases[] = {
        {"[0 0 612 792]", {0, 0, 612, 792}},
        {"[612 792 0 0]", {0, 0, 612, 792}},
        {"[10 20]", {0, 0, 10, 20}},
        {"[]", {0, 0, 0, 0}},
        {"[-5.5 10 5 -10.25]", {-5.5, -10.25, 5, 10}},
        {"[100 100 500 700 9]", {100, 100, 500, 700}},
        {"[/a (b) 3 0 R 7]", {0, 0, 0, 7}},
        {"[1 2 [3] << >>]", {0, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.array);
        xreftest::ObjectPtr array = xreftest::Parse(c.array);
        ASSERT_TRUE(Kx_IsArray(array.get()));
        const Kx_Rect rect = Kx_RectFromArray(static_cast<Kx_Array*>(array.get()));
        EXPECT_EQ(rect.x0, c.rect.x0);
        EXPECT_EQ(rect.y0, c.rect.y0);
        EXPECT_EQ(rect.x1, c.rect.x1);
        EXPECT_EQ(rect.y1, c.rect.y1);
    }

    const Kx_Rect none = Kx_RectFromArray(nullptr);
    EXPECT_EQ(none.x1, 0.0);

    // An infinite or not-a-number value reads as 0, so no later integer
    // conversion meets it.
    xreftest::ObjectPtr array = xreftest::Parse("[0 0 1 50]");
    ASSERT_TRUE(Kx_IsArray(array.get()));
    auto* items = static_cast<Kx_Array*>(array.get());
    Kx_DropObject(items->items[0]);
    items->items[0] = new Kx_Numeric(std::numeric_limits<double>::quiet_NaN());
    Kx_DropObject(items->items[2]);
    items->items[2] = new Kx_Numeric(std::numeric_limits<double>::infinity());
    const Kx_Rect rect = Kx_RectFromArray(items);
    EXPECT_EQ(rect.x0, 0.0);
    EXPECT_EQ(rect.x1, 0.0);
    EXPECT_EQ(rect.y1, 50.0);
}

TEST(FontGlue, StartedFlagAndFreeTypeHandle)
{
    Kx_InitFonts();
    EXPECT_EQ(Kx_FontsStarted, 1);
    Kx_InitFonts();
    EXPECT_EQ(Kx_FontsStarted, 1);

    // No handle: nothing to do.
    ASSERT_EQ(Kx_FreeTypeLibrary, nullptr);
    EXPECT_EQ(Kx_DropFreeType(), nullptr);

    // A handle some component left is released once (the leak checker would
    // report a handle left behind).
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    Kx_FreeTypeLibrary = library;
    EXPECT_EQ(Kx_DropFreeType(), nullptr);
    EXPECT_EQ(Kx_FreeTypeLibrary, nullptr);
    EXPECT_EQ(Kx_DropFreeType(), nullptr);
}

}  // namespace
