/*
 * Condenses the state of the link, the boards, the losses and the capture into one line of rich
 * text. A timer calls refresh(), which derives the link state from the engine state and the
 * exchange counter; finish() then fetches the totals, reports new losses and renders the line and
 * the tooltip. handshake() updates the mask of absent boards and refreshes at once. A press opens
 * a detail window, which later refreshes keep current and an application-wide event filter closes.
 * The members have no lock, so calls belong on the GUI thread.
 */
#include "app/link_indicator.h"

#include "api/kovra-q580-func.h"
#include "app/capture.h"
#include "pages/rx_display.h"

#include <QApplication>
#include <QJsonObject>
#include <QMouseEvent>
#include <QScreen>
#include <QToolTip>

#include <cstdio>

namespace {

constexpr int kRefreshMs = 500;
// The time is tested only at a refresh, so with 500 ms steps Silent appears about 1000 to 1500 ms
// after the last change seen.
constexpr int kSilentMs = 1000; // a counter still this long: the co-processor does not answer
constexpr int kReportMs = 1000; // standard error at most this often

// Indexed by board number, which is also the bit number in m_absent; the order must stay the same
// in all three.
const char *const kBoardNames[LinkIndicator::kBoards] = {"AI-24", "AI-12", "AO-1", "AO-2", "DO-24"};
// Indexed by loss::Kind, so the order must follow that enum.
const char *const kKindTexts[loss::KindCount] = {"接收缓冲区满", "日志清空", "发送批次被覆盖"};

// The on-screen counterpart of loss::unitName(); both must choose their cases alike. The kind is
// tested first because a cleared log counts lines even on a CAN channel.
QString unitText(int kind, int channel)
{
    if (kind == loss::LogCleared)
        return QStringLiteral("行");
    return channel == loss::Can1 || channel == loss::Can2 ? QStringLiteral("帧")
                                                          : QStringLiteral("字节");
}

} // namespace

LinkIndicator::LinkIndicator(QWidget *parent) : QLabel(parent), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("linkIndicator"));
    setTextFormat(Qt::RichText);
    // No taller than one line of the status bar's text, so the bar keeps its height.
    setFixedHeight(fontMetrics().height());
    setContentsMargins(0, 0, 4, 0);
    connect(m_timer, &QTimer::timeout, this, &LinkIndicator::refresh);
    m_timer->start(kRefreshMs);
    // Must run before the refresh() below, which reaches reportDrops() and reads this timer. It
    // also holds the first report back for kReportMs.
    m_sinceReport.start();
    refresh();
}

void LinkIndicator::handshake(int board, bool connected, uint16_t status)
{
    // The number indexes kBoardNames and is a shift count below, so anything outside 0 to 4 is
    // dropped.
    if (board < 0 || board >= kBoards)
        return;
    // "0x", four digits and the terminator take 7 bytes, the most a 16-bit status needs.
    char code[8];
    std::snprintf(code, sizeof code, "0x%04x", status);
    capture::result({{QStringLiteral("kind"), QStringLiteral("handshake")},
                     {QStringLiteral("board"), QLatin1String(kBoardNames[board])},
                     {QStringLiteral("connected"), connected},
                     {QStringLiteral("status"), QLatin1String(code)}});
    // Only this board's bit changes: board 2 absent sets bit value 4, and the results of the other
    // boards stay.
    if (connected)
        m_absent &= ~(1 << board);
    else
        m_absent |= 1 << board;
    refresh();
}

void LinkIndicator::refresh()
{
    switch (KOVRAGetEngineState()) {
    case KOVRA_ENGINE_NOT_STARTED:
        m_link = Link::Starting;
        break;
    case KOVRA_ENGINE_FAILED:
        m_link = Link::NoEngine;
        break;
    case KOVRA_ENGINE_STOPPED:
        m_link = Link::Stopped;
        break;
    // Every other engine state is treated as running. This branch returns by itself to skip the
    // reset of m_running below.
    default: {
        const uint32_t counter = KOVRAGetInboundCounter();
        // The first look at a running engine only takes a baseline; otherwise a value left from an
        // earlier run could pass for a move. Later looks test for inequality, so a counter
        // wrapping to 0 still counts as a move.
        if (!m_running) {
            m_running = true;
            m_moved = false;
            m_counter = counter;
            m_sinceMove.start();
        } else if (counter != m_counter) {
            m_moved = true;
            m_counter = counter;
            m_sinceMove.restart();
        }
        // Silence is tested first and so outranks an earlier move. With a counter that never
        // moves, refreshes at 0, 500 and 1000 ms give Starting, Starting, Silent; the first change
        // gives Answering.
        if (m_sinceMove.elapsed() >= kSilentMs)
            m_link = Link::Silent;
        else
            m_link = m_moved ? Link::Answering : Link::Starting;
        return finish();
    }
    }
    // Makes the next run of the engine start with a new baseline and a new waiting time.
    m_running = false;
    finish();
}

