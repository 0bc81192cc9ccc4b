// Two people on one unit at the same time: what a colleague saved after our dialog read the
// unit is never replaced without a word, and a connection cut while a dialog is open saves
// nothing of it. Always on the PostgreSQL test server (ORVANE_PG_TEST).
#include "EditHelpers.h"
#include "TeamSessions.h"

#include "app/AppTest.h"

#include "edit/EntryCommand.h"
#include "edit/Frm_inputdata.h"
#include "edit/Frm_usedetail.h"
#include "edit/Frm_visit.h"
#include "edit/Frm_visitdetail.h"
#include "edit/OpenUnit.h"
#include "platform/widgets/DBEdit.h"
#include "platform/widgets/DBMemo.h"

#include <QGroupBox>
#include <QPushButton>
#include <QToolButton>

namespace {

// What we do in the dialog; the last step is the one that writes (确认, unless it says).
enum class Edit {
    UnitPhone,    // 单位详细信息: 电话 retyped
    SalePrice,    // its sale's 价格, in the sale record dialog
    VisitSummary, // its visit's 拜访小结, in the visit record dialog
    NewSale,      // a sale added
    DeleteSale,   // its sale deleted (删除 writes)
    WalkPhone,    // 单位基本信息输入 opened on 甲: 下一条, 电话 retyped
    WalkPhoneOn,  // the same, then 下一条 again (which writes)
    WalkPhoneIntoSales, // the same, then into the sales grid (which writes, and tells nothing)
};

struct Units
{
    explicit Units(SqlFile &db)
    {
        first = db.addUnit(QStringLiteral("甲"));
        unit = db.addUnit({{QStringLiteral("单位名称"), QStringLiteral("乙")}, {QStringLiteral("电话"), QStringLiteral("028-1")}});
        visit = db.addVisit(unit, QStringLiteral("2024-01-05"), QStringLiteral("好"), QStringLiteral("初访"));
        sale = db.addSale(unit, QStringLiteral("螺丝"), QStringLiteral("1.5"));
        last = db.addUnit(QStringLiteral("丙"));
    }
    // The IDs put into a statement's text.
    QString with(QString sql) const
    {
        return sql.replace(QStringLiteral("%unit"), QString::number(unit))
            .replace(QStringLiteral("%sale"), QString::number(sale))
            .replace(QStringLiteral("%visit"), QString::number(visit));
    }
    qint64 first, unit, visit, sale, last;
};

bool onEntryDialog(Edit edit)
{
    return edit == Edit::WalkPhone || edit == Edit::WalkPhoneOn || edit == Edit::WalkPhoneIntoSales;
}

template<typename Record>
[[nodiscard]] bool inRecord(DBGrid *grid, int row, const std::function<void(Record *)> &type)
{
    const auto record = whenDialog<Record>([&](Record *r) {
        type(r);
        QTest::mouseClick(named<QPushButton>(r, "Button1"), Qt::LeftButton);
    });
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, row, 0));
    return record.ran();
}

// Our edit in the detail dialog, up to the click that writes.
[[nodiscard]] bool editDetail(TfrmVisit *d, Edit edit)
{
    switch (edit) {
    case Edit::UnitPhone:
        retype(d->DBEdit5, QStringLiteral("028-9"));
        break;
    case Edit::SalePrice:
        if (!inRecord<TfrmUseDetail>(d->DBGrid2, 0, [](TfrmUseDetail *r) { retype(r->DBEdit2, QStringLiteral("1.8")); }))
            return false;
        break;
    case Edit::VisitSummary:
        // The visit page put in place without its slide, which only costs time here.
        d->GroupBox2->move(TfrmVisit::pageInLeft, d->GroupBox2->y());
        d->GroupBox2->show();
        if (!inRecord<TfrmVisitDetail>(d->DBGrid1, 0, [](TfrmVisitDetail *r) {
                r->DBMemo1->setFocus();
                r->DBMemo1->selectAll();
                Typing::keys(r->DBMemo1, QStringLiteral("我写的"));
            }))
            return false;
        break;
    case Edit::NewSale:
        QTest::mouseClick(d->Button7, Qt::LeftButton);
        if (!inRecord<TfrmUseDetail>(d->DBGrid2, 1, [](TfrmUseDetail *r) { retype(r->DBEdit1, QStringLiteral("垫圈")); }))
            return false;
        break;
    case Edit::DeleteSale:
        QTest::mouseClick(d->DBGrid2->viewport(), Qt::LeftButton, {}, cellCentre(d->DBGrid2, 0, 1));
        QTest::mouseClick(d->Button8, Qt::LeftButton);
        return true;
    default:
        return false;
    }
    QTest::mouseClick(d->Button5, Qt::LeftButton);
    return true;
}

