// Inline images: the BI ... ID ... EI form, samples written in the stream.
#include <algorithm>
#include <cstdint>

#include "kx_content.h"

namespace {

// "/D [...]\n": the pair alone, or two values per component and alpha
// channel, never more than the array holds.
void WriteDecode(Kx_ContentText* text, const Kx_InlineImage& image)
{
    if (image.decodePair) {
        text->Append("/D [");
        text->AppendReal(image.decode[0]);
        text->Append(" ");
        text->AppendReal(image.decode[1]);
        text->Append("]\n");
        return;
    }
    const int64_t channels = int64_t(image.componentCount) + image.alphaCount;
    const int count = static_cast<int>(std::clamp<int64_t>(2 * channels, 0, Kx_MaxColorComponents));
    text->Append("/D [ ");
    text->AppendReals(image.decode, count);
    text->Append("]\n");
}

// The sample bytes held (not the buffer's spare room); a stencil mask's
// bytes inverted, as its samples mark painted places with 1 and "/IM true"
// paints where they are 0.
void WriteSamples(Kx_ContentText* text, const Kx_Buffer* samples, bool invert)
{
    if (!samples || !samples->rp || samples->wp <= samples->rp) return;
    const auto* bytes = reinterpret_cast<const char*>(samples->rp);
    const size_t count = static_cast<size_t>(samples->wp - samples->rp);
    if (!invert) {
        text->Append(bytes, count);
        return;
    }
    char chunk[4096];
    for (size_t done = 0; done < count;) {
        const size_t part = std::min(count - done, sizeof chunk);
        for (size_t i = 0; i < part; ++i)
            chunk[i] = static_cast<char>(~bytes[done + i]);
        text->Append(chunk, part);
        done += part;
    }
}

}  // namespace

void Kx_WriteInlineImageNode(Kx_ContentText* text, Kx_ContentState* state, const Kx_InlineImageNode* node)
{
    const Kx_InlineImage& image = node->image;
    const bool mask = image.componentCount == 1 && image.mask == 1;
    if (mask) {
        const Kx_ColorValue stroke = state->strokeColor;  // recording overwrites the state's copy
        Kx_WriteColors(text, state, &node->fillColor, &stroke);
    }
    text->Append("BI\n/W ");
    text->AppendInt(image.width);
    text->Append("\n/H ");
    text->AppendInt(image.height);
    text->Append("\n/BPC ");
    text->AppendInt(image.bitsPerComponent);
    text->Append("\n");
    WriteDecode(text, image);
    if (image.spaceName[0]) {
        text->Append("/CS ");
        text->AppendName(image.spaceName);
        text->Append("\n");
    }
    if (mask) text->Append("/IM true\n");
    text->Append("ID\n");
    WriteSamples(text, image.samples, mask);
    text->Append("\nEI\n");
}
