/*
 * Turns a monitored partition's live status into a display state and shows that state as colours
 * on a group of shapes. DerivePartitionState reads the linked object's arm and ready bits. The
 * state picks one of eight state sub-pens and sub-brushes, which are copied into the partition's
 * own pen and brush and then into every member shape that has a Pen or Brush property. An edit of
 * the partition's own pen or brush outside loading flows back into the current state's sub-pen or
 * sub-brush. Alarm and delay states blink through the blinker thread, and run-mode transparency
 * changes move members relative to a resting value. TVektCommonPartition follows all partitions of
 * a department and shows one combined state.
 */
#include "monitor/VektPartition.h"

#include <algorithm>
#include <span>

#include "Shared/Source/Debug.h"
#include "Shared/Source/MonCommon.h"
#include "Shared/Source/ParadoxCommon.h"
#include "monitor/Blinker.h"
#include "platform/SysUtils.h"
#include "platform/UpdateScope.h"
#include "resources/ResourceStrings.h"
#include "vekt/VektBox.h"
#include "vekt/VektCurve.h"
#include "vekt/VektEllipse.h"
#include "vekt/VektHistory.h"
#include "vekt/VektPicture.h"
#include "vekt/VektRegularPolygon.h"
#include "vekt/VektText.h"

namespace {

// Sub-pen and sub-brush defaults, in published order: unknown, not ready, ready, exit delay,
// armed, alarm, ready with alarm in memory, armed with alarm in memory.
constexpr TColor kSubBrushColors[8] = {clSilver, clGreen, clGreen, clPurple,
                                       clNavy,   clRed,   clRed,   clRed};
// The not-ready sub-pen is the only one created with a visible outline: red at width
// kNotReadyPenWidth. Every other sub-pen starts as clNone at width 1 (see
// TPartitionPenTraits::MakeSub).
constexpr int kNotReadyPen = 1;
constexpr int32_t kNotReadyPenWidth = 2000;

// The state's sub-property, by state.
constexpr int kStyleIndex[kPartitionStateCount] = {0, 1, 2, 6, 3, 4, 7, 3, 5};

// Recolouring follows the live state: it is no edit of the document, so nothing of it may land
// in the undo history.
class [[nodiscard]] THistoryPause {
public:
    // A null panel does nothing here or in the destructor, so recording is only re-enabled where
    // it was disabled.
    explicit THistoryPause(TVektPanel* panel)
        : FPanel(panel) {
        if (FPanel) FPanel->History().DisableRecording();
    }
    ~THistoryPause() {
        if (FPanel) FPanel->History().EnableRecording();
    }
    THistoryPause(const THistoryPause&) = delete;
    THistoryPause& operator=(const THistoryPause&) = delete;

private:
    TVektPanel* FPanel;
};

// One copy of a pen or brush is one step of the owner's undo history.
class [[nodiscard]] TCopyGroup {
public:
    // A group is opened only when the target's owner is a control with a panel, its history is
    // active and BeginAction succeeds. The destructor ends the action only in that case, so every
    // BeginAction is paired with exactly one EndAction.
    explicit TCopyGroup(TCustomProp& target) {
        auto* control = dynamic_cast<TVektControl*>(target.OwnerControl());
        if (!control || !control->Panel()) return;
        IVektHistory& history = control->Panel()->History();
        if (history.IsActive() && history.BeginAction(HistoryPropGroup, control, true))
            FHistory = &history;
    }
    ~TCopyGroup() {
        if (FHistory) FHistory->EndAction();
    }
    TCopyGroup(const TCopyGroup&) = delete;
    TCopyGroup& operator=(const TCopyGroup&) = delete;

private:
    IVektHistory* FHistory = nullptr;
};

} // namespace

// The resource strings are read as consecutive ids starting at rsPartitionUnknown, in state order.
// A state outside 0..kPartitionStateCount-1 gives an empty name.
std::string PartitionStateName(int state) {
    if (state < 0 || state >= kPartitionStateCount) return {};
    return LoadResString(static_cast<TResStringId>(rsPartitionUnknown + state));
}

// Gives pstUnknown for anything that is not a TParadoxPartition, and also when the client is not
// connected, the partition has no panel, or the panel is not yet in contact. In those cases
// *armStatus is left as it was, so callers keep their last value.
int DerivePartitionState(const TCustomSysObject* object, uint8_t* armStatus) {
    auto* partition = dynamic_cast<const TParadoxPartition*>(object);
    if (!partition || !IsClientConnected() || !partition->Panel() ||
        partition->Panel()->ConnectionState() < PanelInContact)
        return pstUnknown;
    const uint8_t arm = partition->ArmStatus();
    const uint8_t ready = partition->ReadyStatus();
    if (armStatus) *armStatus = arm;
    const bool armed = arm & asArmed;
    const bool inMemory = arm & asAlarmInMemory;
    // An alarm outranks the entry delay that led to it.
    if (arm & asAlarmMask) return pstAlarm;
    if (armed && (ready & rdEntryDelay)) return pstEntryDelay;
    if (armed && inMemory) return pstArmedInMemory;
    if (armed) return pstArmed;
    // The exit delay is only reached when the partition is not armed, since every armed case has
    // already returned.
    if (ready & rdExitDelay) return pstExitDelay;
    if ((ready & rdReady) && inMemory) return pstReadyInMemory;
    if (ready & rdReady) return pstReady;
    return pstNotReady;
}

