// The content-stream writer: turns a page's display tree (groups, transforms,
// paths, text, images, shadings) into PDF content-stream text. Save uses it
// to regenerate the /Contents of a page whose record is flagged as modified
// (Kx_PageRecord::RewriteContents).
//
// The caller owns the tree and everything it points to; the writer only
// reads it. Output is appended to a Kx_ContentText, never rewritten. The
// node writers cannot fail on their own: running out of memory, or a tree
// deeper or larger than the limits below (a loop among links, say), is kept
// in the text as its error, and the writing that follows is dropped.
//
// Numbers are written without the locale: "%f" means six decimals with a '.'
// whatever LC_NUMERIC says; a value that is not finite is written as 0.
// Resource names are written as PDF names, a byte that is a delimiter, white
// space or outside 0x21..0x7E as #xx, so that any name reads back as itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kx_base.h"
#include "kx_cmap.h"
#include "kx_color.h"
#include "kx_geometry.h"
#include "kx_object.h"
#include "kx_stream.h"

struct Kx_PageRecord;

// Room for a resource name and its NUL.
enum { Kx_ResourceNameSize = 128 };
// Room for a font resource name (up to 35 characters) and its NUL.
enum { Kx_FontNameSize = 36 };
// How deeply nodes may nest (groups, text blocks, links and wrappers all
// count) and how many nodes one text may receive.
enum { Kx_MaxDisplayDepth = 256, Kx_MaxDisplayNodes = 16 * 1024 * 1024 };

// ---------------------------------------------------------------------------
// Output text

// The growable text the writer appends to. Keeps the first failure; once it
// has one, appending does nothing.
class Kx_ContentText {
public:
    Kx_ContentText() = default;
    ~Kx_ContentText();
    Kx_ContentText(const Kx_ContentText&) = delete;
    Kx_ContentText& operator=(const Kx_ContentText&) = delete;

    const std::string& Bytes() const { return bytes_; }
    bool Failed() const { return error_ != nullptr; }
    // The failure (the caller owns it), or nullptr; the text keeps no error.
    Kx_Error* TakeError();

    void Append(const char* bytes, size_t count);
    void Append(const char* text);
    // "%d"
    void AppendInt(long long value);
    // The value with `decimals` decimals ("%f" is 6).
    void AppendReal(double value, int decimals = 6);
    // "%f " for each value.
    void AppendReals(const double* values, int count);
    // '/' and the name (up to its NUL, at most `size` bytes), escaped as a
    // PDF name.
    void AppendName(const char* name, size_t size);
    template <size_t N>
    void AppendName(const char (&name)[N])
    {
        AppendName(name, N);
    }
    // Keeps `error` (taken over) as the failure unless there is one already.
    void Fail(Kx_Error* error);

    // Bookkeeping of Kx_WriteNode: how deeply it is nested, nodes written.
    int32_t depth = 0;
    int64_t nodes = 0;

private:
    std::string bytes_;
    Kx_Error* error_ = nullptr;
};

// ---------------------------------------------------------------------------
// Drawing state

// A graphics-state resource (an /ExtGState entry of the page's resources).
struct Kx_GStateResource {
    char name[Kx_ResourceNameSize];
};

// A dash pattern: `count` lengths at `values` (malloc'd storage owned by
// the stroke state that holds it) and the phase. No lengths: solid lines.
struct Kx_DashArray {
    int32_t count;
    double phase;
    double* values;
};

struct Kx_StrokeState {
    double lineWidth;
    int32_t lineCap;
    int32_t lineJoin;
    double miterLimit;
    Kx_DashArray dash;
};

// Frees the dash storage of a stroke state that is going away (its dash
// becomes empty).
void Kx_DropDashArray(Kx_StrokeState* stroke);

enum { Kx_ColorKindPattern = 4 };

// One colour: by pattern (kind Kx_ColorKindPattern), or by components in
// `space`, which may be named by a colour-space resource.
struct Kx_ColorValue {
    int32_t kind;
    const Kx_ColorSpace* space;    // borrowed; nullptr writes no colour
    double values[Kx_MaxColorComponents];
    char spaceName[Kx_ResourceNameSize];    // may be empty
    char patternName[Kx_ResourceNameSize];
};

struct Kx_TextState {
    double charSpacing;
    double wordSpacing;
    double scale;        // horizontal scale; 1.0 is 100 %
    double leading;
    int8_t renderMode;
    double rise;
    const Kx_Font* font;  // borrowed
    char fontName[Kx_FontNameSize];
    double size;
};

// Spacings 0, scale 1.0, leading 0, render mode 0, rise 0, no font, an
// empty name and size -1.0.
void Kx_InitTextState(Kx_TextState* text);

