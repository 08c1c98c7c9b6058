// Colour conversion: the XYZ formulas against worked values, the device
// pairs both ways, Separation and DeviceN through tint transforms, ICC-based
// colours through their alternate space and the hooks, and pixmap conversion
// checked against single-colour conversion pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "kx_color.h"
#include "kx_function.h"
#include "kx_stream.h"

namespace {

using enginetest::TakeMessage;
using enginetest::WarningCapture;

// Deleter for FunctionPtr, so a function is dropped when its owner leaves scope, including when an
// ASSERT returns from the test early. The space records below keep only raw pointers to the
// function, so the FunctionPtr must outlive them.
struct FunctionDropper {
    void operator()(Kx_Function* function) const { Kx_DropFunction(function); }
};
using FunctionPtr = std::unique_ptr<Kx_Function, FunctionDropper>;

// An exponential function of one input with exponent 1: t -> c0 + t (c1 - c0).
FunctionPtr Linear(const std::vector<double>& c0, const std::vector<double>& c1) {
    // Sets one input on the domain 0..1 and as many outputs as c0 has entries, so c1 must be at
    // least as long as c0. No range is set. Example: Linear({0, 0, 0, 0}, {0, 1, 0, 0}) at t =
    // 0.25 gives (0, 0.25, 0, 0).
    FunctionPtr function(Kx_NewFunction(Kx_FunctionExponential));
    // Tests that need an argument-count mismatch overwrite m after this returns, as with `wrong->m
    // = 2`.
    function->m = 1;
    function->n = static_cast<int32_t>(c0.size());
    function->domain[0][0] = 0;
    function->domain[0][1] = 1;
    function->exponential.exponent = 1;
    for (size_t i = 0; i < c0.size(); i++) {
        function->exponential.c0[i] = c0[i];
        function->exponential.c1[i] = c1[i];
    }
    return function;
}

// A calculator function of m inputs and n outputs compiled from `text`.
FunctionPtr Calculator(const std::string& text, int m, int n) {
    // Each input's domain gets an upper bound of 1, and each output gets the range -10..10. With
    // the program "{ 1 index 1 exch sub }" and inputs (a, b), the stack goes a b, a b a, a b a 1,
    // a b 1 a, a b 1-a. So (0.2, 0.7) gives (0.2, 0.7, 0.8).
    FunctionPtr function(Kx_NewFunction(Kx_FunctionCalculator));
    function->m = m;
    function->n = n;
    for (int i = 0; i < m; i++)
        function->domain[i][1] = 1;
    for (int j = 0; j < n; j++) {
        function->range[j][0] = -10;
        function->range[j][1] = 10;
    }
    // The compiled program and its length are written into the function's calculator fields.
    // EXPECT rather than ASSERT reports a compile error but still returns the function to the
    // caller.
    Kx_Error* error = Kx_CompileCalculator(&function->calculator.program, &function->calculator.programLength,
                                           text.data(), text.size());
    EXPECT_EQ(TakeMessage(error), "(none)");
    return function;
}

// Separation and DeviceN records as a document's colour-space loader would
// make them.
Kx_SeparationSpace MakeSeparation(const char* name, int n, Kx_ColorSpace* base, Kx_Function* tint) {
    // Zero-initialising the record before assigning the header leaves every field not set here at
    // zero. The header takes refs 1, the component count n, Kx_ConvertPixmap and
    // Kx_ConvertDeviceColor, and nulls in the last three slots.
    Kx_SeparationSpace space = {};
    space.header = {1, "", n, Kx_ConvertPixmap, Kx_ConvertDeviceColor, nullptr, nullptr, nullptr};
    // Copying at most size - 1 bytes keeps the last byte of the zeroed name as its terminator, so
    // a name longer than the field is cut rather than left unterminated.
    std::strncpy(space.header.name, name, sizeof(space.header.name) - 1);
    space.base = base;
    space.tintTransform = tint;
    return space;
}

// Same pattern as FunctionDropper, here releasing the buffer with Kx_DropBuffer.
struct BufferDropper {
    void operator()(Kx_Buffer* buffer) const { Kx_DropBuffer(buffer); }
};
using BufferPtr = std::unique_ptr<Kx_Buffer, BufferDropper>;

// A profile buffer with 64 bytes of room and `length` bytes of data.
BufferPtr Profile(size_t length) {
    // The buffer has room for 64 bytes, and bytes 0, 1, 2, ... are written through wp, so length
    // must not exceed 64. The hook tests expect profileLength to equal the bytes written (10, 17),
    // not the 64 of room.
    Kx_Buffer* buffer = nullptr;
    EXPECT_EQ(Kx_NewBuffer(&buffer, 64), nullptr);
    for (size_t i = 0; i < length; i++)
        *buffer->wp++ = static_cast<unsigned char>(i);
    return BufferPtr(buffer);
}

// The profile may be null, as in the gray and pixmap cases. Conversions are expected to use only
// the alternate space, so the profile bytes never change a result.
Kx_ICCBasedSpace MakeICC(int n, Kx_ColorSpace* alternate, Kx_Buffer* profile) {
    Kx_ICCBasedSpace space = {};
    space.header = {1, "ICCBased", n, Kx_ConvertPixmap, Kx_ConvertDeviceColor, nullptr, nullptr, nullptr};
    space.alternate = alternate;
    space.profile = profile;
    return space;
}

// Sets the hooks for the life of the guard and empties them afterwards.
struct HookGuard {
    // The hooks and their context are process-wide globals. Clearing them in the destructor keeps
    // a test that stops early on a failed ASSERT from leaving a hook installed for the tests after
    // it.
    HookGuard(Kx_ColorHookFn color, Kx_PixmapHookFn pixmap, void* context) {
        Kx_ColorHook = color;
        Kx_PixmapHook = pixmap;
        Kx_HookContext = context;
    }
    ~HookGuard() {
        Kx_ColorHook = nullptr;
        Kx_PixmapHook = nullptr;
        Kx_HookContext = nullptr;
    }
};

// Pre-filling every slot with -7 makes a component the converter leaves unwritten fail the
// comparison, instead of passing as zero. The vector is then cut to the target's component count.
std::vector<double> Convert(const Kx_ColorSpace* source, std::vector<double> values, const Kx_ColorSpace* target) {
    std::vector<double> out(Kx_MaxColorComponents, -7.0);
    source->convertColor(source, values.data(), target, out.data());
    out.resize(target->n);
    return out;
}

// The size ASSERT returns from this helper only. The test carries on, and each component mismatch
// is labelled with `what` and its index.
void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance,
                const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); i++)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " component " << i;
}