// Negative means no sub-property exists. The table maps nine states onto eight subs: two states
// share sub 3, the exit-delay one.
int PartitionStyleIndex(int state) {
    if (state < 0 || state >= kPartitionStateCount) return -1;
    return kStyleIndex[state];
}

// --- State pens and brushes ---

TPartitionStatePen::TPartitionStatePen(TColor defaultColor, int32_t defaultWidth)
    : TPenProp(nullptr, "")
    , FDefaultColor(defaultColor)
    , FDefaultWidth(defaultWidth) {
    // These defaults are also what IsSubPropStored compares against, so a fresh sub-pen stores
    // neither Color nor Width.
    SetColor(defaultColor);
    SetWidth(defaultWidth);
}

// For example, the not-ready pen at red and kNotReadyPenWidth stores neither value, but widening
// it to 3000 stores Width only.
bool TPartitionStatePen::IsSubPropStored(std::string_view subPropName) {
    if (SameText(subPropName, "Color")) return Color() != FDefaultColor;
    if (SameText(subPropName, "Width")) return Width() != FDefaultWidth;
    return TPenProp::IsSubPropStored(subPropName);
}

TPartitionStateBrush::TPartitionStateBrush(TColor defaultColor)
    : TBrushProp(nullptr, "")
    , FDefaultColor(defaultColor) {
    SetColor(defaultColor);
}

bool TPartitionStateBrush::IsSubPropStored(std::string_view subPropName) {
    if (SameText(subPropName, "Color")) return Color() != FDefaultColor;
    return TBrushProp::IsSubPropStored(subPropName);
}

// All seven pen attributes are copied inside one copy group, so undo restores them together rather
// than one at a time.
void CopyPartitionPen(TPenProp& target, const TPenProp& source) {
    TCopyGroup group(target);
    target.SetColor(source.Color());
    target.SetPenStyle(source.PenStyle());
    target.SetMode(source.Mode());
    target.SetWidth(source.Width());
    target.SetEndCap(source.EndCap());
    target.SetJoin(source.Join());
    target.SetSolidAsInside(source.SolidAsInside());
}

void CopyPartitionBrush(TBrushProp& target, const TBrushProp& source) {
    TCopyGroup group(target);
    target.SetMethod(source.Method());
    target.SetColor(source.Color());
    target.SetBrushStyle(source.BrushStyle());
    // The bitmap is only set when the source holds a different one, so copying onto a brush that
    // already shares the bitmap does not reassign it.
    if (source.Bitmap() != target.Bitmap()) target.SetBitmap(source.Bitmap().get());
    target.SetBitmapLinkName(source.BitmapLinkName());
    target.SetBitmapMasked(source.BitmapMasked());
    target.SetBitmapMaskColor(source.BitmapMaskColor());
    target.SetBitmapCache(source.BitmapCache());
    target.SetBitmapDisplay(source.BitmapDisplay());
    target.SetGradStyle(source.GradStyle());
    target.SetGradBeginColor(source.GradBeginColor());
    target.SetGradEndColor(source.GradEndColor());
}

const char* const TPartitionPenTraits::SubNames[8] = {
    "PenUnknown", "PenNotReady", "PenReady",         "PenExitDelay",
    "PenArmed",   "PenAlarm",    "PenReadyInMemory", "PenArmedInMemory"};

// Index 1 is the not-ready slot in SubNames.
std::unique_ptr<TPartitionStatePen> TPartitionPenTraits::MakeSub(int index) {
    if (index == kNotReadyPen)
        return std::make_unique<TPartitionStatePen>(clRed, kNotReadyPenWidth);
    return std::make_unique<TPartitionStatePen>(clNone, 1);
}

// Called when a state has no sub-pen. SetStyleState calls it before storing the state, and
// CurrentStateSub calls it before indexing.
void TPartitionPenTraits::UnknownState() {
    throw Exception("Bugcheck: Unknown pen state!");
}

const char* const TPartitionBrushTraits::SubNames[8] = {
    "BrushUnknown", "BrushNotReady", "BrushReady",         "BrushExitDelay",
    "BrushArmed",   "BrushAlarm",    "BrushReadyInMemory", "BrushArmedInMemory"};

// The index picks its default from kSubBrushColors. For example, index 5 (alarm) gets clRed and
// index 0 (unknown) gets clSilver.
std::unique_ptr<TPartitionStateBrush> TPartitionBrushTraits::MakeSub(int index) {
    return std::make_unique<TPartitionStateBrush>(kSubBrushColors[index]);
}

void TPartitionBrushTraits::UnknownState() {
    throw EBugCheckError("Bugcheck: unknown brush state!");
}

