// The job list: dropped documents become rows, the context menu deletes
// them, and an empty list shows how to use the program.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include <windows.h>

#include "MyListCtrl.h"
#include "converter_fixture.h"

namespace {

class JobListTest : public ConverterTest {
protected:
    void SetUp() override
    {
        ConverterTest::SetUp();
        InstallProduct();
    }

    // Runs the main dialog with `drive` given the list control's window.
    void WithJobList(const std::function<void(HWND list)>& drive)
    {
        RunMainDialog([&](CVemoConverterDlg&, HWND dlg) { drive(seam::Control(dlg, IDC_LIST_JOBS)); });
    }

    // Drops `count` documents 0.doc, 1.doc, ... and returns their paths.
    std::vector<std::string> DropDocuments(HWND list, int count)
    {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i)
            paths.push_back(MakeFile(std::to_string(i) + ".doc"));
        EXPECT_TRUE(seam::DropFiles(list, paths));
        return paths;
    }
};

std::vector<std::string> Column(HWND list, size_t column)
{
    std::vector<std::string> texts;
    for (const auto& row : seam::ListRows(list))
        texts.push_back(row.at(column));
    return texts;
}

// True for a pixel of text in RGB(0xAD, 0x0A, 0x00) drawn over white with
// at least half coverage: text is antialiased, so its pixels are blends
// c = white * (1 - a) + colour * a with the same a in every channel.
bool IsUsageTextPixel(COLORREF c)
{
    const double r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    const double aRed = (255 - r) / (255 - 0xAD);
    const double aGreen = (255 - g) / (255 - 0x0A);
    const double aBlue = (255 - b) / (255 - 0x00);
    return aGreen >= 0.5 && std::abs(aGreen - aBlue) < 0.06 && std::abs(aGreen - aRed) < 0.12;
}

// Counts the usage text's pixels inside the rectangle.
int CountTextPixels(const seam::Picture& picture, const RECT& r)
{
    int count = 0;
    for (int y = r.top; y < r.bottom && y < picture.height; ++y)
        for (int x = r.left; x < r.right && x < picture.width; ++x)
            count += IsUsageTextPixel(picture.Pixel(x, y));
    return count;
}

// The smallest rectangle, in client coordinates, holding every pixel of the
// usage text; empty when there is none.
RECT UsageTextBounds(const seam::Picture& picture)
{
    RECT r = {picture.width, picture.height, 0, 0};
    for (int y = picture.clientOrigin.y; y < picture.height; ++y) {
        for (int x = picture.clientOrigin.x; x < picture.width; ++x) {
            if (!IsUsageTextPixel(picture.Pixel(x, y)))
                continue;
            const int cx = x - picture.clientOrigin.x, cy = y - picture.clientOrigin.y;
            r.left = std::min<int>(r.left, cx);
            r.top = std::min<int>(r.top, cy);
            r.right = std::max<int>(r.right, cx + 1);
            r.bottom = std::max<int>(r.bottom, cy + 1);
        }
    }
    return r;
}

}  // namespace

TEST(ExtensionTest, OnlyTheThirteenDocumentTypesAreAccepted)
{
    struct Case {
        const char* path;
        const char* ext;
        bool accepted;
    } cases[] = {
        {"/d/a.rtf", ".rtf", true},    {"/d/A.DOC", ".doc", true},   {"/d/a.Docx", ".docx", true},
        {"/d/a.docm", ".docm", true},  {"/d/a.XLS", ".xls", true},   {"/d/a.xlsx", ".xlsx", true},
        {"/d/a.xlsm", ".xlsm", true},  {"/d/a.xlsb", ".xlsb", true}, {"/d/a.PPT", ".ppt", true},
        {"/d/a.pptx", ".pptx", true},  {"/d/a.pptm", ".pptm", true}, {"/d/b.Hwp", ".hwp", true},
        {"/d/b.HWT", ".hwt", true},    {"/d/c.txt", ".txt", false},  {"/d/x.hwd", ".hwd", false},
        {"/d/a.doc.pdf", ".pdf", false}, {"/d/noext", "", false},   {"/d.doc/noext", "", false},
        {"/d/.doc", ".doc", true},     {"/d/보고서.한글", ".한글", false},
    };
    for (const Case& c : cases) {
        char ext[32];
        int length = CMyListCtrl::GetLowerExtension(c.path, ext);
        EXPECT_STREQ(c.ext, ext) << c.path;
        EXPECT_EQ(static_cast<int>(strlen(c.ext)), length) << c.path;
        EXPECT_EQ(c.accepted, CMyListCtrl::IsAcceptedExtension(ext)) << c.path;
    }

    // An extension longer than 31 characters is not stored and matches nothing.
    std::string longExt = "/d/a." + std::string(40, 'd');
    char ext[32];
    EXPECT_EQ(41, CMyListCtrl::GetLowerExtension(longExt.c_str(), ext));
    EXPECT_FALSE(CMyListCtrl::IsAcceptedExtension(ext));
}

