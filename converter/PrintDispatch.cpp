// The print dispatch: the route by the document's extension, then the
// end-marker check of the temporary file.
#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include <windows.h>

#include "PrintRoutes.h"
#include "VemoConverterApp.h"

namespace {

typedef int (*PrintRoute)(ConvertJob job);

// HWP documents: the viewer when one is configured, else the shell.
int PrintViaHwp(ConvertJob job)
{
    g_hwpViewerPath.Trim();   // the trimmed path stays in the global
    return g_hwpViewerPath.IsEmpty() ? PrintViaHwpShell(job) : PrintViaHwpViewer(job);
}

struct RouteEntry {
    const char* extension;
    PrintRoute route;
};

// In the order the extensions are compared; these are exactly the
// extensions the job list admits.
const RouteEntry kRouteTable[] = {
    {".ppt", PrintViaPrintTo},   {".pptx", PrintViaPrintTo}, {".pptm", PrintViaPrintTo},
    {".doc", PrintViaWord},      {".docx", PrintViaWord},    {".docm", PrintViaWord},
    {".rtf", PrintViaWord},      {".xls", PrintViaExcel},    {".xlsx", PrintViaExcel},
    {".xlsm", PrintViaExcel},    {".xlsb", PrintViaExcel},   {".hwp", PrintViaHwp},
    {".hwt", PrintViaHwp},
};

PrintRoute RouteFor(const char* sourcePath)
{
    char ext[_MAX_EXT];
    _splitpath(sourcePath, NULL, NULL, NULL, ext);
    for (const RouteEntry& entry : kRouteTable) {
        if (_mbsicmp(reinterpret_cast<const unsigned char*>(ext),
                     reinterpret_cast<const unsigned char*>(entry.extension)) == 0)
            return entry.route;
    }
    return NULL;
}

const size_t kBlockSize = 65535;
const std::string_view kEndMarker = "%%EOF";

}  // namespace

int PrintDocumentToPostScript(ConvertJob job)
{
    if (PrintRoute route = RouteFor(job.sourcePath))
        route(job);
    return CheckPostScriptEndMarker(job.tempPath);
}

int CheckPostScriptEndMarker(const char* path)
{
    FILE* file = fopen(path, "r");
    if (file == NULL)
        return -2;
    // Each block is searched together with the last bytes of the one before,
    // so a marker split across two blocks is found like any other.
    const size_t carryMax = kEndMarker.size() - 1;
    std::vector<char> buffer(carryMax + kBlockSize);
    size_t carry = 0;
    int result = -2;
    for (;;) {
        size_t got = fread(buffer.data() + carry, 1, kBlockSize, file);
        if (ferror(file)) {
            result = -2;
            break;
        }
        std::string_view seen(buffer.data(), carry + got);
        if (seen.find(kEndMarker) != std::string_view::npos)
            result = 1;
        if (got == 0)
            break;
        size_t keep = seen.size() < carryMax ? seen.size() : carryMax;
        std::copy(seen.end() - keep, seen.end(), buffer.begin());
        carry = keep;
    }
    fclose(file);
    return result;
}
