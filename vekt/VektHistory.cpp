// The undo history and the actions the panel records.
#include "vekt/VektHistory.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>

#include "platform/SysUtils.h"
#include "platform/UpdateScope.h"

void RecordBefore(TVektControl& control) {
    TVektPanel* panel = control.Panel();
    if (!panel || !panel->History().IsActive()) return;
    TPassControlRec pass;
    pass.Start(&control);
    do {
        TVektControl* c = pass.Control;
        // The update bracket makes the rectangle the action records the current one.
        TUpdateScope update(*c, &TVektControl::BeginUpdate, &TVektControl::EndUpdate);
        panel->History().RecordAction(c->GetPointCount() > 0 ? HistoryPoints : HistoryDocRect, c);
    } while (pass.Next());
}

namespace {

// The parts of a group come back together: a part's own record puts it back on the page where
// it stood then, and the parts around it must stand where they stood then too. Left where
// later moves of the whole group took them, they would give the group a frame that no part
// fits, and the group's own earlier record, undone after theirs, would scale them all from
// that frame to its old size. Within one command the first record of each control is the one
// kept, so the parts are recorded as they stand when the first of them is.
void RecordOtherParts(TVektControl& control) {
    static bool busy = false; // the parts' own records would ask for the same again
    TVektControl* group = control.Parent();
    if (busy || !group || !group->IsGroup()) return;
    TFlagScope scope(busy);
    for (int i = 0; i < group->Count(); ++i)
        if (TVektControl* part = group->Controls(i); part != &control) RecordBefore(*part);
}

} // namespace

// --- THistoryAction ---

bool THistoryAction::ChangeState(uint8_t state) {
    if (state == FState) return false;
    if (state != hsIdle && FState != hsIdle) return false;
    FState = state;
    return true;
}

namespace {

// Puts an action back to idle however its step ends.
struct TResetState {
    THistoryAction& Action;
    ~TResetState() { Action.ResetState(); }
};

} // namespace

void THistoryStreamAction::RecordUndo(const THistorySource& source) {
    if (FState != hsRecording) return;
    if (!FUndoStream) FUndoStream = std::make_unique<TMemoryStream>();
    FUndoStream->Clear();
    ProcessStream(*FUndoStream, source, false);
}

void THistoryStreamAction::Undo(const THistorySource& source) {
    if (!FUndoStream || !ChangeState(hsUndoing)) return;
    TResetState reset{*this};
    if (!FRedoStream) FRedoStream = std::make_unique<TMemoryStream>();
    FRedoStream->Clear();
    ProcessStream(*FRedoStream, source, false);
    FUndoStream->SetPosition(0);
    ProcessStream(*FUndoStream, source, true);
}

void THistoryStreamAction::Redo(const THistorySource& source) {
    if (!FRedoStream || !ChangeState(hsRedoing)) return;
    TResetState reset{*this};
    FRedoStream->SetPosition(0);
    ProcessStream(*FRedoStream, source, true);
}

void TIdHistoryAction::BeginRecord(const THistorySource& source) {
    if (SourceID == 0) return;
    THistoryStreamAction::BeginRecord(source);
}

// --- THistoryGroup ---

void THistoryGroup::EndRecord() {
    THistoryAction::EndRecord();
    if (DeleteIfEmpty && Children.empty()) Discard = true;
}

void THistoryGroup::UndoChildren() {
    for (int i = static_cast<int>(Children.size()); i-- > 0;) {
        THistorySource source;
        if (!History->FindSource(*Children[i], source)) continue;
        ProcessIndex = i;
        ProcessSource = source;
        Children[i]->Undo(source);
    }
    ProcessIndex = -1;
    ProcessSource = THistorySource();
}

void THistoryGroup::RedoChildren() {
    for (int i = 0; i < static_cast<int>(Children.size()); ++i) {
        THistorySource source;
        if (!History->FindSource(*Children[i], source)) continue;
        ProcessIndex = i;
        ProcessSource = source;
        Children[i]->Redo(source);
    }
    ProcessIndex = -1;
    ProcessSource = THistorySource();
}

void THistoryGroup::Undo(const THistorySource&) {
    if (!ChangeState(hsUndoing)) return;
    TResetState reset{*this};
    UndoChildren();
}

void THistoryGroup::Redo(const THistorySource&) {
    if (!ChangeState(hsRedoing)) return;
    TResetState reset{*this};
    RedoChildren();
}

// --- The action classes of the panel ---

