// The product's Ghostscript set-up (scripts/setup.d/30-ghostscript.sh):
// the library folder with mark.gif, FontList.lst and cidfmap, the font
// folder beside a link to Ghostscript's resources, the registry values, and
// the same result when it runs again.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>

#include <string>

#include "GhostscriptDriver.h"
#include "ghostscript_test_support.h"
#include "test_support.h"

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunProcess;
using testsupport::TempDir;

namespace {

// The set-up stores GSLibPath and GSFontPath under this key, and RegistryValue reads them back
// from it.
const char kProductKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Talveron\\Lumetra Ver";

std::string RegistryValue(const gstest::ProductSetup& setup, const std::string& name)
{
    // The platform tool reads the value from the set-up's own platform root, given through the
    // environment. Trailing newlines are stripped, however many there are.
    auto result = RunProcess({"env", "LUMETRA_PLATFORM_ROOT=" + setup.platformRoot,
                              testsupport::BinaryDir() + "/platform/tools/lumetra-platform", "reg-get",
                              kProductKey, name});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::string value = result.out;
    while (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

std::string RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    // Links are resolved; the result is "" when realpath fails.
    return realpath(path.c_str(), resolved) ? resolved : "";
}

TEST(GhostscriptSetup, MakesTheLibraryAndFontFoldersAndRegistersThem)
{
    TempDir dir;
    gstest::ProductSetup setup{dir.path() + "/product", dir.path() + "/root"};
    auto result = gstest::RunGhostscriptSetup(setup);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;

    EXPECT_EQ(RegistryValue(setup, "GSLibPath"), setup.libPath());
    EXPECT_EQ(RegistryValue(setup, "GSFontPath"), setup.fontPath());

    // The resource folder that the driver derives from the font folder is
    // Ghostscript's own.
    std::string resourceArg =
        BuildGhostscriptArguments(setup.libPath().c_str(), setup.fontPath().c_str(), "/x.pdf")[4];
    std::string resource = resourceArg.substr(std::string("-sGenericResourceDir=").size());
    // The font folder ends in "/gs/fonts", so the driver's rule gives the product folder's
    // gs/Resource/.
    EXPECT_EQ(resource, setup.productDir + "/gs/Resource/");
    // An init file and a Korean CMap show that the folder resolves to Ghostscript's own resources.
    EXPECT_TRUE(FileExists(resource + "Init/gs_init.ps")) << resource;
    EXPECT_TRUE(FileExists(resource + "CMap/KSCms-UHC-H")) << resource;
    EXPECT_TRUE(FileExists(setup.fontPath()));

    // The mark: a 40x40 GIF whose graphic control block names a transparent colour.
    std::string mark = setup.libPath() + "/mark.gif";
    auto identify = RunProcess({"identify", "-format", "%m %w %h", mark});
    EXPECT_EQ(identify.out, "GIF 40 40") << identify.err;
    std::string gif = ReadFile(mark);
    std::string::size_type control = gif.find("\x21\xF9\x04", 0, 3);
    ASSERT_NE(control, std::string::npos);
    // control + 3 is the first byte after the three bytes searched for. The test reads its low bit
    // as the transparency flag.
    ASSERT_LT(control + 4, gif.size());
    EXPECT_EQ(gif[control + 3] & 1, 1) << "no transparent colour";

    // The font list names Korean faces and installed files.
    std::string fontList = ReadFile(setup.libPath() + "/FontList.lst");
    EXPECT_NE(fontList.find("바탕="), std::string::npos) << fontList;
    EXPECT_NE(fontList.find("굴림="), std::string::npos) << fontList;

    // Every font file of the map exists and is a TrueType font.
    std::string map = ReadFile(setup.libPath() + "/cidfmap");
    EXPECT_NE(map.find("/CSI [(Korea1) 2]"), std::string::npos);
    std::string::size_type at = 0;
    int files = 0;
    // Each "/Path (" is skipped by its 7 characters, and the file name runs up to the next ')'.
    while ((at = map.find("/Path (", at)) != std::string::npos) {
        at += 7;
        std::string file = map.substr(at, map.find(')', at) - at);
        auto query = RunProcess({"fc-query", "-f", "%{fontformat}", file});
        EXPECT_EQ(query.out, "TrueType") << file;
        ++files;
    }
    EXPECT_GE(files, 3);
}

TEST(GhostscriptSetup, RunningAgainGivesTheSameFolders)
{
    TempDir dir;
    gstest::ProductSetup setup{dir.path() + "/product", dir.path() + "/root"};
    ASSERT_EQ(gstest::RunGhostscriptSetup(setup).exitCode, 0);
    const char* files[] = {"/lib/cidfmap", "/lib/FontList.lst", "/lib/mark.gif"};
    std::string before[3];
    for (int i = 0; i < 3; ++i)
        before[i] = ReadFile(setup.productDir + files[i]);
    // The resolved Resource link is recorded, so a rerun must leave it pointing at the same place.
    std::string resource = RealPath(setup.productDir + "/gs/Resource");

    auto again = gstest::RunGhostscriptSetup(setup);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadFile(setup.productDir + files[i]), before[i]) << files[i];
    EXPECT_EQ(RealPath(setup.productDir + "/gs/Resource"), resource);
    // Running ln -s again onto an existing link to a folder would put a new link inside that
    // folder.
    EXPECT_FALSE(FileExists(setup.productDir + "/gs/Resource/Resource")) << "link made inside the link";
    EXPECT_EQ(RegistryValue(setup, "GSLibPath"), setup.libPath());
    // LC_ALL=C sorts by bytes, so "FontList.lst" comes before the lowercase names and the expected
    // listing has a fixed order.
    auto listing = RunProcess({"env", "LC_ALL=C", "ls", "-A", setup.libPath()});
    EXPECT_EQ(listing.out, "FontList.lst\ncidfmap\nmark.gif\n") << "leftover temporary files";
}

TEST(GhostscriptSetup, RefusesAProductFolderThatWouldSplitTheIncludeList)
{
    TempDir dir;
    // ':' separates the -I include list, so a product folder holding one would split it. The
    // set-up must fail and name ':' in its error output.
    gstest::ProductSetup setup{dir.path() + "/a:b", dir.path() + "/root"};
    auto result = gstest::RunGhostscriptSetup(setup);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.err.find("':'"), std::string::npos) << result.err;
}

}  // namespace
