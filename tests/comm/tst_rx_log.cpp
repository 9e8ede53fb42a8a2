// The receive logs follow their newest line: at the end after every append, the last line whole;
// not once the operator has scrolled up to read, until they scroll back to the bottom. A log of
// the CAN page's size and lines, on the offscreen platform.
#include <QListWidget>
#include <QScrollBar>
#include <QtTest>

#include <cstdio>
#include <cstring>

#include "pages/line_picture.h"
#include "pages/rx_log.h"
#include "tests/support/qtest_main.h"

namespace {

// lines of the logs' formats, and the characters and pairs that reach into their neighbours
const char *const kLines[] = {
    "CAN1 TIM:0x0000fa00 ExtId=1abcdef0 DLC=08 DAT:0x01 02 03 04 05 06 07 ff",
    "0x41 0x42 0x43 0x44 0x45 0x46 0x47 0x48 0x49 0x4a 0x4b 0x4c 0x4d 0x4e 0x4f 0x50 0x51 "
    "0x52 0x53 0x54 ",
    "RS485-4:1024Bytes",
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrs"
    "tuvwxyz{|}~",
    "AVAVAV To Wa LT yy ff fi jj //// WWWW",
    "  two  spaces   and trailing  ",
    "W",
    "",
};

struct Colours {
    const char *name;
    QRgb ink, paper;
};
const Colours kColours[] = {
    {"black on white", qRgb(0, 0, 0), qRgb(255, 255, 255)},
    {"white on black", qRgb(255, 255, 255), qRgb(0, 0, 0)},
    {"red on cream", qRgb(200, 0, 0), qRgb(255, 250, 220)},
    {"blue on grey (a channel lighter than the paper)", qRgb(0, 0, 255), qRgb(128, 128, 128)},
};

} // namespace

class RxLogTest : public QObject
{
    Q_OBJECT

    QListWidget *m_log = nullptr;
    int m_next = 0;

