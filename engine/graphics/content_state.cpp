// The drawing state the content-stream writer carries through one page: its
// initial values, and the pieces of it that every drawing node writes (the
// graphics-state resource, the stroke state, the text state).
#include <cstdlib>
#include <cstring>

#include "kx_content.h"

void Kx_InitTextState(Kx_TextState* text)
{
    text->charSpacing = 0.0;
    text->wordSpacing = 0.0;
    text->scale = 1.0;
    text->leading = 0.0;
    text->renderMode = 0;
    text->rise = 0.0;
    text->font = nullptr;
    text->fontName[0] = '\0';
    text->size = -1.0;
}

void Kx_InitContentState(Kx_ContentState* state)
{
    std::memset(state, 0, sizeof *state);
    Kx_InitTextState(&state->text);
}

void Kx_DropDashArray(Kx_StrokeState* stroke)
{
    std::free(stroke->dash.values);
    stroke->dash.values = nullptr;
    stroke->dash.count = 0;
}

void Kx_WriteGState(Kx_ContentText* text, Kx_ContentState* state, const Kx_GStateResource* gstate)
{
    if (!gstate || gstate == state->gstate) return;
    text->AppendName(gstate->name);
    text->Append(" gs\n");
    state->gstate = gstate;
}

namespace {

// "%f" and what follows it.
void WriteReal(Kx_ContentText* text, double value, const char* after)
{
    text->AppendReal(value);
    text->Append(after);
}

// "%d" and what follows it.
void WriteInt(Kx_ContentText* text, long long value, const char* after)
{
    text->AppendInt(value);
    text->Append(after);
}

// "[%f ...] %f d ": without it a dashed stroke would come out solid.
void WriteDash(Kx_ContentText* text, const Kx_DashArray& dash)
{
    text->Append("[");
    if (dash.values && dash.count > 0) text->AppendReals(dash.values, dash.count);
    text->Append("] ");
    WriteReal(text, dash.phase, " d ");
}

}  // namespace

void Kx_WriteStrokeState(Kx_ContentText* text, Kx_ContentState* state, const Kx_StrokeState* stroke)
{
    WriteReal(text, stroke->lineWidth, " w ");
    WriteInt(text, stroke->lineCap, " J ");
    WriteInt(text, stroke->lineJoin, " j ");
    WriteReal(text, stroke->miterLimit, " M ");
    WriteDash(text, stroke->dash);
    state->stroke.lineWidth = stroke->lineWidth;
    state->stroke.lineCap = stroke->lineCap;
    state->stroke.lineJoin = stroke->lineJoin;
    state->stroke.miterLimit = stroke->miterLimit;
}

void Kx_WriteTextState(Kx_ContentText* text, Kx_ContentState* state, const Kx_TextState* textState)
{
    WriteReal(text, textState->charSpacing, " Tc ");
    WriteReal(text, textState->wordSpacing, " Tw ");
    WriteReal(text, textState->scale * 100.0, " Tz ");
    WriteReal(text, textState->leading, " TL ");
    WriteInt(text, textState->renderMode, " Tr ");
    WriteReal(text, textState->rise, " Ts ");
    text->AppendName(textState->fontName);
    text->Append(" ");
    WriteReal(text, textState->size, " Tf\n");
    state->text = *textState;
    // The recorded name is always terminated, whatever the node held.
    state->text.fontName[Kx_FontNameSize - 1] = '\0';
}
