#pragma once

#include <QAbstractTableModel>
#include <QDockWidget>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/Journal.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;
class QTimer;

// The operator's kind names of the journal's entries ("Hälytys", "Silmukka" ...).
QString JournalKindCaption(TJournalKind kind);

// The journal's rows as a table: time, kind, object, state, text, and the zone's place in the
// order its alarm's zones tripped.
class TJournalModel : public QAbstractTableModel {
public:
    enum TColumn { colTime, colKind, colObject, colState, colText, colTrip, colCount };

    using QAbstractTableModel::QAbstractTableModel;
    void SetRows(std::vector<TJournalEntry> rows);
    const TJournalEntry* Row(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::vector<TJournalEntry> FRows;
};

// Reads the journal file on a thread of its own, so the user-interface thread never waits for
// the disk. The newest request replaces one not yet started; results come back through
// onRows on the thread of the receiver.
class TJournalReader {
public:
    // generation: the number the request was given.
    using TResult = std::function<void(uint64_t generation, std::vector<TJournalEntry> rows,
                                       std::string error)>;
    TJournalReader(std::string path, QObject* receiver, TResult onRows);
    // Waits for a read under way; safe while results are still queued to the receiver, which
    // must outlive this reader.
    ~TJournalReader();
    TJournalReader(const TJournalReader&) = delete;
    TJournalReader& operator=(const TJournalReader&) = delete;

    void Request(uint64_t generation, TJournalQuery query);

private:
    void Run();

    std::string FPath;
    QObject* FReceiver;
    TResult FOnRows;
    std::mutex FLock;
    std::condition_variable FWake;
    std::optional<std::pair<uint64_t, TJournalQuery>> FPending;
    bool FStop = false;
    std::thread FThread;
};

// The journal in the main window: a dockable list, newest first, filtered by kind and text.
// Selecting the entry of a zone or a partition shows the object on the plan.
class TJournalView : public QDockWidget {
public:
    // The rows shown at most: the view is for the recent past, the export for reports.
    static constexpr int kMaxRows = 2000;
    // How often the list reads the journal again while it is shown.
    static constexpr int kRefreshMs = 2000;

    TJournalView(std::string journalPath, QWidget* parent = nullptr);
    ~TJournalView() override;

    // The object id of a selected zone or partition entry.
    std::function<void(int32_t objectId)> OnShowObject;

    // Reads the journal again with the filter as it stands.
    void Refresh();
    // A read is under way (or asked for) and its rows have not arrived.
    bool Loading() const { return FRequested != FReceived; }

    QTableView* Table() const { return FTable; }
    QComboBox* KindFilter() const { return FKind; }
    QLineEdit* TextFilter() const { return FText; }
    TJournalModel* Model() const { return FModel; }
    // Why the journal could not be read; empty when it could.
    QString Error() const;

private:
    void Received(uint64_t generation, std::vector<TJournalEntry> rows, const std::string& error);
    void Selected(const QModelIndex& index);

    QComboBox* FKind;
    QLineEdit* FText;
    QTableView* FTable;
    QLabel* FError;
    TJournalModel* FModel;
    QTimer* FRefresh;
    QTimer* FTyping;
    uint64_t FRequested = 0;
    uint64_t FReceived = 0;
    // Last: it goes first, while the widgets it reports to still exist.
    std::unique_ptr<TJournalReader> FReader;
};
