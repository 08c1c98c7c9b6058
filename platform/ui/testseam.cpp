// The test seam: answers for boxes, dialogs and menus, and the means to
// drive and read windows in tests.
#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>

#include <lumetra_testseam.h>

#include "hosted_widgets.h"

using namespace lumetra_ui;

namespace {

// Shared state of the seam: answer queues are consumed from the front, one answer per box, dialog
// or menu shown, while the Shown vectors record every item in order. dialogCallbacks can hold
// several callbacks for one template id.
struct SeamState {
    bool on = false;
    // Makes ReadEnvironment run once, so calls to Enable or Disable are not overridden by a later
    // reading of the environment.
    bool environmentRead = false;
    std::string recordPath;
    std::deque<int> boxAnswers;
    std::vector<lumetra::testseam::ShownBox> boxes;
    std::deque<std::optional<std::string>> fileAnswers;
    std::vector<lumetra::testseam::ShownFileDialog> files;
    std::deque<std::optional<std::string>> folderAnswers;
    std::vector<lumetra::testseam::ShownFolderBrowser> folders;
    std::deque<UINT> popupAnswers;
    std::vector<lumetra::testseam::ShownPopupMenu> popups;
    std::multimap<UINT, std::function<void(CDialog&)>> dialogCallbacks;
};

SeamState& Seam() {
    static SeamState state;
    return state;
}

// The modal dialogs that are open, innermost last (kept in production too:
// message boxes take the innermost as their owner).
std::vector<CDialog*>& ModalStack() {
    // Pushed and popped through PushModal and PopModal; ActiveModalDialog reports its top.
    static std::vector<CDialog*> stack;
    return stack;
}

int AnswerByName(const std::string& name) {
    // Names come from LUMETRA_TEST_SEAM; any name not in this map also means closing the box.
    static const std::map<std::string, int> names = {
        {"ok", IDOK},       {"cancel", IDCANCEL}, {"yes", IDYES},       {"no", IDNO},
        {"abort", IDABORT}, {"retry", IDRETRY},   {"ignore", IDIGNORE}, {"close", lumetra::testseam::kCloseBox}};
    auto it = names.find(name);
    return it == names.end() ? lumetra::testseam::kCloseBox : it->second;
}

void ReadEnvironment() {
    SeamState& s = Seam();
    if (s.environmentRead)
        return;
    s.environmentRead = true;
    // Presence of the variable alone turns the seam on, even with an empty value.
    const char* answers = std::getenv("LUMETRA_TEST_SEAM");
    if (!answers)
        return;
    s.on = true;
    std::string list(answers), item;
    // The loop runs one step past the end so that the last item is flushed; spaces are dropped
    // wherever they occur and empty items are skipped, so " ok, ,cancel" queues IDOK then
    // IDCANCEL.
    for (size_t i = 0; i <= list.size(); ++i) {
        if (i == list.size() || list[i] == ',') {
            if (!item.empty())
                s.boxAnswers.push_back(AnswerByName(item));
            item.clear();
        } else if (list[i] != ' ') {
            item += list[i];
        }
    }
    // The record file is only picked up when LUMETRA_TEST_SEAM is set.
    if (const char* record = std::getenv("LUMETRA_TEST_SEAM_RECORD"))
        s.recordPath = record;
}

// Keeps each recorded box on one tab-separated line: a tab inside a caption becomes the two
// characters backslash and t, and a literal backslash is doubled so that the two cannot be
// confused.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

template <class T>
bool TakeFront(std::deque<T>& queue, T* out) {
    if (queue.empty())
        return false;
    *out = std::move(queue.front());
    queue.pop_front();
    return true;
}

}  // namespace

