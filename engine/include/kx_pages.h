// The page tree flattened into a list: every /Type /Page leaf under the
// catalog's /Pages, in document order (depth first, kids in array order),
// with its reference and its dictionary.
//
// While walking, the four inheritable page attributes /Resources, /MediaBox,
// /CropBox and /Rotate are copied from the nearest ancestor that has them
// into every page dictionary that lacks them, so that later code reads them
// from the page itself. The values are put exactly as found (a reference stays
// a reference, a direct array or dictionary is shared by every page that
// inherits it), and because the page dictionaries are the table's cached
// objects, the copies are written with the pages when the document is saved.
//
// A page file is hostile input: the walk refuses loops (a /Pages node reached
// a second time), trees deeper than Kx_MaxPageTreeDepth and walks longer than
// Kx_MaxPageTreeSteps, and the lists grow with the pages actually found, not
// with the /Count the file claims.
#pragma once

#include <cstdint>

#include "kx_base.h"
#include "kx_object.h"
#include "kx_xref.h"

// How many /Pages nodes may be nested; a deeper tree fails with
// "Syntax Error: page tree too deep (<num> <gen> R)".
enum { Kx_MaxPageTreeDepth = 512 };

// How many /Kids entries one load may look at; more fail with
// "Syntax Error: page tree too large".
enum { Kx_MaxPageTreeSteps = 16777216 };

struct Kx_PageWalk;  // the loop guard of a walk in progress (pagetree.cpp)

struct Kx_PageTree {
    // The root's /Count (resolved when it is a reference); 0 when it is
    // missing, not a number or negative, and never above Kx_MaxXrefEntries.
    // The most pages the list holds: leaves found beyond it are not listed.
    int32_t capacity;
    int32_t count;       // pages listed, 0 .. capacity
    // Entry i: the reference through which the parent's /Kids names page i
    // (kept), or nullptr for a page written directly into /Kids as a
    // dictionary (it is saved as part of its parent's /Kids array).
    Kx_Indirect** refs;
    // Entry i: the dictionary of page i (kept); the table's cached object.
    Kx_Dict** pages;
    int32_t allocated;   // entries allocated in refs and pages (count .. capacity)
    Kx_PageWalk* walk;   // set only while a walk runs
};

// Builds the page list from the trailer's /Root and its /Pages. A missing
// catalog, /Pages or /Count gives an empty list; structural faults that do
// not loop (a /Kids entry that is no dictionary ends that node's kids, a node
// whose /Type is neither /Page nor /Pages is skipped) are not errors.
// Errors: Kx_OutOfMemory, a failed put of an inherited value, "Syntax Error:
// loop in page tree (<num> <gen> R)", the depth and size limits above. On
// failure no list is handed out (what the walk put into page dictionaries
// stays there).
Kx_Error* Kx_LoadPageTree(Kx_PageTree** out, Kx_Xref* xref);

// Walks `node` (the dictionary `ref` names; ref is the unresolved /Kids
// entry, a reference or the dictionary itself) and its subtree with the
// inherited values given (each nullptr or the value as found, unresolved),
// listing its pages in `tree`. Used by Kx_LoadPageTree; a call on its own
// checks for loops within that call only.
Kx_Error* Kx_WalkPageTree(Kx_Xref* xref, Kx_PageTree* tree, Kx_Object* resources, Kx_Object* mediabox,
                          Kx_Object* cropbox, Kx_Object* rotate, Kx_Dict* node, Kx_Object* ref);

// The dictionary of page `index` (not kept), nullptr when index is below 0
// or not below the count, or tree is nullptr.
Kx_Dict* Kx_GetPage(Kx_PageTree* tree, int index);

// The reference of page `index` (not kept), nullptr out of range or for a
// page written directly into /Kids.
Kx_Indirect* Kx_GetPageRef(Kx_PageTree* tree, int index);

// Releases every listed reference and dictionary and frees the record.
// nullptr is harmless.
void Kx_DropPageTree(Kx_PageTree* tree);
