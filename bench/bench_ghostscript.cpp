// Benchmark of the Ghostscript step. A generated PostScript file (about
// 50 MB; the first argument sets the size in MB) is converted to PDF
//   - by the driver (StartGhostscript + FeedGhostscript, blocks of 65,535
//     bytes with a message pump after every read), and
//   - by the gs program with the same arguments on the same file
//     (gs -q -dBATCH <the driver's arguments> file),
// alternately, best of three each; the figure is the ratio driver / gs
// (target: at most 1.1). A traced run then measures the longest gap
// between two pumps, which must not exceed the time Ghostscript takes for
// the block handed over in that gap (plus the read of the next block).
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>

#include "GhostscriptDriver.h"
#include "VemoConverterApp.h"
#include "VemoConverterDlg.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Pages of office-like content: a heading, body text in two fonts, a table
// grid and a filled shape, until the file holds about `bytes` bytes.
void WritePostScript(const std::string& path, std::size_t bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << "%!PS-Adobe-3.0\n%%Creator: bench_ghostscript\n"
           "<< /PageSize [595 842] >> setpagedevice\n"
           "/body /Times-Roman findfont 10 scalefont def\n"
           "/bold /Helvetica-Bold findfont 16 scalefont def\n";
    std::size_t written = 0;
    for (int page = 1; written < bytes; ++page) {
        std::string p;
        p += "bold setfont 60 790 moveto (Quarterly report, page " + std::to_string(page) + ") show\n";
        p += "body setfont\n";
        for (int line = 0; line < 60; ++line) {
            p += "60 " + std::to_string(760 - line * 11) + " moveto (Line " + std::to_string(line) +
                 ": the quick brown fox jumps over the lazy dog; figures " +
                 std::to_string(page * 97 + line * 13) + " and " + std::to_string(line * 7) + ".) show\n";
        }
        p += "0.5 setlinewidth\n";
        for (int row = 0; row <= 8; ++row)
            p += "60 " + std::to_string(60 + row * 12) + " moveto 475 0 rlineto stroke\n";
        p += "0.2 0.4 0.8 setrgbcolor 420 720 moveto 60 0 rlineto 0 40 rlineto -60 0 rlineto closepath fill\n";
        p += "0 setgray showpage\n";
        out << p;
        written += p.size();
    }
}

std::size_t FileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

// Runs argv[0] from PATH with its output discarded; returns its exit status.
int Run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    // The program's entry makes the Qt application before any window (the
    // dialog's constructor loads its drawn icon); no display is needed here.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
    char pattern[] = "/tmp/bench-ghostscript-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = pattern;
    const std::string ps = dir + "/input.ps";
    const std::string driverPdf = dir + "/driver.pdf";
    const std::string gsPdf = dir + "/gs.pdf";

    // Ghostscript's own resources: the folders name nothing.
    g_gsLibPath = (dir + "/lib").c_str();
    g_gsFontPath = (dir + "/gs/fonts").c_str();

    WritePostScript(ps, megabytes * 1000 * 1000);
    std::size_t size = FileSize(ps);
    std::printf("input: %.1f MB of PostScript, %zu blocks\n", size / 1e6,
                (size + kGhostscriptBlockSize - 1) / kGhostscriptBlockSize);

    std::vector<std::string> gsArgs =
        BuildGhostscriptArguments(g_gsLibPath.GetString(), g_gsFontPath.GetString(), gsPdf.c_str());
    gsArgs[0] = "gs";
    gsArgs.insert(gsArgs.begin() + 1, {"-q", "-dBATCH"});
    gsArgs.push_back(ps);

    CVemoConverterDlg dialog;
    double bestDriver = 1e100;
    double bestGs = 1e100;
    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        if (Run(gsArgs) != 0) {
            std::fprintf(stderr, "gs failed\n");
            return 1;
        }
        double gsSeconds = SecondsSince(start);

        start = Clock::now();
        dialog.StartGhostscript(driverPdf.c_str());
        if (dialog.FeedGhostscript(ps.c_str(), driverPdf.c_str()) != 1) {
            std::fprintf(stderr, "driver feed failed\n");
            return 1;
        }
        double driverSeconds = SecondsSince(start);
        bestGs = std::min(bestGs, gsSeconds);
        bestDriver = std::min(bestDriver, driverSeconds);
        std::printf("round %d: gs %.2f s, driver %.2f s\n", round + 1, gsSeconds, driverSeconds);
    }
    std::printf("PDF sizes: driver %zu bytes, gs %zu bytes\n", FileSize(driverPdf), FileSize(gsPdf));
    std::printf("ratio driver / gs: %.3f (target <= 1.1)\n", bestDriver / bestGs);

    // Gaps between pumps, with the time Ghostscript took for each block.
    GhostscriptTrace trace;
    std::vector<Clock::time_point> pumps;
    trace.onPump = [&pumps] { pumps.push_back(Clock::now()); };
    SetGhostscriptTrace(&trace);
    dialog.StartGhostscript(driverPdf.c_str());
    dialog.FeedGhostscript(ps.c_str(), driverPdf.c_str());
    SetGhostscriptTrace(nullptr);

    // Gap i runs from the pump after read i to the pump after read i+1: it
    // holds block i in Ghostscript and the next read.
    double longestGap = 0;
    double blockOfLongestGap = 0;
    double longestOverhead = 0;
    for (std::size_t i = 0; i + 1 < pumps.size() && i < trace.blockSeconds.size(); ++i) {
        double gap = std::chrono::duration<double>(pumps[i + 1] - pumps[i]).count();
        if (gap > longestGap) {
            longestGap = gap;
            blockOfLongestGap = trace.blockSeconds[i];
        }
        longestOverhead = std::max(longestOverhead, gap - trace.blockSeconds[i]);
    }
    double longestBlock = trace.blockSeconds.empty()
                              ? 0
                              : *std::max_element(trace.blockSeconds.begin(), trace.blockSeconds.end());
    std::printf("pumps: %zu for %zu blocks\n", pumps.size(), trace.blockSeconds.size());
    std::printf("longest gap between pumps: %.2f ms (Ghostscript's time for that block: %.2f ms)\n",
                longestGap * 1e3, blockOfLongestGap * 1e3);
    std::printf("longest time Ghostscript took for one block: %.2f ms\n", longestBlock * 1e3);
    std::printf("largest gap beyond its block's Ghostscript time: %.3f ms\n", longestOverhead * 1e3);

    std::remove(ps.c_str());
    std::remove(driverPdf.c_str());
    std::remove(gsPdf.c_str());
    rmdir(dir.c_str());
    return 0;
}
