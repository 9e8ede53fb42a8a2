// The text conversions of the CAN and serial pages.
#include "pages/text_codec.h"

#include <QString>
#include <climits>

#include "app/mainwindow.h"
#include "common/hex_digit.h"

namespace {

using kovra::hexDigit;

// One hex digit as the converter reads it: upper-cased, then '0'..'9' and 'A'..'F' by code. Any
// other character yields a value by the same arithmetic (kept 8 bits wide).
uint8_t digitValue(char c)
{
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    auto d = static_cast<uint8_t>(c - 0x30);
    if (d > 9)
        d = static_cast<uint8_t>(c - 0x37);
    return d;
}

} // namespace

int latin1Bytes(const QString &text, char *out, int capacity)
{
    const int n = qMin(text.size(), capacity);
    for (int i = 0; i < n; ++i) {
        const ushort u = text.at(i).unicode();
        out[i] = u > 0xFF ? '?' : static_cast<char>(u);
    }
    return n;
}

uint32_t parseCanIdentifier(const char *text, int length)
{
    if (length < 3 || text[0] != '0' || text[1] != 'x')
        return 0;
    uint32_t id = 0;
    for (int i = 2; i < length && i < 10; ++i) {
        const int d = hexDigit(text[i]);
        if (d < 0)
            break;
        id = (id << 4) | static_cast<uint32_t>(d);
    }
    return id;
}

short MainWindow::HexStrToByte(const char *text, unsigned char *out, int length)
{
    if (length <= 0 || text == nullptr || out == nullptr)
        return 0;
    short count = 0;
    // pairs are three characters apart: two digits and a space (or the end of the text)
    for (int pos = 0; pos < length && count < SHRT_MAX; pos += 3) {
        if (pos + 1 >= length)
            break; // a single trailing digit
        if (pos + 2 < length && text[pos + 2] != ' ')
            break; // not a separator: this pair is not converted
        const int hi = digitValue(text[pos]), lo = digitValue(text[pos + 1]);
        out[count++] = static_cast<unsigned char>(((hi << 4) | lo) & 0xFF);
    }
    return count;
}
