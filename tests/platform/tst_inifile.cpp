/*
 * Checks IniFile and GbkText by comparing whole files byte for byte, so a write that disturbs a
 * neighbouring line, a line ending or an undecodable byte fails. A typical test puts raw bytes
 * into the settings file through TestEnv, reads or writes one key through IniFile, then compares
 * the raw bytes again. Rows for the table-driven tests come from the matching _data slots. Each
 * test function builds its own TestEnv and shares no state with the others, so they may run singly
 * or in another order. The later tests leave the text format and check how a save treats the file
 * itself: replacement, failure, permission bits and a closed folder.
 */
#include "common/ScriptedShell.h"
#include "common/TestEnv.h"
#include "platform/ini/GbkText.h"
#include "platform/ini/IniFile.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QtTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Builds file bytes without going through GbkText, so a fault there cannot hide in both the input
// and the expected result. GB18030 gives the same two bytes as GBK for the Chinese text used here.
// The euro sign is different: GB18030 encodes it as A2 E3, while these files hold it as 0x80, so
// tests with a euro sign spell out the byte instead.
QByteArray gbk(const QString &text)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

// A file that exercises the parser: comments, blank lines, a line without '=', a key before
// any section, bytes that are not valid GBK, blanks around names, an unterminated last line.
QByteArray mixedFile()
{
    // The orphan line must stay above the first section header and the last line must stay without
    // a break, because unknownBytesKept depends on both.
    return gbk(QStringLiteral("; 注释=不是键\r\n"
                              "orphan=1\r\n"
                              "[UnitList]\r\n"
                              "0=194\r\n"
                              "  Key With Blanks  =  值  \r\n"
                              "\r\n"
                              "just some text\r\n"))
        + QByteArray("bad=\xff\x80\x81\r\n")
        + gbk(QStringLiteral("\r\n[职务]\r\nCount=1\r\n0=经理"));
}

} // namespace

// QtTest finds the tests through the private slots and runs a slot called name_data before name,
// then calls name once per row. Renaming one of such a pair without the other leaves the test
// without its rows.
class tst_IniFile : public QObject
{
    Q_OBJECT

private slots:
    void missingFileReadsDefaults();
    void readInteger_data();
    void readInteger();
    void readString_data();
    void readString();
    void namesIgnoreCase();
    void sectionNameWithBracketTrailByte();
    void firstSectionAndKeyCount();
    void write_data();
    void write();
    void newFileIsCrlfGbk();
    void unknownBytesKept();
    void charactersOutsideGbk_data();
    void charactersOutsideGbk();
    void lineBreakInValue();
    void writeReplacesFileWhole();
    void failingWrite_data();
    void failingWrite();
    void gbkBytes_data();
    void gbkBytes();
    void typedEuroIsCodePage936();
    void writeKeepsPermissionBits_data();
    void writeKeepsPermissionBits();
    void folderNotWritable();
};

// With no file on disk, both reads must hand back the caller's default, and reading must not
// create the file as a side effect.
void tst_IniFile::missingFileReadsDefaults()
{
    TestEnv env(false);
    const IniFile ini(env.iniPath());
    QCOMPARE(ini.ReadInteger(QStringLiteral("职务"), QStringLiteral("Count"), 42), 42);
    QCOMPARE(ini.ReadString(QStringLiteral("职务"), QStringLiteral("0"), QStringLiteral("默认")), QStringLiteral("默认"));
    QVERIFY(!QFile::exists(env.iniPath()));
}

