#pragma once

#include "platform/db/DataError.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

class Connection;
class Dataset;
class QDialog;

// The one transaction an editing dialog runs in. 确认 commits it while the dialog is still
// open, so a commit that fails (another program's lock, a rule checked at commit) leaves the
// dialog open with everything typed, to be confirmed again or cancelled; anything else rolls
// it back. When the engine ends the transaction on its own (a full disk, an I/O error), the
// dialog is closed at once and the user is told once that nothing of the session was saved.
class EditSession : public QObject
{
    Q_OBJECT
public:
    // `datasets`: the session's datasets, master first; 确认 writes their pending rows in
    // this order.
    EditSession(Connection &cn, const QList<Dataset *> &datasets);
    // On a way out by an error: pending rows dropped, the datasets closed, the transaction
    // rolled back. Never throws.
    ~EditSession() override;

    void begin();
    // Shows the dialog modally; true when its 确认 committed. Otherwise the pending rows are
    // dropped at once, so that closing the datasets cannot write them.
    bool run(QDialog *dialog);
    // Rolls back what was not committed, and tells the user if the engine had ended it.
    void finish();
    // Tells the user of a failure that ended the command: as the session's loss if the engine
    // had ended the transaction; once either way.
    void tell(const DataError &failure);

    // 确认 of the dialog now shown: writes the pending rows and commits. False, with the
    // reason shown (or the dialog already closing), when the dialog stays.
    bool confirm();
    // The session whose dialog is shown now, if any (sessions never nest).
    static EditSession *current();

    // The engine ended the transaction: nothing of the session is in the file.
    bool lost() const { return m_endedBy.has_value(); }
    // What the user is told then.
    QString lostText(const DataError &cause) const;

private:
    void transactionEnded();
    void closeDialog();

    Connection &m_cn;
    QList<Dataset *> m_datasets;
    QPointer<QDialog> m_dialog;
    std::optional<DataError> m_endedBy;
    bool m_begun = false;
    bool m_committed = false;
    bool m_finished = false;
    bool m_told = false;
};