namespace {

// "<TVektBox>" for a control without a name.
std::string CaptionName(const TVektControl* control) {
    if (!control) return std::string();
    std::string name = control->Name();
    return name.empty() ? "<" + std::string(control->ClassName()) + ">" : name;
}

void WriteInt(TStream& stream, int64_t value) {
    stream.WriteBuffer(&value, sizeof value);
}

int64_t ReadInt(TStream& stream) {
    int64_t value = 0;
    stream.ReadBuffer(&value, sizeof value);
    return value;
}

void WriteRect(TStream& stream, const TRect& rect) {
    for (int32_t v : {rect.Left, rect.Top, rect.Right, rect.Bottom})
        WriteInt(stream, v);
}

TRect ReadRect(TStream& stream) {
    TRect rect;
    rect.Left = static_cast<int32_t>(ReadInt(stream));
    rect.Top = static_cast<int32_t>(ReadInt(stream));
    rect.Right = static_cast<int32_t>(ReadInt(stream));
    rect.Bottom = static_cast<int32_t>(ReadInt(stream));
    return rect;
}

class TPropHistoryAction : public TIdHistoryAction {
protected:
    void ProcessStream(TStream& stream, const THistorySource& source, bool restore) override {
        if (!source.Prop) return;
        if (restore)
            TPropList::LoadPropState(stream, *source.Prop);
        else
            TPropList::SavePropState(stream, *source.Prop);
    }
};

class TPropHistoryGroup : public THistoryGroup {
public:
    TPropHistoryGroup() { DeleteIfEmpty = true; }
};

class TPointsHistoryAction;

class TDocRectHistoryAction : public TIdHistoryAction {
public:
    bool DoIsRecordable(const THistorySource& source, THistoryGroup* parent) override;
    void RecordUndo(const THistorySource& source) override {
        TIdHistoryAction::RecordUndo(source);
        // A control that had no rectangle yet is being created: its creation covers it.
        const TRect& snapshot = source.Control->UpdateSnapshot();
        if (snapshot.Left == 0 && snapshot.Top == 0 && snapshot.Right <= 1 && snapshot.Bottom <= 1)
            Discard = true;
    }

protected:
    void ProcessStream(TStream& stream, const THistorySource& source, bool restore) override {
        TVektControl* control = source.Control;
        if (!control) return;
        if (restore)
            control->SetDocRect(ReadRect(stream));
        else
            WriteRect(stream,
                      FState == hsRecording ? control->UpdateSnapshot() : control->DocRect());
    }
};

class TPointsHistoryAction : public TIdHistoryAction {
protected:
    void ProcessStream(TStream& stream, const THistorySource& source, bool restore) override {
        TVektControl* control = source.Control;
        if (!control) return;
        if (restore) {
            TRect rect = ReadRect(stream);
            int64_t count = ReadInt(stream);
            // Written by the same process a moment ago; still bounded by what is there.
            if (count < 0 || count * 9 > stream.GetSize() - stream.GetPosition()) return;
            TPointArray points(static_cast<size_t>(count));
            TPointTypeArray types(static_cast<size_t>(count));
            for (int64_t i = 0; i < count; ++i) {
                points[i].X = static_cast<int32_t>(ReadInt(stream));
                points[i].Y = static_cast<int32_t>(ReadInt(stream));
                uint8_t type = 0;
                stream.ReadBuffer(&type, 1);
                types[i] = static_cast<TPointType>(type);
            }
            TUpdateScope update(*control, &TVektControl::BeginUpdate, &TVektControl::EndUpdate);
            control->SetDocRect(rect);
            control->SetPointsEx(points, types);
            return;
        }
        WriteRect(stream, FState == hsRecording ? control->UpdateSnapshot() : control->DocRect());
        TPointArray points;
        TPointTypeArray types;
        if (!control->GetPointsEx(points, types) || points.size() != types.size()) {
            points.clear();
            types.clear();
        }
        WriteInt(stream, static_cast<int64_t>(points.size()));
        for (size_t i = 0; i < points.size(); ++i) {
            WriteInt(stream, points[i].X);
            WriteInt(stream, points[i].Y);
            uint8_t type = static_cast<uint8_t>(types[i]);
            stream.WriteBuffer(&type, 1);
        }
    }
};

bool TDocRectHistoryAction::DoIsRecordable(const THistorySource& source, THistoryGroup* parent) {
    if (!source.Control) return false;
    // The points action puts the rectangle back too.
    if (parent)
        for (const auto& child : parent->Children)
            if (auto* points = dynamic_cast<TPointsHistoryAction*>(child.get()))
                if (points->SourceID == source.Control->ID()) return false;
    return true;
}

class TOrderHistoryAction : public TIdHistoryAction {
public:
    bool DoIsRecordable(const THistorySource& source, THistoryGroup*) override {
        // A control outside the tree has no order to come back to.
        return source.Control && source.Control->Parent();
    }

protected:
    void ProcessStream(TStream& stream, const THistorySource& source, bool restore) override {
        TVektControl* control = source.Control;
        if (!control) return;
        TVektPanel* panel = control->Panel();
        if (!restore) {
            TVektControl* parent = control->Parent();
            WriteInt(stream, parent ? parent->ID() : 0);
            WriteInt(stream, control->Layer() ? control->Layer()->ID() : 0);
            WriteInt(stream, parent ? parent->IndexOf(control) : -1);
            // The order of every sibling: one command may move several of them, and only the
            // first record of each is kept. Put back by its index alone, a control would land
            // among siblings standing where later moves left them, not where they stood then.
            const int count = parent ? parent->Count() : 0;
            WriteInt(stream, count);
            for (int i = 0; i < count; ++i)
                WriteInt(stream, parent->Controls(i)->ID());
            return;
        }
        uint32_t parentId = static_cast<uint32_t>(ReadInt(stream));
        uint32_t layerId = static_cast<uint32_t>(ReadInt(stream));
        int64_t index = ReadInt(stream);
        std::vector<uint32_t> order;
        int64_t count = ReadInt(stream);
        // Written by the same process a moment ago; still bounded by what is there.
        if (count > 0 && count * 8 <= stream.GetSize() - stream.GetPosition())
            for (int64_t i = 0; i < count; ++i)
                order.push_back(static_cast<uint32_t>(ReadInt(stream)));
        TVektControl* parent = panel ? panel->FindByID(parentId) : nullptr;
        if (!parent) {
            History->Invalidate();
            return;
        }
        if (parent != control->Parent() && parent->Add(control) < 0) {
            History->Invalidate();
            return;
        }
        auto* layer = dynamic_cast<TVektLayer*>(panel->FindByID(layerId));
        if (layer && layer != control->Layer()) control->SetLayer(layer);
        int at = parent->IndexOf(control);
        if (index >= 0 && index < parent->Count() && at >= 0 && at != index)
            parent->ChangeOrder(at, static_cast<int>(index));
        RestoreOrder(*parent, order);
    }

private:
    // Puts the listed children that are still there first, in the listed order; the others
    // follow. Each one placed goes in front of all not yet placed, so none placed moves again.
    static void RestoreOrder(TVektControl& parent, const std::vector<uint32_t>& order) {
        int next = 0;
        for (uint32_t id : order) {
            int at = -1;
            for (int i = next; i < parent.Count(); ++i)
                if (parent.Controls(i)->ID() == id) {
                    at = i;
                    break;
                }
            if (at < 0) continue;
            if (at != next) parent.ChangeOrder(at, next);
            ++next;
        }
    }
};

class TVektPanelHistoryGroup : public THistoryGroup {
public:
    TVektPanelHistoryGroup() { DeleteIfEmpty = true; }
    TVektPanel* Panel = nullptr;
};

// Records a whole control: its place (parent, index) and, when it has to be brought back, its
// text form.
class TCreateDestroyHistoryGroup : public THistoryGroup {
public:
    TVektPanel* Panel = nullptr;
    uint32_t ID = 0;
    uint32_t ParentID = 0;
    int Index = -1;

