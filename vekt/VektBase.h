#pragma once

// The control model of the vector document engine: a document is a tree of controls owned by
// one panel. TVektControl is the base of every object in it; the structural classes (groups,
// clones, layers, schemes, the grid) and the panel's document side live here too. All of it runs
// on the user-interface thread.
//
// Units: control geometry (Left, Top, Width, Height, DocRect) is in document units, 1000 to a
// pixel at Scale 100; Left and Top are relative to the parent. Client coordinates are pixels of
// the panel's view (PaintRect, IsPointInside, FindControlAtPoint). Where the two meet, the
// signatures say which they hold with TDocPoint / TDocRect and TClientPoint / TClientRect, and a
// conversion is always a call named ...ToClient or ...ToDoc, never arithmetic at the call site.
//
// Ownership: a parent owns its children; the panel owns its three roots and through them the
// document. A control that has no parent belongs to whoever created or extracted it; it is freed
// with Free() (never with delete: destruction has to run the virtual teardown first).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/DragObject.h"
#include "platform/Types.h"
#include "vekt/VektInteract.h"
#include "vekt/VektPath.h"
#include "vekt/VektProps.h"
#include "vekt/VektUtils.h"

// Geometry by unit (see Units above): the same value types, named for what they count.
using TDocPoint = TPoint;    // document units
using TDocRect = TRect;      // document units
using TClientPoint = TPoint; // pixels of the panel's view
using TClientRect = TRect;   // pixels of the panel's view

class TCanvas;
class TAlphaBuffer;
class TVektControl;
class TVektPanel;
class TVektLayer;
class TVektLayers;
class TVektCustomScheme;
class TVektSchemes;
class TVektGrid;
class TVektDragObject;

// --- Control state, arguments of the virtual operations ---

enum : uint8_t {
    csCreating = 0x01,     // until the end of InitControl
    csDestroying = 0x02,   // set before destruction starts
    csMoving = 0x04,       // between parents
    csExtracting = 0x08,   // children are detached instead of freed
    csResizing = 0x10,     // between StartResizing and FinishResizing
    csInEndUpdate = 0x20,  // EndUpdate is sending its pending notifications
    csHistoryGroup = 0x40, // this control opened a create or destroy history group
    csLoading = 0x80,      // LoadFromFiler runs
};

enum TTransparencyMode : uint8_t { tmAuto = 0, tmBuffered = 1, tmNever = 2 };

// The point (absolute, document units) moved as Translate moves control corners: relative to
// Center, mirrored, rotated, rounded to the nearest integer.
TPoint TranslatePoint(const TPoint& point, const TTranslateInfo& info);

struct THintInfo {
    std::string HintStr;
};

// A depth-first walk over a subtree: the root first, then its subtree in pre-order (children in
// list order), never leaving the root's subtree. The tree must not change during the walk.
struct TPassControlRec {
    TVektControl* Root = nullptr;
    TVektControl* Control = nullptr;
    std::vector<int> Stack; // child index at each level below the root

    void Start(TVektControl* root);
    // To the next control; skipChildren passes over the current control's subtree. False when
    // the walk is over (Control is then none).
    bool Next(bool skipChildren = false);
};

// --- The undo history as the control model drives it ---

// The action classes the control model records, under the names the history registers them.
inline constexpr THistoryActionClass HistoryControlCreate{"TControlCreateHistoryGroup"};
inline constexpr THistoryActionClass HistoryControlDestroy{"TControlDestroyHistoryGroup"};
inline constexpr THistoryActionClass HistoryOrder{"TOrderHistoryAction"};
inline constexpr THistoryActionClass HistoryDocRect{"TDocRectHistoryAction"};
inline constexpr THistoryActionClass HistoryPoints{"TPointsHistoryAction"};
// Groups of the panel's own commands.
inline constexpr THistoryActionClass HistoryPanelSizeMove{"TPanelSizeMoveHistoryGroup"};
inline constexpr THistoryActionClass HistoryPanelCreateControls{"TPanelCreateControlsHistoryGroup"};
inline constexpr THistoryActionClass HistoryPanelDestroyControls{
    "TPanelDestroyControlsHistoryGroup"};
inline constexpr THistoryActionClass HistoryPanelOrder{"TPanelOrderHistoryGroup"};
inline constexpr THistoryActionClass HistoryPanelProps{"TPanelPropsHistoryGroup"};
inline constexpr THistoryActionClass HistoryPanelPoints{"TPanelPointsHistoryGroup"};
inline constexpr THistoryActionClass HistoryPanelReroute{"TPanelRerouteHistoryGroup"};
inline constexpr THistoryActionClass HistoryPanelGroup{"TControlGroupHistoryAction"};
inline constexpr THistoryActionClass HistoryPanelUngroup{"TPanelUngroupControlsHistoryGroup"};
inline constexpr THistoryActionClass HistoryResizeSelected{"TResizeSelectedHistoryGroup"};

// The panel's undo history. Property changes reach it through IPropHistory (every control's
// property list is connected to its panel's history); the control model opens groups around the
// creation and destruction of controls, records order and rectangle actions, and suspends
// recording while it rebuilds a document.
class IVektHistory : public IPropHistory {
public:
    // Recording is possible at all; callers skip preparing actions otherwise.
    virtual bool IsActive() = 0;
    // Opens an action (or a group) of that class for the control. False when the history refused
    // it; then there is nothing to end or cancel.
    virtual bool BeginAction(const THistoryActionClass& actionClass, TVektControl* source,
                             bool doRecord) = 0;
    // Finishes the innermost recording action or group.
    virtual bool EndAction() = 0;
    // Drops the innermost recording action or group.
    virtual void CancelAction() = 0;
    // BeginAction with recording, then EndAction.
    virtual bool RecordAction(const THistoryActionClass& actionClass, TVektControl* source) = 0;
    // A counter: while positive nothing is recorded. EnableRecording reports whether the counter
    // was already 0.
    virtual void DisableRecording() = 0;
    virtual bool EnableRecording() = 0;
    virtual void Clear() = 0;
    // During an undo or redo step: the control being restored; otherwise none.
    virtual TVektControl* GetProcessingControl() = 0;
    // Opens a group for one panel command when no group is open: true when this call opened
    // it, and only then is EndPanelGroup called with the same class.
    virtual bool BeginPanelGroup(const THistoryActionClass&) { return false; }
    virtual void EndPanelGroup(const THistoryActionClass&) {}
};

// Suspends recording for a scope.
class TRecordingPause {
public:
    explicit TRecordingPause(IVektHistory& history)
        : FHistory(history) {
        FHistory.DisableRecording();
    }
    ~TRecordingPause() { FHistory.EnableRecording(); }
    TRecordingPause(const TRecordingPause&) = delete;
    TRecordingPause& operator=(const TRecordingPause&) = delete;

private:
    IVektHistory& FHistory;
};

// A history that records nothing: every action is refused.
class TVektNullHistory : public IVektHistory {
public:
    const THistoryActionClass* PropChangeActionClass() override { return nullptr; }
    void RecordPropAction(const THistoryActionClass*, TCustomProp&) override {}
    bool IsRestoring() override { return false; }
    bool IsActive() override { return false; }
    bool BeginAction(const THistoryActionClass&, TVektControl*, bool) override { return false; }
    bool EndAction() override { return false; }
    void CancelAction() override {}
    bool RecordAction(const THistoryActionClass&, TVektControl*) override { return false; }
    void DisableRecording() override { ++FDisableCount; }
    bool EnableRecording() override;
    void Clear() override {}
    TVektControl* GetProcessingControl() override { return nullptr; }

private:
    int FDisableCount = 0;
};

// --- Control classes and their registry ---

// A control class as documents name it: lookups by class name ignore case.
struct TVektControlClass {
    const char* ClassName;
    TVektControl* (*NewInstance)();
};

template <class T>
const TVektControlClass& ControlClassOf() {
    static const TVektControlClass cls{T::StaticClassName,
                                       []() -> TVektControl* { return new T(); }};
    return cls;
}

// The registry starts with the classes of this unit (TVektLayer, TVektScheme, TVektControl,
// TVektServiceControl, TVektGroup, TVektClone, in that order), then the basic shapes (TVektBox,
// TVektRegularPolygon); registering a class again keeps its first entry.
void RegisterControlClass(const TVektControlClass& cls);
const TVektControlClass* FindControlClass(std::string_view className);
const std::vector<const TVektControlClass*>& RegisteredControlClasses();

// Frees through TVektControl::Free, for owners that hold a control in a smart pointer.
struct TVektControlFree {
    void operator()(TVektControl* control) const;
};
using TVektControlPtr = std::unique_ptr<TVektControl, TVektControlFree>;

// --- TVektControl ---

class TVektControl : public IPropControl, public IPropListEvents {
public:
    static constexpr const char* StaticClassName = "TVektControl";

