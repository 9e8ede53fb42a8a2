// The station's touch window driven as an operator drives it, offscreen, against kovra-sim: a
// serial typed or scanned (Enter) or the start button touched, the steps filling in, the verdict
// banner, where the record went, today's count; in English and in Chinese. Each case has its
// own simulator, memory file, spool and database. KOVRA_STATION_SHOTS=<directory> keeps a
// screenshot of each case's window at its verdict (<case>.png).
#include <QtTest>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTableView>
#include <QUuid>
#include <QXmlStreamReader>

#include <memory>

#include "factory/core/station.h"
#include "factory/core/supervisor_pin.h"
#include "factory/core/words.h"
#include "factory/record/record_internal.h"
#include "factory/store/record_store.h"
#include "factory/store/store_internal.h"
#include "factory/touch/alarm_dialog.h"
#include "factory/touch/prompt_dialog.h"
#include "factory/touch/station_window.h"
#include "tests/support/english_left.h"
#include "tests/support/qtest_main.h"
#include "tests/support/sim_process.h"
#include "tests/support/wait.h"
#include "tests/support/widget_support.h"

using kovra_support::readLog;
using kovra_support::SimProcess;
using kovra_support::TempDir;
using kovra_support::waitFor;
using kovra_support::widget;
using namespace std::chrono_literals;

namespace {

const int kColumnOutcome = 2;
const QSize kScreen(StationWindow::kWidth, StationWindow::kHeight);

// A few steps that read the co-processor's results and two serial ports.
const char kShortPlan[] = R"({"name": "short", "steps": [
    {"step": "presence", "board": "AO-1"}, {"step": "self-check", "group": "RS232"},
    {"step": "loopback", "port": "RS232-1", "bytes": 4096},
    {"step": "loopback", "port": "RS485-1", "bytes": 512}]})";

factory::Plan plan(const QByteArray &json)
{
    factory::Plan p;
    QString error;
    if (!factory::loadPlan(json, QStringLiteral("the test's plan"), &p, &error))
        qFatal("plan: %s", qPrintable(error));
    return p;
}

factory::Plan defaultPlan()
{
    return plan(factory::defaultPlanJson());
}

QString scenario(const char *name)
{
    return QStringLiteral(KOVRA_SIM_SCENARIOS "/") + QLatin1String(name);
}

// A simulator on its own memory file and everything a station keeps, in one temporary
// directory; the window over them.
class Station
{
public:
    explicit Station(const QString &scenarioFile = QString())
    {
        qputenv("KOVRA_MEM_DEVICE", local(file("mem")));
        qputenv("KOVRA_FACTORY_SPOOL", local(file("spool")));
        qputenv("XDG_DATA_HOME", local(file("data")));
        qputenv("XDG_CONFIG_HOME", local(file("config")));
        qunsetenv("KOVRA_FACTORY_DB");
        std::vector<std::string> args = {"--mem", file("mem").toStdString(), "--log",
                                         simLog().toStdString(), "--quiet"};
        if (!scenarioFile.isEmpty())
            args.insert(args.end(), {"--scenario", scenarioFile.toStdString()});
        started = sim.start(args, dir.file("sim.out"), dir.file("sim.err")) &&
                  waitFor([&] { return !readLog(simLog().toStdString()).isEmpty(); });
        db = QStringLiteral("sqlite://") + file("records.db");
    }
    ~Station() { window.reset(); }
    QString fixture; // the fixture's id the window is opened with

    QString file(const char *name) const { return QString::fromStdString(dir.file(name)); }
    QString simLog() const { return file("sim.log"); }

    // The window at the screen's size, its engine up (the start button usable).
    bool open(const factory::Plan &p, const QString &station = QStringLiteral("line-3"),
              const factory::StationSettings &settings = factory::StationSettings())
    {
        factory::RunOptions options;
        options.operatorName = QStringLiteral("Ada");
        options.station = station;
        options.dbUrl = db;
        options.fixtureId = fixture;
        window.reset(new StationWindow(p, options, settings));
        window->show();
        return QTest::qWaitForWindowExposed(window.get()) &&
               waitFor([&] { return button()->isEnabled(); }, 20s);
    }

    QLineEdit *serialEdit() const { return widget<QLineEdit>(window.get(), "serialEdit"); }
    QAbstractButton *button() const { return widget<QAbstractButton>(window.get(), "startButton"); }
    QString label(const char *name) const { return widget<QLabel>(window.get(), name)->text(); }
    // The dialog of that name over the window, once it shows.
    PromptDialog *dialog(const char *name) const
    {
        PromptDialog *found = nullptr;
        waitFor([&] {
            for (PromptDialog *d : window->findChildren<PromptDialog *>())
                if (d->isVisible() && d->objectName() == QLatin1String(name))
                    found = d;
            return found != nullptr;
        });
        return found;
    }
    // The supervisor's acknowledgement over the window, once it shows.
    AlarmDialog *ackDialog() const
    {
        AlarmDialog *found = nullptr;
        waitFor([&] {
            for (AlarmDialog *d : window->findChildren<AlarmDialog *>())
                if (d->isVisible())
                    found = d;
            return found != nullptr;
        });
        return found;
    }
    QAbstractButton *ackButton() const
    {
        return widget<QAbstractButton>(window.get(), "ackAlarmButton");
    }
    QTableView *steps() const { return widget<QTableView>(window.get(), "stepList"); }
    QStringList column(int column) const
    {
        QStringList cells;
        const QAbstractItemModel *m = steps()->model();
        for (int row = 0; row < m->rowCount(); ++row)
            cells << m->index(row, column).data().toString();
        return cells;
    }

    // A serial as a barcode scanner sends it: its characters, then Enter.
    void scan(const QString &serial)
    {
        QTest::keyClicks(serialEdit(), serial);
        QTest::keyClick(serialEdit(), Qt::Key_Return);
    }

    // The prompt asking `text`, once it shows; null when none came within the time.
    PromptDialog *prompt(const QString &text, std::chrono::milliseconds within = 30s) const
    {
        PromptDialog *found = nullptr;
        waitFor(
            [&] {
                for (PromptDialog *d : window->findChildren<PromptDialog *>())
                    if (d->isVisible() && widget<QLabel>(d, "promptText")->text() == text)
                        found = d;
                return found != nullptr;
            },
            within);
        return found;
    }

    // The unit's verdict is on the banner.
    bool verdict(std::chrono::milliseconds within = 90s)
    {
        return waitFor([&] { return !window->unitRunning(); }, within);
    }

