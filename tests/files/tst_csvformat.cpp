// Reading CSV files as spreadsheets and people write them, and writing them for Excel.

#include "files/CsvFormat.h"

#include <QStringEncoder>
#include <QtTest>

using CsvFormat::Encoding;

namespace {

// GB18030 encodes the characters GBK has in the same two bytes, so its encoder also stands in for
// a GBK file. The name is looked up at run time, so the Qt in use must support that encoding.
QByteArray gbk(const QString &text)
{
    QStringEncoder enc("GB18030");
    return enc.encode(text);
}

QByteArray utf16le(const QString &text)
{
    QStringEncoder enc(QStringConverter::Utf16LE);
    // The mark is added by hand because QStringEncoder writes none unless asked with a flag.
    return QByteArray("\xFF\xFE", 2) + QByteArray(enc.encode(text));
}

using Rows = QList<QStringList>;

// For text the encoding is known to hold. QVERIFY cannot be used here, since it returns without a
// value on failure, so qFatal ends the whole run instead.
QByteArray encoded(const QString &text, Encoding e)
{
    QByteArray out;
    if (!CsvEncoding::encode(text, e, &out))
        qFatal("cannot encode");
    return out;
}

// Drops the line numbers, so that a test can compare the text alone; tests that care about
// Row::line check it separately.
Rows fieldsOf(const CsvFormat::Table &t)
{
    Rows out;
    for (const CsvFormat::Row &r : t.rows)
        out << r.fields;
    return out;
}

} // namespace

// Lets Encoding be a test data column, which passes through QVariant. The macro specialises a Qt
// template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(CsvFormat::Encoding)

