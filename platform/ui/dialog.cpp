// Dialogs: the window built from a template, its controls, the modal loop.
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenuBar>
#include <QTimer>

#include <cstdio>

#include "hosted_widgets.h"

using namespace lumetra_ui;

namespace lumetra_ui {
namespace {

// Adds c / 2 before dividing, so the result is rounded to nearest, and the product is taken in 64
// bits. MulDiv(10, 7, 4) = (70 + 2) / 4 = 18.
int MulDiv(int a, int b, int c) { return static_cast<int>((static_cast<long long>(a) * b + c / 2) / c); }

// Converts dialog units to pixels: x × cx / 4 and y × cy / 8. The menu bar sits inside the dialog,
// so y is pushed down by its height. With units of 6×13, (10, 20, 50, 14) becomes (15, 33 + menu
// height, 75, 23).
QRect ItemRect(const DialogHost* dlg, int x, int y, int cx, int cy) {
    const BaseUnits& u = dlg->units;
    return QRect(MulDiv(x, u.cx, 4), MulDiv(y, u.cy, 8) + dlg->menuBarHeight, MulDiv(cx, u.cx, 4),
                 MulDiv(cy, u.cy, 8));
}

// The radio buttons of the group that `button` belongs to: from the group's
// first control (WS_GROUP) up to the next WS_GROUP.
std::vector<QWidget*> GroupOf(const DialogHost* dlg, QWidget* button) {
    // Returns the whole range of controls, radios or not; callers filter by type.
    const auto& c = dlg->controls;
    size_t i = 0;
    while (i < c.size() && c[i] != button)
        ++i;
    // A button that is not in the list forms a group of its own.
    if (i == c.size())
        return {button};
    size_t first = i;
    // Walks back to the nearest WS_GROUP control, or to the first control when there is none.
    while (first > 0 && !(HostOf(c[first])->winStyle & WS_GROUP))
        --first;
    std::vector<QWidget*> group;
    for (size_t j = first; j < c.size(); ++j) {
        if (j > first && (HostOf(c[j])->winStyle & WS_GROUP))
            break;
        group.push_back(c[j]);
    }
    return group;
}

void SendCommand(QWidget* dialog, int id, int code, QWidget* control) {
    // The ID goes in the low word and the notification in the high word. lParam is the control's
    // handle, which is H(nullptr) when no control was found.
    SendMessageA(H(dialog), WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(H(control)));
}

void OnButtonClicked(DialogHost* dlg, QAbstractButton* button, HostBase* host) {
    const DWORD type = host->winStyle & BS_TYPEMASK;
    // Radio buttons are built with autoExclusive off, so exclusivity is done here from the
    // WS_GROUP range, not from shared parents.
    if (type == BS_AUTORADIOBUTTON) {
        // An automatic radio button checks itself and clears the others of
        // its group before the parent hears of the click.
        button->setChecked(true);
        for (QWidget* w : GroupOf(dlg, button))
            if (auto* other = qobject_cast<QRadioButton*>(w); other && other != button)
                other->setChecked(false);
    } else if (type == BS_RADIOBUTTON || type == BS_CHECKBOX || type == BS_3STATE) {
        // Non-automatic buttons keep their state; the program sets it.
        QSignalBlocker block(button);
        // Qt has already flipped a checkable button when clicked fires; flipping it back with
        // signals blocked undoes that.
        button->setChecked(!button->isChecked());
    }
    // Every click reaches the dialog as BN_CLICKED, whatever the button type.
    SendCommand(dlg, host->ctrlId, BN_CLICKED, button);
}

QWidget* CreateButton(DialogHost* dlg, const lumetra::res::DialogItem& item, HostBase** hostOut) {
    // Any type not listed below, pushbuttons included, becomes a push button.
    const DWORD type = item.style & BS_TYPEMASK;
    const QString text = Q(item.text);
    switch (type) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE: {
        auto* w = new CheckBoxHost(text, dlg);
        w->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
        *hostOut = w;
        return w;
    }
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: {
        auto* w = new RadioHost(text, dlg);
        // All controls share the dialog as parent, so Qt's own exclusivity would merge every radio
        // of the dialog into one group.
        w->setAutoExclusive(false);
        *hostOut = w;
        return w;
    }
    case BS_GROUPBOX: {
        auto* w = new GroupBoxHost(StripPrefixes(text), dlg);
        w->setFocusPolicy(Qt::NoFocus);
        // The group box passes mouse input through to the controls laid over it.
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        *hostOut = w;
        return w;
    }
    default: {
        auto* w = new ButtonHost(text, dlg);
        // Not auto-default, so focus alone does not make a button the default; keyPressEvent
        // handles Enter. With several BS_DEFPUSHBUTTON items, the last one sets defId.
        w->setAutoDefault(false);
        if (type == BS_DEFPUSHBUTTON) {
            w->setDefault(true);
            dlg->defId = item.id;
        }
        *hostOut = w;
        return w;
    }
    }
}

QWidget* CreateStatic(DialogHost* dlg, const lumetra::res::DialogItem& item, HostBase** hostOut) {
    auto* w = new LabelHost(dlg);
    *hostOut = w;
    const DWORD type = item.style & SS_TYPEMASK;
    w->setTextFormat(Qt::PlainText);   // text is never markup
    if (type == SS_BITMAP || type == SS_ICON) {
        QImage image;
        if (type == SS_BITMAP) {
            // The static owns the bitmap built from the resource, and SetBitmap deletes it when it
            // is replaced. The icon loaded below is not owned.
            if (const auto* pic = lumetra::res::FindBitmap(item.imageId); pic && pic->draw) {
                image = pic->draw();
                w->bitmap = MakeBitmap(image);
                w->ownsBitmap = true;
            }
        } else if (const auto* pic = lumetra::res::FindIcon(item.imageId); pic && pic->draw) {
            image = pic->draw();
            w->staticIcon = LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCE(item.imageId));
        }
        // A missing picture leaves a blank label of the template size.
        if (!image.isNull())
            w->setPixmap(QPixmap::fromImage(image));
        w->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return w;
    }
    const QString text = Q(item.text);
    // Text statics wrap and align to the top. '&' prefixes are stripped unless SS_NOPREFIX is set.
    w->setText((item.style & SS_NOPREFIX) ? text : StripPrefixes(text));
    w->setWordWrap(true);
    Qt::Alignment align = Qt::AlignTop;
    align |= type == SS_CENTER ? Qt::AlignHCenter : type == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft;
    w->setAlignment(align);
    return w;
}

