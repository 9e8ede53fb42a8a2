// Many rows per INSERT: a round trip per row would cap a shared store at a few
// hundred records a second. SQLite takes rows as VALUES lists; PostgreSQL
// takes each column as one array, which it reads much faster than as many
// values (and without a limit on their number).
#include "factory/store/aggregates.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

#include <algorithm>

namespace factory {

namespace {

// Beyond this a statement grows without getting faster.
constexpr int kMaxRowsPerStatement = 2000;
constexpr int kMaxRowsPerArray = 4000;

// A value as an element of a PostgreSQL array literal, appended to `out`.
void appendElement(QString *out, const QVariant &v)
{
    if (v.isNull()) {
        *out += QLatin1String("NULL");
        return;
    }
    switch (v.type()) {
    case QVariant::Int:
    case QVariant::LongLong:
    case QVariant::Bool:
        *out += QString::number(v.toLongLong());
        return;
    case QVariant::Double:
        *out += QString::number(v.toDouble(), 'g', 17);
        return;
    default:
        break;
    }
    *out += QLatin1Char('"');
    for (const QChar c : v.toString()) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            *out += QLatin1Char('\\');
        *out += c;
    }
    *out += QLatin1Char('"');
}

// The columns' types on PostgreSQL, asked once per table and process (the
// schema is set when the database is opened), by whichever of the import's
// connections comes first.
bool columnTypes(QSqlDatabase &db, const QString &table, const QStringList &columns,
                 QStringList *types, QString *error)
{
    static QMutex mutex;
    static QHash<QString, QHash<QString, QString>> known;
    QMutexLocker lock(&mutex);
    if (!known.contains(table)) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(QStringLiteral("SELECT column_name, data_type FROM "
                                      "information_schema.columns WHERE table_name = ?"))) {
            *error = sqlErrorText(q);
            return false;
        }
        q.addBindValue(table);
        if (!q.exec()) {
            *error = sqlErrorText(q);
            return false;
        }
        while (q.next())
            known[table].insert(q.value(0).toString(), q.value(1).toString());
    }
    for (const QString &c : columns) {
        const QString type = known[table].value(c);
        if (type.isEmpty()) {
            *error = QStringLiteral("no column %1 in %2").arg(c, table);
            return false;
        }
        *types << type;
    }
    return true;
}

} // namespace

RowWriter::RowWriter(QSqlDatabase &db, const QString &table, const QStringList &columns,
                     const QString &tail)
    : m_db(db), m_tail(tail), m_columns(int(columns.size())), m_full(db)
{
    m_arrays = db.driverName() == QLatin1String("QPSQL");
    const QString into =
        QStringLiteral("INSERT INTO %1 (%2) ").arg(table, columns.join(QStringLiteral(", ")));
    if (m_arrays) {
        QStringList types, casts;
        if (!columnTypes(db, table, columns, &types, &m_error))
            return;
        for (const QString &t : types)
            casts << QStringLiteral("CAST(? AS %1[])").arg(t);
        m_head = into + QStringLiteral("SELECT * FROM unnest(%1)").arg(casts.join(", "));
        m_rowsPerStatement = kMaxRowsPerArray;
        return;
    }
    m_head = into + QStringLiteral("VALUES ");
    m_one = QLatin1Char('(') + QStringLiteral("?, ").repeated(m_columns - 1) + QLatin1Char('?') +
            QLatin1Char(')');
    m_rowsPerStatement =
        std::max(1, std::min(kMaxRowsPerStatement, maxBoundValues(db) / m_columns));
}

bool RowWriter::add(const QVariantList &row, QString *error)
{
    if (!m_error.isEmpty()) {
        *error = m_error;
        return false;
    }
    m_values << row;
    return m_values.size() < m_rowsPerStatement * m_columns || run(m_rowsPerStatement, error);
}

bool RowWriter::flush(QString *error)
{
    if (!m_error.isEmpty()) {
        *error = m_error;
        return false;
    }
    if (m_values.isEmpty())
        return !m_first || m_first->flush(error);
    return run(int(m_values.size()) / m_columns, error);
}

bool RowWriter::prepare(QSqlQuery &q, int rows, QString *error)
{
    QString sql = m_head;
    if (!m_arrays) {
        QStringList tuples;
        for (int i = 0; i < rows; ++i)
            tuples << m_one;
        sql += tuples.join(QStringLiteral(", "));
    }
    q.setForwardOnly(true);
    if (q.prepare(sql + m_tail))
        return true;
    *error = sqlErrorText(q);
    return false;
}

void RowWriter::bind(QSqlQuery &q)
{
    if (!m_arrays) {
        for (int i = 0; i < m_values.size(); ++i)
            q.bindValue(i, m_values[i]);
        return;
    }
    // Each column's array made in one text, not of a text per element.
    for (int c = 0; c < m_columns; ++c) {
        QString array(QLatin1Char('{'));
        for (int i = c; i < m_values.size(); i += m_columns) {
            if (i != c)
                array += QLatin1Char(',');
            appendElement(&array, m_values[i]);
        }
        array += QLatin1Char('}');
        q.bindValue(c, array);
    }
}

bool RowWriter::run(int rows, QString *error)
{
    if (m_first && !m_first->flush(error))
        return false;
    QSqlQuery partial(m_db);
    // An array statement is the same for any number of rows.
    const bool full = m_arrays || rows == m_rowsPerStatement;
    QSqlQuery &q = full ? m_full : partial;
    if (!(full && m_fullPrepared) && !prepare(q, rows, error))
        return false;
    m_fullPrepared = m_fullPrepared || full;
    bind(q);
    m_values.clear();
    if (q.exec())
        return true;
    *error = sqlErrorText(q);
    return false;
}

} // namespace factory
