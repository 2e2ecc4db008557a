// What the counter's command line says about its station.
#pragma once

#include <string>

struct StationOptions {
    std::string name;          // --station; the host name where not given
    std::string publishUrl;    // --publish mqtt://...; empty: nothing published
    std::string storePath;     // --store FILE.sqlite; empty: no store file
    double alarmRate = 0.0;    // --alarm-rate; 0: no alarm
    std::string mqttUser;      // --mqtt-user, over the URL's
    std::string passwordFile;  // --mqtt-password-file: its first line is the password
    std::string caFile;        // --mqtt-ca: the certificates a TLS broker is checked against

    // Whether the run needs a station beside its files.
    bool Active() const { return !publishUrl.empty() || !storePath.empty() || alarmRate > 0.0; }
};
