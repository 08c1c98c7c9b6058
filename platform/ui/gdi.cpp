// Drawing: fonts, brushes, pens, bitmaps, icons and device contexts.
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QApplication>

#include <cstring>
#include <map>
#include <unordered_map>

#include "hosted_widgets.h"

using namespace lumetra_ui;

namespace lumetra_ui {
namespace {

// Every drawing object and icon this layer hands out; what the program does
// not free is freed at exit.
std::unordered_map<void*, std::unique_ptr<GdiData>>& Objects() {
    // Owns each object under its handle; being a function-local static, the table is built at
    // first use.
    static std::unordered_map<void*, std::unique_ptr<GdiData>> objects;
    return objects;
}

// An icon is just its picture, stored in ARGB32 by MakeIcon.
struct IconData : GdiData {
    QImage image;
};

// Returns null for unknown handles and for handles of any other kind of data, so only icons pass.
IconData* FindIcon(HICON h) { return dynamic_cast<IconData*>(FindGdi(h)); }

// System icons (IDI_*): simple pictures of their kind.
QImage SystemIconImage(int id) {
    // Draws a 32 by 32 picture on a transparent ground: a filled circle with a white mark.
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Two ids get their own fill colour and every other id gets blue; one id draws a question
    // mark, the rest a vertical bar.
    QColor fill = id == 32513 ? QColor(200, 30, 30) : id == 32515 ? QColor(230, 180, 0) : QColor(30, 90, 200);
    p.setBrush(fill);
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 28, 28);
    p.setPen(QPen(Qt::white, 3));
    if (id == 32514)
        p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, "?");
    else
        p.drawLine(16, 9, 16, 23);
    return image;
}

}  // namespace

// Clearing the wrapper's handle first means that, when the wrapper member is destroyed right
// after, its destructor sees no handle and does not try to free this data a second time.
GdiData::~GdiData() {
    if (wrapper)
        wrapper->m_hObject = nullptr;
}

// The data's own address becomes the handle, so no two live objects share one; ownership passes to
// the table.
HGDIOBJ AddGdi(std::unique_ptr<GdiData> data) {
    void* key = data.get();
    Objects().emplace(key, std::move(data));
    return key;
}

// Null and unknown handles, including ones already freed, give null.
GdiData* FindGdi(HGDIOBJ h) {
    if (!h)
        return nullptr;
    auto it = Objects().find(h);
    return it == Objects().end() ? nullptr : it->second.get();
}

namespace {
// Stock objects stay: removing them fails, so handles shared through the stock caches stay valid.
bool RemoveGdi(HGDIOBJ h) {
    auto it = Objects().find(h);
    if (it == Objects().end() || it->second->stock)
        return false;
    // Moving the data out before erasing means its destructor, and any wrapper it owns, runs only
    // after the entry has left the table.
    std::unique_ptr<GdiData> data = std::move(it->second);
    Objects().erase(it);
    return true;
}

// Builds each stock object once per index, marks it stock so it cannot be freed, and returns the
// cached handle on every later call.
template <class T>
HGDIOBJ Stock(std::map<int, HGDIOBJ>& cache, int index, void (*init)(T&, int)) {
    auto it = cache.find(index);
    if (it != cache.end())
        return it->second;
    auto data = std::make_unique<T>();
    data->stock = true;
    init(*data, index);
    HGDIOBJ h = AddGdi(std::move(data));
    cache[index] = h;
    return h;
}
}  // namespace

HFONT StockFont(int index) {
    static std::map<int, HGDIOBJ> cache;
    // Every index gets the same 12-pixel normal font; each index is still cached apart.
    return static_cast<HFONT>(Stock<FontData>(cache, index, [](FontData& f, int) {
        f.lf.lfHeight = -12;
        f.lf.lfWeight = FW_NORMAL;
        std::strcpy(f.lf.lfFaceName, "MS Shell Dlg");
    }));
}

HBRUSH StockBrush(int index) {
    static std::map<int, HGDIOBJ> cache;
    return static_cast<HBRUSH>(Stock<BrushData>(cache, index, [](BrushData& b, int i) {
        // BLACK_BRUSH is black, NULL_BRUSH white but marked null so fills skip it, any other index
        // white.
        b.color = i == BLACK_BRUSH ? RGB(0, 0, 0) : RGB(255, 255, 255);
        b.null = i == NULL_BRUSH;
    }));
}

