/*
 * Builds display trees for the content writer's tests. Each node comes from Tree::Make, which
 * value-initialises it, sets its kind and keeps a shared_ptr in owned_; slot arrays, item arrays,
 * buffers and resources that nodes point into are held the same way, so every pointer handed out
 * stays valid until the Tree is destroyed. Parent chains children through firstChild and
 * nextSibling, and Dash records strokes whose malloc'd dash arrays the destructor frees. Write
 * runs Kx_WriteContent over a root with fresh state and no page.
 */
#include "content_tree.h"

#include <algorithm>
#include <cstdlib>

#include "kx_color.h"

namespace contenttest {

// Value-initialised: no space, no name and the default kind; the writer tests show such a colour
// produces no operator.
Kx_ColorValue NoColor()
{
    Kx_ColorValue color{};
    return color;
}

Kx_ColorValue Gray(double value)
{
    Kx_ColorValue color{};
    // Only the first component is set; the rest stay zero.
    color.space = Kx_DeviceGray;
    color.values[0] = value;
    return color;
}

Kx_ColorValue Rgb(double r, double g, double b)
{
    Kx_ColorValue color{};
    color.space = Kx_DeviceRGB;
    color.values[0] = r;
    color.values[1] = g;
    color.values[2] = b;
    return color;
}

Kx_ColorValue Cmyk(double c, double m, double y, double k)
{
    Kx_ColorValue color{};
    color.space = Kx_DeviceCMYK;
    color.values[0] = c;
    color.values[1] = m;
    color.values[2] = y;
    color.values[3] = k;
    return color;
}

// The writer takes the component count from space, not from values: the writer tests pass four
// values with DeviceRGB and expect three written.
Kx_ColorValue Named(const Kx_ColorSpace* space, const std::string& name, std::initializer_list<double> values)
{
    Kx_ColorValue color{};
    color.space = space;
    SetText(color.spaceName, name);
    std::copy(values.begin(), values.end(), color.values);
    return color;
}

// No space is set; with an empty spaceName the writer selects /Pattern itself.
Kx_ColorValue Pattern(const std::string& spaceName, const std::string& patternName)
{
    Kx_ColorValue color{};
    color.kind = Kx_ColorKindPattern;
    SetText(color.spaceName, spaceName);
    SetText(color.patternName, patternName);
    return color;
}

Kx_StrokeState Stroke(double width)
{
    // Zero-initialisation leaves cap 0, join 0 and no dash, which is the stroke state kStroke1 in
    // the writer tests expects for width 1.
    Kx_StrokeState stroke{};
    stroke.lineWidth = width;
    stroke.miterLimit = 10.0;
    return stroke;
}

std::vector<Kx_PathSlot> Slots(std::initializer_list<std::pair<int, std::vector<double>>> segments)
{
    std::vector<Kx_PathSlot> slots;
    // Each segment becomes its operator slot followed by one value slot per coordinate:
    // {{Kx_PathMoveTo, {1, 2}}} gives [MoveTo, 1, 2].
    for (const auto& [code, values] : segments) {
        slots.push_back(Kx_PathOperator(code));
        for (double value : values)
            slots.push_back(Kx_PathValue(value));
    }
    return slots;
}

std::vector<Kx_PathSlot> RectSlots(double x0, double y0, double x1, double y1)
{
    // Five operators and eight coordinates, 13 slots in all.
    return Slots({{Kx_PathMoveTo, {x0, y0}},
                  {Kx_PathLineTo, {x1, y0}},
                  {Kx_PathLineTo, {x1, y1}},
                  {Kx_PathLineTo, {x0, y1}},
                  {Kx_PathClose, {}}});
}

namespace {
// Third field 1 is the range kind the LookupCMap tests use for consecutive CIDs starting at the
// last field, so code c maps to CID c.
const Kx_CMapRange kIdentityRange = {0, 255, 1, 0};
}  // namespace

// No parent, one range and no lookup table.
const Kx_CMap kIdentityCMap = {nullptr, 1, 1, &kIdentityRange, 0, nullptr};
const Kx_Font kIdentityFont = {&kIdentityCMap};

Tree::~Tree()
{
    // Runs in the destructor body, before owned_ is destroyed, so the stroke states inside the
    // nodes are still alive when their dash arrays are dropped.
    for (Kx_StrokeState* stroke : dashed_)
        Kx_DropDashArray(stroke);
}

Kx_DisplayNode* Tree::Parent(int32_t kind, std::initializer_list<Kx_DisplayNode*> children)
{
    Kx_DisplayNode* parent = Node(kind);
    // link always points at the slot the next child goes into; each child's nextSibling is
    // overwritten, so a node given to two parents stays chained as the last one set it. With no
    // children firstChild stays null.
    Kx_DisplayNode** link = &parent->firstChild;
    for (Kx_DisplayNode* child : children) {
        *link = child;
        link = &child->nextSibling;
    }
    return parent;
}

Kx_TransformNode* Tree::Transform(double a, double b, double c, double d, double e, double f)
{
    auto* node = Make<Kx_TransformNode>(Kx_DisplayTransform);
    node->matrix = {a, b, c, d, e, f};
    return node;
}

Kx_PathNode* Tree::Path(std::vector<Kx_PathSlot> slots, int32_t paint, Kx_ColorValue fill, Kx_ColorValue stroke)
{
    // The vector is never resized after this, so data() stays valid for the node's slots as long
    // as the Tree holds it.
    auto held = std::make_shared<std::vector<Kx_PathSlot>>(std::move(slots));
    owned_.push_back(held);
    auto* node = Make<Kx_PathNode>(Kx_DisplayPath);
    node->paint = paint;
    node->slotCount = static_cast<int32_t>(held->size());
    node->slots = held->data();
    // Every path starts with the default stroke, which is why each written path opens with
    // kStroke1 unless a test changes it.
    node->stroke = Stroke();
    node->fillColor = fill;
    node->strokeColor = stroke;
    return node;
}

void Tree::Dash(Kx_StrokeState* stroke, std::vector<double> lengths, double phase)
{
    // The extra byte keeps the request nonzero when lengths is empty.
    auto* values = static_cast<double*>(std::malloc(lengths.size() * sizeof(double) + 1));
    std::copy(lengths.begin(), lengths.end(), values);
    stroke->dash = {static_cast<int32_t>(lengths.size()), phase, values};
    dashed_.push_back(stroke);
}

Kx_TextNode* Tree::Text(const Kx_Font* font, const std::string& fontName, double size, Kx_Matrix matrix,
                        std::vector<Kx_TextItem> items, Kx_ColorValue fill)
{
    auto held = std::make_shared<std::vector<Kx_TextItem>>(std::move(items));
    owned_.push_back(held);
    auto* node = Make<Kx_TextNode>(Kx_DisplayText);
    // Fields not set below keep Kx_InitTextState's values, such as the 100 Tz the writer tests
    // expect.
    Kx_InitTextState(&node->text);
    node->text.font = font;
    SetText(node->text.fontName, fontName);
    node->text.size = size;
    node->stroke = Stroke();
    node->matrix = matrix;
    node->itemCount = static_cast<int32_t>(held->size());
    node->items = held->data();
    node->fillColor = fill;
    return node;
}

std::vector<Kx_TextItem> Tree::Glyphs(const std::string& text)
{
    // Item kind 0 is a glyph with the byte as its CID; iterating as unsigned char keeps bytes 0x80
    // and above positive.
    std::vector<Kx_TextItem> items;
    for (unsigned char c : text)
        items.push_back({0, c, 0.0});
    return items;
}

Kx_ImageNode* Tree::Image(const std::string& name)
{
    auto* node = Make<Kx_ImageNode>(Kx_DisplayImage);
    SetText(node->name, name);
    return node;
}

Kx_ShadingNode* Tree::Shading(const std::string& name)
{
    auto* node = Make<Kx_ShadingNode>(Kx_DisplayShading);
    SetText(node->name, name);
    return node;
}

Kx_LinkNode* Tree::Link(const Kx_DisplayList* list)
{
    auto* node = Make<Kx_LinkNode>(Kx_DisplayLink);
    node->list = list;
    return node;
}

Kx_TextBoxNode* Tree::TextBox(double x0, double y0, double x1, double y1, int32_t transparent,
                              std::vector<Kx_TextNode*> lines)
{
    auto held = std::make_shared<std::vector<Kx_TextNode*>>(std::move(lines));
    owned_.push_back(held);
    auto* node = Make<Kx_TextBoxNode>(Kx_DisplayTextBox);
    // Corners are stored as given, unordered; the writer test passes (50, 60) and (10, 20).
    node->x0 = x0;
    node->y0 = y0;
    node->x1 = x1;
    node->y1 = y1;
    node->transparent = transparent;
    node->lineCount = static_cast<int32_t>(held->size());
    node->lines = held->data();
    return node;
}

Kx_InlineImageNode* Tree::InlineImage(int32_t width, int32_t height, int32_t components, int32_t bpc,
                                      const std::string& samples, size_t spare)
{
    Kx_Buffer* buffer = nullptr;
    // There is no way to go on without the buffer, so failure ends the test binary.
    if (Kx_Error* error = Kx_NewBuffer(&buffer, samples.size() + spare)) {
        Kx_DropError(error);
        std::abort();
    }
    owned_.push_back(std::shared_ptr<Kx_Buffer>(buffer, Kx_DropBuffer));
    std::memset(buffer->base, 0xEE, samples.size() + spare);
    std::memcpy(buffer->base, samples.data(), samples.size());
    // wp marks the end of the samples; the spare 0xEE bytes lie past it inside the allocation.
    buffer->wp = buffer->base + samples.size();
    auto* node = Make<Kx_InlineImageNode>(Kx_DisplayInlineImage);
    node->image.width = width;
    node->image.height = height;
    node->image.componentCount = components;
    node->image.bitsPerComponent = bpc;
    node->image.samples = buffer;
    // Decode values alternate 0 and 1, a [0 1] pair per component, across all
    // Kx_MaxColorComponents entries.
    for (int i = 0; i < Kx_MaxColorComponents; ++i)
        node->image.decode[i] = i % 2;
    return node;
}

Kx_GStateResource* Tree::GState(const std::string& name)
{
    auto held = std::make_shared<Kx_GStateResource>();
    SetText(held->name, name);
    owned_.push_back(held);
    return held.get();
}

Kx_DisplayList* Tree::List(Kx_DisplayNode* root)
{
    auto held = std::make_shared<Kx_DisplayList>();
    held->root = root;
    owned_.push_back(held);
    return held.get();
}

std::string Write(Kx_DisplayNode* root, std::string* error)
{
    Kx_ContentState state;
    Kx_InitContentState(&state);
    Kx_ContentText text;
    Kx_DisplayList list{root};
    Kx_Error* failure = Kx_WriteContent(&text, &state, nullptr, &list, nullptr);
    // The message is copied before the error is dropped; the text is returned even on failure so
    // tests can check what was written before it.
    if (error) *error = failure ? failure->message : "";
    Kx_DropError(failure);
    return text.Bytes();
}

}  // namespace contenttest
