#pragma once

// Partitions on the plans: a group of ordinary shapes (the outline of the rooms an area covers)
// bound to a partition object, recoloured with the pen and brush of the state the partition is
// in, blinking in alarm and while a delay runs, and a common partition that shows the combined
// state of a department's partitions. User-interface thread.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Shared/Source/CoreCommon.h"
#include "monitor/MonitorControls.h"
#include "monitor/VektLinkProp.h"
#include "vekt/VektBase.h"

class TParadoxPartition;

// Display states, in the order of the "State" names.
enum TPartitionState : int {
    pstUnknown,
    pstNotReady,
    pstReady,
    pstReadyInMemory,
    pstExitDelay,
    pstArmed,
    pstArmedInMemory,
    pstEntryDelay,
    pstAlarm,
};
inline constexpr int kPartitionStateCount = 9;

// The state's name as the operator reads it ("Tuntematon" ... "Hälytys"); empty beyond the last.
std::string PartitionStateName(int state);

// The state a partition object shows: its status bits count only while the console is in
// contact with the server and the server with the partition's panel; otherwise unknown. Anything
// that is no partition is unknown too. armStatus, when given, receives the bits that counted
// (left alone for unknown).
int DerivePartitionState(const TCustomSysObject* object, uint8_t* armStatus = nullptr);

// The sub-pen and sub-brush (in published order) whose colours each state shows. Entry delay has
// none of its own and shows the exit delay's.
int PartitionStyleIndex(int state);

// One state's pen inside a partition pen. Its defaults are its own (no colour, or red and 2000
// units wide for "not ready"), so it writes what differs from them: a value equal to the plain
// pen's default must come back as written, not as this pen's default.
class TPartitionStatePen : public TPenProp {
public:
    TPartitionStatePen(TColor defaultColor, int32_t defaultWidth);
    const char* ClassName() const override { return "TPartitionStatePen"; }
    bool IsSubPropStored(std::string_view subPropName) override;

private:
    TColor FDefaultColor;
    int32_t FDefaultWidth;
};

// One state's brush inside a partition brush, with its own default colour.
class TPartitionStateBrush : public TBrushProp {
public:
    explicit TPartitionStateBrush(TColor defaultColor);
    const char* ClassName() const override { return "TPartitionStateBrush"; }
    bool IsSubPropStored(std::string_view subPropName) override;

private:
    TColor FDefaultColor;
};

// Copies every drawing attribute of a pen or brush; the target announces only what differs.
// When the target's control keeps an undo history, the copy is one entry there.
void CopyPartitionPen(TPenProp& target, const TPenProp& source);
void CopyPartitionBrush(TBrushProp& target, const TBrushProp& source);

// What the partition pen and brush share: a pen (or brush) that shows one of eight published
// sub-pens of its own, chosen by a state. Editing the property itself edits the sub-property of
// the state it shows.
template <class TStyle, class TSub, class TTraits>
class TPartitionStyleProp : public TStyle {
public:
    static constexpr int kSubCount = 8;

    TPartitionStyleProp(TPropList* list, const std::string& name, uint8_t style);

    const std::vector<TSubPropInfo>& Published() const override;
    // In published order.
    TSub& Sub(int index) { return *FSubs[static_cast<size_t>(index)]; }
    int StyleState() const { return FState; }
    // Shows the state's sub-property; a state no sub-property stands for is refused with the
    // class's error and leaves the shown one as it was.
    void SetStyleState(int state);
    TSub& CurrentStateSub();
    bool IsCurrentStateSub(const TCustomProp& prop) const;
    // Copies the current state's sub-property into the property itself again.
    void ApplyState();
    void DoChanged() override;

protected:
    TCustomProp* PublishedObject(int index) override;

private:
    std::array<std::unique_ptr<TSub>, kSubCount> FSubs;
    int FState = 0;
    bool FApplying = false;    // the change being announced is the state's sub-property shown
    bool FCopyingBack = false; // an edit is being copied into the shown sub-property
};

struct TPartitionPenTraits {
    static const char* const SubNames[8];
    static std::unique_ptr<TPartitionStatePen> MakeSub(int index);
    static void Copy(TPenProp& target, const TPenProp& source) { CopyPartitionPen(target, source); }
    [[noreturn]] static void UnknownState();
};

struct TPartitionBrushTraits {
    static const char* const SubNames[8];
    static std::unique_ptr<TPartitionStateBrush> MakeSub(int index);
    static void Copy(TBrushProp& target, const TBrushProp& source) {
        CopyPartitionBrush(target, source);
    }
    [[noreturn]] static void UnknownState();
};

class TVektPartitionPen
    : public TPartitionStyleProp<TPenProp, TPartitionStatePen, TPartitionPenTraits> {
public:
    TVektPartitionPen(TPropList* list, const std::string& name, uint8_t style = 0);
    const char* ClassName() const override { return "TVektPartitionPen"; }
    int PenState() const { return StyleState(); }
    void SetPenState(int state) { SetStyleState(state); }
    TPenProp& CurrentStatePen() { return CurrentStateSub(); }
};

class TVektPartitionBrush
    : public TPartitionStyleProp<TBrushProp, TPartitionStateBrush, TPartitionBrushTraits> {
public:
    TVektPartitionBrush(TPropList* list, const std::string& name, uint8_t style = 0);
    const char* ClassName() const override { return "TVektPartitionBrush"; }
    int BrushState() const { return StyleState(); }
    void SetBrushState(int state) { SetStyleState(state); }
    TBrushProp& CurrentStateBrush() { return CurrentStateSub(); }
};

