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

// Writes a LibreOffice user profile into `folder` whose default printer
// writes PostScript to a file. False when it cannot be written.
bool WritePostScriptProfile(const std::string& folder);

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

// True when the file starts with "%!PS" and holds "%%EOF".
bool IsCompletePostScript(const std::string& path);

// Moves `from` to `to` so that `to` appears whole at once (rename; across
// file systems a copy to a sibling, flushed, then renamed). False when it
// could not; `to` is then as it was.
bool MoveFileWhole(const std::string& from, const std::string& to);

}  // namespace office