void editEntry(TfrmInputData *d, Edit edit)
{
    QTest::mouseClick(d->Button4, Qt::LeftButton);
    retype(d->DBEdit5, QStringLiteral("028-9"));
    if (edit == Edit::WalkPhoneIntoSales) {
        d->DBGrid1->setFocus(Qt::TabFocusReason);
        QCOMPARE(focusedControl(d, {QStringLiteral("DBGrid1")}), QStringLiteral("DBGrid1"));
    }
    QTest::mouseClick(edit == Edit::WalkPhoneOn ? d->Button4 : d->Button5, Qt::LeftButton);
}

// What the dialog shows of our edit once the colleague's change was told.
QString shownOfOurEdit(QDialog *dialog, Edit edit)
{
    auto *visit = qobject_cast<TfrmVisit *>(dialog);
    switch (edit) {
    case Edit::SalePrice:
    case Edit::DeleteSale:
        return cell(visit->DBGrid2, 0, 1);
    case Edit::VisitSummary:
        return cell(visit->DBGrid1, 0, 2);
    case Edit::NewSale:
        return cell(visit->DBGrid2, 1, 0);
    case Edit::WalkPhoneOn: {
        auto *entry = static_cast<TfrmInputData *>(dialog);
        return entry->DBEdit1->text() + QLatin1Char(' ') + entry->DBEdit5->text();
    }
    default:
        return named<DBEdit>(dialog, "DBEdit5")->text();
    }
}

} // namespace

class tst_TeamConflicts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void colleagueSavedMeanwhile_data();
    void colleagueSavedMeanwhile();
    void cancelledAfterTheNewsShowsTheColleaguesValue();
    void connectionCutWhileOpen_data();
    void connectionCutWhileOpen();
};

void tst_TeamConflicts::initTestCase()
{
    if (qEnvironmentVariable("ORVANE_PG_TEST").isEmpty())
        QFAIL("No PostgreSQL test server: ORVANE_PG_TEST is not set (./test.sh starts one).");
    qputenv("ORVANE_TEST_ENGINE", "server");
}

void tst_TeamConflicts::cleanup()
{
    QVERIFY2(noTopLevelLeft(), leftOver());
}

