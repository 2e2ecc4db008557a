// A folder of one test's own under the system's temporary folder, made before the test and
// removed after it, so that tests running in parallel (and the presets' runs) never share a file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

class TestFolder : public ::testing::Test {
protected:
    // `prefix` names the suite's folders: PREFIX<pid>-<test name>.
    explicit TestFolder(std::string prefix) : m_prefix(std::move(prefix)) {}

    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               (m_prefix + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;

private:
    std::string m_prefix;
};