    bool DoIsRecordable(const THistorySource& source, THistoryGroup* parent) override {
        // The text form of the outermost control holds everything below it.
        return source.Control && !dynamic_cast<TCreateDestroyHistoryGroup*>(parent);
    }
    void BeginRecord(const THistorySource& source) override {
        if (ID == 0) return;
        THistoryGroup::BeginRecord(source);
    }

protected:
    void Save(TVektControl& control) {
        FRect = control.DocRect();
        FSaved = std::make_unique<TMemoryStream>();
        TVektFiler filer(*FSaved);
        control.SaveToFiler(filer, 0);
    }
    void Free(TVektControl* control) {
        if (!control) {
            History->Invalidate();
            return;
        }
        Save(*control);
        control->Free();
    }
    void Load() {
        if (!FSaved || !Panel || Panel->FindByID(ID)) {
            History->Invalidate();
            return;
        }
        FSaved->SetPosition(0);
        TVektFiler filer(*FSaved);
        std::string line;
        if (!filer.ReadLine(line)) {
            History->Invalidate();
            return;
        }
        TVektControl* parent = ParentID ? Panel->FindByID(ParentID) : nullptr;
        TVektControl* control = nullptr;
        if (parent || ParentID == 0) control = Panel->LoadControl(filer, parent, false, line);
        if (!control || control->ID() != ID) {
            // Put back somewhere else, or under another ID: later steps would name the wrong
            // control.
            History->Invalidate();
            return;
        }
        // Its text holds its place relative to a parent that may have refitted around the
        // others meanwhile: the page position is what must come back.
        if (control->DocRect() != FRect)
            control->SetDocRect(FRect);
        else if (auto* group = dynamic_cast<TVektGroup*>(control->Parent()))
            group->Refit(); // reading a part does not make its group fit it

        TVektControl* owner = control->Parent();
        int at = owner ? owner->IndexOf(control) : -1;
        if (owner && Index >= 0 && Index < owner->Count() && at != Index)
            owner->ChangeOrder(at, Index);
    }
    std::unique_ptr<TMemoryStream> FSaved;
    TDocRect FRect;
};

class TControlCreateHistoryGroup : public TCreateDestroyHistoryGroup {
public:
    void Undo(const THistorySource& source) override {
        if (!ChangeState(hsUndoing)) return;
        TResetState reset{*this};
        UndoChildren();
        Free(Panel ? Panel->FindByID(ID) : source.Control);
    }
    void Redo(const THistorySource&) override {
        if (!ChangeState(hsRedoing)) return;
        TResetState reset{*this};
        Load();
        RedoChildren();
    }
};

class TControlDestroyHistoryGroup : public TCreateDestroyHistoryGroup {
public:
    void RecordUndo(const THistorySource& source) override {
        if (FState != hsRecording || !source.Control) return;
        Save(*source.Control);
        // The part comes back where it stood on the page.
        RecordOtherParts(*source.Control);
    }
    void Undo(const THistorySource&) override {
        if (!ChangeState(hsUndoing)) return;
        TResetState reset{*this};
        Load();
        UndoChildren();
    }
    void Redo(const THistorySource&) override {
        if (!ChangeState(hsRedoing)) return;
        TResetState reset{*this};
        RedoChildren();
        TVektControl* control = Panel ? Panel->FindByID(ID) : nullptr;
        if (control)
            control->Free();
        else
            History->Invalidate();
    }
};

} // namespace

