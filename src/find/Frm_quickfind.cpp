/*
 * Searches for units while the user types and lists the best matches. A change of the text goes to
 * edtFindChange, which starts m_search, and on to runSlice, which does one step, shows the hits
 * and queues the next step in the event loop so that the window stays responsive. m_generation
 * ties a queued slice to its search: a newer search or finishSearch raises it, and the old slice
 * lapses. showHits fills the list from m_values, which is emptied for each search. Opening a unit
 * searches again; the list button first completes the search, then passes on all its keys.
 */
#include "find/Frm_quickfind.h"

#include "data/Datamodule.h"
#include "edit/OpenUnit.h"
#include "find/QuickFindList.h"
#include "find/QuickIndex.h"
#include "find/QuickServerIndex.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "platform/db/DataError.h"
#include "platform/shell/Shell.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>

namespace {

// resultColumns stands last and so equals the number of columns, 5.
enum ResultColumn { colName, colContact, colPhone, colProvince, colMatch, resultColumns };

// Draws the 匹配字段 text with its matched part in bold.
class MarkDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Lets the style draw the cell without text, then draws the text in three pieces, each
    // beginning where the one before ended. With start 5 and length 2, a text of 8 characters
    // splits into characters 0 to 4, 5 to 6 and 7.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int start = index.data(TfrmQuickFind::MarkStartRole).toInt();
        const int length = index.data(TfrmQuickFind::MarkLengthRole).toInt();
        // showHits stores length 0 when it finds no match to mark; such a cell is drawn the
        // ordinary way.
        if (length <= 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QString text = opt.text;
        // The text is copied first, then emptied, so that the style paints background and
        // selection but does not draw the text a second time beneath the pieces.
        opt.text.clear();
        QStyle *style = opt.widget ? opt.widget->style() : nullptr;
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        painter->save();
        painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        QRect r = opt.rect.adjusted(3, 0, -3, 0);
        const QString parts[] = {text.left(start), text.mid(start, length), text.mid(start + length)};
        for (int i = 0; i < 3 && r.width() > 0; ++i) {
            QFont f = opt.font;
            f.setBold(i == 1);
            painter->setFont(f);
            // Bold and plain letters differ in width, so each piece is measured in the font it is
            // drawn with.
            const QFontMetrics fm(f);
            const QString shown = fm.elidedText(parts[i], Qt::ElideRight, r.width());
            painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, shown);
            // The advance is that of the shortened text; once no width is left, the loop ends and
            // the remaining pieces are dropped.
            r.setLeft(r.left() + fm.horizontalAdvance(shown));
        }
        painter->restore();
    }
};

QString firstOf(const QString &a, const QString &b)
{
    return a.isEmpty() ? b : a;
}

} // namespace

