// The per-window record and the way Qt events become window messages.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include <unordered_set>

#include "hosted_widgets.h"

namespace lumetra_ui {
namespace {

// Registry of every live HostBase. The constructor inserts the record and the destructor erases
// it, so HostOf can check a pointer or handle here before using it. It is a function-local static,
// so it is built on first use.
std::unordered_set<HostBase*>& Hosts() {
    static std::unordered_set<HostBase*> hosts;
    return hosts;
}

// A posted message, delivered by the event loop.
class PostedMessageEvent : public QEvent {
public:
    // Carries a message posted with PostWindowMessage. When the event loop delivers it, RouteEvent
    // turns it into a SendMessageA to the receiving widget's handle.
    PostedMessageEvent(UINT m, WPARAM w, LPARAM l)
        : QEvent(static_cast<QEvent::Type>(PostedMessageEventType())), msg(m), wParam(w), lParam(l) {}
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Carries a callable for PostAction. RouteEvent runs it when the target is a hosted widget, and
// ActionReceiver runs it otherwise.
class PostedActionEvent : public QEvent {
public:
    explicit PostedActionEvent(std::function<void()> a)
        : QEvent(static_cast<QEvent::Type>(PostedActionEventType())), action(std::move(a)) {}
    std::function<void()> action;
};

// Receives posted actions for targets that are not windows.
class ActionReceiver : public QObject {
public:
    // Runs the action and reports the event handled; any other event goes on to QObject.
    bool event(QEvent* e) override {
        if (e->type() == PostedActionEventType()) {
            static_cast<PostedActionEvent*>(e)->action();
            return true;
        }
        return QObject::event(e);
    }
};

// True only if at least one URL is a local file, so a drag that carries only remote URLs is never
// offered to the window.
bool HasFileUrls(const QMimeData* mime) {
    if (!mime || !mime->hasUrls())
        return false;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            return true;
    return false;
}

}  // namespace

// The type number is registered once, on the first call, and returned on every later call. The
// checks in RouteEvent and ActionReceiver therefore match the events these constructors build.
int PostedMessageEventType() {
    static const int type = QEvent::registerEventType();
    return type;
}

int PostedActionEventType() {
    static const int type = QEvent::registerEventType();
    return type;
}

// Without a target, the action goes to one shared receiver that is created on first use and never
// deleted. postEvent takes ownership of the event, and the action runs later on the event loop,
// not during this call.
void PostAction(QObject* target, std::function<void()> action) {
    if (!target) {
        static ActionReceiver* receiver = new ActionReceiver;   // lives as long as the program
        target = receiver;
    }
    QCoreApplication::postEvent(target, new PostedActionEvent(std::move(action)));
}

// Returns without waiting; the message reaches the window's message map only when RouteEvent
// handles the event.
void PostWindowMessage(QWidget* target, UINT msg, WPARAM wParam, LPARAM lParam) {
    QCoreApplication::postEvent(target, new PostedMessageEvent(msg, wParam, lParam));
}

HostBase::HostBase(QWidget* self) : widget(self) { Hosts().insert(this); }

// Erased first, so no lookup made during teardown can find this half-destroyed record.
HostBase::~HostBase() {
    Hosts().erase(this);
    EndPainter();
    if (ownsBitmap)
        DeleteObject(bitmap);
    // cwnd is cleared before AfterDestroy, so a Dispatch reached from it finds no window and falls
    // back to the Qt default. The CWnd's handle is cleared so that it no longer refers to this
    // widget.
    if (cwnd) {
        CWnd* attached = cwnd;
        cwnd = nullptr;
        attached->m_hWnd = nullptr;
        WndAccess::AfterDestroy(attached);
    }
    if (tempWnd)
        tempWnd->m_hWnd = nullptr;
}

// Returns null outside a paint dispatch. The painter opens lazily, so a handler that draws nothing
// never opens one. It is translated by ClientOrigin: with a 20-pixel menu bar, client (0,0) is
// drawn at surface (0,20).
QPainter* HostBase::Painter() {
    if (!inPaint)
        return nullptr;
    if (!painter) {
        painter = new QPainter(Surface());
        painter->translate(ClientOrigin());
    }
    return painter;
}

// The painter must end before Qt's own paint draws on the same surface. Calling this when no
// painter is open does nothing.
void HostBase::EndPainter() {
    if (painter) {
        painter->end();
        delete painter;
        painter = nullptr;
    }
}

// The whole surface, starting at 0,0; DialogHost overrides this.
QRect HostBase::ClientRect() { return QRect(QPoint(0, 0), Surface()->size()); }

LRESULT HostBase::Dispatch(UINT msg, WPARAM wParam, LPARAM lParam, const std::function<LRESULT()>& qtDefault) {
    if (!cwnd)
        return qtDefault ? qtDefault() : 0;
    // The handler may destroy the window (and this record); the object that
    // handles the message outlives its own handler.
    CWnd* target = cwnd;
    // The context is pushed on the CWnd's own state, so default processing reached from WindowProc
    // can find the current message and its Qt default. Nested dispatches stack, and the pop brings
    // back the outer one. The state belongs to target, not to this record.
    WndState& state = WndAccess::State(target);
    MsgContext ctx{msg, wParam, lParam, qtDefault ? &qtDefault : nullptr};
    state.messages.push_back(&ctx);
    LRESULT result = target->WindowProc(msg, wParam, lParam);
    state.messages.pop_back();
    return result;
}

bool HostBase::RouteEvent(QEvent* e, const std::function<bool()>& base) {
    const int type = e->type();
    if (type == PostedMessageEventType()) {
        auto* pm = static_cast<PostedMessageEvent*>(e);
        // Delivered synchronously through the message map of this widget's handle.
        SendMessageA(H(widget), pm->msg, pm->wParam, pm->lParam);
        return true;
    }
    if (type == PostedActionEventType()) {
        static_cast<PostedActionEvent*>(e)->action();
        return true;
    }
    // Events of the client area arrive here for plain widgets; a list gets
    // them through its viewport (ListHost::viewportEvent).
    if (Surface() != widget)
        return false;
    return RouteClientEvent(e, base);
}

bool HostBase::RouteClientEvent(QEvent* e, const std::function<bool()>& base) {
    switch (e->type()) {
    case QEvent::Paint: {
        // inPaint lets Painter hand out a painter only while WM_PAINT is being dispatched.
        inPaint = true;
        std::function<LRESULT()> def = [&]() -> LRESULT {
            EndPainter();
            base();
            return 0;
        };
        Dispatch(WM_PAINT, 0, 0, def);
        // Closes any painter that the handler left open.
        EndPainter();
        inPaint = false;
        return true;
    }
    case QEvent::ContextMenu: {
        // Handled unless the default handling (Qt's own menu, e.g. an
        // edit's) lets the event go on to the parent.
        auto* ce = static_cast<QContextMenuEvent*>(e);
        const QPoint g = ce->globalPos();
        // Starts as true, so a handler that never calls the default consumes the event. The
        // default ignores the event so that Qt's handling can accept it again. If Qt leaves it
        // ignored, the event goes on to the parent.
        bool accepted = true;
        std::function<LRESULT()> def = [&]() -> LRESULT {
            ce->ignore();
            base();
            accepted = ce->isAccepted();
            return 0;
        };
        // wParam is the window's handle and lParam packs the global screen position.
        Dispatch(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(H(widget)), MAKELPARAM(g.x(), g.y()), def);
        ce->setAccepted(accepted);
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* de = static_cast<QDragMoveEvent*>(e);
        // Returning false lets Qt handle drags that the window cannot take.
        if (acceptFiles && HasFileUrls(de->mimeData())) {
            de->acceptProposedAction();
            return true;
        }
        return false;
    }
    case QEvent::Drop: {
        auto* de = static_cast<QDropEvent*>(e);
        if (!acceptFiles || !HasFileUrls(de->mimeData()))
            return false;
        // Only local files are listed; remote URLs that arrive in the same drop are skipped.
        std::vector<std::string> paths;
        for (const QUrl& url : de->mimeData()->urls())
            if (url.isLocalFile())
                paths.push_back(U(url.toLocalFile()));
        de->acceptProposedAction();
        // The position is in surface coordinates; DeliverDrop converts it to client coordinates.
        DeliverDrop(this, paths, de->position().toPoint());
        return true;
    }
    default:
        return false;
    }
}

bool DeliverDrop(HostBase* host, const std::vector<std::string>& paths, QPoint surfacePoint) {
    if (!host || !host->acceptFiles)
        return false;
    DropData drop;
    // The drop is registered only while it is dispatched, so a handle passed in wParam can be
    // found during handling.
    RegisterDrop(&drop);
    drop.paths = paths;
    // With menuBarHeight 20, a drop at surface (5,30) becomes client (5,10). A point in the menu
    // bar gets a negative y, so inClient is false.
    QPoint client = surfacePoint - host->ClientOrigin();
    drop.point = POINT{client.x(), client.y()};
    drop.inClient = host->ClientRect().contains(client);
    // The handle is valid while the message is handled (DragFinish ends it
    // earlier); the layer frees it.
    host->Dispatch(WM_DROPFILES, reinterpret_cast<WPARAM>(&drop), 0, {});
    UnregisterDrop(&drop);
    return true;
}

// Returns null for a widget that is not hosted and for any record missing from the registry.
HostBase* HostOf(QWidget* w) {
    auto* h = dynamic_cast<HostBase*>(w);
    return h && Hosts().count(h) ? h : nullptr;
}

// A linear search over every record, so its cost grows with the number of windows.
HostBase* HostOf(HWND h) {
    if (!h || h == HWND_BROADCAST)
        return nullptr;
    // Only widgets this layer made are windows; check the registry before
    // touching the pointer.
    for (HostBase* host : Hosts())
        if (H(host->widget) == h)
            return host;
    return nullptr;
}

bool IsLiveWindow(HWND h) { return HostOf(h) != nullptr; }

// Returns a copy, so callers may create or destroy windows while they walk it.
std::vector<HostBase*> AllHosts() { return std::vector<HostBase*>(Hosts().begin(), Hosts().end()); }

}  // namespace lumetra_ui
