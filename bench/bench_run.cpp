// Benchmark of a conversion run: ten office documents (two each of .docx,
// .xlsx, .pptx, .rtf and .hwp, Latin and Korean text, made at the start)
// dropped on the real main dialog (offscreen) and converted by Start with an
// open password, so every row prints, goes through Ghostscript, is stamped
// and is encrypted. The product is set up for real in a scratch platform
// root. Reported per document: the time of printing, Ghostscript, stamping,
// encryption and the run's fixed pauses, and stamping plus encryption as a
// share of the document's time (target: at most 10%).
//
// Usage: bench_run  (needs LibreOffice; QT_QPA_PLATFORM defaults to offscreen)
#include <QApplication>

#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include <lumetra_testseam.h>

#include "RunTimes.h"
#include "VemoConverterDlg.h"
#include "office_test_support.h"
#include "resource.h"
#include "test_support.h"

namespace seam = lumetra::testseam;

namespace {

bool SetUpProduct(const testsupport::TempDir& dir)
{
    setenv("LUMETRA_PLATFORM_ROOT", dir.file("platform").c_str(), 1);
    auto setup = testsupport::RunProcess({"env", "LUMETRA_PRODUCT_DIR=" + dir.file("product"), "bash",
                                          testsupport::SourceDir() + "/scripts/setup-product.sh",
                                          testsupport::BinaryDir()});
    if (setup.exitCode != 0)
        std::fprintf(stderr, "set-up failed:\n%s%s", setup.out.c_str(), setup.err.c_str());
    return setup.exitCode == 0;
}

std::vector<std::string> MakeDocuments(const testsupport::TempDir& dir)
{
    std::vector<std::string> documents;
    for (int copy = 0; copy < 2; ++copy) {
        std::string folder = dir.file("documents" + std::to_string(copy));
        testsupport::RunProcess({"mkdir", "-p", folder});
        for (const char* kind : {"docx", "xlsx", "pptx", "rtf", "hwp"})
            documents.push_back(officetest::MakeDocument(kind, folder, dir.file("profile")));
    }
    return documents;
}

std::string Extension(const std::string& path)
{
    return path.substr(path.rfind('.'));
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (!testsupport::HaveTool("soffice")) {
        std::fprintf(stderr, "bench_run needs LibreOffice\n");
        return 1;
    }
    testsupport::TempDir dir;
    if (!SetUpProduct(dir))
        return 1;
    std::vector<std::string> documents = MakeDocuments(dir);

    seam::Enable();
    ConversionRunTimes times;
    std::vector<std::string> statuses;
    CVemoConverterDlg dlg;
    seam::OnDialogOpen(IDD_VEMOCONVERTER_DIALOG, [&](CDialog& opened) {
        HWND hwnd = dlg.GetSafeHwnd();
        seam::DropFiles(seam::Control(hwnd, IDC_LIST_JOBS), documents);
        seam::Type(hwnd, IDC_EDIT_OPEN_PASSWORD, "open");
        SetConversionRunTimes(&times);
        seam::Click(hwnd, IDC_BTN_START);
        SetConversionRunTimes(nullptr);
        for (const auto& row : seam::ListRows(seam::Control(hwnd, IDC_LIST_JOBS)))
            statuses.push_back(row.at(1));
        opened.EndDialog(IDCANCEL);
    });
    dlg.DoModal();

    std::printf("%-8s %-10s %8s %8s %8s %8s %8s %8s %8s\n", "document", "status", "print", "gs", "stamp",
                "encrypt", "pauses", "total", "st+enc%");
    ConversionRowTimes sum;
    double worstShare = 0;
    for (size_t i = 0; i < times.rows.size(); ++i) {
        const ConversionRowTimes& row = times.rows[i];
        double share = 100.0 * (row.stamp + row.encrypt) / row.total;
        worstShare = share > worstShare ? share : worstShare;
        std::printf("%-8s %-10s %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %7.2f%%\n", Extension(row.source).c_str(),
                    i < statuses.size() ? statuses[i].c_str() : "?", row.print, row.ghostscript, row.stamp,
                    row.encrypt, row.pauses, row.total, share);
        sum.print += row.print;
        sum.ghostscript += row.ghostscript;
        sum.stamp += row.stamp;
        sum.encrypt += row.encrypt;
        sum.pauses += row.pauses;
        sum.total += row.total;
    }
    const double n = times.rows.empty() ? 1 : double(times.rows.size());
    std::printf("%-8s %-10s %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %7.2f%%\n", "mean", "", sum.print / n,
                sum.ghostscript / n, sum.stamp / n, sum.encrypt / n, sum.pauses / n, sum.total / n,
                100.0 * (sum.stamp + sum.encrypt) / sum.total);
    std::printf("stamping + encryption: %.2f%% of the per-document time on average, %.2f%% at worst "
                "(target <= 10%%)\n",
                100.0 * (sum.stamp + sum.encrypt) / sum.total, worstShare);
    return times.rows.size() == documents.size() ? 0 : 1;
}
