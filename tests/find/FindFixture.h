#pragma once

#include "common/Modal.h"
#include "common/ScriptedShell.h"
#include "common/TestEnv.h"
#include "data/Datamodule.h"
#include "edit/Frm_visit.h"
#include "platform/widgets/DBEdit.h"
#include "platform/shell/Shell.h"

#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

#include <functional>
#include <memory>

// A temporary installation with a seeded database, the data module opened on it and a
// scripted person answering message boxes.
struct FindFixture
{
    explicit FindFixture(const std::function<void(SqlFile &)> &seed = {})
    {
        Shell::setApplicationTitle(QStringLiteral("Orvane客户管理系统"));
        if (seed) {
            SqlFile f(env.dbPath());
            seed(f);
        }
        dm = std::make_unique<TDataMod>();
        dm->DataModuleCreate();
    }

    TestEnv env;
    ScriptedShell shell;
    std::unique_ptr<TDataMod> dm;
};

// Runs `act` on the unit detail dialog once it is up; the dialog is cancelled afterwards if
// `act` left it open (also when one of its checks failed).
inline void whenDetailDialog(std::function<void(TfrmVisit *)> act)
{
    Modal::whenModal("TfrmVisit", [act](QWidget *w) {
        auto *d = static_cast<TfrmVisit *>(w);
        const auto closeAnyway = qScopeGuard([d]() {
            if (d->isVisible())
                QTest::mouseClick(d->Button6, Qt::LeftButton);
        });
        act(d);
    });
}

// Typing through the input method, as Chinese text arrives.
inline void typeText(QWidget *edit, const QString &text)
{
    QInputMethodEvent ev;
    ev.setCommitString(text);
    QCoreApplication::sendEvent(edit, &ev);
}