// Builds the window and its connections; listView is kept for btnToListClick, which hands it to
// QuickFindList::showInList.
TfrmQuickFind::TfrmQuickFind(QWidget *parent, std::function<void()> listView)
    : FormDialog(parent), m_listView(std::move(listView))
{
    setObjectName(QStringLiteral("frmQuickFind"));
    setWindowTitle(QStringLiteral("快速查找"));
    SetFormFont(12);

    auto *prompt = new QLabel(QStringLiteral("查找(&S)："), this);
    prompt->setObjectName(QStringLiteral("lblFind"));
    prompt->setGeometry(12, 14, 60, 20);
    edtFind = new QLineEdit(this);
    edtFind->setObjectName(QStringLiteral("edtFind"));
    edtFind->setGeometry(76, 12, 632, 24);
    edtFind->setPlaceholderText(QStringLiteral("单位名称、联系人（可用拼音或首字母）、地址、电话、账号……多个词用空格分开"));
    // The &S shortcut of a label works only through its buddy: Alt+S puts the cursor in the edit
    // box.
    prompt->setBuddy(edtFind);

    lstResult = new QTreeWidget(this);
    lstResult->setObjectName(QStringLiteral("lstResult"));
    lstResult->setGeometry(12, 44, 696, 360);
    lstResult->setColumnCount(resultColumns);
    lstResult->setHeaderLabels({QStringLiteral("单位名称"), QStringLiteral("联系人"), QStringLiteral("电话"),
                                QStringLiteral("省市"), QStringLiteral("匹配字段")});
    lstResult->setRootIsDecorated(false);
    lstResult->setUniformRowHeights(true);
    lstResult->setSelectionMode(QAbstractItemView::SingleSelection);
    lstResult->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A view does not take ownership of its delegate, so the list is made its parent to have it
    // deleted along with it.
    lstResult->setItemDelegateForColumn(colMatch, new MarkDelegate(lstResult));
    // These four widths add up to 460 of the list's 696 pixels; the fifth column has none, as the
    // last section stretches over the rest.
    const int widths[] = {210, 70, 110, 70};
    for (int c = 0; c < 4; ++c)
        lstResult->setColumnWidth(c, widths[c]);
    lstResult->header()->setStretchLastSection(true);

    lblCount = new QLabel(this);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    lblCount->setGeometry(12, 406, 500, 20);
    lblIndex = new QLabel(this);
    lblIndex->setObjectName(QStringLiteral("lblIndex"));
    lblIndex->setGeometry(12, 424, 500, 18);

    btnToList = new QPushButton(QStringLiteral("显示到列表(&L)"), this);
    btnToList->setObjectName(QStringLiteral("btnToList"));
    btnToList->setGeometry(520, 410, 100, 26);
    btnToList->setEnabled(false);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setGeometry(628, 410, 80, 26);
    SetModalResult(btnClose, mrCancel);

    connect(edtFind, &QLineEdit::textChanged, this, &TfrmQuickFind::edtFindChange);
    connect(lstResult, &QTreeWidget::itemDoubleClicked, this, &TfrmQuickFind::OpenChosen);
    connect(btnToList, &QPushButton::clicked, this, &TfrmQuickFind::btnToListClick);
    edtFind->installEventFilter(this);
    lstResult->installEventFilter(this);

    setTabOrder(edtFind, lstResult);
    setTabOrder(lstResult, btnToList);
    setTabOrder(btnToList, btnClose);
    SetClientSize(720, 446);
}

// Starts the search from the beginning. Besides a change of the text, an index becoming ready, a
// damaged index and the return from a unit's window lead here.
void TfrmQuickFind::edtFindChange()
{
    // Done first, so that a slice still queued by the former search finds another number and does
    // nothing.
    ++m_generation;
    m_search.stop();
    const QStringList words = QuickMatch::words(edtFind->text());
    Connection &cn = *DataMod->ADOCn;
    // Both stay unset when no word was typed or the connection has neither kind of index; the
    // search is then started without one.
    Connection *index = nullptr;
    bool serverIndex = false;
    if (!words.isEmpty()) {
        if (QuickServerIndex *server = QuickServerIndex::of(cn)) {
            serverIndex = server->prepare();
            // The mark on the dialog makes the connections once. Without it each keystroke would
            // add another set, and one ready signal would restart the search many times over.
            if (!property("quickIndexWatched").toBool()) {
                setProperty("quickIndexWatched", true);
                connect(server, &QuickServerIndex::progress, this, &TfrmQuickFind::showIndexState);
                connect(server, &QuickServerIndex::ready, this, [this] {
                    showIndexState();
                    if (!m_search.done())
                        edtFindChange();
                });
            }
        } else if (QuickIndex *side = QuickIndex::of(cn)) {
            index = side->prepare();
            if (!property("quickIndexWatched").toBool()) {
                setProperty("quickIndexWatched", true);
                connect(side, &QuickIndex::progress, this, &TfrmQuickFind::showIndexState);
                // Once it is ready the search runs again on it.
                connect(side, &QuickIndex::ready, this, [this] {
                    showIndexState();
                    // A search that has already finished keeps its result; one still under way
                    // starts again.
                    if (!m_search.done())
                        edtFindChange();
                });
            }
        }
    }
    showIndexState();
    // The listed units are read again for each search: a restore, a colleague or another
    // program may have changed any of them, not only this connection's writes.
    m_values.clear();
    // Makes showHits rebuild the rows even if the same units are found, since their values may
    // have changed.
    m_listStale = true;
    try {
        m_search.start(cn, index, words, serverIndex);
    } catch (const DataError &e) {
        m_search.stop();
        showHits();
        showApplicationError(e.text());
        return;
    }
    runSlice();
}

