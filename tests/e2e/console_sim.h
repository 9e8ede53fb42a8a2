// The whole console against the simulator, for Qt Test cases: kovra-sim in a child process on a
// memory file of its own, the real window and engine in the test process (offscreen platform),
// started as the console starts them.
#ifndef KOVRA_TESTS_CONSOLE_SIM_H
#define KOVRA_TESTS_CONSOLE_SIM_H

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "app/mainwindow.h"
#include "engine/PsramEncode.h"
#include "tests/support/widget_support.h"
#include "tests/support/window_access.h"

namespace consolesim {

using widget_support::widget;

using widget_support::waitFor;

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

    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

    // Starts kovra-sim with the scenario text (JSON; empty: the factory fixture), then the
    // window, and runs the start-up step; false when either does not come up.
    bool start(const QByteArray &scenario = QByteArray())
    {
        if (!m_dir.isValid())
            return false;
        const QString mem = path("kovra-q580.mem");
        QStringList args{"--mem", mem, "--quiet", "--log", path("sim.jsonl")};
        if (!scenario.isEmpty()) {
            QFile f(path("scenario.json"));
            if (!f.open(QIODevice::WriteOnly) || f.write(scenario) != scenario.size())
                return false;
            args << "--scenario" << f.fileName();
        }
        m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sim.start(QStringLiteral(KOVRA_SIM_PATH), args);
        if (!m_sim.waitForStarted(5000) || !waitFor([&] { return QFile::exists(mem); }, 5000))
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
    QProcess &sim() { return m_sim; }

    void stop()
    {
        if (m_window) {
            m_window->close();
            delete m_window;
            m_window = nullptr;
            pMainWindow = nullptr;
        }
        if (m_sim.state() != QProcess::NotRunning) {
            m_sim.terminate();
            m_sim.waitForFinished(5000);
        }
    }

private:
    QTemporaryDir m_dir;
    QProcess m_sim;
    MainWindow *m_window = nullptr;
};

} // namespace consolesim

#endif
