/*
 * Supplies a station name from the host and checks a name, leaving the reason for a refusal in
 * `error`.
 */
#include "stations/station_name.h"

#include <unistd.h>

#include <climits>

#include "count/files/utf8_text.h"

std::string DefaultStationName() {
    // The zeroed extra byte keeps the name terminated even where gethostname cuts it short.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "station";
    return name;
}

bool CheckStationName(const std::string& name, std::string& error) {
    constexpr std::size_t kLongest = 128;
    const auto refuse = [&](const std::string& why) {
        error = "--station '" + ValidUtf8(name) + "' " + why;
        return false;
    };
    if (name.empty()) return refuse("is empty");
    if (name.size() > kLongest) return refuse("is longer than 128 bytes");
    if (ValidUtf8(name) != name) return refuse("is not UTF-8 text");
    for (const char c : name) {
        if (c == '+' || c == '#' || c == '/')
            return refuse(std::string("holds '") + c +
                          "', which MQTT topics reserve ('+', '#' and '/' can't be in a name)");
        // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
        // control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return refuse("holds a control character");
    }
    return true;
}
