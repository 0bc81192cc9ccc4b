#include "edit/EditSession.h"

#include "edit/PendingRows.h"
#include "platform/db/Connection.h"
#include "platform/shell/Shell.h"
#include "platform/widgets/DataErrorDisplay.h"
#include "platform/widgets/FormDialog.h"

#include <QApplication>
#include <QDialog>

#include <algorithm>

namespace {
EditSession *g_current = nullptr;
}

EditSession::EditSession(Connection &cn, const QList<Dataset *> &datasets) : m_cn(cn), m_datasets(datasets)
{
    connect(&m_cn, &Connection::transactionEnded, this, &EditSession::transactionEnded);
}

EditSession::~EditSession()
{
    if (g_current == this)
        g_current = nullptr;
    if (m_finished)
        return;
    QList<Dataset *> detailsFirst = m_datasets;
    std::reverse(detailsFirst.begin(), detailsFirst.end());
    PendingRows::discardAndClose(detailsFirst);
    try {
        if (m_begun && !m_committed && m_cn.Connected() && m_cn.InTransaction())
            m_cn.RollbackTrans();
    } catch (...) {
    }
}

EditSession *EditSession::current()
{
    return g_current;
}

void EditSession::begin()
{
    m_cn.BeginTrans();
    m_begun = true;
}

bool EditSession::run(QDialog *dialog)
{
    if (!m_endedBy) {
        m_dialog = dialog;
        g_current = this;
        dialog->exec();
        g_current = nullptr;
    }
    if (!m_committed) {
        // Details first: a master dropping its new row would make them settle theirs.
        QList<Dataset *> detailsFirst = m_datasets;
        std::reverse(detailsFirst.begin(), detailsFirst.end());
        PendingRows::discard(detailsFirst);
    }
    return m_committed;
}

void EditSession::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_committed)
        return;
    if (m_cn.Connected() && m_cn.InTransaction())
        m_cn.RollbackTrans();
    if (m_endedBy && !m_told) {
        m_told = true;
        showApplicationError(lostText(*m_endedBy));
    }
}

void EditSession::tell(const DataError &failure)
{
    if (m_told)
        return;
    m_told = true;
    // After the engine's rollback the file may go on failing (closing the dialog reads again):
    // what the user needs to hear is still that nothing was saved.
    showApplicationError(m_endedBy ? lostText(*m_endedBy) : failure.text());
    failure.toldToUser();
}

bool EditSession::confirm()
{
    if (m_endedBy || !PendingRows::write(m_datasets))
        return false;
    try {
        m_cn.CommitTrans();
    } catch (const DataError &e) {
        // An ended transaction closes the dialog and is told once, after it.
        showDataError(e);
        return false;
    }
    m_committed = true;
    return true;
}

QString EditSession::lostText(const DataError &cause) const
{
    // A COMMIT the server may still carry out: "nothing was saved" could be untrue.
    if (cause.outcomeUnknown())
        return cause.text();
    QString text = DataError::reason(cause.kind());
    // A lost server is named (with the one in use, when the line names several).
    if (cause.kind() == DataError::Kind::Disconnected && !m_cn.serverWhere().isEmpty())
        text = QStringLiteral("与数据库服务器（%1）的连接已断开").arg(m_cn.serverWhere());
    if (text.isEmpty())
        text = cause.text();
    text += QStringLiteral("，本次输入的内容未能保存。\n数据库中仍是打开此窗口之前的内容。");
    if (!cause.engineText().isEmpty())
        text += QLatin1Char('\n') + DataError::bracketed(cause.engineText());
    return text;
}

void EditSession::transactionEnded()
{
    if (m_endedBy || !m_begun)
        return;
    m_endedBy = m_cn.TransactionEndedBy();
    if (!m_endedBy)
        m_endedBy = DataError(QStringLiteral("数据库引擎结束了本次事务"));
    // Not from inside the failed step: the dialog closes once the handler that hit the
    // failure has returned.
    QMetaObject::invokeMethod(this, &EditSession::closeDialog, Qt::QueuedConnection);
}

void EditSession::closeDialog()
{
    if (!m_dialog)
        return;
    // A record dialog opened from this one goes first.
    for (QWidget *w = QApplication::activeModalWidget(); w && w != m_dialog; w = QApplication::activeModalWidget()) {
        auto *d = qobject_cast<QDialog *>(w);
        if (!d)
            break;
        d->done(FormDialog::mrCancel);
        if (QApplication::activeModalWidget() == w)
            break;
    }
    m_dialog->done(FormDialog::mrCancel);
}
