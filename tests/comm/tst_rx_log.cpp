// The receive logs follow their newest line: at the end after every append, the last line whole;
// not once the operator has scrolled up to read, until they scroll back to the bottom. A log of
// the CAN page's size and lines, on the offscreen platform.
#include <QListWidget>
#include <QScrollBar>
#include <QtTest>

#include "pages/rx_log.h"
#include "tests/support/qtest_main.h"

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
