// Runs the quorvel-count executable and reads what it wrote.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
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

// An events row with its size and class.
struct EventRecord {
    long frame = 0;
    int x = 0, y = 0;
    long pixels = 0;
    std::string shape;
};

// Every row of an events file with its size and class (the header skipped).
inline std::vector<EventRecord> ReadRecords(const fs::path& path) {
    std::vector<EventRecord> records;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        EventRecord r;
        double time = 0;
        char shape[16] = {};
        // frame,time,x,y,pixels,peak,grey_sum,width,height,elongation,shape,utc
        if (std::sscanf(line.c_str(), "%ld,%lf,%d,%d,%ld,%*d,%*d,%*d,%*d,%*f,%15[a-z]", &r.frame,
                        &time, &r.x, &r.y, &r.pixels, shape) == 6) {
            r.shape = shape;
            records.push_back(r);
        }
    }
    return records;
}

// The number at the first "key" of a summary (in the order written, nested objects too), or
// the element of the array there; NaN when there is none.
inline double JsonNumber(const std::string& text, const std::string& key, int element = 0) {
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(text, nullptr, false);
    std::function<const nlohmann::ordered_json*(const nlohmann::ordered_json&)> find =
        [&](const nlohmann::ordered_json& node) -> const nlohmann::ordered_json* {
        if (!node.is_object()) return nullptr;
        for (const auto& [name, value] : node.items()) {
            if (name == key) return &value;
            if (const auto* inner = find(value)) return inner;
        }
        return nullptr;
    };
    const nlohmann::ordered_json* value = find(json);
    if (value != nullptr && value->is_array() && element < static_cast<int>(value->size()))
        value = &(*value)[static_cast<std::size_t>(element)];
    return value != nullptr && value->is_number() ? value->get<double>() : std::nan("");
}

// The CSV text with the last column of every row left out (the clock's `utc`, which differs
// from run to run).
inline std::string WithoutLastColumn(const std::string& csv) {
    std::istringstream in(csv);
    std::string out, line;
    while (std::getline(in, line)) out += line.substr(0, line.rfind(',')) + "\n";
    return out;
}

// "2026-12-22T09:10:28.123Z" as milliseconds since 1970; -1 for other text.
inline long long UtcMilliseconds(const std::string& text) {
    std::tm tm{};
    int ms = 0, used = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ%n", &tm.tm_year, &tm.tm_mon,
                    &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms, &used) != 7 ||
        used != 24 || text.size() != 24)
        return -1;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<long long>(::timegm(&tm)) * 1000 + ms;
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