namespace lumetra_ui::seam {

bool On() {
    // Reads the environment lazily on the first query, so setting the variables before the first
    // shown box is enough.
    ReadEnvironment();
    return Seam().on;
}

bool TakeMessageBoxAnswer(int* answer) { return TakeFront(Seam().boxAnswers, answer); }

void RecordMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags, int answer,
                      bool answered) {
    Seam().boxes.push_back({owner, text, caption, flags, answer, answered});
    // The file is opened in append mode and closed again for each box, so every line is on disk
    // before the next box is shown; the owner is written only as 1 or 0.
    if (!Seam().recordPath.empty()) {
        if (FILE* f = std::fopen(Seam().recordPath.c_str(), "a")) {
            std::fprintf(f, "owner=%d\tflags=0x%x\tcaption=%s\ttext=%s\tanswer=%d\n", owner ? 1 : 0, flags,
                         Escape(caption).c_str(), Escape(text).c_str(), answer);
            std::fclose(f);
        }
    }
}

bool TakeFileDialogAnswer(std::optional<std::string>* answer) { return TakeFront(Seam().fileAnswers, answer); }

void RecordFileDialog(HWND owner, const std::string& filter, const std::string& defExt, const std::string& title) {
    Seam().files.push_back({owner, filter, defExt, title});
}

bool TakeFolderAnswer(std::optional<std::string>* answer) { return TakeFront(Seam().folderAnswers, answer); }

void RecordFolderBrowser(HWND owner, const std::string& title, UINT flags) {
    Seam().folders.push_back({owner, title, flags});
}

bool TakePopupAnswer(UINT* command) { return TakeFront(Seam().popupAnswers, command); }

void RecordPopupMenu(HWND owner, POINT at, const std::vector<std::string>& items, UINT flags) {
    Seam().popups.push_back({owner, at, items, flags});
}

std::function<void(CDialog&)> TakeDialogCallback(UINT templateId) {
    auto& callbacks = Seam().dialogCallbacks;
    // One callback registered for templateId is removed and returned, so each registration serves
    // one opening of the dialog; an empty function means none was queued.
    auto it = callbacks.find(templateId);
    if (it == callbacks.end())
        return {};
    auto callback = std::move(it->second);
    callbacks.erase(it);
    return callback;
}

void PushModal(CDialog* dlg) { ModalStack().push_back(dlg); }

void PopModal(CDialog* dlg) {
    auto& stack = ModalStack();
    // Searches from the top, so the innermost entry for dlg is removed; a dialog not on the stack
    // leaves it unchanged.
    for (auto it = stack.end(); it != stack.begin();) {
        --it;
        if (*it == dlg) {
            stack.erase(it);
            return;
        }
    }
}

void Complain(const std::string& what) { std::fprintf(stderr, "test seam: %s\n", what.c_str()); }

}  // namespace lumetra_ui::seam

