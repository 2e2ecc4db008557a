// quorvel-ingest: many stations' intervals and summaries from a broker into PostgreSQL. It
// subscribes with a session the broker keeps (a fixed client id, QoS 1), so that what is
// published while it is away waits at the broker; it takes messages only while the database
// is there to write them, and after losing either side connects again. Its thread is the
// caller's.
#pragma once

#include <cstdio>
#include <string>

struct IngestOptions {
    std::string brokerUrl;  // mqtt://HOST[:PORT][/PREFIX]
    std::string database;   // postgresql://... or libpq's key=value text
    bool once = false;      // drain what waits and end, after `idleSeconds` without a message
    double idleSeconds = 2.0;
    std::string clientId = "quorvel-ingest";
    std::string mqttUser, passwordFile, caFile;
};

// Until a stop signal makes `stopFd` readable (or, with `once`, until drained). Warnings and
// errors go to `log`, one line each. The exit status: 0, 1 when something could not be
// written or (with `once`) a side could not be reached, 2 for options it can't use.
int RunIngest(const IngestOptions& options, int stopFd, std::FILE* log);
