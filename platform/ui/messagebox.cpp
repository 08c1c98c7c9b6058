// MessageBoxA: a modal box, with or without an owner window or a running
// application.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>

#include <lumetra_testseam.h>

#include "ui_internal.h"

using namespace lumetra_ui;

namespace {

// Pairs a Win32 result id with the Qt button that stands for it.
struct BoxButton {
    int id;
    QMessageBox::StandardButton standard;
};

// Buttons are listed in their Win32 left-to-right order, which is the order that the MB_DEFBUTTONn
// bits index. MB_OK and any unknown type give a single OK.
std::vector<BoxButton> ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {{IDOK, QMessageBox::Ok}, {IDCANCEL, QMessageBox::Cancel}};
    case MB_ABORTRETRYIGNORE:
        return {{IDABORT, QMessageBox::Abort}, {IDRETRY, QMessageBox::Retry}, {IDIGNORE, QMessageBox::Ignore}};
    case MB_YESNOCANCEL:
        return {{IDYES, QMessageBox::Yes}, {IDNO, QMessageBox::No}, {IDCANCEL, QMessageBox::Cancel}};
    case MB_YESNO:
        return {{IDYES, QMessageBox::Yes}, {IDNO, QMessageBox::No}};
    case MB_RETRYCANCEL:
        return {{IDRETRY, QMessageBox::Retry}, {IDCANCEL, QMessageBox::Cancel}};
    default:
        return {{IDOK, QMessageBox::Ok}};
    }
}

// What closing the box (Escape, the title bar) answers; 0 when it cannot be
// closed that way.
int CloseAnswer(const std::vector<BoxButton>& buttons) {
    // MB_OKCANCEL closes as IDCANCEL and MB_OK as IDOK. MB_YESNO and MB_ABORTRETRYIGNORE have no
    // Cancel and more than one button, so they give 0.
    for (const BoxButton& b : buttons)
        if (b.id == IDCANCEL)
            return IDCANCEL;
    return buttons.size() == 1 ? buttons[0].id : 0;
}

QMessageBox::Icon IconOf(UINT type) {
    // Icon bits other than these four show no icon.
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

}  // namespace

int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    const std::string text = lpText ? lpText : "";
    // A null caption shows as "Error".
    const std::string caption = lpCaption ? lpCaption : "Error";
    const std::vector<BoxButton> buttons = ButtonsOf(uType);
    const int closeAnswer = CloseAnswer(buttons);
    // A null or destroyed owner gives an unowned box.
    HWND owner = IsLiveWindow(hWnd) ? hWnd : nullptr;

    if (seam::On()) {
        // As a shown box would, the first box of a program without windows
        // starts the application.
        if (DisplayAvailable())
            EnsureApplication();
        int answer = lumetra::testseam::kCloseBox;
        const bool answered = seam::TakeMessageBoxAnswer(&answer);
        if (!answered)
            seam::Complain("message box \"" + text + "\" shown without a queued answer: closed");
        int result = 0;
        // A queued answer counts only if it is one of this box's buttons. Otherwise it is reported
        // and handled as a close.
        if (answer != lumetra::testseam::kCloseBox) {
            for (const BoxButton& b : buttons)
                if (b.id == answer)
                    result = answer;
            if (!result)
                seam::Complain("answer " + std::to_string(answer) + " is not a button of box \"" + text + "\"");
        }
        if (!result) {
            // For MB_YESNO with nothing queued, the close answer is 0, so the result is IDNO, the
            // last button, and a complaint is logged.
            result = closeAnswer ? closeAnswer : buttons.back().id;
            if (!closeAnswer)
                seam::Complain("box \"" + text + "\" cannot be closed; answered with its last button");
        }
        seam::RecordMessageBox(owner, text, caption, uType, result, answered);
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();   // a box's loop dispatches what waits
        return result;
    }

    // Without any display the text goes to the standard error stream.
    QApplication* app = DisplayAvailable() ? EnsureApplication() : nullptr;
    // Without a display, nothing is shown. The result is the close answer, or else the first
    // button, so MB_YESNO gives IDYES.
    if (!app) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return closeAnswer ? closeAnswer : buttons.front().id;
    }

    QMessageBox box(IconOf(uType), Q(caption), Q(text), QMessageBox::NoButton, owner ? W(owner) : nullptr);
    box.setTextFormat(Qt::PlainText);   // paths and names are never markup
    std::vector<std::pair<QAbstractButton*, int>> made;
    for (const BoxButton& b : buttons)
        made.emplace_back(box.addButton(b.standard), b.id);
    // MB_DEFBUTTON2 selects the second button and MB_DEFBUTTON3 the third. An index past the
    // buttons, such as MB_DEFBUTTON3 on MB_OKCANCEL, leaves Qt's default.
    const size_t def = (uType & MB_DEFMASK) == MB_DEFBUTTON2 ? 1 : (uType & MB_DEFMASK) == MB_DEFBUTTON3 ? 2 : 0;
    if (def < made.size())
        box.setDefaultButton(static_cast<QPushButton*>(made[def].first));
    // Escape maps to a button only when the box has a close answer.
    for (const auto& [button, id] : made)
        if (id == closeAnswer)
            box.setEscapeButton(button);
    if (uType & (MB_SYSTEMMODAL | MB_TOPMOST))
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const auto& [button, id] : made)
        if (button == clicked)
            return id;
    // Reached when no listed button was clicked; the answer falls back as it does without a
    // display.
    return closeAnswer ? closeAnswer : buttons.front().id;
}
