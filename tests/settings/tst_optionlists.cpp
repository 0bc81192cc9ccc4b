/*
 * Checks how OptionLists keeps two option lists in the settings INI: one section per list, holding
 * Count and the items under keys 0, 1, 2 and so on. Each test except sectionNames builds its own
 * TestEnv, so no INI content passes from one test to the next. Input arrives either through
 * OptionLists::save or as raw bytes through writeIni, and results are read through
 * OptionLists::load or as raw bytes through readIni. Byte comparisons pin the format on disk; load
 * comparisons pin how missing, damaged and hand-edited entries are read.
 */
#include "common/ScriptedShell.h"
#include "common/TestEnv.h"
#include "platform/ini/IniFile.h"
#include "settings/OptionLists.h"
#include "settings/SettingsFile.h"

#include <QStringEncoder>
#include <QtTest>

namespace {

// Turns readable test text into the bytes an INI holds. For these Chinese words GB18030 gives the
// same two-byte codes as GBK: 经理 becomes BE AD C0 ED, as spelt out in exampleFileBytes. The
// encoder yields a proxy, and the QByteArray return type makes it do the conversion.
QByteArray gbk(const QString &text)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

QString zw() { return OptionLists::jobTitles(); }
QString dwxz() { return OptionLists::unitKinds(); }

} // namespace

// Qt Test runs the private slots in declared order and pairs a test with its rows by the _data
// suffix, so both must be renamed together.
class tst_OptionLists : public QObject
{
    Q_OBJECT

private slots:
    void sectionNames();
    void exampleFileBytes();
    void load_data();
    void load();
    void roundTrip_data();
    void roundTrip();
    void longerListThenShorter();
    void otherSectionsUntouched();
    void failedSaveReports();
    void longListKeptWhole();
    void untouchedListKeepsItsBytes_data();
    void untouchedListKeepsItsBytes();
};

void tst_OptionLists::sectionNames()
{
    // The names are literals here because roundTrip saves and loads through the same functions and
    // would still pass after a rename, although existing files would lose their lists.
    QCOMPARE(zw(), QStringLiteral("职务"));
    QCOMPARE(dwxz(), QStringLiteral("单位性质"));
}

void tst_OptionLists::exampleFileBytes()
{
    TestEnv env(false);
    {
        IniFile ini(env.iniPath());
        QVERIFY(OptionLists::save(ini, zw(), {QStringLiteral("经理"), QStringLiteral("副经理"), QStringLiteral("业务员")}));
        QVERIFY(OptionLists::save(ini, dwxz(), {QStringLiteral("私营"), QStringLiteral("国营")}));
    }
    // GBK bytes written out by hand, so the check does not lean on the encoder under test.
    const QByteArray expected = "[" + QByteArray::fromHex("d6b0cef1") + "]\r\n"
                                "Count=3\r\n"
                                "0=" + QByteArray::fromHex("beadc0ed") + "\r\n"
                                "1=" + QByteArray::fromHex("b8b1beadc0ed") + "\r\n"
                                "2=" + QByteArray::fromHex("d2b5cef1d4b1") + "\r\n"
                                "[" + QByteArray::fromHex("b5a5cebbd0d4d6ca") + "]\r\n"
                                "Count=2\r\n"
                                "0=" + QByteArray::fromHex("cbbdd3aa") + "\r\n"
                                "1=" + QByteArray::fromHex("b9fad3aa") + "\r\n";
    // The whole file is compared, so a changed section order, an extra blank line or a different
    // line ending fails too.
    QCOMPARE(env.readIni(), expected);
}