// Creates all kSubCount subs and names each after the matching SubNames entry.
template <class TStyle, class TSub, class TTraits>
TPartitionStyleProp<TStyle, TSub, TTraits>::TPartitionStyleProp(TPropList* list,
                                                                const std::string& name,
                                                                uint8_t style)
    : TStyle(list, name, style) {
    for (int i = 0; i < kSubCount; ++i) {
        // Defaults first: once parented, a change is the property's change.
        FSubs[static_cast<size_t>(i)] = TTraits::MakeSub(i);
        FSubs[static_cast<size_t>(i)]->SetParentProp(this, TTraits::SubNames[i]);
    }
}

template <class TStyle, class TSub, class TTraits>
const std::vector<TSubPropInfo>& TPartitionStyleProp<TStyle, TSub, TTraits>::Published() const {
    // The table is a function-local static, built on the first call for each template
    // instantiation. The pen and the brush each get their own table: the base style's rows
    // followed by one Object row per sub name.
    static const std::vector<TSubPropInfo> table = [this] {
        std::vector<TSubPropInfo> rows = TStyle::Published();
        for (const char* name : TTraits::SubNames)
            rows.push_back({name, TSubPropType::Object});
        return rows;
    }();
    return table;
}

template <class TStyle, class TSub, class TTraits>
TCustomProp* TPartitionStyleProp<TStyle, TSub, TTraits>::PublishedObject(int index) {
    // Published indexes past the base rows address the subs. With N base rows, index N+2 returns
    // sub 2, and anything else goes to the base style.
    const int sub = index - static_cast<int>(TStyle::Published().size());
    if (sub >= 0 && sub < kSubCount) return FSubs[static_cast<size_t>(sub)].get();
    return TStyle::PublishedObject(index);
}

template <class TStyle, class TSub, class TTraits>
void TPartitionStyleProp<TStyle, TSub, TTraits>::SetStyleState(int state) {
    // Setting the current state again, or any state while read-only, changes nothing and throws
    // nothing.
    if (state == FState || this->IsReadOnly()) return;
    // Checked before it is stored: a refused state must not stay behind as the one shown.
    if (PartitionStyleIndex(state) < 0) TTraits::UnknownState();
    FState = state;
    ApplyState();
}

template <class TStyle, class TSub, class TTraits>
TSub& TPartitionStyleProp<TStyle, TSub, TTraits>::CurrentStateSub() {
    // Never returns for an unknown state: UnknownState throws.
    const int index = PartitionStyleIndex(FState);
    if (index < 0) TTraits::UnknownState();
    return *FSubs[static_cast<size_t>(index)];
}

template <class TStyle, class TSub, class TTraits>
bool TPartitionStyleProp<TStyle, TSub, TTraits>::IsCurrentStateSub(const TCustomProp& prop) const {
    // Unlike CurrentStateSub, this never throws. For an unmapped state it simply answers false.
    const int index = PartitionStyleIndex(FState);
    return index >= 0 && &prop == FSubs[static_cast<size_t>(index)].get();
}

template <class TStyle, class TSub, class TTraits>
void TPartitionStyleProp<TStyle, TSub, TTraits>::ApplyState() {
    // FApplying stays set while the sub is copied in, so the DoChanged calls this triggers do not
    // copy the values back into the same sub.
    TFlagScope applying(FApplying);
    TTraits::Copy(*this, CurrentStateSub());
}

template <class TStyle, class TSub, class TTraits>
void TPartitionStyleProp<TStyle, TSub, TTraits>::DoChanged() {
    // A document's own pen is what the partition showed when it was written, not an edit of
    // the state shown while it loads; the sub-pens come with their own blocks.
    TPropList* list = this->OwnerList();
    // There are three guards here. The first skips changes made by ApplyState. The second,
    // FCopyingBack, stops the copy into the sub from re-entering this branch. The third skips
    // document loading.
    if (!FApplying && !FCopyingBack && !(list && list->IsLoading())) {
        TFlagScope copying(FCopyingBack);
        TTraits::Copy(CurrentStateSub(), *this);
    }
    TStyle::DoChanged();
}

// The member templates are defined in this file, so both variants used by partitions are
// instantiated here.
template class TPartitionStyleProp<TPenProp, TPartitionStatePen, TPartitionPenTraits>;
template class TPartitionStyleProp<TBrushProp, TPartitionStateBrush, TPartitionBrushTraits>;

TVektPartitionPen::TVektPartitionPen(TPropList* list, const std::string& name, uint8_t style)
    : TPartitionStyleProp(list, name, style) {
    // The pen itself shows the unknown state's pen, without announcing it: nothing owns it yet.
    StoreOrdinal(kColor, clNone);
}

TVektPartitionBrush::TVektPartitionBrush(TPropList* list, const std::string& name, uint8_t style)
    : TPartitionStyleProp(list, name, style) {
    // Silver matches the unknown state's default brush (kSubBrushColors[0]), which is the state a
    // new partition starts in.
    StoreOrdinal(IndexOfPublished("Color"), clSilver);
}