namespace lumetra::testseam {

void Enable() {
    // Reading the environment first marks it read; otherwise a later On() would read it and append
    // its answers after those the test queued.
    ReadEnvironment();
    Seam().on = true;
}

bool Enabled() { return seam::On(); }

void Disable() {
    // Without reading first, the next On() would read the environment and could turn the seam back
    // on.
    ReadEnvironment();
    Seam().on = false;
}

// Clears every queue and record but leaves the on flag and the modal stack as they are.
void Reset() {
    SeamState& s = Seam();
    s.boxAnswers.clear();
    s.boxes.clear();
    s.fileAnswers.clear();
    s.files.clear();
    s.folderAnswers.clear();
    s.folders.clear();
    s.popupAnswers.clear();
    s.popups.clear();
    s.dialogCallbacks.clear();
    TakeQuit(nullptr);
}

void AnswerMessageBox(int answer) { Seam().boxAnswers.push_back(answer); }
const std::vector<ShownBox>& ShownMessageBoxes() { return Seam().boxes; }
void AnswerFileDialog(std::optional<std::string> path) { Seam().fileAnswers.push_back(std::move(path)); }
const std::vector<ShownFileDialog>& ShownFileDialogs() { return Seam().files; }
void AnswerFolderBrowser(std::optional<std::string> folder) { Seam().folderAnswers.push_back(std::move(folder)); }
const std::vector<ShownFolderBrowser>& ShownFolderBrowsers() { return Seam().folders; }
void AnswerPopupMenu(UINT command) { Seam().popupAnswers.push_back(command); }
const std::vector<ShownPopupMenu>& ShownPopupMenus() { return Seam().popups; }

void OnDialogOpen(UINT templateId, std::function<void(CDialog&)> callback) {
    Seam().dialogCallbacks.emplace(templateId, std::move(callback));
}

// The innermost open modal dialog, or null when none is open.
CDialog* ActiveModalDialog() { return ModalStack().empty() ? nullptr : ModalStack().back(); }

HWND Control(HWND dialog, int id) { return GetDlgItem(dialog, id); }

namespace {

QAbstractButton* ButtonOf(HWND dialog, int id) {
    HostBase* host = HostOf(GetDlgItem(dialog, id));
    return host ? qobject_cast<QAbstractButton*>(host->widget) : nullptr;
}

// A button counts as clickable only if it exists, is enabled and is not hidden.
bool Clickable(QAbstractButton* b) { return b && b->isEnabled() && !b->isHidden(); }

void SendKey(HWND dialog, int key) {
    HostBase* host = HostOf(dialog);
    if (!host)
        return;
    // Only a key press is sent, with no release, and it goes to the host widget itself rather than
    // to the focused child.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(host->widget, &press);
}

bool DoDrop(HWND window, const std::vector<std::string>& paths, POINT clientPoint) {
    HostBase* host = HostOf(window);
    if (!host || !host->acceptFiles)
        return false;
    QWidget* surface = host->Surface();
    // clientPoint is in client coordinates; adding ClientOrigin turns it into surface coordinates.
    const QPoint at = QPoint(clientPoint.x, clientPoint.y) + host->ClientOrigin();
    QMimeData mime;
    QList<QUrl> urls;
    for (const std::string& p : paths)
        urls << QUrl::fromLocalFile(Q(p));
    mime.setUrls(urls);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(surface, &enter);
    // As with a real drag, the drop is sent only if the surface accepted the enter event.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(surface, &drop);
    return drop.isAccepted();
}

}  // namespace

bool Click(HWND dialog, int id) {
    QAbstractButton* b = ButtonOf(dialog, id);
    if (!Clickable(b))
        return false;
    b->click();
    return true;
}

bool PostClick(HWND dialog, int id) {
    QAbstractButton* b = ButtonOf(dialog, id);
    if (!b)
        return false;
    // The QPointer becomes null if the button is destroyed before the posted action runs; enabled
    // and visible are rechecked at that point rather than now.
    QPointer<QAbstractButton> target(b);
    PostAction(b, [target] {
        if (target && Clickable(target))
            target->click();
    });
    return true;
}

bool Type(HWND dialog, int id, const std::string& text) {
    HostBase* host = HostOf(GetDlgItem(dialog, id));
    auto* edit = host ? qobject_cast<QLineEdit*>(host->widget) : nullptr;
    // A disabled or read-only edit refuses the text, just as it would refuse typing.
    if (!edit || !edit->isEnabled() || edit->isReadOnly())
        return false;
    edit->setFocus();
    edit->setText(Q(text));
    return true;
}

bool PressEnter(HWND dialog) {
    if (!HostOf(dialog))
        return false;
    SendKey(dialog, Qt::Key_Return);
    return true;
}

bool PressEscape(HWND dialog) {
    if (!HostOf(dialog))
        return false;
    SendKey(dialog, Qt::Key_Escape);
    return true;
}

bool ChooseMenuCommand(HWND window, UINT command) {
    DialogHost* dlg = DialogHostOf(window);
    if (!dlg || !dlg->menuBar)
        return false;
    for (QAction* action : dlg->menuBar->findChildren<QAction*>()) {
        // Commands are matched by the id stored in each action's data; the first enabled match is
        // triggered.
        if (action->data().isValid() && action->data().toUInt() == command && action->isEnabled()) {
            action->trigger();
            return true;
        }
    }
    return false;
}

bool ChooseSystemCommand(HWND window, UINT command) {
    DialogHost* dlg = DialogHostOf(window);
    MenuData* menu = dlg ? FindMenu(dlg->systemMenu) : nullptr;
    if (!menu)
        return false;
    for (const MenuItemData& item : menu->items) {
        // Only top-level items of the system menu are searched; separators, greyed and disabled
        // items never match, and the command is delivered synchronously as WM_SYSCOMMAND.
        if (!item.sub && !(item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)) && item.id == command) {
            SendMessageA(window, WM_SYSCOMMAND, command, 0);
            return true;
        }
    }
    return false;
}

