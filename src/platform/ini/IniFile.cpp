#include "platform/ini/IniFile.h"

#include "platform/fs/AtomicFile.h"
#include "platform/ini/GbkText.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

namespace {

// One line of the file as byte offsets: content is [begin, contentEnd), the line break
// (CRLF, LF or none on a last line) runs to end.
struct Line
{
    qsizetype begin = 0;
    qsizetype contentEnd = 0;
    qsizetype end = 0;
};

QList<Line> splitLines(const QByteArray &bytes)
{
    QList<Line> lines;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        const qsizetype nl = bytes.indexOf('\n', pos);
        Line line;
        line.begin = pos;
        if (nl < 0) {
            line.contentEnd = line.end = bytes.size();
        } else {
            line.end = nl + 1;
            line.contentEnd = (nl > pos && bytes.at(nl - 1) == '\r') ? nl - 1 : nl;
        }
        lines.append(line);
        pos = line.end;
    }
    return lines;
}

// The file's own line break, taken from its first line; CRLF for a file that has none yet.
QByteArray lineBreakOf(const QByteArray &bytes)
{
    const qsizetype nl = bytes.indexOf('\n');
    if (nl > 0 && bytes.at(nl - 1) == '\r')
        return QByteArrayLiteral("\r\n");
    return nl >= 0 ? QByteArrayLiteral("\n") : QByteArrayLiteral("\r\n");
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// What one line is. '=' and line breaks never occur inside a GB18030 multi-byte character, so
// they are found in the bytes; ']' may be a trail byte, so a section line is read as text.
struct Parsed
{
    enum Kind { Other, Section, Key } kind = Other;
    QString name;
    qsizetype equals = -1; // byte offset of the '=' of a key line
};

Parsed parseLine(const QByteArray &bytes, const Line &line)
{
    Parsed p;
    const QByteArrayView content(bytes.constData() + line.begin, line.contentEnd - line.begin);
    const QByteArrayView head = content.trimmed();
    if (head.isEmpty() || head.front() == ';')
        return p;
    if (head.front() == '[') {
        const QString text = GbkText::decode(head);
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close > 0) {
            p.kind = Parsed::Section;
            p.name = text.mid(1, close - 1).trimmed();
        }
        return p;
    }
    const qsizetype eq = content.indexOf('=');
    if (eq < 0)
        return p;
    p.kind = Parsed::Key;
    p.name = GbkText::decode(content.first(eq)).trimmed();
    p.equals = line.begin + eq;
    return p;
}

// Where a section and a key stand in the file: line indexes, -1 when missing. lastLine is the
// section's last line that is not blank, after which a new key goes.
struct Place
{
    int section = -1;
    int key = -1;
    int lastLine = -1;
    qsizetype equals = -1;
};

Place locate(const QByteArray &bytes, const QList<Line> &lines, const QString &section, const QString &key)
{
    Place place;
    for (int i = 0; i < lines.size(); ++i) {
        const Parsed p = parseLine(bytes, lines.at(i));
        if (p.kind == Parsed::Section) {
            if (place.section >= 0)
                break;
            if (sameName(p.name, section))
                place.section = place.lastLine = i;
            continue;
        }
        if (place.section < 0)
            continue;
        const Line &line = lines.at(i);
        if (!QByteArrayView(bytes.constData() + line.begin, line.contentEnd - line.begin).trimmed().isEmpty())
            place.lastLine = i;
        if (p.kind == Parsed::Key && sameName(p.name, key)) {
            place.key = i;
            place.equals = p.equals;
            break;
        }
    }
    return place;
}

// A value, a section or a key name is one line: line breaks in it become blanks.
QByteArray encodeLine(const QString &text)
{
    QString flat = text;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return GbkText::encode(flat);
}

enum class Loaded { Ok, Missing, Unreadable };

