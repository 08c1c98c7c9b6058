// Several processes writing the registry and WIN.INI at once: nothing is
// lost, and a reader never sees a half-written file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform_test_support.h"
#include "test_support.h"
#include "windows.h"

namespace {

constexpr int kWriters = 4;
constexpr int kWritesEach = 200;
constexpr int kNamesEach = 25;  // each name is written kWritesEach / kNamesEach times

// The number of the last write that sets name `k` of a writer.
long LastWriteOf(int k) { return k + kNamesEach * ((kWritesEach - 1 - k) / kNamesEach); }

// For each value name of the writers: the number of the write that set it.
using Progress = std::map<std::string, long>;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// True when `text` starts with `header`, ends with a line end, and every
// line fits what the writers write.
bool IsWhole(const std::string& text, const std::string& header, bool (*fits)(const std::string& line)) {
    if (text.rfind(header, 0) != 0 || text.back() != '\n') return false;
    for (const std::string& line : Lines(text))
        if (!fits(line)) return false;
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

// "w0-1"=dword:000000c9 and "w0-2"="\"w0-2\" #202 \\ 값"
Progress RegistryProgress(const std::string& text) {
    Progress progress;
    for (const std::string& line : Lines(text)) {
        if (line.rfind("\"w", 0) != 0) continue;
        size_t close = line.find('"', 1);
        size_t dword = line.find("=dword:", close);
        size_t hash = line.find('#', close);
        progress[line.substr(1, close - 1)] = dword != std::string::npos ? strtol(&line[dword + 7], nullptr, 16)
                                              : hash != std::string::npos ? strtol(&line[hash + 1], nullptr, 10)
                                                                          : -1;
    }
    return progress;
}

bool ProfileTextIsWhole(const std::string& text) {
    return IsWhole(text, "[stress]\n", [](const std::string& line) {
        return line == "[stress]" || line.find('=') != std::string::npos;
    });
}

// w0-2=202
Progress ProfileProgress(const std::string& text) {
    Progress progress;
    for (const std::string& line : Lines(text)) {
        size_t equals = line.find('=');
        if (line.rfind("w", 0) == 0 && equals != std::string::npos)
            progress[line.substr(0, equals)] = strtol(&line[equals + 1], nullptr, 10);
    }
    return progress;
}

// A value lost to another writer's stale copy of the file shows as a value
// that disappears or goes back to an older write.
void ExpectNothingLost(const Progress& before, const Progress& now) {
    for (const auto& [name, write] : before) {
        auto it = now.find(name);
        ASSERT_NE(it, now.end()) << name << " disappeared";
        ASSERT_GE(it->second, write) << name << " went back";
    }
}

// What the file must hold when every writer has ended.
Progress FinalProgress() {
    Progress expected;
    for (int w = 0; w < kWriters; ++w)
        for (int k = 0; k < kNamesEach; ++k) expected["w" + std::to_string(w) + "-" + std::to_string(k)] = LastWriteOf(k);
    return expected;
}

struct FileFormat {
    bool (*whole)(const std::string&);
    Progress (*progress)(const std::string&);
};

class ConcurrentWriters : public ::testing::Test {
protected:
    // The root lies in memory where it can: every write flushes its file to
    // disk, and on a busy disk the flushes, not the locking under test,
    // would take the test's time.
    void SetUp() override {
        std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = base + "/lumetra-writers-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        setenv("LUMETRA_PLATFORM_ROOT", root_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("LUMETRA_PLATFORM_ROOT");
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }

    std::string RootFile(const std::string& relative) const { return root_ + "/" + relative; }

    // Starts the writers, and reads `file` over and over until they end:
    // without a lock (the atomic rename alone must keep the reader safe),
    // and through the layer with `readBack`. A failed check stops the
    // writers at once: they must not outlive the test and its root.
    void RunWriters(const std::vector<std::vector<std::string>>& commands, const std::string& file,
                    FileFormat format, const std::function<void()>& readBack) {
        std::vector<HANDLE> writers;
        for (const auto& args : commands) {
            HANDLE writer = coretest::StartHelper(args);
            EXPECT_NE(writer, nullptr) << "cannot start a writer";
            if (writer) writers.push_back(writer);
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        int reads = 0;
        Progress seen;
        bool allEnded = false;
        while (!allEnded && !HasFailure()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the writers did not end";
                break;
            }
            // The file exists before the writers start: it is never empty.
            std::string text = testsupport::ReadFile(file);
            ++reads;
            if (!format.whole(text)) {
                ADD_FAILURE() << "a reader saw a partial file:\n" << text;
                break;
            }
            Progress now = format.progress(text);
            ExpectNothingLost(seen, now);
            seen = std::move(now);
            readBack();
            allEnded = true;
            for (HANDLE writer : writers) allEnded = allEnded && WaitForSingleObject(writer, 0) == WAIT_OBJECT_0;
            Sleep(1);  // leave the processor to the writers on a busy machine
        }
        for (HANDLE writer : writers) {
            long code = coretest::FinishHelper(writer, allEnded ? 20000 : 0);
            if (allEnded) {
                EXPECT_EQ(code, 0);
            }
        }
        if (HasFailure()) return;
        EXPECT_GT(reads, 1);

        // Every name holds the last value its writer wrote.
        std::string text = testsupport::ReadFile(file);
        EXPECT_TRUE(format.whole(text)) << text;
        EXPECT_EQ(format.progress(text), FinalProgress());
    }

    std::string root_;
};

TEST_F(ConcurrentWriters, RegistryLosesNothing) {
    std::vector<std::vector<std::string>> commands;
    for (int w = 0; w < kWriters; ++w)
        commands.push_back({"reg-writes", "w" + std::to_string(w), std::to_string(kWritesEach),
                            std::to_string(kNamesEach)});
    HKEY sentinel = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Talveron\\Lumetra Ver", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &sentinel, nullptr),
              ERROR_SUCCESS);
    const DWORD one = 1;
    ASSERT_EQ(RegSetValueExA(sentinel, "Ask Name", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
              ERROR_SUCCESS);
    RunWriters(commands, RootFile("registry.reg"), {RegistryTextIsWhole, RegistryProgress}, [&] {
        DWORD value = 0, size = sizeof value;
        ASSERT_EQ(RegQueryValueExA(sentinel, "Ask Name", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
                  ERROR_SUCCESS);
        ASSERT_EQ(value, 1u);
    });
    RegCloseKey(sentinel);

    // The registry functions read the values back as their writers wrote them.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Talveron\\Concurrency", 0, KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    char data[64] = {};
    DWORD size = sizeof data;
    ASSERT_EQ(RegQueryValueExA(key, "w3-24", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(data), "\"w3-24\" #" + std::to_string(LastWriteOf(24)) + " \\ 값");
    DWORD number = 0;
    size = sizeof number;
    ASSERT_EQ(RegQueryValueExA(key, "W2-13", nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(number, static_cast<DWORD>(LastWriteOf(13)));
    RegCloseKey(key);
}

TEST_F(ConcurrentWriters, ProfileLosesNothing) {
    std::vector<std::vector<std::string>> commands;
    for (int w = 0; w < kWriters; ++w)
        commands.push_back({"profile-writes", "stress", "w" + std::to_string(w), std::to_string(kWritesEach),
                            std::to_string(kNamesEach)});
    ASSERT_TRUE(WriteProfileStringA("stress", "device", "Lumetra,winspool,LMPRT:"));
    RunWriters(commands, RootFile("windows/win.ini"), {ProfileTextIsWhole, ProfileProgress}, [] {
        char device[64];
        GetProfileStringA("stress", "device", "", device, sizeof device);
        ASSERT_STREQ(device, "Lumetra,winspool,LMPRT:");
    });

    std::vector<char> list(65536);
    DWORD n = GetProfileStringA("stress", nullptr, "", list.data(), static_cast<DWORD>(list.size()));
    int keys = 0;
    for (const char* name = list.data(); name < list.data() + n && *name; name += strlen(name) + 1) ++keys;
    EXPECT_EQ(keys, kWriters * kNamesEach + 1);
    EXPECT_EQ(GetProfileIntA("stress", "w3-24", -1), static_cast<UINT>(LastWriteOf(24)));
}

}  // namespace
