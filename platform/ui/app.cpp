// The application object, the program's start-up and the message pump.
#include <QAbstractEventDispatcher>
#include <QApplication>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <unistd.h>

#include <lumetra_platform.h>

#include "ui_internal.h"

namespace lumetra_ui {
namespace {

CWinApp* g_app = nullptr;     // the one application object (AfxGetApp)
bool g_quitPosted = false;    // WM_QUIT waits
int g_quitCode = 0;
// Counts nested Run loops; destroying the main window posts WM_QUIT only while at least one is
// running.
int g_runDepth = 0;

// The executable's file name without directories and without its last extension, so
// /usr/bin/viewer.bin gives viewer; a leading dot is kept whole, and "program" is the answer when
// /proc/self/exe cannot be read.
std::string ExecutableName() {
    char path[PATH_MAX];
    // readlink does not end the text with a NUL, so one byte is kept free for it.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "program";
    path[n] = '\0';
    std::string name(path);
    std::string::size_type slash = name.rfind('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    std::string::size_type dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

// One argument as a Windows command line writes it: quoted only when it
// must be.
std::string QuoteArgument(const std::string& arg) {
    // Example: file.txt passes unchanged, while my file, an empty argument or one containing a
    // quote goes through QuoteCommandLineArgument.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
        return arg;
    return platform::QuoteCommandLineArgument(arg);
}

}  // namespace

// Once a Qt application exists, only a QApplication counts as a display; before that, any one of
// the three environment variables is taken as one.
bool DisplayAvailable() {
    if (QCoreApplication::instance())
        return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    return std::getenv("QT_QPA_PLATFORM") || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

// Answers null when a non-GUI application already exists or when no display is available; the
// missing display is reported on stderr once per process.
QApplication* EnsureApplication() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return app;
    if (QCoreApplication::instance())
        return nullptr;   // a non-GUI application runs: no windows possible
    if (!DisplayAvailable()) {
        static bool told = false;
        if (!told)
            std::fprintf(stderr, "no display: windows cannot be shown\n");
        told = true;
        return nullptr;
    }
    // Created on first use and kept until the process ends (Qt keeps
    // references to argc and argv).
    static int argc = 1;
    static char arg0[] = "lumetra";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// The m_ pointers point into the object's own strings, so they are set again after each
// assignment, which may move that storage.
void WndAccess::SetCmdLine(CWinApp* app, const std::string& exe, const std::string& cmdLine) {
    app->exeName_ = exe;
    app->m_pszExeName = app->exeName_.c_str();
    app->cmdLine_ = cmdLine;
    app->m_lpCmdLine = app->cmdLine_.data();
}

// Destroying the main window clears m_pMainWnd, and inside Run it also posts a quit with code 0 so
// that the loop ends.
void WndAccess::AfterDestroy(CWnd* w) {
    if (g_app && g_app->m_pMainWnd == w) {
        g_app->m_pMainWnd = nullptr;
        if (g_runDepth > 0)
            PostQuitMessage(0);
    }
}

// Consumes a pending quit: it hands out the code and clears the flag, so the next loop does not
// stop at once.
bool TakeQuit(int* code) {
    if (!g_quitPosted)
        return false;
    g_quitPosted = false;
    if (code)
        *code = g_quitCode;
    return true;
}

bool QuitPosted() { return g_quitPosted; }

}  // namespace lumetra_ui

using namespace lumetra_ui;

// Only a flag and a code are stored, so a second call made before the quit is taken overwrites the
// code.
void PostQuitMessage(int nExitCode) {
    g_quitPosted = true;
    g_quitCode = nExitCode;
    if (QCoreApplication::instance())
        PostAction(nullptr, [] {});   // wakes a waiting loop
}

// Only WM_QUIT or WM_NULL is ever reported, since Qt dispatches other events itself during
// processEvents; the filter arguments are ignored. Without PM_REMOVE the quit stays pending for
// the next call.
BOOL PeekMessageA(LPMSG lpMsg, HWND, UINT, UINT, UINT wRemoveMsg) {
    bool waiting = g_quitPosted;
    if (!waiting && QCoreApplication::instance()) {
        if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance())
            waiting = d->processEvents(QEventLoop::AllEvents);
    }
    if (lpMsg) {
        *lpMsg = MSG{};
        lpMsg->message = g_quitPosted ? WM_QUIT : WM_NULL;
        lpMsg->wParam = g_quitPosted ? static_cast<WPARAM>(g_quitCode) : 0;
    }
    if ((wRemoveMsg & PM_REMOVE) && g_quitPosted)
        g_quitPosted = false;
    return waiting ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

// Messages from PeekMessageA carry no window, so they are never dispatched; only a MSG filled in
// by the caller with a window reaches SendMessageA.
LRESULT DispatchMessageA(const MSG* lpMsg) {
    if (!lpMsg || !lpMsg->hwnd || lpMsg->message == WM_NULL)
        return 0;
    return SendMessageA(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

// ---- CWinThread / CWinApp -------------------------------------------------------

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

BOOL CWinThread::InitInstance() { return FALSE; }

// The code of the last PostQuitMessage, or 0 if none was posted, so Run and AfxWinMain return it
// as the program's result.
int CWinThread::ExitInstance() { return g_quitCode; }

BOOL CWinThread::PreTranslateMessage(MSG*) { return FALSE; }

BOOL CWinThread::PumpMessage() {
    if (TakeQuit(nullptr))
        return FALSE;
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return TRUE;
}

// Without a Qt application, Run returns at once; in either case the pending quit is consumed
// before ExitInstance reads its code.
int CWinThread::Run() {
    ++g_runDepth;
    if (QCoreApplication::instance()) {
        while (!QuitPosted())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    TakeQuit(nullptr);
    --g_runDepth;
    return ExitInstance();
}

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR lpszAppName) {
    if (lpszAppName) {
        appName_ = lpszAppName;
        m_pszAppName = appName_.c_str();
    }
    exeName_ = ExecutableName();
    m_pszExeName = exeName_.c_str();
    m_lpCmdLine = cmdLine_.data();
    // Only the first application object constructed becomes the one returned by AfxGetApp.
    if (!g_app)
        g_app = this;
}

CWinApp::~CWinApp() {
    if (g_app == this)
        g_app = nullptr;
}

BOOL CWinApp::InitApplication() { return TRUE; }

void CWinApp::OnHelp() {}   // the programs have no help file

HICON CWinApp::LoadIconA(UINT nIDResource) const {
    return ::LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCE(nIDResource));
}

HICON CWinApp::LoadIconA(LPCTSTR lpszResourceName) const {
    return ::LoadIconA(AfxGetInstanceHandle(), lpszResourceName);
}

HICON CWinApp::LoadStandardIcon(LPCTSTR lpszIconName) const { return ::LoadIconA(nullptr, lpszIconName); }

CWinApp* AfxGetApp() { return g_app; }

CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

LPCTSTR AfxGetAppName() {
    if (!g_app)
        return "";
    if (!g_app->m_pszAppName) {
        // The title string of the program's resources, else its file name.
        const char* title = lumetra::res::FindString(AFX_IDS_APP_TITLE);
        g_app->m_pszAppName = title ? title : g_app->m_pszExeName;
    }
    return g_app->m_pszAppName;
}

// The program's own module: a fixed non-NULL value, so that resource
// functions can tell it from the system (NULL).
HINSTANCE AfxGetInstanceHandle() { return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(0x400000)); }

HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }

void AfxEnableControlContainer() {}

// Order: the QApplication, then a command line built from the quoted arguments after argv[0], then
// InitApplication, InitInstance and Run; a failed InitInstance destroys any main window and
// returns ExitInstance's code.
int AfxWinMain(int argc, char** argv) {
    // Without a display the program still runs: its message boxes go to the
    // standard error stream and its dialogs cannot open.
    std::optional<QApplication> app;
    if (DisplayAvailable()) {
        app.emplace(argc, argv);
        // Keeps Qt from ending the loop on its own, so quitting happens only through
        // PostQuitMessage.
        app->setQuitOnLastWindowClosed(false);
    }
    CWinApp* theApp = AfxGetApp();
    if (!theApp) {
        std::fprintf(stderr, "%s: no application object\n", argc > 0 ? argv[0] : "program");
        return -1;
    }
    std::string cmdLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            cmdLine += ' ';
        cmdLine += QuoteArgument(argv[i]);
    }
    WndAccess::SetCmdLine(theApp, theApp->m_pszExeName ? theApp->m_pszExeName : "", cmdLine);
    // Fixes the name now, after SetCmdLine has re-pointed m_pszExeName, so a name taken from the
    // executable points at the current string.
    AfxGetAppName();