void LinkIndicator::finish()
{
    // Fetched before anything is rendered: the line below and detail() both read this one copy, so
    // their counts agree.
    m_totals = loss::totals();
    reportDrops(m_totals);

    QString color, state;
    switch (m_link) {
    case Link::Starting:
        color = QStringLiteral("#808080");
        state = QStringLiteral("协处理器: 启动中");
        break;
    case Link::Answering:
        color = QStringLiteral("#00a000");
        state = QStringLiteral("协处理器: 应答");
        break;
    case Link::Silent:
        color = QStringLiteral("#d00000");
        state = QStringLiteral("协处理器: 无应答");
        break;
    case Link::NoEngine:
        color = QStringLiteral("#d00000");
        state = QStringLiteral("驱动未启动");
        break;
    case Link::Stopped:
        color = QStringLiteral("#808080");
        state = QStringLiteral("交换已停止");
        break;
    }
    QString html = QStringLiteral("<span style=\"color:%1\">&#9679;</span> %2").arg(color, state);
    if (m_absent) {
        // A mask of 5 has bits 0 and 2 set and lists AI-24 and AO-1.
        QStringList boards;
        for (int b = 0; b < kBoards; ++b)
            if (m_absent & (1 << b))
                boards << QLatin1String(kBoardNames[b]);
        html += QStringLiteral(" <span style=\"color:#c06000\">| 未连接 %1</span>")
                    .arg(boards.join(QLatin1Char(' ')));
    }
    if (const uint64_t dropped = m_totals.lost())
        html += QStringLiteral(" <span style=\"color:#c06000\">| 丢弃 %1</span>").arg(dropped);
    const capture::Status cap = capture::status();
    if (cap.state == capture::State::Running)
        html += QStringLiteral(" | 录制");
    else if (cap.state == capture::State::Failed)
        html += QStringLiteral(" <span style=\"color:#d00000\">| 录制停止</span>");
    if (html != text())
        setText(html);
    const QString lines = detail();
    setToolTip(lines);
    // An open detail window follows the counters, and is resized and moved only when its text
    // differs. The pointer is null until the first touch.
    if (m_shown && m_shown->isVisible() && m_shown->text() != lines)
        placeDetail(lines);
}

// Plain text for both the tooltip and the detail window. The link state and totals are those of
// the last refresh, while the capture status is read anew.
QString LinkIndicator::detail() const
{
    QStringList lines;
    switch (m_link) {
    case Link::Starting:
        lines << QStringLiteral("协处理器: 等待首次交换");
        break;
    case Link::Answering:
        lines << QStringLiteral("协处理器: 应答 (交换计数 %1)").arg(m_counter);
        break;
    case Link::Silent:
        lines << QStringLiteral("协处理器: 无应答 (交换计数 %1 未变化)").arg(m_counter);
        break;
    case Link::NoEngine:
        lines << QStringLiteral("驱动未启动 (PsramInit failed.): 没有数据交换, 自检结果均无效");
        break;
    case Link::Stopped:
        lines << QStringLiteral("数据交换已停止");
        break;
    }
    QStringList absent;
    for (int b = 0; b < kBoards; ++b)
        if (m_absent & (1 << b))
            absent << QLatin1String(kBoardNames[b]);
    if (!absent.isEmpty())
        lines << QStringLiteral("上次握手未连接: %1").arg(absent.join(QStringLiteral(", ")));
    lines << QStringLiteral("丢弃 (自启动以来):");
    // If nothing was listed, the heading is still the last line, so the word for "none" is
    // appended to it.
    if (!listCounts(&lines, true))
        lines.last() += QStringLiteral(" 无");
    // Collected apart, because the heading has to precede the lines and appears only if there are
    // some.
    QStringList cleared;
    if (listCounts(&cleared, false))
        lines << QStringLiteral("日志满 %1 行清空 (已显示过, 不计入丢弃):").arg(kLogLimit)
              << cleared;
    const capture::Status cap = capture::status();
    if (cap.state == capture::State::Running)
        lines << QStringLiteral("录制到 %1: %2 字节").arg(cap.dir).arg(cap.written);
    else if (cap.state == capture::State::Failed)
        lines << QStringLiteral("录制停止: %1").arg(cap.error);
    // Outside the state test, so records left out are listed whatever state the capture is in.
    if (cap.dropped)
        lines << QStringLiteral("录制队列满, 未录制 %1 条").arg(cap.dropped);
    return lines.join(QLatin1Char('\n'));
}

void LinkIndicator::mousePressEvent(QMouseEvent *event)
{
    // Taken here: passed on to the status bar, it would count as a touch elsewhere.
    event->accept();
    showDetail();
}

