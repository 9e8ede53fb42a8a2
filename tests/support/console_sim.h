// The whole console against the simulator, for Qt Test cases: kovra-sim in a child process on a
// memory file of its own, the real window and engine in the test process (offscreen platform),
// started as the console starts them.
#ifndef KOVRA_TESTS_CONSOLE_SIM_H
#define KOVRA_TESTS_CONSOLE_SIM_H

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/mainwindow.h"
#include "engine/PsramEncode.h"
#include "tests/support/sim_process.h"
#include "tests/support/wait.h"
#include "tests/support/widget_support.h"
#include "tests/support/window_access.h"

namespace kovra_support {

class ConsoleSim
{
public:
    // tmpfs when there is one: a disk file's write-back can stall a store into the mapping.
    ConsoleSim()
        : m_dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                    ? QStringLiteral("/dev/shm/kovra-console-XXXXXX")
                    : QDir::tempPath() + QStringLiteral("/kovra-console-XXXXXX"))
    {
    }
    ~ConsoleSim() { stop(); }
    ConsoleSim(const ConsoleSim &) = delete;
    ConsoleSim &operator=(const ConsoleSim &) = delete;

    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

    // Starts kovra-sim with the scenario text (JSON; empty: the factory fixture), then the
    // window, and runs the start-up step; false when either does not come up.
    bool start(const QByteArray &scenario = QByteArray())
    {
        if (!m_dir.isValid())
            return false;
        if (scenario.isEmpty())
            return startWith(QString());
        QFile f(path("scenario.json"));
        if (!f.open(QIODevice::WriteOnly) || f.write(scenario) != scenario.size())
            return false;
        f.close();
        return startWith(f.fileName());
    }

    // The same with a scenario file of the caller's (empty: the factory fixture). kovra-sim
    // logs what it receives to path("sim.jsonl").
    bool startWith(const QString &scenarioFile)
    {
        if (!m_dir.isValid())
            return false;
        const QString mem = path("kovra-q580.mem");
        std::vector<std::string> args{"--mem", local(mem), "--quiet", "--log",
                                      local(path("sim.jsonl"))};
        if (!scenarioFile.isEmpty())
            args.insert(args.end(), {"--scenario", local(scenarioFile)});
        // its errors in the test's own output
        if (!m_sim.start(args, "/dev/null", std::string()) ||
            !waitFor([&] { return QFile::exists(mem); }, std::chrono::seconds(5)))
            return false;
        qputenv("KOVRA_MEM_DEVICE", QFile::encodeName(mem));
        startWindow();
        return PsramEncodeRunning();
    }

    // The window alone, as on a machine whose driver cannot start.
    void startWindow()
    {
        m_window = new MainWindow;
        pMainWindow = m_window;
        m_window->show();
        // The start-up step comes on the third clock tick; drive the clock instead of waiting.
        for (int i = 0; i < 3; ++i)
            WindowAccess::tick(*m_window);
    }

    MainWindow *window() const { return m_window; }
    SimProcess &sim() { return m_sim; }

    // Closes the window, which stops the engine, then ends kovra-sim: its exit code (-1 when it
    // never ran or did not end).
    int stop()
    {
        if (m_window) {
            m_window->close();
            delete m_window;
            m_window = nullptr;
            pMainWindow = nullptr;
        }
        m_sim.signal(SIGTERM);
        return m_sim.wait();
    }

private:
    static std::string local(const QString &file) { return QFile::encodeName(file).toStdString(); }

    QTemporaryDir m_dir;
    SimProcess m_sim;
    MainWindow *m_window = nullptr;
};

} // namespace kovra_support

#endif
