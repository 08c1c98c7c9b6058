// Menus: resource menus, pop-ups and the system menu.
#include <QAction>
#include <QMenu>
#include <QPointer>

#include <unordered_set>

#include "ui_internal.h"

using namespace lumetra_ui;

namespace lumetra_ui {
namespace {

// Registry of every MenuData reachable through a handle. FindMenu accepts a handle only while its
// menu is in this set, and ~MenuData removes it. Being a function-local static, it exists from its
// first use.
std::unordered_set<MenuData*>& Menus() {
    static std::unordered_set<MenuData*> menus;
    return menus;
}

// Adds the menu and, recursively, every submenu. Each submenu's parent is pointed at the menu that
// holds it. DestroyMenu relies on that link to leave a pop-up to its root menu, and AppendMenu
// relies on it to refuse a pop-up that is already attached.
void Register(MenuData* m) {
    Menus().insert(m);
    for (MenuItemData& item : m->items)
        if (item.sub) {
            item.sub->parent = m;
            Register(item.sub.get());
        }
}

// The item at nPosition (MF_BYPOSITION) or with that command anywhere in
// the menu (MF_BYCOMMAND); its menu and index.
bool FindItem(MenuData* m, UINT nPosition, UINT nFlags, MenuData** owner, size_t* index) {
    // By position, only this menu's own items count, with no descent into submenus. An index at or
    // past the item count fails.
    if (nFlags & MF_BYPOSITION) {
        if (nPosition >= m->items.size())
            return false;
        *owner = m;
        *index = nPosition;
        return true;
    }
    // By command, the search is depth-first in item order, and a submenu is searched before the
    // items after it. Pop-up items and separators never match by id. With items [A id 5, Popup{B
    // id 7}, C id 7], a search for 7 finds B: the owner is the submenu and the index is 0.
    for (size_t i = 0; i < m->items.size(); ++i) {
        MenuItemData& item = m->items[i];
        if (!item.sub && !(item.flags & MF_SEPARATOR) && item.id == nPosition) {
            *owner = m;
            *index = i;
            return true;
        }
        if (item.sub && FindItem(item.sub.get(), nPosition, nFlags, owner, index))
            return true;
    }
    return false;
}

}  // namespace

// Each command's id is stored in its QAction's data so that RunPopupMenu can turn the chosen
// action back into a command. Either MF_GRAYED or MF_DISABLED disables the action. Only checked
// items are made checkable, so unchecked ones are plain actions. Submenus are filled recursively
// into the QMenus that addMenu returns.
void FillQMenu(QMenu* into, const MenuData* from) {
    for (const MenuItemData& item : from->items) {
        if (item.flags & MF_SEPARATOR) {
            into->addSeparator();
        } else if (item.sub) {
            FillQMenu(into->addMenu(Q(item.text)), item.sub.get());
        } else {
            QAction* a = into->addAction(Q(item.text));
            a->setData(item.id);
            a->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
            if (item.flags & MF_CHECKED) {
                a->setCheckable(true);
                a->setChecked(true);
            }
        }
    }
}

namespace {

// Only this menu's own items are collected, with no submenu texts, and a separator is recorded as
// "-".
void CollectTexts(const MenuData* m, std::vector<std::string>* out) {
    for (const MenuItemData& item : m->items)
        out->push_back((item.flags & MF_SEPARATOR) ? std::string("-") : item.text);
}

// True only for an enabled command item that is not a separator, at any depth. Pop-up items are
// searched inside rather than matched by their own id. A seam answer naming a disabled or absent
// command therefore returns 0, as a dismissal would.
bool HoldsCommand(const MenuData* m, UINT command) {
    for (const MenuItemData& item : m->items) {
        if (item.sub ? HoldsCommand(item.sub.get(), command)
                     : (!(item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)) && item.id == command))
            return true;
    }
    return false;
}

}  // namespace

MenuData::MenuData() = default;