// A pixmap with its own samples.
struct OwnedPixmap {
    std::vector<uint8_t> bytes;
    Kx_Pixmap pixmap;
    // The byte count is multiplied in size_t, so w * h * n cannot overflow int. Pixels are n bytes
    // each; in these tests the first byte is alpha. samples points into `bytes`: a move keeps the
    // heap buffer, as RandomPixmap's return needs, but a copy would still point at the source's
    // bytes.
    OwnedPixmap(int w, int h, int n) : bytes(static_cast<size_t>(w) * h * n), pixmap{3, 4, w, h, n, nullptr} {
        pixmap.samples = bytes.data();
    }
};

// A fixed seed gives the same bytes on every run. Each byte is the low 8 bits of a 32-bit draw,
// alpha included.
OwnedPixmap RandomPixmap(int w, int h, int n, unsigned seed) {
    OwnedPixmap p(w, h, n);
    std::mt19937 random(seed);
    for (uint8_t& byte : p.bytes)
        byte = static_cast<uint8_t>(random());
    return p;
}

// --- XYZ formulas -------------------------------------------------------------

TEST(ColorXYZ, FormulasGiveWorkedValues) {
    struct Case {
        const char* what;
        void (*toXYZ)(const Kx_ColorSpace*, const double*, double*);
        Kx_ColorSpace* space;
        std::vector<double> values;
        std::vector<double> xyz;
    };
    // Lab values are encoded in 0..1: L in 0..1 stands for 0..100, and a and b map 0..1 onto
    // -100..100, so 0.5 is zero. For "lab L50", fy = (50 + 16) / 116 = 0.568966, and its cube is
    // 0.184187. For "cmyk saturated", 0.9 + 0.5 is clamped to 1 giving 0, 0 + 0.5 gives 0.5, and
    // 0.5 + 0.5 gives 0.
    const Case cases[] = {
        {"gray 0.25", Kx_GrayToXYZ, Kx_DeviceGray, {0.25}, {0.25, 0.25, 0.25}},
        {"rgb", Kx_RGBToXYZ, Kx_DeviceRGB, {0.1, 0.5, 0.9}, {0.1, 0.5, 0.9}},
        // r = 1 - min(1, c + k) ...
        {"cmyk", Kx_CMYKToXYZ, Kx_DeviceCMYK, {0.2, 0.3, 0.4, 0.1}, {0.7, 0.6, 0.5}},
        {"cmyk saturated", Kx_CMYKToXYZ, Kx_DeviceCMYK, {0.9, 0.0, 0.5, 0.5}, {0.0, 0.5, 0.0}},
        // L 100, a 0, b 0 is the white point.
        {"lab white", Kx_LabToXYZ, Kx_DeviceLab, {1, 0.5, 0.5}, {1, 1, 1}},
        // L* 50 is relative luminance 0.18419 (CIE 1976).
        {"lab L50", Kx_LabToXYZ, Kx_DeviceLab, {0.5, 0.5, 0.5}, {0.184187, 0.184187, 0.184187}},
        // Below 6/29 the linear branch: Y = L / 903.3 to four places.
        {"lab L5", Kx_LabToXYZ, Kx_DeviceLab, {0.05, 0.5, 0.5}, {0.0055351, 0.0055351, 0.0055351}},
        // a = +100: fx = 1 + 0.2, X = 1.728; b = -100: fz = 1 + 0.5, Z = 3.375.
        {"lab a b extremes", Kx_LabToXYZ, Kx_DeviceLab, {1, 1, 0}, {1.728, 1, 3.375}},
        // a and b beyond the record's range are clamped to +/-100 first.
        {"lab clamped", Kx_LabToXYZ, Kx_DeviceLab, {1, 1.4, -0.3}, {1.728, 1, 3.375}},
    };
    for (const Case& c : cases) {
        // A -1 pre-fill shows any component the formula leaves unwritten. The tolerance 2e-6
        // absorbs the six-figure expected values.
        double xyz[3] = {-1, -1, -1};
        c.toXYZ(c.space, c.values.data(), xyz);
        ExpectNear({xyz[0], xyz[1], xyz[2]}, c.xyz, 2e-6, c.what);
    }
}