// A partition on the plan: the group of its shapes. In run mode it is shown only while bound.
class TVektPartition : public TVektGroup, public IMonitorControl, public IControlHover {
public:
    static constexpr const char* StaticClassName = "TVektPartition";
    static constexpr const char* LayerName = "Paradox partitions";
    static constexpr uint32_t AlarmBlinkPeriod = 250;
    static constexpr uint32_t DelayBlinkPeriod = 500;
    // Added to the transparency while the mouse is over the partition.
    static constexpr int32_t HoverTransparency = 20;

    const char* ClassName() const override { return StaticClassName; }

    void CreateProperties() override;
    void ControlCreate() override;
    void ControlDestroy() override;
    // The new member takes the colours of the state shown.
    int Add(TVektControl* control) override;
    void DoNotify(TVektNotify notify) override;
    void PropBeforeChanged(TCustomProp& prop) override;
    void PropChanged(TCustomProp& prop) override;
    void PropHistoryAction(TCustomProp& prop, const THistoryActionClass*& actionClass) override;
    void PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) override;
    void AssignStyle(TVektControl& source) override;

    // IMonitorControl
    void GetObjectList(std::vector<std::string>& lines) override;
    int GetObjectIndex() override;
    void UpdateFromObject() override;
    void EditModeChanged() override;
    TVektStateProp* GetStateProp() override { return FStateProp; }
    TVektLinkProp* GetLinkProp() override { return FLinkProp; }
    void SetMarked(bool marked) override { FMarked = marked; }
    // The union of the members' outlines; rect is this control's rectangle in client pixels.
    TRegion CreateShapeRegion(const TRect& rect) override;

    // IControlHover
    int GetCursor() override;
    void SetHot(bool hot) override;

    int State() const;
    TVektPartitionPen* Pen() const { return FPenProp; }
    TVektPartitionBrush* Brush() const { return FBrushProp; }
    TVektLinkProp* Link() const { return FLinkProp; }
    // The state whose colours show now: State, or its blink partner between ticks.
    int BlinkState() const { return FBlinkState; }
    bool Blinking() const { return FBlinking; }
    bool Hovered() const { return FHovered; }
    bool Marked() const { return FMarked; }
    uint8_t LastArmStatus() const { return FLastArmStatus; }

    // One blink step: the blinker's callback, on the user-interface thread.
    void BlinkTick();

protected:
    // Which candidate list and object class the link takes.
    virtual TMonitorObjectKind ObjectKind() const { return mokPartition; }
    // Derives the state again from the object(s) followed (run mode).
    virtual void RefreshState();
    // Stores a derived state; a real change recolours the members, starts or stops blinking
    // and is reported (ReportDisplayState).
    void ChangeState(int state);
    // Writes the diagnostic line (line + Name) and asks the console to show this control,
    // unless the plans follow alarms zone by zone.
    void ShowAlarm(const char* line);
    bool InRunMode() const;
    // Whether the members follow the partition's transparency as a look laid over their own
    // (in run mode: the hover, the highlight) rather than taking its value (editing, loading).
    bool TransparencyIsALook() const;
    void SetLastArmStatus(uint8_t bits) { FLastArmStatus = bits; }

private:
    static void BlinkCallback(void* context);
    void StateChanged();
    void StartBlinking(uint32_t period);
    void StopBlinking();
    void RebuildHint();
    // Copies the shown pen and brush into every member (or one), with the history paused.
    void ApplyToChildren(bool pen, bool brush);
    void ApplyToChild(TVektControl* child, bool pen, bool brush);

    TCustomProp* FTransparency = nullptr;
    TStrListProp* FHint = nullptr;
    TVektLinkProp* FLinkProp = nullptr;
    TVektStateProp* FStateProp = nullptr;
    TVektPartitionPen* FPenProp = nullptr;
    TVektPartitionBrush* FBrushProp = nullptr;
    int FBlinkState = 0;
    uint8_t FLastArmStatus = 0;
    bool FHovered = false;
    bool FMarked = false;
    bool FBlinking = false;
    // While a look moves the partition's transparency away from where it rested, the members'
    // own values from then: they come back to them exactly, whatever the clamping did between.
    bool FTransparencyLook = false;
    int32_t FRestingTransparency = 0;
    std::vector<std::pair<const TVektControl*, int32_t>> FMemberTransparency;
};

// The combined state of the partitions of a department. It follows each member partition's
// changes itself; the department only says who the members are.
class TVektCommonPartition : public TVektPartition {
public:
    static constexpr const char* StaticClassName = "TVektCommonPartition";
    const char* ClassName() const override { return StaticClassName; }

    void ControlDestroy() override;
    void PropBeforeChanged(TCustomProp& prop) override;
    void UpdateFromObject() override;

    const std::vector<TParadoxPartition*>& Members() const { return FMembers; }
    // No members: unknown; one: its state; several: alarm when any is in alarm, else unknown
    // when any is unknown, else ready when any is not armed, else armed.
    static int CombineStates(const std::vector<int>& states);

protected:
    TMonitorObjectKind ObjectKind() const override { return mokCommonPartition; }
    void RefreshState() override;

private:
    static void MemberNotify(void* context, TCustomSysObject& sender, uint8_t code);
    static void MemberStateNotify(void* context, TCustomSysObject& sender, uint8_t code);
    void Follow(TParadoxPartition* member);
    void Drop(size_t index);
    void DropAll();
    void Recompute();

    std::vector<TParadoxPartition*> FMembers;
    std::vector<int32_t> FFollowedIds; // each member's id when it was followed
    std::unordered_set<int32_t> FMemberIds;
    bool FEditModeSeen = false;
    bool FLastEditMode = false;
};