HPEN StockPen(int index) {
    static std::map<int, HGDIOBJ> cache;
    return static_cast<HPEN>(Stock<PenData>(cache, index, [](PenData& p, int i) {
        // WHITE_PEN is white and the rest black; NULL_PEN gets PS_NULL, so drawing with it leaves
        // no line.
        p.color = i == WHITE_PEN ? RGB(255, 255, 255) : RGB(0, 0, 0);
        p.style = i == NULL_PEN ? PS_NULL : PS_SOLID;
    }));
}

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

QFont FontData::Font() const {
    QFont font(MapFaceName(Q(std::string(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE)))));
    // The high four bits hold the family; roman maps to serif, modern to monospace, all else to
    // sans serif.
    const int family = lf.lfPitchAndFamily & 0xF0;
    font.setStyleHint(family == FF_ROMAN ? QFont::Serif : family == FF_MODERN ? QFont::Monospace : QFont::SansSerif);
    // Weight is reduced to three steps: FW_BOLD and above bold, FW_SEMIBOLD up to it demibold, the
    // rest normal.
    font.setWeight(lf.lfWeight >= FW_BOLD ? QFont::Bold : lf.lfWeight >= FW_SEMIBOLD ? QFont::DemiBold : QFont::Normal);
    font.setItalic(lf.lfItalic);
    font.setUnderline(lf.lfUnderline);
    font.setStrikeOut(lf.lfStrikeOut);
    // A negative height is the character height in pixels; every size is capped at 1000 pixels.
    if (lf.lfHeight < 0) {
        font.setPixelSize(static_cast<int>(std::min<LONG>(-lf.lfHeight, 1000)));
    } else if (lf.lfHeight > 0) {
        // A positive height is the cell height (ascent plus descent).
        const int cell = static_cast<int>(std::min<LONG>(lf.lfHeight, 1000));
        font.setPixelSize(cell);
        const int measured = QFontMetrics(font).height();
        // Shrinks by cell over measured so the text fits the cell: cell 16 measuring 20 gives
        // 16*16/20 = 12 pixels.
        if (measured > cell)
            font.setPixelSize(std::max(1, cell * cell / measured));
    } else {
        // Zero asks for a default size, taken here as 12 pixels.
        font.setPixelSize(12);
    }
    return font;
}

// A null image gives a null handle; shared icons are marked stock, so neither DeleteObject nor
// DestroyIcon can free them.
HICON MakeIcon(const QImage& image, bool shared) {
    if (image.isNull())
        return nullptr;
    auto data = std::make_unique<IconData>();
    data->image = image.convertToFormat(QImage::Format_ARGB32);
    data->stock = shared;
    return static_cast<HICON>(AddGdi(std::move(data)));
}

// The pointer stays valid only as long as the icon is in the table.
const QImage* IconImage(HICON h) {
    IconData* data = FindIcon(h);
    return data ? &data->image : nullptr;
}

HBITMAP MakeBitmap(const QImage& image) {
    auto data = std::make_unique<BitmapData>();
    data->image = image;
    return static_cast<HBITMAP>(AddGdi(std::move(data)));
}

}  // namespace lumetra_ui

// Icons must go through DestroyIcon, so icon handles fail here; stock objects and unknown handles
// fail in RemoveGdi.
BOOL DeleteObject(HGDIOBJ ho) {
    if (!ho || dynamic_cast<IconData*>(FindGdi(ho)))
        return FALSE;
    return RemoveGdi(ho) ? TRUE : FALSE;
}

// Only icon handles are accepted; shared ones, which includes every loaded icon, still fail
// because they are stock.
BOOL DestroyIcon(HICON hIcon) {
    if (!FindIcon(hIcon))
        return FALSE;
    return RemoveGdi(hIcon) ? TRUE : FALSE;
}