// Does one step of the search, shows what is found so far and queues itself again while there is
// more to do.
void TfrmQuickFind::runSlice()
{
    bool more = false;
    try {
        more = m_search.step();
    } catch (const DataError &e) {
        if (m_search.onIndex()) {
            // A damaged index is made anew; this search goes on without it.
            if (QuickServerIndex *server = QuickServerIndex::of(*DataMod->ADOCn))
                server->reportDamaged();
            else if (QuickIndex *side = QuickIndex::of(*DataMod->ADOCn))
                side->reportDamaged();
            // This call starts a new search and runs its first slice, so the present slice must
            // return without touching m_search again.
            edtFindChange();
            return;
        }
        m_search.stop();
        showHits();
        showApplicationError(e.text());
        return;
    }
    showHits();
    if (more) {
        // A zero timer fires after the events already waiting, which lets typing and painting in
        // between slices. If the slice was queued at generation 7 and a key press has since made
        // it 8, the two differ and the slice ends there.
        const int generation = m_generation;
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == m_generation)
                runSlice();
        });
    }
}

// Runs the rest of the search in one go, without returning to the event loop, for a caller that
// needs every match at once.
void TfrmQuickFind::finishSearch()
{
    ++m_generation; // the slice waiting in the event loop has nothing left to do
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Override cursors are stacked, so each one set needs its own restore; the guard does it on
    // every way out of the method.
    const auto restoreCursor = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    try {
        m_search.finish();
    } catch (const DataError &e) {
        m_search.stop();
        showApplicationError(e.text());
    }
    showHits();
}

void TfrmQuickFind::showIndexState()
{
    Connection &cn = *DataMod->ADOCn;
    // -1 means that no index is being prepared; 0 is a real percentage, shown right after the work
    // begins.
    int percent = -1;
    if (QuickServerIndex *server = QuickServerIndex::of(cn); server && server->preparing())
        percent = server->percentDone();
    else if (QuickIndex *side = QuickIndex::of(cn); side && side->state() == QuickIndex::State::Building)
        percent = side->percentDone();
    if (percent >= 0)
        lblIndex->setText(QStringLiteral("正在准备快速查找索引（已完成 %1%），其间逐个单位查找。").arg(percent));
    else
        lblIndex->clear();
}

// Puts the values of the given units into m_values, asking only for those not there yet. A unit
// that no longer exists returns no row and gets no entry here; unitValues deals with it.
void TfrmQuickFind::readUnitValues(const std::vector<qint64> &keys)
{
    // One statement for all the units not read yet (on a server each statement is a round
    // trip); its text is the same for any number of them.
    std::vector<qint64> missing;
    for (qint64 key : keys)
        if (!m_values.contains(key))
            missing.push_back(key);
    if (missing.empty())
        return;
    QStringList marks;
    for (int i = 1; i <= shownMatches; ++i)
        marks << QStringLiteral("?%1").arg(i);
    // ID is selected first, so the value of text column c is found at c + 1 in the row.
    Statement st(*DataMod->ADOCn, QStringLiteral("select ID, ") + QuickText::columnNames().join(QStringLiteral(", "))
                                      + QStringLiteral(" from 单位信息 where ID in (") + marks.join(QStringLiteral(", "))
                                      + QLatin1Char(')'));
    for (size_t from = 0; from < missing.size(); from += shownMatches) {
        // Every mark is bound in each round, so a short last batch keeps no key from the round
        // before. With 3 units missing, the first three marks get their keys and the others null,
        // which no ID equals.
        for (int i = 0; i < shownMatches; ++i) {
            if (from + size_t(i) < missing.size())
                st.bindInt64(i + 1, missing[from + size_t(i)]);
            else
                st.bindNull(i + 1);
        }
        while (st.step()) {
            QStringList values;
            for (int c = 0; c < QuickText::ColumnCount; ++c)
                values << st.columnString(c + 1);
            m_values.insert(st.columnInt64(0), values);
        }
        // Ends this run of the statement before the next batch is bound to it.
        st.reset();
    }
}