    TVektControl();
    TVektControl(const TVektControl&) = delete;
    TVektControl& operator=(const TVektControl&) = delete;

    // Creates a control of class T on the panel (or none), under parent (or none). The C++
    // constructor only builds an inert object; the creation sequence runs afterwards so that
    // overrides take part. On an exception the half-built control is freed and the exception
    // passes on. A control without parent is the caller's to free.
    template <class T>
    static T* New(TVektPanel* panel, TVektLayer* layer = nullptr, TVektControl* parent = nullptr) {
        T* control = new T();
        control->RunCreate(panel, layer, parent);
        return control;
    }
    static TVektControl* NewOfClass(const TVektControlClass& cls, TVektPanel* panel,
                                    TVektLayer* layer = nullptr, TVektControl* parent = nullptr);

    // Frees the control and its subtree, detaching it from its parent and panel.
    void Free();

    virtual const char* ClassName() const { return StaticClassName; }

    // The virtual operations, in their fixed order. Path operations (points, edit points) belong
    // to shapes with points; the base reports none.
    virtual void InitControl(TVektControl* parent, TVektLayer* layer);
    virtual void DoneControl();
    virtual void CreateProperties();
    virtual void ControlCreate();
    virtual void ControlDestroy();
    virtual void ControlTranslate(const TTranslateInfo& info);
    virtual void StartSelectionMove() {}
    virtual void FinishSelectionMove() {}
    virtual void MirrorInResize(bool horizontal, bool vertical);
    virtual void Reroute() {}
    virtual bool GetCreationInfo(TCreationInfo& info);
    // A curve with this control's outline, or none when the class cannot be converted.
    virtual TVektControl* CreateCurveControl() { return nullptr; }
    virtual bool GetEditPointsAt(const TPoint& point, TEditPointsInfo& info);
    virtual bool MoveEditPoint(int index, TPoint& delta, bool smooth, bool symmetric,
                               const TSelectedArray* selected);
    virtual bool MoveCurveSegment(int index, int nextIndex, double t, TPoint& delta);
    virtual void DoNotify(TVektNotify notify);
    virtual void GetHintInfo(THintInfo& hintInfo);
    // paintRect: the control's rectangle in client pixels.
    virtual void Paint(TCanvas& canvas, const TRect& paintRect);
    // paintX, paintY: the control's absolute position in document units.
    virtual void PaintAll(TCanvas& canvas, int32_t paintX, int32_t paintY);
    // origin: absolute document units.
    virtual void StartResizing(const TPoint& origin);
    virtual void FinishResizing();
    void PropBeforeChanged(TCustomProp& prop) override;
    void PropChanged(TCustomProp& prop) override;
    // Any change may move or restyle the control: the refresh rectangle painting keeps goes.
    void PropChangedFirst(TCustomProp&) final { RefreshRectChanged(); }
    void PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) override;
    void PropReadOnly(TCustomProp& prop, bool& isReadOnly) override;
    void PropHistoryAction(TCustomProp& prop, const THistoryActionClass*& actionClass) override;
    // In client pixels; false when the control has no anchor.
    virtual bool GetAnchorPoint(TPoint& point);
    virtual void GetLinkProps(TLinkProp*& linkA, TLinkProp*& linkB);
    virtual bool GetDefaultLinkPoint(int index, TPoint& point);
    virtual int GetDefaultLinkPointCount() { return 0; }
    virtual TPoint GetPoint(int index);
    virtual void SetPoint(int index, const TPoint& point);
    virtual TPointType GetPointType(int index);
    virtual void SetPointType(int index, TPointType type);
    virtual int GetPointCount() { return 0; }
    virtual bool GetIsPointsClosed() { return true; }
    virtual void SetIsPointsClosed(bool value);
    virtual const TPathInfo* GetPathInfo() { return nullptr; }
    // rect: absolute, document units.
    virtual void SetDocRect(const TDocRect& rect);
    virtual bool IsValidName(bool nonEmpty, bool uniqueInParent);
    // The area this control paints when placed at (refreshX, refreshY), document units.
    virtual TRect GetRefreshRect(int32_t refreshX, int32_t refreshY);
    TNotifyLink& GetNotifyLink() override;
    virtual void TranslateLinkPoints(const TTranslateInfo& info);
    virtual void ScaleLinkPoints(const TRect& oldRect, const TRect& newRect);
    virtual bool IsSelectable();
    virtual bool IsGroup() { return false; }
    // The creation sequence (the virtual constructor): sets up the lists, then InitControl.
    virtual void Create(TVektPanel* panel, TVektLayer* layer, TVektControl* parent);
    virtual int CursorInCreate() { return 7; }
    virtual bool IsConnector() { return false; }
    virtual void BeginUpdate();
    // True when the update count returned to zero.
    virtual bool EndUpdate();
    virtual void BeginGroupUpdate();
    virtual void EndGroupUpdate();
    virtual void Invalidate();
    // Makes control a child of this one (moving it from its old parent and panel); its index, or
    // -1 when refused.
    virtual int Add(TVektControl* control);
    virtual void Delete(int index);
    // Detaches control from this one; the caller then owns it.
    virtual void Extract(TVektControl* control);
    virtual void Clear();
    virtual void ChangeOrder(int curIndex, int newIndex);
    // x, y: client pixels.
    virtual TVektControl* FindControlAtPoint(int32_t x, int32_t y);
    virtual void BeginPointsEdit();
    virtual void EndPointsEdit();
    virtual int GetNodeIndex(int pointIndex);
    virtual int GetPointIndex(int nodeIndex);
    virtual int InsertPoint(int index, const TPoint& point);
    virtual int InsertCurvePoints(int index, const TPoint& point, const TPoint& ctrlPointA,
                                  const TPoint& ctrlPointB);
    virtual bool DeletePoint(int index);
    virtual int InsertNearestPoint(const TPoint& point);
    virtual bool SetPointsEx(const TPointArray& points, const TPointTypeArray& types);
    virtual bool GetPointsEx(TPointArray& points, TPointTypeArray& types);
    virtual bool EditPoints(TPathEditFunc func, const TSelectedArray& selected,
                            const TPathEditOffset* params);
    virtual TPathEditFuncs EditPointsCaps(const TSelectedArray& selected);
    virtual bool FlattenPoints(int curvature);
    virtual bool FindNearestPoint(const TPoint& point, TNearestPoint& info);
    virtual bool FindNearestPathSegment(const TPoint& point, TNearestPoint* nearest, bool forInsert,
                                        bool forSelect, const TSelectedArray* selected,
                                        int& pointIndex, int& nextIndex);
    // x, y: client pixels.
    virtual bool IsPointInside(int32_t x, int32_t y);
    // The point (absolute, document units) belongs to a connector's link property and must stay
    // valid until it is deleted here; it then moves with this control.
    int AddLinkPoint(TPoint* point) override;
    int IndexOfLinkPoint(const TPoint* point) override;
    void DeleteLinkPoint(int index) override;
    virtual void Translate(const TTranslateInfo& info);
    virtual void SaveToFiler(TVektFiler& filer, int indent);
    virtual void LoadFromFiler(TVektFiler& filer);
    virtual void AssignStyle(TVektControl& source);

    // --- Tree ---
    TVektPanel* Panel() const { return FPanel; }
    TVektControl* Parent() const { return FParent; }
    // Setting it calls newParent->Add(this), or oldParent->Extract(this) for none.
    void SetParent(TVektControl* parent);
    TVektLayer* Layer() const { return FLayer; }
    void SetLayer(TVektLayer* layer);
    int Count() const { return static_cast<int>(FChildren.size()); }
    TVektControl* Controls(int index) const { return FChildren[index].get(); }
    int IndexOf(const TVektControl* control) const;
    // Among the children, case-sensitive, first match.
    TVektControl* FindByName(std::string_view name) const;
    // In the subtree (this control included), pre-order.
    TVektControl* FindByID(uint32_t id);
    // The nearest scheme ancestor.
    TVektCustomScheme* OwnerScheme() const;
    // The control itself when it has no parent.
    TVektControl* TopParent();
    uint8_t State() const { return FState; }
    int UpdateCount() const { return FUpdateCount; }

    // --- Standard properties ---
    uint32_t ID() const;
    void SetID(uint32_t id);
    std::string Name() const;
    void SetName(const std::string& name);
    int32_t Tag() const;
    void SetTag(int32_t value);
    int32_t Left() const { return FLeftProp ? FLeftProp->GetValue() : 0; }
    void SetLeft(int32_t value);
    int32_t Top() const { return FTopProp ? FTopProp->GetValue() : 0; }
    void SetTop(int32_t value);
    int32_t Width() const { return FWidthProp ? FWidthProp->GetValue() : 0; }
    void SetWidth(int32_t value);
    int32_t Height() const { return FHeightProp ? FHeightProp->GetValue() : 0; }
    void SetHeight(int32_t value);
    bool Visible() const;
    void SetVisible(bool value);
    bool ShowHint() const;
    bool Selectable() const;
    void SetSelectable(bool value);
    int32_t Transparency() const;
    void SetTransparency(int32_t value);
    // The Hint lines joined by CR LF.
    std::string Hint() const;
    TPropList& Props() { return *FProps; }
    TLongWordProp* PropID() const { return FIDProp; }
    TStrProp* PropName() const { return FNameProp; }
    TIntProp* PropLeft() const { return FLeftProp; }
    TIntProp* PropTop() const { return FTopProp; }
    TIntProp* PropWidth() const { return FWidthProp; }
    TIntProp* PropHeight() const { return FHeightProp; }
    TLayerProp* PropLayer() const { return FLayerProp; }
    // These make their property when it has not been made yet (see StandardLazyProps).
    TBoolProp* PropVisible();
    TSchemeRefProp* PropReference();
    TBoolProp* PropSelectable();
    // The referenced scheme's ID, without making the property.
    uint32_t Reference() const;

    // --- Geometry ---
    // (Left, Top, Left + Width, Top + Height) offset by every ancestor's Left and Top.
    TDocRect DocRect() const;
    // DocRect in client pixels at the panel's Scale and Origin.
    TClientRect PaintRect() const;
    // A point relative to this control (document units) in the panel's client pixels, and back.
    // The names are the control's: its "client" is its own area, its "owner" the view.
    TClientPoint ClientToOwner(const TDocPoint& point) const;
    TDocPoint OwnerToClient(const TClientPoint& point) const;

    bool IsSelected() const;
    void SetSelected(bool value);
    // DocRect as it was when the current update bracket opened, or before the change of Left,
    // Top, Width or Height being reported outside one; DocRect itself between changes. What
    // undo restores.
    const TDocRect& UpdateSnapshot() const { return FPrevRect; }

    // --- Link points ---
    int LinkPointsCount() const {
        return FLinkState ? static_cast<int>(FLinkState->Points.size()) : 0;
    }
    TPoint LinkPoints(int index) const { return *FLinkState->Points[index]; }
    // Moves the point; sends fnLinkPoints.
    void SetLinkPoints(int index, const TPoint& point);

    // While a translation runs, link points are moved by it rather than rescaled.
    void BeginTranslate() { ++FTranslateCount; }
    void EndTranslate() {
        if (FTranslateCount > 0) --FTranslateCount;
    }

    // Painting state.
    bool PaintsWithoutVisibilityTest() const { return FNoVisibilityTest; }
    bool IsContainerWithoutOwnPainting() const { return FNoOwnPaint; }
    TTransparencyMode TransparencyMode() const { return FTransparencyMode; }
    void SetTransparencyMode(TTransparencyMode mode) { FTransparencyMode = mode; }
    // Forgets the refresh rectangle that painting keeps for this control and its ancestors.
    // Property changes and changes of the children do it themselves; a class whose refresh
    // rectangle follows state kept outside its properties calls it when that state changes.
    void RefreshRectChanged();
    // Where PaintAll places this control inside an owner painted at (ownerX, ownerY): the
    // owner's position plus Left and Top.
    TPoint PaintPosition(int32_t ownerX, int32_t ownerY) const;
    // True when a paint in progress can leave this control at (paintX, paintY) out without
    // reading anything but what was kept from an earlier paint; false when unsure.
    bool OutsidePaint(int32_t paintX, int32_t paintY) const;

    // --- IPropControl ---
    uint32_t GetID() override { return ID(); }
    std::string GetName() override { return Name(); }
    TPropList& GetProps() override { return *FProps; }
    IPropPanel* GetPropPanel() override;
    IPropControl* GetTopParent() override { return TopParent(); }
    IPropControl* FindInSubtree(uint32_t id) override { return FindByID(id); }
    IPropControl* GetLayerControl() override;
    void SetLayerControl(IPropControl* layer) override;

