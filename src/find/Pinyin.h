#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

// The Mandarin readings of Chinese characters, without tones (ü written v), most common first:
// 重 -> zhong, chong, tong. Made by the build from the Unihan database (tools/pinyingen) and
// compiled in; a character outside it has no readings.
class PinyinTable
{
public:
    static const PinyinTable &instance();

    struct Readings
    {
        const quint16 *first = nullptr;
        int count = 0;
    };
    Readings readings(char32_t c) const;
    QByteArrayView syllable(quint16 number) const;
    bool isEmpty() const { return m_codePoints.empty(); }

private:
    PinyinTable();

    std::vector<quint32> m_codePoints;
    std::vector<quint32> m_where; // first reading << 8 | count
    std::vector<quint16> m_readings;
    QByteArray m_letters;
    std::vector<quint32> m_syllables; // offset << 8 | length into m_letters
};