// The colleague saves after our dialog has read the unit; then we write. A change of what we
// change (or a row we change, gone) is told, names the unit and the colleague's value, keeps
// the dialog open with our input and saves nothing; 确认 once more then saves ours (`again`),
// or 取消 leaves the colleague's. What touches nothing of ours is saved without a word.
void tst_TeamConflicts::colleagueSavedMeanwhile_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("colleague"); // what the colleague saves meanwhile
    QTest::addColumn<QStringList>("told");  // what the message says; empty: no message
    QTest::addColumn<QString>("shown");     // what the dialog shows of our edit after the message
    QTest::addColumn<bool>("again");        // then 确认 again, or 取消
    QTest::addColumn<QString>("query");     // what the server holds at the end
    QTest::addColumn<QString>("result");

    const QString phone = QStringLiteral("SELECT 电话 || '/' || coalesce(传真, '') FROM 单位信息 WHERE ID = %unit");
    const QString price = QStringLiteral("SELECT string_agg(产品 || ':' || coalesce(价格, ''), ',' ORDER BY ID) FROM 销售记录");
    const QString summary = QStringLiteral("SELECT coalesce(string_agg(拜访小结, ','), '-') FROM 拜访记录");
    const QStringList unitChanged = {QStringLiteral("单位“乙”在您读取之后已由其他用户修改并保存"),
                                     QStringLiteral("电话：其他用户改为“028-7”，您输入的是“028-9”")};

    QTest::newRow("same field, confirmed again")
        << Edit::UnitPhone << QStringLiteral("UPDATE 单位信息 SET 电话 = '028-7' WHERE ID = %unit") << unitChanged
        << QStringLiteral("028-9") << true << phone << QStringLiteral("028-9/");
    QTest::newRow("same field, cancelled")
        << Edit::UnitPhone << QStringLiteral("UPDATE 单位信息 SET 电话 = '028-7' WHERE ID = %unit") << unitChanged
        << QStringLiteral("028-9") << false << phone << QStringLiteral("028-7/");
    QTest::newRow("same field, same value") << Edit::UnitPhone
                                            << QStringLiteral("UPDATE 单位信息 SET 电话 = '028-9' WHERE ID = %unit")
                                            << QStringList() << QString() << true << phone << QStringLiteral("028-9/");
    QTest::newRow("different fields") << Edit::UnitPhone
                                      << QStringLiteral("UPDATE 单位信息 SET 传真 = '同事的' WHERE ID = %unit")
                                      << QStringList() << QString() << true << phone << QStringLiteral("028-9/同事的");
    QTest::newRow("sale edited") << Edit::SalePrice
                                 << QStringLiteral("UPDATE 销售记录 SET 价格 = '2.0' WHERE ID = %sale")
                                 << QStringList{QStringLiteral("单位“乙”的销售记录“螺丝”在您读取之后已由其他用户修改并保存"),
                                                QStringLiteral("价格：其他用户改为“2.0”，您输入的是“1.8”")}
                                 << QStringLiteral("1.8") << true << price << QStringLiteral("螺丝:1.8");
    QTest::newRow("sale deleted") << Edit::SalePrice << QStringLiteral("DELETE FROM 销售记录 WHERE ID = %sale")
                                  << QStringList{QStringLiteral("单位“乙”的销售记录“螺丝”已被其他用户删除，您对它的修改无法保存")}
                                  << QStringLiteral("1.8") << false << price << QString();
    QTest::newRow("visit edited") << Edit::VisitSummary
                                  << QStringLiteral("UPDATE 拜访记录 SET 拜访小结 = '同事写的' WHERE ID = %visit")
                                  << QStringList{QStringLiteral("单位“乙”的拜访记录“2024-01-05”在您读取之后已由其他用户修改并保存"),
                                                 QStringLiteral("拜访小结：其他用户改为“同事写的”，您输入的是“我写的”")}
                                  << QStringLiteral("我写的") << true << summary << QStringLiteral("我写的");
    QTest::newRow("visit deleted") << Edit::VisitSummary << QStringLiteral("DELETE FROM 拜访记录 WHERE ID = %visit")
                                   << QStringList{QStringLiteral("单位“乙”的拜访记录“2024-01-05”已被其他用户删除")}
                                   << QStringLiteral("我写的") << false << summary << QStringLiteral("-");
    QTest::newRow("unit deleted, unit edited")
        << Edit::UnitPhone << QStringLiteral("DELETE FROM 单位信息 WHERE ID = %unit")
        << QStringList{QStringLiteral("单位“乙”已被其他用户删除，您对它的修改无法保存")} << QStringLiteral("028-9") << false
        << QStringLiteral("SELECT count(*) FROM 单位信息 WHERE ID = %unit") << QStringLiteral("0");
    QTest::newRow("unit deleted, sale added")
        << Edit::NewSale << QStringLiteral("DELETE FROM 单位信息 WHERE ID = %unit")
        << QStringList{QStringLiteral("单位“乙”已被其他用户删除，您对它的修改无法保存")} << QStringLiteral("垫圈") << false
        << QStringLiteral("SELECT count(*) FROM 销售记录") << QStringLiteral("0");
    QTest::newRow("deleting a sale the colleague edited")
        << Edit::DeleteSale << QStringLiteral("UPDATE 销售记录 SET 价格 = '2.0' WHERE ID = %sale")
        << QStringList{QStringLiteral("单位“乙”的销售记录“螺丝”在您读取之后已由其他用户修改并保存，没有删除"),
                       QStringLiteral("价格：“2.0”")}
        << QStringLiteral("2.0") << true << price << QStringLiteral("螺丝:2.0");
    QTest::newRow("deleting a sale the colleague deleted")
        << Edit::DeleteSale << QStringLiteral("DELETE FROM 销售记录 WHERE ID = %sale") << QStringList() << QString()
        << true << QStringLiteral("SELECT count(*) FROM 销售记录") << QStringLiteral("0");
    QTest::newRow("walk onto a changed unit")
        << Edit::WalkPhone << QStringLiteral("UPDATE 单位信息 SET 电话 = '028-7' WHERE ID = %unit") << unitChanged
        << QStringLiteral("028-9") << true << phone << QStringLiteral("028-9/");
    QTest::newRow("walk on past a changed unit")
        << Edit::WalkPhoneOn << QStringLiteral("UPDATE 单位信息 SET 电话 = '028-7' WHERE ID = %unit") << unitChanged
        << QStringLiteral("乙 028-9") << true << phone << QStringLiteral("028-9/");
    QTest::newRow("walk onto a changed unit, into its sales")
        << Edit::WalkPhoneIntoSales << QStringLiteral("UPDATE 单位信息 SET 电话 = '028-7' WHERE ID = %unit") << unitChanged
        << QStringLiteral("028-9") << true << phone << QStringLiteral("028-9/");
    QTest::newRow("walk on past a changed unit, cancelled")
        << Edit::WalkPhoneOn << QStringLiteral("UPDATE 单位信息 SET 电话 = '028-7' WHERE ID = %unit") << unitChanged
        << QStringLiteral("乙 028-9") << false << phone << QStringLiteral("028-7/");
}