TEST_F(JobListTest, DroppedDocumentsBecomeWaitingRowsInOrder)
{
    std::string a = MakeFile("A.DOC");
    std::string b = MakeFile("b.Hwp");
    std::string c = MakeFile("c.txt");
    std::string hwd = MakeFile("x.hwd");
    WithJobList([&](HWND list) {
        ASSERT_TRUE(seam::DropFiles(list, {a, b, c}));
        EXPECT_EQ((std::vector<std::vector<std::string>>{{a, "변환대기"}, {b, "변환대기"}}),
                  seam::ListRows(list));
        // Each row carries its document's icon.
        EXPECT_GE(seam::ListRowImage(list, 0), 0);
        EXPECT_GE(seam::ListRowImage(list, 1), 0);

        ASSERT_TRUE(seam::DropFiles(list, {hwd}));
        EXPECT_EQ(2u, seam::ListRows(list).size());

        // Nothing checks for duplicates.
        ASSERT_TRUE(seam::DropFiles(list, {a}));
        EXPECT_EQ((std::vector<std::string>{a, b, a}), Column(list, 0));
    });
    EXPECT_TRUE(seam::ShownMessageBoxes().empty());
}

TEST_F(JobListTest, LongPathsAreKeptWhole)
{
    // Deeper than the 260 characters a Windows shell delivers: a cut path
    // would name another file.
    std::string folder = files_.path();
    while (folder.size() < 400) {
        folder += "/" + std::string(60, 'f');
        ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    }
    std::string doc = folder + "/긴 경로의 문서.docx";
    testsupport::WriteFile(doc, "");
    WithJobList([&](HWND list) {
        ASSERT_TRUE(seam::DropFiles(list, {doc}));
        EXPECT_EQ((std::vector<std::string>{doc}), Column(list, 0));
    });
}

TEST(UsageTextPixelTest, RecognisesBlendsOfTheTextColourOnly)
{
    EXPECT_TRUE(IsUsageTextPixel(RGB(0xAD, 0x0A, 0x00)));
    EXPECT_TRUE(IsUsageTextPixel(RGB(193, 71, 63)));     // three quarters covered
    EXPECT_FALSE(IsUsageTextPixel(RGB(255, 255, 255)));
    EXPECT_FALSE(IsUsageTextPixel(RGB(0, 0, 0)));
    EXPECT_FALSE(IsUsageTextPixel(RGB(255, 0, 0)));
    EXPECT_FALSE(IsUsageTextPixel(RGB(128, 128, 128)));
    EXPECT_FALSE(IsUsageTextPixel(RGB(0, 0, 255)));
}

TEST_F(JobListTest, UsageTextIsPaintedOnlyWhileTheListIsEmpty)
{
    WithJobList([&](HWND list) {
        seam::Picture empty;
        ASSERT_TRUE(seam::Grab(list, &empty));
        RECT whole = {0, 0, empty.width, empty.height};
        // The text and its white ground start 10 pixels from the left.
        RECT leftMargin = {0, 0, 10, empty.height};
        RECT text = {10, 0, empty.width, empty.height};
        EXPECT_GT(CountTextPixels(empty, text), 200);
        EXPECT_EQ(0, CountTextPixels(empty, leftMargin));
        EXPECT_EQ(RGB(255, 255, 255), empty.Pixel(empty.width - 20, empty.height - 20));
        // The text starts at (10, 20) of the client area: its first line's
        // glyphs begin within a few pixels right of and below that point.
        RECT bounds = UsageTextBounds(empty);
        EXPECT_GE(bounds.left, 10);
        EXPECT_LE(bounds.left, 16);
        EXPECT_GE(bounds.top, 20);
        EXPECT_LE(bounds.top, 28);
        // Seven pieces with blank lines between: the text is many lines high.
        EXPECT_GT(bounds.bottom - bounds.top, 8 * 14);

        std::vector<std::string> docs = DropDocuments(list, 1);
        seam::Picture filled;
        ASSERT_TRUE(seam::Grab(list, &filled));
        EXPECT_EQ(0, CountTextPixels(filled, whole));

        // Deleting the last row brings the text back.
        ASSERT_TRUE(seam::SelectListRows(list, {0}));
        seam::AnswerPopupMenu(ID_LIST_DELETE);
        ASSERT_TRUE(seam::OpenContextMenu(list, POINT{30, 30}));
        ASSERT_TRUE(seam::ListRows(list).empty());
        seam::Picture again;
        ASSERT_TRUE(seam::Grab(list, &again));
        EXPECT_GT(CountTextPixels(again, text), 200);
    });
}