void tst_IniFile::readInteger_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("expected");
    // This has to equal the literal -77 that readInteger passes as its default, since the default
    // is not a column of the table. No row holds -77 as its text, so a result of -77 can be told
    // from a parsed number.
    const int def = -77;
    QTest::newRow("plain") << QByteArray("Count=3") << 3;
    QTest::newRow("zero") << QByteArray("Count=0") << 0;
    QTest::newRow("negative") << QByteArray("Count=-1") << -1;
    QTest::newRow("plus sign") << QByteArray("Count=+4") << 4;
    QTest::newRow("blanks around") << QByteArray("Count = 12 ") << 12;
    QTest::newRow("letters") << QByteArray("Count=abc") << def;
    QTest::newRow("empty") << QByteArray("Count=") << def;
    // The whole value must be a number: 12abc gives the default, not 12. In the same way 0x10
    // gives neither 16 nor 0, and 1.5 is not cut to 1.
    QTest::newRow("number then letters") << QByteArray("Count=12abc") << def;
    QTest::newRow("hex") << QByteArray("Count=0x10") << def;
    QTest::newRow("fraction") << QByteArray("Count=1.5") << def;
    // 99999999999 does not fit a 32-bit int, and must give the default instead of a wrapped or
    // clamped number.
    QTest::newRow("too large") << QByteArray("Count=99999999999") << def;
    QTest::newRow("key missing") << QByteArray("Other=3") << def;
}

void tst_IniFile::readInteger()
{
    QFETCH(QByteArray, line);
    QFETCH(int, expected);
    TestEnv env(false);
    env.writeIni("[S]\r\n" + line + "\r\n");
    QCOMPARE(IniFile(env.iniPath()).ReadInteger(QStringLiteral("S"), QStringLiteral("Count"), -77), expected);
}

void tst_IniFile::readString_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");
    // Must match the default string that readString passes. It differs from an empty string, so a
    // key that is present with no value can be told from a key that is absent.
    const QString def = QStringLiteral("<default>");
    QTest::newRow("gbk value") << gbk(QStringLiteral("[S]\r\nk=副经理\r\n")) << QStringLiteral("副经理");
    // Blanks next to a key name are dropped, but blanks in a value belong to the value. The row
    // after this one checks the key side.
    QTest::newRow("blanks kept") << gbk(QStringLiteral("[S]\r\nk= 经理 \r\n")) << QStringLiteral(" 经理 ");
    QTest::newRow("blanks around key") << gbk(QStringLiteral("[S]\r\n  k  =x\r\n")) << QStringLiteral("x");
    QTest::newRow("empty value") << QByteArray("[S]\r\nk=\r\n") << QString();
    // The line is split at its first equals sign, so k=a=b has the key k and the value a=b.
    QTest::newRow("second equals is text") << QByteArray("[S]\r\nk=a=b\r\n") << QStringLiteral("a=b");
    QTest::newRow("lf file") << QByteArray("[S]\nk=v\n") << QStringLiteral("v");
    QTest::newRow("no final line break") << QByteArray("[S]\r\nk=v") << QStringLiteral("v");
    QTest::newRow("blank lines inside") << QByteArray("[S]\r\n\r\n\r\nk=v\r\n") << QStringLiteral("v");
    QTest::newRow("key missing") << QByteArray("[S]\r\nj=v\r\n") << def;
    // The search for a key ends where its section ends. Here k stands under T, and S is present
    // but empty, so the default comes back.
    QTest::newRow("key in another section") << QByteArray("[T]\r\nk=v\r\n[S]\r\n") << def;
    QTest::newRow("key before any section") << QByteArray("k=v\r\n[S]\r\n") << def;
    QTest::newRow("commented out") << QByteArray("[S]\r\n;k=v\r\n") << def;
    QTest::newRow("section missing") << QByteArray("[T]\r\nk=v\r\n") << def;
    QTest::newRow("empty file") << QByteArray() << def;
}

void tst_IniFile::readString()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    TestEnv env(false);
    env.writeIni(file);
    const QString got = IniFile(env.iniPath()).ReadString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("<default>"));
    QCOMPARE(got, expected);
}