// What the writer has last written for one page. The caller makes it (for
// instance with Kx_InitContentState) and the node writers record into it.
struct Kx_ContentState {
    // The graphics-state resource in force; a drawing node with another one
    // writes it and records it here. A group and a text box restore it after
    // their "Q", as the renderer does.
    const Kx_GStateResource* gstate;
    Kx_StrokeState stroke;  // width, cap, join and miter limit (never a dash)
    Kx_ColorValue strokeColor;
    Kx_ColorValue fillColor;
    Kx_TextState text;
};

// No graphics-state resource, zero stroke values, colours without a space
// (they write nothing), Kx_InitTextState.
void Kx_InitContentState(Kx_ContentState* state);

// ---------------------------------------------------------------------------
// Display tree

enum Kx_DisplayKind : int32_t {
    Kx_DisplayImage = 0,
    Kx_DisplayGroup = 1,
    Kx_DisplayTransform = 2,
    Kx_DisplayPath = 3,
    Kx_DisplayText = 4,
    Kx_DisplayInlineImage = 5,
    Kx_DisplayShading = 6,
    Kx_DisplayEmpty = 7,
    Kx_DisplayLink = 8,
    Kx_DisplayWrapper = 9,
    Kx_DisplayTextBlock = 10,
    Kx_DisplayTextBox = 11,
};

// The head of every node; `kind` says which record below it begins.
struct Kx_DisplayNode {
    int32_t kind;
    Kx_DisplayNode* firstChild;   // of groups, text blocks and wrappers
    Kx_DisplayNode* nextSibling;  // in the parent's child list
    const Kx_GStateResource* gstate;  // of drawing nodes, or nullptr
};

// The holder of a tree.
struct Kx_DisplayList {
    Kx_DisplayNode* root;  // nullptr: nothing to draw
};

// Kind 0: an image XObject, painted with "Do".
struct Kx_ImageNode : Kx_DisplayNode {
    char name[Kx_ResourceNameSize];  // /XObject resource
    Kx_ColorValue strokeColor;
    Kx_ColorValue fillColor;
};

// Kind 2: "cm" with the matrix.
struct Kx_TransformNode : Kx_DisplayNode {
    Kx_Matrix matrix;
};

// One 8-byte slot of path data: an operator code in its low four bytes, or
// one coordinate.
struct Kx_PathSlot {
    uint64_t bits;
};
enum { Kx_PathMoveTo = 0, Kx_PathLineTo = 1, Kx_PathCurveTo = 2, Kx_PathClose = 3 };
Kx_PathSlot Kx_PathOperator(int32_t code);
Kx_PathSlot Kx_PathValue(double value);

// Paint operations 0 to 8: S s f f* B B* b b* n.
enum {
    Kx_PaintStroke = 0,
    Kx_PaintCloseStroke = 1,
    Kx_PaintFill = 2,
    Kx_PaintEvenOddFill = 3,
    Kx_PaintFillStroke = 4,
    Kx_PaintEvenOddFillStroke = 5,
    Kx_PaintCloseFillStroke = 6,
    Kx_PaintCloseEvenOddFillStroke = 7,
    Kx_PaintNone = 8,
};

// Kind 3: a path. Slots in order: an operator followed by its coordinates
// (moveto and lineto x y, curveto x1 y1 x2 y2 x3 y3, closepath none); a slot
// holding any other code is skipped alone, and a segment whose coordinates
// would run past slotCount ends the path.
struct Kx_PathNode : Kx_DisplayNode {
    uint8_t clip;       // 1: also a clipping path ("W")
    int32_t paint;      // Kx_Paint*; any other value paints nothing
    int32_t slotCount;
    const Kx_PathSlot* slots;
    Kx_StrokeState stroke;
    Kx_ColorValue strokeColor;
    Kx_ColorValue fillColor;
};

// One entry of a text node's show list: a glyph (kind 0) by its CID, or a
// position adjustment (any other kind) in thousandths of text space.
struct Kx_TextItem {
    int32_t kind;
    int32_t cid;
    double adjustment;
};

// Kind 4: a run of text, written inside the BT/ET of its text block or text
// box. Its font needs a CMap to turn CIDs into codes; a glyph without a code
// is left out.
struct Kx_TextNode : Kx_DisplayNode {
    Kx_TextState text;
    Kx_StrokeState stroke;
    Kx_Matrix matrix;
    int32_t itemCount;
    const Kx_TextItem* items;
    Kx_ColorValue strokeColor;
    Kx_ColorValue fillColor;
};