// --- TVektPartition ---

void TVektPartition::CreateProperties() {
    TVektGroup::CreateProperties();
    FTransparency = Props().ByName("Transparency");
    FHint = dynamic_cast<TStrListProp*>(Props().ByName("Hint"));
    // The link takes only the monitor object class for this partition's kind. Both callbacks
    // receive this control as context.
    FLinkProp = Props().Make<TVektLinkProp>("Link");
    FLinkProp->SetObjectClass(MonitorObjectClass(ObjectKind()));
    FLinkProp->ObjectChangedContext = this;
    FLinkProp->OnObjectChanged = [](void* context, int) {
        static_cast<TVektPartition*>(context)->UpdateFromObject();
    };
    FLinkProp->EditModeChangedContext = this;
    FLinkProp->OnEditModeChanged = [](void* context, int) {
        static_cast<TVektPartition*>(context)->EditModeChanged();
    };
    FStateProp = Props().Make<TVektStateProp>("State");
    // Items are added in state order, so the enum index of FStateProp is the state number itself.
    for (int state = 0; state < kPartitionStateCount; ++state)
        FStateProp->AddItem(PartitionStateName(state));
    FPenProp = Props().Make<TVektPartitionPen>("Pen");
    FBrushProp = Props().Make<TVektPartitionBrush>("Brush");
}

void TVektPartition::ControlCreate() {
    // The state is set before the group is created, so the control starts with the unknown
    // colours.
    FStateProp->SetEnumIndex(pstUnknown);
    TVektGroup::ControlCreate();
    FLinkProp->SetControl(this);
    // Until a link binds an object, the control is visible only in edit mode. UpdateFromObject
    // later makes it visible in run mode when an object is linked.
    SetVisible(Panel() && Panel()->EditMode());
    FLinkProp->SetLinkId(-1);
    SetTransparencyMode(tmNever);
    // The layer is only set when the panel's layers contain one named LayerName. PropStored treats
    // that layer as the default and does not store it.
    if (Panel() && Panel()->Layers())
        if (TVektLayer* layer = Panel()->Layers()->FindLayer(LayerName)) SetLayer(layer);
    // This keeps the blink phase equal to the shown state, so blinking that starts later
    // alternates away from it.
    FBlinkState = State();
}

void TVektPartition::ControlDestroy() {
    // Blinking is unregistered before the group tears down, so the blinker no longer calls back
    // into this control.
    StopBlinking();
    FMemberTransparency.clear();
    TVektGroup::ControlDestroy();
}

int TVektPartition::Add(TVektControl* control) {
    const int index = TVektGroup::Add(control);
    // A new member takes the current state's pen and brush at once. A failed add (negative index)
    // is left alone.
    if (index >= 0) ApplyToChild(control, true, true);
    return index;
}

// Only fnLoaded matters here. Loading may have replaced sub-pens and sub-brushes without
// ApplyState, so both are reapplied and pushed to members in one update bracket.
void TVektPartition::DoNotify(TVektNotify notify) {
    TVektGroup::DoNotify(notify);
    if (notify != fnLoaded) return;
    {
        TUpdateScope update(*this, &TVektPartition::BeginUpdate, &TVektPartition::EndUpdate);
        FPenProp->ApplyState();
        FBrushProp->ApplyState();
        ApplyToChildren(true, true);
    }
    // The state is never written, but a document may still carry one: what shows is what the
    // object says.
    if (Panel() && Panel()->EditMode())
        FStateProp->SetEnumIndex(pstUnknown);
    else
        RefreshState();
}

void TVektPartition::RefreshState() {
    UpdateFromObject();
}

// The first transparency change in run mode outside loading records the resting transparency and
// each member's own value. FTransparencyLook then stays on until the offset returns to zero.
void TVektPartition::PropBeforeChanged(TCustomProp& prop) {
    if (!Panel()) return;
    TVektGroup::PropBeforeChanged(prop);
    if (&prop == FTransparency && !FTransparencyLook && TransparencyIsALook()) {
        FTransparencyLook = true;
        FRestingTransparency = Transparency();
        FMemberTransparency.clear();
        for (int i = 0; i < Count(); ++i)
            FMemberTransparency.emplace_back(Controls(i), Controls(i)->Transparency());
    }
}

bool TVektPartition::TransparencyIsALook() const {
    return InRunMode() && !Panel()->IsLoading();
}