// Lookup ignores case on both the read and the write path. If the write compared names exactly, it
// would append a second section that later reads would not reach.
void tst_IniFile::namesIgnoreCase()
{
    TestEnv env(false);
    env.writeIni("[UnitList]\r\ncount=5\r\n");
    IniFile ini(env.iniPath());
    QCOMPARE(ini.ReadInteger(QStringLiteral("unitlist"), QStringLiteral("COUNT"), 0), 5);
    QVERIFY(ini.WriteInteger(QStringLiteral("UNITLIST"), QStringLiteral("Count"), 6));
    // The existing line is changed, keeping its own spelling; no second key or section.
    QCOMPARE(env.readIni(), QByteArray("[UnitList]\r\ncount=6\r\n"));
}

void tst_IniFile::sectionNameWithBracketTrailByte()
{
    // 揮 is E1 5D in GBK: its second byte is ']'.
    const QString name = QStringLiteral("揮手");
    // Guards the premise of the test: if the encoded name held no such byte, the checks below
    // would pass without testing anything.
    QVERIFY(gbk(name).contains(']'));
    TestEnv env(false);
    // The header is the bytes 5B E1 5D, the second character, then 5D. A parser that stops at the
    // first 5D byte would cut the name in half, so the read would miss the section and the write
    // would add a duplicate one.
    env.writeIni(gbk(QStringLiteral("[揮手]\r\nk=1\r\n")));
    IniFile ini(env.iniPath());
    QCOMPARE(ini.ReadInteger(name, QStringLiteral("k"), 0), 1);
    QVERIFY(ini.WriteInteger(name, QStringLiteral("k"), 2));
    QCOMPARE(env.readIni(), gbk(QStringLiteral("[揮手]\r\nk=2\r\n")));
}

// Among duplicates the first one counts, for sections as well as keys. [S] and [s] are the same
// name, and the second block is not merged into the first, which is why j is reported as missing
// although it stands under [s].
void tst_IniFile::firstSectionAndKeyCount()
{
    TestEnv env(false);
    env.writeIni("[S]\r\nk=first\r\nk=second\r\n[s]\r\nk=third\r\nj=4\r\n");
    IniFile ini(env.iniPath());
    QCOMPARE(ini.ReadString(QStringLiteral("S"), QStringLiteral("k"), QString()), QStringLiteral("first"));
    QCOMPARE(ini.ReadString(QStringLiteral("S"), QStringLiteral("j"), QStringLiteral("none")), QStringLiteral("none"));
    QVERIFY(ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("new")));
    // The write must pick the same line as the read. Changing the last k instead would leave the
    // next read returning the old value.
    QCOMPARE(env.readIni(), QByteArray("[S]\r\nk=new\r\nk=second\r\n[s]\r\nk=third\r\nj=4\r\n"));
}

