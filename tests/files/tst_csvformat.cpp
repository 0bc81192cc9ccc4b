// Reading CSV files as spreadsheets and people write them, and writing them for Excel.

#include "files/CsvFormat.h"

#include <QStringEncoder>
#include <QtTest>

using CsvFormat::Encoding;

namespace {

QByteArray gbk(const QString &text)
{
    QStringEncoder enc("GB18030");
    return enc.encode(text);
}

QByteArray utf16le(const QString &text)
{
    QStringEncoder enc(QStringConverter::Utf16LE);
    return QByteArray("\xFF\xFE", 2) + QByteArray(enc.encode(text));
}

using Rows = QList<QStringList>;

QByteArray encoded(const QString &text, Encoding e)
{
    QByteArray out;
    if (!CsvEncoding::encode(text, e, &out))
        qFatal("cannot encode");
    return out;
}

Rows fieldsOf(const CsvFormat::Table &t)
{
    Rows out;
    for (const CsvFormat::Row &r : t.rows)
        out << r.fields;
    return out;
}

} // namespace

Q_DECLARE_METATYPE(CsvFormat::Encoding)

class TestCsvFormat : public QObject
{
    Q_OBJECT

private slots:
    void reads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Encoding>("encoding");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<Rows>("rows");

        // As Excel saves "CSV (逗号分隔)" on a Chinese Windows: GBK, CRLF, quotes only where needed.
        QTest::newRow("Excel GBK") << gbk(QStringLiteral("单位名称,地址,账号\r\n\"华北,东方公司\",北京市,0622200001234567890\r\n乙公司,\"上海\"\"浦东\"\"\",\r\n"))
                                   << Encoding::Gb18030 << QStringLiteral(",")
                                   << Rows{{"单位名称", "地址", "账号"},
                                           {"华北,东方公司", "北京市", "0622200001234567890"},
                                           {"乙公司", "上海\"浦东\"", ""}};
        QTest::newRow("UTF-8 with BOM") << (QByteArray("\xEF\xBB\xBF") + QStringLiteral("客户名称,电话\r\n甲公司,010-1234\r\n").toUtf8())
                                        << Encoding::Utf8Bom << QStringLiteral(",")
                                        << Rows{{"客户名称", "电话"}, {"甲公司", "010-1234"}};
        QTest::newRow("semicolon, no BOM") << QStringLiteral("单位名称;地址\n甲,乙公司;北京\n").toUtf8() << Encoding::Utf8
                                           << QStringLiteral(";") << Rows{{"单位名称", "地址"}, {"甲,乙公司", "北京"}};
        QTest::newRow("tab") << QStringLiteral("单位名称\t地址\n甲\t北京").toUtf8() << Encoding::Utf8 << QStringLiteral("\t")
                             << Rows{{"单位名称", "地址"}, {"甲", "北京"}};
        QTest::newRow("UTF-16 LE") << utf16le(QStringLiteral("单位名称,地址\r\n甲,北京\r\n")) << Encoding::Utf16LE
                                   << QStringLiteral(",") << Rows{{"单位名称", "地址"}, {"甲", "北京"}};
        QTest::newRow("line break in a field") << QStringLiteral("单位名称,地址\r\n甲,\"第一行\r\n第二行\"\r\n乙,\r\n").toUtf8()
                                               << Encoding::Utf8 << QStringLiteral(",")
                                               << Rows{{"单位名称", "地址"}, {"甲", "第一行\r\n第二行"}, {"乙", ""}};
        QTest::newRow("blank lines, lone CR") << QStringLiteral("单位名称\r\r\n\n甲\r乙").toUtf8() << Encoding::Utf8
                                              << QStringLiteral(",") << Rows{{"单位名称"}, {"甲"}, {"乙"}};
        QTest::newRow("€ in GBK as 0x80") << QByteArray("\xb5\xa5\xce\xbb\xc3\xfb\xb3\xc6\r\n\x80\r\n")
                                          << Encoding::Gb18030 << QStringLiteral(",")
                                          << Rows{{"单位名称"}, {QStringLiteral("€")}};
    }

    void reads()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Encoding, encoding);
        QFETCH(QString, separator);
        QFETCH(Rows, rows);
        const CsvFormat::Table t = CsvFormat::read(bytes);
        QCOMPARE(t.error, QString());
        QCOMPARE(t.encoding, encoding);
        QCOMPARE(QString(t.separator), separator);
        QCOMPARE(fieldsOf(t), rows);
    }

    void lineNumbersCountBreaksInsideQuotes()
    {
        const CsvFormat::Table t = CsvFormat::read(QByteArray("a\n\"x\ny\"\nz\n"));
        QCOMPARE(t.rows.size(), 3);
        QCOMPARE(t.rows.at(1).line, 2);
        QCOMPARE(t.rows.at(2).line, 4);
    }

    void refuses_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("says");
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << QStringLiteral("不是文本文件");
        QTest::newRow("unterminated quote") << QByteArray("a,b\n1,2\n3,\"open\nstill open\n") << QStringLiteral("第 3 行");
        QTest::newRow("no encoding fits") << QByteArray("a,b\n\xff\xfe\xff,1\n").mid(0) << QStringLiteral("无法识别");
        QTest::newRow("a 2 MB field") << (QByteArray("a\n\"") + QByteArray(2 << 20, 'x') + "\"\n") << QStringLiteral("超过 1048576 个字符");
        QTest::newRow("a 2 MB unquoted field") << (QByteArray("a\nb\n") + QByteArray(2 << 20, 'x')) << QStringLiteral("第 3 行");
    }

    void refuses()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, says);
        const CsvFormat::Table t = CsvFormat::read(bytes);
        QVERIFY2(t.error.contains(says), qPrintable(t.error));
        QVERIFY(t.rows.isEmpty());
    }

    void writesForExcel()
    {
        QCOMPARE(CsvFormat::record({QStringLiteral("甲"), QStringLiteral("a,b"), QStringLiteral("say \"hi\""),
                                    QStringLiteral("two\nlines"), QString()}),
                 QStringLiteral("甲,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\r\n"));
        QCOMPARE(CsvFormat::byteOrderMark(Encoding::Utf8Bom), QByteArray("\xEF\xBB\xBF"));
        // The euro sign as each named encoding has it.
        QCOMPARE(encoded(QStringLiteral("单位€"), Encoding::Gb18030), QByteArray("\xb5\xa5\xce\xbb\xa2\xe3"));
        QCOMPARE(encoded(QStringLiteral("单位€"), Encoding::Cp936), QByteArray("\xb5\xa5\xce\xbb\x80"));
    }

    // Whatever is written reads back the same, in both export encodings.
    void roundTrip_data()
    {
        QTest::addColumn<Encoding>("encoding");
        QTest::newRow("UTF-8") << Encoding::Utf8Bom;
        QTest::newRow("GB18030") << Encoding::Gb18030;
    }

    void roundTrip()
    {
        QFETCH(Encoding, encoding);
        const Rows rows{{"单位名称", "备注"},
                        {"甲,乙", "\"引号\"\r\n换行"},
                        {QStringLiteral("€ 😀 𠀀"), "0001234567890123456"},
                        {"  前后空格  ", ""}};
        QString text;
        for (const QStringList &r : rows)
            text += CsvFormat::record(r);
        const CsvFormat::Table t = CsvFormat::read(CsvFormat::byteOrderMark(encoding) + encoded(text, encoding));
        QCOMPARE(t.error, QString());
        QCOMPARE(t.encoding, encoding);
        QCOMPARE(fieldsOf(t), rows);
    }
};

QTEST_GUILESS_MAIN(TestCsvFormat)
#include "tst_csvformat.moc"
