// The address of an MQTT broker as the counter and the ingest take it:
// mqtt://[USER[:PASSWORD]@]HOST[:PORT][/PREFIX], or mqtts:// for TLS. Any thread.
#pragma once

#include <optional>
#include <string>

struct BrokerUrl {
    bool tls = false;
    std::string host;
    int port = 1883;                 // 8883 with TLS
    std::string prefix = "quorvel";  // the first levels of every topic
    std::string user;                // empty: none
    std::string password;            // never printed: Text() leaves it out
    // The URL as it may be shown: without the password.
    std::string Text() const;
};

// False (nothing) with `error` set for anything but such a URL: another scheme, no host, a port
// outside 1 to 65535, a prefix with an empty level or with '+' or '#'. The user and the password
// may be percent-encoded ("%40" for '@').
std::optional<BrokerUrl> ParseBrokerUrl(const std::string& text, std::string& error);

// `text` parsed, with the user `user` (where not empty) and the password that is the first line
// of `passwordFile` (where not empty) over the URL's own. Nothing with `error` set when the URL
// is malformed, the file can't be read, or there is a password without a user.
std::optional<BrokerUrl> BrokerWithCredentials(const std::string& text, const std::string& user,
                                               const std::string& passwordFile, std::string& error);

// Any URL with the password of its user part ("scheme://user:secret@host") and a "password=" of
// its query replaced by "***", for messages and the summary's command line.
std::string RedactedUrl(const std::string& text);

// PREFIX/STATION/KIND, the topic of one station's messages of one kind ("intervals", ...).
std::string StationTopic(const std::string& prefix, const std::string& station,
                         const std::string& kind);