Loaded load(const QString &path, QByteArray &bytes, QString *reason = nullptr)
{
    const QFileInfo info(path);
    if (!info.exists())
        return Loaded::Missing;
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        if (reason)
            *reason = info.isDir() ? QStringLiteral("这是一个文件夹。") : file.errorString();
        return Loaded::Unreadable;
    }
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (reason)
            *reason = file.errorString();
        return Loaded::Unreadable;
    }
    return Loaded::Ok;
}

// The text after a key line's '='.
QString valueOf(const QByteArray &bytes, const Line &line, qsizetype equals)
{
    return GbkText::decode(QByteArrayView(bytes.constData() + equals + 1, line.contentEnd - equals - 1));
}

} // namespace

IniFile::IniFile(const QString &path) : m_path(path) {}

std::optional<QString> IniFile::value(const QString &section, const QString &key) const
{
    QByteArray bytes;
    if (load(m_path, bytes) != Loaded::Ok)
        return std::nullopt;
    const QList<Line> lines = splitLines(bytes);
    const Place place = locate(bytes, lines, section, key);
    if (place.key < 0)
        return std::nullopt;
    return valueOf(bytes, lines.at(place.key), place.equals);
}

QHash<QString, QString> IniFile::ReadSectionValues(const QString &section) const
{
    QHash<QString, QString> values;
    QByteArray bytes;
    if (load(m_path, bytes) != Loaded::Ok)
        return values;
    const QList<Line> lines = splitLines(bytes);
    bool inside = false;
    for (const Line &line : lines) {
        const Parsed p = parseLine(bytes, line);
        if (p.kind == Parsed::Section) {
            if (inside)
                break; // the first section of that name counts
            inside = sameName(p.name, section);
        } else if (inside && p.kind == Parsed::Key) {
            const QString name = p.name.toCaseFolded();
            if (!values.contains(name))
                values.insert(name, valueOf(bytes, line, p.equals));
        }
    }
    return values;
}

int IniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    const std::optional<QString> text = value(section, key);
    if (!text)
        return defaultValue;
    bool ok = false;
    const int n = text->trimmed().toInt(&ok, 10);
    return ok ? n : defaultValue;
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    return value(section, key).value_or(defaultValue);
}

bool IniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    return write(section, key, QString::number(value));
}

bool IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    return write(section, key, value);
}

bool IniFile::write(const QString &section, const QString &key, const QString &value)
{
    QByteArray bytes;
    QString reason;
    // A file we cannot read is never replaced by one that holds only this key.
    if (load(m_path, bytes, &reason) == Loaded::Unreadable)
        return fail(reason);

    const QByteArray eol = lineBreakOf(bytes);
    const QList<Line> lines = splitLines(bytes);
    const Place place = locate(bytes, lines, section, key);
    const QByteArray keyLine = encodeLine(key.trimmed()) + '=' + encodeLine(value);

    QByteArray out;
    if (place.key >= 0) {
        const Line &line = lines.at(place.key);
        out = bytes.left(place.equals + 1) + encodeLine(value) + bytes.mid(line.contentEnd);
    } else if (place.section >= 0) {
        const Line &after = lines.at(place.lastLine);
        out = bytes.left(after.end);
        if (after.end == after.contentEnd)
            out += eol;
        out += keyLine + eol + bytes.mid(after.end);
    } else {
        out = bytes;
        if (!out.isEmpty() && !out.endsWith('\n'))
            out += eol;
        out += '[' + encodeLine(section.trimmed()) + ']' + eol + keyLine + eol;
    }

    // A file the user may write in a folder that takes no new file (no right to it, an
    // immutable folder): written in place, since no new file can be made beside it.
    QString why;
    if (!AtomicFile::replace(m_path, out, AtomicFile::InPlace::WhenFolderRefuses, &why))
        return fail(why);
    return true;
}

bool IniFile::fail(const QString &reason)
{
    if (!m_writeFailed)
        m_errorString = reason;
    m_writeFailed = true;
    return false;
}
