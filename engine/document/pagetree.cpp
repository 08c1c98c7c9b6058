// The page tree walk: flattening /Pages into the page list and copying the
// inheritable attributes into the pages that lack them.
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>

#include "kx_pages.h"

// Shared by every call of one walk. Each /Pages node is entered at most once, and stays in
// `walked` after it is left. So a node reached a second time through another parent is reported as
// a loop too, not only a true cycle. `steps` counts /Kids entries over the whole tree, not per
// node.
struct Kx_PageWalk {
    std::unordered_set<const Kx_Object*> walked;  // /Pages nodes entered so far
    int32_t depth = 0;                            // /Pages nodes open now
    int64_t steps = 0;                            // /Kids entries looked at
};

namespace {

// The four inheritable attributes in the order they are put.
struct Inherited {
    Kx_Object* resources;
    Kx_Object* mediabox;
    Kx_Object* cropbox;
    Kx_Object* rotate;
};

// Index i in both tables matches the i-th field of Inherited and the i-th pointer in Slot, so all
// three must keep the same order.
const char* const kKeys[4] = {"Resources", "MediaBox", "CropBox", "Rotate"};
const char* const kTraceNames[4] = {"resources", "mediabox", "cropbox", "rotate"};

// i must be 0..3; there is no bounds check.
Kx_Object** Slot(Inherited* values, int i)
{
    Kx_Object** slots[4] = {&values->resources, &values->mediabox, &values->cropbox, &values->rotate};
    return slots[i];
}

// Each of the four keys that `dict` holds replaces the inherited value.
void TakeOwnValues(Inherited* values, const Kx_Object* dict)
{
    for (int i = 0; i < 4; i++)
        if (Kx_Object* own = Kx_Dict::Get(dict, kKeys[i])) *Slot(values, i) = own;
}

bool HasType(const Kx_Dict* node, const char* type)
{
    const Kx_Object* value = Kx_Dict::Get(node, "Type");
    return Kx_IsName(value) && std::strcmp(Kx_ToName(value), type) == 0;
}

// Drops one reference when the object exists.
struct ObjectHolder {
    explicit ObjectHolder(Kx_Object* object) : object(object) {}
    ~ObjectHolder()
    {
        if (object) Kx_DropObject(object);
    }
    ObjectHolder(const ObjectHolder&) = delete;
    ObjectHolder& operator=(const ObjectHolder&) = delete;
    Kx_Object* object;
};

// Makes room for one more page: the arrays double up to the capacity.
Kx_Error* Reserve(Kx_PageTree* tree)
{
    // Growth example with /Count 20: 0 → 16 → 20. The callers only reach this with count below
    // capacity, so the new size always exceeds count.
    if (tree->count < tree->allocated) return nullptr;
    int64_t wanted = tree->allocated < 16 ? 16 : int64_t{tree->allocated} * 2;
    if (wanted > tree->capacity) wanted = tree->capacity;
    auto* refs = static_cast<Kx_Indirect**>(std::realloc(tree->refs, wanted * sizeof(Kx_Indirect*)));
    if (!refs) return Kx_OutOfMemory;
    // refs is stored before pages is grown. If the second realloc fails, both arrays stay valid
    // and `allocated` still describes them.
    tree->refs = refs;
    auto* pages = static_cast<Kx_Dict**>(std::realloc(tree->pages, wanted * sizeof(Kx_Dict*)));
    if (!pages) return Kx_OutOfMemory;
    tree->pages = pages;
    tree->allocated = static_cast<int32_t>(wanted);
    return nullptr;
}

// `values` is a copy, so the /Parent override below changes only this page and not its siblings.
Kx_Error* WalkLeaf(Kx_Xref* xref, Kx_PageTree* tree, Inherited values, Kx_Dict* node, Kx_Object* ref)
{
    // A page's own /Parent decides over what the walk brought down.
    ObjectHolder parent(Kx_Resolve(Kx_Dict::Get(node, "Parent"), xref));
    if (Kx_IsDict(parent.object)) TakeOwnValues(&values, parent.object);

    for (int i = 0; i < 4; i++) {
        Kx_Object* value = *Slot(&values, i);
        if (!value || Kx_Dict::Get(node, kKeys[i])) continue;
        Kx_TracePage("inherit %s (%d)\n", kTraceNames[i], tree->count);
        // The page dictionary itself gets the missing keys. Later readers of the page see them
        // without walking the tree again.
        if (Kx_Error* error = Kx_Dict::PutName(node, kKeys[i], value)) return error;
    }

    // Pages beyond the root's /Count still receive their inherited attributes but are left out of
    // the list.
    if (tree->count >= tree->capacity) return nullptr;
    if (Kx_Error* error = Reserve(tree)) return error;
    // A page written directly inside /Kids has no reference of its own and gets a null entry in
    // refs.
    Kx_Indirect* reference = Kx_IsIndirect(ref) ? static_cast<Kx_Indirect*>(Kx_KeepObject(ref)) : nullptr;
    tree->refs[tree->count] = reference;
    tree->pages[tree->count] = static_cast<Kx_Dict*>(Kx_KeepObject(node));
    tree->count++;
    return nullptr;
}

// The kids receive this node's merged values. Recursion goes through Kx_WalkPageTree with
// tree->walk already set, so every level uses the same guard.
Kx_Error* WalkKids(Kx_Xref* xref, Kx_PageTree* tree, const Inherited& values, Kx_Dict* node)
{
    ObjectHolder kids(Kx_Resolve(Kx_Dict::Get(node, "Kids"), xref));
    Kx_Object* array = Kx_IsArray(kids.object) ? kids.object : nullptr;
    const int32_t length = Kx_Array::Length(array);
    Kx_TracePage("subtree %d {\n", length);
    for (int32_t i = 0; i < length; i++) {
        // Once the list is full, nothing later can be listed.
        if (tree->count >= tree->capacity) break;
        if (++tree->walk->steps > Kx_MaxPageTreeSteps) return Kx_NewError("Syntax Error: page tree too large");
        Kx_Object* entry = Kx_Array::Get(array, i);
        // The kid's reference is dropped after its walk. A listed page holds its own reference,
        // taken in WalkLeaf.
        ObjectHolder kid(Kx_Resolve(entry, xref));
        // A kid that is no dictionary ends this node's kids (not an error).
        if (!Kx_IsDict(kid.object)) return nullptr;
        if (Kx_Error* error = Kx_WalkPageTree(xref, tree, values.resources, values.mediabox, values.cropbox,
                                              values.rotate, static_cast<Kx_Dict*>(kid.object), entry))
            return error;
    }
    Kx_TracePage("}\n");
    return nullptr;
}

Kx_Error* WalkInner(Kx_Xref* xref, Kx_PageTree* tree, Inherited values, Kx_Dict* node, Kx_Object* ref)
{
    Kx_PageWalk* walk = tree->walk;
    try {
        // The loop check comes before the depth check, so a node refused for depth is still marked
        // as walked.
        if (!walk->walked.insert(node).second)
            return Kx_NewError("Syntax Error: loop in page tree (%d %d R)", Kx_ToObjectNumber(ref),
                               Kx_ToGeneration(ref));
    } catch (const std::bad_alloc&) {
        return Kx_OutOfMemory;
    }
    if (walk->depth >= Kx_MaxPageTreeDepth)
        return Kx_NewError("Syntax Error: page tree too deep (%d %d R)", Kx_ToObjectNumber(ref),
                           Kx_ToGeneration(ref));
    // The node's own keys replace what came down, and this updated copy is what its kids inherit.
    TakeOwnValues(&values, node);
    walk->depth++;
    Kx_Error* error = WalkKids(xref, tree, values, node);
    walk->depth--;
    return error;
}

// The root's /Count as the list's capacity: 0 for anything but a
// non-negative number, at most Kx_MaxXrefEntries.
int32_t CapacityOf(Kx_Xref* xref, Kx_Object* root)
{
    // Example: /Count 5 over seven pages lists only the first five in walk order.
    ObjectHolder count(Kx_Resolve(Kx_Dict::Get(root, "Count"), xref));
    const int32_t value = Kx_ToInt(count.object);
    if (value < 0) return 0;
    return value > Kx_MaxXrefEntries ? Kx_MaxXrefEntries : value;
}

}  // namespace

