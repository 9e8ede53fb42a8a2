// What a record file from elsewhere (an import) must be to be stored.
#ifndef KOVRA_FACTORY_RECORD_CHECK_H
#define KOVRA_FACTORY_RECORD_CHECK_H

#include "factory/record/record.h"

#include <QJsonObject>
#include <QString>

namespace factory {

// True when `record` (read from `raw`, its JSON) is one the runner could have made: its run id
// a lower-case UUID, its serial one `run` takes, a run outcome (never INFO) that its steps do
// not contradict (no PASS with a step FAILed or in ERROR), limits the right way round, no PASS
// measurement outside them, its end not before its start, every time with a zone (UTC) and
// inside a plausible span. Else false with the key path that is wrong ("steps[2].measurements[0]
// .low") and why.
bool checkRecordFromOutside(const Record &record, const QJsonObject &raw, QString *key,
                            QString *why);

} // namespace factory

#endif
