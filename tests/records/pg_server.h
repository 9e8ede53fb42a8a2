// A PostgreSQL server of a test's own, in a temporary directory on a free port
// (as the user postgres when we run as root, since initdb and the server
// refuse root), with password authentication over TCP: the shared store of a
// factory with many stations, for the record tests and the report benchmark.
#ifndef KOVRA_TESTS_PG_SERVER_H
#define KOVRA_TESTS_PG_SERVER_H

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace records_test {

// The password of the server's user kovra: give it as PGPASSWORD.
constexpr const char kPgPassword[] = "kovra-pg-test-pw";

// A TCP port on 127.0.0.1 that nothing listens on (just freed by us).
int freePort();

// The folder of initdb and pg_ctl, the newest installed; "" when none is.
inline QString postgresBin()
{
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    std::reverse(versions.begin(), versions.end());
    versions.prepend(QStringLiteral("15"));
    for (const QString &v : versions) {
        const QString bin = root.filePath(v + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb")) &&
            QFile::exists(bin + QStringLiteral("/pg_ctl")))
            return bin;
    }
    return QString();
}

// One server for the whole suite: starting one takes a few seconds.
class PgServer
{
public:
    bool start(QString *error)
    {
        m_bin = postgresBin();
        if (m_bin.isEmpty()) {
            *error = QStringLiteral("no initdb and pg_ctl under /usr/lib/postgresql/*/bin");
            return false;
        }
        if (!m_dir.isValid()) {
            *error = QStringLiteral("no temporary directory");
            return false;
        }
        m_port = freePort();
        const QString data = m_dir.filePath(QStringLiteral("data"));
        const QString pwfile = m_dir.filePath(QStringLiteral("pw"));
        QFile pw(pwfile);
        if (!pw.open(QIODevice::WriteOnly) || pw.write(kPgPassword) < 0)
            return fail(QStringLiteral("cannot write ") + pwfile, error);
        pw.close();
        if (::getuid() == 0) {
            const passwd *user = ::getpwnam("postgres");
            if (!user)
                return fail(QStringLiteral("no user postgres to run the server as"), error);
            m_asPostgres = true;
            for (const QString &p : {m_dir.path(), pwfile})
                if (::chown(QFile::encodeName(p).constData(), user->pw_uid, user->pw_gid) != 0)
                    return fail(QStringLiteral("cannot give ") + p + QStringLiteral(" to postgres"),
                                error);
        }
        if (!run(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("kovra"),
                  QStringLiteral("--pwfile=") + pwfile, QStringLiteral("--auth-local=trust"),
                  QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("-E"),
                  QStringLiteral("UTF8"), QStringLiteral("--no-sync")},
                 error))
            return false;
        // Settings in the file rather than on pg_ctl's command line, which
        // goes through a shell.
        QFile conf(data + QStringLiteral("/postgresql.conf"));
        if (!conf.open(QIODevice::Append))
            return fail(QStringLiteral("cannot extend postgresql.conf"), error);
        conf.write(QStringLiteral("port = %1\nlisten_addresses = '127.0.0.1'\n"
                                  "unix_socket_directories = '%2'\nfsync = off\n")
                       .arg(m_port)
                       .arg(m_dir.path())
                       .toUtf8());
        conf.close();
        m_data = data;
        if (!run(QStringLiteral("pg_ctl"),
                 {QStringLiteral("-D"), data, QStringLiteral("-l"),
                  m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
                  QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")},
                 error))
            return false;
        m_started = true;
        watchOverServer();
        return createDatabase(QStringLiteral("records"), error);
    }

    // Another database on the server, for a case that needs one of its own.
    bool createDatabase(const QString &name, QString *error)
    {
        return run(QStringLiteral("createdb"),
                   {QStringLiteral("-h"), m_dir.path(), QStringLiteral("-p"),
                    QString::number(m_port), QStringLiteral("-U"), QStringLiteral("kovra"), name},
                   error);
    }

    // The server back after stop(), on the same port and data.
    bool resume(QString *error)
    {
        m_started = run(QStringLiteral("pg_ctl"),
                        {QStringLiteral("-D"), m_data, QStringLiteral("-l"),
                         m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
                         QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")},
                        error);
        return m_started;
    }

    void stop()
    {
        QString ignored;
        if (m_started)
            run(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), m_data, QStringLiteral("-m"), QStringLiteral("fast"),
                 QStringLiteral("-w"), QStringLiteral("stop")},
                &ignored);
        m_started = false;
    }

    // The URL a station gives: no password in it.
    QString url() const
    {
        return QStringLiteral("postgresql://kovra@127.0.0.1:%1/records").arg(m_port);
    }
    int port() const { return m_port; }

private:
    bool fail(const QString &what, QString *error)
    {
        *error = what;
        return false;
    }
    bool run(const QString &tool, const QStringList &args, QString *error)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        const QString path = m_bin + QLatin1Char('/') + tool;
        if (m_asPostgres)
            p.start(QStringLiteral("runuser"),
                    QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                QStringLiteral("--"), path} +
                        args);
        else
            p.start(path, args);
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0) {
            *error = QStringLiteral("%1 failed (%2, exit %3): %4")
                         .arg(tool, p.errorString())
                         .arg(p.exitCode())
                         .arg(QString::fromLocal8Bit(p.readAll()));
            return false;
        }
        return true;
    }

    // A test that dies (a crash, a sanitizer's exit, a kill) never reaches stop(): a child of
    // its own waits on a pipe that only this process holds and, once it closes, stops the server
    // and removes its folder, so that no server is left running on the machine. Only read, dup2
    // and exec between fork and exec: this process has threads.
    void watchOverServer()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        const QString quoted = QLatin1Char('\'') + m_dir.path() + QLatin1Char('\'');
        const QByteArray script =
            ((m_asPostgres ? QStringLiteral("runuser -u postgres -- ") : QString()) + m_bin +
             QStringLiteral("/pg_ctl -D ") + quoted +
             QStringLiteral("/data -m immediate stop; rm -rf ") + quoted)
                .toLocal8Bit();
        const int quiet = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Off the test's output at once: ctest waits for every holder of it.
            if (quiet >= 0) {
                ::dup2(quiet, 0);
                ::dup2(quiet, 1);
                ::dup2(quiet, 2);
            }
            char c;
            ::close(fds[1]);
            for (;;) {
                const ssize_t n = ::read(fds[0], &c, 1);
                if (n == 0 || (n < 0 && errno != EINTR))
                    break;
            }
            ::execl("/bin/sh", "sh", "-c", script.constData(), static_cast<char *>(nullptr));
            ::_exit(0);
        }
        ::close(fds[0]);
        if (quiet >= 0)
            ::close(quiet);
        if (pid < 0)
            ::close(fds[1]);
    }

    QTemporaryDir m_dir;
    QString m_bin, m_data;
    int m_port = -1;
    bool m_asPostgres = false, m_started = false;
};

} // namespace records_test

#endif
