// The receive logs. A log takes up to 500 lines per channel and the display adds them every 33 ms,
// so what each line costs to draw is what the console costs on the device's single core. The
// style's item painting shapes every visible line's text anew at every repaint; the lines here
// are plain ASCII in the log's one font, so the painter looks each character's glyph up in a
// table made once per font and draws the line as one glyph run, without shaping. A line with any
// other character goes to the style's own painting.
#include "pages/rx_log.h"

#include <QApplication>
#include <QGlyphRun>
#include <QListWidget>
#include <QPainter>
#include <QRawFont>
#include <QScrollBar>
#include <QStyledItemDelegate>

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
        QGlyphRun run;
        run.setRawFont(m_font);
        run.setRawData(m_runGlyphs, m_runPositions, n);
        painter->save();
        painter->setClipRect(textRect, Qt::IntersectClip);
        painter->setPen(
            option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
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
        const QVector<QPointF> advances = m_font.advancesForGlyphIndexes(glyphs);
        for (int i = 0; i < kChars; ++i) {
            if (glyphs[i] == 0 && i != 0)
                return false;
            m_glyph[i] = glyphs[i];
            m_advance[i] = advances[i].x();
        }
        const QFontMetricsF metrics(font);
        m_ascent = metrics.ascent();
        m_height = metrics.height();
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
    mutable quint32 m_runGlyphs[kMaxRun] = {};
    mutable QPointF m_runPositions[kMaxRun];
};

} // namespace

void SetUpRxLog(QListWidget *log)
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

void AppendRxLines(QListWidget *log, const QStringList &lines)
{
    // the view lays the new lines out before its next repaint, and the end of the scroll range
    // moves: a following log moves with it
    log->addItems(lines);
}

QString HexLine(const uint8_t *bytes, int n)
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