    void append(int lines)
    {
        QStringList batch;
        for (int i = 0; i < lines; ++i, ++m_next)
            batch << QStringLiteral("CAN1 TIM:0x%1 ExtId=00000123 DLC=08 DAT:0x01 02 03 04 05 06 "
                                    "07 08")
                         .arg(m_next, 8, 16, QLatin1Char('0'));
        appendRxLines(m_log, batch);
        QCoreApplication::processEvents(); // the display's timer returns to the event loop
    }
    QRect lastLine() const { return m_log->visualItemRect(m_log->item(m_log->count() - 1)); }
    bool lastLineWhole() const { return m_log->viewport()->rect().contains(lastLine()); }
    QScrollBar *bar() const { return m_log->verticalScrollBar(); }

private slots:
    void init()
    {
        m_log = new QListWidget;
        m_log->setGeometry(10, 10, 931, 271);
        setUpRxLog(m_log);
        m_log->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_log));
        m_next = 0;
    }
    void cleanup() { delete m_log; }

    void followsTheNewestLineWithTheLastLineWhole()
    {
        for (int batch : {1, 5, 40, 3, 150}) {
            append(batch);
            QVERIFY2(lastLineWhole(), qPrintable(QStringLiteral("after %1 lines").arg(m_next)));
            QCOMPARE(bar()->value(), bar()->maximum());
        }
        QVERIFY(bar()->maximum() > 0);
        // drawn as the lines come, by the log's own painter
        QVERIFY(!m_log->grab().isNull());
    }

    void stopsWhenScrolledUpAndResumesAtTheBottom()
    {
        append(100);
        QVERIFY(lastLineWhole());

        bar()->triggerAction(QAbstractSlider::SliderPageStepSub); // the operator scrolls up
        const int reading = bar()->value();
        const QModelIndex top = m_log->indexAt(QPoint(5, 5));
        QVERIFY(reading < bar()->maximum());
        append(20);
        QCOMPARE(bar()->value(), reading);
        QCOMPARE(m_log->indexAt(QPoint(5, 5)), top); // the lines read stay where they are
        QVERIFY(!m_log->viewport()->rect().intersects(lastLine()));

        bar()->triggerAction(QAbstractSlider::SliderToMaximum); // back to the bottom
        append(20);
        QVERIFY(lastLineWhole());
        QCOMPARE(bar()->value(), bar()->maximum());
        append(1);
        QVERIFY(lastLineWhole());
    }

    // The painter's pictures of the characters give the pixels the style's own text drawing gives,
    // but where two characters' edges meet.
    void drawsTheLinesAsTheStyleDoes()
    {
        append(12);
        QListWidget plain;
        plain.setGeometry(m_log->geometry());
        plain.setUniformItemSizes(true);
        for (int i = 0; i < m_log->count(); ++i)
            plain.addItem(m_log->item(i)->text());
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        const QImage ours =
            m_log->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage style =
            plain.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(ours.size(), style.size());
        int ink = 0, off = 0, worst = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                const QRgb a = ours.pixel(x, y), b = style.pixel(x, y);
                const int d = qAbs(qGray(a) - qGray(b));
                ink += qGray(b) < 128;
                off += d > 48;
                worst = qMax(worst, d);
            }
        qInfo("ink pixels %d, off by more than 48 grey levels %d, worst %d", ink, off, worst);
        QVERIFY(ink > 1000);
        QVERIFY2(off * 100 < ink, "the lines look other than the style draws them");
    }

    // Blocks of pixels give the picture the merge of character pictures gives, the way the
    // first painter of these logs put every line together: over the logs' formats and the
    // characters that overlap their neighbours, light and dark text, colours whose channels are
    // not ordered, lines cut off by the log's width, and a font whose glyphs lean into the next.
    void composesAsTheMergeDoes()
    {
        QFont italic = m_log->font();
        italic.setItalic(true);
        italic.setPixelSize(23);
        for (const QFont &font : {m_log->font(), italic}) {
            LinePicture picture(font); // one for all lines, as a log's: its canvas used again
            QVERIFY(picture.isUsable());
            for (const Colours &c : kColours)
                for (int width : {900, 151, 40, 1, 0})
                    for (const char *text : kLines) {
                        const QString what = QStringLiteral("%1, %2, %3 px wide: \"%4\"")
                                                 .arg(font.italic() ? "italic" : "upright")
                                                 .arg(c.name)
                                                 .arg(width)
                                                 .arg(text);
                        LinePicture first(font); // what a fresh picture merges
                        QVERIFY(first.layOut(QString::fromLatin1(text)));
                        const QImage merged =
                            first.compose(width, c.ink, c.paper, LinePicture::Compose::Merged);
                        QVERIFY2(picture.layOut(QString::fromLatin1(text)), qPrintable(what));
                        const QImage blocked = picture.compose(width, c.ink, c.paper);
                        QVERIFY2(blocked == merged, qPrintable(what));
                        if (width == 900 && std::strlen(text) > 2) { // and there is ink
                            QImage paper(merged.size(), merged.format());
                            paper.fill(c.paper);
                            QVERIFY2(merged != paper, qPrintable(what));
                        }
                    }
        }
        // what the pictures do not take
        LinePicture picture(m_log->font());
        QVERIFY(!picture.layOut(QStringLiteral("tab\there")));
        QVERIFY(!picture.layOut(QStringLiteral("\u00e9t\u00e9")));
        QVERIFY(!picture.layOut(QString(LinePicture::kMaxRun + 1, QLatin1Char('x'))));
        QVERIFY(picture.layOut(QString(LinePicture::kMaxRun, QLatin1Char('x'))));
    }

    // The paper right of a line's ink is the viewport's own background where that is the
    // paper: the log looks the same as when the painter draws all of it (a viewport with a
    // styled background, which Fusion leaves as it is, is one it draws all of).
    void thePaperRightOfTheInkLooksTheSame()
    {
        append(30);
        const QImage left = m_log->viewport()->grab().toImage();
        m_log->viewport()->setAttribute(Qt::WA_StyledBackground);
        m_log->viewport()->update();
        const QImage drawn = m_log->viewport()->grab().toImage();
        QCOMPARE(drawn.size(), left.size());
        QVERIFY(drawn == left);
    }

    // CAN lines as the display formats them, for the smallest and largest fields
    void canLinesAsTheFormatSays()
    {
        struct Frame {
            uint32_t time, id;
            uint8_t dlc, data[8];
        };
        const Frame frames[] = {
            {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
            {0x10, 0x123, 3, {1, 2, 3, 0, 0, 0, 0, 0}},
            {0xffffffffu, 0xffffffffu, 0xff, {0xff, 0xfe, 0xa0, 0x0b, 0x7f, 0x80, 0x99, 0xcd}},
            {0x89abcdefu, 0x01234567u, 0x0f, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}},
        };
        for (const char *name : {"CAN1", "CAN2"})
            for (const Frame &f : frames) {
                char expected[200];
                std::snprintf(expected, sizeof expected,
                              "%s TIM:0x%.8x ExtId=%.8x DLC=%.2x DAT:0x%.2x %.2x %.2x %.2x %.2x "
                              "%.2x %.2x %.2x",
                              name, f.time, f.id, f.dlc, f.data[0], f.data[1], f.data[2], f.data[3],
                              f.data[4], f.data[5], f.data[6], f.data[7]);
                QCOMPARE(canLine(name, f.time, f.id, f.dlc, f.data), QString::fromLatin1(expected));
            }
        const uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
        QCOMPARE(hexLine(bytes, 4), QStringLiteral("0x00 0x0f 0xa5 0xff "));
        QCOMPARE(hexLine(bytes, 0), QString());
    }

    void aResizeKeepsAFollowingLogAtItsEnd()
    {
        append(100);
        m_log->resize(931, 131);
        QCoreApplication::processEvents();
        QVERIFY(lastLineWhole());
    }
};

KOVRA_QTEST_MAIN(RxLogTest)

#include "tst_rx_log.moc"