bool OpenContextMenu(HWND window, POINT clientPoint) {
    HostBase* host = HostOf(window);
    if (!host)
        return false;
    QWidget* surface = host->Surface();
    const QPoint at = QPoint(clientPoint.x, clientPoint.y) + host->ClientOrigin();
    // The global position is derived from the same surface point, so handlers that read either
    // coordinate agree.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, surface->mapToGlobal(at));
    QCoreApplication::sendEvent(surface, &event);
    return true;
}

bool DropFiles(HWND window, const std::vector<std::string>& paths, POINT clientPoint) {
    return DoDrop(window, paths, clientPoint);
}

bool PostDropFiles(HWND window, const std::vector<std::string>& paths, POINT clientPoint) {
    HostBase* host = HostOf(window);
    if (!host || !host->acceptFiles)
        return false;
    // The paths are copied into the action; the window is checked again when it runs, since it may
    // have been destroyed in the meantime.
    PostAction(host->widget, [window, paths, clientPoint] {
        if (IsLiveWindow(window))
            DoDrop(window, paths, clientPoint);
    });
    return true;
}

bool SelectListRows(HWND list, const std::vector<int>& rows) {
    auto* host = dynamic_cast<ListHost*>(HostOf(list));
    if (!host)
        return false;
    host->clearSelection();
    for (int row : rows) {
        QTreeWidgetItem* item = host->Row(row);
        // A row that does not exist ends the call with false, but the rows already selected stay
        // selected.
        if (!item)
            return false;
        item->setSelected(true);
    }
    return true;
}

