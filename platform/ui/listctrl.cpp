// The list view in report mode and image lists.
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeWidget>

#include <set>
#include <unordered_set>

#include "hosted_widgets.h"

using namespace lumetra_ui;

namespace lumetra_ui {

namespace {

// Per-row values are kept on column 0 under these roles: the image index and the 64-bit item data.
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kDataRole = Qt::UserRole + 2;

// Registry of live image lists. An HIMAGELIST handle is the ImageListData pointer, and it counts
// only while it is registered here.
std::unordered_set<ImageListData*>& ImageLists() {
    static std::unordered_set<ImageListData*> lists;
    return lists;
}

// Null when the handle is not a live list view.
ListHost* ListOf(HWND h) { return dynamic_cast<ListHost*>(HostOf(h)); }

// Sent synchronously to the parent as WM_NOTIFY with LVN_ITEMCHANGED and only the state changed.
// Nothing is sent when the list has no parent. nm lives on the stack, so a handler must not keep
// its address.
void NotifyItemChanged(ListHost* list, int row, UINT oldState, UINT newState) {
    QWidget* parent = list->parentWidget();
    if (!parent)
        return;
    NMLISTVIEW nm{};
    nm.hdr.hwndFrom = H(list);
    nm.hdr.idFrom = static_cast<UINT_PTR>(list->ctrlId);
    nm.hdr.code = LVN_ITEMCHANGED;
    nm.iItem = row;
    nm.uChanged = LVIF_STATE;
    nm.uOldState = oldState;
    nm.uNewState = newState;
    SendMessageA(H(parent), WM_NOTIFY, static_cast<WPARAM>(list->ctrlId), reinterpret_cast<LPARAM>(&nm));
}

}  // namespace

// The handle is reinterpreted first and then checked against the registry, so an unknown handle
// gives null.
ImageListData* FindImageList(HIMAGELIST h) {
    auto* data = reinterpret_cast<ImageListData*>(h);
    return data && ImageLists().count(data) ? data : nullptr;
}

// Sets up a flat report-mode list: no tree decoration, whole-row extended selection and 16x16
// icons. Columns come later from InsertColumn.
ListHost::ListHost(QWidget* parent) : Hosted<QTreeWidget>(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setIconSize(QSize(16, 16));
    setColumnCount(0);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    // indexes() holds one entry per cell, so in a three-column list a row appears three times. The
    // sets reduce this to one notification per row, in ascending order. Every deselection is sent
    // before any selection, so moving from row 2 to row 5 sends row 2 off, then row 5 on.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                std::set<int> off, on;
                for (const QModelIndex& i : deselected.indexes())
                    off.insert(i.row());
                for (const QModelIndex& i : selected.indexes())
                    on.insert(i.row());
                for (int row : off)
                    NotifyItemChanged(this, row, LVIS_SELECTED, 0);
                for (int row : on)
                    NotifyItemChanged(this, row, 0, LVIS_SELECTED);
            });
}

// Gives null for any index outside the rows, including -1; callers rely on this to reject bad
// indexes.
QTreeWidgetItem* ListHost::Row(int index) const {
    return index >= 0 && index < topLevelItemCount() ? topLevelItem(index) : nullptr;
}

// Add and Remove bump the generation, and a list view without images counts as generation 0. The
// starting value ~0u makes the first call always sync. Another image list can share the same
// generation, so callers that switch lists pass force. Rows whose index falls outside the list get
// an empty icon.
void ListHost::SyncIcons(bool force) {
    ImageListData* images = FindImageList(smallImages);
    const unsigned generation = images ? images->generation : 0;
    if (!force && generation == syncedGeneration)
        return;
    syncedGeneration = generation;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        const int index = item->data(0, kImageRole).toInt();
        if (images && index >= 0 && index < static_cast<int>(images->images.size()))
            item->setIcon(0, QIcon(QPixmap::fromImage(images->images[static_cast<size_t>(index)])));
        else
            item->setIcon(0, QIcon());
    }
}

// On paint, icons are synced before routing so that rows show the current pictures. The viewport
// is this list's surface, so its client events go through RouteClientEvent here. When that does
// not consume an event, Qt's viewport handling runs.
bool ListHost::viewportEvent(QEvent* e) {
    switch (e->type()) {
    case QEvent::Paint:
        SyncIcons();
        [[fallthrough]];
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        if (RouteClientEvent(e, [&] { return QTreeWidget::viewportEvent(e); }))
            return true;
        return QTreeWidget::viewportEvent(e);
    default:
        return QTreeWidget::viewportEvent(e);
    }
}

}  // namespace lumetra_ui

