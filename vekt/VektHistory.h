#pragma once

// The undo history: a linear list of recorded actions with a current position. An action keeps
// enough of one control's state (its rectangle, points, order, one property, or the whole
// control in the document text form) to put it back; a group collects the actions of one user
// command so that it undoes in one step.
//
// Actions name controls by their document ID, never by pointer: a control may be freed and
// loaded again between two steps, and a step whose control is gone must find nothing rather
// than touch freed memory. User-interface thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "vekt/VektBase.h"

// Records a control's whole geometry (with its subtree's) before a command changes it. What the
// command changes afterwards is a second record of the same control in the open group, which
// the history drops: undo then returns exactly to this state, however many steps the command
// took and whatever the controls recorded on their own meanwhile.
void RecordBefore(TVektControl& control);

// What an action is about: a control, one property of a control, or a panel.
struct THistorySource {
    TVektControl* Control = nullptr;
    TCustomProp* Prop = nullptr;
    TVektPanel* Panel = nullptr;
};

class THistory;
class THistoryGroup;

enum THistoryState : uint8_t { hsIdle = 0, hsRecording = 1, hsUndoing = 2, hsRedoing = 3 };

class THistoryAction {
public:
    virtual ~THistoryAction() = default;

    THistory* History = nullptr;
    THistoryGroup* Parent = nullptr;
    const char* ClassName = "";
    std::string Caption;
    int Tag = 0;
    // Set by an action that turned out to record nothing: it is dropped when it ends.
    bool Discard = false;

    uint8_t State() const { return FState; }
    // Refused when the state is the current one, or when an active state is entered from
    // anything but idle.
    bool ChangeState(uint8_t state);
    void ResetState() { FState = hsIdle; }

    virtual bool IsGroup() const { return false; }
    // Whether an action of this class may record for source inside parent (or at the top).
    virtual bool DoIsRecordable(const THistorySource&, THistoryGroup*) { return true; }
    virtual bool IsSame(const THistorySource&) { return false; }
    virtual void GetCaption(const THistorySource&, std::string&) {}
    virtual void BeginRecord(const THistorySource&) { ChangeState(hsRecording); }
    virtual void EndRecord() {
        if (FState == hsRecording) FState = hsIdle;
    }
    virtual void RecordUndo(const THistorySource&) {}
    virtual void Undo(const THistorySource&) {}
    virtual void Redo(const THistorySource&) {}

protected:
    uint8_t FState = hsIdle;
};

// Keeps the state before (UndoStream) and after (RedoStream) in streams.
class THistoryStreamAction : public THistoryAction {
public:
    void RecordUndo(const THistorySource& source) override;
    void Undo(const THistorySource& source) override;
    void Redo(const THistorySource& source) override;

protected:
    // Saves the state of source into stream, or restores it from there.
    virtual void ProcessStream(TStream& stream, const THistorySource& source, bool restore) = 0;
    std::unique_ptr<TMemoryStream> FUndoStream;
    std::unique_ptr<TMemoryStream> FRedoStream;
};

// An action about one control (and, for property actions, one of its properties).
class TIdHistoryAction : public THistoryStreamAction {
public:
    uint32_t SourceID = 0;
    std::string PropName;
    void BeginRecord(const THistorySource& source) override;
};

class THistoryGroup : public THistoryAction {
public:
    std::vector<std::unique_ptr<THistoryAction>> Children;
    int ProcessIndex = -1;
    THistorySource ProcessSource;
    bool DeleteIfEmpty = false;

    bool IsGroup() const override { return true; }
    void EndRecord() override;
    void Undo(const THistorySource& source) override;
    void Redo(const THistorySource& source) override;

protected:
    void UndoChildren();
    void RedoChildren();
};

// The selection resized by offsets of its frame (TVektPanel::ResizeSelected). It names the
// controls that were selected and keeps the offsets; their geometry before and after is in its
// children, so that undo and redo give back the exact document rather than a rescaled
// approximation. Undo and redo select those controls again; when one of them is gone the step
// changes nothing and the history is cleared.
class TResizeSelectedHistoryGroup : public THistoryGroup {
public:
    TResizeSelectedHistoryGroup() { DeleteIfEmpty = true; }

    TVektPanel* Panel = nullptr;
    std::vector<uint32_t> IDs;
    // Left, Top, Right and Bottom: how far each edge of the frame moved.
    TRect Offsets;

    void BeginRecord(const THistorySource& source) override;
    void Undo(const THistorySource& source) override;
    void Redo(const THistorySource& source) override;

private:
    // Selects the named controls again; false, changing nothing, when one of them or a control
    // a child restores is gone.
    bool Reselect();
};

// An action class the history may record: registered by name.
using THistoryActionFactory = std::unique_ptr<THistoryAction> (*)();
// Registering a name again keeps its first entry.
void RegisterHistoryAction(const char* className, THistoryActionFactory factory);
THistoryActionFactory FindHistoryAction(std::string_view className);

// The list of actions. What a source is, how an action finds its source again, and which
// actions may record are the owner's business (TVektPanelHistory); the base finds nothing.
class THistory {
public:
    static constexpr int DefaultCapacity = 100;

    THistory() = default;
    virtual ~THistory();
    THistory(const THistory&) = delete;
    THistory& operator=(const THistory&) = delete;

