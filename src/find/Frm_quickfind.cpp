#include "find/Frm_quickfind.h"

#include "data/Datamodule.h"
#include "edit/OpenUnit.h"
#include "find/QuickFindList.h"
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
#include <QTreeWidget>

namespace {

enum ResultColumn { colName, colContact, colPhone, colProvince, colMatch, resultColumns };

// Draws the 匹配字段 text with its matched part in bold.
class MarkDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int start = index.data(TfrmQuickFind::MarkStartRole).toInt();
        const int length = index.data(TfrmQuickFind::MarkLengthRole).toInt();
        if (length <= 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QString text = opt.text;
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
            const QFontMetrics fm(f);
            const QString shown = fm.elidedText(parts[i], Qt::ElideRight, r.width());
            painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, shown);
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
    lstResult->setItemDelegateForColumn(colMatch, new MarkDelegate(lstResult));
    const int widths[] = {210, 70, 110, 70};
    for (int c = 0; c < 4; ++c)
        lstResult->setColumnWidth(c, widths[c]);
    lstResult->header()->setStretchLastSection(true);

    lblCount = new QLabel(this);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    lblCount->setGeometry(12, 414, 460, 20);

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

void TfrmQuickFind::edtFindChange()
{
    const QStringList words = QuickMatch::words(edtFind->text());
    if (words.isEmpty()) {
        m_hits.clear();
        showHits();
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restoreCursor = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    try {
        if (!m_rows.ensureCurrent(*DataMod->ADOCn)) {
            m_hits.clear();
            showHits();
            lblCount->setText(QStringLiteral("已取消读取单位；再输入时重新读取。"));
            return;
        }
    } catch (const DataError &e) {
        m_rows.clear();
        m_hits.clear();
        showHits();
        showApplicationError(e.text());
        return;
    }
    m_hits = m_rows.search(words, shownMatches);
    showHits();
}

void TfrmQuickFind::showHits()
{
    lstResult->clear();
    const int shown = std::min(int(m_hits.size()), shownMatches);
    QList<QTreeWidgetItem *> items;
    items.reserve(shown);
    const QStringList &names = QuickFindRows::columnNames();
    for (int i = 0; i < shown; ++i) {
        const QuickFindRows::Hit &h = m_hits[size_t(i)];
        const QuickFindRows::Row &r = m_rows.row(h.row);
        using C = QuickFindRows::Column;
        // The contact that matched, or else the first one there is.
        QString contact = (h.column == C::Contact1 || h.column == C::Contact2) ? r.values[h.column] : QString();
        contact = firstOf(contact, firstOf(r.values[C::Contact], firstOf(r.values[C::Contact1], r.values[C::Contact2])));
        auto *item = new QTreeWidgetItem;
        item->setText(colName, r.values[C::Name]);
        item->setText(colContact, contact);
        item->setText(colPhone, firstOf(r.values[C::Phone], r.values[C::Mobile]));
        item->setText(colProvince, r.values[C::Province]);
        const QString label = names.at(h.column) + QStringLiteral("：");
        item->setText(colMatch, label + r.values[h.column]);
        item->setData(colMatch, MarkStartRole, int(label.size()) + h.span.start);
        item->setData(colMatch, MarkLengthRole, h.span.length);
        item->setData(colName, KeyRole, r.key);
        items << item;
    }
    lstResult->addTopLevelItems(items);
    if (!items.isEmpty())
        lstResult->setCurrentItem(items.first());

    const int all = int(m_hits.size());
    if (edtFind->text().trimmed().isEmpty())
        lblCount->clear();
    else if (all == 0)
        lblCount->setText(QStringLiteral("没有找到匹配的单位。"));
    else if (all > shown)
        lblCount->setText(QStringLiteral("找到 %1 个单位，只列出前 %2 个，还有 %3 个未列出。").arg(all).arg(shown).arg(all - shown));
    else
        lblCount->setText(QStringLiteral("找到 %1 个单位。").arg(all));
    btnToList->setEnabled(all > 0);
}

void TfrmQuickFind::OpenChosen()
{
    QTreeWidgetItem *item = lstResult->currentItem();
    if (!item)
        return;
    const qint64 key = item->data(colName, KeyRole).toLongLong();
    openUnitDetail(item->text(colName), key);
    // The unit may have been changed or found gone: the list follows what is there now.
    edtFindChange();
}

void TfrmQuickFind::btnToListClick()
{
    if (m_hits.empty())
        return;
    std::vector<qint64> keys;
    keys.reserve(m_hits.size());
    for (const QuickFindRows::Hit &h : m_hits)
        keys.push_back(m_rows.row(h.row).key);
    if (!QuickFindList::showInList(keys, edtFind->text().trimmed(), m_listView))
        return;
    done(mrOk);
}

bool TfrmQuickFind::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == edtFind && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down
                                   || key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown)) {
            // The keys move in the list while the typing goes on in the field.
            QCoreApplication::sendEvent(lstResult, event);
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            OpenChosen();
            return true;
        }
    }
    return FormDialog::eventFilter(watched, event);
}

void TfrmQuickFind::showEvent(QShowEvent *event)
{
    FormDialog::showEvent(event);
    edtFind->setFocus(Qt::OtherFocusReason);
}

void TfrmQuickFind::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        done(mrCancel);
        return;
    }
    FormDialog::keyPressEvent(event);
}
