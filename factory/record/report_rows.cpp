// Many rows per INSERT: a round trip per row would cap a shared store at a few
// hundred records a second.
#include "factory/record/report_internal.h"

#include <QStringList>

#include <algorithm>

namespace factory {

namespace {

// Beyond this a statement grows without getting faster.
constexpr int kMaxRowsPerStatement = 2000;

} // namespace

// Values gather in one flat list: add() sends it once a full statement's worth is there, flush()
// sends the rest, so a caller must end with flush() or lose the last rows.
RowWriter::RowWriter(QSqlDatabase &db, const QString &table, const QStringList &columns,
                     const QString &tail)
    : m_db(db), m_tail(tail), m_columns(int(columns.size())), m_full(db)
{
    m_head = QStringLiteral("INSERT INTO %1 (%2) VALUES ")
                 .arg(table, columns.join(QStringLiteral(", ")));
    // One tuple of markers, three columns giving "(?, ?, ?)". There must be at least one column,
    // since the count is also a divisor below.
    m_one = QLatin1Char('(') + QStringLiteral("?, ").repeated(m_columns - 1) + QLatin1Char('?') +
            QLatin1Char(')');
    // If the database took 999 bound values and a row had 10 columns, 99 rows would go in a
    // statement; a very wide row still gets one.
    m_rowsPerStatement =
        std::max(1, std::min(kMaxRowsPerStatement, maxBoundValues(db) / m_columns));
}

bool RowWriter::add(const QVariantList &row, QString *error)
{
    m_values << row;
    // Most calls only store the row, so an error may belong to rows added earlier.
    return m_values.size() < m_rowsPerStatement * m_columns || run(m_rowsPerStatement, error);
}

bool RowWriter::flush(QString *error)
{
    if (m_values.isEmpty())
        return !m_first || m_first->flush(error);
    return run(int(m_values.size()) / m_columns, error);
}

bool RowWriter::run(int rows, QString *error)
{
    // The writer set as m_first goes ahead, so its rows are sent before the ones here; flush()
    // does the same when nothing is waiting.
    if (m_first && !m_first->flush(error))
        return false;
    QSqlQuery partial(m_db);
    const bool full = rows == m_rowsPerStatement;
    // The full-size statement is prepared once and used again; a shorter remainder gets a query of
    // its own, leaving that one intact.
    QSqlQuery &q = full ? m_full : partial;
    if (!full || !m_fullPrepared) {
        QStringList tuples;
        for (int i = 0; i < rows; ++i)
            tuples << m_one;
        q.setForwardOnly(true);
        if (!q.prepare(m_head + tuples.join(QStringLiteral(", ")) + m_tail)) {
            *error = sqlErrorText(q);
            return false;
        }
        m_fullPrepared = m_fullPrepared || full;
    }
    for (int i = 0; i < m_values.size(); ++i)
        q.bindValue(i, m_values[i]);
    // Emptied before the statement runs: rows of a failed insert are not sent again by a later
    // call.
    m_values.clear();
    if (q.exec())
        return true;
    *error = sqlErrorText(q);
    return false;
}

} // namespace factory