void tst_OptionLists::load_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("expected");
    const QString a = QStringLiteral("经理");
    const QString b = QStringLiteral("副经理");
    const QString c = QStringLiteral("业务员");

    // An empty QByteArray tells load() to write no INI at all, so this row cannot stand for a file
    // that exists but is empty.
    QTest::newRow("no file") << QByteArray() << QStringList();
    QTest::newRow("three items") << gbk(QStringLiteral("[职务]\r\nCount=3\r\n0=经理\r\n1=副经理\r\n2=业务员\r\n"))
                                 << QStringList{a, b, c};
    QTest::newRow("key 1 missing gives an empty item")
        << gbk(QStringLiteral("[职务]\r\nCount=3\r\n0=经理\r\n2=业务员\r\n")) << QStringList{a, QString(), c};
    QTest::newRow("keys in another order") << gbk(QStringLiteral("[职务]\r\n1=副经理\r\n0=经理\r\nCount=2\r\n"))
                                           << QStringList{a, b};
    QTest::newRow("keys past Count not read")
        << gbk(QStringLiteral("[职务]\r\nCount=1\r\n0=经理\r\n1=副经理\r\n2=业务员\r\n")) << QStringList{a};
    // Count decides the length while it stays near the keys: 2 with no keys gives two empty items.
    // QString() matches an empty string in QCOMPARE, so rows do not tell null from empty.
    QTest::newRow("Count larger than the keys")
        << gbk(QStringLiteral("[职务]\r\nCount=2\r\n")) << QStringList{QString(), QString()};
    QTest::newRow("Count=0") << gbk(QStringLiteral("[职务]\r\nCount=0\r\n0=经理\r\n")) << QStringList();
    QTest::newRow("Count=-1") << gbk(QStringLiteral("[职务]\r\nCount=-1\r\n0=经理\r\n")) << QStringList();
    QTest::newRow("Count=abc") << gbk(QStringLiteral("[职务]\r\nCount=abc\r\n0=经理\r\n")) << QStringList();
    QTest::newRow("Count empty") << gbk(QStringLiteral("[职务]\r\nCount=\r\n0=经理\r\n")) << QStringList();
    QTest::newRow("Count missing") << gbk(QStringLiteral("[职务]\r\n0=经理\r\n")) << QStringList();
    QTest::newRow("empty item") << gbk(QStringLiteral("[职务]\r\nCount=3\r\n0=经理\r\n1=\r\n2=业务员\r\n"))
                                << QStringList{a, QString(), c};
    QTest::newRow("equal items") << gbk(QStringLiteral("[职务]\r\nCount=2\r\n0=经理\r\n1=经理\r\n"))
                                 << QStringList{a, a};
    QTest::newRow("the other list is not mixed in")
        << gbk(QStringLiteral("[单位性质]\r\nCount=1\r\n0=私营\r\n[职务]\r\nCount=1\r\n0=经理\r\n")) << QStringList{a};
    // A Count far past the keys present is damage: the list ends at its last key. Within
    // reach of the keys the missing items are empty.
    QTest::newRow("damaged huge Count") << gbk(QStringLiteral("[职务]\r\nCount=2147483647\r\n0=经理\r\n1=副经理\r\n"))
                                        << QStringList{a, b};
    // The last key is 2, so the list is cut to three items, and the gaps at 0 and 1 stay as empty
    // items to keep 副经理 at its position.
    QTest::newRow("damaged huge Count, a gap") << gbk(QStringLiteral("[职务]\r\nCount=2147483647\r\n2=副经理\r\n"))
                                               << QStringList{QString(), QString(), b};
    // With no key there is no last item to end at, so nothing is left, unlike Count=2 above, which
    // is honoured.
    QTest::newRow("damaged huge Count, no keys") << gbk(QStringLiteral("[职务]\r\nCount=2147483647\r\n"))
                                                 << QStringList();
    // Builds 经理 plus 1000 empty items, positions 0 to 1000. Count=1001 reaches 1000 places past
    // key 0 and must still be honoured in full, so a tighter damage limit fails this row.
    QStringList tail{a};
    for (int i = 1; i < 1001; ++i)
        tail.append(QString());
    QTest::newRow("Count 1000 past the last key") << gbk(QStringLiteral("[职务]\r\nCount=1001\r\n0=经理\r\n"))
                                                  << tail;
    QTest::newRow("zero-padded key is no item key")
        << gbk(QStringLiteral("[职务]\r\nCount=2\r\n00=经理\r\n1=副经理\r\n")) << QStringList{QString(), b};
    // Bare line feeds, a lower-case count and blanks around the equals sign must all be accepted.
    QTest::newRow("hand-edited names") << gbk(QStringLiteral("[职务]\ncount = 2\n0=经理\n1=副经理\n"))
                                       << QStringList{a, b};
}

