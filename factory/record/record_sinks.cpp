// The record files as sinks: the JSON, the JUnit XML and the HTML report, one
// class each, which share the set they are written as.
#include "factory/record/record_files.h"
#include "factory/record/record_sink.h"

#include <QCoreApplication>
#include <QStringList>

namespace factory {

namespace {

// The files of one record, gathered until the last member of the set has
// given its own; then written whole or not at all.
class RecordFileSet
{
public:
    RecordFileSet(const QString &dir, int members) : m_dir(dir), m_members(members) {}

    RecordSink::Kept add(const Record &record, const RecordFile &file)
    {
        m_files.push_back(file);
        if (int(m_files.size()) < m_members)
            return {};
        QString error;
        const QStringList paths = writeRecordFileSet(record, m_dir, m_files, &error);
        m_files.clear();
        if (paths.isEmpty())
            return {false,
                    QCoreApplication::translate(
                        "factory", "kovra-factory: the record files could not be written: %1")
                        .arg(error)};
        return {true, QCoreApplication::translate("factory", "record files: %1")
                          .arg(paths.join(QStringLiteral(", ")))};
    }

private:
    QString m_dir;
    int m_members;
    std::vector<RecordFile> m_files;
};

class RecordFileSink : public RecordSink
{
public:
    RecordFileSink(std::shared_ptr<RecordFileSet> set, const char *suffix,
                   QByteArray (*render)(const Record &))
        : m_set(std::move(set)), m_suffix(suffix), m_render(render)
    {
    }
    Kept keep(const Record &record) override
    {
        return m_set->add(record, RecordFile{m_suffix, m_render(record)});
    }

private:
    std::shared_ptr<RecordFileSet> m_set;
    const char *m_suffix;
    QByteArray (*m_render)(const Record &);
};

QByteArray jsonOf(const Record &record)
{
    return recordToJson(record);
}

class JsonFileSink : public RecordFileSink
{
public:
    explicit JsonFileSink(std::shared_ptr<RecordFileSet> set)
        : RecordFileSink(std::move(set), ".json", jsonOf)
    {
    }
};

class JunitFileSink : public RecordFileSink
{
public:
    explicit JunitFileSink(std::shared_ptr<RecordFileSet> set)
        : RecordFileSink(std::move(set), ".xml", recordToJunitXml)
    {
    }
};

class HtmlFileSink : public RecordFileSink
{
public:
    explicit HtmlFileSink(std::shared_ptr<RecordFileSet> set)
        : RecordFileSink(std::move(set), ".html", recordToHtml)
    {
    }
};

} // namespace

void addRecordFileSinks(RecordSinks *sinks, const QString &dir)
{
    const auto set = std::make_shared<RecordFileSet>(dir, 3);
    sinks->push_back(std::make_unique<JsonFileSink>(set));
    sinks->push_back(std::make_unique<JunitFileSink>(set));
    sinks->push_back(std::make_unique<HtmlFileSink>(set));
}

} // namespace factory
