// The application object and start-up: errors that escape a command are shown and the
// program goes on; the long-lived objects and their end.
#include "AppTest.h"

#include "app/Frm_about.h"
#include "app/Startup.h"
#include "app/Frm_main.h"
#include "data/Datamodule.h"
#include "find/Frm_queryarea.h"
#include "find/Frm_unitlist.h"
#include "platform/db/DataError.h"
#include "reports/Frm_report.h"
#include "reports/QRkhlist.h"
#include "reports/QRkhnews.h"
#include "reports/QRkhnews1.h"
#include "common/DialogDriver.h"

#include <QAction>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// What a real command does wrong: asks the unit table for a column it does not have.
void readMissingColumn()
{
    DataMod->Tab1->FieldByName(QStringLiteral("没有这一列")).AsString();
}

QString missingColumnText()
{
    try {
        readMissingColumn();
    } catch (const DataError &e) {
        return e.text();
    }
    return QString();
}

} // namespace

class tst_Application : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        QVERIFY(!frmMain);
        QVERIFY(!DataMod);
        QVERIFY2(noTopLevelLeft(), leftOver());
    }

    void errorInAHandlerIsShown_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("data error") << 0 << QString(); // the data layer's own text
        QTest::newRow("standard exception") << 1 << QStringLiteral("磁盘已满");
        QTest::newRow("something else") << 2 << QString();
        // Not the library's English "std::bad_alloc".
        QTest::newRow("out of memory") << 3 << QStringLiteral("内存不足，这一步没有做完。请关闭其他程序后再试。");
    }

    void errorInAHandlerIsShown()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        TestProgram program;
        QVERIFY(program.startProgram());
        if (kind == 0)
            text = missingColumnText();
        QVERIFY(kind != 0 || !text.isEmpty());

        // The error box, for each of the two runs of the command.
        program.shell.messageAnswers << QMessageBox::Ok << QMessageBox::Ok;
        QPushButton command(QStringLiteral("命令"), frmMain);
        command.show();
        int ran = 0;
        connect(&command, &QPushButton::clicked, [&] {
            ++ran;
            if (kind == 0)
                readMissingColumn();
            else if (kind == 1)
                throw std::runtime_error(text.toStdString());
            else if (kind == 3)
                throw std::bad_alloc();
            else
                throw 42;
        });

        QTest::mouseClick(&command, Qt::LeftButton);

        QCOMPARE(ran, 1);
        QCOMPARE(program.shell.messages.size(), 1);
        const ScriptedShell::Message &m = program.shell.messages.constFirst();
        QCOMPARE(m.caption, QStringLiteral("Orvane客户管理系统"));
        QCOMPARE(m.icon, Shell::Icon::Stop);
        QCOMPARE(m.text, text);
        QCOMPARE(m.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

        // The program goes on: the same command again, and a view switch.
        QTest::mouseClick(&command, Qt::LeftButton);
        QCOMPARE(ran, 2);
        QCOMPARE(program.shell.messages.size(), 2);
        frmMain->N15->trigger();
        QVERIFY(frmUnitList);
        QVERIFY(frmUnitList->isVisible());
    }

    void errorFromAMenuItemIsShown()
    {
        TestProgram program;
        QVERIFY(program.startProgram());
        // A command behind a menu item, chosen by keyboard the way a person does.
        QAction *extra = frmMain->N8->addAction(QStringLiteral("坏命令(&B)"));
        connect(extra, &QAction::triggered, [] { readMissingColumn(); });
        program.shell.messageAnswers << QMessageBox::Ok;
        frmMain->N8->popup(QPoint(0, 0));
        QVERIFY(frmMain->N8->isVisible());
        QTest::keyClick(frmMain->N8, Qt::Key_B);

        QCOMPARE(program.shell.messageTexts(), QStringList{missingColumnText()});
        QVERIFY(!frmMain->N8->isVisible());
        // The menu still works afterwards.
        frmMain->N15->trigger();
        QVERIFY(frmUnitList);
    }

    void errorInsideAModalDialogIsShownThere()
    {
        TestProgram program;
        QVERIFY(program.startProgram());
        bool stillOpen = false;
        bool closed = false;
        program.shell.messageAnswers << QMessageBox::Ok;
        // While the About box's own loop runs, a queued command fails; the box stays and
        // then closes normally.
        DialogDriver aboutBox("TfrmAbout", [&](QWidget *w) {
            auto *about = static_cast<TfrmAbout *>(w);
            QTimer::singleShot(0, about, [] { readMissingColumn(); });
            QTimer::singleShot(0, about, [&, about] {
                stillOpen = about->isVisible() && QApplication::activeModalWidget() == about;
                QTest::mouseClick(about->Button1, Qt::LeftButton);
                closed = !about->isVisible();
            });
        });
        QTest::mouseClick(frmMain->ToolButton11, Qt::LeftButton);
        QVERIFY2(aboutBox.ran(), aboutBox.why());

        QCOMPARE(program.shell.messageTexts(), QStringList{missingColumnText()});
        QCOMPARE(program.shell.messages.constFirst().icon, Shell::Icon::Stop);
        QVERIFY(stillOpen);
        QVERIFY(closed);
        QVERIFY(frmMain->findChildren<TfrmAbout *>().isEmpty());
        QVERIFY(frmMain->isVisible());
    }

    void startsWithoutDatabase()
    {
        TestProgram program(TestProgram::File::Missing);
        program.shell.messageAnswers << QMessageBox::Ok; // the database that cannot be opened
        QVERIFY(program.startProgram());

        QCOMPARE(program.shell.messages.size(), 1);
        const ScriptedShell::Message &m = program.shell.messages.constFirst();
        QCOMPARE(m.caption, QStringLiteral("Orvane客户管理系统"));
        QCOMPARE(m.icon, Shell::Icon::Stop);
        QVERIFY(!m.text.isEmpty());
        QVERIFY(DataMod);
        QVERIFY(!DataMod->ADOCn->Connected());
        QVERIFY(!DataMod->Tab1->Active());
        // The rest of start-up went on.
        QVERIFY(frmReport && QRkhlist && QRkhnews1 && QRkhnews);
        QVERIFY(frmMain->isVisible());
        QVERIFY(frmQueryArea);
        QVERIFY(frmMain->N14->isChecked());
        frmMain->N15->trigger();
        QVERIFY(frmUnitList);
        frmMain->N14->trigger();
        QVERIFY(frmQueryArea);
        QCOMPARE(program.shell.messages.size(), 1);
    }

    // Team mode with a server that cannot be reached: one message that says where it looked,
    // never the password, and the program goes on as it does without a database; the file
    // beside the program is not used instead.
    void startsWithoutServer()
    {
        TestProgram program;
        program.db().addUnit(QStringLiteral("本地单位"));
        program.writeSettings(QStringLiteral("[Database]\r\nConnection=host=/nonexistent port=5999 dbname=客户 "
                                             "user=zhang password=geheim\r\n"));
        program.shell.messageAnswers << QMessageBox::Ok;
        QVERIFY(program.startProgram());

        QCOMPARE(program.shell.messages.size(), 1);
        const QString text = program.shell.messages.constFirst().text;
        for (const QString &part : {QStringLiteral("主机 /nonexistent"), QStringLiteral("端口 5999"), QStringLiteral("数据库 客户")})
            QVERIFY2(text.contains(part), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("geheim")), qPrintable(text));
        QVERIFY(DataMod->ADOCn->OnServer());
        QVERIFY(!DataMod->ADOCn->Connected());
        QVERIFY(!DataMod->Tab1->Active());
        QVERIFY(frmMain->isVisible());
        QVERIFY(frmQueryArea);
        QCOMPARE(program.shell.messages.size(), 1);
    }

    // Qt's standard texts come in Chinese like the rest of the program.
    void qtDialogTextsAreChinese()
    {
        QVERIFY2(QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_zh_CN.qm")),
                 "Qt's translations are not installed (qt6-translations-l10n)");
        TestProgram program;
        QVERIFY(program.startProgram());
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
        // Starting again does not stack a second copy.
        initialiseApplication(*Application::orvane());
        QCOMPARE(Application::orvane()->findChildren<QTranslator *>().size(), 1);
    }

    void startsWithDatabase()
    {
        TestProgram program;
        QVERIFY(program.startProgram());
        QVERIFY(program.shell.messages.isEmpty());
        QVERIFY(DataMod->ADOCn->Connected());
        QVERIFY(DataMod->Tab1->Active());
        QVERIFY(!DataMod->Tab1->Filtered());
        QVERIFY(frmReport);
        QVERIFY(!frmReport->isVisible());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void endDestroysLastCreatedFirst_data()
    {
        QTest::addColumn<QString>("view");
        QTest::newRow("map") << "map";
        QTest::newRow("list") << "list";
    }

    void endDestroysLastCreatedFirst()
    {
        QFETCH(QString, view);
        auto program = std::make_unique<TestProgram>();
        QVERIFY(program->startProgram());
        // A few switches first: only the child window of the end is left to destroy.
        frmMain->N15->trigger();
        frmMain->N14->trigger();
        if (view == QStringLiteral("list"))
            frmMain->N15->trigger();

        QStringList order;
        bool dataOpenForChild = false;
        QObject *child = view == QStringLiteral("list") ? static_cast<QObject *>(frmUnitList) : frmQueryArea;
        QVERIFY(child);
        connect(child, &QObject::destroyed, [&] {
            order << QStringLiteral("child");
            dataOpenForChild = DataMod && DataMod->Tab1->Active();
        });
        const QList<QPair<QObject *, QString>> named{
            {frmMain, QStringLiteral("frmMain")},   {DataMod, QStringLiteral("DataMod")},
            {frmReport, QStringLiteral("frmReport")}, {QRkhlist, QStringLiteral("QRkhlist")},
            {QRkhnews1, QStringLiteral("QRkhnews1")}, {QRkhnews, QStringLiteral("QRkhnews")},
        };
        for (const auto &[object, name] : named)
            connect(object, &QObject::destroyed, [&order, name] { order << name; });

        program.reset();

        QCOMPARE(order, (QStringList{QStringLiteral("child"), QStringLiteral("QRkhnews"),
                                     QStringLiteral("QRkhnews1"), QStringLiteral("QRkhlist"),
                                     QStringLiteral("frmReport"), QStringLiteral("DataMod"),
                                     QStringLiteral("frmMain")}));
        QVERIFY2(dataOpenForChild, "the child window goes while the data module is still open");
        QVERIFY(!frmQueryArea && !frmUnitList && !frmReport && !QRkhlist && !QRkhnews1 && !QRkhnews);
    }
};

ORVANE_APP_TEST_MAIN(tst_Application)
#include "tst_application.moc"