void TResizeSelectedHistoryGroup::BeginRecord(const THistorySource& source) {
    TVektPanel* panel = source.Panel;
    if (!panel || panel->SelectedCount() == 0) return;
    IDs.clear();
    for (int i = 0; i < panel->SelectedCount(); ++i)
        IDs.push_back(panel->Selected(i)->ID());
    THistoryGroup::BeginRecord(source);
}

bool TResizeSelectedHistoryGroup::Reselect() {
    if (!Panel) return false;
    std::vector<TVektControl*> controls;
    for (uint32_t id : IDs) {
        TVektControl* control = Panel->FindByID(id);
        if (!control) return false;
        controls.push_back(control);
    }
    // A child skipped for want of its control would leave the others scaled around a frame
    // that no longer holds: nothing is done at all.
    for (const auto& child : Children) {
        THistorySource source;
        if (!History->FindSource(*child, source)) return false;
    }
    Panel->UnselectAll();
    for (TVektControl* control : controls)
        Panel->Select(control);
    return true;
}

void TResizeSelectedHistoryGroup::Undo(const THistorySource&) {
    if (!ChangeState(hsUndoing)) return;
    TResetState reset{*this};
    if (!Reselect()) {
        History->Invalidate();
        return;
    }
    UndoChildren();
}

void TResizeSelectedHistoryGroup::Redo(const THistorySource&) {
    if (!ChangeState(hsRedoing)) return;
    TResetState reset{*this};
    if (!Reselect()) {
        History->Invalidate();
        return;
    }
    RedoChildren();
}

namespace {

template <class T>
std::unique_ptr<THistoryAction> Make() {
    return std::make_unique<T>();
}

// The panel's command groups differ only in their captions.
struct TPanelGroupInfo {
    const char* ClassName;
    const char* Caption;
};
constexpr TPanelGroupInfo kPanelGroups[] = {
    {"TVektPanelHistoryGroup", ""},
    {"TPanelSizeMoveHistoryGroup", "Size/move control(s)"},
    {"TPanelAlignHistoryGroup", "Align control(s)"},
    {"TPanelCreateControlsHistoryGroup", "Create control(s)"},
    {"TPanelDestroyControlsHistoryGroup", "Delete control(s)"},
    {"TPanelUngroupControlsHistoryGroup", "Ungroup control(s)"},
    // Grouping is undone by its parts' own records (their order, rectangles and the new group's
    // creation), which bring back the exact document; the group only names the step.
    {"TControlGroupHistoryAction", "Group controls"},
    {"TPanelDuplicateHistoryGroup", "Duplicate control(s)"},
    {"TPanelCloneHistoryGroup", "Clone control(s)"},
    {"TPanelOrderHistoryGroup", "Change control(s) order"},
    {"TPanelPointsHistoryGroup", "Change control(s) points"},
    {"TPanelRerouteHistoryGroup", "Reroute control(s)"},
    {"TPanelColorHistoryGroup", "Change control(s) color"},
    {"TPanelPropsHistoryGroup", "Change control(s) properties"},
};

const TPanelGroupInfo* PanelGroupInfo(std::string_view className) {
    for (const TPanelGroupInfo& info : kPanelGroups)
        if (className == info.ClassName) return &info;
    return nullptr;
}

struct TRegistryEntry {
    const char* ClassName;
    THistoryActionFactory Factory;
};

std::vector<TRegistryEntry>& Registry() {
    static std::vector<TRegistryEntry> entries = [] {
        std::vector<TRegistryEntry> all = {
            {"THistoryGroup", &Make<THistoryGroup>},
            {"TPropHistoryAction", &Make<TPropHistoryAction>},
            {"TPropHistoryGroup", &Make<TPropHistoryGroup>},
            {"TDocRectHistoryAction", &Make<TDocRectHistoryAction>},
            {"TPointsHistoryAction", &Make<TPointsHistoryAction>},
            {"TOrderHistoryAction", &Make<TOrderHistoryAction>},
            {"TControlCreateHistoryGroup", &Make<TControlCreateHistoryGroup>},
            {"TControlDestroyHistoryGroup", &Make<TControlDestroyHistoryGroup>},
            {"TResizeSelectedHistoryGroup", &Make<TResizeSelectedHistoryGroup>},
        };
        for (const TPanelGroupInfo& info : kPanelGroups)
            all.push_back({info.ClassName, &Make<TVektPanelHistoryGroup>});
        return all;
    }();
    return entries;
}

} // namespace