QWidget* CreateEdit(DialogHost* dlg, const lumetra::res::DialogItem& item, HostBase** hostOut) {
    auto* w = new EditHost(dlg);
    *hostOut = w;
    w->setText(Q(item.text));
    if (item.style & ES_PASSWORD)
        w->setEchoMode(QLineEdit::Password);
    // A frame is drawn only for WS_BORDER or a client edge.
    w->setReadOnly(item.style & ES_READONLY);
    w->setFrame((item.style & WS_BORDER) || (item.exStyle & WS_EX_CLIENTEDGE));
    if (item.style & ES_CENTER)
        w->setAlignment(Qt::AlignHCenter);
    else if (item.style & ES_RIGHT)
        w->setAlignment(Qt::AlignRight);
    // Connected after the initial setText, so creating the edit sends no EN_CHANGE; every later
    // text change does.
    QObject::connect(w, &QLineEdit::textChanged, dlg, [dlg, w] { SendCommand(dlg, w->ctrlId, EN_CHANGE, w); });
    return w;
}

// Picks a builder by the lowercased class name. Unknown classes are logged and shown as statics,
// so host is set on every path before the common properties below.
QWidget* CreateControl(DialogHost* dlg, const lumetra::res::DialogItem& item) {
    const QString cls = Q(item.className).toLower();
    HostBase* host = nullptr;
    QWidget* w = nullptr;
    if (cls == "button")
        w = CreateButton(dlg, item, &host);
    else if (cls == "edit")
        w = CreateEdit(dlg, item, &host);
    else if (cls == QString(WC_LISTVIEW).toLower()) {
        auto* list = new ListHost(dlg);
        if (item.style & LVS_SINGLESEL)
            list->setSelectionMode(QAbstractItemView::SingleSelection);
        if (item.style & LVS_NOCOLUMNHEADER)
            list->setHeaderHidden(true);
        if (!(item.style & WS_BORDER) && !(item.exStyle & WS_EX_CLIENTEDGE))
            list->setFrameShape(QFrame::NoFrame);
        host = list;
        w = list;
    } else {
        if (cls != "static")
            std::fprintf(stderr, "dialog %u: unknown control class \"%s\" shown as a static\n", dlg->tmpl->id,
                         item.className ? item.className : "");
        w = CreateStatic(dlg, item, &host);
    }
    host->ctrlId = item.id;
    host->rawText = Q(item.text);
    host->winStyle = item.style;
    host->winExStyle = item.exStyle;
    w->setGeometry(ItemRect(dlg, item.x, item.y, item.cx, item.cy));
    // The geometry comes from the template; picture labels then take the size of their picture.
    if (auto* label = qobject_cast<QLabel*>(w); label && !label->pixmap().isNull())
        label->resize(label->pixmap().size());   // a picture static takes its picture's size
    if (item.style & WS_DISABLED)
        w->setEnabled(false);
    if (!(item.style & WS_VISIBLE))
        w->setVisible(false);
    if (item.exStyle & WS_EX_ACCEPTFILES)
        DragAcceptFiles(H(w), TRUE);
    // Labels and group boxes never take focus. Other controls get Tab focus only with WS_TABSTOP
    // and otherwise only on a click.
    if (qobject_cast<QLabel*>(w) || qobject_cast<QGroupBox*>(w))
        w->setFocusPolicy(Qt::NoFocus);
    else
        w->setFocusPolicy((item.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    // Clicks on every kind of button go through OnButtonClicked.
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        QObject::connect(button, &QAbstractButton::clicked, dlg,
                         [dlg, button, host] { OnButtonClicked(dlg, button, host); });
    return w;
}

}  // namespace

DialogHost::DialogHost(QWidget* parent) : Hosted<QDialog>(parent) {}

// Menus are kept as handles, so the data found for each handle is freed here.
DialogHost::~DialogHost() {
    if (menu)
        delete FindMenu(menu);
    if (systemMenu)
        delete FindMenu(systemMenu);
}

// The height excludes the menu bar.
QRect DialogHost::ClientRect() { return QRect(0, 0, width(), height() - menuBarHeight); }

// Builds a fixed menu: Move, a separator and Close. Any earlier one is freed first.
void DialogHost::ResetSystemMenu() {
    if (systemMenu)
        delete FindMenu(systemMenu);
    auto data = std::make_unique<MenuData>();
    data->items.push_back(MenuItemData{"&Move", SC_MOVE, MF_STRING, nullptr});
    data->items.push_back(MenuItemData{"", 0, MF_SEPARATOR, nullptr});
    data->items.push_back(MenuItemData{"&Close\tAlt+F4", SC_CLOSE, MF_STRING, nullptr});
    systemMenu = NewMenu(std::move(data));
}

// Drops any old bar. No menu data means no bar. Top-level separators are skipped, and top-level
// commands keep their ID in the action data.
void DialogHost::RebuildMenuBar() {
    delete menuBar;
    menuBar = nullptr;
    MenuData* data = FindMenu(menu);
    if (!data)
        return;
    menuBar = new QMenuBar(this);
    // Keeps the bar inside the dialog, where the control offsets by menuBarHeight expect it.
    menuBar->setNativeMenuBar(false);
    for (const MenuItemData& item : data->items) {
        if (item.sub) {
            FillQMenu(menuBar->addMenu(Q(item.text)), item.sub.get());
        } else if (!(item.flags & MF_SEPARATOR)) {
            QAction* a = menuBar->addAction(Q(item.text));
            a->setData(item.id);
        }
    }
    // Every command of the menu bar reaches the dialog as WM_COMMAND.
    QObject::connect(menuBar, &QMenuBar::triggered, this, [this](QAction* a) {
        // Only actions carrying an ID send a command, with code 0 and no control, as a menu
        // command does.
        if (a->data().isValid())
            SendMessageA(H(this), WM_COMMAND, MAKEWPARAM(a->data().toUInt(), 0), 0);
    });
}

QWidget* DialogHost::ControlById(int id) const {
    // Linear search; the first match wins, and null means no such ID.
    for (QWidget* w : controls)
        if (HostBase* h = HostOf(w); h && h->ctrlId == id)
            return w;
    return nullptr;
}

// Qt's reject and accept become IDCANCEL and IDOK clicks, so the message map decides; the dialog
// closes only through EndDialog.
void DialogHost::reject() { SendCommand(this, IDCANCEL, BN_CLICKED, ControlById(IDCANCEL)); }

void DialogHost::accept() { SendCommand(this, IDOK, BN_CLICKED, ControlById(IDOK)); }

void DialogHost::keyPressEvent(QKeyEvent* e) {
    // Alt+Space opens the system menu (the window manager's title bar
    // knows nothing of it); its items arrive as WM_SYSCOMMAND.
    if (e->key() == Qt::Key_Space && e->modifiers() == Qt::AltModifier && FindMenu(systemMenu)) {
        // With TPM_RETURNCMD the chosen command is returned, and 0 means the menu was dismissed.
        const UINT command = RunPopupMenu(FindMenu(systemMenu), mapToGlobal(QPoint(0, 0)), H(this), TPM_RETURNCMD);
        if (command)
            SendMessageA(H(this), WM_SYSCOMMAND, command, 0);
        return;
    }
    // Any modifier other than keypad or Shift gets default handling, so Ctrl+Enter does not press
    // the default button.
    if (e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
        QWidget::keyPressEvent(e);
        return;
    }
    switch (e->key()) {
    case Qt::Key_Escape:
        reject();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // A focused push button takes Enter; else the default button's
        // command is sent, unless that button is disabled.
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget()); focused && focused->isEnabled()) {
            focused->click();
            return;
        }
        QWidget* def = ControlById(defId);
        // With no control for defId, the command is still sent with a null control.
        if (def && !def->isEnabled())
            return;
        SendCommand(this, defId, BN_CLICKED, def);
        return;
    }
    default:
        QWidget::keyPressEvent(e);
    }
}

