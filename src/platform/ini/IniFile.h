#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

// A Windows profile (INI) text file in GBK, read and written key by key.
//
// Every call reads the file afresh, so nothing is held between uses; every write replaces the
// whole file at once (a new file beside it, flushed, renamed over the old one: AtomicFile), so
// neither a crash nor a full disk leaves half a file; where the folder takes no new file, the
// file is written in place once the disk has room for all of it. The file keeps
// its permission bits. Section and key names compare without regard to case; the first
// occurrence of a section or key counts. Lines that a write does not touch keep their bytes,
// and the file keeps its own line endings (a new file gets CRLF). Text: see GbkText.
//
// Like QSaveFile and QSettings it reports and never shows: a write returns false and the
// object keeps the reason of its first failure for the caller to show.
//
// Blanks: names are trimmed; a text value is everything after the first '=' exactly as written.
class IniFile
{
public:
    explicit IniFile(const QString &path);

    QString FileName() const { return m_path; }

    // The value as a decimal integer (blanks around it allowed); the default when the file,
    // the section or the key is missing or the value is not a decimal integer.
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    // The value; the default when the file, the section or the key is missing.
    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    // Every key of the section with its value, in one reading of the file; the keys are the
    // trimmed names case-folded (QString::toCaseFolded), the first of equal names counting.
    QHash<QString, QString> ReadSectionValues(const QString &section) const;

    // Each write reaches the disk before it returns; false when the file could not be written.
    // Line breaks in a value, which a one-line value cannot hold, are stored as blanks.
    bool WriteInteger(const QString &section, const QString &key, int value);
    bool WriteString(const QString &section, const QString &key, const QString &value);

    // True once a write of this object has failed; ErrorString() then says why (the first
    // failure's reason).
    bool WriteFailed() const { return m_writeFailed; }
    QString ErrorString() const { return m_errorString; }

private:
    std::optional<QString> value(const QString &section, const QString &key) const;
    bool write(const QString &section, const QString &key, const QString &value);
    bool fail(const QString &reason);

    QString m_path;
    bool m_writeFailed = false;
    QString m_errorString;
};
