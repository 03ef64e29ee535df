/*
 * Builds the settings window as a two-column tree grid from one constant row table, and binds each
 * row's editor to a member of TSettings::Values through pointers to member. Editors write into the
 * values as the user works: a line edit when its editing finishes, a check box when it toggles,
 * and a sound row through its combo box or a file dialog. RefreshFromValues copies the values back
 * into the editors with their signals blocked, so refreshing never writes back. A show from the
 * program starts an edit and refreshes; CloseQuery commits any pending typed text, then ends the
 * edit and reports an EndEdit exception in a dialog.
 */
#include "app/ui/SettingsForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <exception>
#include <filesystem>
#include <utility>

#include "resources/ResourceStrings.h"

namespace {

// Chooses the editor that BuildGrid makes and the member pointer a row uses: Text and Sound rows
// keep a string through Text, and Flag rows keep a bool through Flag.
enum class TKind { Text, Flag, Sound };

// One row of the grid, declared once: where it shows, what it holds and whether the operator
// may change it. The server decides every row that is not editable.
struct TRowInfo {
    TSettingsRow Row;
    TResStringId Category;
    TResStringId Caption;
    TKind Kind;
    bool Editable;
    // In kRows each row sets exactly one of Text and Flag to match its Kind, and the other is
    // null.
    std::string TSettingsValues::*Text;
    bool TSettingsValues::*Flag;
    TResStringId Hint; // rsStringCount: none
};

// Info and Row index by the enum's value, so the table must follow TSettingsRow order, which the
// static_assert below checks. BuildGrid starts a new heading whenever the category changes, so
// rows of one category must stay adjacent or the heading repeats.
constexpr TRowInfo kRows[kSettingsRowCount] = {
    {TSettingsRow::ServerAddress, rsCategoryConnection, rsServerAddress, TKind::Text, true,
     &TSettingsValues::ServerAddress, nullptr, rsStringCount},
    {TSettingsRow::StationIdent, rsCategoryConnection, rsStationIdent, TKind::Text, true,
     &TSettingsValues::StationIdent, nullptr, rsStringCount},
    {TSettingsRow::AutoStart, rsCategoryOperation, rsAutoStart, TKind::Flag, false, nullptr,
     &TSettingsValues::AutoStart, rsStringCount},
    {TSettingsRow::ConfirmAlarm, rsCategoryOperation, rsConfirmAlarm, TKind::Flag, false, nullptr,
     &TSettingsValues::ConfirmAlarm, rsStringCount},
    {TSettingsRow::StopScreensaver, rsCategoryOperation, rsStopScreensaver, TKind::Flag, false,
     nullptr, &TSettingsValues::StopScreensaver, rsStringCount},
    {TSettingsRow::PopupOnAlarm, rsCategoryOperation, rsPopupOnAlarm, TKind::Flag, false, nullptr,
     &TSettingsValues::PopupOnAlarm, rsStringCount},
    {TSettingsRow::PreventExit, rsCategoryOperation, rsPreventExit, TKind::Flag, false, nullptr,
     &TSettingsValues::PreventExit, rsStringCount},
    {TSettingsRow::SoundLostConnect, rsCategorySounds, rsSoundLostConnect, TKind::Sound, false,
     &TSettingsValues::SoundLostConnect, nullptr, rsSoundLostConnectHint},
    {TSettingsRow::SoundAlarmEvent, rsCategorySounds, rsSoundAlarmEvent, TKind::Sound, false,
     &TSettingsValues::SoundAlarmEvent, nullptr, rsSoundAlarmEventHint},
};

// If ServerAddress and StationIdent were swapped, kRows[0].Row would be 1 and the build would
// fail.
constexpr bool RowsInOrder() {
    for (int i = 0; i < kSettingsRowCount; ++i)
        if (static_cast<int>(kRows[i].Row) != i) return false;
    return true;
}
static_assert(RowsInOrder(), "the row table lists every row once, in TSettingsRow order");

// No bounds check: row must be one of the nine TSettingsRow values.
const TRowInfo& Info(TSettingsRow row) {
    return kRows[static_cast<int>(row)];
}

QString Res(TResStringId id) {
    return QString::fromUtf8(LoadResString(id));
}

// Client size and first-column width in pixels.
constexpr int kClientWidth = 393;
constexpr int kClientHeight = 427;
constexpr int kRowHeaderWidth = 222;

// Shared by every form. While it is empty, ChooseSoundFile shows the real dialog.
TSettingsForm::TSoundFileChooser gSoundFileChooser;

// Returns nullopt on cancel or when nothing is selected; otherwise returns the first selected
// path.
std::optional<std::string> RunSoundFileDialog(QWidget* parent, const TSoundFileRequest& request) {
    QFileDialog dialog(parent, QString::fromStdString(request.Title),
                       QString::fromStdString(request.StartFolder));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The file and its folder must exist: a sound that is not there is not offered.
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("*.wav (*.wav)"));
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    dialog.setSizeGripEnabled(true);
    if (!request.StartFile.empty()) dialog.selectFile(QString::fromStdString(request.StartFile));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst().toStdString();
}

} // namespace

