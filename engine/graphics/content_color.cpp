// Fill and stroke colours in content-stream operators.
#include <cmath>

#include "kx_color.h"
#include "kx_content.h"

namespace {

// The operators of one side: fill (lower case) or stroke (upper case).
struct ColorOperators {
    const char* space;    // " cs " / " CS "
    const char* pattern;  // " scn " / " SCN "
    const char* values;   // "sc " / "SC "
    const char* gray;     // "g " / "G "
    const char* rgb;      // " rg " / " RG "
    const char* cmyk;     // "k " / "K "
};

// Operators that follow a name (cs, scn) need their leading space because AppendName ends without
// one.
const ColorOperators kFill = {" cs ", " scn ", "sc ", "g ", " rg ", "k "};
const ColorOperators kStroke = {" CS ", " SCN ", "SC ", "G ", " RG ", "K "};

// "%d " for a whole number, "%f " otherwise.
void WriteRgbComponent(Kx_ContentText* text, double value)
{
    // Only magnitudes below the 32-bit int limit are tried as integers. For example, 1.0 rounds to
    // 1 and is written as "1 ", while 0.5 rounds to 1, differs from it, and goes through
    // AppendReal.
    if (std::fabs(value) < 2147483647.0) {
        const auto rounded = static_cast<long long>(value + 0.5);
        if (value == static_cast<double>(rounded)) {
            text->AppendInt(rounded);
            text->Append(" ");
            return;
        }
    }
    text->AppendReal(value);
    text->Append(" ");
}

void WriteByDeviceSpace(Kx_ContentText* text, const Kx_ColorValue& color, const ColorOperators& ops)
{
    if (color.space == Kx_DeviceGray) {
        text->AppendReals(color.values, 1);
        text->Append(ops.gray);
    } else if (color.space == Kx_DeviceRGB) {
        for (int i = 0; i < 3; ++i)
            WriteRgbComponent(text, color.values[i]);
        text->Append(ops.rgb);
    } else if (color.space == Kx_DeviceCMYK) {
        text->AppendReals(color.values, 4);
        text->Append(ops.cmyk);
    }
}

void WriteColor(Kx_ContentText* text, const Kx_ColorValue& color, const ColorOperators& ops)
{
    if (color.kind == Kx_ColorKindPattern) {
        // A pattern colour names its space (or /Pattern when none is recorded), selects it, then
        // names the pattern for scn/SCN; no components are written.
        if (color.spaceName[0])
            text->AppendName(color.spaceName);
        else
            text->Append("/Pattern");
        text->Append(ops.space);
        text->AppendName(color.patternName);
        text->Append(ops.pattern);
    } else if (color.spaceName[0]) {
        if (!color.space) return;  // how many components to write is unknown
        text->AppendName(color.spaceName);
        text->Append(ops.space);
        // The count is clamped to 0..Kx_MaxColorComponents, so a negative n writes no values and
        // an oversized n writes the maximum.
        const int count = color.space->n < 0 ? 0 : color.space->n > Kx_MaxColorComponents ? Kx_MaxColorComponents
                                                                                       : color.space->n;
        text->AppendReals(color.values, count);
        text->Append(ops.values);
    } else if (color.space) {
        WriteByDeviceSpace(text, color, ops);
    }
}

}  // namespace

void Kx_WriteColors(Kx_ContentText* text, Kx_ContentState* state, const Kx_ColorValue* fill,
                    const Kx_ColorValue* stroke)
{
    WriteColor(text, *fill, kFill);
    WriteColor(text, *stroke, kStroke);
    // The state records both colours even when WriteColor wrote nothing for them.
    state->fillColor = *fill;
    state->strokeColor = *stroke;
}