void RegisterHistoryAction(const char* className, THistoryActionFactory factory) {
    if (FindHistoryAction(className)) return;
    Registry().push_back({className, factory});
}

THistoryActionFactory FindHistoryAction(std::string_view className) {
    for (const TRegistryEntry& entry : Registry())
        if (className == entry.ClassName) return entry.Factory;
    return nullptr;
}

// --- THistory ---

THistory::~THistory() = default;

void THistory::SetActive(bool value) {
    if (value == FActive || FState != hsIdle) return;
    FActive = value;
    if (!FActive) Clear();
}

void THistory::Changed() {
    if (OnChange) OnChange(*this);
}

THistoryAction* THistory::BeginAction(const THistoryActionClass& actionClass,
                                      const THistorySource& source, bool doRecord, int tag) {
    if (!FActive || FDisableCount > 0 || FState >= hsUndoing) return nullptr;
    // A single action is recording: nothing may start beside it.
    if (FState == hsRecording && !FOpenGroup) return nullptr;
    THistoryActionFactory factory = FindHistoryAction(actionClass.ClassName);
    if (!factory) return nullptr;
    std::unique_ptr<THistoryAction> owned = factory();
    THistoryAction* action = owned.get();
    action->History = this;
    action->ClassName = actionClass.ClassName;
    action->Tag = tag;
    StoreSource(*action, source);
    if (!action->DoIsRecordable(source, FOpenGroup) || !IsRecordable(*action, source, FOpenGroup))
        return nullptr;

    THistoryGroup* group = FOpenGroup;
    if (group) {
        // One control's state is recorded once per group: the first record is the one to keep.
        for (const auto& child : group->Children)
            if (std::string_view(child->ClassName) == action->ClassName &&
                (child->IsSame(source) || IsSameAction(*child, *action)))
                return nullptr;
        action->Parent = group;
        group->Children.push_back(std::move(owned));
    } else {
        FActions.resize(static_cast<size_t>(FActionIndex + 1));
        FActions.push_back(std::move(owned));
        FActionIndex = Count() - 1;
        FState = hsRecording;
    }
    action->GetCaption(source, action->Caption);
    GetActionCaption(*action, source, action->Caption);
    auto* asGroup = dynamic_cast<THistoryGroup*>(action);
    if (asGroup) {
        FOpenGroup = asGroup;
        ++FGroupDepth;
    }

    bool recording = false;
    try {
        action->BeginRecord(source);
        recording = action->State() == hsRecording;
        if (recording && doRecord) action->RecordUndo(source);
    } catch (...) {
        recording = false;
        if (asGroup) {
            FOpenGroup = asGroup->Parent;
            --FGroupDepth;
        }
        RemoveLastOf(group);
        throw;
    }
    if (!recording) {
        if (asGroup) {
            FOpenGroup = asGroup->Parent;
            --FGroupDepth;
        }
        RemoveLastOf(group);
        return nullptr;
    }
    if (!group && Count() > Capacity) {
        int excess = Count() - Capacity;
        FActions.erase(FActions.begin(), FActions.begin() + excess);
        FActionIndex -= excess;
    }
    Changed();
    return action;
}

void THistory::RemoveLastOf(THistoryGroup* group) {
    if (group) {
        if (!group->Children.empty()) group->Children.pop_back();
        return;
    }
    if (!FActions.empty()) FActions.pop_back();
    FActionIndex = std::min(FActionIndex, Count() - 1);
    if (!FOpenGroup) FState = hsIdle;
}

