// The text conversions of the terminal pages: the typed text as Latin-1 bytes, space-separated hex
// pairs as bytes (MainWindow::HexStrToByte) and the CAN identifier text.
#ifndef KOVRA_TEXT_CODEC_H
#define KOVRA_TEXT_CODEC_H

#include <cstdint>

class QString;

// A send, identifier or data text longer than this is not sent.
constexpr int kTextLimit = 256;

// The text as one byte per character (Latin-1) into out, at most capacity bytes; returns the
// count. A character above U+00FF becomes '?' (Qt 5's toLatin1 leaves that case unspecified).
int latin1Bytes(const QString &text, char *out, int capacity);

// The identifier text as the CAN pages read it: exactly "0x" and up to eight hex digits (either
// case); anything else gives 0.
uint32_t parseCanIdentifier(const char *text, int length);

#endif