void ProcessEvents() {
    if (!QCoreApplication::instance())
        return;
    // Three rounds let events posted while handling earlier ones run as well, up to three levels
    // deep.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

std::string Text(HWND window) {
    char buffer[4096];
    // Text longer than the buffer is cut off.
    GetWindowTextA(window, buffer, sizeof buffer);
    return buffer;
}

bool IsEnabled(HWND window) { return IsWindowEnabled(window); }

bool IsVisible(HWND window) { return IsWindowVisible(window); }

bool IsHiddenByStyle(HWND window) {
    HostBase* host = HostOf(window);
    return host && host->widget->isHidden();
}

int CheckState(HWND window) { return static_cast<int>(SendMessageA(window, BM_GETCHECK, 0, 0)); }

std::vector<std::vector<std::string>> ListRows(HWND list) {
    std::vector<std::vector<std::string>> rows;
    auto* host = dynamic_cast<ListHost*>(HostOf(list));
    if (!host)
        return rows;
    for (int r = 0; r < host->RowCount(); ++r) {
        std::vector<std::string> row;
        // At least one column is read, so a list with no columns still reports each row's first
        // text.
        for (int c = 0; c < std::max(host->columnCount(), 1); ++c)
            row.push_back(U(host->Row(r)->text(c)));
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> ListColumns(HWND list) {
    std::vector<std::string> columns;
    if (auto* host = dynamic_cast<ListHost*>(HostOf(list)))
        for (int c = 0; c < host->columnCount(); ++c)
            columns.push_back(U(host->headerItem()->text(c)));
    return columns;
}

std::vector<int> ListSelection(HWND list) {
    std::vector<int> rows;
    if (auto* host = dynamic_cast<ListHost*>(HostOf(list)))
        for (int r = 0; r < host->RowCount(); ++r)
            if (host->Row(r)->isSelected())
                rows.push_back(r);
    return rows;
}

int ListRowImage(HWND list, int row) {
    auto* host = dynamic_cast<ListHost*>(HostOf(list));
    QTreeWidgetItem* item = host ? host->Row(row) : nullptr;
    // The image index is kept in column 0 under Qt::UserRole + 1; -1 means no such row.
    return item ? item->data(0, Qt::UserRole + 1).toInt() : -1;
}

RECT Geometry(HWND window) {
    HostBase* host = HostOf(window);
    if (!host)
        return RECT{0, 0, 0, 0};
    QWidget* w = host->widget;
    // A top-level window reports its client area at the origin; a child reports its geometry
    // relative to the parent's client origin, so a child at (10,30) sized 50x20 under a parent
    // origin of (0,20) gives {10,10,60,30}.
    if (w->isWindow()) {
        QRect r = host->ClientRect();
        return RECT{0, 0, r.width(), r.height()};
    }
    QRect g = w->geometry();
    QPoint origin(0, 0);
    if (HostBase* parent = HostOf(w->parentWidget()))
        origin = parent->ClientOrigin();
    g.translate(-origin);
    return RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

std::vector<std::pair<std::string, std::vector<std::string>>> MenuBar(HWND window) {
    std::vector<std::pair<std::string, std::vector<std::string>>> bar;
    DialogHost* dlg = DialogHostOf(window);
    MenuData* menu = dlg ? FindMenu(dlg->menu) : nullptr;
    if (!menu)
        return bar;
    for (const MenuItemData& popup : menu->items) {
        std::vector<std::string> items;
        if (popup.sub)
            for (const MenuItemData& item : popup.sub->items)
                items.push_back((item.flags & MF_SEPARATOR) ? std::string("-") : item.text);
        bar.emplace_back(popup.text, items);
    }
    return bar;
}

std::vector<std::pair<UINT, std::string>> SystemMenu(HWND window) {
    std::vector<std::pair<UINT, std::string>> items;
    DialogHost* dlg = DialogHostOf(window);
    MenuData* menu = dlg ? FindMenu(dlg->systemMenu) : nullptr;
    if (menu)
        for (const MenuItemData& item : menu->items)
            items.emplace_back(item.id, (item.flags & MF_SEPARATOR) ? std::string("-") : item.text);
    return items;
}

COLORREF Picture::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    // Row-major: in a picture 100 wide, pixel (3,2) is element 203. Alpha is dropped, and any
    // point outside the picture reads as 0.
    const uint32_t p = argb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

bool Grab(HWND window, Picture* out) {
    HostBase* host = HostOf(window);
    if (!host || !out)
        return false;
    QImage image = host->widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    out->width = image.width();
    out->height = image.height();
    // The client origin is mapped into widget coordinates because the grab covers the whole
    // widget, not only the surface.
    const QPoint origin = host->Surface()->mapTo(host->widget, host->ClientOrigin());
    out->clientOrigin = POINT{origin.x(), origin.y()};
    out->argb.resize(static_cast<size_t>(image.width()) * static_cast<size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        // Each scan line is copied into the packed width-by-height array that Pixel indexes.
        std::copy(line, line + image.width(), out->argb.begin() + static_cast<std::ptrdiff_t>(y) * image.width());
    }
    return true;
}

bool SaveGrab(HWND window, const std::string& pngPath) {
    HostBase* host = HostOf(window);
    // Saves the whole widget, frame included, not only the client area.
    return host && host->widget->grab().save(Q(pngPath), "PNG");
}

}  // namespace lumetra::testseam
