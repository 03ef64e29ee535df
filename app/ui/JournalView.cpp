/*
 * The journal dock shows a filter bar (a kind list and a text field), an error line and a
 * read-only table of journal entries. Reading runs on the background thread of TJournalReader:
 * Refresh builds a query from the filters, tags it with a rising generation number and hands it
 * over. The reader keeps only the newest pending request and posts rows or an error back to the
 * view's thread, where Received drops any answer older than the latest request. A timer reloads
 * the table while the dock is visible and Loading() is false, and a second timer waits for typing
 * to pause. Selecting a row that names an object passes its id to OnShowObject.
 */
#include "app/ui/JournalView.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "app/OutageSummary.h"
#include "resources/ResourceStrings.h"

namespace {

// The length is passed explicitly, so the whole byte range is decoded as UTF-8 even if it holds a
// null byte.
QString Utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString LocalTime(int64_t ms) {
    std::string text = FormatLocalTime(ms);
    // "2026-12-13T08:59:01+02:00" → "2026-12-13 08:59:01": the operator's own clock.
    return Utf8(text.substr(0, 10) + " " + text.substr(11, 8));
}

// These five kinds, and only when they carry an object id, lead Selected to OnShowObject; an Alarm
// row never does.
bool IsObjectEntry(const TJournalEntry& entry) {
    switch (entry.Kind) {
    case TJournalKind::Zone:
    case TJournalKind::Partition:
    case TJournalKind::Arming:
    case TJournalKind::ArmingCanceled:
    case TJournalKind::OutageChange: return entry.ObjectId.has_value();
    default: return false;
    }
}

} // namespace

// The caption strings follow rsJournalKindAlarm in enum order, so a kind's numeric value is its
// offset: a kind of value 2 loads rsJournalKindAlarm + 2.
QString JournalKindCaption(TJournalKind kind) {
    return QString::fromUtf8(
        LoadResString(static_cast<TResStringId>(rsJournalKindAlarm + static_cast<int>(kind))));
}

// ---------------------------------------------------------------------------------------------
// The model

void TJournalModel::SetRows(std::vector<TJournalEntry> rows) {
    // A reset clears the table's selection and current index, which is why Received notes the
    // selected Seq before calling this.
    beginResetModel();
    FRows = std::move(rows);
    endResetModel();
}

// Out-of-range rows, including -1 from an invalid index when nothing is current, give null; data,
// Received and Selected rely on that.
const TJournalEntry* TJournalModel::Row(int row) const {
    return row >= 0 && row < static_cast<int>(FRows.size()) ? &FRows[static_cast<size_t>(row)]
                                                            : nullptr;
}

// A flat table: any valid parent has no children.
int TJournalModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TJournalModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : colCount;
}

QVariant TJournalModel::data(const QModelIndex& index, int role) const {
    const TJournalEntry* entry = Row(index.row());
    if (!entry) return {};
    // The background applies to every column of the row.
    if (role == Qt::BackgroundRole && entry->Alarm) {
        // The rows of one alarm stand out together; its zones carry their tripping order.
        return QBrush(QColor(255, 228, 225));
    }
    // The tooltip carries the same text as the cell, so a cut-off cell can still be read in full.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    switch (index.column()) {
    case colTime: return LocalTime(entry->TimeMs);
    case colKind: return JournalKindCaption(entry->Kind);
    case colObject:
        if (!entry->ObjectId) return Utf8(entry->ObjectName);
        // An object named "Door" with id 12 reads "Door (12)".
        return Utf8(entry->ObjectName) + QStringLiteral(" (%1)").arg(*entry->ObjectId);
    case colState:
        // For these four kinds State is converted through StateCaption; other kinds show the
        // stored text as it is.
        switch (entry->Kind) {
        case TJournalKind::Alarm:
        case TJournalKind::Zone:
        case TJournalKind::Partition:
        case TJournalKind::OutageChange: return Utf8(StateCaption(entry->State));
        default: return Utf8(entry->State);
        }
    case colText: {
        QString text = Utf8(entry->Text);
        // Detail is appended after a dash: Text "Armed" with Detail "by key" gives "Armed — by
        // key", and an empty Text gives just the detail.
        if (!entry->Detail.empty() && entry->Kind != TJournalKind::Zone &&
            entry->Kind != TJournalKind::Partition && entry->Kind != TJournalKind::OutageChange)
            text += (text.isEmpty() ? QString() : QStringLiteral(" — ")) + Utf8(entry->Detail);
        return text;
    }
    // A trip order of 3 shows as "3."; rows without one stay blank.
    case colTrip: return entry->Trip ? QStringLiteral("%1.").arg(*entry->Trip) : QString();
    default: return {};
    }
}

