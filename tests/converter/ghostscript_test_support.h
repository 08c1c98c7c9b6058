// Helpers of the Ghostscript tests: PostScript made at test time, the
// product's Ghostscript set-up run into a temporary product folder, and
// small readers of pdfinfo/pdffonts output.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace gstest {

// PostScript of `pages` pages of width x height points, each with a line
// of text and a frame.
inline std::string PagesPostScript(int pages, int width, int height)
{
    std::ostringstream ps;
    ps << "%!PS-Adobe-3.0\n"
       << "<< /PageSize [" << width << " " << height << "] >> setpagedevice\n"
       << "/Helvetica findfont 14 scalefont setfont\n";
    for (int page = 1; page <= pages; ++page) {
        ps << "10 10 moveto " << width - 20 << " 0 rlineto 0 " << height - 20
           << " rlineto " << -(width - 20) << " 0 rlineto closepath stroke\n"
           << "20 " << height / 2 << " moveto (Page " << page << ") show showpage\n";
    }
    return ps.str();
}

// `ps` followed by comment lines up to exactly `size` bytes (size must leave
// room for at least one line break).
inline std::string PaddedTo(std::string ps, std::size_t size)
{
    while (ps.size() < size) {
        std::size_t room = size - ps.size();
        if (room == 1) {
            ps += '\n';
            break;
        }
        std::size_t line = room > 80 ? 80 : room;
        ps += '%';
        ps.append(line - 2, 'x');
        ps += '\n';
    }
    return ps;
}

// The product's Ghostscript folders made by scripts/setup.d/30-ghostscript.sh.
struct ProductSetup {
    std::string productDir;
    std::string platformRoot;
    std::string libPath() const { return productDir + "/lib"; }
    std::string fontPath() const { return productDir + "/gs/fonts"; }
};

// Runs the Ghostscript set-up step with its own product folder and platform
// root (both under `dir`).
inline testsupport::ProcessResult RunGhostscriptSetup(const ProductSetup& setup)
{
    return testsupport::RunProcess({
        "env",
        "LUMETRA_PRODUCT_DIR=" + setup.productDir,
        "LUMETRA_PLATFORM_ROOT=" + setup.platformRoot,
        "LUMETRA_BUILD_DIR=" + testsupport::BinaryDir(),
        "bash",
        testsupport::SourceDir() + "/scripts/setup.d/30-ghostscript.sh",
    });
}

// The value of "Key:   value" in pdfinfo output, or "" when absent.
inline std::string InfoField(const std::string& pdfinfo, const std::string& key)
{
    std::istringstream lines(pdfinfo);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(key + ":", 0) == 0) {
            std::string value = line.substr(key.size() + 1);
            value.erase(0, value.find_first_not_of(' '));
            return value;
        }
    }
    return {};
}

// One row of `pdffonts` output.
struct FontRow {
    std::string name;      // without the subset prefix "ABCDEF+"
    std::string type;      // e.g. "CID TrueType"
    bool embedded = false;
};

inline std::vector<FontRow> ParsePdfFonts(const std::string& out)
{
    std::vector<FontRow> rows;
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);  // header
    std::getline(lines, line);  // ------
    while (std::getline(lines, line)) {
        if (line.size() < 60)
            continue;
        // Columns: name (37), type (18), encoding (17), emb, sub, uni, id.
        FontRow row;
        row.name = line.substr(0, 37);
        row.name.erase(row.name.find_last_not_of(' ') + 1);
        if (row.name.size() > 7 && row.name[6] == '+')
            row.name.erase(0, 7);
        row.type = line.substr(37, 18);
        row.type.erase(row.type.find_last_not_of(' ') + 1);
        row.embedded = line.compare(72, 3, "yes") == 0;
        rows.push_back(row);
    }
    return rows;
}

}  // namespace gstest