protected:
    // Destruction goes through Free.
    ~TVektControl() override;

    // Runs the creation sequence; frees the control when it throws.
    void RunCreate(TVektPanel* panel, TVektLayer* layer, TVektControl* parent);
    bool IsGeometryProp(const TCustomProp& prop) const {
        return &prop == FLeftProp || &prop == FTopProp || &prop == FWidthProp ||
               &prop == FHeightProp;
    }
    // Changes a standard property's style (service controls lock their geometry).
    static void AddStyle(TCustomProp* prop, uint8_t style) {
        prop->SetStyle(prop->Style() | style);
    }
    static void RemoveStyle(TCustomProp* prop, uint8_t style) {
        prop->SetStyle(prop->Style() & ~style);
    }

    // Painting state, set by the classes.
    bool FNoVisibilityTest = false;
    bool FNoOwnPaint = false;
    TTransparencyMode FTransparencyMode = tmAuto;
    TAlphaBuffer* FAlphaBuffer = nullptr; // the transparency buffer in use while painting

    // Called from GetRefreshRect by a class whose answer depends on another control or on the
    // view, so that painting asks it again every time instead of keeping it.
    static void RefreshRectIsVolatile();

    // The resize snapshot, relative to its origin.
    struct TResizeSnapshot {
        TPoint Origin;
        TRect Rect;
        std::vector<TPoint> LinkPoints;
    };
    const TResizeSnapshot* ResizeSnapshot() const { return FResize.get(); }

private:
    friend class TVektPanel;
    friend class TVektGroup;
    friend class TVektLayer;
    friend class TVektLayers;
    friend class TVektSchemes;
    friend class TVektGrid;

    void WireProps();
    // Tag, Hint, ShowHint, Reference, UserData, Transparency, Selectable and Visible: nearly
    // every control keeps them at their defaults, so they are made on first access. Their
    // pointers below stay null until then, and the accessors answer the defaults.
    enum TLazyStandard {
        lzTag,
        lzHint,
        lzShowHint,
        lzReference,
        lzUserData,
        lzTransparency,
        lzSelectable,
        lzVisible,
        lzCount
    };
    static const TLazyProp StandardLazyProps[lzCount];
    static TCustomProp* MakeStandardProp(TPropList& list, const TLazyProp& lazy);
    TCustomProp* MakeStandard(TLazyStandard which);
    // Sets the ID without the panel's check; read-only states do not stop it.
    void SetIdRaw(uint32_t id);
    // Moves this subtree to another panel (or to none): IDs, history binding, layers.
    void MoveToPanel(TVektPanel* panel);
    // Gives every control of this subtree that is on a layer of another panel this layer.
    void AdoptLayers(TVektLayer* layer);
    void RecordRectChange();
    void FollowLinkPoints();
    // The refresh rectangle at (paintX, paintY) in client pixels, from FPaintBounds when it was
    // kept for the same position and view scale.
    TRect ClientRefreshRect(const TVektPanel& panel, int32_t paintX, int32_t paintY);
    TRect KeptClientRect(const TVektPanel& panel) const;
    // The children changed: their order, their number, or which is where.
    void ChildrenChanged();

protected:
    // The children, placed with this control at (x, y), layer by layer in the layers root's
    // order and in child order within a layer; with selectedOf, only those selected there.
    void PaintChildrenByLayers(TCanvas& canvas, int32_t x, int32_t y, TVektLayers* layers,
                               const TVektPanel* selectedOf);