// ---- CImageList -------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CImageList, CObject)

CImageList::~CImageList() { DeleteImageList(); }

CImageList* CImageList::FromHandle(HIMAGELIST h) {
    ImageListData* data = FindImageList(h);
    return data ? data->owner : nullptr;
}

// Fails if the list was already created or if a size is outside 1 to 256. The flags and grow
// arguments are ignored. The reservation is capped at 1024, so a huge nInitial does not
// pre-allocate.
BOOL CImageList::Create(int cx, int cy, UINT, int nInitial, int) {
    if (m_hImageList || cx <= 0 || cy <= 0 || cx > 256 || cy > 256)
        return FALSE;
    auto* data = new ImageListData;
    data->cx = cx;
    data->cy = cy;
    data->owner = this;
    if (nInitial > 0)
        data->images.reserve(static_cast<size_t>(std::min(nInitial, 1024)));
    ImageLists().insert(data);
    m_hImageList = reinterpret_cast<HIMAGELIST>(data);
    return TRUE;
}

// Returns FALSE when the list was never created or was already deleted.
BOOL CImageList::DeleteImageList() {
    ImageListData* data = FindImageList(m_hImageList);
    if (!data)
        return FALSE;
    ImageLists().erase(data);
    delete data;
    m_hImageList = nullptr;
    return TRUE;
}

// The icon is converted to ARGB32 and stretched to the cell size without keeping its aspect, so
// 32x24 becomes 16x16. Returns the new index, or -1 when the list or icon is unknown.
int CImageList::Add(HICON hIcon) {
    ImageListData* data = FindImageList(m_hImageList);
    const QImage* image = IconImage(hIcon);
    if (!data || !image)
        return -1;
    QImage scaled = image->convertToFormat(QImage::Format_ARGB32);
    if (scaled.width() != data->cx || scaled.height() != data->cy)
        scaled = scaled.scaled(data->cx, data->cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    data->images.push_back(scaled);
    ++data->generation;
    return static_cast<int>(data->images.size()) - 1;
}

int CImageList::GetImageCount() const {
    ImageListData* data = FindImageList(m_hImageList);
    return data ? static_cast<int>(data->images.size()) : 0;
}

BOOL CImageList::Remove(int nImage) {
    ImageListData* data = FindImageList(m_hImageList);
    if (!data)
        return FALSE;
    // -1 clears every image. Removing one image shifts the later images down, but rows keep their
    // stored index, so they then show the next picture.
    if (nImage == -1) {
        data->images.clear();
    } else {
        if (nImage < 0 || nImage >= static_cast<int>(data->images.size()))
            return FALSE;
        data->images.erase(data->images.begin() + nImage);
    }
    ++data->generation;
    return TRUE;
}

// Makes a new icon from the stored image; returns null for a bad index.
HICON CImageList::ExtractIcon(int nImage) {
    ImageListData* data = FindImageList(m_hImageList);
    if (!data || nImage < 0 || nImage >= static_cast<int>(data->images.size()))
        return nullptr;
    return MakeIcon(data->images[static_cast<size_t>(nImage)]);
}

// ---- CListCtrl ----------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CListCtrl, CWnd)

BEGIN_MESSAGE_MAP(CListCtrl, CWnd)
END_MESSAGE_MAP()

CListCtrl::~CListCtrl() = default;

DWORD CListCtrl::GetExtendedStyle() const {
    ListHost* list = ListOf(m_hWnd);
    return list ? list->extendedStyle : 0;
}

// The extended style is only stored and returned here.
DWORD CListCtrl::SetExtendedStyle(DWORD dwNewStyle) {
    ListHost* list = ListOf(m_hWnd);
    if (!list)
        return 0;
    DWORD previous = list->extendedStyle;
    list->extendedStyle = dwNewStyle;
    return previous;
}

int CListCtrl::InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat, int nWidth, int) {
    ListHost* list = ListOf(m_hWnd);
    if (!list || nCol < 0)
        return -1;
    const int count = list->columnCount();
    // A column past the end is clamped: inserting at 7 into 2 columns puts it at 2 and returns 2.
    nCol = std::min(nCol, count);
    QTreeWidgetItem* header = list->headerItem();
    QStringList titles;
    for (int i = 0; i < count; ++i)
        titles << header->text(i);
    titles.insert(nCol, Q(lpszColumnHeading));
    // Move the rows' texts of the columns after the new one.
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
        QTreeWidgetItem* item = list->topLevelItem(r);
        // Texts are copied from the last column downward so that none is overwritten before it
        // moves.
        for (int c = count; c > nCol; --c)
            item->setText(c, item->text(c - 1));
        item->setText(nCol, QString());
    }
    list->setColumnCount(count + 1);
    list->setHeaderLabels(titles);
    // Right wins over center when both bits are set; otherwise the column is left-aligned. A
    // negative width keeps Qt's default.
    const Qt::Alignment align = (nFormat & LVCFMT_RIGHT)    ? Qt::AlignRight
                                : (nFormat & LVCFMT_CENTER) ? Qt::AlignHCenter
                                                            : Qt::AlignLeft;
    list->headerItem()->setTextAlignment(nCol, align | Qt::AlignVCenter);
    if (nWidth >= 0)
        list->setColumnWidth(nCol, nWidth);
    return nCol;
}