Kx_Error* Kx_WalkPageTree(Kx_Xref* xref, Kx_PageTree* tree, Kx_Object* resources, Kx_Object* mediabox,
                          Kx_Object* cropbox, Kx_Object* rotate, Kx_Dict* node, Kx_Object* ref)
{
    // A null tree or a node that is not a dictionary is skipped without error.
    if (!tree || !Kx_IsDict(node)) return nullptr;

    // A walk started on its own gets a loop guard of its own.
    Kx_PageWalk* ownWalk = nullptr;
    // Kx_LoadPageTree installs its own walk first. This branch covers callers who start a walk
    // directly, and frees the guard on return.
    if (!tree->walk) {
        ownWalk = new (std::nothrow) Kx_PageWalk();
        if (!ownWalk) return Kx_OutOfMemory;
        tree->walk = ownWalk;
    }

    const Inherited values{resources, mediabox, cropbox, rotate};
    Kx_Error* error = nullptr;
    // A node whose /Type is neither /Page nor /Pages is ignored.
    if (HasType(node, "Page"))
        error = WalkLeaf(xref, tree, values, node, ref);
    else if (HasType(node, "Pages"))
        error = WalkInner(xref, tree, values, node, ref);

    if (ownWalk) {
        tree->walk = nullptr;
        delete ownWalk;
    }
    return error;
}