private:
    // Asks for the memory the paint walk will read of control, in steps one control apart
    // (0: the object, 1: what it points to, 2: its properties and first children).
    static void WarmForPaint(const TVektControl* control, int step);

    TVektPanel* FPanel = nullptr;
    TVektControl* FParent = nullptr;
    TVektLayer* FLayer = nullptr;
    // A paint of a small dirty rectangle passes every control of the scheme; asking each its
    // refresh rectangle through its properties cost far more than the painting itself. This is
    // that rectangle scaled to pixels (before the view's origin) as it was for one position and
    // scale, with the control's own Left and Top then. It sits next to the layer, which the
    // same walk reads.
    struct TPaintBounds {
        int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
        int32_t X = 0, Y = 0, Scale = 0;
        int32_t OwnLeft = 0, OwnTop = 0;
        bool Valid = false;
    };
    std::unique_ptr<TPaintBounds> FPaintBounds;
    // A scheme's children with their kept rectangles side by side, so that a small repaint
    // passes over a few bytes per child instead of every child's object. An entry is fresh
    // while its child has changed nothing that could move, resize or restyle it; the whole list
    // is rebuilt when the children change.
    struct TPaintIndexEntry {
        int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
        TVektControl* Control = nullptr;
        bool Fresh = false;
    };
    struct TPaintIndex {
        std::vector<TPaintIndexEntry> Entries;
        int32_t X = 0, Y = 0, Scale = 0;
        bool Valid = false;
    };
    std::unique_ptr<TPaintIndex> FPaintIndex;
    int32_t FPaintSlot = -1; // this control's entry in its parent's FPaintIndex
    // This control's entry in its parent's index when it is placed at `at` and the index was
    // built at `scale`.
    TPaintIndexEntry IndexEntry(TPoint at, int32_t scale) const;
    uint8_t FState = 0;
    bool FOnUnparentedList = false;
    bool FIdGuard = false;    // SetIdRaw runs
    bool FFixingSize = false; // a Width or Height of 0 or less is being turned into 1
    std::vector<std::unique_ptr<TVektControl, TVektControlFree>> FChildren;
    std::unique_ptr<TPropList> FProps;
    uint32_t FLastID = 0;
    int FUpdateCount = 0;
    bool FPendingRect = false;
    bool FPendingLinkPoints = false;
    int FPointsEditCount = 0;
    int FGroupUpdateCount = 0;
    int FTranslateCount = 0;
    std::unique_ptr<TNotifyLink> FNotifyLink;
    TRect FPrevRect;
    // The points of connectors attached to this control, and the rectangle they are placed
    // relative to. Few controls have any, so the state is made with the first point; without
    // points the rectangle means nothing (the first point sets it).
    struct TLinkPointState {
        std::vector<TPoint*> Points;
        TRect RefRect;
    };
    std::unique_ptr<TLinkPointState> FLinkState;
    // Sets the rectangle link points are placed relative to; nothing without link points.
    void SetLinkRefRect(const TRect& rect) {
        if (FLinkState) FLinkState->RefRect = rect;
    }
    std::unique_ptr<TResizeSnapshot> FResize;

    TLongWordProp* FIDProp = nullptr;
    TIntProp* FTagProp = nullptr;
    TStrProp* FNameProp = nullptr;
    TIntProp* FLeftProp = nullptr;
    TIntProp* FTopProp = nullptr;
    TIntProp* FWidthProp = nullptr;
    TIntProp* FHeightProp = nullptr;
    TBoolProp* FVisibleProp = nullptr;
    TStrListProp* FHintProp = nullptr;
    TBoolProp* FShowHintProp = nullptr;
    TLayerProp* FLayerProp = nullptr;
    TSchemeRefProp* FReferenceProp = nullptr;
    TUserDataProp* FUserDataProp = nullptr;
    TIntProp* FTransparencyProp = nullptr;
    TBoolProp* FSelectableProp = nullptr;

    friend struct TVektControlFree;
};

// --- Structural classes ---

// Marks controls that are not drawing content: layers and their root, schemes and their root,
// the grid.
class TVektServiceControl : public TVektControl {
public:
    static constexpr const char* StaticClassName = "TVektServiceControl";
    const char* ClassName() const override { return StaticClassName; }
};

// A container whose rectangle always encloses its children.
class TVektGroup : public TVektControl {
public:
    static constexpr const char* StaticClassName = "TVektGroup";
    const char* ClassName() const override { return StaticClassName; }

    void ControlCreate() override;
    void ControlTranslate(const TTranslateInfo& info) override;
    void PropBeforeChanged(TCustomProp& prop) override;
    void PropChanged(TCustomProp& prop) override;
    TRect GetRefreshRect(int32_t refreshX, int32_t refreshY) override;
    bool IsGroup() override { return true; }
    void EndGroupUpdate() override;
    bool IsPointInside(int32_t x, int32_t y) override;
    void Translate(const TTranslateInfo& info) override;

    // Fits the group's rectangle to its children, keeping their absolute positions. Inside a
    // group-update bracket it waits for the bracket to close.
    void Refit();

private:
    bool FRefitPending = false;
    bool FMoving = false;
    bool FResizingChildren = false;
    bool FRefitting = false;
    bool FSnapshotTaken = false; // the subtree's resize snapshot waits for the new size
    TRect FMoveRect;             // the rectangle before a move
    TSize FSizeBeforeResize;

    void FinishChildrenResizing();
};

// Repeats the picture of another control (its Source).
class TVektClone : public TVektControl {
public:
    static constexpr const char* StaticClassName = "TVektClone";
    const char* ClassName() const override { return StaticClassName; }

    void CreateProperties() override;
    void ControlCreate() override;
    void ControlDestroy() override;
    void PropChanged(TCustomProp& prop) override;
    void PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) override;
    void PropReadOnly(TCustomProp& prop, bool& isReadOnly) override;
    TRect GetRefreshRect(int32_t refreshX, int32_t refreshY) override;

    TVektControl* Source() const;
    void SetSource(TVektControl* source);
    bool AutoSize() const { return FAutoSizeProp->GetValue(); }
    void SetAutoSize(bool value) { FAutoSizeProp->SetValue(value); }
    TLinkProp* PropSource() const { return FSourceProp; }

private:
    void FollowSourceSize();
    void SourceNotify(const TNotifyInfo& info);

    TLinkProp* FSourceProp = nullptr;
    TBoolProp* FAutoSizeProp = nullptr;
    bool FFollowing = false; // copying the source's size past the AutoSize lock
    bool FInRefresh = false; // a source that contains this clone would ask it back
};

class TVektLayer : public TVektServiceControl {
public:
    static constexpr const char* StaticClassName = "TVektLayer";
    const char* ClassName() const override { return StaticClassName; }

    void CreateProperties() override;
    void ControlCreate() override;
    void ControlDestroy() override;
    void PropBeforeChanged(TCustomProp& prop) override;
    void PropChanged(TCustomProp& prop) override;
    void PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) override;
    void Invalidate() override;

    bool Moveable() const { return FMoveableProp && FMoveableProp->GetValue(); }
    void SetMoveable(bool value) { FMoveableProp->SetValue(value); }
    bool Resizable() const { return FResizableProp && FResizableProp->GetValue(); }
    void SetResizable(bool value) { FResizableProp->SetValue(value); }
    bool ReadOnly() const { return FReadOnlyProp && FReadOnlyProp->GetValue(); }
    void SetReadOnly(bool value) { FReadOnlyProp->SetValue(value); }

private:
    void UnselectControls();

    TBoolProp* FMoveableProp = nullptr;
    TBoolProp* FResizableProp = nullptr;
    TBoolProp* FReadOnlyProp = nullptr;
    std::string FPrevName;
    bool FRestoringName = false;
};

// The layers root.
class TVektLayers : public TVektServiceControl {
public:
    static constexpr const char* StaticClassName = "TVektLayers";
    const char* ClassName() const override { return StaticClassName; }

    void ControlCreate() override;
    // Only layers; a layer whose name is used among the layers gives that layer's index.
    int Add(TVektControl* control) override;
    void Delete(int index) override;
    void ChangeOrder(int curIndex, int newIndex) override;

    TVektLayer* Layers(int index) const;
    TVektLayer* FindLayer(std::string_view name) const;
};

// Base of schemes (pages).
class TVektCustomScheme : public TVektServiceControl {
public:
    static constexpr const char* StaticClassName = "TVektCustomScheme";
    const char* ClassName() const override { return StaticClassName; }

    void CreateProperties() override;
    void ControlCreate() override;
    void ControlDestroy() override;
    void PaintAll(TCanvas& canvas, int32_t paintX, int32_t paintY) override;
    void PropBeforeChanged(TCustomProp& prop) override;
    void PropChanged(TCustomProp& prop) override;
    void PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) override;
    TVektControl* FindControlAtPoint(int32_t x, int32_t y) override;

    bool Default() const { return FDefaultProp && FDefaultProp->GetValue(); }
    void SetDefault(bool value) { FDefaultProp->SetValue(value); }

private:
    TBoolProp* FDefaultProp = nullptr;
    bool FDefaultGuard = false;
    std::string FPrevName;
    bool FRestoringName = false;
};

// A page with its background.
class TVektScheme : public TVektCustomScheme {
public:
    static constexpr const char* StaticClassName = "TVektScheme";
    const char* ClassName() const override { return StaticClassName; }

    void CreateProperties() override;
    void ControlCreate() override;
    // The background: Brush and Picture as Background says, over the page.
    void Paint(TCanvas& canvas, const TRect& paintRect) override;
    // With the panel's SchemeBkStretch the background reaches over the whole window.
    TRect GetRefreshRect(int32_t refreshX, int32_t refreshY) override;
    void PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) override;

    TBrushProp* Brush() const { return FBrushProp; }
    TPictureProp* Picture() const { return FPictureProp; }
    TBackgroundOptionsProp* Background() const { return FBackgroundProp; }

private:
    TBrushProp* FBrushProp = nullptr;
    TPictureProp* FPictureProp = nullptr;
    TBackgroundOptionsProp* FBackgroundProp = nullptr;
};

// The schemes root: the document itself.
class TVektSchemes : public TVektServiceControl {
public:
    static constexpr const char* StaticClassName = "TVektSchemes";
    static constexpr int32_t DocumentVersion = 170;
    static constexpr int32_t DefaultConnectorsMinGap = 8000;
    const char* ClassName() const override { return StaticClassName; }