BOOL CListCtrl::DeleteColumn(int nCol) {
    ListHost* list = ListOf(m_hWnd);
    if (!list || nCol < 0 || nCol >= list->columnCount())
        return FALSE;
    const int count = list->columnCount();
    QStringList titles;
    for (int i = 0; i < count; ++i)
        if (i != nCol)
            titles << list->headerItem()->text(i);
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
        QTreeWidgetItem* item = list->topLevelItem(r);
        // Each row's texts move left over the removed column; setColumnCount then drops the last
        // column.
        for (int c = nCol; c + 1 < count; ++c)
            item->setText(c, item->text(c + 1));
    }
    list->setColumnCount(count - 1);
    list->setHeaderLabels(titles);
    return TRUE;
}

BOOL CListCtrl::SetColumnWidth(int nCol, int cx) {
    ListHost* list = ListOf(m_hWnd);
    if (!list || nCol < 0 || nCol >= list->columnCount() || cx < 0)
        return FALSE;
    list->setColumnWidth(nCol, cx);
    return TRUE;
}

int CListCtrl::GetColumnWidth(int nCol) const {
    ListHost* list = ListOf(m_hWnd);
    return list && nCol >= 0 && nCol < list->columnCount() ? list->columnWidth(nCol) : 0;
}

int CListCtrl::InsertItem(int nItem, LPCTSTR lpszItem) { return InsertItem(nItem, lpszItem, -1); }

int CListCtrl::InsertItem(int nItem, LPCTSTR lpszItem, int nImage) {
    ListHost* list = ListOf(m_hWnd);
    if (!list || nItem < 0)
        return -1;
    // The row index is clamped, so 10 in a 3-row list becomes 3. Item data starts at 0, and the
    // forced sync gives the new row its icon.
    nItem = std::min(nItem, list->topLevelItemCount());
    auto* item = new QTreeWidgetItem;
    item->setText(0, Q(lpszItem));
    item->setData(0, kImageRole, nImage);
    item->setData(0, kDataRole, QVariant::fromValue<qulonglong>(0));
    list->insertTopLevelItem(nItem, item);
    list->SyncIcons(true);
    list->viewport()->update();
    return nItem;
}

