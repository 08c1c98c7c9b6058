#include "converter_fixture.h"

#include <QApplication>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <windows.h>

namespace {

// The program's entry creates the Qt application before anything else; the
// tests construct dialogs (which load the program's drawn icon) themselves,
// so the application is made once for the whole test program first.
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (QCoreApplication::instance() == nullptr)
            app_ = new QApplication(argc_, argv_);
    }

private:
    static inline int argc_ = 1;
    static inline char arg0_[] = "converter_tests";
    static inline char* argv_[] = {arg0_, nullptr};
    static inline QApplication* app_ = nullptr;  // kept until the process ends
};

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace

void ConverterTest::SetUp()
{
    setenv("LUMETRA_PLATFORM_ROOT", root_.path().c_str(), 1);
    seam::Enable();
    seam::Reset();
    g_hwpViewerPath.Empty();
    g_gsLibPath.Empty();
    g_gsFontPath.Empty();
}

void ConverterTest::TearDown()
{
    seam::Reset();
}

void ConverterTest::SetProductValue(const char* name, const std::string& value)
{
    HKEY key = NULL;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProductRegistryKey, 0, NULL, 0,
                                             KEY_ALL_ACCESS, NULL, &key, NULL));
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.data()),
                             static_cast<DWORD>(value.size())));
    RegCloseKey(key);
}

bool ConverterTest::GetProductValue(const char* name, std::string* value)
{
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductRegistryKey, 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return false;
    DWORD size = 0;
    DWORD type = 0;
    LONG rc = RegQueryValueExA(key, name, NULL, &type, NULL, &size);
    std::vector<char> data(size + 1, '\0');
    if (rc == ERROR_SUCCESS)
        rc = RegQueryValueExA(key, name, NULL, &type, reinterpret_cast<LPBYTE>(data.data()), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ)
        return false;
    *value = data.data();
    return true;
}

void ConverterTest::InstallProduct()
{
    SetProductValue("GSLibPath", "/opt/gs/lib");
    SetProductValue("GSFontPath", "/opt/gs/fonts");
}

INT_PTR ConverterTest::RunMainDialog(const std::function<void(CVemoConverterDlg&, HWND)>& drive)
{
    CVemoConverterDlg dlg;
    seam::OnDialogOpen(IDD_VEMOCONVERTER_DIALOG, [&](CDialog& opened) {
        EXPECT_EQ(&opened, &dlg);
        drive(dlg, dlg.GetSafeHwnd());
        opened.EndDialog(IDCANCEL);
    });
    return dlg.DoModal();
}

std::string ConverterTest::MakeFile(const std::string& name)
{
    std::string path = files_.file(name);
    testsupport::WriteFile(path, "");
    return path;
}

BEGIN_MESSAGE_MAP(ThrowingBroadcastWindow, CDialog)
    ON_MESSAGE(WM_WININICHANGE, &ThrowingBroadcastWindow::OnWinIniChange)
END_MESSAGE_MAP()

ThrowingBroadcastWindow::ThrowingBroadcastWindow(int throwAt) : throwAt_(throwAt)
{
    EXPECT_TRUE(Create(IDD_ABOUTBOX));
}

ThrowingBroadcastWindow::~ThrowingBroadcastWindow()
{
    DestroyWindow();
}

LRESULT ThrowingBroadcastWindow::OnWinIniChange(WPARAM, LPARAM)
{
    if (++received_ == throwAt_)
        throw std::runtime_error("injected fault in the WIN.INI broadcast");
    return 0;
}

std::vector<std::pair<std::string, std::string>> ShownBoxTexts()
{
    std::vector<std::pair<std::string, std::string>> boxes;
    for (const seam::ShownBox& box : seam::ShownMessageBoxes())
        boxes.emplace_back(box.caption, box.text);
    return boxes;
}

FakeOpener::FakeOpener()
{
    savedPath_ = getenv("PATH") ? getenv("PATH") : "";
    record_ = bin_.file("arguments");
    std::string script = bin_.file("xdg-open");
    // Written whole under another name first, so a reader never sees half.
    testsupport::WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                       record_ + ".part\"\nmv \"" + record_ + ".part\" \"" + record_ +
                                       "\"\n");
    chmod(script.c_str(), 0755);
    setenv("PATH", (bin_.path() + ":" + savedPath_).c_str(), 1);
}

FakeOpener::~FakeOpener()
{
    setenv("PATH", savedPath_.c_str(), 1);
}

std::string FakeOpener::WaitForArguments(int milliseconds)
{
    for (int waited = 0; waited < milliseconds && !WasStarted(); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return WasStarted() ? testsupport::ReadFile(record_) : "";
}

bool FakeOpener::WasStarted() const
{
    return testsupport::FileExists(record_);
}