    void CreateProperties() override;
    void ControlCreate() override;
    void PropChanged(TCustomProp& prop) override;
    void PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) override;
    // Only schemes.
    int Add(TVektControl* control) override;
    void Delete(int index) override;
    void ChangeOrder(int curIndex, int newIndex) override;

    TVektCustomScheme* Schemes(int index) const;
    int32_t Version() const { return FVersionProp->GetValue(); }
    int32_t ConnectorsMinGap() const { return FConnectorsMinGapProp->GetValue(); }
    void SetConnectorsMinGap(int32_t value) { FConnectorsMinGapProp->SetValue(value); }
    bool ConnectorLinkToPoint() const { return FConnectorLinkToPointProp->GetValue(); }

private:
    TIntProp* FVersionProp = nullptr;
    TIntProp* FConnectorsMinGapProp = nullptr;
    TBoolProp* FConnectorLinkToPointProp = nullptr;
};

enum TGridStyle : uint8_t { gsLines, gsDots };

// Edges of a control that snap to the grid: bits (1 << TSnapStyle).
enum TSnapStyle : uint8_t { snLeft, snTop, snRight, snBottom, snCenter, snAll };
using TSnapStyles = uint8_t;

// The panel's grid: a service control as large as the page, shown when Visible (the panel's
// ShowGrid). Its settings are plain values, not document properties: they belong to the view
// and are never stored. Changing one that draws repaints the grid when it shows.
class TVektGrid : public TVektServiceControl {
public:
    static constexpr const char* StaticClassName = "TVektGrid";
    static constexpr int32_t DefaultGridSize = 10000;
    const char* ClassName() const override { return StaticClassName; }

    void CreateProperties() override;
    void ControlCreate() override;
    // paintRect: the page in client pixels. Lines and dots start at its top-left corner.
    void Paint(TCanvas& canvas, const TRect& paintRect) override;

    bool SnapToGrid = false;
    TSnapStyles SnapStyle = (1 << snLeft) | (1 << snTop);

    bool ShowPixGrid() const { return FShowPixGrid; }
    void SetShowPixGrid(bool value) { SetDrawing(FShowPixGrid, value); }
    TGridStyle GridStyle() const { return FGridStyle; }
    void SetGridStyle(TGridStyle value) { SetDrawing(FGridStyle, value); }
    TColor GridColor() const { return FGridColor; }
    void SetGridColor(TColor value) { SetDrawing(FGridColor, value); }
    TColor GridPixColor() const { return FGridPixColor; }
    void SetGridPixColor(TColor value) { SetDrawing(FGridPixColor, value); }
    // Document units.
    int32_t GridHorizSize() const { return FGridHorizSize; }
    void SetGridHorizSize(int32_t value) { SetDrawing(FGridHorizSize, value); }
    int32_t GridVertSize() const { return FGridVertSize; }
    void SetGridVertSize(int32_t value) { SetDrawing(FGridVertSize, value); }

private:
    template <class T>
    void SetDrawing(T& field, T value) {
        if (field == value) return;
        field = value;
        DrawingChanged();
    }
    void DrawingChanged();

    bool FShowPixGrid = false;
    TGridStyle FGridStyle = gsDots;
    TColor FGridColor = clGray;
    TColor FGridPixColor = clSilver;
    int32_t FGridHorizSize = DefaultGridSize;
    int32_t FGridVertSize = DefaultGridSize;
};

// --- TVektPanel: the document side ---

// The window a panel shows in, as the panel sees it. The panel keeps the view's state (client
// size, scroll bars, the area waiting for a repaint) itself and tells its window when that
// changes; the window gives the panel its client size (TVektPanel::SetClientSize), its scroll
// messages (Scrolled) and paints through PaintBackBuffer. All of it on the user-interface thread.
class IVektPanelWindow {
public:
    virtual ~IVektPanelWindow() = default;
    // The area (client pixels) must be repainted; nothing is erased meanwhile.
    virtual void InvalidateRect(const TClientRect& rect) = 0;
    virtual void InvalidateAll() = 0;
    // Paints what waits now rather than on the next turn of the event loop.
    virtual void UpdateNow() = 0;
    // The panel's HorzScrollBar or VertScrollBar changed.
    virtual void ScrollBarsChanged() = 0;
    // One of the panel's cursor codes (0 the default arrow).
    virtual void SetCursor(int cursor) = 0;
    // Shows the hint at a client point; empty text hides it.
    virtual void ShowHint(const std::string& text, const TClientPoint& at) = 0;
    // The panel takes the keyboard focus (a press on a panel that is a tab stop).
    virtual void SetFocus() {}
};

class TVektPanel : public IPropPanel {
public:
    using TOnNotify =
        std::function<void(TVektPanel& sender, TVektControl* control, TVektNotify notify)>;
    using TOnPropChange = std::function<void(TVektControl* control, TCustomProp& prop)>;

    static constexpr int32_t DefaultDocWidth = 320000;
    static constexpr int32_t DefaultDocHeight = 240000;
    static constexpr int32_t MinScale = 1;
    static constexpr int32_t MaxScale = 50000;

    // A new panel holds one scheme and one layer.
    TVektPanel();
    ~TVektPanel() override;
    TVektPanel(const TVektPanel&) = delete;
    TVektPanel& operator=(const TVektPanel&) = delete;

    // The component name that links from other panels carry.
    std::string ComponentName;

    // --- Document structure ---
    TVektSchemes* Schemes() const { return FSchemes; }
    TVektLayers* Layers() const { return FLayers; }
    TVektGrid* Grid() const { return FGrid; }
    // Controls that have this panel but no parent. The panel does not own them.
    const std::vector<TVektControl*>& Unparented() const { return FUnparented; }
    TVektCustomScheme* ActiveScheme() const { return FActiveScheme; }
    // Leaving a scheme with PicturesAutoBuffering on buffers its pictures (BufferPictures).
    void SetActiveScheme(TVektCustomScheme* scheme);
    TVektLayer* ActiveLayer() const { return FActiveLayer; }
    void SetActiveLayer(TVektLayer* layer);
    // Removes every scheme and layer (with the controls on them), with the history suspended.
    virtual void EmptyDocument();
    // EmptyDocument, then one scheme and one layer, both active.
    virtual void NewDocument();

    // --- Loading ---
    // A counter: IDs, names and deferred references are settled when it returns to zero.
    virtual void BeginLoading();
    virtual void EndLoading();
    bool IsLoading() const { return FLoadingCount > 0; }
    // The deferred values of the current load; none outside a load.
    TPropRefList* RefQueue() const { return FRefQueue.get(); }
    // Reads one object block whose "object" line (or record) is firstLine, creating the control
    // under parent (a layer or scheme without parent joins its root, and is dropped under any
    // other parent; any other control without parent is dropped unless allowUnparented).
    // Unknown classes are skipped with their block. While pasting, a control without a layer
    // takes the active layer and a control put into a scheme is selected.
    virtual TVektControl* LoadControl(TVektFiler& filer, TVektControl* parent, bool allowUnparented,
                                      const std::string& firstLine);
    // The name and class an object line (or record 4) gives; false for a text line without ":".
    static bool ParseObjectLine(const TVektFiler& filer, const std::string& line, std::string& name,
                                std::string& className);

    // --- Documents ---
    enum : int { lmReplace = 0, lmPaste = 1 };
    // Write documents in the binary form; set from the last document read.
    bool SaveAsBinary = false;
    // Progress of the filers CreateFiler made, in percent, for the process they work for.
    using TOnProgress =
        std::function<void(TVektPanel& sender, int progress, TVektFilerProcess process)>;
    TOnProgress OnProgress;
    // Reads a document (lmReplace) or pasted controls (lmPaste) from the stream's position.
    bool LoadFromStream(TStream& stream, int loadMode);
    // lmReplace replaces the document: a document that fails to load leaves a new document and
    // the error passes on. lmPaste puts the controls of a clipboard (or document) block into
    // the active scheme. The first line must open a document (or, when pasting, a clipboard)
    // block: "Data format error" otherwise.
    virtual void LoadFromFiler(TVektFiler& filer, int loadMode);
    // The document (the schemes root's properties, the layers, then root's children, or root
    // itself; root defaults to the schemes root with childrenOnly), or the selection as a
    // clipboard block. In the binary form when SaveAsBinary is set; a binary section is left
    // open (no record 9) until the filer leaves the binary form.
    void SaveToFiler(TVektFiler& filer, bool selectionOnly, bool childrenOnly = false,
                     TVektControl* root = nullptr);
    // A filer whose progress goes to OnProgress: reading for ppLoad, writing for ppSave, both
    // for ppCopy (writing as 0-50, reading as 50-100).
    std::unique_ptr<TVektFiler> CreateFiler(TStream& stream, TVektFilerProcess process,
                                            bool binary);
    // Replaces this document by a copy of source's.
    void Assign(TVektPanel& source);
    // The load mode of the document load that runs (lmReplace outside one).
    int LoadMode() const { return FLoadMode; }

