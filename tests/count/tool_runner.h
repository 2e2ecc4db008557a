// Runs the quorvel-count executable and reads what it wrote.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Result {
    int exitCode;
    std::string out;
    std::string err;
};

using Event = std::tuple<long, int, int>;  // frame, x, y

// frame,time,x,y rows (the header skipped).
inline std::vector<Event> ReadEvents(const fs::path& path) {
    std::vector<Event> events;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        long frame;
        double time;
        int x, y;
        if (std::sscanf(line.c_str(), "%ld,%lf,%d,%d", &frame, &time, &x, &y) == 4)
            events.emplace_back(frame, x, y);
    }
    return events;
}

// A number or the first of an array after "key": in a summary.
inline double JsonNumber(const std::string& json, const std::string& key, int element = 0) {
    const auto at = json.find("\"" + key + "\": ");
    if (at == std::string::npos) return std::nan("");
    const char* p = json.c_str() + at + key.size() + 4;
    if (*p == '[') {
        ++p;
        for (int i = 0; i < element; ++i) p = std::strchr(p, ',') + 1;
    }
    return std::strtod(p, nullptr);
}

// Runs a shell script (in a shell of its own, so that no process it leaves holds the output
// open); its standard error goes to `errPath`.
inline Result RunScript(const std::string& script, const std::string& errPath) {
    std::string quoted = "'";
    for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    const std::string command = "sh -c " + quoted + "' 2>" + errPath;
    Result r{-1, {}, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        r.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = ReadText(errPath);
    return r;
}

// Runs the tool with the arguments (a shell fragment); standard error goes to `errPath`.
inline Result RunTool(const std::string& args, const std::string& errPath) {
    return RunScript(std::string(QUORVEL_COUNT_PATH) + " " + args, errPath);
}