TEST(ColorXYZ, InverseFormulasGiveWorkedValues) {
    struct Case {
        const char* what;
        void (*fromXYZ)(const Kx_ColorSpace*, const double*, double*);
        Kx_ColorSpace* space;
        std::vector<double> xyz;
        std::vector<double> values;
    };
    // Gray is 0.3 X + 0.59 Y + 0.11 Z. For "cmyk", (0.7, 0.6, 0.5) gives c, m, y = (0.3, 0.4,
    // 0.5); k is their minimum 0.3 and is taken from each, giving (0, 0.1, 0.2, 0.3). For "lab
    // dark", Y = 0.005 is on the linear branch, so L = 903.3 x 0.005 = 4.5165, stored as 0.045165.
    const Case cases[] = {
        {"gray weights", Kx_XYZToGray, Kx_DeviceGray, {1, 0, 0}, {0.3}},
        {"gray", Kx_XYZToGray, Kx_DeviceGray, {0.2, 0.4, 0.6}, {0.3 * 0.2 + 0.59 * 0.4 + 0.11 * 0.6}},
        {"rgb", Kx_XYZToRGB, Kx_DeviceRGB, {0.1, 0.5, 0.9}, {0.1, 0.5, 0.9}},
        {"cmyk", Kx_XYZToCMYK, Kx_DeviceCMYK, {0.7, 0.6, 0.5}, {0, 0.1, 0.2, 0.3}},
        {"cmyk white", Kx_XYZToCMYK, Kx_DeviceCMYK, {1, 1, 1}, {0, 0, 0, 0}},
        {"lab white", Kx_XYZToLab, Kx_DeviceLab, {1, 1, 1}, {1, 0.5, 0.5}},
        {"lab L50", Kx_XYZToLab, Kx_DeviceLab, {0.184187, 0.184187, 0.184187}, {0.5, 0.5, 0.5}},
        {"lab dark", Kx_XYZToLab, Kx_DeviceLab, {0.005, 0.005, 0.005}, {903.3 * 0.005 / 100, 0.5, 0.5}},
        {"lab a b", Kx_XYZToLab, Kx_DeviceLab, {1.728, 1, 3.375}, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        std::vector<double> values(c.values.size(), -1);
        c.fromXYZ(c.space, c.xyz.data(), values.data());
        ExpectNear(values, c.values, 2e-6, c.what);
    }
}

TEST(ColorXYZ, CalibratedRecordsUseWhitePointGammaAndMatrix) {
    // The header fields are refs, name, n, no pixmap converter, the general colour converter, the
    // two XYZ functions and no release. They are followed by the white point, the black point and
    // gamma 2.2.
    Kx_CalGray gray = {{1, "CalGray", 1, nullptr, Kx_ConvertColor, Kx_GrayToXYZ, Kx_XYZToGray, nullptr},
                       {0.9505, 1.0, 1.089},
                       {0, 0, 0},
                       2.2};
    double xyz[3];
    double g = 0.5;
    // Luminance is g to the power gamma, and each XYZ component is it times the matching
    // white-point component: 0.217638 x 0.9505, 0.217638 and 0.217638 x 1.089.
    Kx_GrayToXYZ(&gray.header, &g, xyz);
    double lum = std::pow(0.5, 2.2);  // 0.217638
    ExpectNear({xyz[0], xyz[1], xyz[2]}, {lum * 0.9505, lum, lum * 1.089}, 1e-9, "calgray");
    // The inverse with a unit white point: 0.3 + 0.59 + 0.11 of pow(0.25, 1/2).
    gray.whitePoint[0] = gray.whitePoint[2] = 1;
    gray.gamma = 2;
    // 0.3, 0.59 and 0.11 of 0.25 sum to 0.25, and with gamma 2 its square root is the expected
    // 0.5.
    double quarter[3] = {0.25, 0.25, 0.25}, back;
    Kx_XYZToGray(&gray.header, quarter, &back);
    EXPECT_NEAR(back, 0.5, 1e-12);

    // A scaling matrix and its inverse, gamma 2 on red only.
    Kx_CalRGB rgb = {{1, "CalRGB", 3, nullptr, Kx_ConvertColor, Kx_RGBToXYZ, Kx_XYZToRGB, nullptr},
                     {1, 1, 1},
                     {0, 0, 0},
                     {2, 1, 1},
                     {2, 0, 0, 0, 4, 0, 1, 0, 1},
                     {0.5, 0, 0, 0, 0.25, 0, -0.5, 0, 1}};
    double values[3] = {0.5, 0.25, 0.1};
    // Gamma 2 on red gives (0.25, 0.25, 0.1). The matrix is read row by row, one row per XYZ
    // component: X = 2 x 0.25 = 0.5, Y = 4 x 0.25 = 1, Z = 0.25 + 0.1 = 0.35. The second matrix
    // undoes it: 0.5 x 0.5, 0.25 x 1, and -0.5 x 0.5 + 0.35 = 0.1, then square roots on red.
    Kx_RGBToXYZ(&rgb.header, values, xyz);
    ExpectNear({xyz[0], xyz[1], xyz[2]}, {0.5, 1.0, 0.35}, 1e-12, "calrgb");
    double out[3];
    Kx_XYZToRGB(&rgb.header, xyz, out);
    ExpectNear({out[0], out[1], out[2]}, {0.5, 0.25, 0.1}, 1e-12, "calrgb inverse");

    // A narrower Lab range clamps a and b to it.
    Kx_LabSpace lab = {{1, "Lab", 3, nullptr, Kx_ConvertColor, Kx_LabToXYZ, Kx_XYZToLab, nullptr},
                       {1, 1, 1},
                       {0, 0, 0},
                       {-20, 20, -20, 20}};
    double wide[3] = {1, 1, 0}, edge[3] = {1, 0.6, 0.4};  // a 100 / b -100 vs a 20 / b -20
    double x1[3], x2[3];
    // The 0..1 encoding still spans -100..100 here, so only the clamp to the record's -20..20 can
    // make the two inputs agree.
    Kx_LabToXYZ(&lab.header, wide, x1);
    Kx_LabToXYZ(&lab.header, edge, x2);
    ExpectNear({x1[0], x1[1], x1[2]}, {x2[0], x2[1], x2[2]}, 1e-12, "lab range");
}

TEST(ColorXYZ, LabRoundTripsThroughXYZ) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 1000; i++) {
        // a and b are drawn from 0.25..0.75, that is -50..50, while L covers its whole range so
        // both branches of the curve are exercised.
        double lab[3] = {unit(random), 0.25 + unit(random) / 2, 0.25 + unit(random) / 2};
        double xyz[3], back[3];
        Kx_LabToXYZ(Kx_DeviceLab, lab, xyz);
        Kx_XYZToLab(Kx_DeviceLab, xyz, back);
        // The two directions use rounded constants (0.008856, 7.787, 903.3).
        ExpectNear({back[0], back[1], back[2]}, {lab[0], lab[1], lab[2]}, 2e-4, "lab round trip");
    }
}

// --- single colours ---------------------------------------------------------

TEST(ColorConvert, StaticRecords) {
    // Each static record is expected to have refs -1, no release function and the listed component
    // count. Pattern has zero components and no pixmap converter.
    struct Case {
        Kx_ColorSpace* space;
        const char* name;
        int n;
    };
    const Case cases[] = {{Kx_DeviceGray, "DeviceGray", 1}, {Kx_DeviceRGB, "DeviceRGB", 3},
                          {Kx_DeviceCMYK, "DeviceCMYK", 4}, {Kx_DeviceLab, "Lab", 3},
                          {Kx_DevicePattern, "Pattern", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.space->refs, -1);
        EXPECT_STREQ(c.space->name, c.name);
        EXPECT_EQ(c.space->n, c.n);
        EXPECT_EQ(c.space->release, nullptr);
    }
    EXPECT_EQ(Kx_DeviceLab->convertColor, Kx_ConvertColor);
    EXPECT_EQ(Kx_DeviceCMYK->convertColor, Kx_ConvertDeviceColor);
    EXPECT_EQ(Kx_DevicePattern->convertPixmap, nullptr);
}