// Unregistering makes any handle to this menu fail FindMenu from now on. The cached wrapper's
// handle is cleared before it is destroyed, so its ~CMenu finds no menu and does not call
// DestroyMenu again. Submenus held by the items are destroyed afterwards and unregister
// themselves.
MenuData::~MenuData() {
    Menus().erase(this);
    if (wrapper) {
        wrapper->m_hMenu = nullptr;
        wrapper.reset();
    }
}

// The handle is the MenuData address. It is accepted only while registered, so a null, stale or
// foreign handle yields nullptr without being dereferenced.
MenuData* FindMenu(HMENU h) {
    auto* m = reinterpret_cast<MenuData*>(h);
    return m && Menus().count(m) ? m : nullptr;
}

// The menu leaves its unique_ptr here. From now on the handle owns it until DestroyMenu deletes
// it, or until the item that holds it as a submenu is destroyed.
HMENU NewMenu(std::unique_ptr<MenuData> data) {
    MenuData* m = data.release();
    Register(m);
    return reinterpret_cast<HMENU>(m);
}

// An item becomes a pop-up when it is flagged MF_POPUP or has child items, and a null text becomes
// empty. The result is not registered until NewMenu.
std::unique_ptr<MenuData> BuildMenu(const std::vector<lumetra::res::MenuItem>& items) {
    auto m = std::make_unique<MenuData>();
    for (const auto& item : items) {
        MenuItemData d;
        d.text = item.text ? item.text : "";
        d.id = item.id;
        d.flags = item.flags;
        if ((item.flags & MF_POPUP) || !item.items.empty())
            d.sub = BuildMenu(item.items);
        m->items.push_back(std::move(d));
    }
    return m;
}

UINT RunPopupMenu(MenuData* menu, QPoint screen, HWND owner, UINT flags) {
    // Under the test seam no menu is shown. The top-level texts, position, owner and flags are
    // recorded, and the choice comes from a queue. With nothing queued, the command stays 0 and
    // the pop-up counts as dismissed.
    if (seam::On()) {
        std::vector<std::string> texts;
        CollectTexts(menu, &texts);
        seam::RecordPopupMenu(owner, POINT{screen.x(), screen.y()}, texts, flags);
        UINT command = 0;
        if (!seam::TakePopupAnswer(&command))
            seam::Complain("pop-up menu shown without a queued answer: dismissed");
        return HoldsCommand(menu, command) ? command : 0;
    }
    if (!EnsureApplication())
        return 0;
    // The owner widget parents the menu only while the window is still live.
    QMenu popup(owner && IsLiveWindow(owner) ? W(owner) : nullptr);
    FillQMenu(&popup, menu);
    // exec runs a nested event loop until an action is chosen or the menu is dismissed; a
    // dismissal yields null and so 0.
    QAction* chosen = popup.exec(screen);
    return chosen ? chosen->data().toUInt() : 0;
}

}  // namespace lumetra_ui

// ---- CMenu ----------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CMenu, CObject)

CMenu::~CMenu() {
    // A CMenu that holds a handle destroys that menu with itself, unless it is the menu's cached
    // FromHandle wrapper, which owns nothing. Detach first to keep the menu.
    MenuData* m = FindMenu(m_hMenu);
    if (m && m->wrapper.get() != this)
        DestroyMenu();
}

// There is one wrapper per menu, created on first request and owned by the MenuData. Every call
// returns the same pointer, which lives until the menu is destroyed, so callers must not delete
// it.
CMenu* CMenu::FromHandle(HMENU hMenu) {
    MenuData* m = FindMenu(hMenu);
    if (!m)
        return nullptr;
    if (!m->wrapper) {
        m->wrapper = std::make_unique<CMenu>();
        m->wrapper->m_hMenu = hMenu;
    }
    return m->wrapper.get();
}

// Fails when this object already holds a handle or when the handle is not registered.
BOOL CMenu::Attach(HMENU hMenu) {
    if (m_hMenu || !FindMenu(hMenu))
        return FALSE;
    m_hMenu = hMenu;
    return TRUE;
}

