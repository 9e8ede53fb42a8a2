// The JUnit XML form of a run, for CI dashboards and MES imports: one
// testsuite per run, one testcase per step; a FAIL step is a <failure>, an
// ERROR step an <error>, a SKIPPED step <skipped/>, each with the step's
// message.
#include "factory/record/record_files.h"
#include "factory/record/record_internal.h"

#include <QXmlStreamWriter>

#include <cmath>

namespace factory {

namespace {

QString number(double v)
{
    return std::isfinite(v) ? QString::number(v, 'g', 12) : QStringLiteral("-");
}

// One line per measurement: "mean = 2.501 V [2.4, 2.6] PASS".
QString measurementLines(const QVector<Measurement> &list)
{
    QString text;
    for (const Measurement &m : list) {
        text += m.name + QStringLiteral(" = ") + number(m.value);
        if (!m.unit.isEmpty() && std::isfinite(m.value))
            text += QLatin1Char(' ') + m.unit;
        if (m.hasLow || m.hasHigh)
            text += QStringLiteral(" [%1, %2]")
                        .arg(m.hasLow ? number(m.low) : QStringLiteral("-"),
                             m.hasHigh ? number(m.high) : QStringLiteral("-"));
        text += QLatin1Char(' ') + outcomeText(m.outcome) + QLatin1Char('\n');
    }
    return text;
}

// A step's measurements, and each attempt before with its stalls and what it measured.
QString measurementLines(const Step &s)
{
    QString text = measurementLines(s.measurements);
    for (int i = 0; i < s.attempts.size(); ++i)
        text += attemptLine(i + 1, s.attempts[i]) + QLatin1Char('\n') +
                measurementLines(s.attempts[i].measurements);
    return text;
}

// QXmlStreamWriter of Qt 5 writes control characters through, which makes the
// document unreadable; every text from outside goes through printable().
void attribute(QXmlStreamWriter &xml, const char *name, const QString &value)
{
    xml.writeAttribute(QLatin1String(name), printable(value, false));
}

// The counts and the time of the steps, which the suites and the suite carry alike.
// The time is the run's own (its steps run together), each testcase's its step's.
void countAttributes(QXmlStreamWriter &xml, const Record &record)
{
    const double total = double(record.startTime.msecsTo(record.endTime)) / 1000.0;
    attribute(xml, "tests", QString::number(record.steps.size()));
    attribute(xml, "failures", QString::number(stepsWith(record, Outcome::Fail)));
    attribute(xml, "errors", QString::number(stepsWith(record, Outcome::Error)));
    attribute(xml, "skipped", QString::number(stepsWith(record, Outcome::Skipped)));
    attribute(xml, "time", QString::number(total, 'f', 3));
}

void writeProperties(QXmlStreamWriter &xml, const Record &record)
{
    xml.writeStartElement(QStringLiteral("properties"));
    QVector<QPair<QString, QString>> properties;
    for (const TextField &f : kTextFields)
        if (!(f.omitEmpty && (record.*f.member).isEmpty()))
            properties << qMakePair(QString::fromLatin1(f.key), record.*f.member);
    properties << qMakePair(QStringLiteral("start_time"), isoTime(record.startTime))
               << qMakePair(QStringLiteral("end_time"), isoTime(record.endTime))
               << qMakePair(QStringLiteral("outcome"), outcomeText(record.outcome))
               << qMakePair(QStringLiteral("interrupted"),
                            QString::fromLatin1(record.interrupted ? "true" : "false"))
               << qMakePair(QStringLiteral("left_as_found"), record.leftAsFound);
    for (const Measurement &m : record.link)
        properties << qMakePair(QStringLiteral("link.") + m.name,
                                number(m.value) + QLatin1Char(' ') + outcomeText(m.outcome));
    for (const auto &p : properties) {
        xml.writeStartElement(QStringLiteral("property"));
        attribute(xml, "name", p.first);
        attribute(xml, "value", p.second);
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

void writeTestcase(QXmlStreamWriter &xml, const Record &record, const Step &s)
{
    xml.writeStartElement(QStringLiteral("testcase"));
    attribute(xml, "name", s.name);
    attribute(xml, "classname", record.planName);
    attribute(xml, "time", QString::number(s.durationS, 'f', 3));
    const QString lines = measurementLines(s);
    if (s.outcome == Outcome::Skipped) {
        xml.writeStartElement(QStringLiteral("skipped"));
        attribute(xml, "message", s.message);
        xml.writeEndElement();
    } else if (s.outcome != Outcome::Pass) {
        const bool fail = s.outcome == Outcome::Fail;
        xml.writeStartElement(fail ? QStringLiteral("failure") : QStringLiteral("error"));
        attribute(xml, "message", s.message);
        attribute(xml, "type", outcomeText(s.outcome));
        xml.writeCharacters(printable(s.message + QLatin1Char('\n') + lines, true));
        xml.writeEndElement();
    } else if (!lines.isEmpty())
        xml.writeTextElement(QStringLiteral("system-out"), printable(lines, true));
    xml.writeEndElement();
}

} // namespace

QByteArray recordToJunitXml(const Record &record)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("testsuites"));
    attribute(xml, "name", QStringLiteral("kovra-factory"));
    countAttributes(xml, record);
    xml.writeStartElement(QStringLiteral("testsuite"));
    attribute(xml, "name", record.planName + QLatin1Char(' ') + record.dutId);
    attribute(xml, "id", record.runId);
    countAttributes(xml, record);
    // JUnit's timestamp has no zone; it is UTC like every time of the record.
    attribute(xml, "timestamp", record.startTime.toUTC().toString(Qt::ISODate).remove('Z'));
    attribute(xml, "hostname", record.station);

    writeProperties(xml, record);
    for (const Step &s : record.steps)
        writeTestcase(xml, record, s);
    // What the driver printed while the engine started, for whoever reads
    // why a fixture did not answer.
    if (!record.engineLog.isEmpty())
        xml.writeTextElement(QStringLiteral("system-out"), printable(record.engineLog, true));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

} // namespace factory