// EndDialog sets ending around done() or hide(), and only that close is allowed through.
void DialogHost::closeEvent(QCloseEvent* e) {
    if (ending) {
        e->accept();
        return;
    }
    // The title bar's close: the system command SC_CLOSE, handled after
    // the close event is over.
    e->ignore();
    // The QPointer drops the posted command if the dialog is gone by the time it runs.
    QPointer<QWidget> self(this);
    PostAction(this, [self] {
        if (self)
            SendMessageA(H(self.data()), WM_SYSCOMMAND, SC_CLOSE, 0);
    });
}

// Null for handles whose host is not a dialog.
DialogHost* DialogHostOf(HWND h) { return dynamic_cast<DialogHost*>(HostOf(h)); }

// Builds the dialog window of the template and attaches `owner` to it.
DialogHost* BuildDialog(CDialog* owner, const lumetra::res::DialogTemplate* t, QWidget* parent) {
    auto* dlg = new DialogHost(parent);
    dlg->tmpl = t;
    dlg->winStyle = t->style;
    dlg->winExStyle = t->exStyle;
    // Every dialog has a title bar; the close and min/max buttons follow the template's style
    // bits.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (t->style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (t->style & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    if (t->style & WS_MAXIMIZEBOX)
        flags |= Qt::WindowMaximizeButtonHint;
    dlg->setWindowFlags(flags);
    dlg->setWindowTitle(Q(t->caption));
    dlg->font = DialogFont(t->fontFace, t->pointSize);
    dlg->setFont(dlg->font);
    // Every dialog-unit conversion uses these units, so the font must be set before any control is
    // placed.
    dlg->units = DialogBaseUnits(dlg->font);
    if (t->style & WS_SYSMENU)
        dlg->ResetSystemMenu();
    if (t->menuId) {
        if (const lumetra::res::Menu* m = lumetra::res::FindMenu(t->menuId)) {
            dlg->menu = NewMenu(BuildMenu(m->items));
            dlg->RebuildMenuBar();
            // Set before the controls are created, because ItemRect adds it to each y.
            dlg->menuBarHeight = dlg->menuBar->sizeHint().height();
        }
    }
    // A template of 200×100 with units of 6×13 gives a client area of 300×163, plus the menu bar.
    const QSize client(MulDiv(t->cx, dlg->units.cx, 4), MulDiv(t->cy, dlg->units.cy, 8));
    if (dlg->menuBar)
        dlg->menuBar->setGeometry(0, 0, client.width(), dlg->menuBarHeight);
    const QSize size(client.width(), client.height() + dlg->menuBarHeight);
    // Only WS_THICKFRAME dialogs can be resized.
    if (t->style & WS_THICKFRAME)
        dlg->resize(size);
    else
        dlg->setFixedSize(size);

    // Tab order follows the template order of the WS_TABSTOP items.
    QWidget* previousTab = nullptr;
    for (const auto& item : t->items) {
        QWidget* w = CreateControl(dlg, item);
        dlg->controls.push_back(w);
        if (item.style & WS_TABSTOP) {
            if (previousTab)
                QWidget::setTabOrder(previousTab, w);
            previousTab = w;
        }
    }
    // The owner's handle now names this widget; DoModal and Create refuse an owner that already
    // has a window.
    dlg->cwnd = owner;
    dlg->ownedByCwnd = true;
    owner->m_hWnd = H(dlg);
    WndAccess::State(owner).dlgTemplate = t;
    return dlg;
}

}  // namespace lumetra_ui

