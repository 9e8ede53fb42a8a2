// Where a finished record goes. Each sink keeps it in one place (the spool and
// then the database, one of its files) and says where it went or why not; the
// runner hands every record to every sink of its list, in the list's order.
// A new output is one class and one line where the list is built.
#ifndef KOVRA_FACTORY_RECORD_SINK_H
#define KOVRA_FACTORY_RECORD_SINK_H

#include "factory/record/record.h"

#include <QString>

#include <memory>
#include <vector>

namespace factory {

class RecordSink
{
public:
    virtual ~RecordSink() = default;

    // Called for every sink before the run's verdict is shown: what has to hold
    // the record before anything can lose it does so here (the spool).
    virtual void secure(const Record &) {}

    struct Kept {
        bool kept = true;
        QString line; // where the record went, or why not, for the operator; "": nothing to say
    };
    virtual Kept keep(const Record &record) = 0;
};

using RecordSinks = std::vector<std::unique_ptr<RecordSink>>;

// The record's files in `dir`, side by side under one name (<serial>-<UTC time>):
// the JSON, the JUnit XML and the HTML report, one sink each, appended to
// `sinks` in that order. The set is whole or not there: the last of the three
// writes them all and says "record files: ..." (or why none was kept).
void addRecordFileSinks(RecordSinks *sinks, const QString &dir);

} // namespace factory

#endif