TEST(ColorConvert, DevicePairsBothWays) {
    struct Case {
        Kx_ColorSpace* source;
        std::vector<double> values;
        Kx_ColorSpace* target;
        std::vector<double> expected;
    };
    // For RGB (0.2, 0.5, 0.9) to CMYK, the inverses are (0.8, 0.5, 0.1); k = 0.1 is their minimum
    // and is taken from each, giving (0.7, 0.4, 0, 0.1). For CMYK (0.8, 0.2, 0, 0.5) to RGB, 1 -
    // min(1, 1.3) = 0, 1 - 0.7 = 0.3 and 1 - 0.5 = 0.5. For CMYK to gray, the weighted c, m, y
    // plus k is clamped to 1.
    const Case cases[] = {
        {Kx_DeviceGray, {0.3}, Kx_DeviceRGB, {0.3, 0.3, 0.3}},
        {Kx_DeviceRGB, {0.3, 0.3, 0.3}, Kx_DeviceGray, {0.3}},
        {Kx_DeviceRGB, {1, 0, 0}, Kx_DeviceGray, {0.3}},
        {Kx_DeviceRGB, {0.2, 0.5, 1}, Kx_DeviceGray, {0.3 * 0.2 + 0.59 * 0.5 + 0.11}},
        {Kx_DeviceGray, {0.3}, Kx_DeviceCMYK, {0, 0, 0, 0.7}},
        {Kx_DeviceGray, {1}, Kx_DeviceCMYK, {0, 0, 0, 0}},
        {Kx_DeviceCMYK, {0, 0, 0, 0.7}, Kx_DeviceGray, {0.3}},
        {Kx_DeviceCMYK, {0.5, 0.5, 0.5, 0.7}, Kx_DeviceGray, {0}},  // min(1, ...) clamps
        {Kx_DeviceCMYK, {0, 0, 0, 1}, Kx_DeviceGray, {0}},
        {Kx_DeviceRGB, {0.2, 0.5, 0.9}, Kx_DeviceCMYK, {0.7, 0.4, 0, 0.1}},
        {Kx_DeviceCMYK, {0.7, 0.4, 0, 0.1}, Kx_DeviceRGB, {0.2, 0.5, 0.9}},
        {Kx_DeviceRGB, {1, 1, 1}, Kx_DeviceCMYK, {0, 0, 0, 0}},
        {Kx_DeviceCMYK, {0, 0.3, 0.7, 0.1}, Kx_DeviceRGB, {0.9, 0.6, 0.2}},
        {Kx_DeviceCMYK, {0, 0, 0, 1}, Kx_DeviceRGB, {0, 0, 0}},
        {Kx_DeviceCMYK, {0.8, 0.2, 0, 0.5}, Kx_DeviceRGB, {0, 0.3, 0.5}},
        // Lab to and from each device space goes through XYZ.
        {Kx_DeviceLab, {1, 0.5, 0.5}, Kx_DeviceRGB, {1, 1, 1}},
        {Kx_DeviceLab, {1, 0.5, 0.5}, Kx_DeviceGray, {1}},
        {Kx_DeviceLab, {1, 0.5, 0.5}, Kx_DeviceCMYK, {0, 0, 0, 0}},
        {Kx_DeviceLab, {0.5, 0.5, 0.5}, Kx_DeviceGray, {0.184187}},
        {Kx_DeviceRGB, {1, 1, 1}, Kx_DeviceLab, {1, 0.5, 0.5}},
        {Kx_DeviceGray, {0.184187}, Kx_DeviceLab, {0.5, 0.5, 0.5}},
        {Kx_DeviceCMYK, {0, 0, 0, 1}, Kx_DeviceLab, {0, 0.5, 0.5}},
        // The same space copies without clamping.
        {Kx_DeviceGray, {1.5}, Kx_DeviceGray, {1.5}},
        {Kx_DeviceCMYK, {2, -1, 0.5, 0}, Kx_DeviceCMYK, {2, -1, 0.5, 0}},
        // Direct formulas do not clamp...
        {Kx_DeviceGray, {1.5}, Kx_DeviceRGB, {1.5, 1.5, 1.5}},
    };
    for (const Case& c : cases) {
        std::string what = std::string(c.source->name) + " -> " + c.target->name;
        ExpectNear(Convert(c.source, c.values, c.target), c.expected, 2e-6, what);
    }
    // ...the general path through XYZ does.
    double over = 1.5, out[3];
    // The same gray 1.5 that Convert passed through unclamped comes out of Kx_ConvertColor as
    // exactly 1 in each component, tolerance 0.
    Kx_ConvertColor(Kx_DeviceGray, &over, Kx_DeviceRGB, out);
    ExpectNear({out[0], out[1], out[2]}, {1, 1, 1}, 0, "general path clamps");
    double under[3] = {-0.5, 0.5, 0.5};
    // Only a range check is made, since a negative red has no exact Lab value to compare against.
    Kx_ConvertColor(Kx_DeviceRGB, under, Kx_DeviceLab, out);
    for (double v : out)
        EXPECT_TRUE(v >= 0 && v <= 1) << v;
}

TEST(ColorConvert, DevicePairsAgreeWithTheGeneralPathOnValidColours) {
    // With the static records' unit white point and identity matrices, the
    // direct formulas and the path through XYZ agree where neither clamps.
    Kx_ColorSpace* spaces[] = {Kx_DeviceGray, Kx_DeviceRGB, Kx_DeviceCMYK};
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (Kx_ColorSpace* source : spaces) {
        for (Kx_ColorSpace* target : spaces) {
            // Pairs that go to gray are skipped, along with a space converted to itself.
            if (source == target || (source == Kx_DeviceRGB && target == Kx_DeviceGray) ||
                (source == Kx_DeviceCMYK && target == Kx_DeviceGray))
                continue;  // gray weights do not come back from XYZ the same way
            for (int i = 0; i < 50; i++) {
                std::vector<double> values(source->n);
                for (double& v : values)
                    v = unit(random) * 0.5;
                std::vector<double> direct = Convert(source, values, target);
                std::vector<double> general(Kx_MaxColorComponents);
                Kx_ConvertColor(source, values.data(), target, general.data());
                general.resize(target->n);
                ExpectNear(direct, general, 1e-12, std::string(source->name) + " -> " + target->name);
            }
        }
    }
}

