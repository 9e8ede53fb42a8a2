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
                painter->drawImage(QPoint(textRect.left(), qRound(top)),
                                   line.compose(textRect.width(), ink.rgb(), paper.rgb()));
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

const char kHex[] = "0123456789abcdef";

// digits lowercase hexadecimal digits of value, leading zeros included
QChar *putHex(QChar *out, uint32_t value, int digits)
{
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        *out++ = QLatin1Char(kHex[(value >> shift) & 15]);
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
        out = putText(out, "0x");
        out = putHex(out, bytes[i], 2);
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
    out = putHex(putText(out, " DLC="), dlc, 2);
    out = putHex(putText(out, " DAT:0x"), data[0], 2);
    for (int i = 1; i < 8; ++i)
        out = putHex(putText(out, " "), data[i], 2);
    return line;
}
