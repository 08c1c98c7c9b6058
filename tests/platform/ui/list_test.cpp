// The list control: rows, selection and its notifications, image lists,
// dropped files, custom painting and the context menu.
#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <afxcmn.h>
#include <afxwin.h>
#include <lumetra_testseam.h>

#include "test_support.h"
#include "ui_test_resources.h"

namespace seam = lumetra::testseam;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// Colour of the usage panel that OnPaint draws while the list is empty; the pixel tests look for
// it.
const COLORREF kBlue = RGB(0, 0, 255);

// List control that takes dropped files and adds one row per path, with the path's shell icon and
// the status "변환대기". It records details of each drop and command for the tests.
class CDropList : public CListCtrl {
    DECLARE_DYNAMIC(CDropList)
public:
    // 16x16 images, starting with none and growing by one. It becomes the small image list only at
    // the first drop.
    CDropList() { m_images.Create(16, 16, 0, 0, 1); }
    CImageList m_images;
    // One vector of paths per drop, in arrival order.
    std::vector<std::vector<std::string>> drops;
    POINT dropPoint{-1, -1};
    BOOL dropInClient = FALSE;
    // Kept so a test can query the handle after it has been finished.
    HDROP lastDrop = nullptr;
    // cutCopied and cutPath hold the first path as read into a 6-byte buffer.
    UINT cutCopied = 0;
    std::string cutPath;
    // Starts at 99 so a test can see that it was overwritten after DragFinish.
    UINT countAfterFinish = 99;
    std::vector<UINT> commands;
    CPoint menuAt;

    afx_msg void OnDropFiles(HDROP hDrop) {
        CListCtrl::OnDropFiles(hDrop);
        lastDrop = hDrop;
        std::vector<std::string> paths;
        // 0xFFFFFFFF asks for the file count. With a NULL buffer, the call gives a path's length
        // without its NUL.
        const UINT count = DragQueryFile(hDrop, 0xFFFFFFFF, NULL, 0);
        for (UINT i = 0; i < count; ++i) {
            const UINT length = DragQueryFile(hDrop, i, NULL, 0);
            std::string path(length, '\0');
            // length + 1 leaves room for the NUL at the string's end. The call returns the
            // characters copied without it.
            EXPECT_EQ(DragQueryFile(hDrop, i, path.data(), length + 1), length);
            paths.push_back(path);
        }
        drops.push_back(paths);
        dropInClient = DragQueryPoint(hDrop, &dropPoint);
        char small[6];
        // The 6-byte buffer takes 5 characters and a NUL. For a longer path the call returns 5 and
        // cutPath holds its first 5 characters.
        cutCopied = DragQueryFile(hDrop, 0, small, sizeof small);
        cutPath = small;
        for (const std::string& path : paths) {
            SHFILEINFO info{};
            SHGetFileInfo(path.c_str(), 0, &info, sizeof info, SHGFI_ICON | SHGFI_LARGEICON | SHGFI_TYPENAME);
            // Installs the image list at the first drop only, when the list has none.
            if (!GetImageList(LVSIL_SMALL))
                SetImageList(&m_images, LVSIL_SMALL);
            // One image per path, so row i gets image i: a four-path drop gives images 0 to 3.
            const int image = m_images.Add(info.hIcon);
            // DestroyIcon runs only when the shell returned an icon.
            if (info.hIcon)
                DestroyIcon(info.hIcon);
            const int row = InsertItem(GetItemCount(), path.c_str(), image);
            SetItemText(row, 1, "변환대기");
        }
        // Once DragFinish has run, the handle answers a count of 0.
        DragFinish(hDrop);
        countAfterFinish = DragQueryFile(hDrop, 0xFFFFFFFF, NULL, 0);
    }

