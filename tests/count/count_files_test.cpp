// The counter's file and signal plumbing: atomic results and the stop signals.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
