// The supervisor's PIN that acknowledging an alarm asks for, where a station
// file sets one: kept only as a salted hash (PBKDF2 with HMAC-SHA256), never as
// the PIN itself, written by `kovra-factory alarm pin`.
#ifndef KOVRA_FACTORY_SUPERVISOR_PIN_H
#define KOVRA_FACTORY_SUPERVISOR_PIN_H

#include <QString>

namespace factory {

// "pbkdf2-sha256$<iterations>$<salt, base64>$<hash, base64>", a fresh salt each time.
QString supervisorPinHash(const QString &pin);
// Whether `text` is a hash of that form (a PIN in the clear is not).
bool isSupervisorPinHash(const QString &text);
// Whether `pin` is the one `hash` was made of; the hash compared in constant time.
bool supervisorPinMatches(const QString &pin, const QString &hash);

} // namespace factory

#endif