    bool Active() const { return FActive; }
    // Switching it off (only while idle) deletes every action.
    void SetActive(bool value);
    int Capacity = DefaultCapacity;
    uint8_t State() const { return FState; }
    int Count() const { return static_cast<int>(FActions.size()); }
    THistoryAction* Actions(int index) const { return FActions[index].get(); }
    // The last done action; -1 when there is nothing to undo.
    int ActionIndex() const { return FActionIndex; }
    THistoryGroup* OpenGroup() const { return FOpenGroup; }
    int GroupDepth() const { return FGroupDepth; }
    bool CanUndo() const { return FState == hsIdle && FActionIndex >= 0; }
    bool CanRedo() const { return FState == hsIdle && FActionIndex + 1 < Count(); }

    THistoryAction* BeginAction(const THistoryActionClass& actionClass,
                                const THistorySource& source, bool doRecord, int tag = 0);
    bool EndAction();
    void CancelAction();
    THistoryAction* RecordAction(const THistoryActionClass& actionClass,
                                 const THistorySource& source, int tag = 0);
    bool ContinueGroup();
    // One step back or forward: false when nothing was done. A step whose control cannot be
    // found any more clears the whole history (the actions around it no longer describe the
    // document) and reports false.
    virtual bool Undo();
    virtual bool Redo();
    void Clear();
    // From below 0 counts as 0; a negative To counts from the end.
    void DeleteActions(int from, int to);
    void DeleteLast();
    void DisableRecording() { ++FDisableCount; }
    // True when the counter was already 0.
    bool EnableRecording();
    int DisableCount() const { return FDisableCount; }
    // False while nothing can be recorded (inactive, recording disabled, undo or redo running):
    // BeginAction then refuses every action before looking at its source.
    bool CanRecord() const { return FActive && FDisableCount == 0 && FState < hsUndoing; }
    // During undo or redo: the source the innermost running action restores.
    THistorySource ProcessingSource() const;

    std::function<void(THistory& sender)> OnChange;

    // --- The owner's part ---
    // Finds the source of an action again; false when it is gone.
    virtual bool FindSource(THistoryAction&, THistorySource&) { return false; }
    // A restored control could not take its identity back: the history no longer describes the
    // document and is cleared once the running step is over.
    void Invalidate() { FInvalid = true; }

protected:
    virtual void StoreSource(THistoryAction&, const THistorySource&) {}
    virtual bool IsRecordable(THistoryAction&, const THistorySource&, THistoryGroup*) {
        return true;
    }
    virtual bool IsSameAction(THistoryAction&, THistoryAction&) { return false; }
    virtual void GetActionCaption(THistoryAction&, const THistorySource&, std::string&) {}
    virtual void Changed();

private:
    bool Step(bool undo);
    void RemoveLastOf(THistoryGroup* group);

    bool FActive = true;
    std::vector<std::unique_ptr<THistoryAction>> FActions;
    int FActionIndex = -1;
    THistoryGroup* FOpenGroup = nullptr;
    int FGroupDepth = 0;
    int FDisableCount = 0;
    uint8_t FState = hsIdle;
    THistorySource FProcessing;
    bool FInvalid = false;
};

// The history every document panel owns.
class TVektPanelHistory : public THistory, public IVektHistory {
public:
    explicit TVektPanelHistory(TVektPanel& panel);

    TVektPanel& Panel() const { return FPanel; }

    using THistory::BeginAction;
    using THistory::RecordAction;
    bool Undo() override;
    bool Redo() override;

    // --- IVektHistory ---
    const THistoryActionClass* PropChangeActionClass() override;
    void RecordPropAction(const THistoryActionClass* actionClass, TCustomProp& prop) override;
    bool IsRestoring() override;
    bool IsActive() override { return Active(); }
    bool BeginAction(const THistoryActionClass& actionClass, TVektControl* source,
                     bool doRecord) override;
    bool EndAction() override;
    void CancelAction() override;
    bool RecordAction(const THistoryActionClass& actionClass, TVektControl* source) override;
    void DisableRecording() override { THistory::DisableRecording(); }
    bool EnableRecording() override { return THistory::EnableRecording(); }
    void Clear() override {
        FPendingEnd = nullptr;
        THistory::Clear();
    }
    TVektControl* GetProcessingControl() override { return ProcessingSource().Control; }
    bool BeginPanelGroup(const THistoryActionClass& groupClass) override;
    void EndPanelGroup(const THistoryActionClass& groupClass) override;

    bool FindSource(THistoryAction& action, THistorySource& source) override;

protected:
    void StoreSource(THistoryAction& action, const THistorySource& source) override;
    bool IsRecordable(THistoryAction& action, const THistorySource& source,
                      THistoryGroup* parent) override;
    bool IsSameAction(THistoryAction& existing, THistoryAction& candidate) override;
    void GetActionCaption(THistoryAction& action, const THistorySource& source,
                          std::string& caption) override;
    void Changed() override;

private:
    void EndPendingGroup();

    TVektPanel& FPanel;
    // A panel group asked to end while an action inside it was still recording (a command's
    // bracket closed by what the command itself set off): it ends when that action has.
    THistoryAction* FPendingEnd = nullptr;
};

inline constexpr THistoryActionClass HistoryProp{"TPropHistoryAction"};
inline constexpr THistoryActionClass HistoryPropGroup{"TPropHistoryGroup"};