void tst_TeamConflicts::colleagueSavedMeanwhile()
{
    QFETCH(Edit, edit);
    QFETCH(QString, colleague);
    QFETCH(QStringList, told);
    QFETCH(QString, shown);
    QFETCH(bool, again);
    QFETCH(QString, query);
    QFETCH(QString, result);

    TestProgram f;
    Units units(f.db());
    QVERIFY(f.startData());
    Colleague other(f.server());
    if (!told.isEmpty())
        f.shell.messageAnswers << QMessageBox::Ok;
    QList<QStringList> afterColleague;
    auto act = [&](QDialog *d) {
        // The dialog has read the unit (and its visits and sales) by now.
        QCOMPARE(other.run(units.with(colleague)), 1);
        afterColleague = f.snapshot();
        if (onEntryDialog(edit))
            editEntry(static_cast<TfrmInputData *>(d), edit);
        else
            QVERIFY(editDetail(static_cast<TfrmVisit *>(d), edit));
        if (!told.isEmpty()) {
            QCOMPARE(f.shell.messages.size(), 1);
            for (const QString &words : told)
                QVERIFY2(f.shell.messages.first().text.contains(words), qPrintable(f.shell.messages.first().text));
            QVERIFY(d->isVisible());
            QCOMPARE(shownOfOurEdit(d, edit), shown);
            QCOMPARE(f.snapshot(), afterColleague);
        }
        // Without a message 确认 has closed the dialog already, unless 删除 was the write.
        if (d->isVisible())
            QTest::mouseClick(named<QPushButton>(d, again ? "Button5" : "Button6"), Qt::LeftButton);
        QVERIFY(!d->isVisible());
    };
    if (onEntryDialog(edit)) {
        const auto entry = whenDialog<TfrmInputData>(act);
        runUnitEntry();
        QVERIFY2(entry.ran(), entry.why());
    } else {
        const auto detail = whenDialog<TfrmVisit>(act);
        QVERIFY(openUnitDetail(QStringLiteral("乙"), units.unit));
        QVERIFY2(detail.ran(), detail.why());
    }
    QCOMPARE(f.shell.messages.size(), told.isEmpty() ? 0 : 1);
    QCOMPARE(f.db().value(units.with(query)), result);
    QCOMPARE(openTransactions(f.db()), 0);
}