    void shot(const char *name) const
    {
        const QByteArray dirName = qgetenv("KOVRA_STATION_SHOTS");
        if (dirName.isEmpty())
            return;
        // the window with the dialogs over it, as the screen shows them
        QPixmap screen = window->grab();
        QPainter painter(&screen);
        for (QDialog *d : window->findChildren<QDialog *>())
            if (d->isVisible())
                painter.drawPixmap(window->mapFromGlobal(d->mapToGlobal(QPoint())), d->grab());
        painter.end();
        // one set of screens per language
        const QString file =
            QLatin1String(factory::operatorReadsChinese() ? "zh-" : "en-") + QLatin1String(name);
        QDir().mkpath(QFile::decodeName(dirName));
        screen.save(QDir(QFile::decodeName(dirName)).filePath(file));
    }

    TempDir dir;
    SimProcess sim;
    bool started = false;
    QString db;
    std::unique_ptr<StationWindow> window;

private:
    static QByteArray local(const QString &f) { return QFile::encodeName(f); }
};

int storedRuns(const QString &db, const char *serial)
{
    QVector<factory::Record> stored;
    QString error;
    if (!factory::loadRecords(QString::fromLatin1(serial), db, &stored, &error))
        return -1;
    return stored.size();
}

// An alarm open at `station` and `fixture` as a station's check keeps it (rule 4 broken on
// AI-24 CH2 mean), in the database made for it where there is none yet; its id, or -1.
qint64 raiseAlarm(const QString &db, const QString &station, const QString &fixture)
{
    factory::RecordDb records(db);
    QString error;
    if (!records.open(factory::RecordDb::Access::CreateIfMissing, &error))
        return -1;
    QSqlQuery q(records.database());
    q.prepare(QStringLiteral("INSERT INTO station_alarms (station, fixture_id, step, measurement,"
                             " unit, rule, first_run, last_run, runs, raised_at, acknowledged_by,"
                             " note) VALUES (?, ?, 'AI-24 CH2', 'mean', 'V', '4', 'run-30',"
                             " 'run-37', 8, ?, '', '')"));
    q.addBindValue(station);
    q.addBindValue(fixture);
    q.addBindValue(factory::isoTime(QDateTime::currentDateTimeUtc()));
    if (!q.exec())
        return -1;
    return q.lastInsertId().toLongLong();
}

// The alarm's acknowledged_by, note and whether acknowledged_at is set ("set" or "null").
QStringList acknowledgement(const QString &db, qint64 id)
{
    factory::RecordDb records(db);
    QString error;
    if (!records.open(factory::RecordDb::Access::ExistingOnly, &error))
        return {error};
    QSqlQuery q(records.database());
    q.prepare(QStringLiteral("SELECT acknowledged_by, note, acknowledged_at FROM station_alarms"
                             " WHERE alarm_id = ?"));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return {QStringLiteral("no alarm")};
    return {q.value(0).toString(), q.value(1).toString(),
            q.value(2).isNull() ? QStringLiteral("null") : QStringLiteral("set")};
}

// Runs of earlier units that only reached the spool while the database was away: a station
// sends them to its database once it has taken a record, while that unit's verdict shows.
void spoolBacklog(const QString &db, int runs)
{
    for (int i = 0; i < runs; ++i) {
        factory::Record r;
        r.runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        r.dutId = QStringLiteral("KQ-%1").arg(9000 + i);
        r.station = QStringLiteral("line-3");
        r.softwareVersion = QStringLiteral("test");
        r.planName = QStringLiteral("short");
        r.planHash = QString(64, QLatin1Char('0'));
        r.startTime = QDateTime::currentDateTimeUtc().addDays(-1);
        r.endTime = r.startTime.addSecs(20);
        r.leftAsFound = QStringLiteral("confirmed");
        QString error;
        QVERIFY2(!factory::spoolRecord(r, db, &error).isEmpty(), qPrintable(error));
    }
}

// Every control a finger touches, and the window itself, as the unit's screen wants them.
void checkFingerSized(QWidget *window, const QSize &size)
{
    QCOMPARE(window->size(), size);
    QList<QWidget *> controls;
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
        controls << b;
    for (QLineEdit *e : window->findChildren<QLineEdit *>())
        controls << e;
    for (QScrollBar *s : window->findChildren<QScrollBar *>())
        controls << s;
    for (QWidget *c : controls) {
        if (!c->isVisible())
            continue;
        QVERIFY2(c->width() >= StationWindow::kFinger && c->height() >= StationWindow::kFinger,
                 qPrintable(QStringLiteral("%1 %2: %3 x %4")
                                .arg(QLatin1String(c->metaObject()->className()), c->objectName())
                                .arg(c->width())
                                .arg(c->height())));
    }
}

// In Chinese, nothing the window shows (its labels, the step list's cells) is left in the
// station's own English.
void checkNoEnglishLeft(QWidget *window)
{
    if (!factory::operatorReadsChinese())
        return;
    QStringList shown;
    for (QLabel *l : window->findChildren<QLabel *>())
        if (l->isVisible())
            shown << l->text();
    for (QTableView *t : window->findChildren<QTableView *>())
        for (int row = 0; row < t->model()->rowCount(); ++row)
            for (int column = 0; column < t->model()->columnCount(); ++column)
                shown << t->model()->index(row, column).data().toString();
    const QString left = kovra_support::englishLeftIn(shown.join(QLatin1Char('\n')),
                                                      QStringLiteral(KOVRA_FACTORY_TS));
    QVERIFY2(left.isEmpty(), qPrintable(left + QStringLiteral(" in:\n") + shown.join('\n')));
}

