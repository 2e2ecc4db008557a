// The counter's exit statuses and the one line on standard error that says why.
#pragma once

#include <cstdio>
#include <string>

// Exit status 1: the run failed (a source that can't be opened, a file that can't be written).
inline int Fail(const std::string& message) {
    std::fprintf(stderr, "quorvel-count: %s\n", message.c_str());
    return 1;
}

// Exit status 2: the command line asks for something that can't be done; nothing was touched.
inline int Refuse(const std::string& message) {
    std::fprintf(stderr, "quorvel-count: %s\n", message.c_str());
    return 2;
}
