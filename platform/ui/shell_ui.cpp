// The shell's user-interface functions: the folder browser, file icons and
// type names, dropped-file lists, and task memory.
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPainter>

#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include <shlobj.h>

#include "ui_internal.h"

using namespace lumetra_ui;

// ---- Task memory -------------------------------------------------------------------

namespace {

// Blocks handed out by CoTaskMemAlloc; what is left at exit is freed then.
struct TaskMemory {
    // Holds every pointer that CoTaskMemAlloc returned and CoTaskMemFree has not yet released.
    // CoTaskMemFree frees only members, so a pointer that is foreign or already freed is ignored
    // rather than freed twice, and ValidItem reads an item only from a live member.
    std::unordered_set<void*> blocks;
    ~TaskMemory() {
        for (void* p : blocks)
            std::free(p);
    }
};

// A function-local static, built on first use, so allocations made during other static
// initialisation still find it; its destructor frees whatever blocks remain at exit.
TaskMemory& Blocks() {
    static TaskMemory memory;
    return memory;
}

// MakeItem writes this as the first field of every item it builds; ValidItem rejects any other
// live block that lacks it, so plain task memory is never read as a folder item.
constexpr uint32_t kItemMagic = 0x4C584944;   // marks a folder item list

}  // namespace

// A folder item: the magic word and the path (empty: not a file-system folder).
struct _ITEMIDLIST {
    uint32_t magic;
    // The one declared char holds the terminator, so an allocation of sizeof(ITEMIDLIST) plus
    // path.size() fits the path and its null; for "/tmp" that is four bytes beyond the built-in
    // one.
    char path[1];
};

LPVOID CoTaskMemAlloc(size_t cb) {
    // A zero-byte request still gets a one-byte block, so the caller receives a distinct non-null
    // pointer that can be tracked and later freed.
    void* p = std::malloc(cb ? cb : 1);
    if (p)
        Blocks().blocks.insert(p);
    return p;
}

void CoTaskMemFree(LPVOID pv) {
    // erase returns how many entries it removed, so free runs only for a block that was still
    // tracked.
    if (pv && Blocks().blocks.erase(pv))
        std::free(pv);
}

namespace {

const ITEMIDLIST* ValidItem(PCIDLIST_ABSOLUTE pidl) {
    // Membership is checked before magic is read, so the magic word is only ever read from a block
    // this file handed out and has not freed.
    if (!pidl || !Blocks().blocks.count(const_cast<ITEMIDLIST*>(pidl)) || pidl->magic != kItemMagic)
        return nullptr;
    return pidl;
}

PIDLIST_ABSOLUTE MakeItem(const std::string& path) {
    // Caller releases the item with CoTaskMemFree; the allocation size follows the layout noted on
    // the path field.
    auto* item = static_cast<ITEMIDLIST*>(CoTaskMemAlloc(sizeof(ITEMIDLIST) + path.size()));
    if (!item)
        return nullptr;
    item->magic = kItemMagic;
    std::memcpy(item->path, path.c_str(), path.size() + 1);
    return item;
}

}  // namespace