HICON LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
    // Icons are found only by integer id; names give null.
    if (!IS_INTRESOURCE(lpIconName))
        return nullptr;
    const UINT id = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(lpIconName));
    // Loaded icons are shared: one per id, kept until the program ends.
    static std::map<std::pair<bool, UINT>, HICON> loaded;
    // All non-null instances share one set of ids, kept apart from the system set used with a null
    // instance.
    const auto key = std::make_pair(hInstance != nullptr, id);
    // A cached handle is reused only while it still names an icon in the table.
    if (auto it = loaded.find(key); it != loaded.end() && FindIcon(it->second))
        return it->second;
    QImage image;
    // With an instance the picture comes from the program's icon resources; without one, only the
    // system ids from 32512 to 32518 are drawn.
    if (hInstance) {
        const lumetra::res::Picture* pic = lumetra::res::FindIcon(id);
        if (!pic || !pic->draw)
            return nullptr;
        image = pic->draw();
    } else {
        if (id < 32512 || id > 32518)
            return nullptr;
        image = SystemIconImage(static_cast<int>(id));
    }
    HICON icon = MakeIcon(image, true);
    // Only successes are cached, so a failed load is retried on the next call.
    if (icon)
        loaded[key] = icon;
    return icon;
}

// ---- The MFC drawing objects ------------------------------------------------------------

IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)

CGdiObject::~CGdiObject() { DeleteObject(); }

// The handle is cleared before any freeing, so the object ends up empty whichever way the call
// goes.
BOOL CGdiObject::DeleteObject() {
    if (!m_hObject)
        return FALSE;
    GdiData* data = FindGdi(m_hObject);
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    // A wrapper made by FromHandle belongs to the data it wraps; freeing the data from here would
    // destroy this very object, so it only lets go of the handle.
    if (!data || data->wrapper.get() == this)
        return FALSE;
    return ::DeleteObject(h);
}

// Only handles present in the table can be attached, and only to an empty object.
BOOL CGdiObject::Attach(HGDIOBJ hObject) {
    if (m_hObject || !FindGdi(hObject))
        return FALSE;
    m_hObject = hObject;
    return TRUE;
}

// The caller takes the handle back; the destructor then frees nothing.
HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return h;
}

namespace {
// The first call on a handle makes a wrapper owned by its data, and later calls return that same
// one, which lives as long as the data; if the first call made a wrapper of another class, the
// cast gives null.
template <class Wrapper>
Wrapper* WrapperOf(HGDIOBJ h) {
    GdiData* data = FindGdi(h);
    if (!data)
        return nullptr;
    if (!data->wrapper) {
        data->wrapper = std::make_unique<Wrapper>();
        data->wrapper->m_hObject = h;
    }
    return dynamic_cast<Wrapper*>(data->wrapper.get());
}
}  // namespace