// An inline image's description and samples.
struct Kx_InlineImage {
    int32_t width;
    int32_t height;
    int32_t alphaCount;
    int32_t componentCount;
    int32_t bitsPerComponent;
    int32_t decodePair;  // non-zero: /D holds decode[0] and decode[1] only
    double decode[Kx_MaxColorComponents];
    int32_t mask;        // 1 with one component: a stencil mask (/IM true)
    char spaceName[Kx_ResourceNameSize];  // may be empty
    Kx_Buffer* samples;  // borrowed; its unread bytes [rp, wp) are the data
};

// Kind 5.
struct Kx_InlineImageNode : Kx_DisplayNode {
    Kx_InlineImage image;
    Kx_ColorValue fillColor;
};

// Kind 6: a shading painted with "sh".
struct Kx_ShadingNode : Kx_DisplayNode {
    char name[Kx_ResourceNameSize];  // /Shading resource
};

// Kind 8: the linked list's root is written in this node's place.
struct Kx_LinkNode : Kx_DisplayNode {
    const Kx_DisplayList* list;
};

// Kind 11: lines of text in a box, on a white background unless transparent.
struct Kx_TextBoxNode : Kx_DisplayNode {
    double x0, y0, x1, y1;
    int32_t transparent;  // 0: white background
    int32_t lineCount;
    Kx_TextNode* const* lines;
};

// ---------------------------------------------------------------------------
// Writing

// The content of one page: "/DeviceRGB cs\n", then the list's root. The
// page's current /Contents (`contents`, which may be nullptr) is resolved
// through the record's table when it is a reference, only to learn that it
// can be; it is not copied. Errors: the resolution's (with the first line
// already appended), the text's failure (Kx_OutOfMemory, "rangecheck:
// display tree too deep", "rangecheck: display tree too large").
Kx_Error* Kx_WriteContent(Kx_ContentText* text, Kx_ContentState* state, const Kx_PageRecord* page,
                          const Kx_DisplayList* list, Kx_Object* contents);

// Writes one node by kind: a link continues with its list's root, a wrapper
// with its first child (only that one); an empty node, nullptr and a kind
// above 11 write nothing. Always 0.
int Kx_WriteNode(Kx_ContentText* text, Kx_ContentState* state, const Kx_DisplayNode* node);

// The node writers, one per kind.
void Kx_WriteImageNode(Kx_ContentText* text, Kx_ContentState* state, const Kx_ImageNode* node);
void Kx_WriteGroupNode(Kx_ContentText* text, Kx_ContentState* state, const Kx_DisplayNode* node);
void Kx_WriteTransformNode(Kx_ContentText* text, Kx_ContentState* state, const Kx_TransformNode* node);
void Kx_WritePathNode(Kx_ContentText* text, Kx_ContentState* state, const Kx_PathNode* node);
void Kx_WriteTextNode(Kx_ContentText* text, Kx_ContentState* state, const Kx_TextNode* node);
void Kx_WriteInlineImageNode(Kx_ContentText* text, Kx_ContentState* state, const Kx_InlineImageNode* node);
void Kx_WriteShadingNode(Kx_ContentText* text, Kx_ContentState* state, const Kx_ShadingNode* node);
void Kx_WriteTextBlockNode(Kx_ContentText* text, Kx_ContentState* state, const Kx_DisplayNode* node);
void Kx_WriteTextBoxNode(Kx_ContentText* text, Kx_ContentState* state, const Kx_TextBoxNode* node);

// "/name gs\n" when the node's graphics-state resource is not the one in
// force (nullptr writes nothing); it is then in force.
void Kx_WriteGState(Kx_ContentText* text, Kx_ContentState* state, const Kx_GStateResource* gstate);

// "%f w %d J %d j %f M ", then the dash "[%f ...] %f d " (an empty array for
// solid lines); width, cap, join and miter limit are recorded.
void Kx_WriteStrokeState(Kx_ContentText* text, Kx_ContentState* state, const Kx_StrokeState* stroke);

// The fill colour with the lower-case operators, then the stroke colour with
// the upper-case ones; both are recorded. A pattern: "/Pattern cs /P scn "
// (or "/CS cs /P scn " with its space's resource name). A colour with a
// space resource name: "/CS cs " and one "%f " per component of its space,
// "sc ". Otherwise by the space: DeviceGray "%f g ", DeviceRGB each
// component as "%d " when it is whole and "%f " otherwise, then " rg ",
// DeviceCMYK "%f %f %f %f k "; any other space (or none) writes nothing.
void Kx_WriteColors(Kx_ContentText* text, Kx_ContentState* state, const Kx_ColorValue* fill,
                    const Kx_ColorValue* stroke);

// "%f Tc %f Tw %f Tz %f TL %d Tr %f Ts " (Tz with the scale times 100), then
// "/F %f Tf\n"; everything, the font included, is recorded.
void Kx_WriteTextState(Kx_ContentText* text, Kx_ContentState* state, const Kx_TextState* textState);