// The handle passes back to the caller, and this object's destructor then leaves the menu alone.
HMENU CMenu::Detach() {
    HMENU h = m_hMenu;
    m_hMenu = nullptr;
    return h;
}

// Each successful call builds a fresh tree, so two objects loading the same id get independent
// menus. It fails when the id has no resource or this object already holds a menu.
BOOL CMenu::LoadMenu(UINT nIDResource) {
    const lumetra::res::Menu* res = lumetra::res::FindMenu(nIDResource);
    if (!res || m_hMenu)
        return FALSE;
    m_hMenu = NewMenu(BuildMenu(res->items));
    return TRUE;
}

BOOL CMenu::LoadMenu(LPCTSTR lpszResourceName) {
    // Only integer ids made with MAKEINTRESOURCE are supported; a resource name fails.
    if (!IS_INTRESOURCE(lpszResourceName))
        return FALSE;
    return LoadMenu(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(lpszResourceName)));
}

BOOL CMenu::CreateMenu() {
    if (m_hMenu)
        return FALSE;
    m_hMenu = NewMenu(std::make_unique<MenuData>());
    return TRUE;
}

// Menu bars and pop-ups are the same structure here.
BOOL CMenu::CreatePopupMenu() { return CreateMenu(); }

BOOL CMenu::DestroyMenu() {
    MenuData* m = FindMenu(m_hMenu);
    // The handle is cleared first, so the object ends detached on every path but the wrapper case
    // below.
    m_hMenu = nullptr;
    if (!m)
        return FALSE;
    // A submenu is owned by its parent's item and is freed with the root menu. The call still
    // reports success although nothing is freed.
    if (m->parent)
        return TRUE;   // a pop-up goes with its menu
    if (m->wrapper.get() == this) {
        // The temporary object of FromHandle cannot end its own menu.
        m_hMenu = reinterpret_cast<HMENU>(m);
        return FALSE;
    }
    // ~MenuData unregisters this menu, and destroying its items frees and unregisters the whole
    // subtree.
    delete m;
    return TRUE;
}

// Returns the submenu's cached wrapper, which the submenu owns, so the pointer stays valid only
// while the parent menu lives.
CMenu* CMenu::GetSubMenu(int nPos) const {
    MenuData* m = FindMenu(m_hMenu);
    if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size() || !m->items[static_cast<size_t>(nPos)].sub)
        return nullptr;
    return FromHandle(reinterpret_cast<HMENU>(m->items[static_cast<size_t>(nPos)].sub.get()));
}

UINT CMenu::GetMenuItemCount() const {
    MenuData* m = FindMenu(m_hMenu);
    // An unknown handle gives -1 as a UINT.
    return m ? static_cast<UINT>(m->items.size()) : static_cast<UINT>(-1);
}

// Returns 0 for an unknown handle, an index out of range or a separator. A pop-up item gives -1
// (0xFFFFFFFF) instead of an id.
UINT CMenu::GetMenuItemID(int nPos) const {
    MenuData* m = FindMenu(m_hMenu);
    if (!m || nPos < 0 || static_cast<size_t>(nPos) >= m->items.size())
        return 0;
    const MenuItemData& item = m->items[static_cast<size_t>(nPos)];
    if (item.sub)
        return static_cast<UINT>(-1);
    return (item.flags & MF_SEPARATOR) ? 0 : item.id;
}

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const {
    MenuData* m = FindMenu(m_hMenu);
    MenuData* owner = nullptr;
    size_t index = 0;
    // The string is emptied first so that it is empty on failure. Because a search by command
    // skips pop-up items, a pop-up's title can be read only by position.
    rString.Empty();
    if (!m || !FindItem(m, nIDItem, nFlags, &owner, &index))
        return 0;
    rString = owner->items[index].text.c_str();
    return rString.GetLength();
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem) {
    MenuData* m = FindMenu(m_hMenu);
    if (!m)
        return FALSE;
    MenuItemData item;
    item.flags = nFlags;
    // Here nIDNewItem is the submenu's handle, and the new item takes ownership of that menu.
    // Setting the submenu's parent makes DestroyMenu on it a no-op and blocks appending it a
    // second time. An unregistered menu, an attached menu or this menu itself is refused.
    if (nFlags & MF_POPUP) {
        // The pop-up's menu becomes part of this one.
        MenuData* sub = FindMenu(reinterpret_cast<HMENU>(nIDNewItem));
        if (!sub || sub->parent || sub == m)
            return FALSE;
        item.sub.reset(sub);
        sub->parent = m;
    } else {
        item.id = static_cast<UINT>(nIDNewItem);
    }
    // Separators keep empty text, and a null text becomes empty.
    if (!(nFlags & MF_SEPARATOR))
        item.text = lpszNewItem ? lpszNewItem : "";
    m->items.push_back(std::move(item));
    return TRUE;
}