// A window of its own in the tooltip's colours, above the indicator and inside the screen.
// Unlike a tooltip it stays through the touch's release and any time, until the next touch
// elsewhere, which still goes where it was meant.
void LinkIndicator::showDetail()
{
    if (!m_shown) {
        // The window flags make it a top-level window although it is a child; as a child it is
        // deleted with the indicator.
        m_shown = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
        m_shown->setObjectName(QStringLiteral("linkIndicatorDetail"));
        m_shown->setPalette(QToolTip::palette());
        m_shown->setFont(QToolTip::font());
        m_shown->setAutoFillBackground(true);
        m_shown->setFrameStyle(QFrame::Box | QFrame::Plain);
        m_shown->setMargin(4);
    }
    placeDetail(detail());
    m_shown->show();
    m_shown->raise();
    // Installing the same filter again only moves it to the front, so repeated touches need just
    // one removal.
    qApp->installEventFilter(this);
}

// Needs m_shown to exist. The size is adjusted first, because the position is computed from it.
void LinkIndicator::placeDetail(const QString &lines)
{
    m_shown->setText(lines);
    m_shown->adjustSize();
    // Aligns the right edges and puts the window on top of the indicator: 300 x 80 over an
    // indicator 200 wide gives the local point (-100, -80).
    QPoint at = mapToGlobal(QPoint(width() - m_shown->width(), -m_shown->height()));
    if (const QScreen *s = screen()) {
        const QRect room = s->availableGeometry();
        // qMax keeps the upper bound from falling below the lower when the window is wider than
        // the screen: with room from 0 to 1023 and a width of 1100, the bound is 0 instead of -77,
        // so the left edge stays visible.
        at.setX(qBound(room.left(), at.x(), qMax(room.left(), room.right() - m_shown->width())));
        at.setY(qBound(room.top(), at.y(), qMax(room.top(), room.bottom() - m_shown->height())));
    }
    m_shown->move(at);
}

void LinkIndicator::hideDetail()
{
    // The filter sees the events of the whole application, so it is installed only while the
    // window is open.
    qApp->removeEventFilter(this);
    if (m_shown)
        m_shown->hide();
}

bool LinkIndicator::eventFilter(QObject *watched, QEvent *event)
{
    // Each touch reaches some widget, as a touch or as the mouse press made of it; the
    // windows it passes through first are left aside, and so is the indicator itself.
    const QEvent::Type t = event->type();
    // The detail window is a widget other than this one, so a touch on it closes it too.
    if ((t == QEvent::MouseButtonPress || t == QEvent::TouchBegin) && watched != this &&
        watched->isWidgetType())
        hideDetail();
    return QLabel::eventFilter(watched, event);
}

// One line per channel and kind with a count, of the losses or of the rest; false when none.
bool LinkIndicator::listCounts(QStringList *lines, bool losses) const
{
    bool any = false;
    // The test of the kind sits in the inner loop's condition, so a kind of the other sort is
    // skipped as a whole; with losses false only LogCleared remains.
    for (int k = 0; k < loss::KindCount; ++k)
        for (int c = 0; loss::isLoss(k) == losses && c < loss::ChannelCount; ++c)
            if (const uint64_t n = m_totals.n[k][c]) {
                *lines << QStringLiteral("  %1 %2: %3 %4")
                              .arg(QLatin1String(loss::channelName(c)), QString(kKindTexts[k]))
                              .arg(n)
                              .arg(unitText(k, c));
                any = true;
            }
    return any;
}

// New losses since the last report, one line on standard error, at most once a second. The
// logs' clears are no loss: they stay in the list and out of this line.
void LinkIndicator::reportDrops(const loss::Totals &now)
{
    // Returning early leaves m_reported alone, so losses add up until the next line: 5 and then 7
    // more within the second are reported as +12.
    if (now.lost() == m_reported.lost() || m_sinceReport.elapsed() < kReportMs)
        return;
    QByteArray line("kovra-q580: dropped:");
    for (int k = 0; k < loss::KindCount; ++k)
        for (int c = 0; loss::isLoss(k) && c < loss::ChannelCount; ++c) {
            const uint64_t n = now.n[k][c] - m_reported.n[k][c];
            if (n == 0)
                continue;
            char part[160];
            std::snprintf(part, sizeof part, " %s %s +%llu %s (%llu in all);", loss::channelName(c),
                          loss::kindName(k), (unsigned long long)n, loss::unitName(k, c),
                          (unsigned long long)now.n[k][c]);
            line += part;
        }
    // Cuts the final semicolon. A changed lost() means at least one count differs, so at least one
    // part was added.
    line.chop(1);
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
    m_reported = now;
    m_sinceReport.restart();
}
