#pragma once

#include "platform/db/DataSource.h"
#include "platform/db/Filter.h"
#include "platform/db/PackedRow.h"
#include "platform/db/RowStore.h"
#include "platform/db/PendingRow.h"

#include <QBitArray>
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>
#include <optional>
#include <vector>

class BlockReadAhead;
class Connection;
class Dataset;
class Statement;
class DataError;

enum class DataSetState { Inactive, Browse, Edit, Insert };

// One column of a dataset's current row. Every value is read and written as text.
class Field
{
public:
    Field(Dataset *ds, int index) : m_ds(ds), m_index(index) {}
    QString AsString() const;
    // Writing puts the dataset into editing of its current row if it is not already.
    void SetAsString(const QString &text) const;
    // The value as the file stores it, bytes that are no valid text included, and written back
    // as exactly those bytes: what a copy from one file to another carries over unchanged.
    QByteArray AsStored() const;
    void SetAsStored(const QByteArray &bytes) const;
    bool IsNull() const;
    QString FieldName() const;
    int Index() const { return m_index; } // 0-based

private:
    Dataset *m_ds;
    int m_index;
};

// A table or query dataset; a posted row is written to the database at once, inside
// whatever transaction the connection has.
//
// A whole table knows its rows by key: opening reads the keys alone, in key order, and a
// row's values are fetched when first needed, a block of neighbouring rows at a time, into
// a cache of a bounded number of blocks (a row posted through the dataset is read back).
// Keys once read are shared with the other datasets of the same table on the same file
// connection, and kept by a refresh, while nothing can have changed them (no write of the
// connection, no other connection's commit, not read inside a transaction); a dataset that
// changes its rows gets keys of its own first. A file's table without gaps in its keys needs
// no list of them; one with gaps has its first and last keys at once and the others read on a
// thread, all of the moment of its count (KeyListRead). On a server every read is fresh.
// Its filter is evaluated by the engine with the filter's own matcher. A query and a detail
// (the rows of the master's current row) read their rows whole when they open. Rows are
// kept in a compact form.
//
// Editing rules:
//  * Before a move, an append, a refresh, a filter change, or a detail following its
//    master, a pending row is settled: posted if any value changed, dropped if it is an
//    untouched new row.
//  * Delete with a pending new row drops that row; on an empty dataset it fails.
//  * Bof is true after opening and after First; every move clears both flags and sets the
//    flag of its own direction when it found no further row that way, the current row
//    staying put. A dataset without rows has both flags true.
class Dataset : public QObject
{
    Q_OBJECT
public:
    explicit Dataset(QObject *parent = nullptr);
    ~Dataset() override;

    void SetConnection(Connection *cn);
    Connection *GetConnection() const { return m_cn; }

    // Table dataset: the whole table, in table order.
    void SetTableName(const QString &name) { m_table = name; m_isQuery = false; }
    QString TableName() const { return m_table; }
    // How messages name one of its rows: the noun and the column that tells rows apart
    // ("单位", "单位名称" gives 单位“乙”); a detail's row comes after its master's row.
    void SetRowNaming(const QString &noun, const QString &captionField)
    {
        m_rowNoun = noun;
        m_captionField = captionField;
    }

    // Query dataset: a row-returning statement, read-only. Parameters are bound by position
    // (`?`) in the order they were added.
    void SQLClear();
    void SQLAdd(const QString &line);
    QString SQLText() const { return m_sql.join(QLatin1Char('\n')); }
    void ClearParameters() { m_params.clear(); }
    void AddParameter(const QString &value) { m_params.append(value); }

    // Detail dataset: presents the rows whose index field equals the master's field.
    void SetMasterSource(DataSource *master);
    void SetMasterFields(const QString &field) { m_masterField = field; }
    void SetIndexFieldNames(const QString &field) { m_indexField = field; }
    QString MasterFields() const { return m_masterField; }
    DataSource *MasterSource() const { return m_master; }

    void Open();
    void Close();
    void SetActive(bool on);
    bool Active() const { return m_state != DataSetState::Inactive; }
    DataSetState State() const { return m_state; }

    void First();
    void Next();
    void Prior();
    void Last();
    bool Bof() const;
    bool Eof() const;
    // Rows presented: after the filter, for a detail of the master's current row; a pending
    // new row counts.
    int RecordCount() const;
    // 0-based position of the current row among the presented rows; -1 without rows.
    int RecNo() const;
    // Moves to a presented row (a grid's click): settles first, clears both flags.
    void MoveTo(int index);
    // Moves to the presented row with this key, as MoveTo does; false (and no move) when no
    // presented row has it.
    bool MoveToKey(qint64 key);
    // Stands where a walk from First with Next would stop looking for `value` in `column`:
    // on the first presented row, in order, whose value equals it exactly (NULL as an empty
    // text), else on the last row with Eof set. The flags end as the walk leaves them. On a
    // whole table the engine's index finds the row instead of reading every row on the way.
    void MoveToFirstMatch(const QString &column, const QString &value);