// ---- CDialog ------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() = default;

// The template ID is kept in m_nIDHelp, which DoModal uses to look the template up.
CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd) {
    m_lpszTemplateName = MAKEINTRESOURCE(nIDTemplate);
}

CDialog::CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd)
    : m_lpszTemplateName(lpszTemplateName), m_pParentWnd(pParentWnd) {
    // A named template leaves m_nIDHelp as it was, and DoModal looks templates up only by that ID.
    if (IS_INTRESOURCE(lpszTemplateName))
        m_nIDHelp = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(lpszTemplateName));
}

CDialog::~CDialog() {
    if (m_hWnd)
        DestroyWindow();
}

namespace {

// Picks the owner in order: the given parent, then the active modal dialog, then the main window,
// skipping this dialog itself. Null gives a top-level dialog.
QWidget* OwnerWidget(CDialog* dlg) {
    CWnd* owner = dlg->m_pParentWnd;
    if (!owner) {
        if (CDialog* modal = lumetra::testseam::ActiveModalDialog(); modal && modal != dlg)
            owner = modal;
        else if (CWnd* main = AfxGetMainWnd(); main && main != dlg)
            owner = main;
    }
    HostBase* host = owner ? HostOf(owner->m_hWnd) : nullptr;
    return host ? host->widget->window() : nullptr;
}

}  // namespace

