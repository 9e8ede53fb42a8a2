// The pictures of the receive logs' lines (pages/line_picture.cpp): one font's printable ASCII
// characters as glyphs, advances and pair spacing, each character rasterised once by Qt onto
// the log's background, and a line put together from those pictures.
#ifndef KOVRA_LINE_PICTURE_H
#define KOVRA_LINE_PICTURE_H

#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRawFont>
#include <QString>

#include <memory>
#include <vector>

class QFontMetricsF;

class LinePicture
{
public:
    static constexpr int kMaxRun = 256; // longer lines (none of the logs' formats) go elsewhere

    // How a line is put together: Merged takes every character's picture in turn as the first
    // painter of these logs did (copy, and merge the columns its left neighbour also covers);
    // Blocked takes whole blocks of pixels at once where that gives the same pixels. Both give
    // the same picture; Merged is kept for the cases Blocked cannot take and as its yardstick.
    enum class Compose { Blocked, Merged };

    explicit LinePicture(const QFont &font);
    ~LinePicture();
    LinePicture(const LinePicture &) = delete;
    LinePicture &operator=(const LinePicture &) = delete;

    // false when the font lacks a printable ASCII character: such a font is left to the style
    bool isUsable() const { return m_usable; }
    const QFont &font() const { return m_for; }
    const QRawFont &rawFont() const { return m_font; }
    qreal ascent() const { return m_ascent; }
    qreal height() const { return m_height; }
    int rows() const { return m_rows; }

    // Places the text's glyphs as the text layout would (advances and pair spacing); false for
    // a text longer than kMaxRun or with a character outside printable ASCII.
    bool layOut(const QString &text);
    int glyphCount() const { return m_count; }
    const quint32 *glyphs() const { return m_runGlyphs; }
    const QPointF *positions() const { return m_runPositions; }

    // The laid-out line as a picture width pixels wide and rows() high, ink on paper (both
    // opaque). The picture stays valid until the next call.
    const QImage &compose(int width, QRgb ink, QRgb paper, Compose how = Compose::Blocked);
    // The columns of the last picture that may hold ink; right of them it is all paper.
    int inkedWidth() const { return qBound(0, m_dirtyTo, qMax(m_width, 0)); }

private:
    struct Tile;
    static constexpr int kPhases = 4; // quarter pixels, as the raster engine places glyphs
    static constexpr int kChars = 0x7E - 0x20 + 1;

    void makeTile(Tile &t, int ch, int phase);
    qreal kerning(ushort a, ushort b);
    void setColours(QRgb ink, QRgb paper);
    void prepareLine(int width);

    bool m_usable = false;
    QFont m_for;
    QRawFont m_font;
    std::unique_ptr<QFontMetricsF> m_metrics;
    quint32 m_glyph[kChars] = {};
    qreal m_advance[kChars] = {};
    qreal m_ascent = 0, m_height = 0;
    int m_rows = 0, m_slack = 0;
    std::vector<qreal> m_kern; // kChars x kChars, NaN until asked
    QRgb m_ink = 0, m_paper = 0;
    std::vector<Tile> m_tiles; // kChars x kPhases, made when first needed
    // the canvas: the line, and kMargin columns left of it and m_slack right of it that take
    // what whole blocks write past its ends; m_line shows the line's own columns
    QImage m_canvas, m_line;
    QRgb *m_origin = nullptr;     // the line's first column in the canvas
    std::vector<QRgb> m_paperRow; // a canvas row of paper, to clean the canvas with
    int m_stride = 0, m_width = -1;
    // the columns and rows the last line's pictures covered
    int m_dirtyFrom = 0, m_dirtyTo = 0, m_dirtyTop = 0, m_dirtyBottom = 0;
    int m_count = 0;
    unsigned char m_runChars[kMaxRun] = {}; // character - 0x20
    quint32 m_runGlyphs[kMaxRun] = {};
    QPointF m_runPositions[kMaxRun];
};

#endif
