// The filter factory: PDF filter names and their parameter dictionaries
// turned into filters and filter chains.
#include <cstring>

#include "kx_filters.h"
#include "kx_xref.h"

namespace {

// Signature for constructors that need only the parameter dictionary; that dictionary is null when
// the stream's parameters are not a dictionary.
typedef Kx_Error* (*Kx_FilterConstructor)(Kx_Filter** filter, Kx_Dict* params);
typedef Kx_Error* (*Kx_DocumentFilterConstructor)(Kx_Filter** filter, Kx_Dict* params, Kx_Xref* xref);

// One table row per filter; a stream may name the filter by either its full name or its
// abbreviation.
struct FilterRow {
    const char* name;
    const char* abbreviation;
    Kx_FilterConstructor construct;
    bool predicted;  // followed by the predictor when the parameters hold /Predictor
    // The JBIG2Decode row leaves construct null and relies on this, because that decoder also
    // needs the document's cross-reference table.
    Kx_DocumentFilterConstructor constructInDocument = nullptr;  // used instead of construct when set
};

// Forwarding wrappers, so that each row holds a function of the table's constructor type.
Kx_Error* NewAHx(Kx_Filter** filter, Kx_Dict* params) { return Kx_NewAHxDec(filter, params); }
Kx_Error* NewA85(Kx_Filter** filter, Kx_Dict* params) { return Kx_NewA85Dec(filter, params); }
Kx_Error* NewRL(Kx_Filter** filter, Kx_Dict* params) { return Kx_NewRLDec(filter, params); }
Kx_Error* NewJBIG2(Kx_Filter** filter, Kx_Dict* params, Kx_Xref* xref) { return Kx_NewJBIG2Dec(filter, params, xref); }

// The image filters (CCITTFaxDecode, DCTDecode, JBIG2Decode, JPXDecode) add
// their rows here once they exist; until then their names are unknown.
const FilterRow kFilters[] = {
    {"ASCIIHexDecode", "AHx", NewAHx, false},
    {"ASCII85Decode", "A85", NewA85, false},
    {"RunLengthDecode", "RL", NewRL, false},
    {"FlateDecode", "Fl", Kx_NewFlateDec, true},
    {"LZWDecode", "LZW", Kx_NewLZWDec, true},
    {"DCTDecode", "DCT", Kx_NewDCTDec, false},
    {"JPXDecode", "JPXDecode", Kx_NewJPXDec, false},
    {"CCITTFaxDecode", "CCF", Kx_NewFaxDec, false},
    {"JBIG2Decode", "JBIG2Decode", nullptr, false, NewJBIG2},
};

// Linear scan in table order that returns the first row matching either name, or null so the
// caller can report an unknown filter.
const FilterRow* FindFilter(const char* name)
{
    for (const FilterRow& row : kFilters)
        if (std::strcmp(name, row.name) == 0 || std::strcmp(name, row.abbreviation) == 0) return &row;
    return nullptr;
}

}  // namespace

// The pipeline takes its own references to head and tail, so the caller's references are released
// here whether or not it was built. On failure both are freed and *out stays null.
Kx_Error* Kx_JoinFilters(Kx_Filter** out, Kx_Filter* head, Kx_Filter* tail)
{
    Kx_Error* error = Kx_NewPipeline(out, head, tail);
    Kx_DropFilter(head);
    Kx_DropFilter(tail);
    return error;
}

Kx_Error* Kx_BuildFilter(Kx_Filter** out, Kx_Object* name, Kx_Object* params, Kx_Xref* xref)
{
    *out = nullptr;
    const char* text = Kx_IsName(name) ? Kx_ToName(name) : "";
    const FilterRow* row = FindFilter(text);
    if (!row) return Kx_NewError("Syntax Error: unknown filter: %s", text);

    // A parameters object of any other type is passed to the constructor as null.
    Kx_Dict* dict = Kx_IsDict(params) ? static_cast<Kx_Dict*>(params) : nullptr;
    Kx_Filter* filter = nullptr;
    Kx_Error* built = row->constructInDocument ? row->constructInDocument(&filter, dict, xref) : row->construct(&filter, dict);
    if (built) return built;
    // Only rows marked predicted (Flate, LZW) get a predictor, and only when /Predictor is
    // present; otherwise the decoder is returned alone.
    if (!row->predicted || !Kx_Dict::Get(dict, "Predictor")) {
        *out = filter;
        return nullptr;
    }

    Kx_Filter* predictor = nullptr;
    // The decoder built above is released on failure so that it does not leak.
    if (Kx_Error* error = Kx_NewPredictDec(&predictor, dict)) {
        Kx_DropFilter(filter);
        return error;
    }
    // Decoder output feeds the predictor; both references pass to the join.
    return Kx_JoinFilters(out, filter, predictor);
}

// Filters are appended as tails, so head H with names [A, B] becomes Pipeline(Pipeline(H, A), B).
// The caller keeps its own reference to head.
Kx_Error* Kx_BuildPipeline(Kx_Filter** out, Kx_Filter* head, Kx_Array* names, Kx_Array* params, Kx_Xref* xref)
{
    *out = nullptr;
    const int32_t count = Kx_Array::Length(names);
    if (count > Kx_MaxFilterChain) return Kx_NewError("Syntax Error: too many filters: %d", count);

    Kx_Filter* chain = head ? Kx_KeepFilter(head) : nullptr;
    for (int32_t i = 0; i < count; i++) {
        Kx_Object* name = Kx_Resolve(Kx_Array::Get(names, i), xref);
        // Without a parameters array every filter is built with null parameters.
        Kx_Object* param = Kx_IsArray(params) ? Kx_Resolve(Kx_Array::Get(params, i), xref) : nullptr;
        Kx_Filter* filter = nullptr;
        Kx_Error* error = Kx_BuildFilter(&filter, name, param, xref);
        if (name) Kx_DropObject(name);
        if (param) Kx_DropObject(param);
        if (!error && chain) {
            Kx_Filter* joined = nullptr;
            // The join consumes both chain and filter even when it fails; chain then becomes null,
            // which keeps the cleanup below from releasing them twice.
            error = Kx_JoinFilters(&joined, chain, filter);
            chain = joined;
        } else if (!error) {
            chain = filter;
        }
        if (error) {
            // After a failed build, filter is null and the chain built so far is the only thing
            // left to release.
            if (chain) Kx_DropFilter(chain);
            return error;
        }
    }
    *out = chain;
    return nullptr;
}
