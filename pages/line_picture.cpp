// The pictures of the receive logs' lines. Each character is rasterised once by Qt onto the
// log's background, at each of the four quarter-pixel offsets the raster engine itself uses;
// a line is those pictures side by side. Where two pictures overlap, the first painter of these
// logs merged them pixel by pixel, the darker of the two (the lighter for light text) where
// both have ink; elsewhere it copied the picture over. When ink and paper are ordered channel by
// channel, as black on white is, and every picture's pixels lie between them, that is simply
// the darker of line and picture everywhere (the paper being the lightest pixel there is), and
// can be taken 16 bytes at a time over the rows and columns where a picture has ink. That holds
// as long as the line right of the previous picture is still paper; where it is not, or a
// picture breaks the order, the merge of old is taken for the rest of the line.
#include "pages/line_picture.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr ushort kFirstChar = 0x20, kLastChar = 0x7E;
constexpr int kPad = 2;    // columns left of the pen, for a glyph that reaches back
constexpr int kMargin = 4; // columns left of the line, at least kPad: what blocks write there
constexpr int kBlock = 4;  // pixels taken at once
using Block = unsigned char __attribute__((vector_size(16)));
static_assert(sizeof(Block) == kBlock * sizeof(QRgb), "a block is four pixels");

QRgb darker(QRgb a, QRgb b)
{
    return qRgb(qMin(qRed(a), qRed(b)), qMin(qGreen(a), qGreen(b)), qMin(qBlue(a), qBlue(b)));
}
QRgb lighter(QRgb a, QRgb b)
{
    return qRgb(qMax(qRed(a), qRed(b)), qMax(qGreen(a), qGreen(b)), qMax(qBlue(a), qBlue(b)));
}

// ink darker than the paper: the darker of two pixels is the one that shows
bool darkInk(QRgb ink, QRgb paper)
{
    return qGray(ink) < qGray(paper);
}

// on the ink's side of the paper in every channel, and opaque
bool onInkSide(QRgb pixel, QRgb paper, bool dark)
{
    if (qAlpha(pixel) != 255)
        return false;
    const int d[] = {qRed(pixel) - qRed(paper), qGreen(pixel) - qGreen(paper),
                     qBlue(pixel) - qBlue(paper)};
    return std::all_of(std::begin(d), std::end(d),
                       [dark](int v) { return dark ? v <= 0 : v >= 0; });
}

} // namespace

struct LinePicture::Tile {
    QImage image; // Qt's picture of the character at one offset, on the paper
    bool made = false;
    int width = 0;
    bool plain = false; // every pixel on the ink's side of the paper: it may be taken in blocks
    int top = 0, inkRows = 0, inkLeft = 0, blocks = 0; // the box of the pixels with ink
    std::vector<QRgb> packed; // that box's rows in whole blocks, paper past the box
};

LinePicture::LinePicture(const QFont &font) : m_for(font), m_font(QRawFont::fromFont(font))
{
    if (!m_font.isValid())
        return;
    QString chars;
    for (ushort u = kFirstChar; u <= kLastChar; ++u)
        chars.append(QChar(u));
    const QVector<quint32> glyphs = m_font.glyphIndexesForString(chars);
    if (glyphs.size() != kChars)
        return;
    // the advances the text layout gives each character in this font, hinting included
    m_metrics.reset(new QFontMetricsF(font));
    qreal widest = 0;
    for (int i = 0; i < kChars; ++i) {
        if (glyphs[i] == 0 && i != 0)
            return;
        m_glyph[i] = glyphs[i];
        m_advance[i] = m_metrics->horizontalAdvance(chars.at(i));
        widest = qMax(widest, m_advance[i]);
    }
    m_kern.assign(size_t(kChars * kChars), std::numeric_limits<qreal>::quiet_NaN());
    m_ascent = m_metrics->ascent();
    m_height = m_metrics->height();
    m_rows = qCeil(m_height);
    // the widest picture, and the block that may run past it
    m_slack = kPad + int(std::ceil(1 + widest)) + 2 + kBlock;
    m_tiles.resize(size_t(kChars * kPhases));
    m_usable = true;
}

LinePicture::~LinePicture() = default;