TEST(ColorConvert, SeparationAndDeviceNThroughTheTintTransform) {
    // Magenta ink over CMYK: tint t -> (0, t, 0, 0).
    FunctionPtr magenta = Linear({0, 0, 0, 0}, {0, 1, 0, 0});
    Kx_SeparationSpace separation = MakeSeparation("Separation", 1, Kx_DeviceCMYK, magenta.get());
    ExpectNear(Convert(&separation.header, {0.25}, Kx_DeviceRGB), {1, 0.75, 1}, 1e-12, "separation");

    // Two inks over RGB: (a, b) -> (a, b, 1 - a).
    FunctionPtr two = Calculator("{ 1 index 1 exch sub }", 2, 3);
    Kx_SeparationSpace deviceN = MakeSeparation("DeviceN", 2, Kx_DeviceRGB, two.get());
    ExpectNear(Convert(&deviceN.header, {0.2, 0.7}, Kx_DeviceRGB), {0.2, 0.7, 0.8}, 1e-12, "devicen");

    // A gray base converts by the device formula; a Lab base through XYZ.
    FunctionPtr toGray = Linear({1}, {0});
    Kx_SeparationSpace overGray = MakeSeparation("Separation", 1, Kx_DeviceGray, toGray.get());
    ExpectNear(Convert(&overGray.header, {0.25}, Kx_DeviceRGB), {0.75, 0.75, 0.75}, 1e-12, "gray base");
    FunctionPtr toLab = Linear({1, 0.5, 0.5}, {0, 0.5, 0.5});
    Kx_SeparationSpace overLab = MakeSeparation("Separation", 1, Kx_DeviceLab, toLab.get());
    ExpectNear(Convert(&overLab.header, {0.0}, Kx_DeviceRGB), {1, 1, 1}, 1e-9, "lab base");
}

TEST(ColorConvert, FailingTintTransformGivesBlackWithAWarning) {
    // A function of two inputs under a one-component space.
    FunctionPtr wrong = Linear({0, 0, 0}, {1, 1, 1});
    // Three outputs match the RGB base, but two inputs against one component make evaluation fail.
    // The result must be exactly black, and exactly one warning is expected, prefixed "separation:
    // ".
    wrong->m = 2;
    Kx_SeparationSpace separation = MakeSeparation("Separation", 1, Kx_DeviceRGB, wrong.get());
    WarningCapture capture;
    ExpectNear(Convert(&separation.header, {0.5}, Kx_DeviceRGB), {0, 0, 0}, 0, "failed tint");
    ASSERT_EQ(capture.warnings().size(), 1u);
    EXPECT_EQ(capture.warnings()[0], "separation: rangecheck: function argument count mismatch");
}

TEST(ColorConvert, ICCBasedThroughItsAlternate) {
    // The profile's 10 bytes play no part. The result is the same as DevicePairsBothWays' CMYK (0,
    // 0.3, 0.7, 0.1) to RGB case.
    BufferPtr profile = Profile(10);
    Kx_ICCBasedSpace icc = MakeICC(4, Kx_DeviceCMYK, profile.get());
    ExpectNear(Convert(&icc.header, {0, 0.3, 0.7, 0.1}, Kx_DeviceRGB), {0.9, 0.6, 0.2}, 1e-12, "icc cmyk");
    Kx_ICCBasedSpace gray = MakeICC(1, Kx_DeviceGray, nullptr);
    ExpectNear(Convert(&gray.header, {0.4}, Kx_DeviceRGB), {0.4, 0.4, 0.4}, 1e-12, "icc gray, no profile");
}

// What the hooks saw.
struct HookLog {
    // Parallel vectors with one entry per hook call, in call order. `handle` decides whether the
    // hooks fill the target and return true, or decline.
    std::vector<int> kinds;
    std::vector<int> components;
    std::vector<int> profileLengths;
    std::vector<const Kx_ColorSpace*> spaces;
    bool handle = true;
    void Record(const Kx_ColorHookDesc* desc) {
        kinds.push_back(desc->kind);
        components.push_back(desc->components);
        profileLengths.push_back(desc->profileLength);
        spaces.push_back(desc->space);
    }
};

// Only three components are written, which fits the RGB targets these tests use.
bool ColorHook(void* context, const Kx_ColorHookDesc* desc, const double*, double* target) {
    auto* log = static_cast<HookLog*>(context);
    log->Record(desc);
    if (log->handle)
        target[0] = target[1] = target[2] = 0.125;
    return log->handle;
}

// count x 4 bytes are filled, which assumes a four-byte target pixel: alpha plus RGB. alphaFirst
// is expected to be 1, matching the alpha-first layout the pixmap tests use.
bool PixmapHook(void* context, const Kx_ColorHookDesc* desc, const uint8_t*, uint8_t* target, size_t count,
                int32_t alphaFirst) {
    auto* log = static_cast<HookLog*>(context);
    log->Record(desc);
    EXPECT_EQ(alphaFirst, 1);
    if (log->handle)
        std::memset(target, 42, count * 4);
    return log->handle;
}

// Hook calls are recorded here with kinds 2, 5 and 4 and their component counts. The profile
// length is 10 for the ICC space and 0 where there is none. For the Lab colour, the space recorded
// is DeviceRGB, not the Lab space.
TEST(ColorHooks, SingleColoursAreOfferedToTheHook) {
    BufferPtr profile = Profile(10);  // 10 bytes of data in 64 of room
    Kx_ICCBasedSpace icc = MakeICC(3, Kx_DeviceRGB, profile.get());
    HookLog log;
    HookGuard guard(ColorHook, nullptr, &log);

    ExpectNear(Convert(Kx_DeviceCMYK, {0, 0, 0, 0}, Kx_DeviceRGB), {0.125, 0.125, 0.125}, 0, "cmyk");
    ExpectNear(Convert(&icc.header, {1, 1, 1}, Kx_DeviceRGB), {0.125, 0.125, 0.125}, 0, "icc");
    ExpectNear(Convert(Kx_DeviceLab, {1, 0.5, 0.5}, Kx_DeviceRGB), {0.125, 0.125, 0.125}, 0, "xyz");
    EXPECT_EQ(log.kinds, (std::vector<int>{2, 5, 4}));
    EXPECT_EQ(log.components, (std::vector<int>{4, 3, 3}));
    EXPECT_EQ(log.profileLengths, (std::vector<int>{0, 10, 0}));
    EXPECT_EQ(log.spaces, (std::vector<const Kx_ColorSpace*>{Kx_DeviceCMYK, &icc.header, Kx_DeviceRGB}));

    // Declined, the built-in formulas run.
    log.handle = false;
    // The hook is still installed but declines, so each result must equal the built-in formula.
    // For ICC, that is the identity of its RGB alternate.
    ExpectNear(Convert(Kx_DeviceCMYK, {0, 0.3, 0.7, 0.1}, Kx_DeviceRGB), {0.9, 0.6, 0.2}, 1e-12, "declined");
    ExpectNear(Convert(&icc.header, {0.1, 0.2, 0.3}, Kx_DeviceRGB), {0.1, 0.2, 0.3}, 1e-12, "icc declined");
}