void tst_OptionLists::load()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, expected);
    TestEnv env(false);
    if (!file.isEmpty())
        env.writeIni(file);
    // Opened only after the bytes are in place, so the list is read from the prepared file.
    const IniFile ini(env.iniPath());
    QCOMPARE(OptionLists::load(ini, zw()), expected);
}

void tst_OptionLists::roundTrip_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::newRow("empty list") << QStringList();
    QTest::newRow("empty item at position 1") << QStringList{QStringLiteral("经理"), QString(), QStringLiteral("业务员")};
    QTest::newRow("only empty items") << QStringList{QString(), QString()};
    QTest::newRow("equal items") << QStringList{QStringLiteral("经理"), QStringLiteral("经理")};
    QTest::newRow("blanks kept") << QStringList{QStringLiteral(" 经理"), QStringLiteral("副经理 "), QStringLiteral("  ")};
    QTest::newRow("outside GBK") << QStringList{QStringLiteral("😀"), QStringLiteral("𠀀总监"), QStringLiteral("사장")};
    // Items that look like a section header, a key line or a comment must come back as plain
    // values.
    QTest::newRow("INI punctuation") << QStringList{QStringLiteral("[职务]"), QStringLiteral("a=b"), QStringLiteral(";x")};
}

void tst_OptionLists::roundTrip()
{
    QFETCH(QStringList, items);
    TestEnv env(false);
    {
        IniFile ini(env.iniPath());
        QVERIFY(OptionLists::save(ini, zw(), items));
        QVERIFY(OptionLists::save(ini, dwxz(), {QStringLiteral("私营")}));
    }
    // A second IniFile reads the result, so the items must have reached the disk and not just the
    // object that saved them.
    const IniFile ini(env.iniPath());
    QCOMPARE(OptionLists::load(ini, zw()), items);
    QCOMPARE(OptionLists::load(ini, dwxz()), QStringList{QStringLiteral("私营")});
}

