/*
 * Turns run options into a command line and replaces the running process image with the touch
 * window's program. The path is checked first, then the arguments are encoded into local buffers,
 * then execv takes over. Control comes back to the caller only on failure, as ExitNotMade.
 */
#include "factory/cli/touch_launch.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace factory {

namespace {

const char kProgram[] = "kovra-factory-touch";

QStringList touchArguments(const RunOptions &o, const QString &planFile)
{
    QStringList args{QStringLiteral("--operator"), o.operatorName, QStringLiteral("--station"),
                     o.station};
    const QPair<const char *, QString> optional[] = {
        {"--fixture", o.fixtureId}, {"--db", o.dbUrl}, {"--out", o.outDir}, {"--plan", planFile}};
    // An empty value drops its flag too, so a lone fixture FX-1 adds just --fixture FX-1; operator
    // and station go out even when empty.
    for (const auto &option : optional)
        if (!option.second.isEmpty())
            args << QLatin1String(option.first) << option.second;
    return args;
}

} // namespace

int startTouchWindow(const RunOptions &options, const QString &planFile)
{
    // beside this program: the build tree's and the package's layout alike
    const QString program =
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kProgram);
    if (!QFileInfo(program).isExecutable()) {
        std::fprintf(stderr,
                     "kovra-factory: station --touch needs %s beside kovra-factory (%s); it is "
                     "built with the console (KOVRA_BUILD_GUI)\n",
                     kProgram, QFile::encodeName(program).constData());
        return ExitNotMade;
    }
    std::vector<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString &a : touchArguments(options, planFile))
        bytes.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    // These pointers reach into bytes, which must stay alive and unchanged until execv.
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    // execv discards unflushed stdio buffers, so pending output would be lost.
    std::fflush(stdout);
    execv(argv[0], argv.data());
    std::fprintf(stderr, "kovra-factory: cannot start %s: %s\n", argv[0], std::strerror(errno));
    return ExitNotMade;
}

} // namespace factory