    // --- Clipboard ---
    static constexpr const char* ControlsClipboardFormat = "VektGraphics controls";
    // The controls format is there, or (unless controlsOnly) a picture or plain text that a
    // registered picture or text class could take.
    bool CanPaste(bool controlsOnly);
    // Pastes the controls format into the active scheme or, unless controlsOnly, a picture or
    // plain text as a new picture or text control centred in the visible part of the document;
    // false when there was nothing to paste.
    bool PasteFromClipboard(bool controlsOnly);
    // Puts the selection on the clipboard in the controls format; false without a selection.
    bool CopyToClipboard();

    // --- IDs and names ---
    TIdPool& IdPool() { return FIdPool; }
    // The control with this ID in the document, the layers or the unparented controls.
    TVektControl* FindByID(uint32_t id) const;
    bool AutoNames = true;
    bool AutoNameNumbs = false;
    // The class name without "TVekt" (or "T"), numbered with the smallest positive number that
    // no other control of the scope (a subtree, or the schemes and then the layers) carries.
    std::string AutoName(const TVektControl& control, TVektControl* scope, bool numbered);

    // --- Selection (direct children of schemes only) ---
    bool Select(TVektControl* control);
    bool Unselect(TVektControl* control);
    bool IsSelected(const TVektControl* control) const;
    void UnselectAll();
    void SelectOnly(TVektControl* control);
    int SelectedCount() const { return static_cast<int>(FSelection.size()); }
    TVektControl* Selected(int index) const { return FSelection[index]; }
    // A bracket around changes of many selected controls: the selection frame is recomputed
    // once at its end. With moving, the selected controls hear StartSelectionMove and
    // FinishSelectionMove; with a group class, the outermost bracket records one history group.
    void BeginSelectionUpdate(bool moving, const THistoryActionClass* historyGroup = nullptr);
    void EndSelectionUpdate(bool moving, const THistoryActionClass* historyGroup = nullptr);
    bool IsSelectionUpdating() const { return FSelectionUpdateCount > 0; }
    // The union of the selected controls' DocRects, document units.
    const TDocRect& SelectionFrame() const { return FSelectionFrame; }
    // Moves every selected control (document units) as one size/move command.
    void MoveSelected(int32_t dx, int32_t dy);
    // Moves the edges of the selection frame by these offsets (document units) and scales every
    // selected control with it, as one command. The frame is never turned inside out: a moving
    // edge stops one unit short of the opposite one. Refused while a resize drag is under way.
    void ResizeSelected(int32_t dLeft, int32_t dTop, int32_t dRight, int32_t dBottom);
    // Frees every selected control as one delete command.
    void DeleteSelected();
    std::function<void(TVektPanel& sender)> OnBeginSelectionUpdate;
    std::function<void(TVektPanel& sender)> OnEndSelectionUpdate;
    // Rotates and mirrors the selection by whole quarter turns (the angle is rounded to one);
    // controls on read-only layers stay.
    void TranslateSelection(const TTranslateInfo& info);

    // --- View ---
    // The view starts without a window: nothing limits Origin and AutoZoom has nothing to fit.
    // The window gives its client size (pixels) when it is created and whenever it changes;
    // from then on the scroll ranges follow the page and Origin stays within them.
    void SetClientSize(int32_t width, int32_t height);
    bool HasWindow() const { return FHasWindow; }
    // The window the panel tells about repaints, scroll bars, cursor and hints; none leaves
    // them recorded only. The window is not owned and must be detached before it goes.
    IVektPanelWindow* Window() const { return FWindow; }
    void SetWindow(IVektPanelWindow* window);
    // Paints what waits for a repaint now.
    void Update();
    int Cursor() const { return FCursor; }
    void SetCursor(int cursor);
    // Empty text hides the hint; at is in client pixels.
    void ShowHint(const std::string& text, const TClientPoint& at);
    int32_t ClientWidth() const { return FClientWidth; }
    int32_t ClientHeight() const { return FClientHeight; }
    // Page size in document units; mirrored by the schemes root's Width and Height. Ignored
    // while a paint runs.
    int32_t DocWidth() const { return FDocWidth; }
    int32_t DocHeight() const { return FDocHeight; }
    void SetDocWidth(int32_t value);
    void SetDocHeight(int32_t value);
    // Percent; clamped to MinScale..MaxScale, or with AutoZoom the largest whole percentage at
    // which the page fits the window. Ignored while a paint runs.
    int32_t Scale() const { return FScale; }
    void SetScale(int32_t value);
    bool AutoZoom() const { return FAutoZoom; }
    void SetAutoZoom(bool value);
    // Changes Scale keeping one point where it is on the screen: the centre of docRect
    // (document units), or without one the centre of the client area.
    void ZoomTo(int32_t scale, const TDocRect* docRect = nullptr);
    // Centres the page in the window (Origin negative where the page is the smaller).
    void CenterDocument();
    // The pixel of the scaled document shown at the client's top-left corner.
    TPoint Origin() const { return FOrigin; }
    void SetOrigin(const TPoint& origin);
    // Empty space on each side of the page in the scroll ranges, pixels.
    int32_t HorzExtraSpace() const { return FHorzExtraSpace; }
    void SetHorzExtraSpace(int32_t value);
    int32_t VertExtraSpace() const { return FVertExtraSpace; }
    void SetVertExtraSpace(int32_t value);
    // A scroll bar of the window, pixels. It shows when the range exceeds the client size; the
    // position then runs from 0 to Range minus the client size.
    struct TScrollBar {
        int32_t Range = 0;
        int32_t Position = 0;
        int32_t Increment = 10;
        bool Visible = false;
    };
    const TScrollBar& HorzScrollBar() const { return FHorzScrollBar; }
    const TScrollBar& VertScrollBar() const { return FVertScrollBar; }
    // The window's scroll message: the bar moved to position (pixels).
    void Scrolled(bool horizontal, int32_t position);
    // The document area the window shows, document units.
    TDocRect VisibleDocRect() const;
    TClientPoint DocToClient(const TDocPoint& point) const;
    TClientRect DocToClient(const TDocRect& rect) const;
    TDocPoint ClientToDoc(const TClientPoint& point) const;

    // --- Interaction (VektBase.Mouse.cpp) ---
    // The window hands its input over here, positions in client pixels. A left press and
    // release inside the client area is a click: it is raised (Click) before the release is
    // handled, so a click still sees the state the press made.
    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    void MouseMove(TShiftState shift, int32_t x, int32_t y);
    void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
    virtual void Click();
    // delta: in eighths of a degree, positive away from the user. True when OnMouseWheel took
    // it; the window scrolls otherwise.
    bool MouseWheel(TShiftState shift, int delta, int32_t x, int32_t y);
    // key may be zeroed by the handlers to stop the window's own handling.
    void KeyDown(uint16_t& key, TShiftState shift);
    void KeyUp(uint16_t& key, TShiftState shift);
    // The window asks for the hint at the mouse: false when none is to be shown.
    bool GetHint(THintInfo& hintInfo);

    // --- Dragging controls between panels (VektDragObject.cpp) ---
    // What a drag that starts on control with the mouse at (x, y) (client pixels) carries: a copy
    // of the selection when control is selected, else of control alone. None when control is
    // not a direct child of a scheme of this panel's document.
    std::unique_ptr<TVektDragObject> CreateDragObject(TVektControl* control, int32_t x, int32_t y);
    // Whether a drop of source at (x, y) (client pixels) would be taken; changes nothing. Only
    // controls dragged from a panel are taken, by a panel in edit mode, with the point on the
    // page and an active scheme and layer that new controls may go on.
    virtual bool DragOver(TDragObject* source, int32_t x, int32_t y, TDragState state);
    // Puts copies of source's controls on the active layer of the active scheme, the group's
    // top-left corner at (x, y) less the grip offset, with IDs that are free here, and selects
    // them: one create-controls command of the history. False, with nothing changed, when
    // DragOver refuses it or the copies would not fit the document's coordinates.
    virtual bool DragDrop(TDragObject* source, int32_t x, int32_t y);

