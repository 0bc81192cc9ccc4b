#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class Connection;

// A statement that returns no rows, run inside the connection's current transaction (if
// any). Values from users or files are bound as parameters (`?`, in the order added).
class Command : public QObject
{
    Q_OBJECT
public:
    explicit Command(QObject *parent = nullptr) : QObject(parent) {}

    void SetConnection(Connection *cn) { m_cn = cn; }
    Connection *GetConnection() const { return m_cn; }
    void SetCommandText(const QString &sql) { m_sql = sql; }
    QString CommandText() const { return m_sql; }
    void ClearParameters()
    {
        m_params.clear();
        m_nulls.clear();
    }
    void AddParameter(const QString &value)
    {
        m_params.append(value);
        m_nulls.append(false);
    }
    // NULL, not an empty text: for copying values as another database holds them.
    void AddNullParameter()
    {
        m_params.append(QString());
        m_nulls.append(true);
    }

    // Returns the number of rows changed; throws DataError with the engine's text.
    int Execute();

private:
    Connection *m_cn = nullptr;
    QString m_sql;
    QStringList m_params;
    QList<bool> m_nulls;
};
