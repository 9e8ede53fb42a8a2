/*
 * Turns a PIN into one text that carries its own iteration count, salt and hash, and checks a PIN
 * against such a text. Hashing runs pbkdf2 over a fresh salt with kIterations, while matching
 * reruns it with the salt and count that parse reads back, so raising kIterations leaves stored
 * texts matching. Both readers of the text go through parse.
 */
#include "factory/core/supervisor_pin.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringList>

namespace factory {

namespace {

constexpr int kIterations = 100000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

// PBKDF2 (RFC 8018) with HMAC-SHA256, one block: the 32 bytes a SHA-256 gives.
QByteArray pbkdf2(const QByteArray &pin, const QByteArray &salt, int iterations)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, pin);
    // PBKDF2 appends the block number to the salt as four big-endian bytes; this is block 1.
    mac.addData(salt + QByteArray::fromHex("00000001"));
    QByteArray u = mac.result(), out = u;
    for (int i = 1; i < iterations; ++i) {
        mac.reset();
        mac.addData(u);
        u = mac.result();
        for (int k = 0; k < out.size(); ++k)
            out[k] = char(out[k] ^ u[k]);
    }
    return out;
}

struct Parts {
    int iterations = 0;
    QByteArray salt, hash;
};

bool parse(const QString &text, Parts *p)
{
    const QStringList f = text.split(QLatin1Char('$'));
    if (f.size() != 4 || f[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    bool ok = false;
    p->iterations = f[1].toInt(&ok);
    p->salt = QByteArray::fromBase64(f[2].toLatin1());
    p->hash = QByteArray::fromBase64(f[3].toLatin1());
    // The range bounds the work a text can ask for, and the size check lets supervisorPinMatches
    // index kHashBytes bytes.
    return ok && p->iterations >= 1000 && p->iterations <= 10000000 && p->salt.size() >= 8 &&
           p->hash.size() == kHashBytes;
}

} // namespace

QString supervisorPinHash(const QString &pin)
{
    QByteArray salt(kSaltBytes, '\0');
    // fillRange counts 32-bit words, 16 / 4 = 4 here, so kSaltBytes must stay a multiple of 4.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), kSaltBytes / 4);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toBase64()),
             QString::fromLatin1(pbkdf2(pin.toUtf8(), salt, kIterations).toBase64()));
}

bool isSupervisorPinHash(const QString &text)
{
    Parts p;
    return parse(text, &p);
}

bool supervisorPinMatches(const QString &pin, const QString &hash)
{
    Parts p;
    if (!parse(hash, &p))
        return false;
    const QByteArray got = pbkdf2(pin.toUtf8(), p.salt, p.iterations);
    unsigned char diff = 0;
    // There is no early exit, so a mismatch in the first byte takes as long as one in the last.
    for (int k = 0; k < kHashBytes; ++k)
        diff |= static_cast<unsigned char>(got[k] ^ p.hash[k]);
    return diff == 0;
}

} // namespace factory