Kx_Error* Kx_LoadPageTree(Kx_PageTree** out, Kx_Xref* xref)
{
    *out = nullptr;
    ObjectHolder catalog(Kx_Resolve(Kx_Dict::Get(xref->trailer, "Root"), xref));
    Kx_Object* pagesEntry = Kx_IsDict(catalog.object) ? Kx_Dict::Get(catalog.object, "Pages") : nullptr;
    ObjectHolder root(Kx_Resolve(pagesEntry, xref));
    Kx_Dict* rootDict = Kx_IsDict(root.object) ? static_cast<Kx_Dict*>(root.object) : nullptr;

    // Zero-filled: count, allocated and both arrays start empty, so Kx_DropPageTree can free a
    // tree left partly filled by an error.
    auto* tree = static_cast<Kx_PageTree*>(std::calloc(1, sizeof(Kx_PageTree)));
    if (!tree) return Kx_OutOfMemory;
    tree->capacity = CapacityOf(xref, rootDict);
    // The guard lives on this stack frame. tree->walk is cleared before returning so the tree
    // never points at it afterwards.
    Kx_PageWalk walk;
    tree->walk = &walk;
    Kx_TracePage("load pagetree %p {\n", static_cast<void*>(tree));
    Kx_TracePage("count %d\n", tree->capacity);

    // The walk starts with nothing inherited. pagesEntry serves as the root's reference in the
    // error messages.
    Kx_Error* error = Kx_WalkPageTree(xref, tree, nullptr, nullptr, nullptr, nullptr, rootDict, pagesEntry);
    tree->walk = nullptr;
    if (error) {
        Kx_DropPageTree(tree);
        return error;
    }
    Kx_TracePage("}\n");
    *out = tree;
    return nullptr;
}

Kx_Dict* Kx_GetPage(Kx_PageTree* tree, int index)
{
    if (!tree || index < 0 || index >= tree->count) return nullptr;
    return tree->pages[index];
}

Kx_Indirect* Kx_GetPageRef(Kx_PageTree* tree, int index)
{
    if (!tree || index < 0 || index >= tree->count) return nullptr;
    return tree->refs[index];
}

void Kx_DropPageTree(Kx_PageTree* tree)
{
    if (!tree) return;
    Kx_TracePage("drop pagetree %p\n", static_cast<void*>(tree));
    // refs[i] is null for pages that had no reference, so each slot is checked before it is
    // dropped.
    for (int32_t i = 0; i < tree->count; i++) {
        if (tree->refs[i]) Kx_DropObject(tree->refs[i]);
        if (tree->pages[i]) Kx_DropObject(tree->pages[i]);
    }
    std::free(tree->refs);
    std::free(tree->pages);
    std::free(tree);
}