// Saving a shorter list overwrites Count and the keys it needs but leaves the rest. After four
// items and then two, keys 2 and 3 still hold 丙 and 丁, and Count=2 alone keeps them out of the
// loaded list.
void tst_OptionLists::longerListThenShorter()
{
    TestEnv env(false);
    {
        IniFile ini(env.iniPath());
        QVERIFY(OptionLists::save(ini, zw(), {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙"), QStringLiteral("丁")}));
    }
    {
        IniFile ini(env.iniPath());
        QVERIFY(OptionLists::save(ini, zw(), {QStringLiteral("戊"), QStringLiteral("己")}));
    }
    QCOMPARE(env.readIni(), gbk(QStringLiteral("[职务]\r\nCount=2\r\n0=戊\r\n1=己\r\n2=丙\r\n3=丁\r\n")));
    const IniFile ini(env.iniPath());
    QCOMPARE(OptionLists::load(ini, zw()), (QStringList{QStringLiteral("戊"), QStringLiteral("己")}));
    QCOMPARE(ini.ReadString(zw(), QStringLiteral("3"), QString()), QStringLiteral("丁"));
}

void tst_OptionLists::otherSectionsUntouched()
{
    TestEnv env(false);
    // This section also uses numbered keys, but has no Count, so a save that touched keys outside
    // its own section would show up here.
    const QByteArray unitList = "[UnitList]\r\n0=194\r\n1=205\r\n";
    env.writeIni(unitList);
    IniFile ini(env.iniPath());
    QVERIFY(OptionLists::save(ini, zw(), {QStringLiteral("经理")}));
    // An empty list still writes its section with Count=0.
    QVERIFY(OptionLists::save(ini, dwxz(), {}));
    QCOMPARE(env.readIni(), unitList + gbk(QStringLiteral("[职务]\r\nCount=1\r\n0=经理\r\n[单位性质]\r\nCount=0\r\n")));
}

void tst_OptionLists::failedSaveReports()
{
    TestEnv env(false);
    ScriptedShell shell;
    // The INI must exist as a regular file, because the path opened next lies below it and so
    // cannot be created.
    env.writeIni("");
    IniFile ini(env.iniPath() + QStringLiteral("/below-a-file.INI"));
    shell.messageAnswers << QMessageBox::Ok << QMessageBox::Ok; // two openings that fail
    QVERIFY(!OptionLists::save(ini, zw(), {QStringLiteral("经理"), QStringLiteral("副经理")}));
    QVERIFY(!OptionLists::save(ini, dwxz(), {QStringLiteral("私营")}));
    // The failed saves only return false; the message comes from reportWriteFailure, once for both
    // of them.
    QVERIFY(shell.messages.isEmpty());
    // One message for the whole opening, with the path and the reason.
    QVERIFY(!SettingsFile::reportWriteFailure(ini));
    QCOMPARE(shell.messages.size(), 1);
    const ScriptedShell::Message &m = shell.messages.constFirst();
    QCOMPARE(m.icon, Shell::Icon::Stop);
    QCOMPARE(m.text, QStringLiteral("无法写入设置文件 %1：%2\n设置未能保存。").arg(ini.FileName(), ini.ErrorString()));
    // A new opening that fails again says so again; one that fails nothing says nothing.
    IniFile again(ini.FileName());
    QVERIFY(!again.WriteInteger(zw(), QStringLiteral("Count"), 0));
    QVERIFY(!SettingsFile::reportWriteFailure(again));
    QCOMPARE(shell.messages.size(), 2);
    IniFile fine(env.dir() + QStringLiteral("/bin/other.INI"));
    QVERIFY(OptionLists::save(fine, zw(), {}));
    QVERIFY(SettingsFile::reportWriteFailure(fine));
    QCOMPARE(shell.messages.size(), 2);
}

void tst_OptionLists::longListKeptWhole()
{
    // No cut at some length: what saving writes, loading gives back, and saving that again
    // writes the same file.
    TestEnv env(false);
    QStringList items;
    // The 1500 items exceed the 1000-place reach tested in load_data, but every key is present, so
    // nothing may be cut.
    for (int i = 0; i < 1500; ++i)
        items.append(QStringLiteral("职务%1").arg(i));
    {
        IniFile ini(env.iniPath());
        QVERIFY(OptionLists::save(ini, zw(), items));
    }
    const QByteArray saved = env.readIni();
    IniFile ini(env.iniPath());
    const QStringList loaded = OptionLists::load(ini, zw());
    QCOMPARE(loaded, items);
    QVERIFY(OptionLists::save(ini, zw(), loaded));
    QCOMPARE(env.readIni(), saved);
}

void tst_OptionLists::untouchedListKeepsItsBytes_data()
{
    QTest::addColumn<QByteArray>("item");
    // The literal is split because a hex escape takes in all hex digits that follow; unsplit, the
    // 100 would become part of the escape.
    QTest::newRow("euro sign 0x80") << QByteArray("\x80" "100");
    QTest::newRow("invalid bytes FF FE") << QByteArray("\xff\xfe");
    QTest::newRow("lone lead byte at the end") << QByteArray("\xbe\xad\xc0");
    QTest::newRow("A2 E3, no character of code page 936") << QByteArray("\xa2\xe3" "x");
    QTest::newRow("lead byte before ASCII") << QByteArray("\xb9" "a=b");
    QTest::newRow("four-byte GB18030") << QByteArray("\x95\x32\x82\x36");
    QTest::newRow("cut four-byte sequence") << QByteArray("\x95\x32\x82");
}

void tst_OptionLists::untouchedListKeepsItsBytes()
{
    // The settings dialog's 确认 saves what it loaded: a list nobody touched keeps its bytes.
    QFETCH(QByteArray, item);
    TestEnv env(false);
    // The item's bytes are spliced in raw, since encoding text could not produce the invalid
    // sequences.
    const QByteArray file = gbk(QStringLiteral("[职务]\r\nCount=3\r\n0=经理\r\n1=")) + item
                            + gbk(QStringLiteral("\r\n2=业务员\r\n"));
    env.writeIni(file);
    IniFile ini(env.iniPath());
    const QStringList loaded = OptionLists::load(ini, zw());
    // A cut sequence stands right before the line end, so this checks that it has not cost the
    // list an item before the save is judged.
    QCOMPARE(loaded.size(), 3);
    QVERIFY(OptionLists::save(ini, zw(), loaded));
    QCOMPARE(env.readIni(), file);
}

// The .moc include below is needed because the Q_OBJECT class is declared in a .cpp file; without
// it the program does not link.
QTEST_MAIN(tst_OptionLists)
#include "tst_optionlists.moc"