bool LinePicture::layOut(const QString &text)
{
    m_count = 0;
    const int n = text.size();
    if (n > kMaxRun || !m_usable)
        return false;
    const QChar *c = text.constData();
    qreal x = 0;
    for (int i = 0; i < n; ++i) {
        const ushort u = c[i].unicode();
        if (u < kFirstChar || u > kLastChar)
            return false;
        m_runChars[i] = static_cast<unsigned char>(u - kFirstChar);
        m_runGlyphs[i] = m_glyph[u - kFirstChar];
        m_runPositions[i] = QPointF(x, 0);
        x += m_advance[u - kFirstChar];
        const ushort next = i + 1 < n ? c[i + 1].unicode() : 0;
        if (next >= kFirstChar && next <= kLastChar) {
            qreal &k = m_kern[size_t((u - kFirstChar) * kChars + (next - kFirstChar))];
            if (std::isnan(k))
                k = kerning(u, next);
            x += k;
        }
    }
    m_count = n;
    return true;
}

// What the text layout moves a pair of characters together or apart by, asked of it once per
// pair and font.
qreal LinePicture::kerning(ushort a, ushort b)
{
    const QChar pair[] = {QChar(a), QChar(b)};
    return m_metrics->horizontalAdvance(QString(pair, 2)) - m_advance[a - kFirstChar] -
           m_advance[b - kFirstChar];
}

void LinePicture::setColours(QRgb ink, QRgb paper)
{
    if (ink == m_ink && paper == m_paper)
        return;
    for (Tile &t : m_tiles)
        t = Tile();
    m_ink = ink;
    m_paper = paper;
    m_canvas = QImage(); // filled anew with the new paper
}

// A character at one quarter-pixel offset, rasterised by Qt onto the paper, with the box of its
// ink in whole blocks.
void LinePicture::makeTile(Tile &t, int ch, int phase)
{
    const int width = kPad + int(std::ceil(phase / qreal(kPhases) + m_advance[ch])) + 2;
    t.made = true;
    t.width = width;
    t.image = QImage(width, m_rows, QImage::Format_RGB32);
    t.image.fill(m_paper);
    {
        QPainter p(&t.image);
        p.setPen(QColor::fromRgb(m_ink));
        QGlyphRun one;
        one.setRawFont(m_font);
        const QPointF at(0, 0);
        one.setRawData(&m_glyph[ch], &at, 1);
        p.drawGlyphRun(QPointF(kPad + phase / qreal(kPhases), m_ascent), one);
    }
    // the box of the pixels with ink, in whole blocks
    const bool dark = darkInk(m_ink, m_paper);
    int top = m_rows, bottom = -1, left = width, right = -1;
    t.plain = true;
    for (int r = 0; r < m_rows; ++r) {
        const auto *src = reinterpret_cast<const QRgb *>(t.image.constScanLine(r));
        for (int k = 0; k < width; ++k)
            if (src[k] != m_paper) {
                top = qMin(top, r);
                bottom = r;
                left = qMin(left, k);
                right = qMax(right, k);
                t.plain = t.plain && onInkSide(src[k], m_paper, dark);
            }
    }
    if (bottom < 0)
        return; // no ink: nothing to take
    t.top = top;
    t.inkRows = bottom - top + 1;
    t.inkLeft = left;
    t.blocks = (right - left + kBlock) / kBlock;
    const int span = t.blocks * kBlock;
    t.packed.assign(size_t(t.inkRows * span), m_paper);
    for (int r = 0; r < t.inkRows; ++r) {
        const auto *src = reinterpret_cast<const QRgb *>(t.image.constScanLine(top + r));
        std::copy(src + left, src + right + 1, t.packed.begin() + r * span);
    }
}

void LinePicture::prepareLine(int width)
{
    if (width != m_width || m_canvas.isNull()) {
        m_width = width;
        m_canvas = QImage(kMargin + qMax(width, 0) + m_slack, m_rows, QImage::Format_RGB32);
        m_stride = int(m_canvas.bytesPerLine() / qsizetype(sizeof(QRgb)));
        m_origin = reinterpret_cast<QRgb *>(m_canvas.bits()) + kMargin;
        m_line = width > 0 ? QImage(reinterpret_cast<const uchar *>(m_origin), width, m_rows,
                                    m_canvas.bytesPerLine(), QImage::Format_RGB32)
                           : QImage();
        m_canvas.fill(m_paper);
        m_paperRow.assign(size_t(m_stride), m_paper);
    } else if (m_dirtyFrom < m_dirtyTo) {
        // only what the last line's pictures covered is other than paper
        const int from = qMax(m_dirtyFrom, -kMargin);
        const int to = qMin(m_dirtyTo, m_stride - kMargin);
        for (int r = m_dirtyTop; r < m_dirtyBottom; ++r)
            std::memcpy(m_origin + r * m_stride + from, m_paperRow.data(),
                        sizeof(QRgb) * size_t(to - from));
    }
    m_dirtyFrom = m_dirtyTop = std::numeric_limits<int>::max();
    m_dirtyTo = m_dirtyBottom = std::numeric_limits<int>::min();
}

