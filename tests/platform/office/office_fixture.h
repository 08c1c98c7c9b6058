// A test folder, with the printing library's temporary folders inside it
// (TMPDIR), so that a test can see whether any process that worked in them
// is still running.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "lumetra_office.h"
#include "office_test_support.h"
#include "test_support.h"

class OfficeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(Tmp());
        std::filesystem::create_directories(Docs());
        if (const char* old = getenv("TMPDIR")) oldTmp_ = old, hadTmp_ = true;
        setenv("TMPDIR", Tmp().c_str(), 1);
    }
    void TearDown() override {
        EXPECT_TRUE(officetest::ProcessesMentioning(Tmp()).empty())
            << "a process started by the print is still running";
        if (hadTmp_) setenv("TMPDIR", oldTmp_.c_str(), 1);
        else unsetenv("TMPDIR");
    }

    // Folder of the library's temporary folders; left empty by every call.
    std::string Tmp() const { return dir_.path() + "/tmp"; }
    std::string Docs() const { return dir_.path() + "/docs"; }
    std::string File(const std::string& name) const { return dir_.file(name); }
    // The profile folder of the LibreOffice runs the test itself makes.
    std::string Profile() const { return dir_.path() + "/profile"; }

    static void RequireOffice() {
        if (!LumetraOfficeInstalled()) GTEST_SKIP() << "LibreOffice is not installed";
    }

private:
    testsupport::TempDir dir_;
    std::string oldTmp_;
    bool hadTmp_ = false;
};