// Gives the values of one unit, from m_values or else by a query of its own. The reference points
// into m_values, so use it before anything is added there or the values are cleared.
const QStringList &TfrmQuickFind::unitValues(qint64 key)
{
    auto it = m_values.find(key);
    if (it != m_values.end())
        return *it;
    QStringList values;
    Statement st(*DataMod->ADOCn, QStringLiteral("select ") + QuickText::columnNames().join(QStringLiteral(", "))
                                      + QStringLiteral(" from 单位信息 where ID = ?1"));
    st.bindInt64(1, key);
    if (st.step())
        for (int c = 0; c < QuickText::ColumnCount; ++c)
            values << st.columnString(c);
    // A unit that is gone yields no row. Callers index the list by column, so it is filled up with
    // empty texts to its full length; being stored as well, it is not asked for again during this
    // search.
    while (values.size() < QuickText::ColumnCount)
        values << QString();
    return *m_values.insert(key, values);
}

// Shows the current state of the search: the rows when they have changed, the count line and the
// list button on every call.
void TfrmQuickFind::showHits()
{
    const std::vector<QuickFindSearch::Hit> &best = m_search.best();
    std::vector<qint64> keys;
    for (const QuickFindSearch::Hit &h : best)
        keys.push_back(h.key);
    // Slices that find nothing better leave the list as it is (and where the user is in it).
    if (m_listStale || keys != m_shownKeys) {
        m_listStale = false;
        // The keys are compared in order, so the same units ranked differently also rebuild the
        // list.
        m_shownKeys = keys;
        lstResult->clear();
        QList<QTreeWidgetItem *> items;
        items.reserve(int(best.size()));
        const QStringList &names = QuickText::columnNames();
        try {
            // Reads all rows together, so that unitValues below needs its own query only for units
            // that returned none.
            readUnitValues(keys);
            for (const QuickFindSearch::Hit &h : best) {
                const QStringList &v = unitValues(h.key);
                using C = QuickText::Column;
                // The contact that matched, or else the first one there is.
                QString contact = (h.column == C::Contact1 || h.column == C::Contact2) ? v.at(h.column) : QString();
                contact = firstOf(contact, firstOf(v.at(C::Contact), firstOf(v.at(C::Contact1), v.at(C::Contact2))));
                // The match is located again in the value just read, as the hit tells only column
                // and word. It may be missing if the unit has changed since; the text is then
                // shown without bold.
                const QuickMatch::Span span = QuickMatch::find(v.at(h.column), m_search.words().at(h.word),
                                                               QuickText::matchKind(h.column));
                auto *item = new QTreeWidgetItem;
                item->setText(colName, v.at(C::Name));
                item->setText(colContact, contact);
                item->setText(colPhone, firstOf(v.at(C::Phone), v.at(C::Mobile)));
                item->setText(colProvince, v.at(C::Province));
                const QString label = names.at(h.column) + QStringLiteral("：");
                item->setText(colMatch, label + v.at(h.column));
                // The cell's text begins with the label, so the mark moves by its length: after a
                // label of 3 characters, a match at 4 is marked from 7.
                item->setData(colMatch, MarkStartRole, int(label.size()) + span.start);
                item->setData(colMatch, MarkLengthRole, span.found() ? span.length : 0);
                // Two units may share a name; the key tells OpenChosen which of them this row is.
                item->setData(colName, KeyRole, h.key);
                items << item;
            }
        } catch (const DataError &e) {
            // The items do not belong to the list until addTopLevelItems, so they must be deleted
            // here. The list stays empty, and later slices with the same keys do not read again
            // and repeat the error.
            qDeleteAll(items);
            items.clear();
            showApplicationError(e.text());
        }
        lstResult->addTopLevelItems(items);
        if (!items.isEmpty())
            lstResult->setCurrentItem(items.first());
    }

    // count covers all matches found so far, best only those listed: with 250 found and 100
    // listed, the line reports 150 as not listed.
    const int all = m_search.count();
    const int shown = int(best.size());
    // The order matters: an empty box says nothing, and "none found" may appear only after the
    // search is done.
    if (edtFind->text().trimmed().isEmpty())
        lblCount->clear();
    else if (!m_search.done())
        lblCount->setText(QStringLiteral("已找到 %1 个单位，正在查找（%2%）……").arg(all).arg(m_search.percentDone()));
    else if (all == 0)
        lblCount->setText(QStringLiteral("没有找到匹配的单位。"));
    else if (all > shown)
        lblCount->setText(QStringLiteral("找到 %1 个单位，只列出前 %2 个，还有 %3 个未列出。").arg(all).arg(shown).arg(all - shown));
    else
        lblCount->setText(QStringLiteral("找到 %1 个单位。").arg(all));
    // Enabled as soon as there is one match, even while the search runs, because the click
    // completes it.
    btnToList->setEnabled(all > 0);
}

