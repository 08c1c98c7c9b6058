// The Qt widget classes behind windows: each is a Qt widget with the
// per-window record of HostBase, and sends its events through the window's
// message map.
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "ui_internal.h"

namespace lumetra_ui {

template <class Base>
class Hosted : public Base, public HostBase {
public:
    template <class... A>
    explicit Hosted(A&&... args) : Base(std::forward<A>(args)...), HostBase(this) {}

protected:
    bool event(QEvent* e) override {
        return RouteEvent(e, [&] { return Base::event(e); }) || Base::event(e);
    }
};

using ButtonHost = Hosted<QPushButton>;
using CheckBoxHost = Hosted<QCheckBox>;
using RadioHost = Hosted<QRadioButton>;
using GroupBoxHost = Hosted<QGroupBox>;
using EditHost = Hosted<QLineEdit>;
using LabelHost = Hosted<QLabel>;

// The list view: the client area is the viewport (below the header).
class ListHost : public Hosted<QTreeWidget> {
public:
    explicit ListHost(QWidget* parent);
    QWidget* Surface() override { return viewport(); }

    HIMAGELIST smallImages = nullptr;
    unsigned syncedGeneration = ~0u;
    DWORD extendedStyle = 0;
    // Gives every row the picture of its image index.
    void SyncIcons(bool force = false);
    QTreeWidgetItem* Row(int index) const;
    int RowCount() const { return topLevelItemCount(); }

protected:
    bool viewportEvent(QEvent* e) override;
};

// A dialog's top-level window, built from its template.
class DialogHost : public Hosted<QDialog> {
public:
    explicit DialogHost(QWidget* parent);
    ~DialogHost() override;

    const lumetra::res::DialogTemplate* tmpl = nullptr;
    BaseUnits units;
    QFont font;
    QMenuBar* menuBar = nullptr;
    HMENU menu = nullptr;          // the menu bar's menu (owned)
    HMENU systemMenu = nullptr;    // owned; NULL without WS_SYSMENU
    int menuBarHeight = 0;
    int defId = IDOK;
    bool ending = false;           // EndDialog closes the window
    std::vector<QWidget*> controls;  // in template order

    QRect ClientRect() override;
    QPoint ClientOrigin() override { return QPoint(0, menuBarHeight); }
    // Builds the standard system menu (Move, Close).
    void ResetSystemMenu();
    void RebuildMenuBar();
    QWidget* ControlById(int id) const;
    void FocusNext() { focusNextChild(); }

    void reject() override;        // Escape: IDCANCEL
    void accept() override;        // not used by Qt here; IDOK

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
};

}  // namespace lumetra_ui
