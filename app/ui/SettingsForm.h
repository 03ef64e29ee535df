#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/Settings.h"
#include "app/ui/FormBase.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// The rows of the settings window, in the order it shows them.
enum class TSettingsRow {
    ServerAddress,
    StationIdent,
    AutoStart,
    ConfirmAlarm,
    StopScreensaver,
    PopupOnAlarm,
    PreventExit,
    SoundLostConnect,
    SoundAlarmEvent,
};
inline constexpr int kSettingsRowCount = 9;

// What the file dialog of a sound row starts from.
struct TSoundFileRequest {
    std::string Title;       // the row's caption
    std::string StartFile;   // empty: none
    std::string StartFolder; // empty: the dialog's own choice
};

// The settings window: one property grid over TSettings::Values. Showing it starts an edit
// (TSettings::BeginEdit) and shows the values as they are then; closing it, which is always
// allowed, commits the row being edited and ends the edit (TSettings::EndEdit applies and
// saves). Only the user's two connection rows are editable; the server decides the others.
class TSettingsForm : public TDialogBase {
public:
    explicit TSettingsForm(TSettings& settings, QWidget* parent = nullptr);
    ~TSettingsForm() override;

    // In the server's dynamic clients mode the station row holds the operator's employee
    // number, and says so.
    void SetStationIdentIsEmployeeNumber(bool value);

    // Shows the values again (the server's settings may have changed them while the window is
    // open). A row the operator is editing keeps the text being typed.
    void RefreshFromValues();

    // The sound row's ellipsis button: asks for a wave file and, when one is chosen, makes it
    // the row's value.
    void ChooseSoundFile(TSettingsRow row);

    // The grid and its rows, for the program's log and for tests.
    QTreeWidget* Grid() const { return FGrid; }
    QTreeWidgetItem* RowItem(TSettingsRow row) const;
    // The editor widget of a row: a QLineEdit, a QCheckBox, or for a sound row a QComboBox
    // with its ellipsis button beside it.
    QWidget* RowEditor(TSettingsRow row) const;
    QToolButton* EllipsisButton(TSettingsRow row) const;

    // The text a sound row shows for a choice.
    static std::string SoundDisplayText(const std::string& choice);

    // Test seam: answers the sound file dialog instead of a person; nullopt is cancel. An
    // empty function restores the real dialog.
    using TSoundFileChooser = std::function<std::optional<std::string>(const TSoundFileRequest&)>;
    static void SetSoundFileChooser(TSoundFileChooser chooser);

protected:
    bool CloseQuery() override;
    void showEvent(QShowEvent* event) override;

private:
    struct TRow {
        QTreeWidgetItem* Item = nullptr;
        QWidget* Editor = nullptr;
        QLineEdit* Text = nullptr;
        QCheckBox* Check = nullptr;
        QComboBox* Sound = nullptr;
        QToolButton* Ellipsis = nullptr;
    };

    void BuildGrid();
    void CommitPendingEdits();
    void SetSoundChoice(TSettingsRow row, const std::string& choice);
    TRow& Row(TSettingsRow row);
    const TRow& Row(TSettingsRow row) const;

    TSettings& FSettings;
    QTreeWidget* FGrid = nullptr;
    TRow FRows[kSettingsRowCount];
};
