// Several processes writing the registry and WIN.INI at once: nothing is
// lost, and a reader never sees a half-written file.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform_test_support.h"
#include "test_support.h"
#include "windows.h"

namespace {

constexpr int kWriters = 4;
constexpr int kWritesEach = 100;

// True when `text` starts with `header`, ends with a line end, and every
// line fits what the writers write.
bool IsWhole(const std::string& text, const std::string& header, bool (*fits)(const std::string& line)) {
    if (text.rfind(header, 0) != 0 || text.back() != '\n') return false;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (!fits(text.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

bool RegistryTextIsWhole(const std::string& text) {
    return IsWhole(text, "REGEDIT4\n", [](const std::string& line) {
        bool header = !line.empty() && line.front() == '[' && line.back() == ']';
        bool value = !line.empty() && line.front() == '"' &&
                     (line.back() == '"' || line.find("\"=dword:") != std::string::npos);
        return line.empty() || line == "REGEDIT4" || header || value;
    });
}

bool ProfileTextIsWhole(const std::string& text) {
    return IsWhole(text, "[stress]\n", [](const std::string& line) {
        return line == "[stress]" || line.find('=') != std::string::npos;
    });
}

class ConcurrentWriters : public coretest::PlatformRootTest {
protected:
    // Starts the writers, and reads `file` over and over until they end.
    // `readBack` reads through the layer (under the shared lock) meanwhile.
    void RunWriters(const std::vector<std::vector<std::string>>& commands, const std::string& file,
                    bool (*whole)(const std::string&), const std::function<void()>& readBack) {
        std::vector<HANDLE> writers;
        for (const auto& args : commands) {
            writers.push_back(coretest::StartHelper(args));
            ASSERT_NE(writers.back(), nullptr);
        }
        int reads = 0;
        bool allEnded = false;
        while (!allEnded) {
            // No lock: the atomic rename alone must keep the reader safe.
            std::string text = testsupport::FileExists(file) ? testsupport::ReadFile(file) : std::string();
            if (!text.empty()) {
                ++reads;
                ASSERT_TRUE(whole(text)) << text;
            }
            readBack();
            allEnded = true;
            for (HANDLE writer : writers) allEnded = allEnded && WaitForSingleObject(writer, 0) == WAIT_OBJECT_0;
        }
        for (HANDLE writer : writers) EXPECT_EQ(coretest::FinishHelper(writer), 0);
        EXPECT_GT(reads, 0);
    }
};

TEST_F(ConcurrentWriters, RegistryLosesNothing) {
    std::vector<std::vector<std::string>> commands;
    for (int w = 0; w < kWriters; ++w)
        commands.push_back({"reg-writes", "w" + std::to_string(w), std::to_string(kWritesEach)});
    HKEY sentinel = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Talveron\\Lumetra Ver", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &sentinel, nullptr),
              ERROR_SUCCESS);
    const DWORD one = 1;
    ASSERT_EQ(RegSetValueExA(sentinel, "Ask Name", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
              ERROR_SUCCESS);
    RunWriters(commands, RootFile("registry.reg"), RegistryTextIsWhole, [&] {
        DWORD value = 0, size = sizeof value;
        ASSERT_EQ(RegQueryValueExA(sentinel, "Ask Name", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
                  ERROR_SUCCESS);
        ASSERT_EQ(value, 1u);
    });
    RegCloseKey(sentinel);

    // Every value is in the file, as its writer wrote it.
    std::string text = testsupport::ReadFile(RootFile("registry.reg"));
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kWritesEach; ++i) {
            std::string name = "w" + std::to_string(w) + "-" + std::to_string(i);
            char dword[16];
            snprintf(dword, sizeof dword, "dword:%08x", i);
            std::string line = "\n\"" + name + "\"=" +
                               (i % 2 ? std::string(dword) : "\"\\\"" + name + "\\\" \\\\ 값\"") + "\n";
            EXPECT_NE(text.find(line), std::string::npos) << line;
        }
    }
    // And the registry functions read them back.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Talveron\\Concurrency", 0, KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    char data[64] = {};
    DWORD size = sizeof data;
    ASSERT_EQ(RegQueryValueExA(key, "w3-98", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
    EXPECT_STREQ(data, "\"w3-98\" \\ 값");
    DWORD number = 0;
    size = sizeof number;
    ASSERT_EQ(RegQueryValueExA(key, "W2-51", nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(number, 51u);
    RegCloseKey(key);
}

TEST_F(ConcurrentWriters, ProfileLosesNothing) {
    std::vector<std::vector<std::string>> commands;
    for (int w = 0; w < kWriters; ++w)
        commands.push_back({"profile-writes", "stress", "w" + std::to_string(w), std::to_string(kWritesEach)});
    ASSERT_TRUE(WriteProfileStringA("stress", "device", "Lumetra,winspool,LMPRT:"));
    RunWriters(commands, RootFile("windows/win.ini"), ProfileTextIsWhole, [] {
        char device[64];
        GetProfileStringA("stress", "device", "", device, sizeof device);
        ASSERT_STREQ(device, "Lumetra,winspool,LMPRT:");
    });

    std::vector<char> list(65536);
    DWORD n = GetProfileStringA("stress", nullptr, "", list.data(), static_cast<DWORD>(list.size()));
    int keys = 0;
    for (const char* name = list.data(); name < list.data() + n && *name; name += strlen(name) + 1) ++keys;
    EXPECT_EQ(keys, kWriters * kWritesEach + 1);
    EXPECT_EQ(GetProfileIntA("stress", "w3-99", -1), 99u);
}

}  // namespace