// The letter V in the after column is the value that write() stores for each row; it is not passed
// as a column.
void tst_IniFile::write_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("after");

    const QString s = QStringLiteral("S");
    const QString k = QStringLiteral("k");
    QTest::newRow("replace in place")
        << QByteArray("[A]\r\nk=1\r\n[S]\r\nx=1\r\nk=old value\r\ny=2\r\n[B]\r\nk=3\r\n") << s << k
        << QByteArray("[A]\r\nk=1\r\n[S]\r\nx=1\r\nk=V\r\ny=2\r\n[B]\r\nk=3\r\n");
    // Only the text after the equals sign is replaced. The line "  k = old" becomes "  k =V": the
    // indent and the blank before the sign stay, while the blank after it was part of the old
    // value and goes.
    QTest::newRow("replace keeps blanks before '='")
        << QByteArray("[S]\r\n  k = old\r\n") << s << k << QByteArray("[S]\r\n  k =V\r\n");
    QTest::newRow("replace empty value") << QByteArray("[S]\r\nk=\r\n") << s << k << QByteArray("[S]\r\nk=V\r\n");
    // Replacing a value does not add the missing final line break. Appending does: a new key or
    // section first ends the open line, as the unterminated rows further down show.
    QTest::newRow("replace on unterminated last line")
        << QByteArray("[S]\r\nk=old") << s << k << QByteArray("[S]\r\nk=V");
    QTest::newRow("new key at end of its section")
        << QByteArray("[S]\r\nx=1\r\n[B]\r\ny=2\r\n") << s << k << QByteArray("[S]\r\nx=1\r\nk=V\r\n[B]\r\ny=2\r\n");
    // The new line goes after the last non-blank line of the section, so the blank lines that set
    // it apart from [B] remain between the two.
    QTest::newRow("new key before the blank lines that end its section")
        << QByteArray("[S]\r\nx=1\r\n\r\n\r\n[B]\r\n") << s << k << QByteArray("[S]\r\nx=1\r\nk=V\r\n\r\n\r\n[B]\r\n");
    QTest::newRow("new key in an empty section")
        << QByteArray("[S]\r\n[B]\r\n") << s << k << QByteArray("[S]\r\nk=V\r\n[B]\r\n");
    QTest::newRow("new key in the last section, unterminated")
        << QByteArray("[S]\r\nx=1") << s << k << QByteArray("[S]\r\nx=1\r\nk=V\r\n");
    // Plain text and comments count as content of the section, so the new key follows them instead
    // of moving up to just below the header.
    QTest::newRow("new key after unknown text of its section")
        << QByteArray("[S]\r\nsome text\r\n;note\r\n") << s << k << QByteArray("[S]\r\nsome text\r\n;note\r\nk=V\r\n");
    QTest::newRow("new section at end of file")
        << QByteArray("[A]\r\nx=1\r\n") << s << k << QByteArray("[A]\r\nx=1\r\n[S]\r\nk=V\r\n");
    QTest::newRow("new section after unterminated last line")
        << QByteArray("[A]\r\nx=1") << s << k << QByteArray("[A]\r\nx=1\r\n[S]\r\nk=V\r\n");
    QTest::newRow("new section in an empty file") << QByteArray() << s << k << QByteArray("[S]\r\nk=V\r\n");
    // New lines take the line ending the file already uses. A file with no line break to copy gets
    // CRLF, as the row with a single unbroken line shows.
    QTest::newRow("lf file stays lf, new key")
        << QByteArray("[S]\nx=1\n[B]\n") << s << k << QByteArray("[S]\nx=1\nk=V\n[B]\n");
    QTest::newRow("lf file stays lf, new section")
        << QByteArray("[A]\nx=1") << s << k << QByteArray("[A]\nx=1\n[S]\nk=V\n");
    QTest::newRow("one line without break gets crlf")
        << QByteArray("[A]") << s << k << QByteArray("[A]\r\n[S]\r\nk=V\r\n");
    QTest::newRow("section names ignore case")
        << QByteArray("[unitlist]\r\n0=1\r\n") << QStringLiteral("UnitList") << QStringLiteral("0")
        << QByteArray("[unitlist]\r\n0=V\r\n");
    QTest::newRow("key names ignore case")
        << QByteArray("[S]\r\nCOUNT=1\r\n") << s << QStringLiteral("Count") << QByteArray("[S]\r\nCOUNT=V\r\n");
}

void tst_IniFile::write()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QByteArray, after);
    TestEnv env(false);
    env.writeIni(before);
    IniFile ini(env.iniPath());
    QVERIFY(ini.WriteString(section, key, QStringLiteral("V")));
    QCOMPARE(env.readIni(), after);
    // Reading through the same object shows that it sees its own write and does not answer from
    // the text it had before.
    QCOMPARE(ini.ReadString(section, key, QString()), QStringLiteral("V"));
}