void TVektPartition::PropChanged(TCustomProp& prop) {
    if (!Panel()) return;
    TVektGroup::PropChanged(prop);
    // Only the sub of the current state affects what is drawn. An edit of another state's sub is
    // just stored until that state is shown.
    const bool pen = FPenProp->IsCurrentStateSub(prop);
    const bool brush = FBrushProp->IsCurrentStateSub(prop);
    if (pen || brush) {
        TUpdateScope update(*this, &TVektPartition::BeginUpdate, &TVektPartition::EndUpdate);
        if (pen) FPenProp->ApplyState();
        if (brush) FBrushProp->ApplyState();
        ApplyToChildren(pen, brush);
    } else if (&prop == FTransparency) {
        TUpdateScope update(*this, &TVektPartition::BeginUpdate, &TVektPartition::EndUpdate);
        // Outside a look, for example in edit mode, every member simply takes the group's
        // transparency.
        if (!FTransparencyLook) {
            for (int i = 0; i < Count(); ++i)
                Controls(i)->SetTransparency(Transparency());
            return;
        }
        // The plan's partitions carry their see-through fill on the members: a hover or a
        // highlight changes how see-through they are, never what the drawing says they are.
        const int64_t offset = int64_t(Transparency()) - FRestingTransparency;
        for (int i = 0; i < Count(); ++i) {
            TVektControl* member = Controls(i);
            auto own = std::find_if(FMemberTransparency.begin(), FMemberTransparency.end(),
                                    [member](const auto& entry) { return entry.first == member; });
            // A member not in the snapshot uses its current transparency as the base.
            const int64_t base =
                own != FMemberTransparency.end() ? own->second : member->Transparency();
            member->SetTransparency(
                static_cast<int32_t>(std::clamp<int64_t>(base + offset, 0, 100)));
        }
        if (offset == 0) {
            FTransparencyLook = false;
            FMemberTransparency.clear();
        }
    } else if (&prop == PropName()) {
        RebuildHint();
    } else if (&prop == FStateProp) {
        StateChanged();
    }
}

// Changes anywhere under the pen, brush, hint or state properties record no undo action, since
// they follow the live state.
void TVektPartition::PropHistoryAction(TCustomProp& prop, const THistoryActionClass*& actionClass) {
    TCustomProp* root = &prop.RootProp();
    if (root == FPenProp || root == FBrushProp || root == FHint || root == FStateProp)
        actionClass = nullptr;
    else
        TVektGroup::PropHistoryAction(prop, actionClass);
}

// The layer is stored only when it is not the one named LayerName. The pen, brush and hint
// property objects themselves answer not stored. Everything else is left to the group.
void TVektPartition::PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) {
    if (&prop == PropLayer())
        isStored = !(Layer() && Layer()->Name() == LayerName);
    else if (&prop == FPenProp || &prop == FBrushProp || &prop == FHint)
        isStored = false;
    else
        TVektGroup::PropStored(prop, subPropName, isStored);
}

// The style of another partition is copied sub by sub, all eight pen and brush pairs inside one
// group opened on the pen. The result is then reapplied so the members show the copied colours at
// once.
void TVektPartition::AssignStyle(TVektControl& source) {
    TVektGroup::AssignStyle(source);
    auto* from = dynamic_cast<TVektPartition*>(&source);
    if (!from) return;
    {
        TCopyGroup group(*FPenProp);
        for (int i = 0; i < TVektPartitionPen::kSubCount; ++i) {
            CopyPartitionPen(FPenProp->Sub(i), from->FPenProp->Sub(i));
            CopyPartitionBrush(FBrushProp->Sub(i), from->FBrushProp->Sub(i));
        }
    }
    TUpdateScope update(*this, &TVektPartition::BeginUpdate, &TVektPartition::EndUpdate);
    FPenProp->ApplyState();
    FBrushProp->ApplyState();
    ApplyToChildren(true, true);
}

void TVektPartition::GetObjectList(std::vector<std::string>& lines) {
    lines = MonitorObjectList(ObjectKind());
}

// Looks up the current link id in the same list GetObjectList gives, so the two stay in step.
int TVektPartition::GetObjectIndex() {
    return IndexOfObjectId(MonitorObjectList(ObjectKind()), FLinkProp->LinkId());
}

bool TVektPartition::InRunMode() const {
    return Panel() && !Panel()->EditMode();
}

// The partition is visible when editing or when a link has an object. Only run mode derives a
// state; FLastArmStatus is updated only when derivation gets past the connection checks. An
// unchanged state does nothing, so ShowAlarm runs only when the state newly becomes alarm.
void TVektPartition::UpdateFromObject() {
    const bool editing = Panel() && Panel()->EditMode();
    SetVisible(editing || FLinkProp->LinkedObject());
    if (editing) return;
    const int state = DerivePartitionState(FLinkProp->LinkedObject(), &FLastArmStatus);
    if (state == State()) return;
    ChangeState(state);
    if (state == pstAlarm) ShowAlarm("Showing partition ");
}

// Entering edit mode shows the unknown state and drops any hover transparency before the
// visibility is recomputed.
void TVektPartition::EditModeChanged() {
    if (Panel() && Panel()->EditMode()) {
        FStateProp->SetEnumIndex(pstUnknown);
        SetHot(false);
    }
    UpdateFromObject();
}

// Setting the enum index triggers PropChanged for FStateProp, which leads to StateChanged.
void TVektPartition::ChangeState(int state) {
    FStateProp->SetEnumIndex(state);
}

void TVektPartition::ShowAlarm(const char* line) {
    // Plans that follow alarms zone by zone let the zone bring the view there.
    if (PlansFollowZoneAlarms(Panel())) return;
    DebugLog(line + Name());
    ::ShowOnPlan(*this);
}

