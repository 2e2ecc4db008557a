// Debian's real broker and database for the tests: mosquitto and a PostgreSQL cluster of the
// test's own, each in a temporary folder, listening on a free port of 127.0.0.1 only, stopped by
// their process ids. Also the programs under test, started in the background.
#pragma once

#include <fcntl.h>
#include <glob.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace services {

namespace fs = std::filesystem;

inline std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits up to `seconds` for `done`, looking every 50 ms.
inline bool WaitFor(const std::function<bool()>& done, double seconds = 30.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A port of 127.0.0.1 nobody listens on now.
inline int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

inline bool Listening(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A program in the background, its standard output and error into files.
class Process {
public:
    Process() = default;
    Process(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    Process(Process&& other) noexcept : m_pid(std::exchange(other.m_pid, -1)) {}
    Process& operator=(Process&& other) noexcept {
        Stop();
        m_pid = std::exchange(other.m_pid, -1);
        return *this;
    }
    ~Process() { Stop(); }

    pid_t Pid() const { return m_pid; }
    // The exit status; -1 for a signal.
    int Wait() {
        if (m_pid <= 0) return -1;
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Signal(int signal) const {
        if (m_pid > 0) ::kill(m_pid, signal);
    }
    void Stop() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        Wait();
    }

private:
    pid_t m_pid = -1;
};

// mosquitto on 127.0.0.1:port, with its session store in `dir` (so that a restart keeps the
// ingest's queued messages).
class Broker {
public:
    // `more`: lines for the listener (TLS files, a password file); with them no anonymous user.
    Broker(fs::path dir, int port, const std::string& more = "")
        : m_dir(std::move(dir)), m_port(port) {
        fs::create_directories(m_dir);
        std::ofstream(m_dir / "mosquitto.conf")
            << "listener " << m_port << " 127.0.0.1\n"
            << more << "allow_anonymous " << (more.empty() ? "true" : "false") << "\n"
            << "persistence true\npersistence_location " << m_dir.string() << "/\n"
            << "autosave_interval 1\nmax_queued_messages 0\n";
        // Started as root, mosquitto runs as its own user, who must read and write its folder.
        if (const passwd* user = ::geteuid() == 0 ? ::getpwnam("mosquitto") : nullptr)
            for (const auto& entry : fs::recursive_directory_iterator(m_dir))
                if (::chown(entry.path().c_str(), user->pw_uid, user->pw_gid) != 0 ||
                    ::chown(m_dir.c_str(), user->pw_uid, user->pw_gid) != 0)
                    m_port = -1;
    }
    ~Broker() { Stop(); }
    bool Start() {
        m_process = Process({"mosquitto", "-c", (m_dir / "mosquitto.conf").string()},
                            m_dir / "out.txt", m_dir / "log.txt");
        return WaitFor([&] { return Listening(m_port); }, 20);
    }
    void Stop() { m_process.Stop(); }
    int Port() const { return m_port; }
    std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(m_port); }

private:
    fs::path m_dir;
    int m_port;
    Process m_process;
};

// A PostgreSQL cluster of its own in `dir`, its socket there too, trusting the user "quorvel".
// The server does not run as root: under root it runs as the user postgres.
class Database {
public:
    Database(fs::path dir, int port) : m_dir(std::move(dir)), m_port(port) {}
    ~Database() { Stop(); }

    bool Start(std::string& error) {
        glob_t found{};
        if (::glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) != 0 ||
            found.gl_pathc == 0) {
            error = "no PostgreSQL server (Debian's postgresql) is installed";
            globfree(&found);
            return false;
        }
        const fs::path bin = fs::path(found.gl_pathv[found.gl_pathc - 1]).parent_path();
        globfree(&found);
        fs::create_directories(m_dir);
        std::string as;
        if (::geteuid() == 0) {
            const passwd* user = ::getpwnam("postgres");
            if (user == nullptr) {
                error = "running as root, the test needs the user postgres to run the server";
                return false;
            }
            if (::chown(m_dir.c_str(), user->pw_uid, user->pw_gid) != 0) {
                error = "cannot give " + m_dir.string() + " to postgres";
                return false;
            }
            as = "runuser -u postgres -- ";
        }
        const std::string data = (m_dir / "data").string();
        // The server writes its log itself, as its own user.
        const std::string log = (m_dir / "log.txt").string();
        const std::string made = (m_dir / "initdb.txt").string();
        if (std::system((as + bin.string() + "/initdb -D " + data +
                         " -A trust -U quorvel --no-sync >" + made + " 2>&1")
                            .c_str()) != 0) {
            error = "initdb failed: " + Read(made);
            return false;
        }
        m_start = as + bin.string() + "/pg_ctl -D " + data + " -l " + log + " -w -o \"-p " +
                  std::to_string(m_port) + " -k " + m_dir.string() +
                  " -c listen_addresses=127.0.0.1 -c fsync=off\" start >/dev/null 2>&1";
        return Run(error);
    }
    // The same cluster started again after Stop.
    bool Restart(std::string& error) { return Run(error); }
    // A fast shutdown of the server by its process id, waited for.
    void Stop() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGINT);
        // Gone, or a zombie of a parent that doesn't reap it.
        const std::string stat = "/proc/" + std::to_string(m_pid) + "/stat";
        WaitFor(
            [&] {
                const std::string text = Read(stat);
                const auto close = text.rfind(')');
                return text.empty() || (close != std::string::npos && close + 2 < text.size() &&
                                        text[close + 2] == 'Z');
            },
            30);
        m_pid = -1;
    }
    std::string Url() const {
        return "postgresql://quorvel@127.0.0.1:" + std::to_string(m_port) + "/postgres";
    }

private:
    bool Run(std::string& error) {
        if (std::system(m_start.c_str()) != 0) {
            error = "the server did not start: " + Read(m_dir / "log.txt");
            return false;
        }
        std::istringstream pidFile(Read(m_dir / "data" / "postmaster.pid"));
        pidFile >> m_pid;
        return m_pid > 0;
    }

    fs::path m_dir;
    int m_port;
    pid_t m_pid = -1;
    std::string m_start;  // the command that starts the server
};

}  // namespace services