void tst_IniFile::newFileIsCrlfGbk()
{
    TestEnv env(false);
    IniFile ini(env.iniPath());
    // The three writes take different paths: the first creates the file and a section, the second
    // adds a key to that section, and the third adds another section at the end with no blank line
    // between them.
    QVERIFY(ini.WriteInteger(QStringLiteral("职务"), QStringLiteral("Count"), 1));
    QVERIFY(ini.WriteString(QStringLiteral("职务"), QStringLiteral("0"), QStringLiteral("经理")));
    QVERIFY(ini.WriteInteger(QStringLiteral("UnitList"), QStringLiteral("0"), 194));
    // The expected Chinese bytes are given as hex, so this check depends on neither GbkText nor
    // the gbk() helper.
    QCOMPARE(env.readIni(), "[" + QByteArray::fromHex("d6b0cef1") + "]\r\nCount=1\r\n0=" + QByteArray::fromHex("beadc0ed")
                                + "\r\n[UnitList]\r\n0=194\r\n");
}

void tst_IniFile::unknownBytesKept()
{
    TestEnv env(false);
    const QByteArray before = mixedFile();
    env.writeIni(before);
    IniFile ini(env.iniPath());
    // The key is asked for without its outer blanks and in another case, yet the value returns
    // with both pairs of blanks intact.
    QCOMPARE(ini.ReadString(QStringLiteral("unitlist"), QStringLiteral("key with blanks"), QString()),
             QStringLiteral("  值  "));
    // The orphan line stands before the first header and belongs to no section, so asking for it
    // under UnitList gives the default.
    QCOMPARE(ini.ReadString(QStringLiteral("UnitList"), QStringLiteral("orphan"), QStringLiteral("-")), QStringLiteral("-"));

    // Change a key, add one to an existing section, add a section: every other byte stays.
    QVERIFY(ini.WriteInteger(QStringLiteral("UnitList"), QStringLiteral("0"), 200));
    QVERIFY(ini.WriteString(QStringLiteral("职务"), QStringLiteral("1"), QStringLiteral("业务员")));
    QVERIFY(ini.WriteInteger(QStringLiteral("单位性质"), QStringLiteral("Count"), 0));
    // The expected text is derived from the original bytes, so the invalid sequence, the comment
    // and the loose text are compared too.
    QByteArray expected = before;
    expected.replace("0=194", "0=200");
    // The leading CRLF ends the line that was left open. The section being extended is the last
    // one in the file, so its new key and the new section both land at the end.
    expected += "\r\n" + gbk(QStringLiteral("1=业务员\r\n[单位性质]\r\nCount=0\r\n"));
    QCOMPARE(env.readIni(), expected);
    QCOMPARE(ini.ReadString(QStringLiteral("职务"), QStringLiteral("0"), QString()), QStringLiteral("经理"));
}

// None of these rows fits in plain two-byte GBK. The euro sign is stored as the single byte 0x80,
// the others need the four-byte forms of GB18030.
void tst_IniFile::charactersOutsideGbk_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("emoji") << QStringLiteral("经理😀");
    QTest::newRow("extension B") << QStringLiteral("𠀀");
    QTest::newRow("euro sign") << QStringLiteral("€100");
    QTest::newRow("korean") << QStringLiteral("사장");
}

void tst_IniFile::charactersOutsideGbk()
{
    QFETCH(QString, text);
    TestEnv env(false);
    {
        IniFile ini(env.iniPath());
        QVERIFY(ini.WriteString(QStringLiteral("职务"), QStringLiteral("0"), text));
    }
    // A question mark is the usual substitute for a character an encoder cannot express. The byte
    // 0x3F is not part of a multi-byte GB18030 sequence, so finding it here would mean lost text.
    QVERIFY(!env.readIni().contains('?'));
    // A fresh object does the reading, so the text has to come from the disk and not from anything
    // the writing object held.
    QCOMPARE(IniFile(env.iniPath()).ReadString(QStringLiteral("职务"), QStringLiteral("0"), QString()), text);
}