// --- pixmaps ------------------------------------------------------------------

// The pixmap conversion of random pixels against the single-colour
// conversion of each pixel (bytes / 255 in, Kx_ColorValueToByte out). The
// integer device paths use 8-bit weights and the tint paths quantise the
// base colour to bytes, so they may differ by a few steps; every path
// through doubles must match exactly.
void ExpectPixmapMatchesColors(const Kx_ColorSpace* source, const Kx_ColorSpace* target, int tolerance,
                               unsigned seed) {
    // Each pixel has one alpha byte plus its colour bytes.
    const int w = 37, h = 5;
    OwnedPixmap src = RandomPixmap(w, h, source->n + 1, seed);
    OwnedPixmap dst(w, h, target->n + 1);
    ASSERT_EQ(TakeMessage(source->convertPixmap(source, &src.pixmap, target, &dst.pixmap)), "(none)");
    std::string what = std::string(source->name) + " -> " + target->name;
    int worst = 0;
    for (int i = 0; i < w * h; i++) {
        const uint8_t* s = &src.bytes[static_cast<size_t>(i) * (source->n + 1)];
        const uint8_t* d = &dst.bytes[static_cast<size_t>(i) * (target->n + 1)];
        // Alpha must be copied unchanged. The colour bytes are compared against the single-colour
        // result turned into bytes.
        ASSERT_EQ(d[0], s[0]) << what << ": alpha of pixel " << i;
        double values[Kx_MaxColorComponents], out[Kx_MaxColorComponents];
        for (int k = 0; k < source->n; k++)
            values[k] = s[1 + k] / 255.0;
        source->convertColor(source, values, target, out);
        for (int k = 0; k < target->n; k++)
            worst = std::max(worst, std::abs(int(d[1 + k]) - int(Kx_ColorValueToByte(out[k]))));
    }
    EXPECT_LE(worst, tolerance) << what;
}

TEST(ColorPixmap, EqualsSingleColourConversionPixelByPixel) {
    Kx_ColorSpace* spaces[] = {Kx_DeviceGray, Kx_DeviceRGB, Kx_DeviceCMYK, Kx_DeviceLab};
    unsigned seed = 1;
    for (Kx_ColorSpace* source : spaces) {
        for (Kx_ColorSpace* target : spaces) {
            // Of the 16 device pairs, those between different spaces and without Lab may differ by
            // 3 steps. Same-space pairs and Lab pairs must match exactly. Each pair gets its own
            // seed.
            bool integerPath = source != target && source != Kx_DeviceLab && target != Kx_DeviceLab;
            ExpectPixmapMatchesColors(source, target, integerPath ? 3 : 0, seed++);
        }
    }
    // At full tint the ink gives (0, 1, 0, 0.2).
    FunctionPtr magenta = Linear({0, 0, 0, 0}, {0, 1, 0, 0.2});
    Kx_SeparationSpace separation = MakeSeparation("Separation", 1, Kx_DeviceCMYK, magenta.get());
    ExpectPixmapMatchesColors(&separation.header, Kx_DeviceRGB, 3, seed++);
    FunctionPtr two = Calculator("{ 1 index 1 exch sub }", 2, 3);
    Kx_SeparationSpace deviceN = MakeSeparation("DeviceN", 2, Kx_DeviceRGB, two.get());
    ExpectPixmapMatchesColors(&deviceN.header, Kx_DeviceRGB, 1, seed++);
    Kx_ICCBasedSpace icc = MakeICC(4, Kx_DeviceCMYK, nullptr);
    ExpectPixmapMatchesColors(&icc.header, Kx_DeviceRGB, 1, seed++);
    Kx_ICCBasedSpace iccLab = MakeICC(3, Kx_DeviceLab, nullptr);
    ExpectPixmapMatchesColors(&iccLab.header, Kx_DeviceRGB, 0, seed++);
}

TEST(ColorPixmap, IntegerPathsOnWorkedBytes) {
    struct Case {
        Kx_ColorSpace* source;
        std::vector<uint8_t> pixel;
        Kx_ColorSpace* target;
        std::vector<uint8_t> expected;
    };
    // The first byte is alpha and is carried through. Gray 100 gives k = 255 - 100 = 155. RGB
    // (200, 100, 50) inverts to (55, 155, 205); k = 55 is taken from each, giving (0, 100, 150,
    // 55). CMYK 200 + 200 exceeds 255, so every channel is 0.
    const Case cases[] = {
        {Kx_DeviceGray, {9, 100}, Kx_DeviceRGB, {9, 100, 100, 100}},
        {Kx_DeviceGray, {9, 100}, Kx_DeviceCMYK, {9, 0, 0, 0, 155}},
        {Kx_DeviceRGB, {1, 255, 255, 255}, Kx_DeviceGray, {1, 255}},
        {Kx_DeviceRGB, {1, 0, 0, 0}, Kx_DeviceGray, {1, 0}},
        {Kx_DeviceRGB, {1, 255, 0, 0}, Kx_DeviceGray, {1, 77}},  // (77 x 255 + 255) >> 8
        {Kx_DeviceRGB, {7, 200, 100, 50}, Kx_DeviceCMYK, {7, 0, 100, 150, 55}},
        {Kx_DeviceCMYK, {7, 0, 100, 150, 55}, Kx_DeviceRGB, {7, 200, 100, 50}},
        {Kx_DeviceCMYK, {7, 200, 200, 200, 200}, Kx_DeviceRGB, {7, 0, 0, 0}},
        {Kx_DeviceCMYK, {7, 255, 0, 0, 0}, Kx_DeviceGray, {7, 255 - 77}},  // (78 x 255) >> 8
        {Kx_DeviceCMYK, {7, 0, 0, 0, 255}, Kx_DeviceGray, {7, 0}},
        {Kx_DeviceCMYK, {7, 255, 255, 255, 255}, Kx_DeviceGray, {7, 0}},
    };
    for (const Case& c : cases) {
        // A single pixel whose component count is the byte count. const_cast is needed because the
        // pixmap's sample pointer is not const.
        Kx_Pixmap src = {0, 0, 1, 1, static_cast<int32_t>(c.pixel.size()), const_cast<uint8_t*>(c.pixel.data())};
        // The 0xEE pre-fill shows any byte the converter leaves unwritten.
        std::vector<uint8_t> out(c.expected.size(), 0xEE);
        Kx_Pixmap dst = {0, 0, 1, 1, static_cast<int32_t>(out.size()), out.data()};
        EXPECT_EQ(TakeMessage(Kx_ConvertPixmap(c.source, &src, c.target, &dst)), "(none)");
        EXPECT_EQ(out, c.expected) << c.source->name << " -> " << c.target->name;
    }
}