namespace {
// Sets the item's flags under `mask` to `value`; returns the previous ones,
// -1 when there is no such item.
UINT ChangeItemFlags(HMENU h, UINT nItem, UINT nFlags, UINT mask, UINT value) {
    MenuData* m = FindMenu(h);
    MenuData* owner = nullptr;
    size_t index = 0;
    if (!m || !FindItem(m, nItem, nFlags, &owner, &index))
        return static_cast<UINT>(-1);
    MenuItemData& item = owner->items[index];
    const UINT previous = item.flags & mask;
    // Only the bits under the mask change. An item holding MF_CHECKED|MF_DISABLED, given MF_GRAYED
    // under MF_GRAYED|MF_DISABLED, returns MF_DISABLED and ends with MF_CHECKED|MF_GRAYED.
    item.flags = (item.flags & ~mask) | (value & mask);
    return previous;
}
}  // namespace

// nEnable supplies both the lookup mode (its MF_BYPOSITION bit) and the new state. MF_ENABLED is
// zero, so it clears both disabling bits.
UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable) {
    return ChangeItemFlags(m_hMenu, nIDEnableItem, nEnable, MF_GRAYED | MF_DISABLED, nEnable);
}

// nCheck likewise supplies the lookup mode and the new check bit, and MF_UNCHECKED clears it.
UINT CMenu::CheckMenuItem(UINT nIDCheckItem, UINT nCheck) {
    return ChangeItemFlags(m_hMenu, nIDCheckItem, nCheck, MF_CHECKED, nCheck);
}

BOOL CMenu::DeleteMenu(UINT nPosition, UINT nFlags) {
    MenuData* m = FindMenu(m_hMenu);
    MenuData* owner = nullptr;
    size_t index = 0;
    if (!m || !FindItem(m, nPosition, nFlags, &owner, &index))
        return FALSE;
    // Erasing a pop-up item destroys its whole submenu, including that submenu's cached wrapper.
    owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
    return TRUE;
}

// Behaves exactly as DeleteMenu, so a removed pop-up's submenu is freed as well.
BOOL CMenu::RemoveMenu(UINT nPosition, UINT nFlags) { return DeleteMenu(nPosition, nFlags); }

BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT) {
    MenuData* m = FindMenu(m_hMenu);
    if (!m)
        return FALSE;
    HWND owner = pWnd ? pWnd->m_hWnd : nullptr;
    UINT command = RunPopupMenu(m, QPoint(x, y), owner, nFlags);
    // With TPM_RETURNCMD, the command id itself is returned, or 0 for none, and nothing is posted.
    // Otherwise the command is posted as WM_COMMAND with notification code 0. When no window is
    // given, the post goes out with a null handle, which PostMessageA drops for anything but
    // WM_QUIT.
    if (nFlags & TPM_RETURNCMD)
        return static_cast<BOOL>(command);
    if (command == 0)
        return FALSE;
    ::PostMessageA(owner, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    return TRUE;
}
