/*
 * Loads a packed syllable table from a compiled-in resource once, on first use, and then answers
 * lookups from memory. A lookup takes two steps: readings() finds the character by binary search
 * and gives a run of syllable numbers, and syllable() turns one number into its letters. Both
 * return views into the table's own storage, which stays put because nothing changes it after the
 * constructor.
 */
#include "find/Pinyin.h"

#include <QDataStream>
#include <QFile>

#include <algorithm>

const PinyinTable &PinyinTable::instance()
{
    static const PinyinTable table;
    return table;
}

PinyinTable::PinyinTable()
{
    QFile f(QStringLiteral(":/pinyin/readings.bin"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    QDataStream s(&f);
    s.setByteOrder(QDataStream::LittleEndian);
    char magic[4];
    if (s.readRawData(magic, 4) != 4 || QByteArrayView(magic, 4) != "OPY1")
        return;
    quint32 syllables = 0;
    s >> syllables;
    for (quint32 i = 0; i < syllables && s.status() == QDataStream::Ok; ++i) {
        quint8 len = 0;
        s >> len;
        QByteArray letters(len, Qt::Uninitialized);
        s.readRawData(letters.data(), len);
        // The offset is taken before the letters are appended: 3 letters starting at offset 10
        // give 10 << 8 | 3 = 2563.
        m_syllables.push_back(quint32(m_letters.size()) << 8 | len);
        m_letters += letters;
    }
    quint32 chars = 0;
    s >> chars;
    m_codePoints.resize(chars);
    m_where.resize(chars);
    for (quint32 i = 0; i < chars; ++i)
        s >> m_codePoints[i] >> m_where[i];
    quint32 readings = 0;
    s >> readings;
    m_readings.resize(readings);
    for (quint32 i = 0; i < readings; ++i)
        s >> m_readings[i];
    // Empty code points alone end every readings() lookup with no result and make isEmpty() true.
    if (s.status() != QDataStream::Ok) {
        // A table the build wrote wrong reads as no table rather than as wrong readings.
        m_codePoints.clear();
        m_where.clear();
    }
}

PinyinTable::Readings PinyinTable::readings(char32_t c) const
{
    const auto it = std::lower_bound(m_codePoints.begin(), m_codePoints.end(), quint32(c));
    if (it == m_codePoints.end() || *it != quint32(c))
        return {};
    const quint32 where = m_where[size_t(it - m_codePoints.begin())];
    return {m_readings.data() + (where >> 8), int(where & 0xff)};
}

QByteArrayView PinyinTable::syllable(quint16 number) const
{
    if (number >= m_syllables.size())
        return {};
    const quint32 s = m_syllables[number];
    return QByteArrayView(m_letters.constData() + (s >> 8), qsizetype(s & 0xff));
}
