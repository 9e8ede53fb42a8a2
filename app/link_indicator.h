// The link indicator, a permanent widget at the right of the status bar (the pages' messages
// keep the rest of it): whether the co-processor answers (its exchange counter moves), which
// boards the last handshake found absent, whether the engine runs at all, and how much data
// the console dropped by design. A touch on it shows the counters per channel until the next
// touch elsewhere (a touch screen has no hover, and a tooltip goes with the touch that showed
// it); the tooltip shows the same. New drops are also reported on standard error, at most once
// a second.
#ifndef KOVRA_LINK_INDICATOR_H
#define KOVRA_LINK_INDICATOR_H

#include "app/loss_counter.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

class LinkIndicator : public QLabel
{
    Q_OBJECT

public:
    enum class Link { Starting, Answering, Silent, NoEngine, Stopped };
    static constexpr int kBoards = 5; // AI-24, AI-12, AO-1, AO-2, DO-24, as on page 0

    explicit LinkIndicator(QWidget *parent = nullptr);

    // What a handshake of page 0 showed for a board (0 ... 4); captured when the capture runs.
    void handshake(int board, bool connected, uint16_t status);

    Link link() const { return m_link; }
    // Boards the last handshake of each found absent, one bit per board.
    int absentBoards() const { return m_absent; }
    QString detail() const;

public slots:
    // One look at the engine, the exchange counter and the counters (every 500 ms).
    void refresh();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showDetail();
    void placeDetail(const QString &lines);
    void hideDetail();
    void finish();
    bool listCounts(QStringList *lines, bool losses) const;
    void reportDrops(const loss::Totals &now);

    QTimer *m_timer;           // a child, so a test can hold it
    QLabel *m_shown = nullptr; // what a touch shows, made at the first touch
    Link m_link = Link::Starting;
    int m_absent = 0;
    uint32_t m_counter = 0;
    bool m_running = false;    // the engine ran at the last refresh
    bool m_moved = false;      // the counter moved since the engine started
    QElapsedTimer m_sinceMove; // since the counter last moved, or the engine started
    loss::Totals m_totals, m_reported;
    QElapsedTimer m_sinceReport;
};

#endif