// Before CreateProperties has run, FStateProp is null and the state reads as unknown.
int TVektPartition::State() const {
    return FStateProp ? FStateProp->EnumIndex() : pstUnknown;
}

// Recolouring, hint and blinking all happen in one update bracket with history paused. The display
// state is reported after the bracket closes.
void TVektPartition::StateChanged() {
    const int state = State();
    const bool delay = state == pstExitDelay || state == pstEntryDelay;
    {
        TUpdateScope update(*this, &TVektPartition::BeginUpdate, &TVektPartition::EndUpdate);
        THistoryPause pause(Panel());
        RebuildHint();
        // Entry delay has no colours of its own: it blinks in the exit delay's.
        const int shown = delay ? pstExitDelay : state;
        // The pen and brush states are set with entry delay already replaced by exit delay.
        // ApplyToChildren then copies the new colours into the members.
        FPenProp->SetPenState(shown);
        FBrushProp->SetBrushState(shown);
        ApplyToChildren(true, true);
        // The colours first: they are right even when the blinker cannot be reached.
        if ((delay || state == pstAlarm) && InRunMode())
            StartBlinking(state == pstAlarm ? AlarmBlinkPeriod : DelayBlinkPeriod);
        else
            StopBlinking();
        // The blink phase starts at the real state, so the first tick moves away from it. For an
        // armed partition in alarm, the first tick shows armed and the next shows alarm again.
        FBlinkState = state;
    }
    // The state is reported under the link id, which is -1 when no object is linked.
    ReportDisplayState(*this, FLinkProp->LinkId(), PartitionStateName(state));
}

void TVektPartition::RebuildHint() {
    if (!FHint) return;
    FHint->SetText(Name() + " (" + PartitionStateName(State()) + ")");
}

// The same control is registered both as key and as callback context. StopBlinking unregisters it
// by that key.
void TVektPartition::StartBlinking(uint32_t period) {
    TBlinkerThread::Blinker().Register(this, period, &BlinkCallback, this);
    FBlinking = true;
}

void TVektPartition::StopBlinking() {
    // The blinker may already be gone, for example during shutdown. Then only the local flags are
    // reset.
    if (FBlinking && TBlinkerThread::HasBlinker()) TBlinkerThread::Blinker().Unregister(this);
    FBlinking = false;
    FBlinkState = State();
}

void TVektPartition::BlinkCallback(void* context) {
    static_cast<TVektPartition*>(context)->BlinkTick();
}

// Ticks after StopBlinking are ignored, and only alarm, exit delay and entry delay alternate. The
// exit delay alternates with ready and the entry delay with armed. The alarm alternates with armed
// or ready, depending on the last arm status seen.
void TVektPartition::BlinkTick() {
    if (!FBlinking) return;
    switch (State()) {
    case pstAlarm:
        // Alarm alternates with what the partition would show without it.
        FBlinkState = FBlinkState != pstAlarm      ? pstAlarm
                      : (FLastArmStatus & asArmed) ? pstArmed
                                                   : pstReady;
        break;
    case pstExitDelay: FBlinkState = FBlinkState == pstExitDelay ? pstReady : pstExitDelay; break;
    case pstEntryDelay:
        FBlinkState = FBlinkState == pstEntryDelay ? pstArmed : pstEntryDelay;
        break;
    default: return;
    }
    TUpdateScope update(*this, &TVektPartition::BeginUpdate, &TVektPartition::EndUpdate);
    THistoryPause pause(Panel());
    FPenProp->SetPenState(FBlinkState);
    FBrushProp->SetBrushState(FBlinkState);
    ApplyToChildren(true, true);
}

void TVektPartition::ApplyToChildren(bool pen, bool brush) {
    // An empty group returns before opening an update bracket or pausing history.
    if (Count() == 0) return;
    // One bracket for the whole group: its members repaint once each, not once per attribute.
    TUpdateScope update(*this, &TVektPartition::BeginUpdate, &TVektPartition::EndUpdate);
    THistoryPause pause(Panel());
    for (int i = 0; i < Count(); ++i)
        ApplyToChild(Controls(i), pen, brush);
}

// Members without a Pen or Brush property are skipped. The rest take copies of the current state's
// sub-pen and sub-brush, each copy inside its own update bracket with history paused.
void TVektPartition::ApplyToChild(TVektControl* child, bool pen, bool brush) {
    // A display control among the shapes shows its own object: given these colours, a nested
    // partition would take them as an edit of its own state pens, and pass them on down.
    if (!child || IsMonitorDisplay(child)) return;
    auto* childPen = pen ? dynamic_cast<TPenProp*>(child->Props().ByName("Pen")) : nullptr;
    auto* childBrush = brush ? dynamic_cast<TBrushProp*>(child->Props().ByName("Brush")) : nullptr;
    if (!childPen && !childBrush) return;
    THistoryPause pause(Panel());
    TUpdateScope update(*child, &TVektControl::BeginUpdate, &TVektControl::EndUpdate);
    if (childPen) CopyPartitionPen(*childPen, FPenProp->CurrentStatePen());
    if (childBrush) CopyPartitionBrush(*childBrush, FBrushProp->CurrentStateBrush());
}