bool THistory::EndAction() {
    // Disabling stops new records, not the end of those already begun: a command whose bracket
    // closes while recording is off would otherwise stay open and take every later change.
    if (!FActive || FActionIndex < 0 || FState != hsRecording) return false;
    if (THistoryGroup* group = FOpenGroup) {
        THistoryAction* last = group->Children.empty() ? nullptr : group->Children.back().get();
        if (last && last->State() == hsRecording) {
            last->EndRecord();
            if (last->Discard) group->Children.pop_back();
        } else {
            group->EndRecord();
        }
        if (group->State() != hsRecording) {
            FOpenGroup = group->Parent;
            --FGroupDepth;
            if (group->Discard) RemoveLastOf(FOpenGroup);
        }
        if (!FOpenGroup) FState = hsIdle;
    } else {
        THistoryAction& action = *FActions[FActionIndex];
        action.EndRecord();
        if (action.State() == hsIdle || action.Discard) FState = hsIdle;
        if (action.Discard) RemoveLastOf(nullptr);
    }
    Changed();
    return true;
}

void THistory::CancelAction() {
    if (FState != hsRecording) return;
    if (THistoryGroup* group = FOpenGroup) {
        THistoryAction* last = group->Children.empty() ? nullptr : group->Children.back().get();
        if (last && last->State() == hsRecording) {
            group->Children.pop_back();
        } else {
            FOpenGroup = group->Parent;
            --FGroupDepth;
            RemoveLastOf(FOpenGroup);
        }
        if (!FOpenGroup) FState = hsIdle;
    } else if (FActionIndex >= 0) {
        RemoveLastOf(nullptr);
    }
    Changed();
}

THistoryAction* THistory::RecordAction(const THistoryActionClass& actionClass,
                                       const THistorySource& source, int tag) {
    THistoryAction* action = BeginAction(actionClass, source, true, tag);
    if (action) EndAction();
    return action;
}

bool THistory::ContinueGroup() {
    if (FState != hsIdle || FDisableCount > 0 || FActionIndex < 0) return false;
    auto* group = dynamic_cast<THistoryGroup*>(FActions[FActionIndex].get());
    if (!group || group->State() != hsIdle) return false;
    // Later actions would be deleted by the next record anyway; the group must be the last.
    if (FActionIndex != Count() - 1) return false;
    group->ChangeState(hsRecording);
    FOpenGroup = group;
    FGroupDepth = 1;
    FState = hsRecording;
    Changed();
    return true;
}

bool THistory::Undo() {
    return Step(true);
}

bool THistory::Redo() {
    return Step(false);
}

bool THistory::Step(bool undo) {
    if (FState != hsIdle) return false;
    int index = undo ? FActionIndex : FActionIndex + 1;
    if (index < 0 || index >= Count()) return false;
    THistoryAction& action = *FActions[index];
    FState = undo ? hsUndoing : hsRedoing;
    FInvalid = false;
    THistorySource source;
    bool found = false;
    try {
        found = FindSource(action, source);
        if (found) {
            FProcessing = source;
            if (undo)
                action.Undo(source);
            else
                action.Redo(source);
        }
    } catch (...) {
        // Part of the step may have happened: the actions no longer describe the document.
        FState = hsIdle;
        FProcessing = THistorySource();
        action.ResetState();
        Clear();
        throw;
    }
    FState = hsIdle;
    FProcessing = THistorySource();
    if (!found || FInvalid) {
        // The step's control is gone (freed past the history, or the document was replaced):
        // stepping over it would leave every later step acting on the wrong state.
        Clear();
        return false;
    }
    FActionIndex = undo ? index - 1 : index;
    Changed();
    return true;
}

void THistory::Clear() {
    FActions.clear();
    FActionIndex = -1;
    FOpenGroup = nullptr;
    FGroupDepth = 0;
    if (FState == hsRecording) FState = hsIdle;
    Changed();
}

void THistory::DeleteActions(int from, int to) {
    if (FState != hsIdle) return;
    from = std::max(from, 0);
    if (to < 0) to += Count();
    to = std::min(to, Count() - 1);
    if (from > to) return;
    for (int i = to; i >= from; --i)
        FActions.erase(FActions.begin() + i);
    FActionIndex = std::min(FActionIndex, Count() - 1);
    Changed();
}

void THistory::DeleteLast() {
    DeleteActions(Count() - 1, Count() - 1);
}

bool THistory::EnableRecording() {
    if (FDisableCount == 0) return true;
    --FDisableCount;
    return false;
}

THistorySource THistory::ProcessingSource() const {
    if (FState != hsUndoing && FState != hsRedoing) return THistorySource();
    int index = FState == hsUndoing ? FActionIndex : FActionIndex + 1;
    if (index < 0 || index >= Count()) return FProcessing;
    THistorySource result = FProcessing;
    const THistoryAction* action = FActions[index].get();
    while (auto* group = dynamic_cast<const THistoryGroup*>(action)) {
        if (group->ProcessIndex < 0 ||
            group->ProcessIndex >= static_cast<int>(group->Children.size()))
            break;
        result = group->ProcessSource;
        action = group->Children[group->ProcessIndex].get();
    }
    return result;
}

// --- TVektPanelHistory ---