// A line break inside a value would end its line, and the rest would be parsed as a section [x]
// with a key b. Each CR and each LF becomes one blank, so the CRLF leaves two blanks and the lone
// LF leaves one.
void tst_IniFile::lineBreakInValue()
{
    TestEnv env(false);
    IniFile ini(env.iniPath());
    QVERIFY(ini.WriteString(QStringLiteral("S"), QStringLiteral("0"), QStringLiteral("a\r\n[x]\nb=c")));
    QCOMPARE(env.readIni(), QByteArray("[S]\r\n0=a  [x] b=c\r\n"));
}

void tst_IniFile::writeReplacesFileWhole()
{
    // The write goes to a new file renamed over the old one: a second name for the old file
    // still sees the old, complete text, and nothing is left beside it.
    TestEnv env(false);
    env.writeIni("[S]\r\nk=old\r\n");
    const QString other = env.dir() + QStringLiteral("/bin/old-copy");
    // A hard link gives the same file a second name. Writing in place would change the content
    // under both names, whereas a rename moves only the settings name to the new file.
    QCOMPARE(::link(QFile::encodeName(env.iniPath()).constData(), QFile::encodeName(other).constData()), 0);
    IniFile ini(env.iniPath());
    QVERIFY(ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("new")));
    QCOMPARE(env.readIni(), QByteArray("[S]\r\nk=new\r\n"));
    QFile old(other);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("[S]\r\nk=old\r\n"));
    // The two entries are the settings file and the link. Hidden files are listed as well, so a
    // leftover temporary file with a leading dot would raise the count.
    QCOMPARE(QDir(env.dir() + QStringLiteral("/bin")).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void tst_IniFile::failingWrite_data()
{
    QTest::addColumn<QString>("where");
    // Paths that refuse a write even to root.
    QTest::newRow("folder is a regular file") << QStringLiteral("file-as-folder");
    QTest::newRow("under /proc") << QStringLiteral("proc");
    QTest::newRow("path is a folder") << QStringLiteral("folder");
}

void tst_IniFile::failingWrite()
{
    QFETCH(QString, where);
    TestEnv env(false);
    ScriptedShell shell;
    QString path;
    if (where == QLatin1String("file-as-folder")) {
        env.writeIni("[S]\r\n");
        // The settings file itself is used as the parent folder, so the path cannot be opened or
        // created whatever the rights of the user.
        path = env.iniPath() + QStringLiteral("/orvane.INI");
    } else if (where == QLatin1String("proc")) {
        path = QStringLiteral("/proc/orvane-settings.INI");
    } else {
        path = env.dir() + QStringLiteral("/bin/orvane.INI");
        // Creates a folder at the very path the settings file should have, so neither opening it
        // for writing nor renaming a file over it can work.
        QVERIFY(QDir().mkpath(path));
    }

    IniFile ini(path);
    // A new object starts without an error, even on an unusable path: the failure is recorded by
    // the write, not by the constructor.
    QVERIFY(!ini.WriteFailed());
    QVERIFY(ini.ErrorString().isEmpty());
    QVERIFY(!ini.WriteInteger(QStringLiteral("职务"), QStringLiteral("Count"), 2));
    QVERIFY(ini.WriteFailed());
    const QString reason = ini.ErrorString();
    QVERIFY(!reason.isEmpty());
    // The file object reports; showing is the caller's affair.
    QVERIFY(shell.messages.isEmpty());
    // Later failures keep the first reason.
    QVERIFY(!ini.WriteString(QStringLiteral("职务"), QStringLiteral("0"), QStringLiteral("经理")));
    QCOMPARE(ini.ErrorString(), reason);
    // A value that could not be saved must not be readable afterwards. Getting 2 here would mean
    // the object kept it in memory while the file lacks it.
    QCOMPARE(ini.ReadInteger(QStringLiteral("职务"), QStringLiteral("Count"), -1), -1);
    if (where == QLatin1String("file-as-folder"))
        QCOMPARE(env.readIni(), QByteArray("[S]\r\n"));
    if (where == QLatin1String("folder"))
        QVERIFY(QFileInfo(path).isDir());
    QVERIFY(shell.messages.isEmpty());
}

// Each row gives raw bytes and the text they decode to. The bytes are the reference: whatever the
// text looks like, encoding it must give them back.
void tst_IniFile::gbkBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text"); // what the program shows, stand-ins as U+DCxx
    const auto esc = [](std::initializer_list<int> bytes) {
        QString s;
        for (int b : bytes)
            s += QChar(char16_t(0xDC00 + b));
        return s;
    };
    QTest::newRow("ASCII") << QByteArray("abc=1") << QStringLiteral("abc=1");
    QTest::newRow("two-byte pairs") << QByteArray::fromHex("beadc0edb8b1") << QStringLiteral("经理副");
    // The literal is split because a hex escape takes in every hex digit that follows; joined, the
    // 5 would become part of the escape. The same applies to the digit after 0xC0 below.
    QTest::newRow("0x80 is the euro sign") << QByteArray("\x80" "5") << QStringLiteral("€5");
    QTest::newRow("invalid FF FE") << QByteArray("a\xff\xfe") << QStringLiteral("a") + esc({0xff, 0xfe});
    QTest::newRow("lone lead byte at the end") << QByteArray("\xbe\xad\xc0") << QStringLiteral("经") + esc({0xc0});
    QTest::newRow("lead byte before a digit") << QByteArray("\xc0" "1") << esc({0xc0}) + QStringLiteral("1");
    QTest::newRow("A2 E3 kept as bytes") << QByteArray("\xa2\xe3") << esc({0xa2, 0xe3});
    QTest::newRow("four bytes, outside GBK") << QByteArray("\x95\x32\x82\x36") << QStringLiteral("𠀀");
    QTest::newRow("four bytes cut short") << QByteArray("\x95\x32\x82") << esc({0x95}) + QStringLiteral("2") + esc({0x82});
    // The blank after each byte keeps neighbours from pairing up, so each value from 0x80 to 0xFF
    // is met on its own. The null text tells gbkBytes to skip the comparison of the decoded text
    // and check the round trip alone.
    QTest::newRow("every byte alone") << [] {
        QByteArray all;
        for (int b = 0x80; b <= 0xff; ++b)
            all += char(b), all += ' ';
        return all;
    }() << QString();
}

