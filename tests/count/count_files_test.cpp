// The counter's file and signal plumbing: atomic results and the stop signals.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "count/files/atomic_file.h"
#include "count/run/stop_signals.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits for the child, which must have ended by SIGINT.
void ExpectEndedBySigint(pid_t child) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), SIGINT);
    }
}

// A result replaces the old file whole or not at all: a failed write leaves the old content and
// no temporary file; a link keeps pointing at the new content (a link to no file yet makes it);
// the old file's permissions stay.
TEST(CountAtomicFile, ReplacesWholeOrNotAtAll) {
    const fs::path dir =
        fs::temp_directory_path() / ("quorvel-atomic-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "s.json").string();
    std::ofstream(path) << "old";
    ::chmod(path.c_str(), 0640);
    std::string error;

    EXPECT_FALSE(WriteFileAtomically(
        path, [](std::FILE* f) { return std::fputs("half", f) >= 0 && false; }, error));
    EXPECT_EQ(error, "cannot write " + path + ": Input/output error");
    EXPECT_EQ(ReadAll(path), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    ASSERT_TRUE(WriteFileAtomically(path, std::string("new"), error)) << error;
    EXPECT_EQ(ReadAll(path), "new");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    fs::create_symlink(path, dir / "link.json");
    ASSERT_TRUE(WriteFileAtomically((dir / "link.json").string(), std::string("linked"), error));
    EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
    EXPECT_EQ(ReadAll(path), "linked");

    // A link to a file still to be made makes that file.
    fs::create_directory(dir / "sub");
    fs::create_symlink("sub/later.json", dir / "later.json");
    ASSERT_TRUE(WriteFileAtomically((dir / "later.json").string(), std::string("made"), error));
    EXPECT_TRUE(fs::is_symlink(dir / "later.json"));
    EXPECT_EQ(ReadAll(dir / "sub/later.json"), "made");

    EXPECT_FALSE(WriteFileAtomically(dir.string(), std::string("x"), error));
    EXPECT_NE(error.find("it is a folder"), std::string::npos) << error;
    fs::remove_all(dir);
}

// A write killed outright, or a crash, leaves nothing beside the earlier file: the new file has
// no name until it is complete. What an older run left under a temporary name goes at the next
// run's start, and only that. A name as long as the folder takes has room for its temporary.
TEST(CountAtomicFile, AKilledWriteLeavesNothingAndStaleOnesAreRemoved) {
    const fs::path dir =
        fs::temp_directory_path() / ("quorvel-atomic-kill-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto names = [&] {
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(dir))
            files.push_back(entry.path().filename());
        std::sort(files.begin(), files.end());
        return files;
    };
    const std::string longest(255, 'n');
    for (const std::string& name : {std::string("s.json"), longest}) {
        const std::string path = (dir / name).string();
        std::ofstream(path) << "old";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string error;
            WriteFileAtomically(
                path,
                [](std::FILE* f) {
                    std::fputs("half", f);
                    std::fflush(f);
                    ::raise(SIGKILL);
                    return true;
                },
                error);
            ::_exit(5);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_EQ(ReadAll(path), "old");
        EXPECT_EQ(names(), std::vector<std::string>{name}) << name.size();
        std::string error;
        ASSERT_TRUE(WriteFileAtomically(path, std::string("new"), error)) << error;
        EXPECT_EQ(ReadAll(path), "new");
        fs::remove(path);
    }

    // Left by a kill where the file system gives no unnamed files: ".NAME." and six letters or
    // digits, the name cut short where it is too long for that.
    for (const char* stale : {".s.json.Ab12Cd", ".s.json.000000"})
        std::ofstream(dir / stale) << "stale";
    const std::string longStale = "." + longest.substr(0, 247) + ".XyZ789";
    std::ofstream(dir / longStale) << "stale";
    const std::vector<std::string> others = {".s.json.Ab12C", ".s.json.Ab12Cde", ".t.json.Ab12Cd",
                                             "s.json.Ab12Cd", ".s.json.Ab-2Cd"};
    for (const std::string& other : others) std::ofstream(dir / other) << "a file of its own";
    fs::create_directory(dir / ".s.json.Folder");
    RemoveStaleTemporaryFiles((dir / "s.json").string());
    RemoveStaleTemporaryFiles((dir / longest).string());
    std::vector<std::string> kept = others;
    kept.push_back(".s.json.Folder");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names(), kept);
    fs::remove_all(dir);
}

// In a child of its own: the first SIGINT is seen by the wait (and a Wake from another thread
// ends a wait early); the second ends the process at once, the usual way.
TEST(CountStopSignals, TheFirstStopsTheSecondEndsAtOnce) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        WatchStopSignals();
        StopWait stops;
        std::thread waker([&] { stops.Wake(); });
        const bool signalled = stops.Wait(30000);
        waker.join();
        if (signalled) ::_exit(3);
        ::kill(::getpid(), SIGINT);
        if (!stops.Wait(30000)) ::_exit(4);
        ::kill(::getpid(), SIGINT);
        ::sleep(30);
        ::_exit(5);
    }
    ExpectEndedBySigint(child);
}

// The second stop in the middle of the final writes still ends the process at once, but takes
// the write's temporary file with it: the earlier result stays, with nothing hidden beside it.
TEST(CountStopSignals, TheSecondDuringAWriteLeavesNoTemporaryFile) {
    const fs::path dir =
        fs::temp_directory_path() / ("quorvel-second-stop-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "s.json").string();
    std::ofstream(path) << "old";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        WatchStopSignals();
        StopWait stops;
        ::kill(::getpid(), SIGINT);
        if (!stops.Wait(30000)) ::_exit(4);
        std::string error;
        WriteFileAtomically(
            path,
            [](std::FILE* f) {
                std::fputs("half", f);
                std::fflush(f);
                ::kill(::getpid(), SIGINT);
                ::sleep(30);
                return true;
            },
            error);
        ::_exit(5);
    }
    ExpectEndedBySigint(child);
    EXPECT_EQ(ReadAll(path), "old");
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path().filename());
    EXPECT_EQ(files, std::vector<std::string>{"s.json"});
    fs::remove_all(dir);
}

}  // namespace
