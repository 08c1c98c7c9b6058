// Win32 window functions and messages over the widgets.
#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

#include "hosted_widgets.h"

using namespace lumetra_ui;

LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    // Handles are collected first and each is checked as still live before sending, because a
    // handler may destroy other windows. Without a GUI application nothing is sent and 0 is
    // returned, otherwise 1.
    if (hWnd == HWND_BROADCAST) {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return 0;
        // Every top-level window of this process, each handling it in turn.
        std::vector<HWND> targets;
        for (HostBase* host : AllHosts())
            if (host->widget->isWindow())
                targets.push_back(H(host->widget));
        for (HWND target : targets)
            if (IsLiveWindow(target))
                SendMessageA(target, Msg, wParam, lParam);
        return 1;
    }
    HostBase* host = HostOf(hWnd);
    if (!host)
        return 0;
    // Hosts with a CWnd dispatch through the host. Others go through the CWnd that FromHandle
    // supplies and its WindowProc.
    if (host->cwnd)
        return host->Dispatch(Msg, wParam, lParam, {});
    return CWnd::FromHandle(hWnd)->WindowProc(Msg, wParam, lParam);
}

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    // With no window, only WM_QUIT has an effect; any other message is dropped, yet TRUE is
    // returned.
    if (!hWnd) {
        if (Msg == WM_QUIT)
            PostQuitMessage(static_cast<int>(wParam));
        return TRUE;
    }
    if (hWnd == HWND_BROADCAST) {
        for (HostBase* host : AllHosts())
            if (host->widget->isWindow())
                PostWindowMessage(host->widget, Msg, wParam, lParam);
        return TRUE;
    }
    HostBase* host = HostOf(hWnd);
    if (!host)
        return FALSE;
    // The message is queued for the widget, and the call returns without waiting for it to be
    // handled.
    PostWindowMessage(host->widget, Msg, wParam, lParam);
    return TRUE;
}

BOOL IsWindow(HWND hWnd) { return IsLiveWindow(hWnd); }

BOOL IsWindowVisible(HWND hWnd) {
    HostBase* host = HostOf(hWnd);
    return host && host->widget->isVisible();
}

BOOL IsWindowEnabled(HWND hWnd) {
    HostBase* host = HostOf(hWnd);
    return host && host->widget->isEnabled();
}

BOOL IsIconic(HWND hWnd) {
    HostBase* host = HostOf(hWnd);
    // Asks the top-level window containing the widget, so a control reports its window's state.
    return host && host->widget->window()->isMinimized();
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
    HostBase* host = HostOf(hWnd);
    if (!host)
        return FALSE;
    // The return is nonzero if the widget was disabled before the call.
    const BOOL wasDisabled = host->widget->testAttribute(Qt::WA_Disabled);
    host->widget->setEnabled(bEnable);
    return wasDisabled;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
    HostBase* host = HostOf(hWnd);
    if (!host)
        return FALSE;
    QWidget* w = host->widget;
    // Taken from isHidden, so a child that was not hidden explicitly counts as visible even under
    // a hidden parent. Minimizing and maximizing apply only to top-level windows, and a child is
    // simply shown.
    const BOOL wasVisible = !w->isHidden();
    switch (nCmdShow) {
    case SW_HIDE:
        w->hide();
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        w->isWindow() ? w->showMinimized() : w->show();
        break;
    case SW_SHOWMAXIMIZED:
        w->isWindow() ? w->showMaximized() : w->show();
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        w->isWindow() ? w->showNormal() : w->show();
        break;
    default:
        w->show();
        break;
    }
    return wasVisible;
}

HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
    // A dialog host looks the id up itself. For any other window, only direct children are
    // searched, and the first hosted child with that id wins.
    if (DialogHost* dlg = DialogHostOf(hDlg))
        return H(dlg->ControlById(nIDDlgItem));
    HostBase* host = HostOf(hDlg);
    if (!host)
        return nullptr;
    for (QObject* child : host->widget->children())
        if (auto* w = qobject_cast<QWidget*>(child))
            if (HostBase* h = HostOf(w); h && h->ctrlId == nIDDlgItem)
                return H(w);
    return nullptr;
}

int GetDlgCtrlID(HWND hWnd) {
    HostBase* host = HostOf(hWnd);
    return host ? host->ctrlId : 0;
}

HWND GetParent(HWND hWnd) {
    HostBase* host = HostOf(hWnd);
    if (!host)
        return nullptr;
    // Plain Qt widgets in between are skipped, and the nearest hosted ancestor is the parent.
    for (QWidget* p = host->widget->parentWidget(); p; p = p->parentWidget())
        if (HostOf(p))
            return H(p);
    return nullptr;
}