// Returns 0 in edit mode or without a link id. Otherwise the hand cursor shows that the partition
// can be clicked.
int TVektPartition::GetCursor() {
    if (!InRunMode() || FLinkProp->LinkId() == -1) return 0;
    return crHandPoint;
}

// Hovering changes transparency by HoverTransparency and leaving takes it back. The change goes
// through PropBeforeChanged and PropChanged, which in run mode treat it as a look and offset the
// members.
void TVektPartition::SetHot(bool hot) {
    if (hot == FHovered) return;
    // The mouse passing over is no edit: undo must not find it, once for every member.
    THistoryPause pause(Panel());
    const int64_t delta = hot ? HoverTransparency : -HoverTransparency;
    SetTransparency(Clamp32(int64_t(Transparency()) + delta));
    FHovered = hot;
}

// Builds the click and hit area as the union of member shapes, moved from this control's paint
// rect to rect. Text uses its whole rect, boxes and ellipses their own outlines, and pictures
// their rect only when they hold a picture. Regular polygons and closed curves become polygons;
// other members add nothing.
TRegion TVektPartition::CreateShapeRegion(const TRect& rect) {
    const TRect own = PaintRect();
    const int32_t dx = Clamp32(int64_t(rect.Left) - own.Left);
    const int32_t dy = Clamp32(int64_t(rect.Top) - own.Top);
    const int32_t scale = Panel() ? Panel()->Scale() : 100;
    auto pixelPolygon = [&](const TPointArray& points, const TRect& at) {
        std::vector<TPoint> pixels;
        pixels.reserve(points.size());
        for (const TPoint& p : points)
            pixels.emplace_back(Clamp32(int64_t(at.Left) + MulDiv(p.X, scale, 100000)),
                                Clamp32(int64_t(at.Top) + MulDiv(p.Y, scale, 100000)));
        return TRegion::Polygon(std::span<const TPoint>(pixels), fmAlternate);
    };
    std::vector<TRegion> parts;
    for (int i = 0; i < Count(); ++i) {
        TVektControl* child = Controls(i);
        const TRect at = child->PaintRect().Offsetted(dx, dy);
        if (dynamic_cast<TVektText*>(child)) {
            parts.emplace_back(at);
        } else if (auto* box = dynamic_cast<TVektBox*>(child)) {
            parts.push_back(box->BoxRegion(at, false));
        } else if (dynamic_cast<TVektEllipse*>(child)) {
            parts.push_back(TRegion::Ellipse(at));
        } else if (auto* picture = dynamic_cast<TVektPicture*>(child)) {
            if (picture->Picture() && picture->Picture()->HasPicture()) parts.emplace_back(at);
        } else if (auto* polygon = dynamic_cast<TVektRegularPolygon*>(child)) {
            parts.push_back(pixelPolygon(polygon->ToCurvePath().Points, at));
        } else if (auto* curve = dynamic_cast<TVektCurve*>(child)) {
            // FIXME: the outline of a wide pen is not added around the polygon yet.
            if (curve->GetIsPointsClosed()) parts.push_back(pixelPolygon(curve->Points(), at));
        }
    }
    // Pairwise, so a partition of many members costs n log n, not n squared.
    while (parts.size() > 1) {
        // Each pass halves the list, carrying an odd last part over. For example, 5 parts become
        // 3, then 2, then 1.
        std::vector<TRegion> merged;
        merged.reserve((parts.size() + 1) / 2);
        for (size_t i = 0; i + 1 < parts.size(); i += 2)
            merged.push_back(TRegion::Combine(parts[i], parts[i + 1], roOr));
        if (parts.size() % 2) merged.push_back(std::move(parts.back()));
        parts = std::move(merged);
    }
    // With no contributing members the result is an empty region.
    return parts.empty() ? TRegion() : std::move(parts.front());
}

// --- TVektCommonPartition ---

int TVektCommonPartition::CombineStates(const std::vector<int>& states) {
    // A single state passes through unchanged, delays included. With several states, alarm wins,
    // then unknown, then any state numbered below pstArmed gives ready, and only all-armed gives
    // armed. For example, {armed, alarm} gives alarm.
    if (states.empty()) return pstUnknown;
    if (states.size() == 1) return states.front();
    auto any = [&](auto test) { return std::any_of(states.begin(), states.end(), test); };
    if (any([](int s) { return s == pstAlarm; })) return pstAlarm;
    if (any([](int s) { return s == pstUnknown; })) return pstUnknown;
    if (any([](int s) { return s < pstArmed; })) return pstReady;
    return pstArmed;
}

void TVektCommonPartition::ControlDestroy() {
    // Every handler on a followed partition is removed before the control goes, so no notification
    // reaches a destroyed control.
    DropAll();
    TVektPartition::ControlDestroy();
}