    void Append();
    // False for a detail whose master has no row a new row could link to: none stored and
    // none being typed. Append then fails, so that no detail row is written without its
    // master; a new master row being typed is written first.
    bool CanAppend() const;
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    bool Modified() const { return m_pending.modified(); }
    // A bound control's change: edit the current row, or start a new one when there is none.
    void BeginUserEdit();

    Field FieldByName(const QString &name);
    Field FieldByNumber(int column); // 1-based, in table column order
    int FieldCount() const { return m_columns.size(); }
    QStringList FieldNames() const { return m_columns; }
    int FieldIndex(const QString &name) const; // 0-based, -1 if none

    // Reading any presented row without moving (grids); the current row shows its pending
    // values.
    QString DisplayValue(int row, int column) const;
    // The same row's value as stored, the bytes the filter compares (NULL as empty).
    QByteArray StoredValue(int row, int column) const;
    // The current row's stored bytes of `column` (UTF-8, what AsString decodes), valid until
    // the dataset is used again; false while the row is edited (its values are not stored yet).
    bool CurrentStoredBytes(int column, QByteArrayView *bytes) const;

    QString Filter() const { return m_filterText; }
    void SetFilter(const QString &text);
    bool Filtered() const { return m_filtered; }
    void SetFiltered(bool on);

    // Reads the rows anew; the filter stays, and so does the current row if it is still there.
    void Refresh();
    // Presents the rows through the filter `text` when `filtered` (else every row), from the
    // first row: SetFilter and SetFiltered in one step. `reread` reads the rows anew first, as
    // Refresh does.
    void Requery(const QString &text, bool filtered, bool reread);
    // The same for the rows of a table whose keys are among `keys` (a set a statement chose):
    // the filter text becomes `text` (not empty), which from then on stands for that set, so
    // that a refresh or the filter switched on again presents the rows of the same keys, as
    // they are then.
    void RequeryKeys(const QString &text, std::vector<qint64> keys, bool reread);
    // Refresh, Requery, SetFilter and SetFiltered are whole or nothing: when a read fails, the
    // rows, the current row and the filter stay as they were, and bound controls hear nothing.

    // A walk that reads only these columns (0-based; a report's fields) says so: the blocks a
    // whole table fetches meanwhile hold only them, and reading any other column of such a row
    // fetches the row whole. Empty: every column.
    void SetReadColumns(const QList<int> &columns);
    // Writes (or discards) what the dataset holds and has not yet written: the pending row.
    void UpdateBatch();
    void CancelBatch();

    // While disabled, bound controls hear nothing; enabling tells them to re-read once.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    // Current row's key, if it has been written.
    std::optional<qint64> CurrentKey() const;
    // Both open on the same keys, held once (a whole table's keys, read once for both).
    bool SharesKeysWith(const Dataset &other) const;

    // Internal, for Field.
    QString valueAt(int column) const;
    bool isNullAt(int column) const;
    void setValueAt(int column, const QString &text);
    void setStoredAt(int column, const QByteArray &bytes);

signals:
    void activeChanged(bool active);
    void dataSetChanged();      // the presented rows were read anew (open, close, refresh, filter, master moved)
    void scrolled();            // the current row changed
    void recordChanged();       // the current row's values changed
    void stateChanged();
    void rowsInserted(int first, int last);
    void rowsRemoved(int first, int last);
    void updateDataRequested(); // bound controls store their values now
    void keyChanged();          // the current row got its key (a new row was written)

private:
    using Row = PackedRow; // a row as read, on its way into the store (its key and values)
    static constexpr int kBlockRows = 256;
    static constexpr int kCachedBlocks = 64;

    // Frame (Dataset.cpp): set-up, open and close, notifications.
    void requireActive(const char *what) const;
    void requireWritable(const char *what) const;
    QString ident(const QString &name) const;
    void loadColumns();
    void notifyReset();
    void notifyScroll();
    void notifyRecord();
    void notifyState();

    // Row store (DatasetRows.cpp).
    void ensureLoaded() const;
    void load();
    void readAll();
    // `from`, when given, names for each column the statement's column holding it (-1: NULL).
    void readRows(Statement &st, int firstValueColumn, bool withKey, const std::vector<int> *from, std::vector<Row> &out);
    // The same into the store.
    void readRows(Statement &st, int firstValueColumn, bool withKey);
    void storeRows(std::vector<Row> &&rows);

    // A whole table's keys, shared (DatasetKeys.cpp).
    struct KeyStamp
    {
        quint64 writes = 0;
        qint64 dataVersion = -1;
        bool valid = false;
        bool same(const KeyStamp &o) const;
    };
    void listDataset(bool on);
    KeyStamp keyStampNow() const;
    bool takeSharedKeys(const RowStore::KeysRef &own, const KeyStamp &ownStamp);
    void readKeys();
    bool readKeysApart();
    static bool isKeyRun(qint64 count, qint64 least, qint64 greatest);
    bool onDemand() const { return !m_isQuery && !m_master; }
    QString keyName() const;

