#include "stations/broker_url.h"

#include <charconv>

#include "count/files/small_file.h"

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool PercentDecoded(const std::string& text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

}  // namespace

std::string BrokerUrl::Text() const {
    std::string text = tls ? "mqtts://" : "mqtt://";
    if (!user.empty()) text += user + "@";
    text += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return text + ":" + std::to_string(port) + "/" + prefix;
}

std::optional<BrokerUrl> ParseBrokerUrl(const std::string& text, std::string& error) {
    const std::string shown = RedactedUrl(text);
    const auto refuse = [&](const std::string& why) -> std::optional<BrokerUrl> {
        error = "the broker '" + shown + "' " + why +
                " (mqtt://[USER[:PASSWORD]@]HOST[:PORT][/PREFIX], or mqtts:// for TLS)";
        return std::nullopt;
    };
    BrokerUrl url;
    std::string rest;
    if (text.rfind("mqtt://", 0) == 0) {
        rest = text.substr(7);
    } else if (text.rfind("mqtts://", 0) == 0) {
        url.tls = true;
        url.port = 8883;
        rest = text.substr(8);
    } else {
        return refuse("is not an MQTT URL");
    }
    // The user part ends at the last '@' before the path: a password may hold '/' and '@'.
    const auto at = rest.rfind('@');
    if (at != std::string::npos) {
        const std::string userInfo = rest.substr(0, at);
        rest = rest.substr(at + 1);
        const auto colon = userInfo.find(':');
        if (!PercentDecoded(userInfo.substr(0, colon), url.user) ||
            (colon != std::string::npos &&
             !PercentDecoded(userInfo.substr(colon + 1), url.password)))
            return refuse("has a user or password with a broken %-escape");
        if (url.user.empty()) return refuse("has a password but no user");
    }
    const auto slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    if (slash != std::string::npos) {
        std::string prefix = rest.substr(slash + 1);
        while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
        if (!prefix.empty()) url.prefix = prefix;
    }
    if (url.prefix.find_first_of("+#") != std::string::npos)
        return refuse("has '+' or '#' in its topic prefix");
    if (url.prefix.front() == '/' || url.prefix.find("//") != std::string::npos)
        return refuse("has an empty level in its topic prefix");
    if (authority.find_first_of("?") != std::string::npos)
        return refuse("has a query, which MQTT URLs don't take");
    std::string port;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos) return refuse("has an unclosed '['");
        url.host = authority.substr(1, close - 1);
        const std::string after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':') return refuse("has text after its host");
        if (!after.empty()) port = after.substr(1);
        if (after == ":") return refuse("has an empty port");
    } else {
        const auto colon = authority.find(':');
        url.host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            port = authority.substr(colon + 1);
            if (port.empty()) return refuse("has an empty port");
        }
    }
    if (url.host.empty()) return refuse("has no host");
    if (!port.empty()) {
        int value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535)
            return refuse("has no port from 1 to 65535");
        url.port = value;
    }
    return url;
}

std::optional<BrokerUrl> BrokerWithCredentials(const std::string& text, const std::string& user,
                                               const std::string& passwordFile,
                                               std::string& error) {
    auto url = ParseBrokerUrl(text, error);
    if (!url) return std::nullopt;
    if (!user.empty()) url->user = user;
    if (!passwordFile.empty()) {
        std::string content;
        if (!ReadSmallFile(passwordFile, "--mqtt-password-file", 4096, content, error))
            return std::nullopt;
        url->password = content.substr(0, content.find_first_of("\r\n"));
    }
    if (url->user.empty() && !url->password.empty()) {
        error = "--mqtt-password-file needs a user (--mqtt-user, or in the URL)";
        return std::nullopt;
    }
    return url;
}

std::string RedactedUrl(const std::string& text) {
    std::string out = text;
    const auto scheme = out.find("://");
    if (scheme != std::string::npos) {
        const std::size_t from = scheme + 3;
        const auto query = out.find('?', from);
        const auto at = out.rfind('@', query == std::string::npos ? std::string::npos : query);
        if (at != std::string::npos && at >= from) {
            const auto colon = out.find(':', from);
            if (colon != std::string::npos && colon < at)
                out.replace(colon + 1, at - colon - 1, "***");
        }
    }
    // libpq takes a password as a query parameter too.
    for (std::size_t at = out.find("password="); at != std::string::npos;
         at = out.find("password=", at + 1)) {
        const std::size_t value = at + 9;
        const auto end = out.find_first_of("& ", value);
        out.replace(value, (end == std::string::npos ? out.size() : end) - value, "***");
    }
    return out;
}

std::string StationTopic(const std::string& prefix, const std::string& station,
                         const std::string& kind) {
    return prefix + "/" + station + "/" + kind;
}
