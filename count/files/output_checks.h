// The paths of a run's outputs, checked before anything is touched: each one's folder exists and
// is writable and it is not a folder itself, and no output is the same file as an input or as
// another output (the same device and inode, through any spelling, link or hard link; for a file
// that doesn't exist yet, the same name in the same folder). An existing file written in place
// must be writable itself (a result replaced whole needs only its folder). Main thread.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* kStandardOutput = "/dev/stdout";

struct NamedPath {
    std::string option;    // "--events", "the input", "the background summary", ...
    std::string path;      // empty: not given
    bool inPlace = false;  // an output written into the file itself as the run goes
};

// `inputs` are files the run reads ("-": standard input) and files it must not write over
// (kStandardOutput: the file standard output writes to, where the readout goes). False with
// `error` set, naming the option, the path and what is wrong.
bool CheckOutputPaths(const std::vector<NamedPath>& outputs, const std::vector<NamedPath>& inputs,
                      std::string& error);

// A folder the run makes if it doesn't exist (--plots): a folder itself, or where its nearest
// existing parent is a writable folder. False with `error` set, naming the option and the path.
bool CheckOutputFolder(const NamedPath& folder, std::string& error);

// The local file a recording's URI or path names; empty when it names none (http://, ...).
std::string LocalFileOfUri(const std::string& uriOrPath);
