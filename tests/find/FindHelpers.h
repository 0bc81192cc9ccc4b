#pragma once

// What the find tests share besides TestProgram.

#include "common/DialogDriver.h"
#include "common/TestProgram.h"
#include "common/Typing.h"
#include "data/Datamodule.h"
#include "edit/Frm_visit.h"
#include "find/Frm_queryarea.h"
#include "find/Frm_queryinput.h"
#include "find/Frm_unitlist.h"
#include "find/QuickIndex.h"
#include "find/QuickServerIndex.h"
#include "platform/widgets/DBEdit.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <functional>

// A driver for the unit detail dialog (see common/DialogDriver.h); whatever `act` leaves
// open is closed with its close button.
[[nodiscard]] inline DialogDriver whenDetailDialog(std::function<void(TfrmVisit *)> act)
{
    DialogDriver driver("TfrmVisit", [act](QWidget *w) { act(static_cast<TfrmVisit *>(w)); });
    driver.setCloseIfOpen([](QWidget *w) { QTest::mouseClick(static_cast<TfrmVisit *>(w)->Button6, Qt::LeftButton); });
    return driver;
}

// A unit detail dialog that must not come: if one does, the unit it shows is noted and the
// dialog cancelled, so the test goes on to fail instead of waiting for a person.
class UnwantedDetailDialog
{
public:
    UnwantedDetailDialog()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto *d = qobject_cast<TfrmVisit *>(QApplication::activeModalWidget())) {
                m_shown << d->DBEdit1->text();
                QTest::mouseClick(d->Button6, Qt::LeftButton);
            }
        });
        m_timer.start(10);
    }
    // The units shown by dialogs that came.
    QStringList shown() const { return m_shown; }

private:
    QTimer m_timer;
    QStringList m_shown;
};

// The main window's two views as far as the queries see them: the list view command
// replaces the map by a new list, or leaves an existing list alone.
struct Views
{
    explicit Views(bool startWithMap)
    {
        area.resize(900, 600);
        if (startWithMap) {
            map = new TfrmQueryArea;
            area.addSubWindow(map);
            map->show();
        } else {
            listView();
            calls = 0;
        }
    }
    ~Views()
    {
        for (MdiChild *c : {static_cast<MdiChild *>(map.data()), static_cast<MdiChild *>(list.data())}) {
            if (c)
                c->allowClose();
        }
    }
    void listView()
    {
        ++calls;
        if (list)
            return;
        if (map) {
            map->allowClose();
            delete map;
        }
        list = new TfrmUnitList;
        area.addSubWindow(list);
        list->show();
    }
    std::function<void()> command()
    {
        return [this]() { listView(); };
    }

    QMdiArea area;
    QPointer<TfrmQueryArea> map;
    QPointer<TfrmUnitList> list;
    int calls = 0;
};

// The person at the dialog: types `text` and presses the named button ("close" for the
// title bar's close box).
[[nodiscard]] inline DialogDriver answer(const QString &text, const QString &how = QStringLiteral("Button1"))
{
    return DialogDriver("TfrmQuery_Input", [=](QWidget *w) {
        auto *dlg = static_cast<TfrmQuery_Input *>(w);
        Typing::commit(dlg->txtData, text);
        if (how == "close")
            dlg->close();
        else
            QTest::mouseClick(Modal::child<QPushButton>(dlg, how.toLatin1().constData()), Qt::LeftButton);
    });
}

// Names of the units Tab1 presents, sorted.
inline QStringList listed()
{
    Dataset *t = DataMod->Tab1;
    const int col = t->FieldIndex(QStringLiteral("单位名称"));
    QStringList out;
    for (int i = 0; i < t->RecordCount(); ++i)
        out << t->DisplayValue(i, col);
    std::sort(out.begin(), out.end());
    return out;
}

// The program's quick find index, built now: the side file's, or the server's notes all taken in.
// Builds happen by themselves afterwards.
inline bool quickIndexBuiltNow()
{
    QuickIndex::setAutoBuild(true);
    Connection &cn = *DataMod->ADOCn;
    if (QuickServerIndex *server = QuickServerIndex::of(cn))
        return server->buildNow();
    QuickIndex *index = QuickIndex::of(cn);
    return index && index->buildNow();
}
