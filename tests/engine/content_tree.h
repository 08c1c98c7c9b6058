// Display trees for the content-stream writer's tests: a holder that owns
// every node, slot array and show list it hands out, and short builders for
// the node kinds.
#pragma once

#include "kx_content.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace contenttest {

template <size_t N>
void SetText(char (&field)[N], const std::string& text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

Kx_ColorValue NoColor();
Kx_ColorValue Gray(double value);
Kx_ColorValue Rgb(double r, double g, double b);
Kx_ColorValue Cmyk(double c, double m, double y, double k);
// Components in `space` named by the colour-space resource `name`.
Kx_ColorValue Named(const Kx_ColorSpace* space, const std::string& name, std::initializer_list<double> values);
Kx_ColorValue Pattern(const std::string& spaceName, const std::string& patternName);

// Width 1, butt caps, mitre joins, mitre limit 10, solid.
Kx_StrokeState Stroke(double width = 1.0);

// Path data slots: an operator, then its coordinates.
std::vector<Kx_PathSlot> Slots(std::initializer_list<std::pair<int, std::vector<double>>> segments);
// A closed rectangle as moveto, three linetos and closepath.
std::vector<Kx_PathSlot> RectSlots(double x0, double y0, double x1, double y1);

// A one-byte CMap mapping codes 0..255 to the same CIDs.
extern const Kx_CMap kIdentityCMap;
extern const Kx_Font kIdentityFont;

class Tree {
public:
    Tree() = default;
    ~Tree();
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    template <typename T>
    T* Make(int32_t kind)
    {
        auto node = std::make_shared<T>();
        node->kind = kind;
        owned_.push_back(node);
        return node.get();
    }

    Kx_DisplayNode* Node(int32_t kind) { return Make<Kx_DisplayNode>(kind); }
    // A group, text block or wrapper with these children, in order.
    Kx_DisplayNode* Parent(int32_t kind, std::initializer_list<Kx_DisplayNode*> children);
    Kx_DisplayNode* Group(std::initializer_list<Kx_DisplayNode*> children)
    {
        return Parent(Kx_DisplayGroup, children);
    }
    Kx_TransformNode* Transform(double a, double b, double c, double d, double e, double f);
    Kx_PathNode* Path(std::vector<Kx_PathSlot> slots, int32_t paint, Kx_ColorValue fill,
                      Kx_ColorValue stroke = NoColor());
    // Dash lengths stored in malloc'd storage the tree frees.
    void Dash(Kx_StrokeState* stroke, std::vector<double> lengths, double phase);
    Kx_TextNode* Text(const Kx_Font* font, const std::string& fontName, double size, Kx_Matrix matrix,
                      std::vector<Kx_TextItem> items, Kx_ColorValue fill = NoColor());
    // Glyphs for the bytes of `text` as CIDs.
    static std::vector<Kx_TextItem> Glyphs(const std::string& text);
    Kx_ImageNode* Image(const std::string& name);
    Kx_ShadingNode* Shading(const std::string& name);
    Kx_LinkNode* Link(const Kx_DisplayList* list);
    Kx_TextBoxNode* TextBox(double x0, double y0, double x1, double y1, int32_t transparent,
                            std::vector<Kx_TextNode*> lines);
    // An inline image over a buffer holding `samples` with `spare` more bytes
    // of room filled with 0xEE after them.
    Kx_InlineImageNode* InlineImage(int32_t width, int32_t height, int32_t components, int32_t bpc,
                                    const std::string& samples, size_t spare = 0);
    Kx_GStateResource* GState(const std::string& name);
    Kx_DisplayList* List(Kx_DisplayNode* root);

private:
    std::vector<std::shared_ptr<void>> owned_;
    std::vector<Kx_StrokeState*> dashed_;
};

// The content of `root` written after a fresh Kx_InitContentState, with the
// leading "/DeviceRGB cs\n" and no page; the error text in *error (nullptr:
// must succeed).
std::string Write(Kx_DisplayNode* root, std::string* error = nullptr);

}  // namespace contenttest