PIDLIST_ABSOLUTE SHBrowseForFolderA(LPBROWSEINFOA lpbi) {
    if (!lpbi)
        return nullptr;
    const std::string title = lpbi->lpszTitle ? lpbi->lpszTitle : "";
    // Stays empty when the browser is cancelled, whether by the user or because the test seam had
    // no queued answer.
    std::optional<std::string> chosen;
    // Under the test seam the call is recorded and the next queued folder answer is used instead
    // of showing a dialog.
    if (seam::On()) {
        seam::RecordFolderBrowser(lpbi->hwndOwner, title, lpbi->ulFlags);
        if (!seam::TakeFolderAnswer(&chosen))
            seam::Complain("folder browser shown without a queued answer: cancelled");
    } else {
        if (!EnsureApplication())
            return nullptr;
        // The dialog opens at the home folder and gets an owner only when hwndOwner is a live
        // window.
        QString dir = QFileDialog::getExistingDirectory(
            IsLiveWindow(lpbi->hwndOwner) ? W(lpbi->hwndOwner) : nullptr, Q(title), QDir::homePath(),
            QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
        if (!dir.isEmpty())
            chosen = U(dir);
    }
    // On cancel no item is allocated and pszDisplayName is left untouched.
    if (!chosen)
        return nullptr;
    // An answer that is no existing folder stands for a shell item outside
    // the file system (a printer, the network): no path.
    std::string path;
    const QFileInfo info(Q(*chosen));
    // An answer of "/home/u/docs/" becomes "/home/u/docs"; an answer such as "Printers" that names
    // no existing folder leaves path empty.
    if (!chosen->empty() && info.isDir())
        path = U(QDir::cleanPath(info.absoluteFilePath()));
    if (lpbi->pszDisplayName) {
        // The folder's own name (the root is named by its path).
        const QString name = QFileInfo(Q(path)).fileName();
        // For "/home/u/docs" the name is "docs"; for "/" fileName is empty, so "/" itself is
        // copied; with no path, the answer text as given is copied.
        CopyOut(path.empty() ? *chosen : (name.isEmpty() ? path : U(name)), lpbi->pszDisplayName, MAX_PATH);
    }
    return MakeItem(path);
}

BOOL SHGetPathFromIDListA(PCIDLIST_ABSOLUTE pidl, LPSTR pszPath) {
    if (!pszPath)
        return FALSE;
    pszPath[0] = '\0';
    const ITEMIDLIST* item = ValidItem(pidl);
    if (!item)
        return FALSE;
    const size_t length = std::strlen(item->path);
    // A non-file-system item (empty path) and a path whose terminator would not fit in MAX_PATH
    // both fail, leaving the empty string written above.
    if (length == 0 || length >= MAX_PATH)
        return FALSE;
    std::memcpy(pszPath, item->path, length + 1);
    return TRUE;
}

// ---- File information ----------------------------------------------------------------

namespace {

// A plain document picture, for when the icon theme has none.
QImage DocumentPicture(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // With size 32, m is 4: the page spans x 8 to 24 and y 4 to 28, and the outline is one pixel
    // smaller so that it stays inside the fill.
    const int m = size / 8;
    p.fillRect(QRect(m * 2, m, size - m * 4, size - m * 2), Qt::white);
    p.setPen(QColor(90, 90, 90));
    p.drawRect(QRect(m * 2, m, size - m * 4 - 1, size - m * 2 - 1));
    return image;
}

}  // namespace

DWORD_PTR SHGetFileInfoA(LPCSTR pszPath, DWORD, SHFILEINFOA* psfi, UINT cbFileInfo, UINT uFlags) {
    if (!pszPath || !psfi || cbFileInfo < sizeof(SHFILEINFOA))
        return 0;
    std::memset(psfi, 0, sizeof(SHFILEINFOA));
    const QFileInfo info(Q(pszPath));
    // With SHGFI_USEFILEATTRIBUTES the path need not exist; it is then described only by its name.
    const bool byName = uFlags & SHGFI_USEFILEATTRIBUTES;
    if (!byName && !info.exists())
        return 0;
    if (uFlags & SHGFI_ICON) {
        const int size = (uFlags & SHGFI_SMALLICON) ? 16 : 32;
        QImage picture;
        if (EnsureApplication()) {
            QFileIconProvider provider;
            // A path that does not exist gets the generic file icon; the drawn picture is used
            // when no application is available or the theme gives no image.
            QIcon icon = info.exists() ? provider.icon(info) : provider.icon(QFileIconProvider::File);
            picture = icon.pixmap(size, size).toImage();
        }
        if (picture.isNull())
            picture = DocumentPicture(size);
        psfi->hIcon = MakeIcon(picture);
    }
    if (uFlags & SHGFI_TYPENAME) {
        QMimeDatabase db;
        // Without a file to read, the type is matched by extension alone.
        QMimeType type = info.exists() ? db.mimeTypeForFile(info) : db.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
        CopyOut(U(type.comment()), psfi->szTypeName, sizeof psfi->szTypeName);
    }
    if (uFlags & SHGFI_DISPLAYNAME)
        CopyOut(U(info.fileName()), psfi->szDisplayName, sizeof psfi->szDisplayName);
    if (uFlags & SHGFI_ATTRIBUTES)
        psfi->dwAttributes = 0x40000000u | (info.isDir() ? 0x20000000u : 0u);   // file system; folder
    // Returns 1 for every successful call, whatever flags were requested.
    return 1;
}

// ---- Dropped files ---------------------------------------------------------------------

namespace lumetra_ui {
namespace {
// The drops currently registered; a handle is valid only while it is in this set.
std::unordered_set<DropData*>& Drops() {
    static std::unordered_set<DropData*> drops;
    return drops;
}
}  // namespace

void RegisterDrop(DropData* drop) { Drops().insert(drop); }
void UnregisterDrop(DropData* drop) { Drops().erase(drop); }

DropData* FindDrop(HDROP h) {
    auto* drop = reinterpret_cast<DropData*>(h);
    // After DragFinish a drop stays registered but every query treats its handle as invalid.
    return drop && Drops().count(drop) && !drop->finished ? drop : nullptr;
}

}  // namespace lumetra_ui

void DragAcceptFiles(HWND hWnd, BOOL fAccept) {
    HostBase* host = HostOf(hWnd);
    if (!host)
        return;
    host->acceptFiles = fAccept;
    // Both the host widget and its drawing surface are switched; acceptFiles is also what the test
    // seam's drops check first.
    host->widget->setAcceptDrops(fAccept);
    host->Surface()->setAcceptDrops(fAccept);
}

UINT DragQueryFileA(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch) {
    DropData* drop = FindDrop(hDrop);
    if (!drop)
        return 0;
    // An index of 0xFFFFFFFF asks for the number of dropped files.
    if (iFile == 0xFFFFFFFFu)
        return static_cast<UINT>(drop->paths.size());
    if (iFile >= drop->paths.size())
        return 0;
    const std::string& path = drop->paths[iFile];
    // With no buffer, the path's length without its terminator is returned.
    if (!lpszFile)
        return static_cast<UINT>(path.size());
    // cch is clamped to INT_MAX because CopyOut takes an int; the result is CopyOut's own return
    // value.
    return static_cast<UINT>(CopyOut(path, lpszFile, static_cast<int>(std::min<UINT>(cch, 0x7FFFFFFF))));
}

BOOL DragQueryPoint(HDROP hDrop, LPPOINT ppt) {
    DropData* drop = FindDrop(hDrop);
    if (!drop || !ppt)
        return FALSE;
    *ppt = drop->point;
    // The point is filled in either way; the result says whether the drop landed in the client
    // area.
    return drop->inClient;
}

void DragFinish(HDROP hDrop) {
    if (DropData* drop = FindDrop(hDrop))
        drop->finished = true;
}
