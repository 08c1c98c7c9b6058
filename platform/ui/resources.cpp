// The programs' resource tables and the resource-script helpers.
#include <lumetra_resources.h>

#include <algorithm>
#include <vector>

namespace lumetra::res {
namespace {

// Registered tables, held by pointer and not owned; a table must outlive its registration.
std::vector<const ResourceTable*>& Tables() {
    static std::vector<const ResourceTable*> tables;
    return tables;
}

// Searches the tables, the last registered first.
template <class T, class Get>
const T* Find(UINT id, Get get) {
    // Tables registered later are searched first, so they override earlier ones; within a table,
    // the first entry with the id wins.
    const auto& tables = Tables();
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
        for (const T& entry : get(**it))
            if (entry.id == id)
                return &entry;
    }
    return nullptr;
}

DialogItem Item(const char* cls, const char* text, int id, DWORD defaults, DWORD style, DWORD notStyle, int x,
                int y, int cx, int cy) {
    DialogItem item;
    item.className = cls;
    item.text = text ? text : "";
    item.id = id;
    // The defaults are added first and notStyle then removes bits, so removal wins even over
    // WS_VISIBLE. A PushButton given WS_TABSTOP in notStyle gets no tab stop.
    item.style = ((WS_CHILD | WS_VISIBLE | defaults) | style) & ~notStyle;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    return item;
}

}  // namespace

void RegisterResources(const ResourceTable* table) {
    // A null or already registered table is ignored and keeps its place.
    if (table && std::find(Tables().begin(), Tables().end(), table) == Tables().end())
        Tables().push_back(table);
}

void UnregisterResources(const ResourceTable* table) {
    auto& tables = Tables();
    // Removes every occurrence; a table that is not registered is a no-op.
    tables.erase(std::remove(tables.begin(), tables.end(), table), tables.end());
}

const DialogTemplate* FindDialog(UINT id) {
    return Find<DialogTemplate>(id, [](const ResourceTable& t) -> const auto& { return t.dialogs; });
}
const Menu* FindMenu(UINT id) {
    return Find<Menu>(id, [](const ResourceTable& t) -> const auto& { return t.menus; });
}
const char* FindString(UINT id) {
    const StringEntry* s = Find<StringEntry>(id, [](const ResourceTable& t) -> const auto& { return t.strings; });
    // nullptr when no table has the id.
    return s ? s->text : nullptr;
}
const Picture* FindIcon(UINT id) {
    return Find<Picture>(id, [](const ResourceTable& t) -> const auto& { return t.icons; });
}
const Picture* FindBitmap(UINT id) {
    return Find<Picture>(id, [](const ResourceTable& t) -> const auto& { return t.bitmaps; });
}
const VersionInfo* FindVersion() {
    // Unlike the other look-ups, the first registered table wins here. Tables with neither version
    // string set are skipped.
    for (const ResourceTable* t : Tables())
        if (t->version.fileVersion || t->version.productVersion)
            return &t->version;
    return nullptr;
}

DialogItem PushButton(const char* text, int id, int x, int y, int cx, int cy, DWORD style, DWORD notStyle) {
    return Item("Button", text, id, BS_PUSHBUTTON | WS_TABSTOP, style, notStyle, x, y, cx, cy);
}
DialogItem DefPushButton(const char* text, int id, int x, int y, int cx, int cy, DWORD style, DWORD notStyle) {
    return Item("Button", text, id, BS_DEFPUSHBUTTON | WS_TABSTOP, style, notStyle, x, y, cx, cy);
}
DialogItem AutoCheckBox(const char* text, int id, int x, int y, int cx, int cy, DWORD style, DWORD notStyle) {
    return Item("Button", text, id, BS_AUTOCHECKBOX | WS_TABSTOP, style, notStyle, x, y, cx, cy);
}
DialogItem AutoRadioButton(const char* text, int id, int x, int y, int cx, int cy, DWORD style, DWORD notStyle) {
    // Radio buttons get no WS_TABSTOP by default.
    return Item("Button", text, id, BS_AUTORADIOBUTTON, style, notStyle, x, y, cx, cy);
}
DialogItem GroupBox(const char* text, int id, int x, int y, int cx, int cy, DWORD style, DWORD notStyle) {
    return Item("Button", text, id, BS_GROUPBOX, style, notStyle, x, y, cx, cy);
}
DialogItem LText(const char* text, int id, int x, int y, int cx, int cy, DWORD style, DWORD notStyle) {
    return Item("Static", text, id, SS_LEFT | WS_GROUP, style, notStyle, x, y, cx, cy);
}
DialogItem CText(const char* text, int id, int x, int y, int cx, int cy, DWORD style, DWORD notStyle) {
    return Item("Static", text, id, SS_CENTER | WS_GROUP, style, notStyle, x, y, cx, cy);
}
DialogItem RText(const char* text, int id, int x, int y, int cx, int cy, DWORD style, DWORD notStyle) {
    return Item("Static", text, id, SS_RIGHT | WS_GROUP, style, notStyle, x, y, cx, cy);
}
DialogItem EditText(int id, int x, int y, int cx, int cy, DWORD style, DWORD notStyle) {
    // Edit controls start with empty text.
    return Item("Edit", "", id, ES_LEFT | WS_BORDER | WS_TABSTOP, style, notStyle, x, y, cx, cy);
}
DialogItem Icon(UINT imageId, int id, int x, int y, int cx, int cy, DWORD style, DWORD notStyle) {
    DialogItem item = Item("Static", "", id, SS_ICON, style, notStyle, x, y, cx, cy);
    // The image id is kept apart from the control id.
    item.imageId = imageId;
    return item;
}
DialogItem Control(const char* text, int id, const char* className, DWORD style, int x, int y, int cx, int cy,
                   DWORD exStyle, UINT imageId) {
    // No defaults beyond WS_CHILD and WS_VISIBLE, and no bits removed, so the given style is taken
    // as it stands.
    DialogItem item = Item(className, text, id, 0, style, 0, x, y, cx, cy);
    item.exStyle = exStyle;
    item.imageId = imageId;
    return item;
}

}  // namespace lumetra::res