TSettingsForm::TSettingsForm(TSettings& settings, QWidget* parent)
    : TDialogBase(parent)
    , FSettings(settings) {
    // CustomizeWindowHint with only the title and close hints leaves no minimize or maximize
    // button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(Res(rsSettingsCaption));
    // BuildGrid must come first because RefreshFromValues dereferences every row's editor.
    BuildGrid();
    resize(kClientWidth, kClientHeight);
    CentreOnScreen();
    RefreshFromValues();
}

TSettingsForm::~TSettingsForm() = default;

TSettingsForm::TRow& TSettingsForm::Row(TSettingsRow row) {
    return FRows[static_cast<int>(row)];
}

const TSettingsForm::TRow& TSettingsForm::Row(TSettingsRow row) const {
    return FRows[static_cast<int>(row)];
}

QTreeWidgetItem* TSettingsForm::RowItem(TSettingsRow row) const {
    return Row(row).Item;
}

QWidget* TSettingsForm::RowEditor(TSettingsRow row) const {
    return Row(row).Editor;
}

QToolButton* TSettingsForm::EllipsisButton(TSettingsRow row) const {
    return Row(row).Ellipsis;
}

void TSettingsForm::BuildGrid() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FGrid = new QTreeWidget(this);
    layout->addWidget(FGrid);
    FGrid->setColumnCount(2);
    FGrid->setHeaderHidden(true);
    FGrid->setFrameShape(QFrame::NoFrame);
    FGrid->setColumnWidth(0, kRowHeaderWidth);
    FGrid->header()->setStretchLastSection(true);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setAllColumnsShowFocus(true);
    // A narrow indent leaves as much of the 222-pixel row header as it can to the captions.
    FGrid->setIndentation(12);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // For the table's order Connection, Connection, Operation×5, Sounds×2 this makes three bold,
    // unselectable headings.
    QTreeWidgetItem* category = nullptr;
    TResStringId categoryId = rsStringCount;
    for (const TRowInfo& info : kRows) {
        if (!category || info.Category != categoryId) {
            categoryId = info.Category;
            category = new QTreeWidgetItem(FGrid, {Res(categoryId)});
            category->setFirstColumnSpanned(true);
            category->setFlags(Qt::ItemIsEnabled);
            QFont bold = category->font(0);
            bold.setBold(true);
            category->setFont(0, bold);
        }
        TRow& row = Row(info.Row);
        row.Item = new QTreeWidgetItem(category, {Res(info.Caption)});
        // Keeps the row's enum value on the item so the item can be mapped back to its row.
        row.Item->setData(0, Qt::UserRole, static_cast<int>(info.Row));
        // A row the server decides can be neither focused nor changed, and shows grey.
        row.Item->setFlags(info.Editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                         : Qt::NoItemFlags);

        // The lambdas capture the row id, not the widget, and look the widget up again when they
        // fire.
        TSettingsRow id = info.Row;
        switch (info.Kind) {
        case TKind::Text: {
            row.Text = new QLineEdit;
            row.Text->setFrame(false);
            row.Editor = row.Text;
            // editingFinished fires on Return and on focus loss. The isModified guard skips
            // unchanged text, and clearing the flag lets RefreshFromValues overwrite the field
            // again.
            QObject::connect(row.Text, &QLineEdit::editingFinished, this, [this, id] {
                QLineEdit* edit = Row(id).Text;
                if (!edit->isModified()) return;
                FSettings.Values.*Info(id).Text = edit->text().toStdString();
                edit->setModified(false);
            });
            break;
        }
        case TKind::Flag:
            row.Check = new QCheckBox;
            row.Editor = row.Check;
            QObject::connect(row.Check, &QCheckBox::toggled, this,
                             [this, id](bool on) { FSettings.Values.*Info(id).Flag = on; });
            break;
        case TKind::Sound: {
            row.Editor = new QWidget;
            auto* box = new QHBoxLayout(row.Editor);
            box->setContentsMargins(0, 0, 0, 0);
            box->setSpacing(0);
            row.Sound = new QComboBox;
            // The list offers the two fixed choices; a chosen file shows in the edit field.
            row.Sound->setEditable(true);
            row.Sound->lineEdit()->setReadOnly(true);
            row.Sound->setInsertPolicy(QComboBox::NoInsert);
            // Each item's text is the display text and its data is the raw choice;
            // RefreshFromValues and the activated handler both work on the data.
            for (std::string_view choice : {kNoSound, kDefaultSound})
                row.Sound->addItem(QString::fromStdString(SoundDisplayText(std::string(choice))),
                                   QString::fromUtf8(choice.data(), qsizetype(choice.size())));
            row.Ellipsis = new QToolButton;
            row.Ellipsis->setText(QStringLiteral("..."));
            box->addWidget(row.Sound, 1);
            box->addWidget(row.Ellipsis);
            // activated fires only on a user choice, not on the setCurrentIndex in
            // RefreshFromValues.
            QObject::connect(row.Sound, &QComboBox::activated, this, [this, id](int index) {
                SetSoundChoice(id, Row(id).Sound->itemData(index).toString().toStdString());
            });
            QObject::connect(row.Ellipsis, &QToolButton::clicked, this,
                             [this, id] { ChooseSoundFile(id); });
            break;
        }
        }
        // A server-decided row has its editor disabled and its editor and children taken out of
        // the focus chain.
        row.Editor->setEnabled(info.Editable);
        for (QWidget* w : row.Editor->findChildren<QWidget*>())
            if (!info.Editable) w->setFocusPolicy(Qt::NoFocus);
        if (!info.Editable) row.Editor->setFocusPolicy(Qt::NoFocus);
        if (info.Hint != rsStringCount) {
            row.Item->setToolTip(0, Res(info.Hint));
            row.Item->setToolTip(1, Res(info.Hint));
            row.Editor->setToolTip(Res(info.Hint));
        }
        FGrid->setItemWidget(row.Item, 1, row.Editor);
    }
    // Opens every category so all rows show.
    FGrid->expandAll();
}