    // The last mouse position (client pixels) and the modifiers held then.
    TClientPoint MousePos() const { return FMousePos; }
    TShiftState MouseShift() const { return FMouseShift; }
    // The topmost control under the mouse on the active scheme, and its child under the mouse
    // (the control itself when there is none).
    TVektControl* MouseControl() const { return FMouseControl; }
    TVektControl* MouseSubControl() const { return FMouseSubControl; }
    TVektControl* HintControl() const { return FHintControl; }
    void UpdateMouseControl();
    virtual void SetMouseControl(TVektControl* control, TVektControl* subControl);
    // x, y: client pixels.
    virtual TVektControl* FindControlAt(int32_t x, int32_t y);
    uint8_t ToolMode() const { return FToolMode; }
    // The state a drag returns to.
    uint8_t BaseToolMode() const { return FBaseToolMode; }
    // Leaves the current state (finishing its action) and enters mode; values beyond the last
    // state are refused.
    void SetToolMode(uint8_t mode);
    virtual void UpdateCursor();
    void DoNeedHint(bool& isNeedHint);
    void DoShowHint(THintInfo& hintInfo, bool& isShowHint);
    // The zoom tool's rectangle while it is dragged, document units (normalised).
    TDocRect ZoomRect() const;
    // The selection rubber band while it is dragged, document units (normalised).
    TDocRect RubberBand() const;
    // The eight resize handles around the selection frame (client pixels; top-left, top,
    // top-right, right, bottom-right, bottom, bottom-left, left), empty without a selection.
    TClientRect SelectionHandle(int index) const;
    // The handle under the mouse while over one (tool mode 6), else -1.
    int MouseHandle() const { return FMouseHandle; }
    // The creation tool: while a class is set, a press in edit mode draws a new control of it
    // on the active layer of the active scheme. None switches the tool off.
    void SetCreation(const TVektControlClass* cls);
    const TVektControlClass* CreationClass() const { return FEdit.CreationClass; }
    // A new control before its rectangle (document units, normalised) is set; the handler may
    // change the rectangle.
    std::function<void(TVektPanel& sender, TVektControl* control, TDocRect& rect)> OnControlCreate;
    // The control whose points the point-editing states (9 to 13) work on: the only selected
    // control, when it has points.
    TVektControl* PointEditControl() const;
    // One flag per point of the point-editing control; empty without one.
    const TSelectedArray& SelectedPoints() const { return FEdit.SelectedPoints; }
    void SetSelectedPoints(const TSelectedArray& selected);
    // Applies a path edit to the selected points as one undo step; false when nothing changed.
    bool EditSelectedPoints(TPathEditFunc func);
    // Deletes the selected nodes as one undo step; false when nothing changed.
    bool DeleteSelectedPoints();
    // Puts the selected controls (two or more under one parent) into a new group in their
    // painting order, where the topmost of them was, and selects it; none when refused.
    TVektGroup* GroupSelected();
    // Puts the parts of every selected group in its place and selects them; false when no
    // selected group could be taken apart.
    bool UngroupSelected();
    // Hints show at all (the panel's own switch; each control has its ShowHint too).
    bool ShowHints = true;
    bool TabStop = true;

    using TOnPanel = std::function<void(TVektPanel& sender)>;
    using TOnMouse = std::function<void(TVektPanel& sender, TMouseButton button, TShiftState shift,
                                        int32_t x, int32_t y)>;
    using TOnMouseMove =
        std::function<void(TVektPanel& sender, TShiftState shift, int32_t x, int32_t y)>;
    using TOnKey = std::function<void(TVektPanel& sender, uint16_t& key, TShiftState shift)>;
    TOnMouse OnMouseDown;
    TOnMouseMove OnMouseMove;
    TOnMouse OnMouseUp;
    TOnPanel OnClick;
    TOnPanel OnDblClick;
    TOnKey OnKeyDown;
    TOnKey OnKeyUp;
    std::function<bool(TVektPanel& sender, TShiftState shift, int delta, int32_t x, int32_t y)>
        OnMouseWheel;
    TOnPanel OnMouseControlChange;
    TOnPanel OnToolMode;
    std::function<void(TVektPanel& sender, int& cursor)> OnUpdateCursor;
    std::function<void(TVektPanel& sender, bool& isNeedHint)> OnNeedHint;
    std::function<void(TVektPanel& sender, TVektControl* hintControl, THintInfo& hintInfo,
                       bool& isShowHint)>
        OnShowHint;
    // A click on a control with a Reference: true when the application handled it and the
    // referenced scheme must not become active.
    std::function<bool(TVektControl* control)> OnRefJump;

    // --- View settings (the panel's published properties beside the document) ---
    TColor Color() const { return FColor; }
    void SetColor(TColor value) { SetViewValue(FColor, value); }
    TColor DocFrameColor() const { return FDocFrameColor; }
    void SetDocFrameColor(TColor value) { SetViewValue(FDocFrameColor, value); }
    TColor DocShadowColor() const { return FDocShadowColor; }
    void SetDocShadowColor(TColor value) { SetViewValue(FDocShadowColor, value); }
    const TBrush& DocSpaceBrush() const { return FDocSpaceBrush; }
    void SetDocSpaceBrush(const TBrush& value) { SetViewValue(FDocSpaceBrush, value); }
    bool DocSpaceFill() const { return FDocSpaceFill; }
    void SetDocSpaceFill(bool value) { SetViewValue(FDocSpaceFill, value); }
    bool DocClipping() const { return FDocClipping; }
    void SetDocClipping(bool value) { SetViewValue(FDocClipping, value); }
    bool ShowDocFrame() const { return FShowDocFrame; }
    void SetShowDocFrame(bool value) { SetViewValue(FShowDocFrame, value); }
    bool SchemeBkStretch() const { return FSchemeBkStretch; }
    void SetSchemeBkStretch(bool value) { SetViewValue(FSchemeBkStretch, value); }
    bool ShowGrid() const;
    void SetShowGrid(bool value);
    bool HideSelection = false;
    // Panning with a frozen picture: the view shows a picture painted when panning began instead
    // of painting the document at every move. FullDoc freezes the whole page with its extra
    // space, otherwise the client area.
    bool FrostPan = false;
    bool FrostPanFullDoc = false;
    // Paints the frozen picture of the view as it is now (nothing without FrostPan) and shows it
    // from then on, moved by how far Origin moves, until ClearFrozenPan.
    // A frozen picture larger than this (pixels) is not made.
    static constexpr int64_t MaxFrozenPanPixels = int64_t(4096) * 4096;
    void FreezePan();
    void ClearFrozenPan();
    const TBitmap* FrozenPan() const { return FFrozenPan.get(); }
    // Pictures outside the active scheme keep only their encoded bytes; they decode again when
    // they are next drawn.
    bool PicturesAutoBuffering = false;
    // With PicturesAutoBuffering, keeps only the encoded bytes of the picture properties of the
    // scheme's direct children; without a scheme, of every scheme but the active one.
    virtual void BufferPictures(TVektCustomScheme* scheme);
    bool SelectAsFilled = false;
    bool SelectPartialOverlapped = false;
    bool ShowEditPointGuide = true;
    bool AutoDragEnabled = false;
    bool EditMode() const { return FEditMode; }
    virtual void SetEditMode(bool value) { FEditMode = value; }

    // --- Painting ---
    using TOnPaint = std::function<void(TCanvas& canvas, TVektControl* control, bool childrenOnly,
                                        bool selectedOnly)>;
    TOnPaint OnPaintScheme;
    TOnPaint OnPaintOver;
    struct TPaintOptions {
        bool BitmapTransparency = false;
        bool ForExport = false; // a foreign surface (a print, an image file): no view decoration
        bool ChildrenOnly = false;
        bool SelectedOnly = false;
        bool ClipToPaintRect = false;
        TVektControl* TopControl = nullptr; // none: the active scheme
    };
    // Paints into any surface: paintRect (pixels of canvas) shows the scaled document from
    // origin (pixels of the document at scale) on. The view's own Scale and Origin are back
    // as they were afterwards, also after an error.
    void PaintTo(TCanvas& canvas, const TRect& paintRect, const TPaintOptions& options,
                 int32_t scale, TPoint origin);
    // Paints the dirty rectangle (client pixels) of the window's surface through the back
    // buffer, at the view's Scale and Origin.
    void PaintWindow(TCanvas& window, const TClientRect& dirty);
    // Prints the window into a surface the caller supplies (a screenshot of the window, a
    // print): the whole client area straight into it, as an export (no view decoration), cut to
    // the client area, bitmaps with their transparency.
    void PrintWindow(TCanvas& context);
    // The first half of PaintWindow for windows that copy pixels themselves: paints dirty
    // (client pixels, limited to bounds) into BackBuffer() from its top-left corner and returns
    // the area painted, empty when nothing was. The window then copies the back buffer's
    // (0, 0, area.Width(), area.Height()) to area.
    TClientRect PaintBackBuffer(const TClientRect& dirty, const TClientRect& bounds);
    // The one back buffer of window painting: as large as the largest area painted so far.
    const TBitmap* BackBuffer() const { return FBackBuffer.get(); }
    virtual void PaintControls(TCanvas& canvas, TVektControl* topControl, bool childrenOnly,
                               bool selectedOnly);
    // A paint runs (the canvas lock): size and scale changes are ignored meanwhile.
    bool IsPainting() const { return FPaintLock > 0; }
    bool IsExporting() const { return FExporting; }
    bool IsPaintingToWindow() const { return FPaintingToWindow; }
    bool BitmapTransparency() const { return FBitmapTransparency; }
    // The paint rectangle of the paint that runs, pixels of its surface.
    const TRect& CurrentPaintRect() const { return FPaintRect; }
    // The transparency buffer of the outermost transparent control of a paint.
    TAlphaBuffer& AlphaBuffer();