    // While empty: a blue panel from (10, 20) with red text on it.
    afx_msg void OnPaint() {
        // Default paints the list as usual first, so the panel drawn below lies on top of it, and
        // only while there are no rows.
        Default();
        if (GetItemCount() > 0)
            return;
        // Draws through a window DC, which must go back through ReleaseDC.
        CDC* dc = GetDC();
        CRect rect;
        GetClientRect(&rect);
        // The panel runs from (10, 20) to the client area's bottom-right corner.
        rect.left = 10;
        rect.top = 20;
        dc->FillSolidRect(&rect, kBlue);
        dc->SetTextColor(RGB(255, 0, 0));
        CFont font;
        font.CreateFont(14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, 0, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                        DEFAULT_QUALITY, FF_SWISS | DEFAULT_PITCH, "Dotum");
        CFont* old = dc->SelectObject(&font);
        // -1 means the text ends at its NUL. The text breaks lines with "\r\n" and also "\r\r\n".
        dc->DrawText("1. 끌어놓습니다.\r\n2. 삭제\r\r\n3. 끝", -1, &rect, 0);
        // The old font goes back before this one is deleted.
        dc->SelectObject(old);
        font.DeleteObject();
        ReleaseDC(dc);
    }

    afx_msg void OnContextMenu(CWnd*, CPoint point) {
        // point is in screen coordinates; the test compares it with ClientToScreen of the click.
        menuAt = point;
        CMenu menu;
        ASSERT_TRUE(menu.LoadMenu(IDR_CONTEXT_MENU));
        CMenu* popup = menu.GetSubMenu(0);
        ASSERT_NE(popup, nullptr);
        // TPM_RETURNCMD returns the chosen id, or 0 when the menu is dismissed, instead of posting
        // it. The id is then sent to the list itself, so CDropList's own map handles the delete
        // commands and the dialog never sees them.
        UINT command = popup->TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY, point.x, point.y, AfxGetMainWnd());
        SendMessage(WM_COMMAND, command, 0);
        menu.DestroyMenu();
    }

    afx_msg void OnDelete() {
        commands.push_back(ID_CONTEXT_DELETE);
        std::vector<int> rows;
        int row = -1;
        // GetNextItem walks the selection in ascending order. The rows are then deleted from the
        // last one up, so earlier indexes stay valid. A selection of 1, 3 and 4 deletes 4, then 3,
        // then 1, and leaves 0, 2 and 5.
        for (UINT i = 0, n = GetSelectedCount(); i < n; ++i)
            rows.push_back(row = GetNextItem(row, LVNI_SELECTED));
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            DeleteItem(*it);
    }

    afx_msg void OnDeleteAll() {
        commands.push_back(ID_CONTEXT_DELETE_ALL);
        DeleteAllItems();
    }

    DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNAMIC(CDropList, CListCtrl)

BEGIN_MESSAGE_MAP(CDropList, CListCtrl)
    ON_WM_DROPFILES()
    ON_WM_PAINT()
    ON_WM_CONTEXTMENU()
    ON_COMMAND(ID_CONTEXT_DELETE, &CDropList::OnDelete)
    ON_COMMAND(ID_CONTEXT_DELETE_ALL, &CDropList::OnDeleteAll)
END_MESSAGE_MAP()

class CListDlg : public CDialog {
public:
    CListDlg() : CDialog(IDD_LIST) {}
    CDropList m_list;
    std::vector<std::pair<int, UINT>> changes;   // row, new state
    // Gets ID_CONTEXT_DELETE only when that command is routed to the dialog, as a posted popup
    // command is.
    std::vector<UINT> commands;

