// The content-stream writer's walk over a display tree and the writers of the
// structural and drawing nodes (inline images have their own file).
#include <bit>
#include <cmath>
#include <cstring>

#include "kx_content.h"
#include "kx_document.h"

Kx_PathSlot Kx_PathOperator(int32_t code)
{
    // An operator is stored as its 32-bit pattern, and SlotCode reads back only the low 32 bits.
    return Kx_PathSlot{static_cast<uint32_t>(code)};
}

Kx_PathSlot Kx_PathValue(double value)
{
    // A value keeps its exact double bits, so SlotValue returns the identical number.
    return Kx_PathSlot{std::bit_cast<uint64_t>(value)};
}

namespace {

int32_t SlotCode(Kx_PathSlot slot)
{
    // A value slot read as a code gives whatever its low 32 bits hold; WriteSegments treats only
    // results 0 through 3 as operators.
    return static_cast<int32_t>(static_cast<uint32_t>(slot.bits & 0xFFFFFFFFu));
}

double SlotValue(Kx_PathSlot slot)
{
    return std::bit_cast<double>(slot.bits);
}

// One path segment: its operator and how many coordinates follow it.
struct SegmentKind {
    int coordinates;
    const char* op;
};

// Indexed by operator code 0..3; WriteSegments skips any code outside this range before indexing.
const SegmentKind kSegments[] = {
    {2, "m \n"},  // moveto
    {2, "l \n"},  // lineto
    {6, "c \n"},  // curveto
    {0, "h \n"},  // closepath
};

// Selected by node->paint; Kx_WritePathNode indexes only from 0 through Kx_PaintNone.
const char* const kPaintOperators[] = {"S \n", "s \n", "f \n", "f* \n", "B \n", "B* \n", "b \n", "b* \n", "n \n"};

void WriteSegments(Kx_ContentText* text, const Kx_PathNode* node)
{
    if (!node->slots) return;
    int32_t i = 0;
    // Each code takes its coordinates from the slots that follow it: code 1 (lineto) consumes two,
    // code 2 six, and code 3 (closepath) none.
    while (i < node->slotCount) {
        const int32_t code = SlotCode(node->slots[i++]);
        if (code < 0 || code > 3) continue;  // not an operator: skipped alone
        const SegmentKind& segment = kSegments[code];
        if (segment.coordinates > node->slotCount - i) return;  // cut short
        double values[6];
        for (int k = 0; k < segment.coordinates; ++k)
            values[k] = SlotValue(node->slots[i++]);
        text->AppendReals(values, segment.coordinates);
        text->Append(segment.op);
    }
}

// The children of a group or text block, in order.
void WriteChildren(Kx_ContentText* text, Kx_ContentState* state, const Kx_DisplayNode* node)
{
    // Stops at the first failure kept in the text, so a passed limit also ends the walk of the
    // remaining siblings.
    for (const Kx_DisplayNode* child = node->firstChild; child && !text->Failed(); child = child->nextSibling)
        Kx_WriteNode(text, state, child);
}

void AppendHexCode(Kx_ContentText* text, int32_t code, bool twoBytes)
{
    static const char digits[] = "0123456789ABCDEF";
    char hex[10];
    int count = 0;
    // Leading zero nibbles are dropped, but at least two digits are always written, or four when
    // twoBytes is set: code 0x41 gives <41> or <0041>, and 0x12345 gives <12345>.
    for (int shift = 28; shift >= 0; shift -= 4) {
        const int digit = (static_cast<uint32_t>(code) >> shift) & 15;
        if (digit || count || shift < (twoBytes ? 16 : 8)) hex[count++] = digits[digit];
    }
    text->Append("<", 1);
    text->Append(hex, static_cast<size_t>(count));
    text->Append(">", 1);
}

// "[...] TJ\n": adjustments as numbers, glyphs as their codes in the font.
void WriteShowList(Kx_ContentText* text, const Kx_TextNode* node)
{
    const Kx_CMap* cmap = node->text.font ? node->text.font->cmap : nullptr;
    // Fonts whose CMap uses two or more code bytes get at least four hex digits; other fonts get
    // at least two.
    const bool twoBytes = cmap && cmap->codeBytes >= 2;
    text->Append("[");
    for (int32_t i = 0; node->items && i < node->itemCount; ++i) {
        const Kx_TextItem& item = node->items[i];
        // Any kind other than 0 is an adjustment, written with five decimals.
        if (item.kind != 0) {
            text->AppendReal(item.adjustment, 5);
            text->Append(" ");
            continue;
        }
        // A glyph the font has no code for cannot be shown; it is left out
        // rather than shown as some other glyph.
        const int32_t code = Kx_LookupCMap(cmap, item.cid);
        if (code >= 0) AppendHexCode(text, code, twoBytes);
    }
    text->Append("] TJ\n");
}

void WriteMatrix(Kx_ContentText* text, const Kx_Matrix& m, int decimals)
{
    const double values[6] = {m.m1, m.m2, m.m3, m.m4, m.m5, m.m6};
    for (double value : values) {
        text->AppendReal(value, decimals);
        text->Append(" ");
    }
}

}  // namespace

