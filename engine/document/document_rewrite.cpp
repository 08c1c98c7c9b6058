// Regenerating a modified page's content stream through the content-stream
// writer, as Save does for every page record flagged as modified.
#include <climits>

#include "kx_content.h"
#include "kx_document.h"

namespace {

// The new text as a Flate-compressed stream object; its reference in *out.
Kx_Error* AddContentStream(Kx_Object** out, Kx_Xref* xref, const std::string& text)
{
    if (text.size() > static_cast<size_t>(INT_MAX)) return Kx_NewError("rangecheck: page content too large");
    int num = 0;
    int gen = 0;
    Kx_Object* dict = Kx_AddFlateStream(xref, "<< /Length %d /Filter /FlateDecode >>",
                                        reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()), &num, &gen);
    if (!dict) return Kx_NewError("cannot make the page's content stream");
    Kx_DropObject(dict);
    *out = new (std::nothrow) Kx_Indirect(num, gen);
    return *out ? nullptr : Kx_OutOfMemory;
}

}  // namespace

Kx_Error* Kx_PageRecord::RewriteContents()
{
    modified = false;
    // Without its inputs the writer would replace the page by an empty one.
    if (!displayTree || !contentState || !page || !xref)
        return Kx_NewError("page has no display tree");

    Kx_ContentText text;
    if (Kx_Error* error = Kx_WriteContent(&text, contentState, this, displayTree, Kx_Dict::Get(page, "Contents")))
        return error;

    Kx_Object* reference = nullptr;
    if (Kx_Error* error = AddContentStream(&reference, xref, text.Bytes())) return error;
    Kx_Error* error = Kx_Dict::PutName(page, "Contents", reference);
    Kx_DropObject(reference);
    if (error) return error;
    // The page dictionary is the table's cached object; recording it as
    // edited tells the writer it changed.
    if (ref) return Kx_UpdateObject(xref, ref->number, ref->generation, page);
    return nullptr;
}