    // DDX_Control ties IDC_LIST to m_list, so CDropList's handlers get the control's messages.
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, IDC_LIST, m_list); }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // Column 0 holds the full path and column 1 the status.
        m_list.InsertColumn(0, "전체 경로명", LVCFMT_LEFT);
        m_list.InsertColumn(1, "상태", LVCFMT_LEFT);
        m_list.SetColumnWidth(0, 300);
        m_list.SetColumnWidth(1, 95);
        return TRUE;
    }
    afx_msg void OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult) {
        auto* nm = reinterpret_cast<NMLISTVIEW*>(pNMHDR);
        // Logs every change, selected or not; the tests count the entries that have the selected
        // bit.
        changes.emplace_back(nm->iItem, nm->uNewState);
        *pResult = 0;
    }
    afx_msg void OnCommandA() { commands.push_back(ID_CONTEXT_DELETE); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CListDlg, CDialog)
    ON_NOTIFY(LVN_ITEMCHANGED, IDC_LIST, &CListDlg::OnItemChanged)
    ON_COMMAND(ID_CONTEXT_DELETE, &CListDlg::OnCommandA)
END_MESSAGE_MAP()

class ListTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseTestResources();
        seam::Reset();
        // Three files with mixed-case names, each holding "x", become paths[0] to paths[2].
        for (const char* name : {"A.DOC", "b.Hwp", "c.txt"}) {
            paths.push_back(dir.file(name));
            testsupport::WriteFile(paths.back(), "x");
        }
    }
    void Run(std::function<void(HWND dlg, HWND list)> drive) {
        // The dialog ends with IDOK after `drive` returns. dlg is a fixture member, so its state
        // outlives the dialog.
        seam::OnDialogOpen(IDD_LIST, [&](CDialog& d) {
            drive(d.m_hWnd, dlg.m_list.m_hWnd);
            d.EndDialog(IDOK);
        });
        dlg.DoModal();
    }
    testsupport::TempDir dir;
    std::vector<std::string> paths;
    CListDlg dlg;
};

TEST_F(ListTest, RowsSelectionAndNotifications) {
    Run([&](HWND, HWND list) {
        CListCtrl& l = dlg.m_list;
        EXPECT_EQ(seam::ListColumns(list), (std::vector<std::string>{"전체 경로명", "상태"}));
        EXPECT_EQ(l.GetColumnWidth(0), 300);
        for (int i = 0; i < 6; ++i) {
            // InsertItem returns the new row's index, 0 to 5 here.
            EXPECT_EQ(l.InsertItem(l.GetItemCount(), std::to_string(i).c_str()), i);
            l.SetItemText(i, 1, "대기");
        }
        EXPECT_EQ(l.InsertItem(99, "end"), 6);   // past the end: appended
        EXPECT_EQ(l.GetItemText(6, 0), "end");
        EXPECT_TRUE(l.DeleteItem(6));
        // Row 6 no longer exists, so deleting it again fails.
        EXPECT_FALSE(l.DeleteItem(6));
        // Column 5 does not exist, so setting its text fails.
        EXPECT_FALSE(l.SetItemText(0, 5, "no such column"));
        EXPECT_EQ(l.GetItemText(2, 1), "대기");
        // A missing row gives empty text.
        EXPECT_EQ(l.GetItemText(9, 0), "");

        ASSERT_TRUE(seam::SelectListRows(list, {1, 3, 4}));
        EXPECT_EQ(l.GetSelectedCount(), 3u);
        EXPECT_EQ(l.GetNextItem(-1, LVNI_SELECTED), 1);
        EXPECT_EQ(l.GetNextItem(1, LVNI_SELECTED), 3);
        // No row after 4 is selected, so the search gives -1.
        EXPECT_EQ(l.GetNextItem(4, LVNI_SELECTED), -1);
        EXPECT_EQ(l.GetItemState(3, LVIS_SELECTED), static_cast<UINT>(LVIS_SELECTED));
        const auto selected = std::count_if(dlg.changes.begin(), dlg.changes.end(),
                                            [](auto& c) { return c.second & LVIS_SELECTED; });
        // One notification with the selected bit for each of the three rows.
        EXPECT_EQ(selected, 3);

        // Deleting the selected rows from the last up leaves 0, 2 and 5.
        dlg.m_list.OnDelete();
        EXPECT_EQ(seam::ListRows(list), (Rows{{"0", "대기"}, {"2", "대기"}, {"5", "대기"}}));
        EXPECT_TRUE(l.DeleteAllItems());
        EXPECT_EQ(l.GetItemCount(), 0);
    });
}