void tst_IniFile::gbkBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const QString decoded = GbkText::decode(bytes);
    if (!text.isNull())
        QCOMPARE(decoded, text);
    // Read and written again, every file keeps its bytes.
    QCOMPARE(GbkText::encode(decoded), bytes);

    // The same through the file: a value nobody changed is written back as it was.
    TestEnv env(false);
    env.writeIni("[S]\r\nk=" + bytes + "\r\n");
    IniFile ini(env.iniPath());
    const QString value = ini.ReadString(QStringLiteral("S"), QStringLiteral("k"), QString());
    QVERIFY(ini.WriteString(QStringLiteral("S"), QStringLiteral("k2"), value));
    // The first line shows that the write left the original bytes alone, the second that the value
    // survived decoding to a QString and encoding again.
    QCOMPARE(env.readIni(), "[S]\r\nk=" + bytes + "\r\nk2=" + bytes + "\r\n");
}

void tst_IniFile::typedEuroIsCodePage936()
{
    TestEnv env(false);
    IniFile ini(env.iniPath());
    QVERIFY(ini.WriteString(QStringLiteral("S"), QStringLiteral("0"), QStringLiteral("€100 经理")));
    // The euro sign must come out as the single byte 0x80, not as the A2 E3 that GB18030 would
    // give.
    QCOMPARE(env.readIni(), "[S]\r\n0=\x80" "100 " + QByteArray::fromHex("beadc0ed") + "\r\n");
    QCOMPARE(ini.ReadString(QStringLiteral("S"), QStringLiteral("0"), QString()), QStringLiteral("€100 经理"));
}