void Kx_WriteImageNode(Kx_ContentText* text, Kx_ContentState* state, const Kx_ImageNode* node)
{
    // The gs resource is written only when it differs from the one in force, but the colours are
    // always written.
    Kx_WriteGState(text, state, node->gstate);
    Kx_WriteColors(text, state, &node->fillColor, &node->strokeColor);
    text->AppendName(node->name);
    text->Append(" Do \n");
}

void Kx_WriteGroupNode(Kx_ContentText* text, Kx_ContentState* state, const Kx_DisplayNode* node)
{
    // Without restoring this, a child's gs would still count as in force after Q, and a later
    // identical gs would wrongly be skipped.
    const Kx_GStateResource* saved = state->gstate;
    text->Append("q \n");
    WriteChildren(text, state, node);
    text->Append("Q \n");
    state->gstate = saved;  // "Q" brings back what was in force before "q"
}

void Kx_WriteTransformNode(Kx_ContentText* text, Kx_ContentState*, const Kx_TransformNode* node)
{
    // Written with six decimals. The cm concatenates onto the current matrix and lasts until an
    // enclosing Q.
    WriteMatrix(text, node->matrix, 6);
    text->Append("cm \n");
}

void Kx_WritePathNode(Kx_ContentText* text, Kx_ContentState* state, const Kx_PathNode* node)
{
    Kx_WriteGState(text, state, node->gstate);
    Kx_WriteStrokeState(text, state, &node->stroke);
    Kx_WriteColors(text, state, &node->fillColor, &node->strokeColor);
    WriteSegments(text, node);
    // W marks the path for clipping; it takes effect with the paint operator that follows, which
    // may be n to clip without painting.
    if (node->clip) text->Append("W \n");
    // A paint value out of range writes no paint operator.
    if (node->paint >= 0 && node->paint <= Kx_PaintNone) text->Append(kPaintOperators[node->paint]);
}

void Kx_WriteTextNode(Kx_ContentText* text, Kx_ContentState* state, const Kx_TextNode* node)
{
    Kx_WriteGState(text, state, node->gstate);
    Kx_WriteStrokeState(text, state, &node->stroke);
    Kx_WriteColors(text, state, &node->fillColor, &node->strokeColor);
    // The text state is written in full each time, then Tm sets the text matrix absolutely before
    // the show list.
    Kx_WriteTextState(text, state, &node->text);
    WriteMatrix(text, node->matrix, 6);
    text->Append("Tm ");
    WriteShowList(text, node);
}

void Kx_WriteShadingNode(Kx_ContentText* text, Kx_ContentState* state, const Kx_ShadingNode* node)
{
    Kx_WriteGState(text, state, node->gstate);
    text->AppendName(node->name);
    text->Append(" sh\n");
}

void Kx_WriteTextBlockNode(Kx_ContentText* text, Kx_ContentState* state, const Kx_DisplayNode* node)
{
    text->Append("BT\n");
    // Each BT starts from the default text state, so the tracked state is reset to match.
    Kx_InitTextState(&state->text);
    WriteChildren(text, state, node);
    text->Append("ET\n");
}

void Kx_WriteTextBoxNode(Kx_ContentText* text, Kx_ContentState* state, const Kx_TextBoxNode* node)
{
    const Kx_GStateResource* saved = state->gstate;
    text->Append("%textboxstart\n");
    text->Append("q\n");
    // An opaque box is first filled white from x0, y0 with absolute width and height.
    if (node->transparent == 0) {
        const double box[4] = {node->x0, node->y0, std::fabs(node->x1 - node->x0), std::fabs(node->y1 - node->y0)};
        text->Append("1 1 1 rg\n");
        text->AppendReals(box, 4);
        text->Append("re f\n");
    }
    text->Append("BT\n");
    // Black fill is set before the lines; each line then writes its own colours.
    text->Append("0 0 0 rg\n");
    for (int32_t i = 0; node->lines && i < node->lineCount; ++i) {
        // Null entries in lines are skipped.
        if (node->lines[i]) Kx_WriteTextNode(text, state, node->lines[i]);
    }
    text->Append("ET\n");
    text->Append("Q\n");
    text->Append("%textboxend\n");
    // As in Kx_WriteGroupNode, the tracked gs goes back to what Q restores.
    state->gstate = saved;
}

