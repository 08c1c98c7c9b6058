#include "PdfSteps.h"

#include <afxdisp.h>

#include <cstdio>
#include <memory>

#include <kx_document.h>

#include "VemoConverterApp.h"

namespace {

// The stamp's place on the page: bottom right, 20 points in from both edges.
const int kBottomRight = 9;
const double kMarginX = 20.0;
const double kMarginY = 20.0;
const double kOpacity = 1.0;

// COM is initialised on the thread for as long as the stamping step works.
struct ComScope {
    ComScope() { CoInitialize(NULL); }
    ~ComScope() { CoUninitialize(); }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
};

int StampEveryPage(Kx_Document& document, const char* inputPath, const char* outputPath)
{
    int result = document.Open(inputPath, -1, "");
    if (result == 0)
        result = document.LoadPages();
    if (result != 0)
        return result;

    char markPath[1024];
    std::snprintf(markPath, sizeof markPath, "%s/mark.gif", static_cast<const char*>(g_gsLibPath));
    Kx_ImageInfo info{};
    result = Kx_GetImageInfo(markPath, &info);
    if (result != 0)
        return result;
    const float width = static_cast<float>(info.width) * 0.5f;
    const float height = static_cast<float>(info.height) * 0.5f;

    int num = 0, gen = 0;
    char name[16] = {0};
    result = document.AddImage(markPath, &num, &gen, name);
    if (result != 0)
        return result;

    const int pageCount = document.GetPageCount();
    for (int i = 0; i < pageCount; i++) {
        result = document.GetPage(i)->StampImage(num, gen, name, width, height, kOpacity,
                                                 kBottomRight, kMarginX, kMarginY);
        if (result != 0)
            return result;
    }
    result = document.Save(outputPath, 0);
    if (result != 0)
        return result;
    document.Close();
    return 0;
}

int EncryptCopy(Kx_Document& document, const char* inputPath, const char* outputPath,
                const char* openPassword, const char* modifyPassword, int permissions)
{
    int result = document.Open(inputPath, -1, "");
    if (result == 0)
        result = document.LoadPages();
    if (result == 0)
        result = document.SetEncryption(openPassword, modifyPassword, permissions);
    if (result == 0)
        result = document.Save(outputPath, 0);
    if (result != 0)
        return result;
    document.Close();
    return 0;
}

}  // namespace

int StampMark(const char* inputPath, const char* outputPath)
{
    ComScope com;
    try {
        auto document = std::make_unique<Kx_Document>();
        return StampEveryPage(*document, inputPath, outputPath);
    } catch (...) {
        return -1;
    }
}

int EncryptPdf(const char* inputPath, const char* outputPath, const char* openPassword,
               const char* modifyPassword, int permissions)
{
    try {
        auto document = std::make_unique<Kx_Document>();
        return EncryptCopy(*document, inputPath, outputPath, openPassword, modifyPassword,
                           permissions);
    } catch (...) {
        return -1;
    }
}