namespace {

TVektControl* ControlOf(const TCustomProp& prop) {
    TPropList* list = prop.List();
    return list ? dynamic_cast<TVektControl*>(list->Control()) : nullptr;
}

} // namespace

TVektPanelHistory::TVektPanelHistory(TVektPanel& panel)
    : FPanel(panel) {}

namespace {

// Undo and redo run inside one selection-update bracket: the frame is recomputed once.
struct TUndoBracket {
    TVektPanel& Panel;
    int Uncaught = std::uncaught_exceptions();
    explicit TUndoBracket(TVektPanel& panel)
        : Panel(panel) {
        Panel.BeginSelectionUpdate(false);
    }
    ~TUndoBracket() noexcept(false) {
        if (std::uncaught_exceptions() > Uncaught) {
            try {
                Panel.EndSelectionUpdate(false);
            } catch (...) {}
            return;
        }
        Panel.EndSelectionUpdate(false);
    }
    TUndoBracket(const TUndoBracket&) = delete;
    TUndoBracket& operator=(const TUndoBracket&) = delete;
};

} // namespace

bool TVektPanelHistory::Undo() {
    TUndoBracket bracket(FPanel);
    return THistory::Undo();
}

bool TVektPanelHistory::Redo() {
    TUndoBracket bracket(FPanel);
    return THistory::Redo();
}

void TVektPanelHistory::Changed() {
    if (!FPanel.IsDestroying()) THistory::Changed();
}

const THistoryActionClass* TVektPanelHistory::PropChangeActionClass() {
    return &HistoryProp;
}

void TVektPanelHistory::RecordPropAction(const THistoryActionClass* actionClass,
                                         TCustomProp& prop) {
    // Asked for every value a load sets while recording is off: finding the control is the
    // dear part, and nothing would be recorded for it.
    if (!actionClass || !CanRecord()) return;
    THistorySource source;
    source.Prop = &prop;
    source.Control = ControlOf(prop);
    THistory::RecordAction(*actionClass, source);
}

bool TVektPanelHistory::IsRestoring() {
    return State() == hsUndoing || State() == hsRedoing;
}

bool TVektPanelHistory::BeginAction(const THistoryActionClass& actionClass, TVektControl* source,
                                    bool doRecord) {
    THistorySource s;
    s.Control = source;
    return THistory::BeginAction(actionClass, s, doRecord) != nullptr;
}

bool TVektPanelHistory::RecordAction(const THistoryActionClass& actionClass, TVektControl* source) {
    if (!CanRecord()) return false;
    THistorySource s;
    s.Control = source;
    if (!THistory::RecordAction(actionClass, s)) return false;
    // Only a command's group can take the other parts beside it.
    std::string_view cls = actionClass.ClassName;
    if (source && OpenGroup() &&
        (cls == HistoryDocRect.ClassName || cls == HistoryPoints.ClassName))
        RecordOtherParts(*source);
    return true;
}

bool TVektPanelHistory::BeginPanelGroup(const THistoryActionClass& groupClass) {
    if (OpenGroup()) return false;
    THistorySource s;
    s.Panel = &FPanel;
    return THistory::BeginAction(groupClass, s, true) != nullptr;
}

void TVektPanelHistory::EndPanelGroup(const THistoryActionClass& groupClass) {
    int index = ActionIndex();
    if (index < 0 || index >= Count()) return;
    THistoryAction* action = Actions(index);
    if (std::string_view(action->ClassName) != groupClass.ClassName) return;
    if (OpenGroup() == action)
        THistory::EndAction();
    else if (action->State() == hsRecording)
        FPendingEnd = action;
}

void TVektPanelHistory::EndPendingGroup() {
    if (FPendingEnd && OpenGroup() == FPendingEnd) {
        FPendingEnd = nullptr;
        THistory::EndAction();
    }
    if (!OpenGroup()) FPendingEnd = nullptr;
}

bool TVektPanelHistory::EndAction() {
    bool ended = THistory::EndAction();
    EndPendingGroup();
    return ended;
}

void TVektPanelHistory::CancelAction() {
    THistory::CancelAction();
    EndPendingGroup();
}

void TVektPanelHistory::StoreSource(THistoryAction& action, const THistorySource& source) {
    if (auto* id = dynamic_cast<TIdHistoryAction*>(&action)) {
        if (source.Prop) {
            TVektControl* control = ControlOf(*source.Prop);
            id->SourceID = control && control->Panel() == &FPanel ? control->ID() : 0;
            id->PropName = source.Prop->Name();
        } else if (source.Control && source.Control->Panel() == &FPanel) {
            id->SourceID = source.Control->ID();
        }
    } else if (auto* cd = dynamic_cast<TCreateDestroyHistoryGroup*>(&action)) {
        TVektControl* control = source.Control;
        if (control && control->Panel() == &FPanel) {
            cd->Panel = &FPanel;
            cd->ID = control->ID();
            TVektControl* parent = control->Parent();
            cd->ParentID = parent ? parent->ID() : 0;
            cd->Index = parent ? parent->IndexOf(control) : -1;
        }
    } else if (auto* group = dynamic_cast<TVektPanelHistoryGroup*>(&action)) {
        group->Panel = source.Panel;
    } else if (auto* resize = dynamic_cast<TResizeSelectedHistoryGroup*>(&action)) {
        resize->Panel = source.Panel == &FPanel ? &FPanel : nullptr;
    }
}

