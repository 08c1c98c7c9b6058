// Which LibreOffice import filter a document must be read with.
//
// Left to itself, LibreOffice reads any file it does not recognise as plain
// text: random bytes named .pptx, or an HWP file of a newer format, would
// print as pages of garbage. A document whose extension names one format is
// read with that format's filter only, so such a file fails to load, as it
// fails in the application the format belongs to. Other extensions (.doc,
// .rtf, .xls, .ppt, ... which are often another format under that name) are
// left to LibreOffice's detection.
#include <strings.h>

#include <string>

#include "office_internal.h"

namespace office {
namespace {

struct FormatFilter {
    const char* extension;
    const char* filter;
};

constexpr FormatFilter kFilters[] = {
    {".docx", "MS Word 2007 XML"},
    {".xlsx", "Calc MS Excel 2007 XML"},
    {".pptx", "Impress MS PowerPoint 2007 XML"},
    {".hwp", "writer_MIZI_Hwp_97"},
};

}  // namespace

std::string InputFilterFor(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    for (const FormatFilter& f : kFilters)
        if (strcasecmp(path.c_str() + dot, f.extension) == 0) return f.filter;
    return {};
}

}  // namespace office