void TVektCommonPartition::PropBeforeChanged(TCustomProp& prop) {
    // Another department: none of the old one's partitions stays followed.
    if (&prop == Link()) DropAll();
    TVektPartition::PropBeforeChanged(prop);
}

// Keeps FMembers equal to the department's partitions found in its owner list. It also recomputes
// on the first call and whenever the edit mode changed since the last call.
void TVektCommonPartition::UpdateFromObject() {
    const bool editing = Panel() && Panel()->EditMode();
    SetVisible(editing || Link()->LinkedObject());
    auto* department = dynamic_cast<TDepartment*>(Link()->LinkedObject());
    // Looked up once: a department of many partitions must not cost the square of its size.
    std::unordered_set<int32_t> listed;
    for (int i = 0; department && i < department->MemberCount(); ++i)
        listed.insert(department->Members(i));
    bool changed = false;
    // Walking from the end keeps the remaining indexes valid while Drop erases entries.
    for (size_t i = FMembers.size(); i-- > 0;)
        if (!listed.count(FMembers[i]->Id())) {
            Drop(i);
            changed = true;
        }
    if (department && department->Owner()) {
        TSysObjectList* owner = department->Owner();
        for (int i = 0; i < department->MemberCount(); ++i) {
            const int32_t id = department->Members(i);
            if (FMemberIds.count(id)) continue;
            // Ids that are not found, or that are not partitions, are skipped. A later call
            // retries them, because they never enter FMemberIds.
            if (auto* member = dynamic_cast<TParadoxPartition*>(owner->FindById(id))) {
                Follow(member);
                changed = true;
            }
        }
    }
    const bool modeChanged = !FEditModeSeen || editing != FLastEditMode;
    FEditModeSeen = true;
    FLastEditMode = editing;
    if (changed || modeChanged) Recompute();
}

void TVektCommonPartition::RefreshState() {
    Recompute();
}

// The arm status is threaded through every member. After the loop it holds the arm status of the
// last member whose state could be derived, and that is what an alarm's blink uses. No members
// gives unknown.
void TVektCommonPartition::Recompute() {
    // The edit mode shows the unknown colours whatever the partitions do.
    if (!InRunMode()) return;
    std::vector<int> states;
    states.reserve(FMembers.size());
    for (TParadoxPartition* member : FMembers) {
        uint8_t arm = LastArmStatus();
        states.push_back(DerivePartitionState(member, &arm));
        SetLastArmStatus(arm);
    }
    const int state = CombineStates(states);
    ChangeState(state);
    if (state == pstAlarm) ShowAlarm("Showing common partition ");
}

// The id, pointer and id set are kept in parallel. The id recorded here is what Drop later removes
// from FMemberIds.
void TVektCommonPartition::Follow(TParadoxPartition* member) {
    FMembers.push_back(member);
    FFollowedIds.push_back(member->Id());
    FMemberIds.insert(member->Id());
    member->AddChangeHandler(&MemberNotify, this);
    member->AddStateHandler(&MemberStateNotify, this);
}

// index must be valid. Handlers are removed first, and then all three records are erased at that
// same index.
void TVektCommonPartition::Drop(size_t index) {
    TParadoxPartition* member = FMembers[index];
    member->RemoveChangeHandler(&MemberNotify, this);
    member->RemoveStateHandler(&MemberStateNotify, this);
    FMemberIds.erase(FFollowedIds[index]);
    FFollowedIds.erase(FFollowedIds.begin() + static_cast<ptrdiff_t>(index));
    FMembers.erase(FMembers.begin() + static_cast<ptrdiff_t>(index));
}

void TVektCommonPartition::DropAll() {
    while (!FMembers.empty())
        Drop(FMembers.size() - 1);
}

// Senders that are not followed are ignored. A change only recomputes in run mode, and a partition
// that leaves its list or is destroying is dropped before the recompute.
void TVektCommonPartition::MemberNotify(void* context, TCustomSysObject& sender, uint8_t code) {
    auto* self = static_cast<TVektCommonPartition*>(context);
    auto it = std::find(self->FMembers.begin(), self->FMembers.end(), &sender);
    if (it == self->FMembers.end()) return;
    switch (code) {
    case SysChanged:
        if (self->InRunMode()) self->Recompute();
        break;
    // A partition that leaves its list or dies is let go at once: it must not be touched later.
    case SysLeftOwner:
    case SysDestroying:
        self->Drop(static_cast<size_t>(it - self->FMembers.begin()));
        if (self->InRunMode()) self->Recompute();
        break;
    default: break;
    }
}

// Any state notification from a followed partition recomputes the combined state in run mode. The
// code argument is not used.
void TVektCommonPartition::MemberStateNotify(void* context, TCustomSysObject& sender, uint8_t) {
    auto* self = static_cast<TVektCommonPartition*>(context);
    if (std::find(self->FMembers.begin(), self->FMembers.end(), &sender) == self->FMembers.end())
        return;
    if (self->InRunMode()) self->Recompute();
}
