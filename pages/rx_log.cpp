// The receive logs. A log takes up to 500 lines per channel and the display adds them every 33 ms,
// so what each line costs to draw is what the console costs on the device's single core. The
// style's item painting shapes every visible line's text anew at every repaint, and the raster
// engine then blends each glyph's coverage pixel by pixel. The lines here are plain ASCII in the
// log's one font and colours, so the painter keeps each character as a small opaque picture,
// rasterised once by Qt at each of the four quarter-pixel offsets the raster engine itself uses,
// and puts a line together from them by copying pixels, then draws it with one image copy. A
// selected line, or one drawn where that cannot hold (alternating row colours, a transformed or
// non-raster painter), is drawn as one glyph run from the same table, still without shaping; a
// line with any other character goes to the style's own painting.
#include "pages/rx_log.h"

#include <QApplication>
#include <QGlyphRun>
#include <QListWidget>
#include <QPaintEngine>
#include <QPainter>
#include <QRawFont>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QtMath>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

constexpr ushort kFirstChar = 0x20, kLastChar = 0x7E;
constexpr int kChars = kLastChar - kFirstChar + 1;
constexpr int kMaxRun = 256; // longer lines (none of the logs' formats) go to the style

class LinePainter : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The log shows its newest line and keeps doing so; scrolling up ends that, scrolling back
    // to the end starts it again.
    bool following = true;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const QString text = index.data(Qt::DisplayRole).toString();
        if (text.size() > kMaxRun || !glyphsFor(option.font)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QChar *c = text.constData();
        const int n = text.size();
        qreal x = 0;
        for (int i = 0; i < n; ++i) {
            const ushort u = c[i].unicode();
            if (u < kFirstChar || u > kLastChar) {
                QStyledItemDelegate::paint(painter, option, index);
                return;
            }
            m_runGlyphs[i] = m_glyph[u - kFirstChar];
            m_runPositions[i] = QPointF(x, 0);
            x += m_advance[u - kFirstChar];
            if (i + 1 < n)
                x += kerning(u, c[i + 1].unicode());
        }

        const QPalette::ColorGroup group =
            !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
            : (option.state & QStyle::State_Active) ? QPalette::Active
                                                    : QPalette::Inactive;
        const bool selected = option.state & QStyle::State_Selected;
        if (selected)
            painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
        if (n == 0)
            return;
        // where the style puts a line: its text margin from the left, centred in the row
        const QWidget *view = option.widget;
        const QStyle *style = view ? view->style() : QApplication::style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const QRect textRect = option.rect.adjusted(margin, 0, -margin, 0);
        const qreal top = textRect.top() + (textRect.height() - m_height) / 2;
        const QColor ink =
            option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
        if (!selected && !(option.features & QStyleOptionViewItem::Alternate) &&
            painter->paintEngine()->type() == QPaintEngine::Raster &&
            painter->transform().type() <= QTransform::TxTranslate) {
            const QColor paper = option.palette.color(group, QPalette::Base);
            if (paper.alpha() == 255 && ink.alpha() == 255) {
                composeLine(c, n, textRect.width(), ink.rgb(), paper.rgb());
                painter->drawImage(QPoint(textRect.left(), qRound(top)), m_line);
                return;
            }
        }
        QGlyphRun run;
        run.setRawFont(m_font);
        run.setRawData(m_runGlyphs, m_runPositions, n);
        painter->save();
        painter->setClipRect(textRect, Qt::IntersectClip);
        painter->setPen(ink);
        painter->drawGlyphRun(QPointF(textRect.left(), qRound(top) + m_ascent), run);
        painter->restore();
    }

    // Every line of a log is one line of text in the log's font: the style measures the first
    // one, and that size holds for all.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!m_size.isValid() || option.font != m_sizeFor) {
            m_size = QStyledItemDelegate::sizeHint(option, index);
            m_sizeFor = option.font;
        }
        return m_size;
    }