TEST_F(ListTest, ImageListsScaleIconsToTheirSize) {
    CImageList images;
    ASSERT_TRUE(images.Create(16, 16, 0, 0, 1));
    HICON red = AfxGetApp()->LoadIcon(IDI_RED);
    ASSERT_NE(red, nullptr);
    // Loading the same icon twice gives the same handle.
    EXPECT_EQ(AfxGetApp()->LoadIcon(IDI_RED), red);   // shared
    EXPECT_EQ(images.Add(red), 0);
    // A null icon is refused with -1 and the count stays at 1.
    EXPECT_EQ(images.Add(nullptr), -1);
    EXPECT_EQ(images.GetImageCount(), 1);
    HICON extracted = images.ExtractIcon(0);
    ASSERT_NE(extracted, nullptr);
    // The extracted icon belongs to the caller and can be destroyed only once.
    EXPECT_TRUE(DestroyIcon(extracted));
    EXPECT_FALSE(DestroyIcon(extracted));
    EXPECT_FALSE(DestroyIcon(red));   // shared icons are never destroyed

    Run([&](HWND, HWND list) {
        // SetImageList returns the list it replaces; there is none yet.
        EXPECT_EQ(dlg.m_list.SetImageList(&images, LVSIL_SMALL), nullptr);
        dlg.m_list.InsertItem(0, "with picture", 0);
        dlg.m_list.InsertItem(1, "without", -1);
        EXPECT_EQ(seam::ListRowImage(list, 0), 0);
        EXPECT_EQ(seam::ListRowImage(list, 1), -1);
        auto* tree = reinterpret_cast<QTreeWidget*>(list);
        QImage shown = tree->topLevelItem(0)->icon(0).pixmap(16, 16).toImage();
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(shown.size(), QSize(16, 16));
        // The red icon is drawn at 16x16, and its centre pixel is red.
        EXPECT_EQ(QColor(shown.pixel(8, 8)), QColor(255, 0, 0));
        EXPECT_TRUE(tree->topLevelItem(1)->icon(0).isNull());
        // Removing the list returns the one that was set.
        EXPECT_EQ(dlg.m_list.SetImageList(nullptr, LVSIL_SMALL), &images);
    });
}

TEST_F(ListTest, DropsDeliverLocalPathsInOrder) {
    Run([&](HWND, HWND list) {
        // paths[0] appears twice; the drop point (30, 40) lies inside the client area.
        ASSERT_TRUE(seam::DropFiles(list, {paths[0], paths[1], paths[2], paths[0]}, POINT{30, 40}));
        ASSERT_EQ(dlg.m_list.drops.size(), 1u);
        EXPECT_EQ(dlg.m_list.drops[0], (std::vector<std::string>{paths[0], paths[1], paths[2], paths[0]}));
        EXPECT_EQ(dlg.m_list.dropPoint.x, 30);
        EXPECT_EQ(dlg.m_list.dropPoint.y, 40);
        EXPECT_TRUE(dlg.m_list.dropInClient);
        // The same document twice gives two rows; every row has its picture.
        Rows rows = seam::ListRows(list);
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[3], (std::vector<std::string>{paths[0], "변환대기"}));
        // Each row has its own image index, because each path adds one image.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(seam::ListRowImage(list, i), i);
        // The handle ends with the message.
        EXPECT_EQ(DragQueryFile(dlg.m_list.lastDrop, 0xFFFFFFFF, NULL, 0), 0u);

        // A drop from a file manager may carry other URLs: only local files
        // arrive, in their order.
        QMimeData mime;
        // Only the two local files arrive, in URL order: paths[2], then paths[1]. The web URL is
        // dropped.
        mime.setUrls({QUrl("https://example.invalid/x.doc"), QUrl::fromLocalFile(QString::fromStdString(paths[2])),
                      QUrl::fromLocalFile(QString::fromStdString(paths[1]))});
        QWidget* viewport = reinterpret_cast<QTreeWidget*>(list)->viewport();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        // The drag is accepted because the list takes dropped files.
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &drop);
        ASSERT_EQ(dlg.m_list.drops.size(), 2u);
        EXPECT_EQ(dlg.m_list.drops[1], (std::vector<std::string>{paths[2], paths[1]}));

        // A window that does not accept files gets nothing.
        DragAcceptFiles(list, FALSE);
        // Once DragAcceptFiles(FALSE) has run, the drop fails and the count of drops stays at 2.
        EXPECT_FALSE(seam::DropFiles(list, {paths[0]}));
        EXPECT_EQ(dlg.m_list.drops.size(), 2u);
    });
}

