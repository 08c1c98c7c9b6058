// CFileDialog: the open-file dialog.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <afxdlgs.h>
#include <cstring>

#include "ui_internal.h"

using namespace lumetra_ui;

IMPLEMENT_DYNAMIC(CCommonDialog, CDialog)
IMPLEMENT_DYNAMIC(CFileDialog, CCommonDialog)

namespace {

// MFC's "Text|patterns|...||" as Qt's "Text (patterns);;...".
QString QtFilter(const std::string& mfc) {
    // Splits the MFC filter on '|' into alternating display text and pattern list; for
    // "Logs|*.log;*.txt||" the loop yields "Logs (*.log *.txt)".
    QStringList parts = Q(mfc).split('|');
    QStringList filters;
    // Parts are read two at a time; a lone trailing part without its pattern is dropped, and the
    // empty text made by the closing "||" ends the loop.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        QString patterns = parts[i + 1];
        // Qt separates the patterns of one filter with spaces where MFC uses ';'.
        patterns.replace(';', ' ');
        filters << parts[i] + " (" + patterns + ")";
    }
    return filters.join(";;");
}

}  // namespace

// Keeps its own copies of the default extension, filter and name buffer because m_ofn points into
// them; the last two arguments are ignored.
CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags,
                         LPCTSTR lpszFilter, CWnd* pParentWnd, DWORD, BOOL)
    : CCommonDialog(pParentWnd), openDialog_(bOpenFileDialog), file_(MAX_PATH, '\0') {
    m_ofn = OPENFILENAMEA{};
    m_ofn.lStructSize = sizeof(OPENFILENAMEA);
    m_ofn.Flags = dwFlags | OFN_EXPLORER | OFN_ENABLESIZING;
    if (lpszDefExt) {
        defExt_ = lpszDefExt;
        m_ofn.lpstrDefExt = defExt_.c_str();
    }
    if (lpszFilter) {
        filter_ = lpszFilter;
        for (char& c : filter_)   // MFC's '|' separators become NULs
            if (c == '|')
                c = '\0';
        m_ofn.lpstrFilter = filter_.c_str();
        // Index 1 selects the first filter pair, as OPENFILENAME counts filters from one.
        m_ofn.nFilterIndex = 1;
    }
    if (lpszFileName)
        CopyOut(lpszFileName, file_.data(), static_cast<int>(file_.size()));
    m_ofn.lpstrFile = file_.data();
    m_ofn.nMaxFile = static_cast<DWORD>(file_.size());
}

CFileDialog::~CFileDialog() = default;

INT_PTR CFileDialog::DoModal() {
    // Rebuilds the '|' form that QtFilter and the recorder take, from the NUL-separated copy kept
    // for m_ofn.
    std::string mfcFilter = filter_;
    for (char& c : mfcFilter)
        if (c == '\0')
            c = '|';
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : m_ofn.hwndOwner;
    const std::string title = m_ofn.lpstrTitle ? m_ofn.lpstrTitle : "";
    const QString initialDir = m_ofn.lpstrInitialDir ? Q(m_ofn.lpstrInitialDir) : QDir::currentPath();

    std::optional<std::string> typed;
    // When seam is on, no dialog appears: the call is recorded and the answer is taken from seam;
    // without a queued one, typed stays empty and the call cancels.
    if (seam::On()) {
        seam::RecordFileDialog(owner, mfcFilter, defExt_, title);
        if (!seam::TakeFileDialogAnswer(&typed))
            seam::Complain("file dialog shown without a queued answer: cancelled");
    } else {
        if (!EnsureApplication())
            return IDCANCEL;
        QFileDialog dialog(IsLiveWindow(owner) ? W(owner) : nullptr, Q(title), initialDir, QtFilter(mfcFilter));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(openDialog_ ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        // Only OFN_FILEMUSTEXIST limits the choice to existing files; saving and plain opening
        // accept any name.
        dialog.setFileMode((m_ofn.Flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        if (file_[0])
            dialog.selectFile(Q(file_.data()));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            typed = U(dialog.selectedFiles().first());
    }
    // Cancelling or an empty answer leaves file_ and chosen_ as they were.
    if (!typed || typed->empty())
        return IDCANCEL;

    QString path = Q(*typed);
    // With initial folder /home/u, default extension "txt" and answer "notes", the path becomes
    // /home/u/notes.txt; an absolute answer keeps its own folder.
    QFileInfo info(QDir(initialDir), path);
    // A name typed without extension gets the default one (its first three
    // characters), as the system does.
    if (!defExt_.empty() && info.suffix().isEmpty() && !info.isDir())
        path = info.absoluteFilePath() + "." + Q(defExt_).left(3);
    else
        path = info.absoluteFilePath();
    const std::string chosen = U(QDir::cleanPath(path));
    // A cleaned path of MAX_PATH bytes or more leaves earlier results unchanged.
    if (chosen.size() + 1 > file_.size())
        return IDCANCEL;   // the caller's buffer cannot hold it
    chosen_ = chosen;
    CopyOut(chosen_, file_.data(), static_cast<int>(file_.size()));
    // For "/a/b.txt" the offset is 3 and the extension index 5; a dot only in a folder name, as in
    // "/a.d/b", gives the path's length.
    const std::string::size_type slash = chosen_.rfind('/');
    m_ofn.nFileOffset = static_cast<WORD>(slash == std::string::npos ? 0 : slash + 1);
    const std::string::size_type dot = chosen_.rfind('.');
    m_ofn.nFileExtension =
        static_cast<WORD>(dot != std::string::npos && dot > m_ofn.nFileOffset ? dot + 1 : chosen_.size());
    return IDOK;
}

CString CFileDialog::GetPathName() const { return CString(chosen_); }

CString CFileDialog::GetFileName() const {
    const std::string::size_type slash = chosen_.rfind('/');
    return CString(slash == std::string::npos ? chosen_ : chosen_.substr(slash + 1));
}

// Only the text after the last dot counts: "a.tar.gz" gives "gz".
CString CFileDialog::GetFileExt() const {
    const std::string name = GetFileName().str();
    const std::string::size_type dot = name.rfind('.');
    return CString(dot == std::string::npos ? std::string() : name.substr(dot + 1));
}

CString CFileDialog::GetFileTitle() const {
    const std::string name = GetFileName().str();
    const std::string::size_type dot = name.rfind('.');
    return CString(dot == std::string::npos ? name : name.substr(0, dot));
}

// The folder is everything before the last '/', kept as "/" when that slash is the first
// character, so "/x" gives "/".
CString CFileDialog::GetFolderPath() const {
    const std::string::size_type slash = chosen_.rfind('/');
    return CString(slash == std::string::npos ? std::string() : chosen_.substr(0, std::max<size_t>(slash, 1)));
}
