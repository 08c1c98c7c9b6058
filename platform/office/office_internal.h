// Pieces of printing through LibreOffice, shared by the library's files.
#pragma once

#include <string>
#include <vector>

namespace office {

// The LibreOffice program to run: $LUMETRA_OFFICE_PROGRAM when set (tests),
// else /usr/bin/soffice, /usr/bin/libreoffice, or soffice / libreoffice on
// PATH. Empty when none is found.
std::string FindOfficeProgram();

// A folder made with mkdtemp under $TMPDIR (or /tmp), removed with all it
// holds when the object goes. Empty path() when it could not be made.
class TempFolder {
public:
    explicit TempFolder(const char* prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The import filter LibreOffice must read this document with (chosen by its
// extension, without regard to case), or empty to let LibreOffice detect
// the format.
std::string InputFilterFor(const std::string& path);

// "file://" URL of an absolute path, with every byte outside the unreserved
// set and '/' percent-encoded.
std::string FileUrl(const std::string& absolutePath);

// How a bounded run of a program ended.
enum class RunEnd { Exited, TimedOut, NotStarted };

// Runs argv[0] with these arguments (no shell) in a process group of its
// own, standard input from /dev/null, standard output and error appended to
// logPath. Waits at most timeoutMs; on timeout kills the whole group. Also
// kills whatever the program left running in its group when it exits, so
// nothing outlives the call.
RunEnd RunBounded(const std::vector<std::string>& argv, const std::string& logPath,
                  unsigned timeoutMs);

// Kills every group RunBounded is running in this process. Safe to call
// from a signal handler.
void EndRunningGroups();

// True when the file starts with "%PDF-" and holds "%%EOF".
bool IsCompletePdf(const std::string& path);

// Stores the PDF at postscriptPath as a PostScript program that has
// Ghostscript run it, replacing a file there all at once (written to a
// sibling, flushed and renamed). False when it could not; postscriptPath is
// then as it was.
bool StorePdfAsPostScript(const std::string& pdfPath, const std::string& postscriptPath);

}  // namespace office