TEST_F(ListTest, DropDuringALongTaskArrivesAtTheNextPump) {
    Run([&](HWND, HWND list) {
        // The drop is only queued; OnDropFiles runs when the queue is pumped.
        ASSERT_TRUE(seam::PostDropFiles(list, {paths[1]}));
        EXPECT_TRUE(dlg.m_list.drops.empty());
        MSG msg;
        // Pumps while any message waits and stops early if PumpMessage returns FALSE.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE))
            if (!AfxGetApp()->PumpMessage())
                break;
        ASSERT_EQ(dlg.m_list.drops.size(), 1u);
        EXPECT_EQ(seam::ListRows(list), (Rows{{paths[1], "변환대기"}}));
    });
}

TEST_F(ListTest, DroppedPathsAreCutToTheCallersBufferAndEndWithDragFinish) {
    Run([&](HWND, HWND list) {
        ASSERT_TRUE(seam::DropFiles(list, {paths[1]}));
        // paths[1] is cut to its first 5 characters by the 6-byte buffer.
        EXPECT_EQ(dlg.m_list.cutCopied, 5u);
        EXPECT_EQ(dlg.m_list.cutPath, paths[1].substr(0, 5));
        EXPECT_EQ(dlg.m_list.countAfterFinish, 0u);
        // A handle that was never handed out answers nothing.
        EXPECT_EQ(DragQueryFile(reinterpret_cast<HDROP>(&dlg), 0xFFFFFFFF, NULL, 0), 0u);
    });
}

TEST_F(ListTest, UsageTextIsPaintedOnlyWhileEmpty) {
    Run([&](HWND, HWND list) {
        CRect client;
        dlg.m_list.GetClientRect(&client);
        auto grab = [&] {
            seam::Picture picture;
            EXPECT_TRUE(seam::Grab(list, &picture));
            return picture;
        };
        seam::Picture empty = grab();
        // The panel starts at (10, 20) of the client area (below the header).
        EXPECT_EQ(empty.ClientPixel(client.right - 3, client.bottom - 3), kBlue);
        EXPECT_EQ(empty.ClientPixel(10, 20), kBlue);
        // x = 9 is left of the panel and y = 19 is above it.
        EXPECT_NE(empty.ClientPixel(9, 30), kBlue);
        EXPECT_NE(empty.ClientPixel(50, 19), kBlue);
        // Red text at the panel's top left.
        int red = 0;
        // Counts reddish pixels, red above 150 and blue below 120, in a 190 by 60 area at the
        // panel's top left. The blue panel never passes this test.
        for (int y = 20; y < 80; ++y)
            for (int x = 10; x < 200; ++x) {
                COLORREF c = empty.ClientPixel(x, y);
                if (GetRValue(c) > 150 && GetBValue(c) < 120)
                    ++red;
            }
        EXPECT_GT(red, 20);

        dlg.m_list.InsertItem(0, "row");
        // With a row present, the panel is not drawn.
        EXPECT_NE(grab().ClientPixel(client.right - 3, client.bottom - 3), kBlue);
        dlg.m_list.DeleteItem(0);
        EXPECT_EQ(grab().ClientPixel(client.right - 3, client.bottom - 3), kBlue);
        EXPECT_TRUE(seam::SaveGrab(list, dir.file("list.png")));
        EXPECT_TRUE(testsupport::FileExists(dir.file("list.png")));
    });
}