INT_PTR CDialog::DoModal() {
    const lumetra::res::DialogTemplate* t = lumetra::res::FindDialog(m_nIDHelp);
    // Returns -1 with no template, with a window already attached, or when the application cannot
    // start.
    if (!t || m_hWnd || !EnsureApplication())
        return -1;
    DialogHost* dlg = BuildDialog(this, t, OwnerWidget(this));
    WndState& state = WndAccess::State(this);
    state.ended = false;
    state.modalResult = -1;
    seam::PushModal(this);
    BOOL setFocus = OnInitDialog();
    // OnInitDialog may end the dialog or replace its window; in either case the modal loop is
    // skipped.
    if (!state.ended && HostOf(m_hWnd) == dlg) {
        if (setFocus)
            dlg->FocusNext();
        if (auto callback = seam::TakeDialogCallback(m_nIDHelp)) {
            // A zero-delay timer runs the callback inside exec, after the dialog is shown.
            QTimer::singleShot(0, dlg, [this, callback] { callback(*this); });
        }
        state.inModal = true;
        dlg->exec();
        state.inModal = false;
    }
    // The result is -1 unless EndDialog ran.
    seam::PopModal(this);
    const int result = state.modalResult;
    // The window is gone when DoModal returns, so the member variables hold its only results.
    DestroyWindow();
    return result;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    const lumetra::res::DialogTemplate* t = lumetra::res::FindDialog(nIDTemplate);
    if (!t || m_hWnd || !EnsureApplication())
        return FALSE;
    m_nIDHelp = nIDTemplate;
    m_pParentWnd = pParentWnd;
    DialogHost* dlg = BuildDialog(this, t, OwnerWidget(this));
    WndAccess::State(this).ended = false;
    OnInitDialog();
    // A modeless dialog is shown only when its template has WS_VISIBLE. The return of OnInitDialog
    // is ignored, so focus is not set.
    if (HostOf(m_hWnd) == dlg && (t->style & WS_VISIBLE))
        dlg->show();
    return TRUE;
}