TEST(ColorPixmap, EveryByteSurvivesTheGenericPath) {
    // Alpha runs down from 255 while gray runs up from 0, so every byte value appears in both
    // channels. The loop also checks that i / 255 converts back to exactly i, which an identity
    // conversion through doubles needs.
    OwnedPixmap src(256, 1, 2), dst(256, 1, 2);
    for (int i = 0; i < 256; i++) {
        src.bytes[2 * i] = static_cast<uint8_t>(255 - i);
        src.bytes[2 * i + 1] = static_cast<uint8_t>(i);
        EXPECT_EQ(Kx_ColorValueToByte(i / 255.0), i);
    }
    ASSERT_EQ(Kx_ConvertPixmapGeneric(Kx_DeviceGray, &src.pixmap, Kx_DeviceGray, &dst.pixmap), nullptr);
    EXPECT_EQ(dst.bytes, src.bytes);
}

TEST(ColorPixmap, ResultsOutsideZeroToOneAreClampedToBytes) {
    struct Case {
        double value;
        uint8_t byte;
    };
    // 0.5 x 255 = 127.5 gives 127, not 128. NaN gives 0 and infinity gives 255.
    const Case cases[] = {{-0.5, 0},   {-1e300, 0}, {0, 0},     {0.5, 127},  {1, 255},
                          {1.0001, 255}, {2, 255},  {1e300, 255}, {std::numeric_limits<double>::quiet_NaN(), 0},
                          {std::numeric_limits<double>::infinity(), 255}};
    for (const Case& c : cases)
        EXPECT_EQ(Kx_ColorValueToByte(c.value), c.byte) << c.value;

    // A tint transform that leaves 0..1 (an exponential function without a
    // range): 2 x 255 must not wrap to 254, -1 x 255 not to 1.
    FunctionPtr wild = Linear({0, 0, 0}, {2, -1, 0.5});
    Kx_SeparationSpace separation = MakeSeparation("Separation", 1, Kx_DeviceRGB, wild.get());
    // Alpha 200 and tint 255, so t = 1 and the transform gives (2, -1, 0.5). That becomes RGB
    // bytes 255, 0 and 127, and alpha stays 200.
    uint8_t pixel[2] = {200, 255};
    uint8_t out[4] = {};
    Kx_Pixmap src = {0, 0, 1, 1, 2, pixel};
    Kx_Pixmap dst = {0, 0, 1, 1, 4, out};
    ASSERT_EQ(Kx_ConvertPixmap(&separation.header, &src, Kx_DeviceRGB, &dst), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{200, 255, 0, 127}));
}

TEST(ColorPixmap, SeparationPixelsWhoseTransformFailsBecomeBlack) {
    FunctionPtr wrong = Linear({0, 0, 0, 0}, {1, 1, 1, 1});
    // Three inputs against a one-component space fail for every pixel.
    wrong->m = 3;
    Kx_SeparationSpace separation = MakeSeparation("Separation", 1, Kx_DeviceCMYK, wrong.get());
    OwnedPixmap src = RandomPixmap(5, 3, 2, 3);
    OwnedPixmap dst(5, 3, 4);
    WarningCapture capture;
    ASSERT_EQ(Kx_ConvertPixmap(&separation.header, &src.pixmap, Kx_DeviceRGB, &dst.pixmap), nullptr);
    for (int i = 0; i < 15; i++) {
        EXPECT_EQ(dst.bytes[4 * i], src.bytes[2 * i]);
        EXPECT_EQ(dst.bytes[4 * i + 1] | dst.bytes[4 * i + 2] | dst.bytes[4 * i + 3], 0) << i;
    }
    // One warning for all 15 pixels, not one per pixel.
    EXPECT_EQ(capture.warnings(),
              (std::vector<std::string>{"separation: rangecheck: function argument count mismatch"}));
}

TEST(ColorPixmap, WideDeviceNTakesItsFirstFourComponentsAsCMYK) {
    // The 3-output function is never called. The pixmap path reads bytes 1..4 of each pixel as
    // CMYK and ignores the last two. (0, 100, 150, 55) gives (200, 100, 50), as in
    // IntegerPathsOnWorkedBytes, and (255, 0, 0, 0) gives (0, 255, 255).
    FunctionPtr unused = Linear({0, 0, 0}, {1, 1, 1});  // never evaluated (wrong arity)
    Kx_SeparationSpace deviceN = MakeSeparation("DeviceN", 6, Kx_DeviceRGB, unused.get());
    uint8_t pixels[2 * 7] = {1, 0, 100, 150, 55, 99, 99, 2, 255, 0, 0, 0, 1, 2};
    uint8_t out[2 * 4] = {};
    Kx_Pixmap src = {0, 0, 2, 1, 7, pixels};
    Kx_Pixmap dst = {0, 0, 2, 1, 4, out};
    WarningCapture capture;
    ASSERT_EQ(Kx_ConvertPixmap(&deviceN.header, &src, Kx_DeviceRGB, &dst), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{1, 200, 100, 50, 2, 0, 255, 255}));
    EXPECT_TRUE(capture.warnings().empty());
}

