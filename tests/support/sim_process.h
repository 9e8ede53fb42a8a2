// Child processes of the tests: kovra-sim (SimProcess) and the programs beside it, each with its
// standard output and error in files; a private temporary directory; a kovra-sim JSON-lines log.
// Free of any test framework (Qt Core only), for the GoogleTest and the Qt Test cases alike.
#ifndef KOVRA_TESTS_SIM_PROCESS_H
#define KOVRA_TESTS_SIM_PROCESS_H

#include "tests/support/wait.h"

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
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace kovra_support {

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
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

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

// A child process that inherits this process's environment. A running one is killed when it
// goes out of scope.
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

    // The next start runs the program with its address space limited to `bytes`.
    void limitAddressSpace(rlim_t bytes) { m_addressSpace = bytes; }

    // Standard output and error go to the files `out` and `err` (created or emptied); an empty
    // name leaves that stream this process's own. False when the program could not be started.
    bool start(const std::string &program, const std::vector<std::string> &args,
               const std::string &out, const std::string &err)
    {
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &a : all)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        m_status = -1;
        m_pid = m_addressSpace ? forkLimited(argv, out, err) : spawn(argv, out, err);
        return m_pid > 0;
    }

    int pid() const { return int(m_pid); }

    bool running()
    {
        if (m_pid <= 0)
            return false;
        return !reaped();
    }

    // Waits for the process to end; returns its exit code, or 128 + signal, or -1 when it did
    // not end within the deadline.
    int wait(std::chrono::milliseconds within = std::chrono::seconds(5))
    {
        if (m_pid <= 0)
            return m_status;
        if (!waitFor([&] { return reaped(); }, within))
            return -1;
        return m_status;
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
                   const std::string &out, const std::string &err,
                   std::chrono::milliseconds within = std::chrono::seconds(10))
    {
        Process p;
        return p.start(program, args, out, err) ? p.wait(within) : -1;
    }

private:
    // True once the process has ended, its exit code then in m_status.
    bool reaped()
    {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) != m_pid)
            return false;
        m_pid = -1;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

    static pid_t spawn(std::vector<char *> &argv, const std::string &out, const std::string &err)
    {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (!out.empty())
            posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        if (!err.empty())
            posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        return rc == 0 ? pid : -1;
    }

    // posix_spawn sets no limits: fork, and only what is safe between fork and exec in the
    // child. A child that cannot set itself up exits with 99, one that cannot exec with 98.
    pid_t forkLimited(std::vector<char *> &argv, const std::string &out,
                      const std::string &err) const
    {
        const rlimit rl = {m_addressSpace, m_addressSpace};
        const pid_t pid = fork();
        if (pid != 0)
            return pid;
        if (!redirect(1, out) || !redirect(2, err) || setrlimit(RLIMIT_AS, &rl) != 0)
            _exit(99);
        execv(argv[0], argv.data());
        _exit(98);
    }

    static bool redirect(int fd, const std::string &name)
    {
        if (name.empty())
            return true;
        const int f = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        return f >= 0 && dup2(f, fd) >= 0;
    }

    pid_t m_pid = -1;
    int m_status = -1;
    rlim_t m_addressSpace = 0;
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

} // namespace kovra_support

#endif
