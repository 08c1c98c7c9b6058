// The UI tests run real widgets on Qt's offscreen platform, with the test
// seam answering boxes and dialogs. One application object, as a program
// has; the tests of a process without any (NoApplication.*) run in a
// process of their own.
#include <QApplication>

#include <cstdlib>

#include <gtest/gtest.h>

#include <afxwin.h>
#include <lumetra_testseam.h>

#include "ui_test_app.h"

BOOL CUiTestApp::InitInstance() { return initInstance ? initInstance() : FALSE; }

int CUiTestApp::ExitInstance() {
    exitInstanceCalled = true;
    return exitCode >= 0 ? exitCode : CWinApp::ExitInstance();
}

CUiTestApp theApp;

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    lumetra::testseam::Enable();
    if (std::getenv("LUMETRA_UI_TEST_NO_APPLICATION"))
        return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