namespace {

// Counts one more node against the limits; false (with the failure kept in
// the text) once a limit is passed.
bool CountNode(Kx_ContentText* text, int32_t hops)
{
    // The node count runs across the whole write, siblings included, so it bounds total size
    // rather than the size of one branch.
    if (++text->nodes > Kx_MaxDisplayNodes) {
        text->Fail(Kx_NewError("rangecheck: display tree too large"));
        return false;
    }
    // hops counts the links and wrappers passed plus this node, so each of them adds a level to
    // the depth check.
    if (text->depth + hops > Kx_MaxDisplayDepth) {
        text->Fail(Kx_NewError("rangecheck: display tree too deep"));
        return false;
    }
    return true;
}

void WriteKind(Kx_ContentText* text, Kx_ContentState* state, const Kx_DisplayNode* node)
{
    // Link and wrapper kinds are resolved before this point; unknown kinds write nothing.
    switch (node->kind) {
    case Kx_DisplayImage: Kx_WriteImageNode(text, state, static_cast<const Kx_ImageNode*>(node)); break;
    case Kx_DisplayGroup: Kx_WriteGroupNode(text, state, node); break;
    case Kx_DisplayTransform: Kx_WriteTransformNode(text, state, static_cast<const Kx_TransformNode*>(node)); break;
    case Kx_DisplayPath: Kx_WritePathNode(text, state, static_cast<const Kx_PathNode*>(node)); break;
    case Kx_DisplayText: Kx_WriteTextNode(text, state, static_cast<const Kx_TextNode*>(node)); break;
    case Kx_DisplayInlineImage:
        Kx_WriteInlineImageNode(text, state, static_cast<const Kx_InlineImageNode*>(node));
        break;
    case Kx_DisplayShading: Kx_WriteShadingNode(text, state, static_cast<const Kx_ShadingNode*>(node)); break;
    case Kx_DisplayTextBlock: Kx_WriteTextBlockNode(text, state, node); break;
    case Kx_DisplayTextBox: Kx_WriteTextBoxNode(text, state, static_cast<const Kx_TextBoxNode*>(node)); break;
    default: break;
    }
}

}  // namespace

int Kx_WriteNode(Kx_ContentText* text, Kx_ContentState* state, const Kx_DisplayNode* node)
{
    // Links and wrappers are followed in a loop, each counting as one node and one more level. For
    // example, a wrapper around a path reaches the path with hops 2, so the path is written at
    // depth + 2.
    for (int32_t hops = 1; node && !text->Failed(); ++hops) {
        if (!CountNode(text, hops)) break;
        if (node->kind == Kx_DisplayLink) {
            // A link with no list, or with a null root, ends the walk without writing anything.
            const Kx_DisplayList* list = static_cast<const Kx_LinkNode*>(node)->list;
            node = list ? list->root : nullptr;
        } else if (node->kind == Kx_DisplayWrapper) {
            // Only the wrapper's first child is followed; its siblings are not visited here.
            node = node->firstChild;
        } else {
            // Depth is raised while the node's own writer runs, so the children it writes through
            // WriteChildren are checked against the added depth.
            text->depth += hops;
            WriteKind(text, state, node);
            text->depth -= hops;
            break;
        }
    }
    // Always returns 0; failures are kept in the text and read back with TakeError.
    return 0;
}

Kx_Error* Kx_WriteContent(Kx_ContentText* text, Kx_ContentState* state, const Kx_PageRecord* page,
                          const Kx_DisplayList* list, Kx_Object* contents)
{
    // Every content stream starts by selecting DeviceRGB as the fill space.
    text->Append("/DeviceRGB cs\n");
    if (contents) {
        Kx_Object* current = contents;
        // A resolve error is returned at once, before the display list is written.
        if (Kx_Error* error = Kx_ResolveInPlace(&current, page ? page->xref : nullptr)) return error;
        Kx_DropObject(current);
    }
    if (list) Kx_WriteNode(text, state, list->root);
    // Hands back the first failure from the walk (a passed limit or out of memory) and clears it,
    // or returns null when there was none.
    return text->TakeError();
}
