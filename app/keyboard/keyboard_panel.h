// The on-screen keyboard on a frame buffer. Qt Virtual Keyboard's own window covers the whole
// screen and relies on the window system to show the console through its transparent part and
// to pass touches outside the keys through; linuxfb (and vnc) draw every window opaque and know
// no window masks, so the console would vanish behind black while typing. With the keyboard's
// own window turned off (QT_VIRTUALKEYBOARD_DESKTOP_DISABLE=1), the console shows the keyboard
// in a window of exactly the keyboard's size across the bottom of the screen, while a field
// asks for it.
#ifndef KOVRA_KEYBOARD_PANEL_H
#define KOVRA_KEYBOARD_PANEL_H

namespace keyboard {

// Creates the panel when QT_IM_MODULE selects qtvirtualkeyboard and its own window is off.
void install();

} // namespace keyboard

#endif