private:
    static constexpr int kPhases = 4; // quarter pixels, as the raster engine places glyphs
    static constexpr int kPad = 2;    // columns left of the pen, for a glyph that reaches back

    // A character at one quarter-pixel offset, rasterised by Qt onto the log's background.
    const QImage &tile(int ch, int phase) const
    {
        QImage &t = m_tiles[ch][phase];
        if (t.isNull()) {
            const int width = kPad + int(std::ceil(phase / qreal(kPhases) + m_advance[ch])) + 2;
            t = QImage(width, m_rows, QImage::Format_RGB32);
            t.fill(m_paper);
            QPainter p(&t);
            p.setPen(QColor::fromRgb(m_ink));
            QGlyphRun one;
            one.setRawFont(m_font);
            const QPointF at(0, 0);
            one.setRawData(&m_glyph[ch], &at, 1);
            p.drawGlyphRun(QPointF(kPad + phase / qreal(kPhases), m_ascent), one);
        }
        return t;
    }

    // Puts the line's characters side by side into m_line: each character's picture copied
    // over, the columns its left neighbour's picture also covers merged (the darker, or for
    // light text the lighter, of the two where both have ink), which is what blending both
    // onto the background gives where only one of them has ink.
    void composeLine(const QChar *c, int n, int width, QRgb ink, QRgb paper) const
    {
        if (ink != m_ink || paper != m_paper) {
            for (auto &phases : m_tiles)
                for (QImage &t : phases)
                    t = QImage();
            m_ink = ink;
            m_paper = paper;
        }
        if (m_line.width() != width || m_line.height() != m_rows)
            m_line = QImage(width, m_rows, QImage::Format_RGB32);
        m_line.fill(paper);
        const bool darkInk = qGray(ink) < qGray(paper);
        uchar *lineBits = m_line.bits();
        const qsizetype lineStride = m_line.bytesPerLine();
        int previousEnd = 0; // the first column the previous character's picture did not cover
        for (int i = 0; i < n; ++i) {
            const int ch = c[i].unicode() - kFirstChar;
            if (ch == 0)
                continue;                          // a space leaves the background
            const qreal x = m_runPositions[i].x(); // as laid out for the glyph run
            // the raster engine's placement: the pixel below, the quarter below
            const int px = int(std::floor(x));
            const int phase = qBound(0, int(std::floor((x - px) * kPhases)), kPhases - 1);
            const QImage &t = tile(ch, phase);
            const int left = px - kPad;
            const int from = qMax(0, -left), to = qMin(t.width(), width - left);
            if (from >= to)
                continue;
            // where the previous picture reaches, both are merged; the rest is copied
            const int merged = qBound(from, previousEnd - left, to);
            const uchar *tileBits = t.constBits();
            const qsizetype tileStride = t.bytesPerLine();
            for (int r = 0; r < m_rows; ++r) {
                const auto *src = reinterpret_cast<const QRgb *>(tileBits + r * tileStride);
                auto *row = reinterpret_cast<QRgb *>(lineBits + r * lineStride);
                for (int k = from; k < merged; ++k) {
                    const QRgb a = row[left + k], b = src[k];
                    if (b != paper)
                        row[left + k] = a == paper ? b : darkInk ? darker(a, b) : lighter(a, b);
                }
                if (merged < to)
                    std::memcpy(row + left + merged, src + merged,
                                sizeof(QRgb) * size_t(to - merged));
            }
            previousEnd = left + to;
        }
    }

    // What the text layout moves a pair of characters together or apart by, asked of it once per
    // pair and font.
    qreal kerning(ushort a, ushort b) const
    {
        if (b < kFirstChar || b > kLastChar)
            return 0;
        qreal &k = m_kern[a - kFirstChar][b - kFirstChar];
        if (std::isnan(k)) {
            const QChar pair[] = {QChar(a), QChar(b)};
            k = m_metrics->horizontalAdvance(QString(pair, 2)) - m_advance[a - kFirstChar] -
                m_advance[b - kFirstChar];
        }
        return k;
    }

    static QRgb darker(QRgb a, QRgb b)
    {
        return qRgb(qMin(qRed(a), qRed(b)), qMin(qGreen(a), qGreen(b)), qMin(qBlue(a), qBlue(b)));
    }
    static QRgb lighter(QRgb a, QRgb b)
    {
        return qRgb(qMax(qRed(a), qRed(b)), qMax(qGreen(a), qGreen(b)), qMax(qBlue(a), qBlue(b)));
    }

    // The glyph and advance of each printable ASCII character in the font; false when the font
    // lacks one of them.
    bool glyphsFor(const QFont &font) const
    {
        if (m_ready && font == m_for)
            return m_usable;
        m_ready = true;
        m_for = font;
        m_font = QRawFont::fromFont(font);
        m_usable = false;
        if (!m_font.isValid())
            return false;
        QString chars;
        for (ushort u = kFirstChar; u <= kLastChar; ++u)
            chars.append(QChar(u));
        const QVector<quint32> glyphs = m_font.glyphIndexesForString(chars);
        if (glyphs.size() != kChars)
            return false;
        // the advances the text layout gives each character in this font, hinting included
        m_metrics.reset(new QFontMetricsF(font));
        const QFontMetricsF &metrics = *m_metrics;
        for (auto &row : m_kern)
            for (qreal &k : row)
                k = std::numeric_limits<qreal>::quiet_NaN();
        for (int i = 0; i < kChars; ++i) {
            if (glyphs[i] == 0 && i != 0)
                return false;
            m_glyph[i] = glyphs[i];
            m_advance[i] = metrics.horizontalAdvance(chars.at(i));
        }
        m_ascent = metrics.ascent();
        m_height = metrics.height();
        m_rows = qCeil(m_height);
        for (auto &phases : m_tiles)
            for (QImage &t : phases)
                t = QImage();
        m_usable = true;
        return true;
    }

    mutable QSize m_size;
    mutable QFont m_sizeFor;
    mutable bool m_ready = false, m_usable = false;
    mutable QFont m_for;
    mutable QRawFont m_font;
    mutable quint32 m_glyph[kChars] = {};
    mutable qreal m_advance[kChars] = {};
    mutable qreal m_ascent = 0, m_height = 0;
    mutable int m_rows = 0;
    mutable std::unique_ptr<QFontMetricsF> m_metrics;
    mutable qreal m_kern[kChars][kChars];
    mutable QRgb m_ink = 0, m_paper = 0;
    mutable QImage m_tiles[kChars][kPhases];
    mutable QImage m_line;
    mutable quint32 m_runGlyphs[kMaxRun] = {};
    mutable QPointF m_runPositions[kMaxRun];
};

} // namespace

