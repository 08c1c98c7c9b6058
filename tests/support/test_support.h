// Small helpers shared by every test program: temporary folders, whole-file
// reads and writes, and running outside tools (qpdf, gs, pdftoppm, ...) from
// an argument vector, never through a shell.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when
// the object goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

struct ProcessResult {
    int exitCode = -1;      // the exit status, or 128 + signal number
    std::string out;        // everything written on standard output
    std::string err;        // everything written on standard error
};

// Runs argv[0] (looked up on PATH) with the given arguments, feeding `input`
// on standard input, and waits for it. Never uses a shell.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input = {});

// True when `tool` is an executable on PATH.
bool HaveTool(const std::string& tool);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// The source tree and the build tree of this build.
inline std::string SourceDir() { return LUMETRA_SOURCE_DIR; }
inline std::string BinaryDir() { return LUMETRA_BINARY_DIR; }

}  // namespace testsupport