    int32_t ConnectorsMinGap() const;
    void SetConnectorsMinGap(int32_t value);

    // --- What controls report ---
    virtual void DoNotify(TVektControl* control, TVektNotify notify);
    virtual void DoPropBeforeChanged(TVektControl* control, TCustomProp& prop);
    virtual void DoPropChanged(TVektControl* control, TCustomProp& prop);
    // Repaints the control's area when it shows in the window (a scheme, or a control of the
    // active scheme on a visible layer); true when its children must be invalidated too.
    virtual bool InvalidateControl(TVektControl* control);
    // Repaints an area of the document (units) in the window.
    void InvalidateDocRect(const TDocRect& rect);
    // Repaints the whole view.
    virtual void Invalidate();
    // The area waiting to be repainted, client pixels; everything after Invalidate.
    const TClientRect& UpdateRect() const { return FUpdateRect; }
    bool UpdateAll() const { return FUpdateAll; }
    void Validate() {
        FUpdateRect = TRect();
        FUpdateAll = false;
    }

    bool Modified = false;
    bool IsDestroying() const { return FDestroying; }

    IVektHistory& History() { return *FHistory; }
    // Replaces the history; every control's property list is connected to the new one.
    void SetHistory(std::unique_ptr<IVektHistory> history);

    TNotifyLink& NotifyLink() { return FNotifyLink; }
    TOnNotify OnNotify;
    TOnPropChange OnPropBeforeChanged;
    TOnPropChange OnPropChanged;
    // A picture of a picture control that cannot be read (sender: its property, whose control
    // is sender.OwnerControl()). When set, the picture is dropped and reading goes on; without
    // it the error aborts the load.
    using TOnPropLoadError = std::function<void(TCustomProp& sender, const Exception& error)>;
    TOnPropLoadError OnPropLoadError;

    // --- IPropPanel ---
    IPropControl* FindControlByID(uint32_t id) override { return FindByID(id); }
    std::string GetComponentName() override { return ComponentName; }
    void GetLayerControls(std::vector<IPropControl*>& layers) override;
    void GetSchemeControls(std::vector<IPropControl*>& schemes) override;
    void JumpToScheme(IPropControl* scheme) override;

protected:
    // Adds a client-pixel rectangle to the area waiting to be repainted.
    virtual void InvalidateClientRect(const TClientRect& rect);

private:
    friend class TVektControl;
    friend class TVektLayer;
    friend class TVektLayers;
    friend class TVektSchemes;
    friend class TVektCustomScheme;
    friend class TVektGrid;

    TVektControl* ReadControl(TVektFiler& filer, TVektControl* parent, bool allowUnparented,
                              const std::string& firstLine);
    void AddUnparented(TVektControl* control);
    void RemoveUnparented(TVektControl* control);
    // Registers the control's current ID (which must be free) with the pool.
    void RegisterId(TVektControl& control);
    void ReleaseId(TVektControl& control, uint32_t id);
    uint32_t NewIdFor(TVektControl& control);
    // The control's ID property changed from oldId: takes the new ID, or replaces a taken one.
    void CheckID(TVektControl& control, uint32_t oldId);
    bool IsDocumentControl(TVektControl* control);
    void RerouteConnectors();
    void ApplyReferences();

    TVektSchemes* FSchemes = nullptr;
    TVektLayers* FLayers = nullptr;
    TVektGrid* FGrid = nullptr;
    bool FCreatingRoots = false;
    std::vector<TVektControl*> FUnparented;
    TVektCustomScheme* FActiveScheme = nullptr;
    TVektLayer* FActiveLayer = nullptr;
    TIdPool FIdPool;
    // Who holds each ID of the pool; FindByID answers from it.
    std::unordered_map<uint32_t, TVektControl*> FIdIndex;
    int FLoadingCount = 0;
    bool FSettlingLoad = false; // the deferred references of a load are being applied
    int FLoadMode = lmReplace;
    std::unique_ptr<TPropRefList> FRefQueue;
    std::unique_ptr<IVektHistory> FHistory;
    std::vector<TVektControl*> FSelection;
    int FSelectionUpdateCount = 0;
    bool FSelectionFramePending = false;
    // The group the outermost selection bracket opened; it closes with that bracket, whichever
    // call closes it.
    const THistoryActionClass* FSelectionGroup = nullptr;
    TDocRect FSelectionFrame;
    void SelectionChanged();
    void RefreshSelectionFrame();
    template <class T>
    void SetViewValue(T& field, const T& value) {
        if (field == value) return;
        field = value;
        Invalidate();
    }
    void DocSizeChanged();
    void UpdateScrollRanges();
    void UpdateScrollPositions();
    int32_t AutoZoomScale(int32_t requested) const;
    // Document units to pixels of the scaled document (before Origin), 64 bits wide.
    int64_t Scaled(int32_t units) const;

    int32_t FDocWidth = DefaultDocWidth;
    int32_t FDocHeight = DefaultDocHeight;
    int32_t FScale = 100;
    bool FAutoZoom = false;
    TPoint FOrigin;
    bool FHasWindow = false;
    IVektPanelWindow* FWindow = nullptr;
    int FCursor = 0;
    int32_t FClientWidth = 185;
    int32_t FClientHeight = 41;
    int32_t FHorzExtraSpace = 0;
    int32_t FVertExtraSpace = 0;
    TScrollBar FHorzScrollBar;
    TScrollBar FVertScrollBar;
    TDocRect FLastVisibleDocRect;
    TColor FColor = clWindow;
    TColor FDocFrameColor = clBlack;
    TColor FDocShadowColor = clGray;
    TBrush FDocSpaceBrush{clBtnFace, bsBDiagonal, nullptr};
    bool FDocSpaceFill = false;
    bool FDocClipping = false;
    bool FShowDocFrame = true;
    bool FSchemeBkStretch = false;
    bool FEditMode = false;
    int FPaintLock = 0;
    bool FExporting = false;
    bool FBitmapTransparency = false;
    bool FPaintingToWindow = false;
    int FPaintDepth = 0;
    TRect FPaintRect;
    std::unique_ptr<TAlphaBuffer> FAlphaBuffer;
    std::unique_ptr<TBitmap> FBackBuffer;
    std::unique_ptr<TBitmap> FFrozenPan;
    TPoint FPanStart; // Origin plus the extra space when the picture was frozen, pixels
    // Paints the frozen picture instead of the document; false when there is none to show.
    bool PaintFrozenPan(TCanvas& canvas, const TRect& paintRect);
    // Interaction state.
    TClientPoint FMousePos;
    TShiftState FMouseShift = 0;
    bool FMouseSeen = false;  // a mouse event has given a position
    bool FClickArmed = false; // a left press waits for its release to be a click
    TVektControl* FMouseControl = nullptr;
    TVektControl* FMouseSubControl = nullptr;
    TVektControl* FHintControl = nullptr;
    uint8_t FToolMode = tlIdle;
    uint8_t FBaseToolMode = tlIdle;
    TPoint FPanStartOrigin; // Origin plus the extra space when panning began, pixels
    TClientPoint FPanStartMouse;
    TDocPoint FZoomStart; // the zoom rectangle, document units
    TDocPoint FZoomEnd;
    TDocPoint FBandStart; // the selection rubber band, document units
    TDocPoint FBandEnd;
    TDocPoint FMoveLast; // where a move drag last moved the selection to, document units
    int FMouseHandle = -1;
    TVektEditTools FEdit;
    void EditPress(TShiftState shift);
    void CreatePress();
    void BeginResize();
    void ResizeTo(const TDocPoint& docPoint);
    void EndResize();
    void CreateTo(const TDocPoint& docPoint);
    TDocPoint SnapDocPoint(const TDocPoint& point) const;
    void FinishPointBand();
    void RecordPointsBefore();
    void UpdateLinkTarget(TVektControl& connector);
    void LinkToTarget();
    void PaintEditPoints(TCanvas& canvas, TVektControl& control);
    void PointPress(TShiftState shift);
    void PointHover();
    void PointDragTo(const TDocPoint& docPoint);
    bool FindEditPoint(TVektControl& control, int& index) const;
    bool ValidSelectedPoints();
    void EditHover();
    void FinishRubberBand();
    void HandleMouseMove(TShiftState shift, int32_t x, int32_t y, bool force);
    void UpdateHintControl(const TDocPoint& docPoint);
    void EnterToolMode(uint8_t mode);
    void LeaveToolMode(uint8_t mode);
    void PanTo(const TClientPoint& mouse);
    void FinishZoomRect();
    void PaintDecorations(TCanvas& canvas);
    // A control that leaves this panel (freed, or moved to another one) is no longer under the
    // mouse.
    void ForgetControl(TVektControl* control);
    TRect FUpdateRect;
    bool FUpdateAll = false;
    bool FDestroying = false;
    TNotifyLink FNotifyLink;
};