// Opens the current row's unit, on a double-click or Enter, and then searches again.
void TfrmQuickFind::OpenChosen()
{
    QTreeWidgetItem *item = lstResult->currentItem();
    if (!item)
        return;
    // Key and name are taken from the row before the unit opens. Afterwards item must not be used,
    // since showHits deletes the rows when it rebuilds the list.
    const qint64 key = item->data(colName, KeyRole).toLongLong();
    openUnitDetail(item->text(colName), key);
    // The unit may have been changed or found gone: the list follows what is there now.
    edtFindChange();
}

void TfrmQuickFind::btnToListClick()
{
    if (!m_search.done())
        finishSearch(); // every match goes to the list, not those found so far
    if (m_search.keys().empty())
        return;
    // On false the dialog stays open with its results; otherwise it closes with mrOk.
    if (!QuickFindList::showInList(m_search.keys(), edtFind->text().trimmed(), m_listView))
        return;
    done(mrOk);
}

// Handles keys for the edit box and the list before they see them.
bool TfrmQuickFind::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == edtFind && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down
                                   || key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown)) {
            // The keys move in the list while the typing goes on in the field.
            QCoreApplication::sendEvent(lstResult, event);
            // The event sent to the list passes through this filter again, but with the list as
            // watched, so it is not forwarded a second time. Stopping it here keeps the edit box
            // from acting on it too.
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            OpenChosen();
            // Consumed, so that Enter does not go on to the dialog and press a default button.
            return true;
        }
    }
    return FormDialog::eventFilter(watched, event);
}

void TfrmQuickFind::showEvent(QShowEvent *event)
{
    FormDialog::showEvent(event);
    // The cursor goes to the edit box each time the window is shown, ready for typing.
    edtFind->setFocus(Qt::OtherFocusReason);
}

void TfrmQuickFind::keyPressEvent(QKeyEvent *event)
{
    // Esc ends the dialog here with mrCancel, without reaching FormDialog's own handling; other
    // keys are passed on.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        done(mrCancel);
        return;
    }
    FormDialog::keyPressEvent(event);
}
