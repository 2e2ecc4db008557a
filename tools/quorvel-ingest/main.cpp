// quorvel-ingest: the intervals and summaries that many stations publish to an MQTT broker,
// written into PostgreSQL tables.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>

#include "stations/broker_url.h"
#include "stations/ingest.h"

// Exit status is 2 when the arguments are refused, before any signal set-up; otherwise it is
// whatever RunIngest returns.
int main(int argc, char** argv) {
    IngestOptions options;
    CLI::App app(
        "The intervals and summaries of many stations, from an MQTT broker into "
        "PostgreSQL tables (intervals, runs), each interval once.",
        "quorvel-ingest");
    app.add_option("BROKER", options.brokerUrl,
                   "mqtt://[USER[:PASSWORD]@]HOST[:PORT][/PREFIX] (mqtts:// for TLS); the topics "
                   "PREFIX/+/intervals and PREFIX/+/summary (PREFIX quorvel)")
        ->required();
    app.add_option("DATABASE", options.database,
                   "postgresql://[USER[:PASSWORD]@]HOST[:PORT]/DBNAME, or libpq's key=value text")
        ->required();
    app.add_flag("--once", options.once, "take what waits at the broker, write it, and end");
    // The range is checked during parsing and only on a value that is given: 0.05 or 4000 ends in
    // the ParseError branch below.
    app.add_option("--idle", options.idleSeconds,
                   "with --once: end after this many seconds without a message (2)")
        ->check(CLI::Range(0.1, 3600.0));
    app.add_option("--client-id", options.clientId,
                   "the session the broker keeps for this ingest (quorvel-ingest)");
    app.add_option("--mqtt-user", options.mqttUser, "the broker's user (or in the URL)");
    app.add_option("--mqtt-password-file", options.passwordFile,
                   "the broker's password: the file's first line");
    app.add_option("--mqtt-ca", options.caFile,
                   "the certificates a TLS broker is checked against (the system's)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // CallForHelp derives from ParseError, so it has to be caught first; the other branch
        // would report a request for help as an error with status 2. Here exit prints the help and
        // gives 0.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // The arguments may hold passwords: the message names none.
        std::fprintf(stderr, "quorvel-ingest: %s\n", RedactedUrl(e.what()).c_str());
        return 2;
    }
    // The default is replaced when an empty value is passed, which the parser accepts. A session
    // the broker keeps is found again by its client id, so there must be one.
    if (options.clientId.empty()) {
        std::fprintf(stderr, "quorvel-ingest: --client-id is empty\n");
        return 2;
    }
    // Ctrl-C and SIGTERM end it after writing what it has taken.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    // Blocked signals stay pending for the descriptor below instead of killing the process midway.
    // Threads inherit the mask, so this comes before RunIngest.
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // Non-blocking, so that a read with no signal pending returns at once. A failure gives -1,
    // which is passed on as it is.
    const int stopFd = ::signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
    const int status = RunIngest(options, stopFd, stderr);
    if (stopFd >= 0) ::close(stopFd);
    return status;
}
