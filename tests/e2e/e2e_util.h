// Helpers of the end-to-end tests: a kovra-sim child process on a temporary
// memory file, its JSON-lines log, and waiting with a deadline.
#ifndef KOVRA_E2E_UTIL_H
#define KOVRA_E2E_UTIL_H

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace e2e {

// Polls cond every few milliseconds until it holds or the deadline passes.
inline bool waitFor(const std::function<bool()> &cond, double seconds = 5.0)
{
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::microseconds(long(seconds * 1e6));
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end)
            return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return true;
}

// A private temporary directory, removed with everything in it.
class TempDir
{
public:
    TempDir()
    {
        char tmpl[] = "/tmp/kovra-e2e-XXXXXX";
        const char *d = mkdtemp(tmpl);
        m_path = d ? d : "";
    }
    ~TempDir()
    {
        if (!m_path.empty())
            std::system(("rm -rf '" + m_path + "'").c_str());
    }
    std::string file(const std::string &name) const { return m_path + "/" + name; }
    std::string write(const std::string &name, const std::string &text) const
    {
        const std::string p = file(name);
        FILE *f = std::fopen(p.c_str(), "w");
        if (f) {
            std::fputs(text.c_str(), f);
            std::fclose(f);
        }
        return p;
    }

private:
    std::string m_path;
};

// Every complete line of a kovra-sim log, parsed.
inline QList<QJsonObject> readLog(const std::string &path)
{
    QList<QJsonObject> lines;
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            lines << doc.object();
    }
    return lines;
}

inline std::string readText(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// A child process. Its standard output and error go to files; it inherits
// this process's environment.
class Process
{
public:
    Process() = default;
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;
    ~Process()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    bool start(const std::string &program, const std::vector<std::string> &args,
               const std::string &out, const std::string &err)
    {
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &a : all)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int rc = posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0)
            m_pid = -1;
        return rc == 0;
    }

    int pid() const { return int(m_pid); }

    bool running() const
    {
        if (m_pid <= 0)
            return false;
        int status;
        return waitpid(m_pid, &status, WNOHANG) == 0;
    }

    // Waits for the process to end; returns its exit code, or 128 + signal,
    // or -1 when it did not end within the deadline.
    int wait(double seconds = 5.0)
    {
        if (m_pid <= 0)
            return -1;
        int status = 0;
        const bool ended = waitFor(
            [&] {
                const pid_t r = waitpid(m_pid, &status, WNOHANG);
                return r == m_pid;
            },
            seconds);
        if (!ended)
            return -1;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    void signal(int sig)
    {
        if (m_pid > 0)
            kill(m_pid, sig);
    }

    int stop(int sig = SIGTERM)
    {
        signal(sig);
        return wait();
    }

    // Runs a program to its end and returns the exit code.
    static int run(const std::string &program, const std::vector<std::string> &args,
                   const std::string &out, const std::string &err, double seconds = 10.0)
    {
        Process p;
        return p.start(program, args, out, err) ? p.wait(seconds) : -1;
    }

private:
    pid_t m_pid = -1;
};

#ifdef KOVRA_SIM_PATH
// A kovra-sim child process.
class SimProcess : public Process
{
public:
    bool start(const std::vector<std::string> &args, const std::string &out, const std::string &err)
    {
        return Process::start(KOVRA_SIM_PATH, args, out, err);
    }

    // Runs kovra-sim to its end and returns the exit code.
    static int run(const std::vector<std::string> &args, const std::string &out,
                   const std::string &err)
    {
        return Process::run(KOVRA_SIM_PATH, args, out, err);
    }
};
#endif

} // namespace e2e

#endif