TEST_F(JobListTest, DeletingSelectedRowsKeepsTheOthersInOrder)
{
    WithJobList([&](HWND list) {
        std::vector<std::string> docs = DropDocuments(list, 6);
        ASSERT_TRUE(seam::SelectListRows(list, {1, 3, 4}));
        seam::AnswerPopupMenu(ID_LIST_DELETE);
        ASSERT_TRUE(seam::OpenContextMenu(list, POINT{30, 30}));
        EXPECT_EQ((std::vector<std::string>{docs[0], docs[2], docs[5]}), Column(list, 0));

        const auto& menus = seam::ShownPopupMenus();
        ASSERT_EQ(1u, menus.size());
        EXPECT_EQ((std::vector<std::string>{"삭제", "전체삭제"}), menus[0].items);
        EXPECT_EQ(static_cast<UINT>(TPM_RETURNCMD | TPM_NONOTIFY), menus[0].flags);

        // Nothing selected: nothing deleted.
        ASSERT_TRUE(seam::SelectListRows(list, {}));
        seam::AnswerPopupMenu(ID_LIST_DELETE);
        ASSERT_TRUE(seam::OpenContextMenu(list, POINT{30, 30}));
        EXPECT_EQ(3u, seam::ListRows(list).size());
    });
}

TEST_F(JobListTest, DismissingTheContextMenuChangesNothing)
{
    WithJobList([&](HWND list) {
        std::vector<std::string> docs = DropDocuments(list, 3);
        ASSERT_TRUE(seam::SelectListRows(list, {1}));
        seam::AnswerPopupMenu(0);
        ASSERT_TRUE(seam::OpenContextMenu(list, POINT{30, 30}));
        EXPECT_EQ(docs, Column(list, 0));
    });
    EXPECT_TRUE(seam::ShownMessageBoxes().empty());
}

TEST_F(JobListTest, DeleteAllAsksOnlyWhenRowsExist)
{
    WithJobList([&](HWND list) {
        // An empty list: no question.
        seam::AnswerPopupMenu(ID_LIST_DELETE_ALL);
        ASSERT_TRUE(seam::OpenContextMenu(list, POINT{30, 30}));
        EXPECT_TRUE(seam::ShownMessageBoxes().empty());

        std::vector<std::string> docs = DropDocuments(list, 3);
        seam::AnswerPopupMenu(ID_LIST_DELETE_ALL);
        seam::AnswerMessageBox(IDNO);
        ASSERT_TRUE(seam::OpenContextMenu(list, POINT{30, 30}));
        EXPECT_EQ(docs, Column(list, 0));

        const auto& boxes = seam::ShownMessageBoxes();
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ("전부 삭제 하시겠습니까?", boxes[0].text);
        EXPECT_EQ("Lumetra", boxes[0].caption);
        EXPECT_EQ(static_cast<UINT>(MB_YESNO), boxes[0].flags);
        EXPECT_EQ(list, boxes[0].owner);

        seam::AnswerPopupMenu(ID_LIST_DELETE_ALL);
        seam::AnswerMessageBox(IDYES);
        ASSERT_TRUE(seam::OpenContextMenu(list, POINT{30, 30}));
        EXPECT_TRUE(seam::ListRows(list).empty());
    });
}

TEST_F(JobListTest, EveryDialogsListGetsItsOwnIcons)
{
    // A second main dialog in the same process attaches its own image list.
    for (int round = 0; round < 2; ++round) {
        std::string doc = MakeFile("round" + std::to_string(round) + ".pptx");
        WithJobList([&](HWND list) {
            ASSERT_TRUE(seam::DropFiles(list, {doc}));
            auto* control = static_cast<CListCtrl*>(CWnd::FromHandlePermanent(list));
            ASSERT_NE(nullptr, control);
            EXPECT_NE(nullptr, control->GetImageList(LVSIL_SMALL)) << "round " << round;
        });
    }
}