BOOL CFont::CreateFontA(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight, BYTE bItalic,
                        BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet, BYTE nOutPrecision,
                        BYTE nClipPrecision, BYTE nQuality, BYTE nPitchAndFamily, LPCTSTR lpszFacename) {
    // Zero-filling leaves the name's last byte NUL, since strncpy copies at most LF_FACESIZE - 1
    // bytes and may stop without a terminator.
    LOGFONTA lf{};
    lf.lfHeight = nHeight;
    lf.lfWidth = nWidth;
    lf.lfEscapement = nEscapement;
    lf.lfOrientation = nOrientation;
    lf.lfWeight = nWeight;
    lf.lfItalic = bItalic;
    lf.lfUnderline = bUnderline;
    lf.lfStrikeOut = cStrikeOut;
    lf.lfCharSet = nCharSet;
    lf.lfOutPrecision = nOutPrecision;
    lf.lfClipPrecision = nClipPrecision;
    lf.lfQuality = nQuality;
    lf.lfPitchAndFamily = nPitchAndFamily;
    if (lpszFacename)
        std::strncpy(lf.lfFaceName, lpszFacename, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

BOOL CFont::CreateFontIndirect(const LOGFONTA* lpLogFont) {
    // Fails if this object already holds a handle; the face name is ended by force because a
    // caller's LOGFONTA may lack a terminator.
    if (m_hObject || !lpLogFont)
        return FALSE;
    auto data = std::make_unique<FontData>();
    data->lf = *lpLogFont;
    data->lf.lfFaceName[LF_FACESIZE - 1] = '\0';
    m_hObject = AddGdi(std::move(data));
    return TRUE;
}

BOOL CFont::CreatePointFont(int nPointSize, LPCTSTR lpszFaceName, CDC*) {
    LOGFONTA lf{};
    // The size is in tenths of a point at 96 dots per inch: 90 gives -(90*96/720) = -12, a
    // 12-pixel character height.
    lf.lfHeight = -(nPointSize * 96 / 720);
    lf.lfWeight = FW_NORMAL;
    if (lpszFaceName)
        std::strncpy(lf.lfFaceName, lpszFaceName, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

// Returns the bytes written, or 0 when the handle is not a font or the pointer is null.
int CFont::GetLogFont(LOGFONTA* pLogFont) const {
    auto* data = FindGdiAs<FontData>(m_hObject);
    if (!data || !pLogFont)
        return 0;
    *pLogFont = data->lf;
    return sizeof(LOGFONTA);
}

CFont* CFont::FromHandle(HFONT hFont) { return WrapperOf<CFont>(hFont); }

CBrush::CBrush(COLORREF crColor) { CreateSolidBrush(crColor); }

BOOL CBrush::CreateSolidBrush(COLORREF crColor) {
    if (m_hObject)
        return FALSE;
    auto data = std::make_unique<BrushData>();
    data->color = crColor;
    m_hObject = AddGdi(std::move(data));
    return TRUE;
}

CBrush* CBrush::FromHandle(HBRUSH hBrush) { return WrapperOf<CBrush>(hBrush); }

CPen::CPen(int nPenStyle, int nWidth, COLORREF crColor) { CreatePen(nPenStyle, nWidth, crColor); }

BOOL CPen::CreatePen(int nPenStyle, int nWidth, COLORREF crColor) {
    if (m_hObject)
        return FALSE;
    auto data = std::make_unique<PenData>();
    data->style = nPenStyle;
    // Widths below 1, zero included, become 1.
    data->width = std::max(nWidth, 1);
    data->color = crColor;
    m_hObject = AddGdi(std::move(data));
    return TRUE;
}

CPen* CPen::FromHandle(HPEN hPen) { return WrapperOf<CPen>(hPen); }

// Fails when a handle is already held, the id has no drawable picture, or the drawing is empty.
BOOL CBitmap::LoadBitmap(UINT nIDResource) {
    const lumetra::res::Picture* pic = lumetra::res::FindBitmap(nIDResource);
    if (m_hObject || !pic || !pic->draw)
        return FALSE;
    QImage image = pic->draw();
    if (image.isNull())
        return FALSE;
    m_hObject = MakeBitmap(image);
    return TRUE;
}

BOOL CBitmap::LoadBitmap(LPCTSTR lpszResourceName) {
    // Only integer ids are accepted; named resources fail.
    if (!IS_INTRESOURCE(lpszResourceName))
        return FALSE;
    return LoadBitmap(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(lpszResourceName)));
}

int CBitmap::GetBitmap(BITMAP* pBitMap) const {
    auto* data = FindGdiAs<BitmapData>(m_hObject);
    if (!data || !pBitMap)
        return 0;
    *pBitMap = BITMAP{};
    pBitMap->bmWidth = data->image.width();
    pBitMap->bmHeight = data->image.height();
    pBitMap->bmBitsPixel = static_cast<WORD>(data->image.depth());
    pBitMap->bmPlanes = 1;
    pBitMap->bmWidthBytes = static_cast<LONG>(data->image.bytesPerLine());
    return sizeof(BITMAP);
}

CBitmap* CBitmap::FromHandle(HBITMAP hBitmap) { return WrapperOf<CBitmap>(hBitmap); }

// ---- Device contexts ------------------------------------------------------------------------

namespace lumetra_ui {

// A new context starts with the stock default font, white brush and black pen.
DcState* NewDcState(CWnd* wnd) {
    auto* dc = new DcState;
    dc->window = wnd ? wnd->m_hWnd : nullptr;
    dc->font = StockFont(DEFAULT_GUI_FONT);
    dc->brush = StockBrush(WHITE_BRUSH);
    dc->pen = StockPen(BLACK_PEN);
    return dc;
}

DcState::~DcState() {
    // Ends the scratch painter so it is no longer active on the scratch image when members are
    // torn down.
    if (scratchPainter)
        scratchPainter->end();
}

// The painter of the window while it paints; otherwise a scratch picture
// (drawing outside a paint is lost, as the next paint would cover it).
QPainter* DcState::Painter() {
    if (HostBase* host = HostOf(window)) {
        if (QPainter* p = host->Painter())
            return p;
    }
    // The scratch painter is made on first need and reused by every later call on this context.
    if (!scratchPainter) {
        scratch = QImage(16, 16, QImage::Format_ARGB32);
        scratchPainter = std::make_unique<QPainter>(&scratch);
    }
    return scratchPainter.get();
}

QFont DcState::Font() const {
    auto* data = FindGdiAs<FontData>(font);
    // A font the program selected wins; with a stock one, text follows the widget's own font when
    // the context has a host window.
    if (data && !data->stock)
        return data->Font();
    if (HostBase* host = HostOf(window))
        return host->widget->font();
    // Without a host, the stock font or a default QFont is used.
    return data ? data->Font() : QFont();
}

}  // namespace lumetra_ui

IMPLEMENT_DYNAMIC(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CClientDC, CDC)

CDC::CDC() : state_(NewDcState(nullptr)) { m_hDC = reinterpret_cast<HDC>(state_); }

// m_hDC is this state cast to a handle, so the handle dies with the object.
CDC::~CDC() { delete state_; }

COLORREF CDC::SetTextColor(COLORREF crColor) { return std::exchange(state_->textColor, crColor); }
COLORREF CDC::GetTextColor() const { return state_->textColor; }
COLORREF CDC::SetBkColor(COLORREF crColor) { return std::exchange(state_->bkColor, crColor); }
COLORREF CDC::GetBkColor() const { return state_->bkColor; }

// Any mode but TRANSPARENT or OPAQUE returns 0 and leaves the mode unchanged.
int CDC::SetBkMode(int nBkMode) {
    if (nBkMode != TRANSPARENT && nBkMode != OPAQUE)
        return 0;
    return std::exchange(state_->bkMode, nBkMode);
}

int CDC::GetBkMode() const { return state_->bkMode; }

CFont* CDC::SelectObject(CFont* pFont) {
    if (!pFont || !FindGdiAs<FontData>(pFont->m_hObject))
        return nullptr;
    // Returns a wrapper of the old font through FromHandle, or null when the old handle is gone
    // from the table; a rejected font leaves the selection as it was.
    HFONT previous = std::exchange(state_->font, static_cast<HFONT>(pFont->m_hObject));
    return CFont::FromHandle(previous);
}

CBrush* CDC::SelectObject(CBrush* pBrush) {
    if (!pBrush || !FindGdiAs<BrushData>(pBrush->m_hObject))
        return nullptr;
    HBRUSH previous = std::exchange(state_->brush, static_cast<HBRUSH>(pBrush->m_hObject));
    return CBrush::FromHandle(previous);
}

CPen* CDC::SelectObject(CPen* pPen) {
    if (!pPen || !FindGdiAs<PenData>(pPen->m_hObject))
        return nullptr;
    HPEN previous = std::exchange(state_->pen, static_cast<HPEN>(pPen->m_hObject));
    return CPen::FromHandle(previous);
}

// Only the three brushes, three pens and DEFAULT_GUI_FONT are served; any other index gives null
// and selects nothing.
CGdiObject* CDC::SelectStockObject(int nIndex) {
    switch (nIndex) {
    case WHITE_BRUSH:
    case BLACK_BRUSH:
    case NULL_BRUSH:
        return SelectObject(CBrush::FromHandle(StockBrush(nIndex)));
    case WHITE_PEN:
    case BLACK_PEN:
    case NULL_PEN:
        return SelectObject(CPen::FromHandle(StockPen(nIndex)));
    case DEFAULT_GUI_FONT:
        return SelectObject(CFont::FromHandle(StockFont(nIndex)));
    default:
        return nullptr;
    }
}

namespace {
// RECT excludes its right and bottom edges while QRect's corner points are included: {0,0,10,5}
// becomes a 10 by 5 QRect.
QRect ToQRect(const RECT& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }
}  // namespace

void CDC::FillRect(LPCRECT lpRect, CBrush* pBrush) {
    auto* brush = pBrush ? FindGdiAs<BrushData>(pBrush->m_hObject) : nullptr;
    // A missing rectangle, a handle that is not a brush, or a null brush draws nothing.
    if (!lpRect || !brush || brush->null)
        return;
    state_->Painter()->fillRect(ToQRect(*lpRect), ToQColor(brush->color));
}

void CDC::FillSolidRect(LPCRECT lpRect, COLORREF clr) {
    if (!lpRect)
        return;
    state_->Painter()->fillRect(ToQRect(*lpRect), ToQColor(clr));
    state_->bkColor = clr;   // as Windows: the rectangle is filled with the background colour
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF clr) {
    // Width and height become the exclusive right and bottom edges.
    RECT r{x, y, x + cx, y + cy};
    FillSolidRect(&r, clr);
}

BOOL CDC::Rectangle(int x1, int y1, int x2, int y2) {
    QPainter* p = state_->Painter();
    auto* brush = FindGdiAs<BrushData>(state_->brush);
    auto* pen = FindGdiAs<PenData>(state_->pen);
    // The same edge rule as ToQRect: the shape covers x1 to x2 - 1.
    QRect r(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1));
    if (brush && !brush->null)
        p->fillRect(r, ToQColor(brush->color));
    if (pen && pen->style != PS_NULL) {
        p->setPen(QPen(ToQColor(pen->color), pen->width));
        p->setBrush(Qt::NoBrush);
        // A stroked QRect spans one pixel more than its size, so it is shrunk by one to keep the
        // outline inside the fill: x1 0, x2 10 outlines columns 0 to 9.
        p->drawRect(r.adjusted(0, 0, -1, -1));
    }
    return TRUE;
}

BOOL CDC::Rectangle(LPCRECT lpRect) {
    return lpRect ? Rectangle(lpRect->left, lpRect->top, lpRect->right, lpRect->bottom) : FALSE;
}

CPoint CDC::MoveTo(int x, int y) {
    QPoint previous = std::exchange(state_->position, QPoint(x, y));
    return CPoint(previous.x(), previous.y());
}

BOOL CDC::LineTo(int x, int y) {
    auto* pen = FindGdiAs<PenData>(state_->pen);
    if (pen && pen->style != PS_NULL) {
        QPainter* p = state_->Painter();
        p->setPen(QPen(ToQColor(pen->color), pen->width));
        p->drawLine(state_->position, QPoint(x, y));
    }
    // The position moves even when the pen draws nothing.
    state_->position = QPoint(x, y);
    return TRUE;
}

BOOL CDC::TextOutA(int x, int y, LPCTSTR lpszString, int nCount) {
    if (!lpszString)
        return FALSE;
    // A negative count takes the string up to its NUL; the bytes are read as UTF-8.
    const QString text = QString::fromUtf8(lpszString, nCount < 0 ? static_cast<int>(std::strlen(lpszString)) : nCount);
    QPainter* p = state_->Painter();
    const QFont font = state_->Font();
    QFontMetrics fm(font);
    QRect box(x, y, fm.horizontalAdvance(text), fm.height());
    if (state_->bkMode == OPAQUE)
        p->fillRect(box, ToQColor(state_->bkColor));
    p->setFont(font);
    p->setPen(ToQColor(state_->textColor));
    // y is the top of the text, so the baseline sits one ascent lower.
    p->drawText(QPoint(x, y + fm.ascent()), text);
    return TRUE;
}

BOOL CDC::TextOutA(int x, int y, const CString& str) { return TextOutA(x, y, str, str.GetLength()); }

namespace {

// The lines of a text: CR LF, CR and LF each end one.
QStringList SplitLines(const QString& text) {
    // For "a\r\nb\n" this gives "a", "b" and an empty last line.
    QStringList lines;
    QString line;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == '\r' || c == '\n') {
            lines << line;
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    lines << line;
    return lines;
}

}  // namespace

int CDC::DrawText(LPCTSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat) {
    if (!lpszString || !lpRect)
        return 0;
    QString text = QString::fromUtf8(lpszString, nCount < 0 ? static_cast<int>(std::strlen(lpszString)) : nCount);
    const QFont font = state_->Font();
    QFontMetrics fm(font);
    const bool prefix = !(nFormat & DT_NOPREFIX);
    // One-line text turns CR and LF into spaces instead of breaking on them.
    QStringList lines = (nFormat & DT_SINGLELINE) ? QStringList{QString(text).replace('\r', ' ').replace('\n', ' ')}
                                                  : SplitLines(text);
    const QRect box = ToQRect(*lpRect);
    // Word breaking within the rectangle's width when asked.
    if (nFormat & DT_WORDBREAK) {
        QStringList wrapped;
        for (const QString& line : lines) {
            QString current;
            // Greedy breaking on single spaces: a word joins the line until it would pass the
            // width, and a word wider than the box stays whole on its own line; widths leave out
            // mnemonic '&' when prefixes are on.
            for (const QString& word : line.split(' ')) {
                QString candidate = current.isEmpty() ? word : current + ' ' + word;
                if (!current.isEmpty() && fm.horizontalAdvance(prefix ? StripPrefixes(candidate) : candidate) > box.width()) {
                    wrapped << current;
                    current = word;
                } else {
                    current = candidate;
                }
            }
            wrapped << current;
        }
        lines = wrapped;
    }
    const int lineHeight = fm.height();
    const int height = lineHeight * static_cast<int>(lines.size());
    if (nFormat & DT_CALCRECT) {
        int width = 0;
        for (const QString& line : lines)
            width = std::max(width, fm.horizontalAdvance(prefix ? StripPrefixes(line) : line));
        lpRect->right = lpRect->left + width;
        lpRect->bottom = lpRect->top + height;
        return height;
    }
    QPainter* p = state_->Painter();
    // save and restore keep the clip and font from reaching later drawing on the same painter,
    // which may be the window's own.
    p->save();
    if (!(nFormat & DT_NOCLIP))
        p->setClipRect(box);
    p->setFont(font);
    int y = box.top();
    // Vertical placement applies only to single lines: rect top 0, bottom 20 and line height 15
    // give y 2 when centred and y 5 at the bottom, box.bottom() being 19.
    if (nFormat & DT_SINGLELINE) {
        if (nFormat & DT_VCENTER)
            y = box.top() + (box.height() - lineHeight) / 2;
        else if (nFormat & DT_BOTTOM)
            y = box.bottom() + 1 - lineHeight;
    }
    // DT_CENTER wins over DT_RIGHT when both are set.
    const int hAlign = (nFormat & DT_CENTER) ? Qt::AlignHCenter : (nFormat & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    for (const QString& line : lines) {
        QRect lineBox(box.left(), y, box.width(), lineHeight);
        const QString& shown = line;
        const int flags = hAlign | Qt::AlignTop | Qt::TextSingleLine | (prefix ? Qt::TextShowMnemonic : 0);
        // In opaque mode only the part the text covers, kept within the line, is filled.
        if (state_->bkMode == OPAQUE) {
            QRect used = fm.boundingRect(lineBox, flags, shown);
            p->fillRect(used.intersected(lineBox), ToQColor(state_->bkColor));
        }
        p->setPen(ToQColor(state_->textColor));
        p->drawText(lineBox, flags, shown);
        y += lineHeight;
    }
    p->restore();
    // Returns the total height of all lines, even where the clip cut some off.
    return height;
}

int CDC::DrawText(const CString& str, LPRECT lpRect, UINT nFormat) {
    return DrawText(str, str.GetLength(), lpRect, nFormat);
}

CSize CDC::GetTextExtent(LPCTSTR lpszString, int nCount) const {
    if (!lpszString)
        return CSize();
    const QString text = QString::fromUtf8(lpszString, nCount < 0 ? static_cast<int>(std::strlen(lpszString)) : nCount);
    QFontMetrics fm(state_->Font());
    return CSize(fm.horizontalAdvance(text), fm.height());
}

CSize CDC::GetTextExtent(const CString& str) const { return GetTextExtent(str, str.GetLength()); }

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) {
    const QImage* image = IconImage(hIcon);
    if (!image)
        return FALSE;
    state_->Painter()->drawImage(QPoint(x, y), *image);
    return TRUE;
}

BOOL CDC::DrawIcon(POINT point, HICON hIcon) { return DrawIcon(point.x, point.y, hIcon); }

// The fixed 96 dots per inch match the size conversions used for fonts; unknown indices give 0.
int CDC::GetDeviceCaps(int nIndex) const {
    switch (nIndex) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return 96;
    case BITSPIXEL:
        return 32;
    case HORZRES:
        return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES:
        return GetSystemMetrics(SM_CYSCREEN);
    default:
        return 0;
    }
}

// Setting the window lets Painter and Font reach the host, so drawing lands in its paint.
CPaintDC::CPaintDC(CWnd* pWnd) : m_pWnd(pWnd) { state_->window = pWnd ? pWnd->m_hWnd : nullptr; }

CPaintDC::~CPaintDC() = default;

CClientDC::CClientDC(CWnd* pWnd) : m_pWnd(pWnd) { state_->window = pWnd ? pWnd->m_hWnd : nullptr; }

CClientDC::~CClientDC() = default;