// Every text the window shows is readable from a metre and whole: each visible label at
// `least` pixels or more (the verdict's cause at StationWindow::kCausePixels), its text inside
// its box by the font's metrics, no two labels over each other; the step list's font too; in
// Chinese, none of it in the station's English.
void checkReadable(QWidget *window)
{
    // A text set a moment ago has its box once the layouts have taken the size it asks for:
    // their requests are posted events, which a loaded machine may not have reached yet.
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    QList<QLabel *> labels;
    for (QLabel *l : window->findChildren<QLabel *>())
        if (l->isVisible() && !l->text().isEmpty())
            labels << l;
    for (QLabel *l : labels) {
        const QString what = l->objectName() + QStringLiteral(": ") + l->text();
        QCOMPARE(l->textFormat(), Qt::PlainText);
        const int least =
            l->objectName() == QLatin1String("verdictDetail") ? StationWindow::kCausePixels : 16;
        QVERIFY2(QFontInfo(l->font()).pixelSize() >= least, qPrintable(what));
        const QRect box = l->contentsRect();
        const QFontMetrics fm(l->font());
        const QRect need = l->wordWrap()
                               ? fm.boundingRect(QRect(0, 0, box.width(), 100000),
                                                 int(l->alignment()) | Qt::TextWordWrap, l->text())
                               : fm.boundingRect(QRect(0, 0, 100000, 100000), 0, l->text());
        // the leading beneath the last line is no part of a glyph
        QVERIFY2(need.width() <= box.width() && need.height() - fm.leading() <= box.height(),
                 qPrintable(QStringLiteral("%1 needs %2 x %3 in %4 x %5")
                                .arg(what)
                                .arg(need.width())
                                .arg(need.height())
                                .arg(box.width())
                                .arg(box.height())));
        const QRect at(l->mapTo(window, QPoint()), l->size());
        for (QLabel *o : labels)
            if (o != l && o->window() == l->window() && !o->isAncestorOf(l) && !l->isAncestorOf(o))
                QVERIFY2(!at.intersects(QRect(o->mapTo(window, QPoint()), o->size())),
                         qPrintable(what + QStringLiteral(" over ") + o->objectName()));
    }
    for (QTableView *t : window->findChildren<QTableView *>())
        QVERIFY(QFontInfo(t->font()).pixelSize() >= 16);
    checkNoEnglishLeft(window);
}

} // namespace

class StationTouchTest : public QObject
{
    Q_OBJECT

private slots:
    // An alarm open from before at a station whose rule for it is stop: the amber line says it
    // with a button beside it, and no unit is tested. The supervisor acknowledges it on the
    // screen: name and note needed, and the PIN where the station file sets one (a wrong one
    // refused, nothing written); then the row is acknowledged as `alarm ack` does it, the amber
    // line goes and the next unit is tested.
    void alarmAcknowledgedAtTheWindow_data()
    {
        QTest::addColumn<QString>("pin"); // the supervisor's; empty: the file sets none
        QTest::newRow("pin") << "4711";
        QTest::newRow("no_pin") << "";
    }
    void alarmAcknowledgedAtTheWindow()
    {
        QFETCH(QString, pin);
        Station s;
        QVERIFY(s.started);
        s.fixture = QStringLiteral("FX-2");
        const qint64 id = raiseAlarm(s.db, QStringLiteral("line-3"), s.fixture);
        QVERIFY(id > 0);
        // another station's alarm is not this one's to acknowledge
        QVERIFY(raiseAlarm(s.db, QStringLiteral("line-4"), s.fixture) > id);
        factory::StationSettings settings;
        settings.stopRules = factory::ruleBit(factory::ChartRule::EightInARow);
        if (!pin.isEmpty())
            settings.supervisorPin = factory::supervisorPinHash(pin);
        QVERIFY(s.open(plan(kShortPlan), QStringLiteral("line-3"), settings));
        QVERIFY(waitFor([&] { return s.ackButton()->isVisible(); }));
        QCOMPARE(s.label("alarmLine"),
                 QStringLiteral("AI-24 CH2 mean: rule 4 broken — tell the line engineer (no new "
                                "unit until it is acknowledged)"));
        checkFingerSized(s.window.get(), kScreen);

        s.scan(QStringLiteral("KQ-0042"));
        QVERIFY(!s.window->unitRunning());
        QCOMPARE(s.label("verdictLabel"), QStringLiteral("No new unit: an alarm is open"));
        QTest::mouseClick(s.ackButton(), Qt::LeftButton);
        AlarmDialog *d = s.ackDialog();
        QVERIFY(d);
        QCOMPARE(widget<QLabel>(d, "ackAlarmText")->text(),
                 QStringLiteral("AI-24 CH2 mean: rule 4 broken"));
        QCOMPARE(widget<QLabel>(d, "ackTitle")->text(),
                 QStringLiteral("Acknowledge alarm %1").arg(id));
        QLineEdit *pinEdit = d->findChild<QLineEdit *>(QStringLiteral("ackPinEdit"));
        QCOMPARE(pinEdit != nullptr, !pin.isEmpty());
        checkFingerSized(d, d->size());
        const auto touchAck = [&] {
            QTest::mouseClick(widget<QPushButton>(d, "ackButton"), Qt::LeftButton);
        };
        // without a name and a note nothing goes to the database
        touchAck();
        QCOMPARE(widget<QLabel>(d, "ackMessage")->text(),
                 QStringLiteral("Give your name and a note on what was done"));
        QTest::keyClicks(widget<QLineEdit>(d, "ackByEdit"), QStringLiteral("Mei"));
        QTest::keyClicks(widget<QLineEdit>(d, "ackNoteEdit"),
                         QStringLiteral("reference re-trimmed"));
        if (pinEdit) {
            QCOMPARE(pinEdit->echoMode(), QLineEdit::Password);
            touchAck();
            QCOMPARE(widget<QLabel>(d, "ackMessage")->text(),
                     QStringLiteral("Type the supervisor's PIN"));
            // a wrong PIN, with Enter as a keyboard gives it: refused, the field emptied
            QTest::keyClicks(pinEdit, pin + QStringLiteral("0"));
            QTest::keyClick(pinEdit, Qt::Key_Return);
            const QString refused = QStringLiteral("PIN refused: alarm %1 stays open").arg(id);
            QVERIFY2(waitFor([&] { return widget<QLabel>(d, "ackMessage")->text() == refused; }),
                     qPrintable(widget<QLabel>(d, "ackMessage")->text()));
            QVERIFY(pinEdit->text().isEmpty());
            QVERIFY(d->isVisible());
            checkReadable(d);
            QCOMPARE(acknowledgement(s.db, id),
                     (QStringList{QString(), QString(), QStringLiteral("null")}));
            QTest::keyClicks(pinEdit, pin);
        }
        touchAck();
        QVERIFY(waitFor([&] { return !s.window->findChild<AlarmDialog *>(); }));
        QCOMPARE(acknowledgement(s.db, id),
                 (QStringList{QStringLiteral("Mei"), QStringLiteral("reference re-trimmed"),
                              QStringLiteral("set")}));
        QCOMPARE(acknowledgement(s.db, id + 1),
                 (QStringList{QString(), QString(), QStringLiteral("null")}));
        QVERIFY(waitFor([&] { return !s.ackButton()->isVisible(); }));
        QVERIFY(!widget<QLabel>(s.window.get(), "alarmLine")->isVisible());
        QCOMPARE(s.label("statusLabel"), QStringLiteral("Alarm %1 acknowledged").arg(id));
        QCOMPARE(s.label("verdictLabel"), QStringLiteral("Ready"));
        s.scan(QStringLiteral("KQ-0042"));
        QVERIFY(s.window->unitRunning());
        QVERIFY(s.verdict());
        QCOMPARE(s.label("verdictLabel"), QStringLiteral("PASS KQ-0042"));
        QCOMPARE(storedRuns(s.db, "KQ-0042"), 1);
    }