// An empty choice reads as no sound; any other string is a file path and shows unchanged.
std::string TSettingsForm::SoundDisplayText(const std::string& choice) {
    if (choice.empty() || choice == kNoSound) return LoadResString(rsNoSoundText);
    if (choice == kDefaultSound) return LoadResString(rsDefaultSoundText);
    return choice;
}

// false puts back the rsStationIdent caption.
void TSettingsForm::SetStationIdentIsEmployeeNumber(bool value) {
    Row(TSettingsRow::StationIdent)
        .Item->setText(0, Res(value ? rsEmployeeNumber : rsStationIdent));
}

void TSettingsForm::RefreshFromValues() {
    const TSettingsValues& values = FSettings.Values;
    for (const TRowInfo& info : kRows) {
        TRow& row = Row(info.Row);
        switch (info.Kind) {
        case TKind::Text:
            // Text the operator is typing wins over the stored value.
            if (!row.Text->isModified())
                row.Text->setText(QString::fromStdString(values.*info.Text));
            break;
        case TKind::Flag: {
            QSignalBlocker quiet(row.Check);
            row.Check->setChecked(values.*info.Flag);
            break;
        }
        case TKind::Sound: {
            const std::string& choice = values.*info.Text;
            QSignalBlocker quiet(row.Sound);
            // A file path is not among the item data, so index is -1 and the selection clears;
            // setEditText then shows the path. For example, "/s/a.wav" gives -1 and shows
            // "/s/a.wav", and "" is looked up as kNoSound.
            int index = row.Sound->findData(
                QString::fromStdString(choice.empty() ? std::string(kNoSound) : choice));
            row.Sound->setCurrentIndex(index);
            row.Sound->setEditText(QString::fromStdString(SoundDisplayText(choice)));
            break;
        }
        }
    }
    if (FSettings.StationIdentIsEmployeeNumber) SetStationIdentIsEmployeeNumber(true);
}