void tst_IniFile::writeKeepsPermissionBits_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("0600") << 0600;
    QTest::newRow("0640") << 0640;
    QTest::newRow("0666") << 0666;
    // Root may write a read-only file; it stays read-only.
    if (geteuid() == 0)
        QTest::newRow("0444 saved by root") << 0444;
}

void tst_IniFile::writeKeepsPermissionBits()
{
    QFETCH(int, mode);
    TestEnv env(false);
    env.writeIni("[S]\r\nk=1\r\n");
    const QByteArray path = QFile::encodeName(env.iniPath());
    // An explicit chmod is not filtered by the umask, so the file starts with exactly the mode of
    // the row. A save that puts a new file in its place has to carry these bits over.
    QCOMPARE(::chmod(path.constData(), mode_t(mode)), 0);
    IniFile ini(env.iniPath());
    QVERIFY(ini.WriteInteger(QStringLiteral("S"), QStringLiteral("k"), 2));
    QCOMPARE(env.readIni(), QByteArray("[S]\r\nk=2\r\n"));
    struct stat st {};
    // The file is looked up by path after the write, because the path may by then name a different
    // file from the one that was given the mode.
    QCOMPARE(::stat(path.constData(), &st), 0);
    // st_mode also holds the file type. The mask removes it, so a regular file with mode 0100600
    // compares as 0600.
    QCOMPARE(int(st.st_mode & 07777), mode);
}

void tst_IniFile::folderNotWritable()
{
    // A settings file the user may write, in a folder where he may make no new file: the
    // file is written in place. Root may write any folder, so as root the write runs in a
    // child process that has given its rights up.
    TestEnv env(false);
    env.writeIni("[S]\r\nk=1\r\n");
    const QString bin = env.dir() + QStringLiteral("/bin");
    // These modes let a foreign user reach the folder and rewrite the settings file, while 0555 on
    // bin allows listing and entering but no new names. Without the search right on the outer
    // folder the child could fail for the wrong reason.
    QCOMPARE(::chmod(QFile::encodeName(env.dir()).constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(env.iniPath()).constData(), 0666), 0);
    QCOMPARE(::chmod(QFile::encodeName(bin).constData(), 0555), 0);
    const QStringList before = QDir(bin).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    // Returns a plain bool because it may run in the child, where a QtTest failure would not reach
    // the parent. Writing in place must also leave no error text behind, although creating a new
    // file was refused.
    const auto write = [&] {
        IniFile ini(env.iniPath());
        return ini.WriteInteger(QStringLiteral("S"), QStringLiteral("k"), 2) && ini.ErrorString().isEmpty();
    };
    bool written = false;
    if (geteuid() == 0) {
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The group has to change first: once setuid has given up root, the process may no
            // longer switch its group.
            const bool dropped = setgid(65534) == 0 && setuid(65534) == 0 && geteuid() == 65534;
            // The drop must have worked, and a new file beside the settings must be refused.
            const bool folderClosed = dropped && ::access(QFile::encodeName(bin).constData(), W_OK) != 0;
            // The exit code is the child's whole report. _exit ends it at once, so the destructors
            // and exit handlers copied from the parent do not run and the child does not clean up
            // the test folder the parent still uses.
            _exit(folderClosed && write() ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        // A child killed by a signal has no valid exit code, so it counts as a failed write.
        written = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    } else {
        written = write();
    }
    ::chmod(QFile::encodeName(bin).constData(), 0755);
    // Checked after the folder is writable again, because a failing QVERIFY returns at once and
    // would leave a folder whose contents an ordinary user cannot delete.
    QVERIFY(written);
    QCOMPARE(env.readIni(), QByteArray("[S]\r\nk=2\r\n"));
    // The same entries as before mean that the attempt to create a new file left nothing behind.
    QCOMPARE(QDir(bin).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

// The class is declared in this source file and not in a header, so the moc output has to be
// included after it for the slots to be found at run time.
QTEST_MAIN(tst_IniFile)
#include "tst_inifile.moc"