class tst_CsvFormat : public QObject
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
        // The mark must not end up in the first field: the header is expected as plain 客户名称.
        QTest::newRow("UTF-8 with BOM") << (QByteArray("\xEF\xBB\xBF") + QStringLiteral("客户名称,电话\r\n甲公司,010-1234\r\n").toUtf8())
                                        << Encoding::Utf8Bom << QStringLiteral(",")
                                        << Rows{{"客户名称", "电话"}, {"甲公司", "010-1234"}};
        // The second line holds one semicolon and one comma, so it cannot settle the separator by
        // count; the header, with a semicolon alone, can. The unquoted comma then stays in the
        // field.
        QTest::newRow("semicolon, no BOM") << QStringLiteral("单位名称;地址\n甲,乙公司;北京\n").toUtf8() << Encoding::Utf8
                                           << QStringLiteral(";") << Rows{{"单位名称", "地址"}, {"甲,乙公司", "北京"}};
        // The last record has no line break after it and still counts.
        QTest::newRow("tab") << QStringLiteral("单位名称\t地址\n甲\t北京").toUtf8() << Encoding::Utf8 << QStringLiteral("\t")
                             << Rows{{"单位名称", "地址"}, {"甲", "北京"}};
        QTest::newRow("UTF-16 LE") << utf16le(QStringLiteral("单位名称,地址\r\n甲,北京\r\n")) << Encoding::Utf16LE
                                   << QStringLiteral(",") << Rows{{"单位名称", "地址"}, {"甲", "北京"}};
        // The CR LF inside the quotes is kept as it is, not turned into LF, and the comma ending
        // the last line gives an empty second field.
        QTest::newRow("line break in a field") << QStringLiteral("单位名称,地址\r\n甲,\"第一行\r\n第二行\"\r\n乙,\r\n").toUtf8()
                                               << Encoding::Utf8 << QStringLiteral(",")
                                               << Rows{{"单位名称", "地址"}, {"甲", "第一行\r\n第二行"}, {"乙", ""}};
        // CR, CR LF and LF each end a line, even when mixed in one file. The empty lines between
        // give no rows, and with one column the separator is reported as a comma.
        QTest::newRow("blank lines, lone CR") << QStringLiteral("单位名称\r\r\n\n甲\r乙").toUtf8() << Encoding::Utf8
                                              << QStringLiteral(",") << Rows{{"单位名称"}, {"甲"}, {"乙"}};
        // As LibreOffice, iconv and Python write GB18030: the euro sign as A2 E3, beside 0x80.
        QTest::newRow("€ in GB18030 as A2 E3 and 0x80") << QByteArray("\xb5\xa5\xce\xbb\xc3\xfb\xb3\xc6\r\n\xa2\xe3,\x80\r\n")
                                                       << Encoding::Gb18030 << QStringLiteral(",")
                                                       << Rows{{"单位名称"}, {QStringLiteral("€"), QStringLiteral("€")}};
        // U+FEFF is a mark at the very start of a file; here it opens the second line and is data.
        QTest::newRow("U+FEFF inside, kept") << QStringLiteral("a\n\uFEFFb\n").toUtf8() << Encoding::Utf8 << QStringLiteral(",")
                                             << Rows{{"a"}, {QStringLiteral("\uFEFFb")}};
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
        // The error is compared first, so that a refused file shows the reader's own message
        // instead of a difference in rows.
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
        // The length is given because the bytes contain NULs, at which the constructor would
        // otherwise stop.
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << QStringLiteral("不是文本文件");
        QTest::newRow("unterminated quote") << QByteArray("a,b\n1,2\n3,\"open\nstill open\n") << QStringLiteral("第 3 行");
        // FF FE is a UTF-16 mark at the start of a file, but not here after the first line.
        QTest::newRow("no encoding fits") << QByteArray("a,b\n\xff\xfe\xff,1\n").mid(0) << QStringLiteral("无法识别");
        // GB18030 reads further than UTF-8 (which stops at the first 0xB5): line 3, byte 11.
        QTest::newRow("GBK, then a byte neither has") << (gbk(QStringLiteral("单位\n甲\n")) + QByteArray("ab\xff\n"))
                                                      << QStringLiteral("按 GB18030 读，第 3 行（从文件开头数第 11 个字节）");
        // Bytes are counted from 1, and a cut character is reported at its first byte: 2 for the
        // first line, 4 for the second and 2 for "b," put E7 at 9. GB18030 would already stop at
        // byte 5, B2 before a line break, so the message speaks of UTF-8.
        QTest::newRow("UTF-8, then a cut character") << QByteArray("a\n\xe7\x94\xb2\nb,\xe7\x94")
                                                    << QStringLiteral("按 UTF-8 读，第 3 行（从文件开头数第 9 个字节）");
        // The mark's three bytes count in the position: 3 + 2 + 2 + 1 put 0x80 at 9. The literal
        // is split because "\xBFa" would be read as one longer hex escape.
        QTest::newRow("BOM UTF-8 with a stray byte") << QByteArray("\xEF\xBB\xBF" "a\nb\nc\x80\n")
                                                     << QStringLiteral("文件开头标明是 UTF-8 编码，但第 3 行（从文件开头数第 9 个字节）");
        // 3D D8 is a high surrogate, followed by the letter a instead of its low half. The mark
        // and four characters take 10 bytes, so it starts at 11.
        QTest::newRow("UTF-16 with half a pair") << (utf16le(QStringLiteral("a\nb\n")) + QByteArray("\x3d\xd8" "a\0", 4))
                                                 << QStringLiteral("第 3 行（从文件开头数第 11 个字节）");
        // 2 << 20 is 2097152 characters, twice the limit of 1048576 the message names.
        QTest::newRow("a 2 MB field") << (QByteArray("a\n\"") + QByteArray(2 << 20, 'x') + "\"\n") << QStringLiteral("超过 1048576 个字符");
        // The limit holds without quotes too, and the message gives the line of the field.
        QTest::newRow("a 2 MB unquoted field") << (QByteArray("a\nb\n") + QByteArray(2 << 20, 'x')) << QStringLiteral("第 3 行");
    }

    void refuses()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, says);
        const CsvFormat::Table t = CsvFormat::read(bytes);
        QVERIFY2(t.error.contains(says), qPrintable(t.error));
        // A refused file gives no rows at all, not even the good ones before the fault.
        QVERIFY(t.rows.isEmpty());
    }

    // Pieces of the file meet in the middle of characters, quotes and CR LF: the records are
    // those of the whole.
    void readsAcrossPieces_data()
    {
        QTest::addColumn<Encoding>("encoding");
        QTest::newRow("UTF-8") << Encoding::Utf8;
        QTest::newRow("GB18030") << Encoding::Gb18030;
        QTest::newRow("UTF-16 LE") << Encoding::Utf16LE;
    }

    void readsAcrossPieces()
    {
        QFETCH(Encoding, encoding);
        Rows rows{{"单位名称", "备注"}};
        QString text = CsvFormat::record(rows.first());
        int line = 2;
        QList<int> lines{1};
        for (int i = 0; text.size() < 3 * 1024 * 1024; ++i) {
            const bool twoLines = i % 7 != 0;
            // The emoji and 𠀀 take four bytes in UTF-8 and GB18030 and a surrogate pair in UTF-16,
            // so each can be cut at several places.
            const QStringList r{QStringLiteral("😀𠀀公司%1").arg(i), twoLines ? QStringLiteral("€,\"引\"\r\n换行%1").arg(i) : QString()};
            rows << r;
            // Stored before line moves on, since a record is known by its first line.
            lines << line;
            line += twoLines ? 2 : 1;
            text += CsvFormat::record(r);
        }
        QByteArray bytes;
        if (encoding == Encoding::Utf16LE)
            bytes = utf16le(text);
        else
            QVERIFY(CsvEncoding::encode(text, encoding, &bytes));
        const CsvFormat::Table t = CsvFormat::read(bytes);
        QCOMPARE(t.error, QString());
        QCOMPARE(t.encoding, encoding);
        QCOMPARE(fieldsOf(t), rows);
        QList<int> read;
        for (const CsvFormat::Row &r : t.rows)
            read << r.line;
        QCOMPARE(read, lines);
    }

    // A text a spreadsheet would run gets a ' in front, and the import takes exactly that off.
    void neutralises_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("formula") << "=1+1" << "'=1+1";
        QTest::newRow("DDE") << "=cmd|' /C calc'!A0" << "'=cmd|' /C calc'!A0";
        QTest::newRow("plus") << "+86 10 1234" << "'+86 10 1234";
        QTest::newRow("minus") << "-5" << "'-5";
        QTest::newRow("at") << "@SUM(A1)" << "'@SUM(A1)";
        QTest::newRow("tab") << "\tx" << "'\tx";
        QTest::newRow("CR") << "\rx" << "'\rx";
        // Without a second quote this would be written just like "=1", and the import would take
        // off a quote that belongs to the text.
        QTest::newRow("quote before a formula") << "'=1" << "''=1";
        QTest::newRow("quotes before a formula") << "''-1" << "'''-1";
        // No formula character follows the quote, so nothing is added, and restored() must leave
        // the quote alone.
        QTest::newRow("a quote alone stays") << "'abc" << "'abc";
        QTest::newRow("plain") << "013900001111" << "013900001111";
        QTest::newRow("formula character later") << "a=b" << "a=b";
        QTest::newRow("empty") << "" << "";
    }

    void neutralises()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        QCOMPARE(CsvFormat::neutralised(text), written);
        // The way back is checked on the same rows, including those where writing changed nothing.
        QCOMPARE(CsvFormat::restored(written), text);
    }

    // Code page 936 holds neither four-byte GB18030 characters nor those GBK has only as
    // private-use codes; GB18030 and UTF-8 hold them all.
    void exportEncodingsHoldWhatTheyCan_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("gbk");
        QTest::newRow("CJK, €, em dash") << "单位€——" << true;
        QTest::newRow("emoji") << "😀" << false;
        QTest::newRow("extension B") << "𠀀" << false;
        // U+3400 is a single UTF-16 unit, so looking for surrogates is not enough to find what
        // code page 936 lacks.
        QTest::newRow("extension A, four bytes") << "㐀" << false;
        QTest::newRow("radical GB18030 gave FE50") << "⺁" << false;
        QTest::newRow("U+FEFF") << QString(QChar(0xFEFF)) << false;
    }

    void exportEncodingsHoldWhatTheyCan()
    {
        QFETCH(QString, text);
        // Hides the gbk() helper inside this test; it says whether code page 936 can hold the
        // text.
        QFETCH(bool, gbk);
        QByteArray out;
        QCOMPARE(CsvEncoding::encode(text, Encoding::Cp936, &out), gbk);
        for (const Encoding e : {Encoding::Gb18030, Encoding::Utf8Bom}) {
            QByteArray bytes;
            QVERIFY(CsvEncoding::encode(text, e, &bytes));
            // The line "a" in front puts the text in the second row, so that U+FEFF is read as
            // data. value(1) gives an empty row if the read failed, which fails the comparison
            // instead of stopping on an index out of range.
            QCOMPARE(CsvFormat::read(CsvFormat::byteOrderMark(e) + "a\n" + bytes).rows.value(1).fields, QStringList{text});
        }
    }

    void writesForExcel()
    {
        // Fields with a separator, a quote or a line break are quoted, with inner quotes doubled.
        // The empty last field leaves just its comma, and the record ends in CR LF.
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
        // Long digits with leading zeros must stay text, and spaces at both ends must not be
        // trimmed.
        const Rows rows{{"单位名称", "备注"},
                        {"甲,乙", "\"引号\"\r\n换行"},
                        {QStringLiteral("€ 😀 𠀀"), "0001234567890123456"},
                        {"  前后空格  ", ""}};
        QString text;
        for (const QStringList &r : rows)
            text += CsvFormat::record(r);
        const CsvFormat::Table t = CsvFormat::read(CsvFormat::byteOrderMark(encoding) + encoded(text, encoding));
        QCOMPARE(t.error, QString());
        // Utf8Bom has to come back as itself, not as Utf8, which the reader reports for files
        // without the mark.
        QCOMPARE(t.encoding, encoding);
        QCOMPARE(fieldsOf(t), rows);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include has to follow because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_CsvFormat)
#include "tst_csvformat.moc"