void TSettingsForm::SetSoundChoice(TSettingsRow row, const std::string& choice) {
    // The refresh afterwards shows the new choice's text in the combo box.
    FSettings.Values.*Info(row).Text = choice;
    RefreshFromValues();
}

void TSettingsForm::ChooseSoundFile(TSettingsRow row) {
    const TRowInfo& info = Info(row);
    // Only sound rows hold a file choice; other rows return without a dialog.
    if (info.Kind != TKind::Sound) return;
    const std::string& value = FSettings.Values.*info.Text;
    TSoundFileRequest request;
    request.Title = Row(row).Item->text(0).toStdString();
    // Neither fixed choice names a file to start from.
    if (!value.empty() && value != kDefaultSound && value != kNoSound) {
        request.StartFile = value;
        // For example, "/s/bell.wav" gives the start folder "/s".
        request.StartFolder = std::filesystem::path(value).parent_path().string();
    }
    std::optional<std::string> chosen =
        gSoundFileChooser ? gSoundFileChooser(request) : RunSoundFileDialog(this, request);
    // A cancel (nullopt) or an empty path leaves the value as it was.
    if (chosen && !chosen->empty()) SetSoundChoice(row, *chosen);
}

void TSettingsForm::SetSoundFileChooser(TSoundFileChooser chooser) {
    gSoundFileChooser = std::move(chooser);
}

void TSettingsForm::CommitPendingEdits() {
    // Losing focus makes a focused line edit emit editingFinished, and its handler commits the
    // text.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    // Without an active window the line edit never had the focus to lose: commit it here.
    for (const TRowInfo& info : kRows) {
        // Text is null on flag and sound rows.
        QLineEdit* edit = Row(info.Row).Text;
        if (!edit || !edit->isModified()) continue;
        FSettings.Values.*info.Text = edit->text().toStdString();
        edit->setModified(false);
    }
}

void TSettingsForm::showEvent(QShowEvent* event) {
    TDialogBase::showEvent(event);
    // Spontaneous shows come from the window system, for example on restore, and must not start a
    // second edit.
    if (event->spontaneous()) return;
    FSettings.BeginEdit();
    RefreshFromValues();
}

bool TSettingsForm::CloseQuery() {
    // Typed text has to reach the values before EndEdit applies and saves them.
    CommitPendingEdits();
    SetModalResult(mrOk);
    try {
        FSettings.EndEdit();
    } catch (const std::exception& e) {
        // The values are saved by now; only a sound could not be loaded. Say so and close.
        ShowTaskDialog(this, QApplication::applicationDisplayName().toStdString(), e.what(),
                       kTaskButtonOk, kTaskIconError, "");
    }
    // Closing is never refused, even when EndEdit threw.
    return true;
}
