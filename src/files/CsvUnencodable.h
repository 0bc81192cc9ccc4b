#pragma once

#include "files/CsvEncoding.h"

#include <QString>
#include <QStringList>

// The cells of an export that its encoding cannot hold, for a message that names them and
// the encodings that can: nothing is written in their place.
class Unencodable
{
public:
    Unencodable(CsvEncoding::Encoding e, const QStringList &header) : m_encoding(e), m_header(header) {}

    // A record of which some cell did not encode (the unit's name first).
    void note(const QStringList &values);
    bool none() const { return m_cells == 0; }
    // Which cells, which characters, and what to choose instead.
    QString text() const;

private:
    CsvEncoding::Encoding m_encoding;
    QStringList m_header;
    QStringList m_named; // the first few cells
    QString m_characters; // the first few characters
    int m_cells = 0;
};
