// orvane-pinyingen: the Mandarin readings of the Unihan database as the compact table that
// quick find looks characters up in. Run by the build on unicode-data's Unihan_Readings.txt.bz2;
// every reading of kMandarin, kHanyuPinyin, kXHC1983 and kTGHZ2013 is kept, without tones, ü as v.
//
// Table (little-endian): "OPY1", u32 syllable count, then each syllable as u8 length + letters;
// u32 character count, then per character (by code point, ascending) u32 code point,
// u32 first reading << 8 | reading count; u32 reading count, then u16 syllable numbers.
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSaveFile>
#include <QTextStream>

namespace {

// "zhòng" -> "zhong", "lǜ" -> "lv", "ê̄" -> "e", "m̀" -> "m".
QByteArray toneless(const QString &reading)
{
    const QString d = reading.normalized(QString::NormalizationForm_D).toLower();
    QByteArray out;
    for (int i = 0; i < d.size(); ++i) {
        const QChar c = d.at(i);
        if (c.unicode() == 0x0308 && !out.isEmpty() && out.back() == 'u') {
            out.back() = 'v';
        } else if (c.unicode() >= 'a' && c.unicode() <= 'z') {
            out.append(char(c.unicode()));
        }
        // tone marks and other combining marks go
    }
    return out;
}

// The readings of one field's value: "10019.020:tiàn,tiǎn 0594.070:jīng" or "jīng".
QStringList readingsOf(const QString &value)
{
    QStringList out;
    for (const QString &item : value.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int colon = item.indexOf(QLatin1Char(':'));
        out += (colon < 0 ? item : item.mid(colon + 1)).split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream err(stderr);
    if (args.size() != 2) {
        err << "用法：orvane-pinyingen Unihan_Readings.txt[.bz2] 输出文件\n";
        return 2;
    }
    QByteArray text;
    if (args.at(0).endsWith(QLatin1String(".bz2"))) {
        QProcess bz;
        bz.start(QStringLiteral("bzip2"), {QStringLiteral("-dc"), args.at(0)});
        if (!bz.waitForFinished(120000) || bz.exitCode() != 0) {
            err << "无法解压 " << args.at(0) << "（需要 bzip2）\n";
            return 1;
        }
        text = bz.readAllStandardOutput();
    } else {
        QFile f(args.at(0));
        if (!f.open(QIODevice::ReadOnly)) {
            err << "无法读取 " << args.at(0) << '\n';
            return 1;
        }
        text = f.readAll();
    }

    // The first field named is the most common reading; it goes first.
    const QList<QByteArray> fields{"kMandarin", "kHanyuPinyin", "kXHC1983", "kTGHZ2013"};
    QMap<quint32, QList<QByteArray>> readings;
    for (const QByteArray &line : text.split('\n')) {
        if (!line.startsWith("U+"))
            continue;
        const QList<QByteArray> parts = line.split('\t');
        if (parts.size() < 3 || !fields.contains(parts.at(1)))
            continue;
        bool ok = false;
        const quint32 cp = parts.at(0).mid(2).toUInt(&ok, 16);
        if (!ok)
            continue;
        QList<QByteArray> &list = readings[cp];
        for (const QString &r : readingsOf(QString::fromUtf8(parts.at(2)))) {
            const QByteArray plain = toneless(r);
            if (!plain.isEmpty() && !list.contains(plain))
                list.append(plain);
        }
    }
    // kMandarin's line is not always first in the file: put its readings first again.
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> parts = line.split('\t');
        if (parts.size() < 3 || parts.at(1) != "kMandarin")
            continue;
        const quint32 cp = parts.at(0).mid(2).toUInt(nullptr, 16);
        QList<QByteArray> &list = readings[cp];
        const QStringList first = readingsOf(QString::fromUtf8(parts.at(2)));
        for (int i = first.size() - 1; i >= 0; --i) {
            const QByteArray plain = toneless(first.at(i));
            list.removeAll(plain);
            list.prepend(plain);
        }
    }

    QList<QByteArray> syllables;
    QMap<QByteArray, quint16> number;
    for (const QList<QByteArray> &list : readings) {
        for (const QByteArray &s : list) {
            if (!number.contains(s)) {
                number.insert(s, quint16(syllables.size()));
                syllables.append(s);
            }
        }
    }

    QDir().mkpath(QFileInfo(args.at(1)).absolutePath());
    QSaveFile out(args.at(1));
    if (!out.open(QIODevice::WriteOnly)) {
        err << "无法写入 " << args.at(1) << '\n';
        return 1;
    }
    QDataStream s(&out);
    s.setByteOrder(QDataStream::LittleEndian);
    s.writeRawData("OPY1", 4);
    s << quint32(syllables.size());
    for (const QByteArray &syl : syllables) {
        s << quint8(syl.size());
        s.writeRawData(syl.constData(), int(syl.size()));
    }
    s << quint32(readings.size());
    quint32 next = 0;
    for (auto it = readings.cbegin(); it != readings.cend(); ++it) {
        s << it.key() << quint32(next << 8 | quint32(it.value().size()));
        next += quint32(it.value().size());
    }
    s << next;
    for (const QList<QByteArray> &list : readings)
        for (const QByteArray &syl : list)
            s << number.value(syl);
    if (s.status() != QDataStream::Ok || !out.commit()) {
        err << "无法写入 " << args.at(1) << '\n';
        return 1;
    }
    err << readings.size() << " 个汉字，" << syllables.size() << " 个音节\n";
    return 0;
}