// 取消 after being told, then the unit opened again: the colleague's value is what it shows.
void tst_TeamConflicts::cancelledAfterTheNewsShowsTheColleaguesValue()
{
    TestProgram f;
    Units units(f.db());
    QVERIFY(f.startData());
    Colleague other(f.server());
    f.shell.messageAnswers << QMessageBox::Ok;
    const auto first = whenDialog<TfrmVisit>([&](TfrmVisit *d) {
        QCOMPARE(other.run(QStringLiteral("UPDATE 单位信息 SET 电话 = '028-7' WHERE ID = ?"), {QString::number(units.unit)}), 1);
        QVERIFY(editDetail(d, Edit::UnitPhone));
        QCOMPARE(f.shell.messages.size(), 1);
        QTest::mouseClick(d->Button6, Qt::LeftButton);
    });
    QVERIFY(openUnitDetail(QStringLiteral("乙"), units.unit));
    QVERIFY2(first.ran(), first.why());
    QString reopened;
    const auto second = whenDialog<TfrmVisit>([&](TfrmVisit *d) {
        reopened = d->DBEdit5->text();
        QTest::mouseClick(d->Button6, Qt::LeftButton);
    });
    QVERIFY(openUnitDetail(QStringLiteral("乙"), units.unit));
    QVERIFY2(second.ran(), second.why());
    QCOMPARE(reopened, QStringLiteral("028-7"));
    QCOMPARE(f.shell.messages.size(), 1);
}

// The server ends the dialog's session (a restart, a cut network) after the dialog wrote: 确认
// says that nothing was saved, the dialog closes, and the server holds what it held before the
// dialog opened, also once the program has connected again and the unit is confirmed anew.
void tst_TeamConflicts::connectionCutWhileOpen_data()
{
    QTest::addColumn<bool>("pendingAtConfirm"); // 确认 still has a row to write, or only commits
    QTest::newRow("a row left to write") << true;
    QTest::newRow("only the commit left") << false;
}

void tst_TeamConflicts::connectionCutWhileOpen()
{
    QFETCH(bool, pendingAtConfirm);
    TestProgram f;
    Units units(f.db());
    QVERIFY(f.startData());
    const QList<QStringList> before = f.snapshot();
    f.shell.messageAnswers << QMessageBox::Ok;
    const auto detail = whenDialog<TfrmVisit>([&](TfrmVisit *d) {
        // Written inside the dialog's transaction: the sale deleted, the visit's summary.
        QVERIFY(editDetail(d, Edit::DeleteSale));
        d->GroupBox2->move(TfrmVisit::pageInLeft, d->GroupBox2->y());
        d->GroupBox2->show();
        QVERIFY(inRecord<TfrmVisitDetail>(d->DBGrid1, 0, [](TfrmVisitDetail *r) {
            r->DBMemo1->setFocus();
            r->DBMemo1->selectAll();
            Typing::keys(r->DBMemo1, QStringLiteral("我写的"));
        }));
        QTest::mouseClick(d->Button1, Qt::LeftButton); // a new visit: the summary is written
        QCOMPARE(endProgramSessions(f.db()), 1);
        if (pendingAtConfirm)
            retype(d->DBEdit5, QStringLiteral("028-9"));
        QTest::mouseClick(d->Button5, Qt::LeftButton);
        // Told once the dialog has closed; a user who presses 确认 again must not save half.
        QTRY_VERIFY(!d->isVisible() || f.shell.messages.size() > 0);
        if (d->isVisible())
            QTest::mouseClick(d->Button5, Qt::LeftButton);
    });
    QVERIFY(!openUnitDetail(QStringLiteral("乙"), units.unit));
    QVERIFY2(detail.ran(), detail.why());
    QCOMPARE(f.shell.messages.size(), 1);
    QVERIFY2(f.shell.messages.first().text.contains(QStringLiteral("本次输入的内容未能保存")),
             qPrintable(f.shell.messages.first().text));
    QCOMPARE(f.snapshot(), before);
    QCOMPARE(openTransactions(f.db()), 0);
}

ORVANE_APP_TEST_MAIN(tst_TeamConflicts)
#include "tst_teamconflicts.moc"
