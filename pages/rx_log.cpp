// The receive logs. A log takes up to 500 lines per channel and the display adds them every 33 ms,
// so what each line costs to draw is what the console costs on the device's single core. The
// style's item painting shapes every visible line's text anew at every repaint, and the raster
// engine then blends each glyph's coverage pixel by pixel. The lines here are plain ASCII in the
// log's one font and colours, so the painter puts a line together from pictures of its
// characters that Qt rasterised once (pages/line_picture.cpp), shared by all logs of one font,
// and draws it with one image copy. A selected line, or one drawn where that cannot hold
// (alternating row colours, a transformed or non-raster painter), is drawn as one glyph run
// from the same table, still without shaping; a line with any other character goes to the
// style's own painting.
#include "pages/rx_log.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QGlyphRun>
#include <QListWidget>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <cstring>
#include <memory>
#include <vector>

#include "pages/line_picture.h"

namespace {

// The line pictures of each font the logs use, made once for all of them and kept as long as
// the application (their fonts go with it).
class PictureCache : public QObject
{
public:
    using QObject::QObject;

    static LinePicture &forFont(const QFont &font)
    {
        static QPointer<PictureCache> cache;
        if (!cache)
            cache = new PictureCache(qApp);
        std::vector<std::unique_ptr<LinePicture>> &all = cache->m_pictures;
        for (const auto &p : all)
            if (p->font() == font)
                return *p;
        if (all.size() >= kFonts)
            all.erase(all.begin());
        all.push_back(std::make_unique<LinePicture>(font));
        return *all.back();
    }

private:
    static constexpr size_t kFonts = 4;
    std::vector<std::unique_ptr<LinePicture>> m_pictures;
};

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
        LinePicture &line = PictureCache::forFont(option.font);
        if (!line.layOut(text)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const int n = line.glyphCount();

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
        const qreal top = textRect.top() + (textRect.height() - line.height()) / 2;
        const QColor ink =
            option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
        if (!selected && !(option.features & QStyleOptionViewItem::Alternate) &&
            painter->paintEngine()->type() == QPaintEngine::Raster &&
            painter->transform().type() <= QTransform::TxTranslate) {
            const QColor paper = option.palette.color(group, QPalette::Base);
            if (paper.alpha() == 255 && ink.alpha() == 255) {
                const QImage &picture = line.compose(textRect.width(), ink.rgb(), paper.rgb());
                // the paper right of the ink need not be drawn where it is there already
                const int columns =
                    paperUnder(painter, view, paper) ? line.inkedWidth() : picture.width();
                painter->drawImage(QPoint(textRect.left(), qRound(top)), picture,
                                   QRect(0, 0, columns, picture.height()));
                return;
            }
        }
        QGlyphRun run;
        run.setRawFont(line.rawFont());
        run.setRawData(line.glyphs(), line.positions(), n);
        painter->save();
        painter->setClipRect(textRect, Qt::IntersectClip);
        painter->setPen(ink);
        painter->drawGlyphRun(QPointF(textRect.left(), qRound(top) + line.ascent()), run);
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
    // Whether the view's viewport has just been filled with the paper where this paint goes:
    // it paints straight onto the viewport, which fills its background itself, with the plain
    // paper colour, and nothing else draws the background.
    static bool paperUnder(const QPainter *painter, const QWidget *view, const QColor &paper)
    {
        const auto *area = qobject_cast<const QAbstractScrollArea *>(view);
        const QWidget *viewport = area ? area->viewport() : nullptr;
        if (!viewport || painter->device() != viewport || !viewport->autoFillBackground() ||
            viewport->testAttribute(Qt::WA_NoSystemBackground) ||
            viewport->testAttribute(Qt::WA_OpaquePaintEvent) ||
            viewport->testAttribute(Qt::WA_StyledBackground))
            return false;
        const QBrush &background = viewport->palette().brush(viewport->backgroundRole());
        return background.style() == Qt::SolidPattern && background.color().rgba() == paper.rgba();
    }

    mutable QSize m_size;
    mutable QFont m_sizeFor;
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

namespace {

// Every byte's two lowercase hexadecimal digits, as the two UTF-16 units a QString holds:
// a byte is one 32-bit copy into a line.
struct HexPairs {
    char16_t digits[256][2] = {};
    constexpr HexPairs()
    {
        constexpr char kHex[] = "0123456789abcdef";
        for (int b = 0; b < 256; ++b) {
            digits[b][0] = char16_t(kHex[b >> 4]);
            digits[b][1] = char16_t(kHex[b & 15]);
        }
    }
};
constexpr HexPairs kHexPairs;

QChar *putByte(QChar *out, uint8_t byte)
{
    std::memcpy(out, kHexPairs.digits[byte], sizeof kHexPairs.digits[byte]);
    return out + 2;
}

// value's digits hexadecimal digits, leading zeros included (digits even)
QChar *putHex(QChar *out, uint32_t value, int digits)
{
    for (int shift = 4 * (digits - 2); shift >= 0; shift -= 8)
        out = putByte(out, uint8_t(value >> shift));
    return out;
}

QChar *putText(QChar *out, const char *text)
{
    while (*text)
        *out++ = QLatin1Char(*text++);
    return out;
}

} // namespace

QString hexLine(const uint8_t *bytes, int n)
{
    QString line(5 * n, Qt::Uninitialized);
    QChar *out = line.data();
    for (int i = 0; i < n; ++i) {
        out[0] = QLatin1Char('0');
        out[1] = QLatin1Char('x');
        out = putByte(out + 2, bytes[i]);
        *out++ = QLatin1Char(' ');
    }
    return line;
}

QString canLine(const char *name, uint32_t time, uint32_t id, uint8_t dlc, const uint8_t data[8])
{
    // " TIM:0x" 8 digits, " ExtId=" 8, " DLC=" 2, " DAT:0x" 2, then seven times " " 2
    constexpr int kFixed = 7 + 8 + 7 + 8 + 5 + 2 + 7 + 2 + 7 * 3;
    QString line(int(std::strlen(name)) + kFixed, Qt::Uninitialized);
    QChar *out = putText(line.data(), name);
    out = putHex(putText(out, " TIM:0x"), time, 8);
    out = putHex(putText(out, " ExtId="), id, 8);
    out = putByte(putText(out, " DLC="), dlc);
    out = putByte(putText(out, " DAT:0x"), data[0]);
    for (int i = 1; i < 8; ++i) {
        *out++ = QLatin1Char(' ');
        out = putByte(out, data[i]);
    }
    return line;
}