void CDialog::EndDialog(int nResult) {
    WndState& state = WndAccess::State(this);
    // The result and the ended flag are set first, so DoModal sees them even when EndDialog is
    // called inside OnInitDialog, before exec.
    state.modalResult = nResult;
    state.ended = true;
    if (DialogHost* dlg = DialogHostOf(m_hWnd)) {
        // Marks the close as intended, so closeEvent accepts it and does not turn it into
        // SC_CLOSE.
        dlg->ending = true;
        if (state.inModal)
            dlg->done(nResult);
        else
            dlg->hide();
        dlg->ending = false;
    }
}

BOOL CDialog::OnInitDialog() {
    // Fills the controls from the members.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // A failed exchange keeps the dialog open.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::SetDefID(UINT nID) {
    DialogHost* dlg = DialogHostOf(m_hWnd);
    if (!dlg)
        return;
    if (auto* old = qobject_cast<QPushButton*>(dlg->ControlById(dlg->defId)))
        old->setDefault(false);
    // defId changes even when no control has that ID.
    dlg->defId = static_cast<int>(nID);
    if (auto* now = qobject_cast<QPushButton*>(dlg->ControlById(dlg->defId)))
        now->setDefault(true);
}

DWORD CDialog::GetDefID() const {
    DialogHost* dlg = DialogHostOf(m_hWnd);
    // The ID goes in the low word and DC_HASDEFID in the high word.
    return dlg ? MAKELONG(dlg->defId, DC_HASDEFID) : 0;
}

void CDialog::GotoDlgCtrl(CWnd* pWndCtrl) {
    // A null control is ignored.
    if (pWndCtrl)
        ::SetFocus(pWndCtrl->m_hWnd);
}

void CDialog::NextDlgCtrl() const {
    if (DialogHost* dlg = DialogHostOf(m_hWnd))
        dlg->FocusNext();
}
