// Fuzz target for the converter's use of a document: opened from memory, a
// mark image added, every page stamped, and the whole document saved (to
// /dev/null, which the save writes directly) plain and encrypted.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "kx_document.h"

namespace {

// A 2 x 1 GIF: a red pixel and a pixel of the transparent colour (index 1).
const unsigned char kMarkGif[] = {
    'G', 'I', 'F', '8', '9', 'a', 0x02, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00,  // screen, 2-colour table
    0xff, 0x00, 0x00, 0x00, 0x00, 0xff,                                      // red, blue
    0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x01, 0x00,                          // transparent index 1
    0x2c, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00,              // the image
    0x02, 0x02, 0x44, 0x0a, 0x00,                                            // LZW: clear 0 1 end
    0x3b,
};

std::string g_markPath;

void RemoveMark()
{
    if (!g_markPath.empty()) unlink(g_markPath.c_str());
}

// Writes the mark once; a mark the imaging kit cannot read stops the run,
// since every input would then end before the stamp.
void MakeMark()
{
    const char* folder = std::getenv("TMPDIR");
    g_markPath = std::string(folder && *folder ? folder : "/tmp") + "/fuzz-stamp-mark-" + std::to_string(getpid()) + ".gif";
    FILE* file = std::fopen(g_markPath.c_str(), "wb");
    if (!file || std::fwrite(kMarkGif, 1, sizeof kMarkGif, file) != sizeof kMarkGif || std::fclose(file) != 0) std::abort();
    std::atexit(RemoveMark);
    Kx_ImageInfo info{};
    if (Kx_GetImageInfo(g_markPath.c_str(), &info) != 0 || info.width != 2 || info.height != 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Kx_WarningSink = [](const char*) {};  // damaged input warns a lot
    MakeMark();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 24)) return 0;
    Kx_Document doc;
    if (doc.Open(reinterpret_cast<const char*>(data), static_cast<int>(size), "") != 0) return 0;
    if (doc.LoadPages() != 0) return 0;
    int num = 0, gen = 0;
    char name[Kx_StampNameSize] = {};
    if (doc.AddImage(g_markPath.c_str(), &num, &gen, name) != 0) return 0;
    for (int i = 0; i < doc.GetPageCount(); ++i) {
        if (doc.GetPage(i)->StampImage(num, gen, name, 1.0, 0.5, 1.0, 9, 20.0, 20.0) != 0) return 0;
    }
    if (doc.Save("/dev/null", 0) != 0) return 0;
    if (doc.SetEncryption("user", "owner", -4) == 0) doc.Save("/dev/null", 0);
    return 0;
}