int CListCtrl::InsertItem(const LVITEMA* pItem) {
    if (!pItem)
        return -1;
    // Fields outside the mask default to empty text and no image. State is applied after
    // insertion, so a selection raises LVN_ITEMCHANGED.
    int row = InsertItem(pItem->iItem, (pItem->mask & LVIF_TEXT) ? pItem->pszText : "",
                         (pItem->mask & LVIF_IMAGE) ? pItem->iImage : -1);
    if (row >= 0 && (pItem->mask & LVIF_PARAM))
        SetItemData(row, static_cast<DWORD_PTR>(pItem->lParam));
    if (row >= 0 && (pItem->mask & LVIF_STATE))
        SetItemState(row, pItem->state, pItem->stateMask);
    return row;
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCTSTR lpszText) {
    ListHost* list = ListOf(m_hWnd);
    QTreeWidgetItem* item = list ? list->Row(nItem) : nullptr;
    // Subitem 0 is always allowed, even with no columns; any other subitem must be an existing
    // column.
    if (!item || nSubItem < 0 || (nSubItem > 0 && nSubItem >= list->columnCount()))
        return FALSE;
    item->setText(nSubItem, Q(lpszText));
    return TRUE;
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const {
    ListHost* list = ListOf(m_hWnd);
    QTreeWidgetItem* item = list ? list->Row(nItem) : nullptr;
    // Empty for a bad row or a negative subitem.
    if (!item || nSubItem < 0)
        return CString();
    return CString(U(item->text(nSubItem)));
}

int CListCtrl::GetItemText(int nItem, int nSubItem, LPTSTR lpszText, int nLen) const {
    // Copies into the caller's buffer; the result is whatever CopyOut returns.
    return CopyOut(GetItemText(nItem, nSubItem).str(), lpszText, nLen);
}

BOOL CListCtrl::GetItem(LVITEMA* pItem) const {
    ListHost* list = ListOf(m_hWnd);
    QTreeWidgetItem* item = list && pItem ? list->Row(pItem->iItem) : nullptr;
    if (!item)
        return FALSE;
    // Only the fields in the mask are filled. Text comes from iSubItem, while the image and param
    // always come from column 0.
    if (pItem->mask & LVIF_TEXT)
        CopyOut(U(item->text(pItem->iSubItem)), pItem->pszText, pItem->cchTextMax);
    if (pItem->mask & LVIF_IMAGE)
        pItem->iImage = item->data(0, kImageRole).toInt();
    if (pItem->mask & LVIF_PARAM)
        pItem->lParam = static_cast<LPARAM>(item->data(0, kDataRole).toULongLong());
    if (pItem->mask & LVIF_STATE)
        pItem->state = GetItemState(pItem->iItem, pItem->stateMask);
    return TRUE;
}

BOOL CListCtrl::SetItem(const LVITEMA* pItem) {
    ListHost* list = ListOf(m_hWnd);
    QTreeWidgetItem* item = list && pItem ? list->Row(pItem->iItem) : nullptr;
    if (!item)
        return FALSE;
    // Text is applied first, so a failed text change returns before any other field changes.
    if ((pItem->mask & LVIF_TEXT) && !SetItemText(pItem->iItem, pItem->iSubItem, pItem->pszText))
        return FALSE;
    if (pItem->mask & LVIF_IMAGE) {
        item->setData(0, kImageRole, pItem->iImage);
        list->SyncIcons(true);
    }
    if (pItem->mask & LVIF_PARAM)
        item->setData(0, kDataRole, QVariant::fromValue<qulonglong>(static_cast<qulonglong>(pItem->lParam)));
    if (pItem->mask & LVIF_STATE)
        SetItemState(pItem->iItem, pItem->state, pItem->stateMask);
    return TRUE;
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR dwData) {
    ListHost* list = ListOf(m_hWnd);
    QTreeWidgetItem* item = list ? list->Row(nItem) : nullptr;
    if (!item)
        return FALSE;
    // Stored as qulonglong, so a pointer-sized value comes back whole.
    item->setData(0, kDataRole, QVariant::fromValue<qulonglong>(dwData));
    return TRUE;
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const {
    ListHost* list = ListOf(m_hWnd);
    QTreeWidgetItem* item = list ? list->Row(nItem) : nullptr;
    return item ? static_cast<DWORD_PTR>(item->data(0, kDataRole).toULongLong()) : 0;
}

int CListCtrl::GetItemCount() const {
    ListHost* list = ListOf(m_hWnd);
    return list ? list->topLevelItemCount() : 0;
}

BOOL CListCtrl::DeleteItem(int nItem) {
    ListHost* list = ListOf(m_hWnd);
    if (!list || !list->Row(nItem))
        return FALSE;
    // takeTopLevelItem removes the row and hands it over, so it must be deleted here. Later rows
    // move up by one.
    delete list->takeTopLevelItem(nItem);
    list->viewport()->update();
    return TRUE;
}

BOOL CListCtrl::DeleteAllItems() {
    ListHost* list = ListOf(m_hWnd);
    if (!list)
        return FALSE;
    list->clear();
    list->viewport()->update();
    return TRUE;
}

BOOL CListCtrl::EnsureVisible(int nItem, BOOL) {
    ListHost* list = ListOf(m_hWnd);
    QTreeWidgetItem* item = list ? list->Row(nItem) : nullptr;
    if (!item)
        return FALSE;
    list->scrollToItem(item);
    return TRUE;
}

UINT CListCtrl::GetSelectedCount() const {
    ListHost* list = ListOf(m_hWnd);
    // Counts whole rows, not cells.
    return list ? static_cast<UINT>(list->selectionModel()->selectedRows().size()) : 0;
}

int CListCtrl::GetNextItem(int nItem, int nFlags) const {
    ListHost* list = ListOf(m_hWnd);
    if (!list)
        return -1;
    const int count = list->topLevelItemCount();
    // The search starts after nItem, so -1 starts at row 0. With both flags, a row must be
    // selected and also current. With no flags, the next row is returned. Returns -1 when no row
    // matches.
    for (int i = std::max(nItem + 1, 0); i < count; ++i) {
        if ((nFlags & LVNI_SELECTED) && !list->Row(i)->isSelected())
            continue;
        if ((nFlags & LVNI_FOCUSED) && list->currentItem() != list->Row(i))
            continue;
        return i;
    }
    return -1;
}

BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask) {
    ListHost* list = ListOf(m_hWnd);
    if (!list)
        return FALSE;
    // Only the selected and focused bits are applied, and focus can only be set, never cleared.
    // Selection changes raise LVN_ITEMCHANGED through the selection model.
    auto apply = [&](int row) {
        QTreeWidgetItem* item = list->Row(row);
        if (nMask & LVIS_SELECTED)
            item->setSelected(nState & LVIS_SELECTED);
        if ((nMask & LVIS_FOCUSED) && (nState & LVIS_FOCUSED))
            list->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    };
    if (nItem == -1) {   // every row
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            apply(i);
        return TRUE;
    }
    if (!list->Row(nItem))
        return FALSE;
    apply(nItem);
    return TRUE;
}

UINT CListCtrl::GetItemState(int nItem, UINT nMask) const {
    ListHost* list = ListOf(m_hWnd);
    QTreeWidgetItem* item = list ? list->Row(nItem) : nullptr;
    if (!item)
        return 0;
    // Only the selected and focused bits are reported, filtered by nMask.
    UINT state = 0;
    if (item->isSelected())
        state |= LVIS_SELECTED;
    if (list->currentItem() == item)
        state |= LVIS_FOCUSED;
    return state & nMask;
}

POSITION CListCtrl::GetFirstSelectedItemPosition() const {
    int first = GetNextItem(-1, LVNI_SELECTED);
    // POSITION holds the row plus 1, so row 0 is non-null and "none" (-1) becomes null.
    return reinterpret_cast<POSITION>(static_cast<intptr_t>(first + 1));
}

int CListCtrl::GetNextSelectedItem(POSITION& pos) const {
    // Returns the row held in pos and moves pos on to the next selected row. With rows 1 and 4
    // selected, pos 2 returns 1 and becomes 5; the next call returns 4 and sets pos to null.
    int row = static_cast<int>(reinterpret_cast<intptr_t>(pos)) - 1;
    int next = GetNextItem(row, LVNI_SELECTED);
    pos = reinterpret_cast<POSITION>(static_cast<intptr_t>(next + 1));
    return row;
}

CImageList* CListCtrl::SetImageList(CImageList* pImageList, int nImageListType) {
    ListHost* list = ListOf(m_hWnd);
    // Only the small image list is supported; any other type returns null and changes nothing.
    if (!list || nImageListType != LVSIL_SMALL)
        return nullptr;
    // The previous list is found through the registry, so it is null if that list was deleted. The
    // sync is forced because the new list may share the old one's generation.
    CImageList* previous = CImageList::FromHandle(list->smallImages);
    list->smallImages = pImageList ? pImageList->m_hImageList : nullptr;
    list->SyncIcons(true);
    return previous;
}

CImageList* CListCtrl::GetImageList(int nImageListType) const {
    ListHost* list = ListOf(m_hWnd);
    if (!list || nImageListType != LVSIL_SMALL)
        return nullptr;
    return CImageList::FromHandle(list->smallImages);
}
