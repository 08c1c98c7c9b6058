// Stamping an image on a page: a small content stream that places the image
// on the page as displayed, a graphics state for its opacity, and the
// resource entries that name both.
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "document_internal.h"
#include "kx_document.h"
#include "kx_geometry.h"
#include "kx_parse.h"

namespace {

using ObjectRef = Kx_ObjectRef;

// A resource name this stamp can write into content as "/<name>".
bool IsPlainName(const char* name)
{
    if (!name || !*name) return false;
    size_t length = 0;
    for (const char* c = name; *c; ++c, ++length) {
        const bool plain = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9');
        if (!plain || length >= 63) return false;
    }
    return true;
}

// /Rotate as a multiple of 90 in 0..270: followed through a reference,
// taken modulo 360 (-90 is 270); any other angle, or no number, is 0.
int DisplayRotation(Kx_Dict* page, Kx_Xref* xref)
{
    ObjectRef rotate(Kx_Resolve(Kx_Dict::Get(page, "Rotate"), xref));
    if (!Kx_IsNumeric(rotate.get())) return 0;
    const int degrees = ((Kx_ToInt(rotate.get()) % 360) + 360) % 360;
    return degrees % 90 == 0 ? degrees : 0;
}

// The stamp's centre on the displayed page (pw x ph) for `position`.
void GridCentre(int position, double pw, double ph, double w, double h, double mx, double my, double* x, double* y)
{
    const double left = mx + w / 2, centre = pw / 2, right = pw - mx - w / 2;
    const double top = ph - my - h / 2, middle = ph / 2, bottom = my + h / 2;
    struct Place {
        double x, y;
    };
    const Place places[] = {
        {centre, middle}, {left, top},    {centre, top},    {right, top},    {left, middle},
        {right, middle},  {left, bottom}, {centre, bottom}, {right, bottom}, {centre, middle},
    };
    if (position >= 1 && position <= 10) {
        *x = places[position - 1].x;
        *y = places[position - 1].y;
    } else {
        *x = mx;
        *y = my;
    }
}

// A multiple of 1/64 (every whole number among them) has at most six
// decimals, so it is printed exactly from the integer value * 10^6 without
// the general conversion. False for any other value.
bool AppendExactNumber(std::string* text, double value)
{
    const double sixtyfourths = value * 64;  // exact: a power of two
    if (!(std::fabs(sixtyfourths) < 1e11) || sixtyfourths != std::trunc(sixtyfourths)) return false;
    const long long millionths = static_cast<long long>(sixtyfourths) * 15625;  // 10^6 / 64
    const unsigned long long magnitude = static_cast<unsigned long long>(millionths < 0 ? -millionths : millionths);
    char digits[32];
    char* end = digits + sizeof digits;
    char* p = end;
    unsigned long long rest = magnitude;
    for (int place = 0; place <= 6 || rest > 0; ++place) {
        if (place == 6) *--p = '.';
        *--p = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    if (std::signbit(value)) *--p = '-';  // as the general form: -0.000000 for minus zero
    text->append(p, end);
    return true;
}

// A number with six decimals, whatever the locale says about decimal signs.
void AppendNumber(std::string* text, double value)
{
    if (AppendExactNumber(text, value)) return;
    char digits[64];
    const std::to_chars_result done = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
    text->append(digits, done.ec == std::errc() ? done.ptr : digits);
}

struct Placement {
    Kx_Matrix rotation;
    double tx, ty, w, h;
};

// The placement on a page whose box is (x0, y0, x1, y1) turned by r degrees:
// the image's unit square is scaled to w x h, moved to (tx, ty) and turned
// with the page, so that on the displayed page it stands upright with its
// centre at the grid position.
Placement PlaceStamp(int r, double x0, double y0, double x1, double y1, double w, double h, int position,
                     double mx, double my)
{
    const bool turned = r == 90 || r == 270;
    const double pw = turned ? y1 - y0 : x1 - x0;
    const double ph = turned ? x1 - x0 : y1 - y0;
    double x = 0, y = 0;
    GridCentre(position, pw, ph, w, h, mx, my, &x, &y);

    Placement place{};
    Kx_IdentityMatrix(&place.rotation);
    Kx_RotateMatrix(&place.rotation, r);
    place.w = w;
    place.h = h;
    switch (r) {
    case 90:
        place.tx = y0 + x - w / 2;
        place.ty = y - x1 - h / 2;
        break;
    case 180:
        place.tx = x - x1 - w / 2;
        place.ty = y - y1 - h / 2;
        break;
    case 270:
        place.tx = x - y1 - w / 2;
        place.ty = x0 + y - h / 2;
        break;
    default:
        place.tx = x0 + x - w / 2;
        place.ty = y0 + y - h / 2;
        break;
    }
    return place;
}

// Room for the placement text of ordinary numbers (about 150 bytes).
constexpr size_t kPlacementTextRoom = 192;

// "q\n m1 .. m6 cm 1 0 0 1 tx ty cm w 0 0 h 0 0 cm \n /gs gs\n /image Do \n Q\n"
std::string PlacementText(const Placement& place, const char* gsName, const char* imageName)
{
    std::string text;
    text.reserve(kPlacementTextRoom);
    text += "q\n";
    const Kx_Matrix& m = place.rotation;
    for (double value : {m.m1, m.m2, m.m3, m.m4, m.m5, m.m6}) {
        text += ' ';
        AppendNumber(&text, value);
    }
    text += " cm 1 0 0 1 ";
    AppendNumber(&text, place.tx);
    text += ' ';
    AppendNumber(&text, place.ty);
    text += " cm ";
    AppendNumber(&text, place.w);
    text += " 0 0 ";
    AppendNumber(&text, place.h);
    text += " 0 0 cm \n /";
    text += gsName;
    text += " gs\n /";
    text += imageName;
    text += " Do \n Q\n";
    return text;
}

// A new content stream object holding `text`, uncompressed.
Kx_Error* AddContentStream(Kx_Xref* xref, const std::string& text, int* num)
{
    int gen = 0;
    if (Kx_Error* error = Kx_AllocObject(xref, num, &gen)) return error;
    ObjectRef dict;
    if (Kx_Error* error =
            Kx_PackObjectShared(dict.slot(), Kx_XrefNames(xref), "<< /Length %i>>", {static_cast<int>(text.size())}))
        return error;
    Kx_Buffer* data = nullptr;
    if (Kx_Error* error = Kx_NewBufferWithData(&data, text.data(), text.size())) return error;
    data->eof = 1;
    Kx_Error* error = Kx_UpdateStream(xref, *num, gen, data);
    Kx_DropBuffer(data);
    if (error) return error;
    return Kx_UpdateObject(xref, *num, gen, dict.get());
}

Kx_Error* AddGraphicsState(Kx_Xref* xref, double opacity, int* num)
{
    int gen = 0;
    if (Kx_Error* error = Kx_AllocObject(xref, num, &gen)) return error;
    // /ca and /CA hold one number object: numbers are never changed in place.
    ObjectRef value(new (std::nothrow) Kx_Numeric(opacity));
    if (!value.get()) return Kx_OutOfMemory;
    ObjectRef dict;
    if (Kx_Error* error = Kx_PackObjectShared(dict.slot(), Kx_XrefNames(xref),
                                              "<< /Type /ExtGState\n /ca %o\n /CA %o\n /BM /Normal\n /AIS false >>",
                                              {value.get(), value.get()}))
        return error;
    return Kx_UpdateObject(xref, *num, gen, dict.get());
}

// Stores value under a key that is the same on every page ("Contents",
// "XObject", the image's name ...): the key is the document's shared name
// object instead of a new one per page.
Kx_Error* PutSharedKey(Kx_Object* dict, Kx_Xref* xref, const char* key, Kx_Object* value)
{
    ObjectRef name(Kx_NewCachedName(Kx_XrefNames(xref), key));
    if (!name.get()) return Kx_OutOfMemory;
    return Kx_Dict::Put(dict, name.get(), value);
}

Kx_Error* NewReference(Kx_Object** out, int num, int gen)
{
    *out = new (std::nothrow) Kx_Indirect(num, gen);
    return *out ? nullptr : Kx_OutOfMemory;
}

// The new /Contents: the old streams, in order, followed by stream N. A
// missing value, or one that names nothing, gives N alone.
Kx_Error* AppendContents(Kx_Dict* page, Kx_Xref* xref, int contentNum)
{
    ObjectRef added;
    if (Kx_Error* error = NewReference(added.slot(), contentNum, 0)) return error;

    Kx_Object* old = Kx_Dict::Get(page, "Contents");
    ObjectRef resolved;
    if (Kx_IsIndirect(old)) {
        if (Kx_Error* error = Kx_ResolveRef(resolved.slot(), xref, old)) return error;
    } else if (old) {
        *resolved.slot() = Kx_KeepObject(old);
    }
    Kx_Object* current = resolved.get();
    const bool isList = Kx_IsArray(current);
    const bool isStream = Kx_IsIndirect(old) && !isList && current && !Kx_IsNull(current);
    if (!isList && !isStream) return PutSharedKey(page, xref, "Contents", added.get());

    const int32_t oldCount = isList ? Kx_Array::Length(current) : 1;
    ObjectRef list(new (std::nothrow) Kx_Array(oldCount + 1));
    if (!list.get() || !static_cast<Kx_Array*>(list.get())->Valid()) return Kx_OutOfMemory;
    for (int32_t i = 0; i < oldCount; ++i) {
        Kx_Object* item = isList ? Kx_Array::Get(current, i) : old;
        if (Kx_Error* error = Kx_Array::Push(list.get(), item)) return error;
    }
    if (Kx_Error* error = Kx_Array::Push(list.get(), added.get())) return error;
    return PutSharedKey(page, xref, "Contents", list.get());
}

// The dictionary under `key` in `parent` (followed through a reference; one
// reference for the caller), or a new empty one put there when the key is
// missing or holds no dictionary.
Kx_Error* ChildDict(Kx_Object* parent, const char* key, Kx_Xref* xref, Kx_Object** out)
{
    *out = nullptr;
    if (Kx_Object* value = Kx_Dict::Get(parent, key)) {
        Kx_Object* resolved = value;
        if (Kx_Error* error = Kx_ResolveInPlace(&resolved, xref)) return error;
        if (Kx_IsDict(resolved)) {
            *out = resolved;
            return nullptr;
        }
        Kx_DropObject(resolved);
    }
    // Made for the one entry the stamp puts into it.
    Kx_Dict* made = new (std::nothrow) Kx_Dict(1);
    if (!made || !made->Valid()) {
        if (made) Kx_DropObject(made);
        return Kx_OutOfMemory;
    }
    if (Kx_Error* error = PutSharedKey(parent, xref, key, made)) {
        Kx_DropObject(made);
        return error;
    }
    *out = made;
    return nullptr;
}

// Sets /<category> /<name> in the resources to the reference (num, gen). A
// name that every page repeats (the image's) is the document's shared name;
// one drawn for this page alone (the graphics state's) is a name of its own,
// which would only crowd the shared ones.
Kx_Error* PutResource(Kx_Object* resources, Kx_Xref* xref, const char* category, const char* name, bool repeated,
                      int num, int gen)
{
    ObjectRef group, reference;
    if (Kx_Error* error = ChildDict(resources, category, xref, group.slot())) return error;
    if (Kx_Error* error = NewReference(reference.slot(), num, gen)) return error;
    if (repeated) return PutSharedKey(group.get(), xref, name, reference.get());
    return Kx_Dict::PutName(group.get(), name, reference.get());
}

// The page's resources get /ExtGState /<gsName> (G 0 R) and then /XObject
// /<name> (num gen R).
Kx_Error* PutStampResources(Kx_Dict* page, Kx_Xref* xref, const char* gsName, int stateNum, const char* name,
                            int num, int gen)
{
    ObjectRef resources;
    if (Kx_Error* error = ChildDict(page, "Resources", xref, resources.slot())) return error;
    // Room for the groups about to be added, in one step instead of one
    // growth of the resources per group.
    int32_t missing = 0;
    for (const char* category : {"ExtGState", "XObject"})
        if (!Kx_Dict::Get(resources.get(), category)) missing++;
    if (Kx_Error* error = Kx_Dict::Reserve(resources.get(), missing)) return error;
    if (Kx_Error* error = PutResource(resources.get(), xref, "ExtGState", gsName, false, stateNum, 0)) return error;
    return PutResource(resources.get(), xref, "XObject", name, true, num, gen);
}

// Records the page object as edited. A page written directly inside its
// parent's /Kids has no object of its own: its parent is recorded instead,
// so that the edit is written with it.
Kx_Error* RecordPageEdited(const Kx_PageRecord* record)
{
    if (record->ref)
        return Kx_UpdateObject(record->xref, record->ref->number, record->ref->generation, record->page);
    Kx_Object* parentRef = Kx_Dict::Get(record->page, "Parent");
    if (!Kx_IsIndirect(parentRef)) return nullptr;
    ObjectRef parent;
    if (Kx_Error* error = Kx_ResolveRef(parent.slot(), record->xref, parentRef)) return error;
    if (!Kx_IsDict(parent.get())) return nullptr;
    return Kx_UpdateObject(record->xref, Kx_ToObjectNumber(parentRef), Kx_ToGeneration(parentRef), parent.get());
}

}  // namespace

int Kx_PageRecord::StampImage(int num, int gen, const char* name, double width, double height, double opacity,
                              int position, double marginX, double marginY)
{
    if (!page || !xref || !IsPlainName(name)) return Kx_ResultError;
    for (double value : {width, height, marginX, marginY, opacity})
        if (!std::isfinite(value)) return Kx_ResultError;
    if (opacity < 0 || opacity > 1) return Kx_ResultError;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (GetBox(&x0, &y0, &x1, &y1) != 0) return Kx_ResultError;

    char gsName[Kx_StampNameSize];
    Kx_DrawResourceName(gsName);
    const int r = DisplayRotation(page, xref);
    const Placement place = PlaceStamp(r, x0, y0, x1, y1, width, height, position, marginX, marginY);
    const std::string text = PlacementText(place, gsName, name);

    int contentNum = 0, stateNum = 0;
    Kx_Error* error = AddContentStream(xref, text, &contentNum);
    if (!error) error = AddGraphicsState(xref, opacity, &stateNum);
    if (!error) error = AppendContents(page, xref, contentNum);
    if (!error) error = PutStampResources(page, xref, gsName, stateNum, name, num, gen);
    if (!error) error = RecordPageEdited(this);
    // A graphics state with /ca needs version 1.4.
    if (!error) Kx_RequireVersion(xref, 1.4);
    return ErrorToResultCode(error);
}