void setUpRxLog(QListWidget *log)
{
    log->setUniformItemSizes(true);
    // by whole lines, so that at the end the last one is shown whole
    log->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    auto *painter = new LinePainter(log);
    log->setItemDelegate(painter);
    // A resize moves the end of the range: a following log moves with it.
    QScrollBar *bar = log->verticalScrollBar();
    QObject::connect(bar, &QScrollBar::rangeChanged, painter, [painter, bar](int, int max) {
        if (painter->following && bar->value() != max)
            bar->setValue(max);
    });
    QObject::connect(bar, &QScrollBar::valueChanged, painter,
                     [painter, bar](int value) { painter->following = value == bar->maximum(); });
}

void appendRxLines(QListWidget *log, const QStringList &lines)
{
    // the view lays the new lines out before its next repaint, and the end of the scroll range
    // moves: a following log moves with it
    log->addItems(lines);
}

QString hexLine(const uint8_t *bytes, int n)
{
    static const char kHex[] = "0123456789abcdef";
    QString line(5 * n, Qt::Uninitialized);
    QChar *out = line.data();
    for (int i = 0; i < n; ++i) {
        *out++ = QLatin1Char('0');
        *out++ = QLatin1Char('x');
        *out++ = QLatin1Char(kHex[bytes[i] >> 4]);
        *out++ = QLatin1Char(kHex[bytes[i] & 15]);
        *out++ = QLatin1Char(' ');
    }
    return line;
}