    if (!theApp->InitApplication())
        return -1;
    if (!theApp->InitInstance()) {
        if (theApp->m_pMainWnd)
            theApp->m_pMainWnd->DestroyWindow();
        return theApp->ExitInstance();
    }
    return theApp->Run();
}

// ---- Message boxes of the application --------------------------------------------

int AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT) {
    // MFC's choice of icon when the caller gives none.
    if ((nType & MB_ICONMASK) == 0) {
        // Example: MB_YESNO with no icon becomes MB_YESNO | MB_ICONQUESTION; other button sets
        // stay without an icon.
        switch (nType & MB_TYPEMASK) {
        case MB_OK:
        case MB_OKCANCEL:
            nType |= MB_ICONEXCLAMATION;
            break;
        case MB_YESNO:
        case MB_YESNOCANCEL:
            nType |= MB_ICONQUESTION;
            break;
        default:
            break;
        }
    }
    // The owner is the active modal dialog if there is one, else the main window, else none.
    HWND owner = nullptr;
    if (CDialog* modal = lumetra::testseam::ActiveModalDialog())
        owner = modal->m_hWnd;
    else if (CWnd* main = AfxGetMainWnd())
        owner = main->m_hWnd;
    return MessageBoxA(owner, lpszText, AfxGetAppName(), nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
    const char* text = lumetra::res::FindString(nIDPrompt);
    // A missing string shows an empty message rather than failing.
    return AfxMessageBox(text ? text : "", nType, nIDHelp);
}
