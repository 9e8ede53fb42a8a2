// `kovra-factory station --touch`: the station on the unit's own touch screen.
// The window is a program of its own (kovra-factory-touch, beside this one,
// built with the console's Qt Widgets), so that kovra-factory stays Qt Core.
#ifndef KOVRA_FACTORY_TOUCH_LAUNCH_H
#define KOVRA_FACTORY_TOUCH_LAUNCH_H

#include "factory/core/runner.h"

#include <QString>

namespace factory {

// Replaces this process with the window, handing it the checked options and
// the plan file (empty: the default plan); an empty database is the
// station's own, which the window reads from its settings. Returns only when it could not:
// ExitNotMade, with a line on standard error saying why.
int startTouchWindow(const RunOptions &options, const QString &planFile);

} // namespace factory

#endif