    // The fixture's id scanned at the start of the session (a golden rule, none in the station
    // file): its alarms are the ones that stop units and the ones acknowledged here.
    void alarmOnAScannedFixture()
    {
        Station s;
        QVERIFY(s.started);
        factory::StationSettings settings;
        settings.goldenSerials = QStringList{QStringLiteral("GOLD-1")};
        settings.goldenEverySeconds = 3600;
        settings.stopRules = factory::ruleBit(factory::ChartRule::EightInARow);
        QVERIFY(s.open(plan(R"({"name": "short", "steps": [
                    {"step": "presence", "board": "AO-1"}]})"),
                       QStringLiteral("line-3"), settings));
        s.scan(QStringLiteral("FX-9"));
        QVERIFY(waitFor([&] { return s.button()->isEnabled(); }));
        s.scan(QStringLiteral("GOLD-1"));
        QVERIFY(s.verdict());
        QCOMPARE(s.label("verdictLabel"), QStringLiteral("PASS GOLD-1"));
        const qint64 id = raiseAlarm(s.db, QStringLiteral("line-3"), QStringLiteral("FX-9"));
        QVERIFY(id > 0);
        QVERIFY(waitFor([&] { return s.button()->isEnabled(); }));
        s.scan(QStringLiteral("GOLD-1"));
        QVERIFY(!s.window->unitRunning());
        QCOMPARE(s.label("verdictLabel"), QStringLiteral("No new unit: an alarm is open"));
        QVERIFY(waitFor([&] { return s.ackButton()->isVisible(); }));
        QTest::mouseClick(s.ackButton(), Qt::LeftButton);
        AlarmDialog *d = s.ackDialog();
        QVERIFY(d);
        QTest::keyClicks(widget<QLineEdit>(d, "ackByEdit"), QStringLiteral("Mei"));
        QTest::keyClicks(widget<QLineEdit>(d, "ackNoteEdit"), QStringLiteral("plug replaced"));
        QTest::keyClick(widget<QLineEdit>(d, "ackNoteEdit"), Qt::Key_Return);
        QVERIFY(waitFor([&] { return !s.window->findChild<AlarmDialog *>(); }));
        QCOMPARE(acknowledgement(s.db, id).value(0), QStringLiteral("Mei"));
        // the serial refused is kept, selected: Start tests it now
        QTest::mouseClick(s.button(), Qt::LeftButton);
        QVERIFY(s.window->unitRunning());
        QVERIFY(s.verdict());
        QCOMPARE(storedRuns(s.db, "GOLD-1"), 2);
    }

    // A golden unit that fails on the fixture: the fixture alarm stays in view under its verdict,
    // and a unit scanned next is not tested; the banner asks for a golden unit, the alarm beneath.
    void goldenUnitThatFailsStopsTheFixture()
    {
        Station s(scenario("broken-rs232-1-drop.json"));
        QVERIFY(s.started);
        factory::StationSettings settings;
        settings.goldenSerials = QStringList{QStringLiteral("GOLD-1")};
        settings.goldenEverySeconds = 3600;
        settings.fixtureId = QStringLiteral("FX-1");
        const factory::Plan p = plan(R"({"name": "short", "steps": [
                    {"step": "loopback", "port": "RS232-1", "bytes": 4096}]})");
        s.fixture = QStringLiteral("FX-1");
        QVERIFY(s.open(p, QStringLiteral("line-3"), settings));
        s.scan(QStringLiteral("GOLD-1"));
        QVERIFY(s.window->unitRunning());
        QVERIFY(s.verdict());
        QVERIFY2(s.label("verdictLabel").startsWith(QStringLiteral("FAIL GOLD-1")),
                 qPrintable(s.label("verdictLabel")));
        const QString alarm = QStringLiteral("Fixture alarm: golden unit GOLD-1 failed on fixture "
                                             "FX-1; no unit is tested here until a golden unit "
                                             "passes");
        QVERIFY(waitFor([&] { return s.label("statusLabel") == alarm; }));
        QVERIFY(waitFor([&] { return s.button()->isEnabled(); }));
        s.scan(QStringLiteral("KQ-0042"));
        QVERIFY(!s.window->unitRunning());
        QCOMPARE(s.label("verdictLabel"),
                 QStringLiteral("Test a golden unit on this fixture first"));
        QCOMPARE(s.label("verdictDetail"), alarm);
        QCOMPARE(storedRuns(s.db, "KQ-0042"), 0);
    }

    // A golden rule and no fixture id: the fixture's id is scanned first, then no unit is tested
    // until a golden unit has passed on the fixture; its run is kept marked golden. The unit
    // scanned as soon as the golden unit's PASS shows is let in, while the station still sends
    // what waited in its spool.
    void goldenUnitFirst()
    {
        Station s;
        QVERIFY(s.started);
        spoolBacklog(s.db, 150);
        factory::StationSettings settings;
        settings.goldenSerials = QStringList{QStringLiteral("GOLD-1")};
        settings.goldenEverySeconds = 3600;
        const factory::Plan p =
            plan(R"({"name": "short", "steps": [{"step": "presence", "board": "AO-1"},
                    {"step": "loopback", "port": "RS232-1", "bytes": 512}]})");
        QVERIFY(s.open(p, QStringLiteral("line-3"), settings));
        QCOMPARE(s.label("verdictLabel"), QStringLiteral("Scan this fixture's id"));
        s.scan(QStringLiteral("FX-1"));
        const QString ask = QStringLiteral("Test a golden unit on this fixture first");
        QVERIFY(waitFor([&] { return s.label("verdictLabel") == ask && s.button()->isEnabled(); }));
        s.scan(QStringLiteral("KQ-0042"));
        QVERIFY(!s.window->unitRunning());
        QCOMPARE(s.label("verdictLabel"), ask);
        s.scan(QStringLiteral("GOLD-1"));
        QVERIFY(s.window->unitRunning());
        QVERIFY(s.verdict());
        QCOMPARE(s.label("verdictLabel"), QStringLiteral("PASS GOLD-1"));
        QVERIFY(waitFor([&] { return s.button()->isEnabled(); }));
        s.scan(QStringLiteral("KQ-0042"));
        PromptDialog *change = s.dialog("serialQuestion");
        QVERIFY(change);
        QTest::mouseClick(widget<QPushButton>(change, "yesButton"), Qt::LeftButton);
        QVERIFY(s.window->unitRunning());
        QVERIFY(s.verdict());
        QCOMPARE(s.label("verdictLabel"), QStringLiteral("PASS KQ-0042"));
        QVector<factory::Record> golden;
        QString error;
        QVERIFY(factory::loadRecords(QStringLiteral("GOLD-1"), s.db, &golden, &error));
        QCOMPARE(golden.size(), 1);
        QVERIFY(golden[0].golden);
        QCOMPARE(golden[0].fixtureId, QStringLiteral("FX-1"));
    }

    // A serial scanned (Enter) starts the default plan: one row per step, each filled with its
    // outcome and result, the green PASS banner with the serial, the record in the database and
    // today's count from it.
    void unitFromSerialToPass()
    {
        Station s;
        QVERIFY(s.started);
        QVERIFY(s.open(defaultPlan()));
        checkFingerSized(s.window.get(), kScreen);
        QCOMPARE(s.steps()->model()->rowCount(), 32);
        QVERIFY(s.serialEdit()->hasFocus());

        // a serial the station cannot test is refused and left selected for the next scan
        s.scan(QStringLiteral("bad/serial"));
        QVERIFY(!s.window->unitRunning());
        QCOMPARE(s.label("verdictLabel"), QStringLiteral("Serial number refused"));
        QVERIFY(s.serialEdit()->hasSelectedText());
        s.scan(QStringLiteral("KQ-0042"));
        QVERIFY(s.window->unitRunning());
        QVERIFY(!s.button()->isEnabled());
        // the list fills while the unit runs, and the window answers meanwhile
        QVERIFY(waitFor([&] { return s.column(kColumnOutcome).count(QStringLiteral("PASS")) >= 3; },
                        30s));
        QVERIFY(s.window->unitRunning());
        QVERIFY(s.verdict());
        s.shot("pass.png");

        QCOMPARE(s.label("verdictLabel"), QStringLiteral("PASS KQ-0042"));
        QCOMPARE(s.column(kColumnOutcome).count(QStringLiteral("PASS")), 32);
        QVERIFY2(s.column(3).count(QString()) < 8, qPrintable(s.column(3).join('|')));
        QVERIFY2(s.label("recordLabel").contains(QStringLiteral("stored in the database")),
                 qPrintable(s.label("recordLabel")));
        QCOMPARE(storedRuns(s.db, "KQ-0042"), 1);
        QVERIFY2(
            waitFor([&] { return s.label("countLabel").contains(QStringLiteral("units 1 ")); }),
            qPrintable(s.label("countLabel")));
        QVERIFY2(s.label("countLabel")
                     .contains(QStringLiteral("passed 1 · failed 0 · first-pass "
                                              "yield 100 %")),
                 qPrintable(s.label("countLabel")));
        // ready for the next unit
        QVERIFY(s.button()->isEnabled());
        QVERIFY(s.serialEdit()->text().isEmpty());
    }

    // A broken unit, in Chinese (LANG): the start button touched, the failing step's row FAIL and
    // in sight, the banner FAIL with the serial; the verdict words stay the records' own.
    void brokenUnitFailsWithTheStepShown()
    {
        QVERIFY(factory::installOperatorLanguage(QLocale()));
        Station s(scenario("broken-rs232-1-drop.json"));
        QVERIFY(s.started);
        QVERIFY(s.open(plan(kShortPlan)));
        QCOMPARE(s.button()->text(), QStringLiteral("开始"));
        QTest::keyClicks(s.serialEdit(), QStringLiteral("KQ-0043"));
        QTest::mouseClick(s.button(), Qt::LeftButton);
        QVERIFY(s.verdict());
        s.shot("fail-zh.png");

        QCOMPARE(s.label("verdictLabel"), QStringLiteral("FAIL KQ-0043"));
        // the cause under the verdict: the step and what was wrong, large, in Chinese; the
        // table's names and results in Chinese too
        const QString cause = s.label("verdictDetail");
        QVERIFY2(cause.startsWith(QStringLiteral("RS232-1 回环测试：")) &&
                     cause.contains(QStringLiteral("4096 B 中丢失")),
                 qPrintable(cause));
        QCOMPARE(s.column(1).at(2), QStringLiteral("RS232-1 回环测试"));
        QVERIFY2(s.column(3).at(2).startsWith(QStringLiteral("发送 4096 B，收回")),
                 qPrintable(s.column(3).at(2)));
        QVERIFY(QFontInfo(widget<QLabel>(s.window.get(), "verdictDetail")->font()).pixelSize() >=
                24);
        checkReadable(s.window.get());
        QCOMPARE(s.column(kColumnOutcome),
                 (QStringList{QStringLiteral("PASS"), QStringLiteral("PASS"),
                              QStringLiteral("FAIL"), QStringLiteral("PASS")}));
        const QModelIndex failed = s.steps()->model()->index(2, 3);
        QVERIFY2(!failed.data().toString().isEmpty(), "the failure's message in its row");
        QVERIFY(s.steps()->viewport()->rect().contains(s.steps()->visualRect(failed)));
        // the row touched shows its whole text beneath the list, however long
        QTest::mouseClick(s.steps()->viewport(), Qt::LeftButton, {},
                          s.steps()->visualRect(failed).center());
        QVERIFY2(
            waitFor([&] { return s.label("statusLabel").contains(failed.data().toString()); }, 5s),
            qPrintable(s.label("statusLabel")));
        QCOMPARE(storedRuns(s.db, "KQ-0043"), 1);
    }

    // The database does not answer: amber, the unit stays; once it answers the station stores
    // the record by itself and the banner turns to the plain verdict.
    void spooledRecordTurnsPlainOnceStored()
    {
        Station s;
        QVERIFY(s.started);
        // a file where the database's directory is to be: the database cannot be opened
        const QString blocker = QString::fromStdString(s.dir.write("dbdir", ""));
        s.db = QStringLiteral("sqlite://") + blocker + QStringLiteral("/records.db");
        QVERIFY(s.open(plan(kShortPlan)));
        s.scan(QStringLiteral("KQ-0044"));
        QVERIFY(s.verdict());
        s.shot("spooled.png");
        QCOMPARE(s.label("verdictLabel"),
                 QStringLiteral("PASS, record not yet stored: keep the unit here (KQ-0044)"));
        QVERIFY2(s.label("recordLabel").contains(QStringLiteral("spool")),
                 qPrintable(s.label("recordLabel")));
        QVERIFY2(s.label("countLabel").contains(QStringLiteral("does not answer")),
                 qPrintable(s.label("countLabel")));

        QVERIFY(QFile::remove(blocker));
        QVERIFY2(
            waitFor([&] { return s.label("verdictLabel") == QStringLiteral("PASS KQ-0044"); }, 60s),
            qPrintable(s.label("verdictLabel")));
        QVERIFY2(s.label("recordLabel").contains(QStringLiteral("stored in the database")),
                 qPrintable(s.label("recordLabel")));
        QCOMPARE(storedRuns(s.db, "KQ-0044"), 1);

        // the next unit on the same session: the list starts again, the record goes straight in
        s.scan(QStringLiteral("KQ-0047"));
        PromptDialog *change = s.dialog("serialQuestion");
        QVERIFY(change);
        QTest::mouseClick(widget<QPushButton>(change, "yesButton"), Qt::LeftButton);
        QVERIFY(s.window->unitRunning());
        QVERIFY(s.verdict());
        QCOMPARE(s.label("verdictLabel"), QStringLiteral("PASS KQ-0047"));
        QCOMPARE(s.column(kColumnOutcome).count(QStringLiteral("PASS")), 4);
        QVERIFY2(
            waitFor([&] { return s.label("countLabel").contains(QStringLiteral("units 2 ")); }),
            qPrintable(s.label("countLabel")));
    }

    // The co-processor stops answering during the unit: ERROR (the fixture's fault, never FAIL),
    // the steps that could not measure shown so, the record kept.
    void lostLinkEndsInError()
    {
        TempDir scenarios;
        const std::string pause =
            scenarios.write("pause.json", R"({"faults": [{"at": 6, "type": "pause"}]})");
        Station s(QString::fromStdString(pause));
        QVERIFY(s.started);
        // An acquisition long enough for the co-processor to go silent in it, after steps
        // that ran together.
        QVERIFY(s.open(plan(R"({"name": "long", "steps": [
            {"together": [{"step": "presence", "board": "AI-24"},
                          {"step": "presence", "board": "AO-1"}]},
            {"step": "analog", "input": "AI-24 CH1", "seconds": 30, "timeout": 40,
             "mean": {"low": 0.495, "high": 0.505}}]})")));
        s.scan(QStringLiteral("KQ-0045"));
        QVERIFY(s.verdict(120s));
        s.shot("lost-link.png");

        QCOMPARE(s.label("verdictLabel"), QStringLiteral("ERROR KQ-0045"));
        const QStringList outcomes = s.column(kColumnOutcome);
        QVERIFY2(outcomes.contains(QStringLiteral("ERROR")), qPrintable(outcomes.join(' ')));
        QVERIFY2(!outcomes.contains(QStringLiteral("FAIL")), qPrintable(outcomes.join(' ')));
        QCOMPARE(storedRuns(s.db, "KQ-0045"), 1);
    }

    // A plan that asks: the questions come as a dialog over the window, answered with its
    // large buttons; the answer judged against the plan; one left unanswered ends in ERROR
    // at its time-out and its dialog goes.
    void promptAnsweredWithTheTouchButtons_data()
    {
        QTest::addColumn<QString>("led");     // what the operator touches: yes, no or nothing
        QTest::addColumn<QString>("outcome"); // the unit's verdict
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("yes") << "yes"
                             << "PASS" << QStringList{"PASS", "PASS", "PASS"};
        QTest::newRow("no") << "no"
                            << "FAIL" << QStringList{"PASS", "FAIL", "PASS"};
        QTest::newRow("unanswered") << ""
                                    << "ERROR" << QStringList{"PASS", "ERROR", "PASS"};
    }
    void promptAnsweredWithTheTouchButtons()
    {
        QFETCH(QString, led);
        QFETCH(QString, outcome);
        QFETCH(QStringList, steps);
        Station s;
        QVERIFY(s.started);
        QVERIFY(s.open(plan(R"({"name": "asks", "steps": [
            {"step": "presence", "board": "AO-1"},
            {"step": "prompt", "name": "power LED", "text": "Is the power LED green?",
             "expect": "yes", "timeout": 3},
            {"step": "prompt", "text": "Connect the loopback plugs, then confirm",
             "expect": "confirm"}]})")));
        s.scan(QStringLiteral("KQ-0046"));

        PromptDialog *ask = s.prompt(QStringLiteral("Is the power LED green?"));
        QVERIFY(ask);
        checkFingerSized(ask, ask->size());
        s.shot("prompt.png");
        if (!led.isEmpty())
            QTest::mouseClick(widget<QPushButton>(ask, qPrintable(led + "Button")), Qt::LeftButton);
        PromptDialog *confirm =
            s.prompt(QStringLiteral("Connect the loopback plugs, then confirm"), 10s);
        QVERIFY(confirm);
        QCOMPARE(widget<QPushButton>(confirm, "yesButton")->text(), QStringLiteral("Confirm"));
        QTest::mouseClick(widget<QPushButton>(confirm, "yesButton"), Qt::LeftButton);
        QVERIFY(s.verdict());

        QCOMPARE(s.label("verdictLabel"), outcome + QStringLiteral(" KQ-0046"));
        QCOMPARE(s.column(kColumnOutcome), steps);
        if (!led.isEmpty())
            QCOMPARE(s.column(3).at(1).left(led.size()), led);
        QCOMPARE(s.column(3).at(2), QStringLiteral("confirmed"));
        QVERIFY(waitFor([&] { return !s.window->findChild<PromptDialog *>(); }));
    }

    // A serial, a station's name and a plan's name are text, never markup nor places for
    // arguments: a serial that spells a green PASS in HTML shows as typed on a FAIL banner.
    void markupAndPlaceholdersShowAsText()
    {
        Station s(scenario("broken-rs232-1-drop.json"));
        QVERIFY(s.started);
        QVERIFY(s.open(plan(R"({"name": "short %1 <b>plan</b>", "steps": [
            {"step": "loopback", "port": "RS232-1", "bytes": 4096}]})"),
                       QStringLiteral("line-%1<i>3</i>")));
        QCOMPARE(
            s.label("titleLabel").left(40),
            QStringLiteral("Station line-%1<i>3</i> · plan \"short %1 <b>plan</b>\"").left(40));
        const QString serial = QStringLiteral("KQ<font color=#00a000 size=7>&nbsp;PASS");
        s.scan(serial);
        QVERIFY(s.verdict());
        QCOMPARE(s.label("verdictLabel"), QStringLiteral("FAIL ") + serial);
        for (QLabel *l : s.window->findChildren<QLabel *>())
            QVERIFY2(l->textFormat() == Qt::PlainText, qPrintable(l->objectName()));
    }

    // Every state of the screen as the line sees it, in the language LANG gives, each checked
    // for readability from a metre and kept as a screenshot (KOVRA_STATION_SHOTS): idle, testing,
    // a prompt with its time left, PASS, another serial asked about, FAIL, a stall, ERROR with
    // its advice, amber with the records waiting.
    void everyStateOnTheScreen()
    {
        factory::installOperatorLanguage(QLocale());
        {
            Station s;
            QVERIFY(s.started);
            // a plan's own words in Chinese beside its English
            QVERIFY(s.open(plan(R"({"name": "asks", "zh": {"name": "提问"}, "steps": [
                {"step": "presence", "board": "AO-1"},
                {"step": "loopback", "port": "RS232-1", "bytes": 4096},
                {"step": "prompt", "name": "power LED", "text": "Is the power LED green?",
                 "zh": {"name": "电源指示灯", "text": "电源指示灯是绿色的吗？"},
                 "expect": "yes", "timeout": 60}]})")));
            const bool zh = factory::operatorReadsChinese();
            QVERIFY2(s.label("titleLabel")
                         .contains(zh ? QStringLiteral("“提问”") : QStringLiteral("\"asks\"")),
                     qPrintable(s.label("titleLabel")));
            QCOMPARE(s.column(1).at(2),
                     zh ? QStringLiteral("电源指示灯") : QStringLiteral("power LED"));
            checkReadable(s.window.get());
            s.shot("idle.png");
            s.scan(QStringLiteral("KQ-0042"));
            QVERIFY(s.window->unitRunning());
            checkReadable(s.window.get());
            s.shot("testing.png");
            PromptDialog *ask = s.dialog("PromptDialog");
            QVERIFY(ask);
            QCOMPARE(widget<QLabel>(ask, "promptText")->text(),
                     zh ? QStringLiteral("电源指示灯是绿色的吗？")
                        : QStringLiteral("Is the power LED green?"));
            QVERIFY(
                waitFor([&] { return !widget<QLabel>(ask, "promptTimeLeft")->text().isEmpty(); }));
            QVERIFY(widget<QLabel>(ask, "promptTimeLeft")->text().contains(QStringLiteral("60")) ||
                    widget<QLabel>(ask, "promptTimeLeft")->text().contains(QStringLiteral("59")));
            checkReadable(ask);
            s.shot("prompt.png");
            QTest::mouseClick(widget<QPushButton>(ask, "yesButton"), Qt::LeftButton);
            QVERIFY(s.verdict());
            QCOMPARE(s.label("verdictLabel"), QStringLiteral("PASS KQ-0042"));
            checkReadable(s.window.get());
            s.shot("pass.png");

            // another serial on the same unit is asked about; no keeps it for a rescan
            s.scan(QStringLiteral("KQ-0043"));
            PromptDialog *change = s.dialog("serialQuestion");
            QVERIFY(change);
            QCOMPARE(
                widget<QLabel>(change, "promptText")->text(),
                factory::serialChangeQuestion(QStringLiteral("KQ-0042"), QStringLiteral("KQ-0043"))
                    .shown());
            checkReadable(change);
            s.shot("serial-change.png");
            QTest::mouseClick(widget<QPushButton>(change, "noButton"), Qt::LeftButton);
            QVERIFY(!s.window->unitRunning());
            QCOMPARE(s.serialEdit()->text(), QStringLiteral("KQ-0043"));
            QTest::qWait(300);
            QCOMPARE(storedRuns(s.db, "KQ-0043"), 0);
        }
        {
            Station s(scenario("broken-rs232-1-drop.json"));
            QVERIFY(s.started);
            QVERIFY(s.open(plan(kShortPlan)));
            s.scan(QStringLiteral("KQ-0044"));
            QVERIFY(s.verdict());
            QCOMPARE(s.label("verdictLabel"), QStringLiteral("FAIL KQ-0044"));
            QVERIFY(!s.label("verdictDetail").isEmpty());
            checkReadable(s.window.get());
            s.shot("fail.png");
        }
        {
            // a silence the link's time-out outlasts, then one that ends the run
            TempDir scenarios;
            const std::string pauses = scenarios.write("pauses.json", R"({"faults": [
                {"at": 5, "type": "pause", "for": 2.5}, {"at": 11, "type": "pause"}]})");
            Station s(QString::fromStdString(pauses));
            QVERIFY(s.started);
            QVERIFY(s.open(plan(R"({"name": "long", "linkTimeout": 4, "steps": [
                {"step": "presence", "board": "AO-1"},
                {"step": "analog", "input": "AI-24 CH1", "seconds": 30, "timeout": 40,
                 "mean": {"low": 0.4, "high": 0.6}}]})")));
            s.scan(QStringLiteral("KQ-0045"));
            const QString silent = factory::silenceText(1).shown().left(6);
            QVERIFY2(waitFor([&] { return s.label("verdictDetail").startsWith(silent); }, 20s),
                     qPrintable(s.label("verdictDetail")));
            QTest::qWait(800);
            QVERIFY2(s.label("verdictDetail").startsWith(silent), "still silent");
            checkReadable(s.window.get());
            s.shot("stall.png");
            QVERIFY(s.verdict(120s));
            QCOMPARE(s.label("verdictLabel"), QStringLiteral("ERROR KQ-0045"));
            factory::UnitVerdict v;
            v.outcome = factory::Outcome::Error;
            const factory::ErrorAdvice advice = factory::errorAdvice(plan(kShortPlan), v, {});
            QVERIFY2(s.label("verdictDetail").startsWith(advice.why.shown()),
                     qPrintable(s.label("verdictDetail")));
            QVERIFY2(s.label("verdictDetail").endsWith(advice.action.shown()),
                     qPrintable(s.label("verdictDetail")));
            QVERIFY(!s.label("verdictMore").isEmpty());
            checkReadable(s.window.get());
            s.shot("error.png");
        }
        {
            Station s;
            QVERIFY(s.started);
            const QString blocker = QString::fromStdString(s.dir.write("dbdir", ""));
            s.db = QStringLiteral("sqlite://") + blocker + QStringLiteral("/records.db");
            QVERIFY(s.open(plan(kShortPlan)));
            s.scan(QStringLiteral("KQ-0046"));
            QVERIFY(s.verdict());
            QVERIFY(waitFor([&] {
                return widget<QLabel>(s.window.get(), "countLabel")->property("waiting").toBool();
            }));
            QVERIFY2(s.label("countLabel").contains(QStringLiteral("1")),
                     qPrintable(s.label("countLabel")));
            checkReadable(s.window.get());
            s.shot("amber.png");
        }
        {
            // an open alarm whose rule stops units: the amber line and its button, a unit
            // refused; the supervisor's acknowledgement with a wrong PIN refused
            Station s;
            QVERIFY(s.started);
            s.fixture = QStringLiteral("FX-2");
            QVERIFY(raiseAlarm(s.db, QStringLiteral("line-3"), s.fixture) > 0);
            factory::StationSettings settings;
            settings.stopRules = factory::ruleBit(factory::ChartRule::EightInARow);
            settings.supervisorPin = factory::supervisorPinHash(QStringLiteral("4711"));
            QVERIFY(s.open(plan(kShortPlan), QStringLiteral("line-3"), settings));
            QVERIFY(waitFor([&] { return s.ackButton()->isVisible(); }));
            s.scan(QStringLiteral("KQ-0047"));
            QVERIFY(!s.window->unitRunning());
            checkReadable(s.window.get());
            checkFingerSized(s.window.get(), kScreen);
            s.shot("alarm.png");
            QTest::mouseClick(s.ackButton(), Qt::LeftButton);
            AlarmDialog *d = s.ackDialog();
            QVERIFY(d);
            const bool zh = factory::operatorReadsChinese();
            // Chinese as an input method commits it, whole words at a time
            widget<QLineEdit>(d, "ackByEdit")
                ->insert(zh ? QStringLiteral("王梅") : QStringLiteral("Mei Wang"));
            widget<QLineEdit>(d, "ackNoteEdit")
                ->insert(zh ? QStringLiteral("已重新校准基准源")
                            : QStringLiteral("reference re-trimmed"));
            QLineEdit *pin = widget<QLineEdit>(d, "ackPinEdit");
            QTest::keyClicks(pin, QStringLiteral("1234"));
            QTest::keyClick(pin, Qt::Key_Return);
            QVERIFY(waitFor([&] { return widget<QPushButton>(d, "ackButton")->isEnabled(); }));
            QVERIFY(!widget<QLabel>(d, "ackMessage")->text().isEmpty());
            checkReadable(d);
            checkFingerSized(d, d->size());
            s.shot("alarm-ack.png");
        }
    }

    // No co-processor memory: the window says that nothing can be tested and takes no serial;
    // it stays finger-sized.
    void engineThatDoesNotStartTakesNoSerial()
    {
        qputenv("KOVRA_MEM_DEVICE", "/nonexistent/kovra-mem");
        factory::RunOptions options;
        options.operatorName = QStringLiteral("Ada");
        options.station = QStringLiteral("line-3");
        StationWindow w(defaultPlan(), options, factory::StationSettings());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(waitFor([&] {
            return widget<QLabel>(&w, "verdictLabel")->text() ==
                   QStringLiteral("The exchange engine did not start");
        }));
        checkFingerSized(&w, kScreen);
        QVERIFY(!widget<QAbstractButton>(&w, "startButton")->isEnabled());
        QVERIFY(!widget<QLineEdit>(&w, "serialEdit")->isEnabled());
    }

    // `kovra-factory station --touch` puts the window program in its place (the same process, so
    // systemd's SIGTERM reaches it): the engine comes up; SIGTERM stops it and ends with 0.
    void stationTouchStartsTheWindowAndStopsOnSigterm()
    {
        Station s;
        QVERIFY(s.started);
        const auto simSaw = [&](const char *event) {
            for (const QJsonObject &l : readLog(s.simLog().toStdString()))
                if (l.value(QLatin1String("event")).toString() == QLatin1String(event))
                    return true;
            return false;
        };
        qputenv("QT_QPA_PLATFORM", "offscreen");
        kovra_support::Process station;
        QVERIFY(station.start(KOVRA_FACTORY_PATH,
                              {"station", "--touch", "--db", s.db.toStdString(), "--operator",
                               "Ada", "--station", "line-3"},
                              s.dir.file("station.out"), s.dir.file("station.err")));
        QVERIFY2(waitFor([&] { return simSaw("console-running"); }, 20s),
                 kovra_support::readText(s.dir.file("station.err")).c_str());
        const int pid = station.pid();
        QVERIFY(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))
                    .endsWith(QLatin1String("/kovra-factory-touch")));
        QCOMPARE(station.stop(SIGTERM), 0);
        QVERIFY(waitFor([&] { return simSaw("console-stopped"); }));

        QCOMPARE(kovra_support::Process::run(KOVRA_FACTORY_PATH,
                                             {"station", "--touch", "--serial", "SN-1"},
                                             s.dir.file("bad.out"), s.dir.file("bad.err")),
                 2);
    }

    // Every text the operator reads (the runner's, the steps', the station's and the window's)
    // has its Chinese translation, finished, with the source's arguments: the catalogue is
    // brought up to date with the sources first (lupdate into a copy), so a new text without
    // its translation fails here. The verdict words stay as they are, never translated.
    void chineseTranslationIsComplete()
    {
        TempDir dir;
        const QString copy = QString::fromStdString(dir.file("catalogue_zh_CN.ts"));
        QVERIFY(QFile::copy(QStringLiteral(KOVRA_FACTORY_TS), copy));
        QProcess lupdate;
        lupdate.start(QStringLiteral(KOVRA_LUPDATE),
                      {QStringLiteral("-silent"), QStringLiteral("-locations"),
                       QStringLiteral("none"), QStringLiteral("-no-obsolete"),
                       QStringLiteral(KOVRA_FACTORY_SOURCES), QStringLiteral("-ts"), copy});
        QVERIFY2(lupdate.waitForFinished(60000) && lupdate.exitCode() == 0,
                 lupdate.readAllStandardError().constData());
        QFile ts(copy);
        QVERIFY(ts.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&ts);
        QString source;
        int messages = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("source"))
                source = xml.readElementText();
            if (xml.name() != QLatin1String("translation"))
                continue;
            const bool unfinished = xml.attributes().value(QLatin1String("type")).length() > 0;
            const QString translation = xml.readElementText();
            ++messages;
            QVERIFY2(!unfinished && !translation.isEmpty(), qPrintable(source));
            for (int n = 1; n <= 9; ++n) {
                const QString arg = QStringLiteral("%%1").arg(n);
                QVERIFY2(translation.count(arg) == source.count(arg), qPrintable(source));
            }
            for (const char *word : {"PASS", "FAIL", "ERROR", "SKIPPED"})
                QVERIFY2(translation.count(QLatin1String(word)) ==
                             source.count(QLatin1String(word)),
                         qPrintable(translation));
        }
        QVERIFY(!xml.hasError());
        QVERIFY(messages > 60);
    }
};

KOVRA_QTEST_MAIN(StationTouchTest)
#include "touch_window_test.moc"