bool TVektPanelHistory::FindSource(THistoryAction& action, THistorySource& source) {
    source = THistorySource();
    if (dynamic_cast<TPropHistoryGroup*>(&action)) return true;
    if (auto* id = dynamic_cast<TIdHistoryAction*>(&action)) {
        source.Control = FPanel.FindByID(id->SourceID);
        if (!source.Control) return false;
        if (id->PropName.empty()) return true;
        source.Prop = source.Control->Props().ByName(id->PropName);
        return source.Prop != nullptr;
    }
    if (auto* cd = dynamic_cast<TCreateDestroyHistoryGroup*>(&action)) {
        source.Panel = cd->Panel;
        source.Control = cd->Panel ? cd->Panel->FindByID(cd->ID) : nullptr;
        return true;
    }
    if (auto* group = dynamic_cast<TVektPanelHistoryGroup*>(&action)) {
        source.Panel = group->Panel;
        return group->Panel != nullptr;
    }
    if (dynamic_cast<TResizeSelectedHistoryGroup*>(&action)) {
        source.Panel = &FPanel;
        return true;
    }
    // Plain groups have no source of their own.
    return action.IsGroup();
}

bool TVektPanelHistory::IsRecordable(THistoryAction& action, const THistorySource& source,
                                     THistoryGroup*) {
    if (dynamic_cast<TIdHistoryAction*>(&action)) {
        TVektControl* control = source.Prop ? ControlOf(*source.Prop) : source.Control;
        if (!control || control->Panel() != &FPanel) return false;
        if (control->State() & (csCreating | csDestroying)) return false;
        if (dynamic_cast<TPropHistoryAction*>(&action)) {
            if (!source.Prop || (control->State() & csLoading)) return false;
            // A value read into the list (a load, or a copy through the text form) cannot be
            // written out meanwhile.
            TPropList* list = source.Prop->OwnerList();
            if (list && list->Mode() != TPropList::TMode::None) return false;
            // Every change of these ends in a rectangle action, which puts the control back
            // on the page. Their values are relative to the parent, which may refit around
            // the control meanwhile: restoring them as well would move it a second time.
            const TCustomProp* prop = source.Prop;
            if (prop == control->PropLeft() || prop == control->PropTop() ||
                prop == control->PropWidth() || prop == control->PropHeight())
                return false;
        }
        return true;
    }
    if (dynamic_cast<TControlDestroyHistoryGroup*>(&action)) {
        // A control whose creation failed was never there to come back.
        return source.Control && !(source.Control->State() & csCreating);
    }
    if (auto* group = dynamic_cast<TVektPanelHistoryGroup*>(&action)) return group->Panel;
    if (auto* resize = dynamic_cast<TResizeSelectedHistoryGroup*>(&action)) return resize->Panel;
    return true;
}

bool TVektPanelHistory::IsSameAction(THistoryAction& existing, THistoryAction& candidate) {
    auto* a = dynamic_cast<TIdHistoryAction*>(&existing);
    auto* b = dynamic_cast<TIdHistoryAction*>(&candidate);
    return a && b && std::string_view(a->ClassName) == b->ClassName && a->SourceID == b->SourceID &&
           a->PropName == b->PropName;
}

void TVektPanelHistory::GetActionCaption(THistoryAction& action, const THistorySource& source,
                                         std::string& caption) {
    std::string_view cls = action.ClassName;
    TVektControl* control = source.Prop ? ControlOf(*source.Prop) : source.Control;
    std::string name = CaptionName(control);
    if (cls == "TPropHistoryAction")
        caption = "Change " + name + "." + (source.Prop ? source.Prop->Name() : "") + " property";
    else if (cls == "TPropHistoryGroup")
        caption = "Change control(s) properties";
    else if (cls == "TDocRectHistoryAction")
        caption = "Change " + name + " size/position";
    else if (cls == "TPointsHistoryAction")
        caption = "Change " + name + " points";
    else if (cls == "TOrderHistoryAction")
        caption = "Change " + name + " order";
    else if (cls == "TControlCreateHistoryGroup")
        caption = "Create " + name + " control";
    else if (cls == "TControlDestroyHistoryGroup")
        caption = "Destroy " + name + " control";
    else if (const TPanelGroupInfo* info = PanelGroupInfo(cls))
        caption = info->Caption;
}