BOOL SetWindowTextA(HWND hWnd, LPCSTR lpString) {
    HostBase* host = HostOf(hWnd);
    if (!host)
        return FALSE;
    const QString text = Q(lpString);
    QWidget* w = host->widget;
    // A group box always loses its & prefixes, and a label loses them unless SS_NOPREFIX. Any
    // other widget kind shows nothing new.
    if (w->isWindow())
        w->setWindowTitle(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(text);   // EN_CHANGE follows, as on Windows
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(text);
    else if (auto* box = qobject_cast<QGroupBox*>(w))
        box->setTitle(StripPrefixes(text));
    else if (auto* label = qobject_cast<QLabel*>(w))
        label->setText((host->winStyle & SS_NOPREFIX) ? text : StripPrefixes(text));
    // rawText keeps the text as given, with its prefixes, for reading back.
    host->rawText = text;
    return TRUE;
}

namespace {
// Labels and group boxes return the stored text, so & prefixes survive a set-then-get round trip.
// Other widget kinds not listed return empty text.
QString TextOf(HostBase* host) {
    QWidget* w = host->widget;
    if (w->isWindow())
        return w->windowTitle();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (qobject_cast<QGroupBox*>(w) || qobject_cast<QLabel*>(w))
        return host->rawText;
    return QString();
}
}  // namespace

int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
    HostBase* host = HostOf(hWnd);
    if (!host) {
        if (lpString && nMaxCount > 0)
            lpString[0] = '\0';
        return 0;
    }
    return CopyOut(U(TextOf(host)), lpString, nMaxCount);
}

int GetWindowTextLengthA(HWND hWnd) {
    HostBase* host = HostOf(hWnd);
    // Counts bytes of the UTF-8 form, not characters.
    return host ? static_cast<int>(TextOf(host).toUtf8().size()) : 0;
}

BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
    HostBase* host = HostOf(hWnd);
    if (!host || !lpRect)
        return FALSE;
    const QRect r = host->ClientRect();
    *lpRect = RECT{0, 0, r.width(), r.height()};
    return TRUE;
}

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
    HostBase* host = HostOf(hWnd);
    if (!host || !lpRect)
        return FALSE;
    QWidget* w = host->widget;
    const QRect r = w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    *lpRect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return TRUE;
}

BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
    HostBase* host = HostOf(hWnd);
    if (!host || !lpPoint)
        return FALSE;
    // The surface's mapping is offset by the client origin, so 0,0 is the client area's corner,
    // not the surface's.
    const QPoint p = host->Surface()->mapFromGlobal(QPoint(lpPoint->x, lpPoint->y)) - host->ClientOrigin();
    *lpPoint = POINT{p.x(), p.y()};
    return TRUE;
}

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
    HostBase* host = HostOf(hWnd);
    if (!host || !lpPoint)
        return FALSE;
    const QPoint p = host->Surface()->mapToGlobal(QPoint(lpPoint->x, lpPoint->y) + host->ClientOrigin());
    *lpPoint = POINT{p.x(), p.y()};
    return TRUE;
}

BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL) {
    HostBase* host = HostOf(hWnd);
    if (!host)
        return FALSE;
    // RECT edges are exclusive, while QRect's two-point form is inclusive, hence the -1.
    // {0,0,10,10} becomes the pixels 0..9, a 10 by 10 area, shifted to the client origin. The
    // erase flag is ignored.
    if (lpRect)
        host->Surface()->update(QRect(QPoint(lpRect->left, lpRect->top) + host->ClientOrigin(),
                                      QPoint(lpRect->right - 1, lpRect->bottom - 1) + host->ClientOrigin()));
    else
        host->Surface()->update();
    return TRUE;
}

BOOL UpdateWindow(HWND hWnd) {
    HostBase* host = HostOf(hWnd);
    if (!host)
        return FALSE;
    // Only a visible widget is painted now, but TRUE is returned either way.
    if (host->widget->isVisible())
        host->widget->repaint();
    return TRUE;
}

namespace {
HWND HostWindowOf(QWidget* w) {
    // Climbs to the nearest hosted widget, so focus inside a composite control reports the
    // control.
    for (; w; w = w->parentWidget())
        if (HostOf(w))
            return H(w);
    return nullptr;
}
}  // namespace

HWND GetActiveWindow(void) { return HostWindowOf(QApplication::activeWindow()); }

HWND GetFocus(void) { return HostWindowOf(QApplication::focusWidget()); }

HWND SetFocus(HWND hWnd) {
    // The previous focus is returned even when hWnd is unknown and focus does not move.
    HWND previous = GetFocus();
    if (HostBase* host = HostOf(hWnd))
        host->widget->setFocus(Qt::OtherFocusReason);
    return previous;
}

BOOL DestroyWindow(HWND hWnd) {
    CWnd* w = CWnd::FromHandle(hWnd);
    return w ? w->DestroyWindow() : FALSE;
}

int GetSystemMetrics(int nIndex) {
    // 1024 by 768 is used when there is no GUI application or no primary screen. Unlisted indices
    // give 0.
    QSize screen(1024, 768);
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* s = QGuiApplication::primaryScreen())
            screen = s->size();
    switch (nIndex) {
    case SM_CXSCREEN:
        return screen.width();
    case SM_CYSCREEN:
        return screen.height();
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    default:
        return 0;
    }
}

int LoadStringA(HINSTANCE, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
    // The instance is ignored. The string comes from the registered tables, the most recently
    // registered first.
    const char* text = lumetra::res::FindString(uID);
    if (!text) {
        if (lpBuffer && cchBufferMax > 0)
            lpBuffer[0] = '\0';
        return 0;
    }
    return CopyOut(text, lpBuffer, cchBufferMax);
}
