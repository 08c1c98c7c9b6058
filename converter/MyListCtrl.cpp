#include "MyListCtrl.h"

#include <shellapi.h>

#include <cstring>
#include <vector>

namespace {

// Compared in this order, without regard to case.
const char* const kAcceptedExtensions[] = {
    ".rtf", ".doc", ".docx", ".docm", ".xls",  ".xlsx", ".xlsm",
    ".xlsb", ".ppt", ".pptx", ".pptm", ".hwp", ".hwt",
};

const int kMaxExtension = 31;

}  // namespace

const char CMyListCtrl::kStatusWaiting[] = "변환대기";

const char CMyListCtrl::kUsageText[] =
    "1. 윈도우 탐색기에서 변환할 문서를 선택하여 이 창으로\r\n"
    "   끌어놓습니다.\r\n"
    "   (Word, PowerPoint, Excel, 한글 파일이 지원됩니다.)\r\n\r\n"
    "2. 선택한 문서들의 삭제는 마우스 오른쪽 버튼을 이용합니다.\r\r\n"
    "3. PDF가 저장될 폴더를 설정합니다.\r\n"
    "   (원본 문서와 동일한 위치 또는 저장 폴더를 지정할 수 있습니다.)\r\n\r\n"
    "4. 작업시작 버튼을 클릭하세요.\r\n\r\n";

IMPLEMENT_DYNAMIC(CMyListCtrl, CListCtrl)

CMyListCtrl::CMyListCtrl()
{
    m_imageList.Create(16, 16, 0, 0, 1);
}

CMyListCtrl::~CMyListCtrl()
{
    m_imageList.DeleteImageList();
}

BEGIN_MESSAGE_MAP(CMyListCtrl, CListCtrl)
    ON_WM_DROPFILES()
    ON_WM_PAINT()
    ON_WM_CONTEXTMENU()
    ON_COMMAND(ID_LIST_DELETE, &CMyListCtrl::OnDeleteSelected)
    ON_COMMAND(ID_LIST_DELETE_ALL, &CMyListCtrl::OnDeleteAll)
END_MESSAGE_MAP()

int CMyListCtrl::GetLowerExtension(const char* path, char ext[32])
{
    // The splitter cuts each part to its buffer's size; a file name of this
    // platform always fits whole.
    char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], extension[_MAX_EXT];
    _splitpath(path, drive, dir, fname, extension);

    int length = static_cast<int>(strlen(extension));
    ext[0] = '\0';
    if (length > kMaxExtension)
        return length;
    for (int i = 0; i <= length; ++i) {
        char c = extension[i];
        ext[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return length;
}

bool CMyListCtrl::IsAcceptedExtension(const char* lowerExt)
{
    for (const char* accepted : kAcceptedExtensions) {
        if (strcmp(lowerExt, accepted) == 0)
            return true;
    }
    return false;
}

void CMyListCtrl::OnDropFiles(HDROP hDropInfo)
{
    CListCtrl::OnDropFiles(hDropInfo);

    UINT count = DragQueryFileA(hDropInfo, 0xFFFFFFFF, NULL, 0);
    for (UINT i = 0; i < count; ++i) {
        // The whole path, however long: a cut path would name another file.
        UINT length = DragQueryFileA(hDropInfo, i, NULL, 0);
        std::vector<char> path(length + 1, '\0');
        DragQueryFileA(hDropInfo, i, path.data(), length + 1);

        char ext[32];
        GetLowerExtension(path.data(), ext);
        if (!IsAcceptedExtension(ext))
            continue;

        SHFILEINFOA info;
        memset(&info, 0, sizeof info);
        SHGetFileInfoA(path.data(), 0, &info, sizeof info,
                       SHGFI_ICON | SHGFI_LARGEICON | SHGFI_TYPENAME | SHGFI_ATTRIBUTES);

        if (!m_bImageListAttached) {
            SetImageList(&m_imageList, LVSIL_SMALL);
            m_bImageListAttached = true;
        }

        int row = GetItemCount();
        int image = m_imageList.Add(info.hIcon);
        if (info.hIcon != NULL)
            DestroyIcon(info.hIcon);
        InsertItem(row, path.data(), image);
        SetItemText(row, 1, kStatusWaiting);
    }
}

void CMyListCtrl::OnPaint()
{
    Default();
    if (GetItemCount() > 0)
        return;

    CDC* pDC = GetDC();
    CRect rect;
    GetClientRect(&rect);
    rect.left = 10;
    rect.top = 20;
    pDC->FillSolidRect(&rect, RGB(255, 255, 255));
    pDC->SetTextColor(RGB(173, 10, 0));

    CFont font;
    font.CreateFont(14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, 0, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS | DEFAULT_PITCH, "Dotum");
    CFont* pOldFont = pDC->SelectObject(&font);
    pDC->DrawText(kUsageText, &rect, 0);
    pDC->SelectObject(pOldFont);
    font.DeleteObject();
    ReleaseDC(pDC);
}

void CMyListCtrl::OnContextMenu(CWnd* /*pWnd*/, CPoint point)
{
    CMenu menu;
    if (!menu.LoadMenu(IDR_LIST_CONTEXT_MENU))
        return;
    CMenu* pPopup = menu.GetSubMenu(0);
    if (pPopup != NULL) {
        UINT command = pPopup->TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY, point.x, point.y,
                                              AfxGetMainWnd());
        SendMessage(WM_COMMAND, command, 0);
    }
    menu.DestroyMenu();
}

void CMyListCtrl::OnDeleteSelected()
{
    // Created at first use, emptied on every use.
    static std::vector<int> selectedRows;

    int count = static_cast<int>(GetSelectedCount());
    if (count == 0)
        return;
    selectedRows.clear();
    int row = -1;
    for (int i = 0; i < count; ++i) {
        row = GetNextItem(row, LVNI_SELECTED);
        if (row < 0)
            break;
        selectedRows.push_back(row);
    }
    // From the last row up, so that deleting one does not move the others.
    for (auto it = selectedRows.rbegin(); it != selectedRows.rend(); ++it)
        DeleteItem(*it);
}

void CMyListCtrl::OnDeleteAll()
{
    if (GetItemCount() == 0)
        return;
    if (MessageBox("전부 삭제 하시겠습니까?", "Lumetra", MB_YESNO) == IDYES)
        DeleteAllItems();
}