TEST_F(ListTest, ContextMenuCommandsGoToTheList) {
    Run([&](HWND, HWND list) {
        for (int i = 0; i < 6; ++i)
            dlg.m_list.InsertItem(i, std::to_string(i).c_str());
        seam::SelectListRows(list, {1, 3, 4});

        // Answer 0 dismisses the menu, so the row count stays at 6.
        seam::AnswerPopupMenu(0);   // dismissed
        ASSERT_TRUE(seam::OpenContextMenu(list, POINT{15, 25}));
        EXPECT_EQ(dlg.m_list.GetItemCount(), 6);
        POINT screen{15, 25};
        ClientToScreen(list, &screen);
        // The point that reaches OnContextMenu is the click in screen coordinates.
        EXPECT_EQ(dlg.m_list.menuAt, CPoint(screen));
        ASSERT_EQ(seam::ShownPopupMenus().size(), 1u);
        EXPECT_EQ(seam::ShownPopupMenus()[0].items, (std::vector<std::string>{"삭제", "전체삭제"}));

        seam::AnswerPopupMenu(ID_CONTEXT_DELETE);
        seam::OpenContextMenu(list, POINT{15, 25});
        // OnDelete removes rows 1, 3 and 4. The status column is empty because no status was set.
        EXPECT_EQ(seam::ListRows(list), (Rows{{"0", ""}, {"2", ""}, {"5", ""}}));
        seam::AnswerPopupMenu(ID_CONTEXT_DELETE_ALL);
        seam::OpenContextMenu(list, POINT{15, 25});
        EXPECT_EQ(dlg.m_list.GetItemCount(), 0);
        EXPECT_EQ(dlg.m_list.commands, (std::vector<UINT>{ID_CONTEXT_DELETE, ID_CONTEXT_DELETE_ALL}));
        EXPECT_TRUE(dlg.commands.empty());   // the list's commands are its own
    });
}

TEST_F(ListTest, PopupWithoutReturnCommandPostsIt) {
    Run([&](HWND h, HWND) {
        CMenu menu;
        ASSERT_TRUE(menu.LoadMenu(IDR_CONTEXT_MENU));
        // The menu's one top-level item opens a submenu, so its id is -1.
        EXPECT_EQ(menu.GetMenuItemCount(), 1u);
        EXPECT_EQ(menu.GetMenuItemID(0), static_cast<UINT>(-1));
        CMenu* popup = menu.GetSubMenu(0);
        EXPECT_EQ(popup->GetMenuItemID(1), static_cast<UINT>(ID_CONTEXT_DELETE_ALL));
        seam::AnswerPopupMenu(ID_CONTEXT_DELETE);
        // Without TPM_RETURNCMD the chosen command is posted to dlg, so it reaches
        // CListDlg::OnCommandA only when events are processed.
        EXPECT_TRUE(popup->TrackPopupMenu(TPM_LEFTALIGN, 0, 0, &dlg));
        EXPECT_TRUE(dlg.commands.empty());   // posted, not yet delivered
        seam::ProcessEvents();
        EXPECT_EQ(dlg.commands, std::vector<UINT>{ID_CONTEXT_DELETE});
        // A command that the menu does not hold counts as dismissed.
        seam::AnswerPopupMenu(12345);
        EXPECT_EQ(popup->TrackPopupMenu(TPM_RETURNCMD, 0, 0, &dlg), 0);
        (void)h;
    });
}

}  // namespace
