// The console on a touch screen (the device's linuxfb platform, or KOVRA_TOUCH=1 elsewhere;
// KOVRA_TOUCH=0 turns it off): the tab bar's scroll buttons wide enough for a finger, and a
// touch on a text field opening the on-screen keyboard (Qt Virtual Keyboard, selected by
// QT_IM_MODULE in the device's environment) at once, not only on a second touch. Everything
// else the style draws stays as it was.
#ifndef KOVRA_TOUCH_H
#define KOVRA_TOUCH_H

namespace touch {

constexpr int kScrollButtonWidth = 44; // px: a fingertip, against the style's 10 or so

bool enabled();
// Installs the touch style on the application when enabled(); harmless when called again.
void install();

} // namespace touch

#endif