namespace {

// The darker (Dark) or lighter of the line and a picture's box, block by block; a known number
// of blocks a row (Blocks) lets the compiler unroll the row.
template <bool Dark, int Blocks>
void takeRows(QRgb *row, int stride, const QRgb *src, int rows, int blocks)
{
    const int n = Blocks ? Blocks : blocks;
    for (int r = 0; r < rows; ++r, row += stride)
        for (int b = 0; b < n; ++b, src += kBlock) {
            Block d, s;
            std::memcpy(&d, row + b * kBlock, sizeof d);
            std::memcpy(&s, src, sizeof s);
            d = Dark ? (d < s ? d : s) : (d > s ? d : s);
            std::memcpy(row + b * kBlock, &d, sizeof d);
        }
}

template <bool Dark> void takeBlocks(QRgb *row, int stride, const QRgb *src, int rows, int blocks)
{
    switch (blocks) { // the pictures of a log's font are a few blocks wide
    case 1:
        return takeRows<Dark, 1>(row, stride, src, rows, blocks);
    case 2:
        return takeRows<Dark, 2>(row, stride, src, rows, blocks);
    case 3:
        return takeRows<Dark, 3>(row, stride, src, rows, blocks);
    case 4:
        return takeRows<Dark, 4>(row, stride, src, rows, blocks);
    default:
        return takeRows<Dark, 0>(row, stride, src, rows, blocks);
    }
}

} // namespace

const QImage &LinePicture::compose(int width, QRgb ink, QRgb paper, Compose how)
{
    setColours(ink, paper);
    prepareLine(width);
    if (width <= 0)
        return m_line;
    const bool dark = darkInk(ink, paper);
    bool blocked = how == Compose::Blocked;
    QRgb *const origin = m_origin;
    int previousEnd = 0; // the first column the previous character's picture did not cover
    int furthest = 0;    // the first column no picture has covered
    for (int i = 0; i < m_count; ++i) {
        const int ch = m_runChars[i];
        if (ch == 0)
            continue;                          // a space leaves the background
        const qreal x = m_runPositions[i].x(); // as laid out for the glyph run
        // the raster engine's placement: the pixel below, the quarter below
        int px = int(x); // the floor, without a call
        if (px > x)
            --px;
        const int phase = qBound(0, int((x - px) * kPhases), kPhases - 1); // x - px in [0, 1)
        Tile &t = m_tiles[size_t(ch * kPhases + phase)];
        if (!t.made)
            makeTile(t, ch, phase);
        const int left = px - kPad;
        const int from = qMax(0, -left), to = qMin(t.width, width - left);
        if (from >= to)
            continue;
        blocked = blocked && t.plain;
        m_dirtyFrom = qMin(m_dirtyFrom, left);
        m_dirtyTo = qMax(m_dirtyTo, left + t.width + kBlock);
        if (blocked && previousEnd >= furthest) {
            m_dirtyTop = qMin(m_dirtyTop, t.top);
            m_dirtyBottom = qMax(m_dirtyBottom, t.top + t.inkRows);
            QRgb *box = origin + t.top * m_stride + left + t.inkLeft;
            if (dark)
                takeBlocks<true>(box, m_stride, t.packed.data(), t.inkRows, t.blocks);
            else
                takeBlocks<false>(box, m_stride, t.packed.data(), t.inkRows, t.blocks);
        } else {
            // where the previous picture reaches, both are merged; the rest is copied
            m_dirtyTop = 0;
            m_dirtyBottom = m_rows;
            const int merged = qBound(from, previousEnd - left, to);
            for (int r = 0; r < m_rows; ++r) {
                const auto *src = reinterpret_cast<const QRgb *>(t.image.constScanLine(r));
                QRgb *row = origin + r * m_stride + left;
                for (int k = from; k < merged; ++k) {
                    const QRgb a = row[k], b = src[k];
                    if (b != paper)
                        row[k] = a == paper ? b : dark ? darker(a, b) : lighter(a, b);
                }
                if (merged < to)
                    std::memcpy(row + merged, src + merged, sizeof(QRgb) * size_t(to - merged));
            }
        }
        previousEnd = left + to;
        furthest = qMax(furthest, previousEnd);
    }
    return m_line;
}