TEST(ColorPixmap, HooksGetPixmapsAndLabDeclinedGoesThroughXYZ) {
    BufferPtr profile = Profile(17);
    Kx_ICCBasedSpace icc = MakeICC(4, Kx_DeviceCMYK, profile.get());
    HookLog log;
    HookGuard guard(nullptr, PixmapHook, &log);

    // Both sources are 3 x 2, and the 4-byte output pixels make 24 bytes, all 42 when the hook
    // handles them.
    OwnedPixmap cmyk = RandomPixmap(3, 2, 5, 9);
    OwnedPixmap lab = RandomPixmap(3, 2, 4, 10);
    OwnedPixmap out(3, 2, 4);
    ASSERT_EQ(Kx_ConvertPixmap(Kx_DeviceCMYK, &cmyk.pixmap, Kx_DeviceRGB, &out.pixmap), nullptr);
    EXPECT_EQ(out.bytes, std::vector<uint8_t>(24, 42));
    ASSERT_EQ(Kx_ConvertPixmap(&icc.header, &cmyk.pixmap, Kx_DeviceRGB, &out.pixmap), nullptr);
    ASSERT_EQ(Kx_ConvertPixmap(Kx_DeviceLab, &lab.pixmap, Kx_DeviceRGB, &out.pixmap), nullptr);
    EXPECT_EQ(out.bytes, std::vector<uint8_t>(24, 42));
    // CMYK is recorded as kind 2, ICC as 5 with the 17 bytes written, and Lab as kind 3 here,
    // where the single-colour Lab conversion recorded 4.
    EXPECT_EQ(log.kinds, (std::vector<int>{2, 5, 3}));
    EXPECT_EQ(log.profileLengths, (std::vector<int>{0, 17, 0}));

    // Declined: CMYK and ICC by the built-in formula (the ICC pixmap through
    // its CMYK alternate, offered to the hook again as CMYK), Lab through XYZ.
    log = HookLog();
    log.handle = false;
    OwnedPixmap expected(3, 2, 4);
    ASSERT_EQ(Kx_ConvertPixmap(&icc.header, &cmyk.pixmap, Kx_DeviceRGB, &out.pixmap), nullptr);
    // The hook is removed while the expected bytes are made, so those calls are neither recorded
    // nor redirected. The guard still clears the hook at the end.
    Kx_PixmapHook = nullptr;
    ASSERT_EQ(Kx_ConvertPixmap(Kx_DeviceCMYK, &cmyk.pixmap, Kx_DeviceRGB, &expected.pixmap), nullptr);
    EXPECT_EQ(out.bytes, expected.bytes);
    ASSERT_EQ(Kx_ConvertPixmapGeneric(Kx_DeviceLab, &lab.pixmap, Kx_DeviceRGB, &expected.pixmap), nullptr);
    // The hook is put back so the Lab call below goes through the declining hook, and kinds ends
    // as ICC, CMYK, Lab.
    Kx_PixmapHook = PixmapHook;
    ASSERT_EQ(Kx_ConvertPixmap(Kx_DeviceLab, &lab.pixmap, Kx_DeviceRGB, &out.pixmap), nullptr);
    EXPECT_EQ(out.bytes, expected.bytes);
    EXPECT_EQ(log.kinds, (std::vector<int>{5, 2, 3}));
}

TEST(ColorPixmap, SizesAreCheckedAndEmptyPixmapsWriteNothing) {
    uint8_t src[16] = {}, dst[16];
    // The 0xAB pre-fill is checked after every case, so neither converter may write a byte,
    // whether it reports an error or gets an empty or negative size.
    std::memset(dst, 0xAB, sizeof(dst));
    struct Case {
        Kx_Pixmap src, dst;
        const char* message;
    };
    // Gray with alpha has 2 components and RGB with alpha has 4. A source with 3, or a target with
    // 3, breaks the component rule. Both converters must report the same message for each case.
    const Case cases[] = {
        {{0, 0, 2, 2, 2, src}, {0, 0, 2, 1, 4, dst}, "rangecheck: pixmap sizes differ"},
        {{0, 0, 2, 2, 2, src}, {0, 0, 1, 2, 4, dst}, "rangecheck: pixmap sizes differ"},
        {{0, 0, 2, 2, 3, src}, {0, 0, 2, 2, 4, dst}, "rangecheck: pixmap components do not match the colour space"},
        {{0, 0, 2, 2, 2, src}, {0, 0, 2, 2, 3, dst}, "rangecheck: pixmap components do not match the colour space"},
        {{0, 0, 0, 2, 2, src}, {0, 0, 0, 2, 4, dst}, "(none)"},
        {{0, 0, 3, 0, 2, src}, {0, 0, 3, 0, 4, dst}, "(none)"},
        {{0, 0, -3, 2, 2, src}, {0, 0, -3, 2, 4, dst}, "(none)"},
    };
    for (const Case& c : cases) {
        Kx_Pixmap s = c.src, d = c.dst;
        EXPECT_EQ(TakeMessage(Kx_ConvertPixmap(Kx_DeviceGray, &s, Kx_DeviceRGB, &d)), c.message);
        EXPECT_EQ(TakeMessage(Kx_ConvertPixmapGeneric(Kx_DeviceGray, &s, Kx_DeviceRGB, &d)), c.message);
    }
    for (uint8_t byte : dst)
        EXPECT_EQ(byte, 0xAB);
}

TEST(ColorPixmap, ATemporaryBlockThatCannotBeHadIsAnError) {
    // w x h x 5 bytes do not fit a size_t: the block for the base colours
    // cannot be allocated, and no sample is read or written.
    FunctionPtr magenta = Linear({0, 0, 0, 0}, {0, 1, 0, 0});
    Kx_SeparationSpace separation = MakeSeparation("Separation", 1, Kx_DeviceCMYK, magenta.get());
    // The five-component DeviceN reuses the one-input magenta function. That function is never
    // reached, because allocation fails first.
    Kx_SeparationSpace wide = MakeSeparation("DeviceN", 5, Kx_DeviceCMYK, magenta.get());
    // (2^31 - 1) squared is about 4.6e18, and times 5 it is about 2.3e19, past a 64-bit size_t.
    // The null samples pointers mean the failure has to come before any pixel is touched.
    const int32_t big = std::numeric_limits<int32_t>::max();
    Kx_Pixmap src = {0, 0, big, big, 2, nullptr};
    Kx_Pixmap wideSrc = {0, 0, big, big, 6, nullptr};
    Kx_Pixmap dst = {0, 0, big, big, 4, nullptr};
    EXPECT_EQ(Kx_ConvertPixmap(&separation.header, &src, Kx_DeviceRGB, &dst), Kx_OutOfMemory);
    EXPECT_EQ(Kx_ConvertPixmap(&wide.header, &wideSrc, Kx_DeviceRGB, &dst), Kx_OutOfMemory);
}

}  // namespace
