// What every converter test shares: its own platform root, the product's
// registry values, the test seam switched on, and running the main dialog
// with a test driving it from inside its modal loop.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <lumetra_testseam.h>

#include "VemoConverterApp.h"
#include "VemoConverterDlg.h"
#include "test_support.h"

namespace seam = lumetra::testseam;

class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a string value under the product's key (creating the key).
    void SetProductValue(const char* name, const std::string& value);
    // Reads a string value of the product's key; false when it is missing.
    bool GetProductValue(const char* name, std::string* value);
    // The two required Ghostscript folders, so the main dialog opens
    // without messages.
    void InstallProduct();

    // Runs a fresh main dialog modally; `drive` runs inside its modal loop
    // once it is shown, then the dialog is cancelled. Returns DoModal's result.
    INT_PTR RunMainDialog(const std::function<void(CVemoConverterDlg&, HWND)>& drive);

    // Empty files to drop, made in the test's own folder.
    std::string MakeFile(const std::string& name);

    testsupport::TempDir root_;
    testsupport::TempDir files_;
};

// A stand-in for the desktop's opener (xdg-open) first on PATH while it
// lives: it writes the arguments it was started with, one a line.
class FakeOpener {
public:
    FakeOpener();
    ~FakeOpener();
    // The arguments of its first start; empty when it was not started within
    // a few seconds.
    std::string WaitForArguments(int milliseconds = 5000);
    bool WasStarted() const;

private:
    testsupport::TempDir bin_;
    std::string record_;
    std::string savedPath_;
};

// A top-level window of the test whose handler of the WM_WININICHANGE
// broadcast throws the `throwAt`-th time it gets one (counting from 1): a
// fault injected into whichever step switches or restores WIN.INI's default
// printer at that moment.
class ThrowingBroadcastWindow : public CDialog {
public:
    explicit ThrowingBroadcastWindow(int throwAt);
    ~ThrowingBroadcastWindow() override;
    int received() const { return received_; }

private:
    afx_msg LRESULT OnWinIniChange(WPARAM, LPARAM);

    int throwAt_;
    int received_ = 0;

    DECLARE_MESSAGE_MAP()
};

// The messages shown so far, as (caption, text) pairs.
std::vector<std::pair<std::string, std::string>> ShownBoxTexts();
