// Splitting a Windows command line into an argument vector.
#include <string>
#include <string_view>
#include <vector>

#include "lumetra_platform.h"

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The program name: up to the first blank outside double quotes; quotes
// group and are dropped; backslashes are plain characters.
size_t TakeProgramName(std::string_view line, std::string& name) {
    bool quoted = false;
    size_t i = 0;
    for (; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && IsBlank(c)) break;
        name += c;
    }
    return i;
}

// One further argument starting at line[i] (not a blank); returns the
// position after it.
size_t TakeArgument(std::string_view line, size_t i, std::string& arg) {
    bool quoted = false;
    while (i < line.size()) {
        if (!quoted && IsBlank(line[i])) break;
        size_t slashes = 0;
        while (i < line.size() && line[i] == '\\') {
            ++slashes;
            ++i;
        }
        if (i < line.size() && line[i] == '"') {
            arg.append(slashes / 2, '\\');
            if (slashes % 2 == 1) {
                arg += '"';  // an escaped quote
            } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                arg += '"';  // "" inside quotes: a literal quote, still quoted
                ++i;
            } else {
                quoted = !quoted;
            }
            ++i;
        } else {
            arg.append(slashes, '\\');
            if (i < line.size() && (quoted || !IsBlank(line[i]))) arg += line[i++];
        }
    }
    return i;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> args;
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) return args;
    std::string program;
    i += TakeProgramName(line.substr(i), program);
    args.push_back(std::move(program));
    for (;;) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        if (i == line.size()) break;
        std::string arg;
        i = TakeArgument(line, i, arg);
        args.push_back(std::move(arg));
    }
    return args;
}

std::string QuoteCommandLineArgument(std::string_view argument) {
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        // Backslashes count only before a quote: double them there.
        out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, '\\');  // before the closing quote
    return out + '"';
}

}  // namespace platform
