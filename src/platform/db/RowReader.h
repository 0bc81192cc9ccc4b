#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class Connection;
class Statement;

// Reads the rows of a statement one at a time, without keeping them: for work that passes
// over many rows once (exports). Values are text, NULL as an empty text.
class RowReader
{
public:
    RowReader(Connection &cn, const QString &sql, const QStringList &params = {});
    ~RowReader();
    RowReader(const RowReader &) = delete;
    RowReader &operator=(const RowReader &) = delete;

    // The next row; false when there is none. Throws DataError.
    bool next();
    int columnCount() const;
    QString text(int column) const;
    bool isNull(int column) const;

private:
    std::unique_ptr<Statement> m_st;
};