    // Block cache and its read-ahead (DatasetBlocks.cpp, BlockReadAhead).
    // The row's values, fetched with their block when they are not here.
    // column -1: every column.
    const QByteArray &cellsOf(int rowIdx, int column) const;
    void fetchBlock(int block, bool whole);
    void forgetBlocks();
    QString blockSql(bool partial, std::vector<int> *from) const;
    // A row whose values a block's read brings: not here, or (`whole`) here in part only.
    bool unread(int rowIdx, bool whole) const;
    std::pair<qint64, qint64> unreadKeys(int block, bool whole) const;
    void startReadAhead(int block);
    bool takeReadAhead(int block, qint64 lo, qint64 hi, const QString &sql, std::vector<Row> *rows);
    void dropReadAhead();

    // Position (DatasetPosition.cpp).
    void step(bool forward);
    int rowIndex(int presented) const { return m_filtered ? m_view[presented] : presented; }
    int presentedIndexOfKey(qint64 key) const;
    std::optional<qint64> firstKeyInTable(int column, const QString &value) const;
    int presentedCount() const { return m_filtered ? int(m_view.size()) : int(m_rows.size()); }

    // Editing (DatasetEditing.cpp).
    void settle();
    void dropNewRow();
    void eraseRow(int rowIdx, int presented);
    void writeRow();
    void reloadRow(int rowIdx);
    DataError goneError(const QString &what) const;

    // Master-detail link (DatasetDetail.cpp).
    void masterMoved();
    QString masterKeyText() const;
    // A detail walked with its master (a report) reads the rows of the next block of master
    // rows in one statement, outside transactions only; any write or master reset drops it.
    bool loadFromBatch(qint64 masterKey, bool forward);
    bool buildBatch(qint64 masterKey);
    void dropBatch();

    // Filter and reading anew (DatasetRequery.cpp).
    void rebuildView();
    // What is presented, set aside while it is read or filtered anew, put back if that fails.
    struct Presented;
    Presented setAside(bool withRows);
    void putBack(Presented &&before);
    void present(const QString &text, bool filtered, bool reread, bool keepRow);
    // What `text` filters by: its terms, or the keys it was given for.
    std::unique_ptr<::Filter> filterFor(const QString &text) const;

    // Writes on a shared server (DatasetWriteCheck.cpp).
    // On a shared server a row read earlier is written or deleted only while the columns the
    // write replaces still hold what was read (or already what it writes); otherwise a
    // colleague's saved change would be lost without a word. The check is part of the
    // statement itself, so it holds however the row's lock was waited for.
    bool guardsWrites() const;
    QString unchangedSince(const QList<int> &columns, int firstParam, const QList<int> &newParams) const;
    void bindAsRead(Statement &st, const QList<int> &columns, int firstParam, const QByteArray &cells) const;
    // Why a guarded write found no row: the error to throw. Once it has been shown, what was
    // read becomes the colleague's row, so that the same write, made again, replaces it
    // knowingly.
    DataError writeConflict(int rowIdx, const QList<int> &columns);
    // The same for a delete; returns when the row is gone already (nothing to lose).
    void deleteConflict(int rowIdx);
    // A detail row's write failed on a server: the error when its master row is gone.
    std::optional<DataError> masterGone() const;
    // Told to the user: the row with this key, if still here, counts as read with these values;
    // `shown`: the dataset shows them too (the row is not being edited).
    void conflictKnown(qint64 key, const QByteArray &theirs, bool shown);
    std::optional<QByteArray> serverRow(qint64 key) const;
    QString rowName(const QByteArray &cells, qint64 key) const;
    QString currentRowName() const;

    Connection *m_cn = nullptr;
    QString m_table;
    bool m_isQuery = false;
    QStringList m_sql;
    QStringList m_params;
    QString m_rowNoun; // how messages name a row
    QString m_captionField;

    // The link to the master.
    QPointer<DataSource> m_master;
    QString m_masterField = QStringLiteral("ID");
    QString m_indexField;
    QString m_loadedMasterKey;
    bool m_stale = false;
    qint64 m_batchLo = 1; // master keys the batch covers; empty while lo > hi
    qint64 m_batchHi = 0;
    QHash<qint64, std::vector<Row>> m_batch;

    QStringList m_columns;
    int m_keyColumn = -1;   // the integer key column (SQLite's rowid), -1 if none
    int m_indexColumn = -1; // detail link column

    // The row store and its block cache.
    RowStore m_rows;
    KeyStamp m_keyStamp;         // when the keys were read (valid: on a file, outside a transaction)
    RowStore::KeysRef m_keysRef; // the keys as read
    std::vector<int> m_cachedBlocks; // blocks fetched, oldest first
    QBitArray m_readColumns;         // empty: every column
    std::unique_ptr<BlockReadAhead> m_readAhead;

    // The presented rows and the current one.
    std::vector<int> m_view;
    int m_cur = -1; // presented index
    int m_curBeforeAppend = -1;
    bool m_bof = true;
    bool m_eof = true;

    // The editing state.
    DataSetState m_state = DataSetState::Inactive;
    PendingRow m_pending;

    QString m_filterText;
    bool m_filtered = false;
    std::unique_ptr<::Filter> m_filter;
    QString m_keySetText;
    std::shared_ptr<const std::vector<qint64>> m_keySet;

    int m_disableCount = 0;
    bool m_settling = false;
};