QVariant TJournalModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The order must match the column enum, since the array is indexed by section.
    static constexpr TResStringId kHeaders[colCount] = {rsJournalColumnTime,   rsJournalColumnKind,
                                                        rsJournalColumnObject, rsJournalColumnState,
                                                        rsJournalColumnText,   rsJournalColumnTrip};
    if (section < 0 || section >= colCount) return {};
    return QString::fromUtf8(LoadResString(kHeaders[section]));
}

// ---------------------------------------------------------------------------------------------
// The reader

TJournalReader::TJournalReader(std::string path, QObject* receiver, TResult onRows)
    : FPath(std::move(path))
    , FReceiver(receiver)
    , FOnRows(std::move(onRows))
    , FThread([this] { Run(); }) {}

// FStop is set under the lock so Run's wait predicate sees it; join then waits for any read in
// progress to finish.
TJournalReader::~TJournalReader() {
    {
        std::lock_guard lock(FLock);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
}

// FPending holds one request: a newer one replaces a request the thread has not yet taken, so only
// the latest filter is read.
void TJournalReader::Request(uint64_t generation, TJournalQuery query) {
    {
        std::lock_guard lock(FLock);
        FPending.emplace(generation, std::move(query));
    }
    FWake.notify_one();
}

void TJournalReader::Run() {
    for (;;) {
        std::pair<uint64_t, TJournalQuery> request;
        {
            std::unique_lock lock(FLock);
            // Stop is checked before pending work, so a request still waiting at destruction is
            // abandoned.
            FWake.wait(lock, [&] { return FStop || FPending; });
            if (FStop) return;
            // The request is taken under the lock and read outside it, so Request is not held up
            // by a slow file read.
            request = std::move(*FPending);
            FPending.reset();
        }
        std::vector<TJournalEntry> rows;
        std::string error;
        // A read failure becomes error text, delivered through the same callback as rows.
        try {
            rows = TJournal::Read(FPath, request.second);
        } catch (const std::exception& e) {
            error = e.what();
        }
        // Queued to the receiver's thread; the receiver joins this thread before it goes, so
        // it is alive to take the call.
        QMetaObject::invokeMethod(
            FReceiver,
            [onRows = FOnRows, generation = request.first, rows = std::move(rows),
             error = std::move(error)]() mutable { onRows(generation, std::move(rows), error); },
            Qt::QueuedConnection);
    }
}

// ---------------------------------------------------------------------------------------------
// The view

TJournalView::TJournalView(std::string journalPath, QWidget* parent)
    : QDockWidget(QString::fromUtf8(LoadResString(rsJournalCaption)), parent) {
    // The object name lets a main window save and restore this dock's placement.
    setObjectName(QStringLiteral("journal"));
    // Closable and floatable but not movable between dock areas.
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetFloatable);
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(2, 2, 2, 2);
    auto* filters = new QHBoxLayout;
    FKind = new QComboBox(body);
    // Data -1 means every kind; Refresh adds a kind filter only for values of 0 or more.
    FKind->addItem(QString::fromUtf8(LoadResString(rsJournalAllKinds)), -1);
    for (TJournalKind kind : AllJournalKinds())
        FKind->addItem(JournalKindCaption(kind), static_cast<int>(kind));
    FText = new QLineEdit(body);
    FText->setPlaceholderText(QString::fromUtf8(LoadResString(rsJournalFilterHint)));
    FText->setClearButtonEnabled(true);
    filters->addWidget(FKind);
    filters->addWidget(FText, 1);
    column->addLayout(filters);
    FError = new QLabel(body);
    FError->setWordWrap(true);
    FError->hide();
    column->addWidget(FError);
    FModel = new TJournalModel(this);
    FTable = new QTableView(body);
    FTable->setModel(FModel);
    FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    FTable->setSelectionMode(QAbstractItemView::SingleSelection);
    FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTable->verticalHeader()->hide();
    FTable->horizontalHeader()->setStretchLastSection(false);
    FTable->horizontalHeader()->setSectionResizeMode(TJournalModel::colText, QHeaderView::Stretch);
    column->addWidget(FTable, 1);
    setWidget(body);

    FRefresh = new QTimer(this);
    FRefresh->setInterval(kRefreshMs);
    QObject::connect(FRefresh, &QTimer::timeout, this, [this] {
        // Skipped while hidden or loading, so periodic reads do not pile up.
        if (isVisible() && !Loading()) Refresh();
    });
    FRefresh->start();
    // The text filter reads again once the operator pauses, not on every key.
    FTyping = new QTimer(this);
    FTyping->setSingleShot(true);
    FTyping->setInterval(250);
    QObject::connect(FTyping, &QTimer::timeout, this, [this] { Refresh(); });
    // Each key restarts the 250 ms single-shot timer.
    QObject::connect(FText, &QLineEdit::textChanged, this, [this] { FTyping->start(); });
    QObject::connect(FKind, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
    QObject::connect(FTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                     [this](const QModelIndex& index) { Selected(index); });

    FReader = std::make_unique<TJournalReader>(
        std::move(journalPath), this,
        [this](uint64_t generation, std::vector<TJournalEntry> rows, std::string error) {
            Received(generation, std::move(rows), error);
        });
    // The first read goes out as generation 1.
    Refresh();
}

TJournalView::~TJournalView() {
    // The reader thread is joined first, while the model and widgets that Received uses still
    // exist.
    FReader.reset();
}

void TJournalView::Refresh() {
    // Stopped so a pending typing pause does not send the same query a second time.
    FTyping->stop();
    TJournalQuery query;
    int kind = FKind->currentData().toInt();
    if (kind >= 0) query.Kinds.push_back(static_cast<TJournalKind>(kind));
    query.Text = FText->text().trimmed().toStdString();
    query.Limit = kMaxRows;
    // Three quick filter changes send 1, 2 and 3; generation 2 may never be read, and only the
    // answer to 3 is shown.
    FReader->Request(++FRequested, std::move(query));
}

void TJournalView::Received(uint64_t generation, std::vector<TJournalEntry> rows,
                            const std::string& error) {
    // An answer to a filter the operator has since changed is not shown.
    if (generation != FRequested) return;
    // An error answer also counts as received.
    FReceived = generation;
    // On error the rows from the previous answer stay in the table.
    if (!error.empty()) {
        FError->setText(QString::fromUtf8(LoadResString(rsJournalUnreadable)) + Utf8(error));
        FError->show();
        return;
    }
    FError->hide();
    // Keep the operator's place: the selected entry stays selected when new ones arrive.
    int64_t selected = 0;
    // Seq 0 stands for no selection, so an entry whose Seq is 0 is not reselected.
    if (const TJournalEntry* entry = FModel->Row(FTable->currentIndex().row()))
        selected = entry->Seq;
    {
        // Blocking the selection model keeps reselecting a row from firing currentRowChanged, so
        // OnShowObject is not called again by a reload.
        QSignalBlocker quiet(FTable->selectionModel());
        FModel->SetRows(std::move(rows));
        // When the selected entry is not among the new rows, no row is selected.
        for (int row = 0; selected && row < FModel->rowCount(); ++row)
            if (FModel->Row(row)->Seq == selected) {
                FTable->selectRow(row);
                break;
            }
    }
}

void TJournalView::Selected(const QModelIndex& index) {
    const TJournalEntry* entry = FModel->Row(index.row());
    if (entry && IsObjectEntry(*entry) && OnShowObject) OnShowObject(*entry->ObjectId);
}

QString TJournalView::Error() const {
    // Empty while the error line is hidden, even if it still holds old text.
    return FError->isHidden() ? QString() : FError->text();
}
