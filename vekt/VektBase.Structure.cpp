// The structural classes: groups, clones, layers and their root, schemes and their root, the
// grid.
#include <algorithm>
#include <initializer_list>
#include <limits>

#include "platform/SysUtils.h"
#include "platform/UpdateScope.h"
#include "vekt/VektBase.h"

namespace {

// The child's rectangle in its parent's coordinates.
TRect OwnRect(const TVektControl& c) {
    // Right and bottom are summed in 64 bits and clamped, so a control near the top of the 32-bit
    // range gets an edge at the limit instead of one that wraps negative.
    return TRect(c.Left(), c.Top(), Clamp32(int64_t(c.Left()) + c.Width()),
                 Clamp32(int64_t(c.Top()) + c.Height()));
}

// Properties of the fixed structural objects get this style: they cannot be edited, are not
// written to the document, and trigger no repaint.
constexpr uint8_t kLocked = propReadOnly | propNotStored | propNoRepaint;

} // namespace

// --- TVektGroup ---

void TVektGroup::ControlCreate() {
    FNoOwnPaint = true;
    TVektControl::ControlCreate();
    SetVisible(true);
}

void TVektGroup::Refit() {
    // Refit is skipped while the group is moving, refitting or scaling its children. Those paths
    // set the group and child rectangles themselves, so a nested refit would start from
    // half-updated geometry.
    if (FMoving || FRefitting || FResizingChildren) return;
    // While a group update is open, the refit is only marked pending. EndGroupUpdate runs it once
    // the count is back to zero.
    if (FGroupUpdateCount > 0) {
        FRefitPending = true;
        return;
    }
    FRefitPending = false;
    // An empty group keeps its rectangle as it is.
    if (Count() == 0) return;
    // Locked geometry cannot follow; refitting then would tear the group from its children.
    for (TCustomProp* prop :
         std::initializer_list<TCustomProp*>{PropLeft(), PropTop(), PropWidth(), PropHeight()})
        if (prop->IsReadOnly()) return;
    // Refitting shifts every child by the union's offset, so one child with a read-only Left or
    // Top blocks the whole refit.
    for (int i = 0; i < Count(); ++i)
        if (Controls(i)->PropLeft()->IsReadOnly() || Controls(i)->PropTop()->IsReadOnly()) return;

    // The union starts from the first child's rectangle as it is. From the second child on, a zero
    // width or height is widened by one unit before joining.
    TRect u = OwnRect(*Controls(0));
    for (int i = 1; i < Count(); ++i) {
        TRect r = OwnRect(*Controls(i));
        // A vertical line child from (5,0) to (5,20) counts here as (5,0)-(6,20).
        if (r.Width() == 0) r.Right = Clamp32(int64_t(r.Right) + 1);
        if (r.Height() == 0) r.Bottom = Clamp32(int64_t(r.Bottom) + 1);
        // Children at (10,10)-(30,20) and (5,15)-(25,40) give the union (5,10)-(30,40), in the
        // group's own coordinates.
        u = TRect(std::min(u.Left, r.Left), std::min(u.Top, r.Top), std::max(u.Right, r.Right),
                  std::max(u.Bottom, r.Bottom));
    }
    // FRefitting stays set until the method returns. Refit then ignores re-entry, and
    // PropBeforeChanged takes no size snapshot, so the SetWidth and SetHeight below do not scale
    // the children.
    TFlagScope refitting(FRefitting);
    // A refit follows from the children: undoing their change refits the group again, while a
    // recorded refit would be undone by setting the group's rectangle, which scales them.
    struct TPause {
        // The guard turns off history recording for the rest of the refit and turns it back on
        // when it leaves scope, even on an exception. A null panel skips both steps.
        TVektPanel* Panel;
        explicit TPause(TVektPanel* panel)
            : Panel(panel) {
            if (Panel) Panel->History().DisableRecording();
        }
        ~TPause() {
            if (Panel) Panel->History().EnableRecording();
        }
        // Copying is deleted so that each disable is matched by exactly one enable.
        TPause(const TPause&) = delete;
        TPause& operator=(const TPause&) = delete;
    } pause(Panel());
    // BeginUpdate runs now and EndUpdate runs at scope exit, so the group's property changes are
    // bracketed as one update.
    TUpdateScope update(*this, &TVektControl::BeginUpdate, &TVektControl::EndUpdate);
    // If the union already starts at the group's origin, only the size changes. For the union
    // (5,10)-(30,40), each child moves by (-5,-10) and the group moves by (+5,+10), so the
    // children keep their place on the page.
    if (u.Left != 0 || u.Top != 0) {
        for (int i = 0; i < Count(); ++i) {
            TVektControl* child = Controls(i);
            // Each child gets its own update bracket around its two coordinate changes.
            TUpdateScope childUpdate(*child, &TVektControl::BeginUpdate, &TVektControl::EndUpdate);
            child->SetLeft(Clamp32(int64_t(child->Left()) - u.Left));
            child->SetTop(Clamp32(int64_t(child->Top()) - u.Top));
        }
        SetLeft(Clamp32(int64_t(Left()) + u.Left));
        SetTop(Clamp32(int64_t(Top()) + u.Top));
    }
    // For the union (5,10)-(30,40), the group becomes 25 by 30. The difference is taken in 64 bits
    // and clamped.
    SetWidth(Clamp32(int64_t(u.Right) - u.Left));
    SetHeight(Clamp32(int64_t(u.Bottom) - u.Top));
}

void TVektGroup::EndGroupUpdate() {
    TVektControl::EndGroupUpdate();
    // The check comes after the base call, so a refit deferred during nested group updates runs
    // once, when the outermost update has ended.
    if (FGroupUpdateCount == 0 && FRefitPending) Refit();
}

void TVektGroup::PropBeforeChanged(TCustomProp& prop) {
    TVektControl::PropBeforeChanged(prop);
    if (&prop == PropLeft() || &prop == PropTop()) {
        // The document rectangle before the move is kept. PropChanged subtracts it from the new
        // one to get the displacement.
        FMoveRect = DocRect();
    } else if ((&prop == PropWidth() || &prop == PropHeight()) && !(State() & csResizing) &&
               !FResizingChildren && !FRefitting && !FSnapshotTaken) {
        // The children are scaled from where they stood before the change.
        TPoint origin = DocRect().TopLeft();
        // The size before the change is the divisor when PropChanged scales the children.
        FSizeBeforeResize = TSize(Width(), Height());
        // The loop calls Next before its first visit, so the group itself is skipped. Each control
        // below it records a resize snapshot relative to the group's old top-left.
        TPassControlRec pass;
        pass.Start(this);
        while (pass.Next())
            pass.Control->StartResizing(origin);
        // The flag pairs this snapshot with the next Width or Height PropChanged, which clears it.
        // Further before-change calls until then take no new snapshot.
        FSnapshotTaken = true;
    }
}

void TVektGroup::PropChanged(TCustomProp& prop) {
    if (&prop == PropLeft() || &prop == PropTop()) {
        // The document rectangle after the move is compared with FMoveRect. The difference is
        // taken in 64 bits before any clamping.
        TRect now = DocRect();
        // A document may move a group from one end of the coordinate range to the other.
        int64_t dx = int64_t(now.Left) - FMoveRect.Left, dy = int64_t(now.Top) - FMoveRect.Top;
        // A change that leaves the document position unchanged notifies nothing.
        if (dx != 0 || dy != 0) {
            // Connectors attached inside the group follow it.
            TFlagScope moving(FMoving);
            TPassControlRec pass;
            pass.Start(this);
            while (pass.Next()) {
                TVektControl* c = pass.Control;
                // Only controls with link points are touched. Each gets its reference rectangle
                // set to where it stood before the move (current rectangle minus dx, dy, clamped)
                // and is then notified of a rectangle change.
                if (c->LinkPointsCount() == 0) continue;
                TRect r = c->DocRect();
                c->SetLinkRefRect(TRect(Clamp32(r.Left - dx), Clamp32(r.Top - dy),
                                        Clamp32(r.Right - dx), Clamp32(r.Bottom - dy)));
                c->DoNotify(fnRect);
            }
        }
    } else if ((&prop == PropWidth() || &prop == PropHeight()) && FSnapshotTaken &&
               static_cast<TIntProp&>(prop).GetValue() > 0) {
        // FResizingChildren blocks Refit and new snapshots while the children's rectangles are
        // rewritten. Scaling runs only when the new size is positive.
        TFlagScope resizing(FResizingChildren);
        FSnapshotTaken = false;
        // The old size is floored at 1, so a group that was 0 wide does not divide by zero.
        int32_t oldW = std::max(FSizeBeforeResize.Width, 1);
        int32_t oldH = std::max(FSizeBeforeResize.Height, 1);
        int32_t newW = Width(), newH = Height();
        TPassControlRec pass;
        pass.Start(this);
        // If any SetDocRect throws, every child's resize is still finished before the exception
        // goes on.
        try {
            while (pass.Next()) {
                TVektControl* c = pass.Control;
                const TResizeSnapshot* s = c->ResizeSnapshot();
                if (!s) continue;
                // Each snapshot rectangle is relative to the old top-left and is scaled by new
                // over old size. In a group that grows from 100 to 200 wide, a child spanning
                // 10..40 becomes 20..80 before it is shifted back by the snapshot's origin.
                TRect r(MulDiv(s->Rect.Left, newW, oldW), MulDiv(s->Rect.Top, newH, oldH),
                        MulDiv(s->Rect.Right, newW, oldW), MulDiv(s->Rect.Bottom, newH, oldH));
                c->SetDocRect(r.Offsetted(s->Origin.X, s->Origin.Y));
            }
        } catch (...) {
            FinishChildrenResizing();
            throw;
        }
        FinishChildrenResizing();
    }
    // The base handler runs last, after the children have been moved or scaled.
    TVektControl::PropChanged(prop);
}

void TVektGroup::FinishChildrenResizing() {
    TPassControlRec pass;
    pass.Start(this);
    while (pass.Next())
        pass.Control->FinishResizing();
}

TRect TVektGroup::GetRefreshRect(int32_t refreshX, int32_t refreshY) {
    // An empty group has no children to unite, so the base refresh rectangle is used.
    if (Count() == 0) return TVektControl::GetRefreshRect(refreshX, refreshY);
    TRect u;
    for (int i = 0; i < Count(); ++i) {
        TVektControl* child = Controls(i);
        // Each child's Left and Top are added to the offsets passed down. Nested groups thus
        // accumulate their positions, summed in 64 bits and clamped.
        TRect r = child->GetRefreshRect(Clamp32(int64_t(refreshX) + child->Left()),
                                        Clamp32(int64_t(refreshY) + child->Top()));
        // Unlike Refit, zero-size child rectangles are united as they are, without widening.
        u = i == 0 ? r
                   : TRect(std::min(u.Left, r.Left), std::min(u.Top, r.Top),
                           std::max(u.Right, r.Right), std::max(u.Bottom, r.Bottom));
    }
    return u;
}

bool TVektGroup::IsPointInside(int32_t x, int32_t y) {
    // Only the children are hit-tested, last to first. A point in an empty gap between children is
    // outside the group.
    for (int i = Count(); i-- > 0;)
        if (Controls(i)->IsPointInside(x, y)) return true;
    return false;
}

void TVektGroup::Translate(const TTranslateInfo& info) {
    // The rotation is normalized to 0..359, so -90 becomes 270 and 450 becomes 90.
    int quarter = ((info.Rotate % 360) + 360) % 360;
    // Mirroring needs a writable Width and a half turn needs a writable Height. Otherwise the
    // whole translation is refused before anything changes.
    if (info.Mirror && PropWidth()->IsReadOnly()) return;
    if (quarter == 180 && PropHeight()->IsReadOnly()) return;
    // The area before the translation is invalidated before any child moves.
    Invalidate();
    TUpdateScope translate(*this, &TVektGroup::BeginTranslate, &TVektGroup::EndTranslate);
    {
        // The children are translated inside a group update, which defers any refit they trigger
        // until all have moved. The explicit Refit below then fits the group to their new
        // rectangles.
        TUpdateScope group(*this, &TVektGroup::BeginGroupUpdate, &TVektGroup::EndGroupUpdate);
        for (int i = 0; i < Count(); ++i)
            Controls(i)->Translate(info);
    }
    Refit();
    // Only the group's link points follow the translation; its rectangle already came from the
    // refit.
    ControlTranslate(info);
}

// Link points are not translated while the panel's history reports this group as the control it is
// processing, or when there is no panel the call still translates them.
void TVektGroup::ControlTranslate(const TTranslateInfo& info) {
    // The rectangle follows the children; only what is attached to the group moves here.
    if (!(Panel() && Panel()->History().GetProcessingControl() == this)) TranslateLinkPoints(info);
}

// --- TVektClone ---

void TVektClone::CreateProperties() {
    TVektControl::CreateProperties();
    // The Source link is the only way a clone names its source. The Source and SetSource accessors
    // below read and write it.
    FSourceProp = Props().Make<TLinkProp>("Source", propDeferredLoad);
    FAutoSizeProp = Props().Make<TBoolProp>("AutoSize");
}

void TVektClone::ControlCreate() {
    // The handler captures this. It is installed before the base creation and cleared in
    // ControlDestroy before the base teardown, so no notification reaches a clone that is being
    // destroyed.
    FSourceProp->OnLinkNotify = [this](TLinkProp&, const TNotifyInfo& info) { SourceNotify(info); };
    TVektControl::ControlCreate();
    // AutoSize defaults to true. PropStored writes it only when it is false, which matches this
    // default.
    FAutoSizeProp->SetValue(true);
    SetVisible(true);
}

void TVektClone::ControlDestroy() {
    FSourceProp->OnLinkNotify = nullptr;
    TVektControl::ControlDestroy();
}

TVektControl* TVektClone::Source() const {
    // A linked object that is not a TVektControl reads as no source.
    return dynamic_cast<TVektControl*>(FSourceProp->LinkedControl());
}

void TVektClone::SetSource(TVektControl* source) {
    FSourceProp->SetLinkedControl(source);
}

void TVektClone::FollowSourceSize() {
    TVektControl* source = Source();
    // Without a source, or with AutoSize off, the clone keeps its own size.
    if (!source || !AutoSize()) return;
    // FFollowing lifts the read-only lock that PropReadOnly puts on Width and Height, so these two
    // setters can go through.
    TFlagScope following(FFollowing);
    TUpdateScope update(*this, &TVektControl::BeginUpdate, &TVektControl::EndUpdate);
    SetWidth(source->Width());
    SetHeight(source->Height());
}

void TVektClone::SourceNotify(const TNotifyInfo& info) {
    // Only property-change notifications that name a property are handled.
    if (info.Kind != nkPropChanged || !info.Prop) return;
    TVektControl* source = Source();
    if (!source) return;
    if (info.Prop == source->PropWidth() || info.Prop == source->PropHeight()) {
        if (AutoSize()) {
            // A size change followed by AutoSize returns without a separate invalidate. With
            // AutoSize off, it falls through and repaints like any other change.
            FollowSourceSize();
            return;
        }
    }
    // The clone repaints unless the changed property's root is styled propNoRepaint.
    if (!(info.Prop->RootProp().Style() & propNoRepaint)) Invalidate();
}

void TVektClone::PropChanged(TCustomProp& prop) {
    if (&prop == FSourceProp) {
        // A clone repeats a real picture, never another clone's.
        if (dynamic_cast<TVektClone*>(Source()))
            FSourceProp->SetLinkedControl(nullptr);
        else
            FollowSourceSize();
    } else if (&prop == FAutoSizeProp) {
        FollowSourceSize();
    }
    TVektControl::PropChanged(prop);
}

void TVektClone::PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) {
    // AutoSize is written only when it is false.
    if (&prop == FAutoSizeProp)
        isStored = !AutoSize();
    else
        TVektControl::PropStored(prop, subPropName, isStored);
}

void TVektClone::PropReadOnly(TCustomProp& prop, bool& isReadOnly) {
    TVektControl::PropReadOnly(prop, isReadOnly);
    // Width and Height are read-only while AutoSize follows an existing source, except during
    // FollowSourceSize. The check on FAutoSizeProp covers queries made before CreateProperties has
    // created it.
    if (!FFollowing && (&prop == PropWidth() || &prop == PropHeight()) && FAutoSizeProp &&
        AutoSize() && Source())
        isReadOnly = true;
}

TRect TVektClone::GetRefreshRect(int32_t refreshX, int32_t refreshY) {
    // The result is the clone's own refresh rectangle, widened by the margins by which the
    // source's refresh rectangle overhangs its document rectangle.
    TRect own = TVektControl::GetRefreshRect(refreshX, refreshY);
    TVektControl* source = Source();
    // The source changes without this clone hearing of it.
    RefreshRectIsVolatile();
    // A source that contains this clone would ask it back.
    if (!source || FInRefresh) return own;
    // FInRefresh is set while the source is asked, so a source that reaches back into this clone
    // gets only the clone's own rectangle.
    TFlagScope guard(FInRefresh);
    TRect doc = source->DocRect();
    TRect refresh = source->GetRefreshRect(doc.Left, doc.Top);
    // The margins are measured in 64 bits. A source at (100,100) whose refresh rectangle starts at
    // (95,98) gives left 5 and top 2.
    int64_t left = int64_t(doc.Left) - refresh.Left, top = int64_t(doc.Top) - refresh.Top;
    int64_t right = int64_t(refresh.Right) - doc.Right,
            bottom = int64_t(refresh.Bottom) - doc.Bottom;
    // Without AutoSize, the clone's size may differ from the source's, so the margins are scaled.
    // A 5-unit left margin on a 100-wide source becomes 10 on a 200-wide clone. A zero source size
    // is treated as 1.
    if (!AutoSize()) {
        int32_t sw = std::max(source->Width(), 1), sh = std::max(source->Height(), 1);
        left = MulDiv(Clamp32(left), Width(), sw);
        right = MulDiv(Clamp32(right), Width(), sw);
        top = MulDiv(Clamp32(top), Height(), sh);
        bottom = MulDiv(Clamp32(bottom), Height(), sh);
    }
    return TRect(Clamp32(own.Left - left), Clamp32(own.Top - top), Clamp32(own.Right + right),
                 Clamp32(own.Bottom + bottom));
}

// --- Names of layers and schemes ---

namespace {

// A layer or scheme keeps a valid name: an invalid one is replaced by the previous name.
void KeepValidName(TVektControl& control, const std::string& previous, bool& restoring) {
    // The restoring flag stops the recursion when SetName re-enters PropChanged. A name that
    // passes the check is left alone.
    if (restoring || control.IsValidName(true, true)) return;
    std::string rejected = control.Name();
    TFlagScope guard(restoring);
    // If the rejected name is also the remembered one, an empty name is set instead of the same
    // rejected name again.
    control.SetName(previous == rejected ? std::string() : previous);
}

} // namespace

// --- TVektLayer ---

void TVektLayer::CreateProperties() {
    TVektServiceControl::CreateProperties();
    // A layer's geometry, its Layer and its Reference are locked and not stored.
    for (TCustomProp* prop : std::initializer_list<TCustomProp*>{
             PropLeft(), PropTop(), PropWidth(), PropHeight(), PropLayer(), PropReference()})
        AddStyle(prop, kLocked);
    // Visible is made storable again; PropStored writes it only when the layer is hidden.
    RemoveStyle(PropVisible(), propNotStored);
    FMoveableProp = Props().Make<TBoolProp>("Moveable", propNoRepaint);
    FResizableProp = Props().Make<TBoolProp>("Resizable", propNoRepaint);
    FReadOnlyProp = Props().Make<TBoolProp>("ReadOnly", propNoRepaint);
}

void TVektLayer::ControlCreate() {
    TVektServiceControl::ControlCreate();
    // Moveable and Resizable default to true and are stored only when false. ReadOnly defaults to
    // false and is stored only when true.
    FMoveableProp->SetValue(true);
    FResizableProp->SetValue(true);
    SetVisible(true);
}

void TVektLayer::ControlDestroy() {
    if (TVektPanel* panel = Panel()) {
        // Controls on a layer do not outlive it.
        std::function<void(TVektControl*)> freeOnLayer = [&](TVektControl* container) {
            // The walk runs in reverse with a bounds check, because freeing one control can remove
            // more than one entry from the container. Controls on this layer are freed whole; any
            // other control is searched for nested controls on this layer.
            for (int i = container->Count(); i-- > 0;) {
                if (i >= container->Count()) continue;
                TVektControl* c = container->Controls(i);
                if (c->Layer() == this)
                    c->Free();
                else
                    freeOnLayer(c);
            }
        };
        if (panel->Schemes()) freeOnLayer(panel->Schemes());
        // Controls without a parent are not freed. Their whole trees, roots included since the
        // do-while visits the start first, only lose the reference to this layer.
        std::vector<TVektControl*> unparented = panel->Unparented();
        for (TVektControl* top : unparented) {
            TPassControlRec pass;
            pass.Start(top);
            do {
                if (pass.Control->FLayer == this) pass.Control->FLayer = nullptr;
            } while (pass.Next());
        }
    }
    TVektServiceControl::ControlDestroy();
}

void TVektLayer::UnselectControls() {
    TVektPanel* panel = Panel();
    if (!panel) return;
    // The selection is walked backwards and the index is rechecked, since each Unselect can shrink
    // the list.
    for (int i = panel->SelectedCount(); i-- > 0;)
        if (i < panel->SelectedCount() && panel->Selected(i)->Layer() == this)
            panel->Unselect(panel->Selected(i));
}

void TVektLayer::PropBeforeChanged(TCustomProp& prop) {
    // The old name is remembered for KeepValidName, except while that function is restoring it.
    if (&prop == PropName() && !FRestoringName) FPrevName = Name();
    TVektServiceControl::PropBeforeChanged(prop);
}

void TVektLayer::PropChanged(TCustomProp& prop) {
    if (&prop == PropName()) KeepValidName(*this, FPrevName, FRestoringName);
    // Hiding a layer or making it unselectable drops its controls from the selection.
    if ((&prop == FSelectableProp && !Selectable()) || (&prop == PropVisible() && !Visible()))
        UnselectControls();
    TVektServiceControl::PropChanged(prop);
}

void TVektLayer::PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) {
    if (&prop == PropVisible())
        isStored = !Visible();
    else if (&prop == FMoveableProp || &prop == FResizableProp)
        isStored = !static_cast<TBoolProp&>(prop).GetValue();
    else if (&prop == FReadOnlyProp)
        isStored = ReadOnly();
    else
        TVektServiceControl::PropStored(prop, subPropName, isStored);
}

void TVektLayer::Invalidate() {
    // Invalidating a layer repaints the whole panel rather than a rectangle of its own.
    if (Panel()) Panel()->Invalidate();
}

// --- TVektLayers ---

void TVektLayers::ControlCreate() {
    FNoOwnPaint = true;
    TVektServiceControl::ControlCreate();
    SetName("Layers");
    // The roots other than the document take no ID.
    if (Panel() && ID() != 0) {
        // The ID assigned during creation is handed back to the panel and cleared through the raw
        // setter.
        Panel()->ReleaseId(*this, ID());
        SetIdRaw(0);
    }
}

TVektLayer* TVektLayers::Layers(int index) const {
    return static_cast<TVektLayer*>(Controls(index));
}

// The first layer with an equal name is returned, or null if none has it.
TVektLayer* TVektLayers::FindLayer(std::string_view name) const {
    for (int i = 0; i < Count(); ++i)
        if (Controls(i)->Name() == name) return Layers(i);
    return nullptr;
}

int TVektLayers::Add(TVektControl* control) {
    auto* layer = dynamic_cast<TVektLayer*>(control);
    // Anything that is not a layer is refused with -1.
    if (!layer) return -1;
    bool isChild = control->Parent() == this;
    // A layer coming from elsewhere whose non-empty name already exists is not added; the existing
    // layer's index is returned. Re-adding a current child skips this check and the notification.
    if (!isChild) {
        std::string name = layer->Name();
        if (!name.empty())
            for (int i = 0; i < Count(); ++i)
                if (Controls(i)->Name() == name) return i;
    }
    int index = TVektServiceControl::Add(control);
    if (index >= 0 && !isChild) {
        DoNotify(fnLayers);
        // The first layer added to a panel with no active layer becomes active.
        if (Panel() && !Panel()->ActiveLayer()) Panel()->SetActiveLayer(layer);
    }
    return index;
}

void TVektLayers::Delete(int index) {
    if (index < 0 || index >= Count())
        throw EListError(Format("List index out of bounds (%d)", index));
    // Before the active layer is deleted, the one after it becomes active, else the one before,
    // else none. Deleting index 2 of three layers activates index 1.
    if (Panel() && Panel()->ActiveLayer() == Controls(index)) {
        TVektLayer* next = index + 1 < Count() ? Layers(index + 1)
                           : index > 0         ? Layers(index - 1)
                                               : nullptr;
        Panel()->SetActiveLayer(next);
    }
    TVektServiceControl::Delete(index);
}

void TVektLayers::ChangeOrder(int curIndex, int newIndex) {
    TVektServiceControl::ChangeOrder(curIndex, newIndex);
    // Listeners are told about the new order after the move.
    DoNotify(fnLayers);
}

// --- TVektCustomScheme ---

void TVektCustomScheme::CreateProperties() {
    TVektServiceControl::CreateProperties();
    for (TCustomProp* prop :
         std::initializer_list<TCustomProp*>{PropLeft(), PropTop(), PropWidth(), PropHeight(),
                                             PropLayer(), Props().ByName("Transparency")})
        AddStyle(prop, kLocked);
    // A scheme's size is the panel's document size, or 0 without a panel.
    PropWidth()->SetGetter([this] { return Panel() ? Panel()->DocWidth() : 0; });
    PropHeight()->SetGetter([this] { return Panel() ? Panel()->DocHeight() : 0; });
    FDefaultProp = Props().Make<TBoolProp>("Default", propNoRepaint);
}

void TVektCustomScheme::ControlCreate() {
    FNoVisibilityTest = true;
    TVektServiceControl::ControlCreate();
    // A scheme that is the only child of a schemes root at creation becomes the default.
    if (dynamic_cast<TVektSchemes*>(Parent()) && Parent()->Count() == 1) SetDefault(true);
    SetVisible(true);
}

void TVektCustomScheme::ControlDestroy() {
    TVektServiceControl::ControlDestroy();
}

void TVektCustomScheme::PropBeforeChanged(TCustomProp& prop) {
    if (&prop == PropName() && !FRestoringName) FPrevName = Name();
    TVektServiceControl::PropBeforeChanged(prop);
}

void TVektCustomScheme::PropChanged(TCustomProp& prop) {
    if (&prop == PropName()) {
        KeepValidName(*this, FPrevName, FRestoringName);
    } else if (&prop == FDefaultProp && !FDefaultGuard) {
        // FDefaultGuard stops the recursion from SetDefault on siblings and on this scheme
        // re-entering this branch.
        TFlagScope guard(FDefaultGuard);
        TVektControl* root = Parent();
        // Becoming default clears Default on every other scheme under the same parent. The scheme
        // becomes active only if none is active and its parent is the panel's schemes root.
        if (Default()) {
            for (int i = 0; root && i < root->Count(); ++i)
                if (auto* other = dynamic_cast<TVektCustomScheme*>(root->Controls(i));
                    other && other != this)
                    other->SetDefault(false);
            if (Panel() && !Panel()->ActiveScheme() && root == Panel()->Schemes())
                Panel()->SetActiveScheme(this);
        } else {
            // Clearing Default is reverted when no sibling is default, so clearing it on the only
            // default scheme sets it back to true.
            bool another = false;
            for (int i = 0; root && i < root->Count(); ++i)
                if (auto* other = dynamic_cast<TVektCustomScheme*>(root->Controls(i));
                    other && other != this && other->Default())
                    another = true;
            if (!another) SetDefault(true);
        }
    }
    TVektServiceControl::PropChanged(prop);
}

void TVektCustomScheme::PropStored(TCustomProp& prop, std::string_view subPropName,
                                   bool& isStored) {
    if (&prop == FDefaultProp)
        isStored = Default();
    else
        TVektServiceControl::PropStored(prop, subPropName, isStored);
}

// The topmost layer is searched first, skipping hidden or unselectable layers. Within a layer, the
// scheme's direct children are tested last to first, and the first visible hit is returned.
TVektControl* TVektCustomScheme::FindControlAtPoint(int32_t x, int32_t y) {
    TVektLayers* layers = Panel() ? Panel()->Layers() : nullptr;
    if (!layers) return nullptr;
    for (int l = layers->Count(); l-- > 0;) {
        TVektLayer* layer = layers->Layers(l);
        if (!layer->Visible() || !layer->Selectable()) continue;
        for (int i = Count(); i-- > 0;) {
            TVektControl* child = Controls(i);
            if (child->Layer() == layer && child->Visible() && child->IsPointInside(x, y))
                return child;
        }
    }
    return nullptr;
}

// --- TVektScheme ---

void TVektScheme::CreateProperties() {
    TVektCustomScheme::CreateProperties();
    FBrushProp = Props().Make<TBrushProp>("Brush");
    FPictureProp = Props().Make<TPictureProp>("Picture");
    FBackgroundProp = Props().Make<TBackgroundOptionsProp>("Background");
}

void TVektScheme::ControlCreate() {
    TVektCustomScheme::ControlCreate();
    // The brush starts white, and PropStored skips its Color while it stays white. Other brush
    // parts go to the base rules.
    FBrushProp->SetColor(clWhite);
}

void TVektScheme::PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) {
    if (&prop == FBrushProp && SameText(subPropName, "Color"))
        isStored = FBrushProp->Color() != clWhite;
    else
        TVektCustomScheme::PropStored(prop, subPropName, isStored);
}

// --- TVektSchemes ---

void TVektSchemes::CreateProperties() {
    TVektServiceControl::CreateProperties();
    // Position, visibility, layer, reference and transparency of the root are not stored.
    // ControlCreate also makes them read-only.
    for (TCustomProp* prop :
         std::initializer_list<TCustomProp*>{PropLeft(), PropTop(), PropVisible(), PropLayer(),
                                             PropReference(), Props().ByName("Transparency")})
        AddStyle(prop, propNotStored | propNoRepaint);
    // The binding is made only if a panel exists when the properties are created.
    if (Panel()) {
        // The page size lives in the panel; these two are its views in the document.
        PropWidth()->BindTo(&Panel()->FDocWidth);
        PropHeight()->BindTo(&Panel()->FDocHeight);
    }
    FVersionProp = Props().Make<TIntProp>("Version", propNoRepaint);
    // The version is set first and then made read-only. PropStored always writes it, along with
    // Width and Height.
    FVersionProp->SetValue(DocumentVersion);
    AddStyle(FVersionProp, propReadOnly);
    FConnectorsMinGapProp =
        Props().Make<TIntProp>("ConnectorsMinGap", propDocUnits | propNoRepaint);
    // The gap is stored only when it differs from this default.
    FConnectorsMinGapProp->SetValue(DefaultConnectorsMinGap);
    FConnectorLinkToPointProp = Props().Make<TBoolProp>("ConnectorLinkToPoint", propNoRepaint);
}

void TVektSchemes::ControlCreate() {
    FNoOwnPaint = true;
    FNoVisibilityTest = true;
    TVektServiceControl::ControlCreate();
    SetID(1);
    SetName("Document");
    SetVisible(true);
    for (TCustomProp* prop :
         std::initializer_list<TCustomProp*>{PropLeft(), PropTop(), PropVisible(), PropLayer(),
                                             PropReference(), Props().ByName("Transparency")})
        AddStyle(prop, propReadOnly);
}

void TVektSchemes::PropChanged(TCustomProp& prop) {
    // The base handler runs first; then a size change updates the panel and a gap change reroutes
    // connectors.
    TVektServiceControl::PropChanged(prop);
    if (!Panel()) return;
    if (&prop == PropWidth() || &prop == PropHeight())
        Panel()->DocSizeChanged();
    else if (&prop == FConnectorsMinGapProp)
        Panel()->RerouteConnectors();
}

void TVektSchemes::PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) {
    if (&prop == FVersionProp || &prop == PropWidth() || &prop == PropHeight())
        isStored = true;
    else if (&prop == FConnectorsMinGapProp)
        isStored = ConnectorsMinGap() != DefaultConnectorsMinGap;
    else if (&prop == FConnectorLinkToPointProp)
        isStored = ConnectorLinkToPoint();
    else
        TVektServiceControl::PropStored(prop, subPropName, isStored);
}

TVektCustomScheme* TVektSchemes::Schemes(int index) const {
    return static_cast<TVektCustomScheme*>(Controls(index));
}

int TVektSchemes::Add(TVektControl* control) {
    auto* scheme = dynamic_cast<TVektCustomScheme*>(control);
    // Like the layers root, the schemes root refuses other controls with -1, but it does not check
    // for duplicate names.
    if (!scheme) return -1;
    bool isChild = control->Parent() == this;
    int index = TVektServiceControl::Add(control);
    if (index >= 0 && !isChild) {
        DoNotify(fnSchemes);
        // The first scheme added to a panel with no active scheme becomes active.
        if (Panel() && !Panel()->ActiveScheme()) Panel()->SetActiveScheme(scheme);
    }
    return index;
}

void TVektSchemes::Delete(int index) {
    if (index < 0 || index >= Count())
        throw EListError(Format("List index out of bounds (%d)", index));
    // Deleting the active scheme activates the next one, else the previous one, else none.
    if (Panel() && Panel()->ActiveScheme() == Controls(index)) {
        TVektCustomScheme* next = index + 1 < Count() ? Schemes(index + 1)
                                  : index > 0         ? Schemes(index - 1)
                                                      : nullptr;
        Panel()->SetActiveScheme(next);
    }
    TVektServiceControl::Delete(index);
}

void TVektSchemes::ChangeOrder(int curIndex, int newIndex) {
    TVektServiceControl::ChangeOrder(curIndex, newIndex);
    DoNotify(fnSchemes);
}

// --- TVektGrid ---

void TVektGrid::CreateProperties() {
    TVektServiceControl::CreateProperties();
    // Like a scheme, the grid takes the panel's document size, or 0 without a panel.
    PropWidth()->SetGetter([this] { return Panel() ? Panel()->DocWidth() : 0; });
    PropHeight()->SetGetter([this] { return Panel() ? Panel()->DocHeight() : 0; });
}

void TVektGrid::ControlCreate() {
    FNoVisibilityTest = true;
    TVektServiceControl::ControlCreate();
    SetName("Grid");
    // As with the layers root, the grid gives its creation ID back and keeps 0. Every property
    // except Visible is then locked.
    if (Panel() && ID() != 0) {
        Panel()->ReleaseId(*this, ID());
        SetIdRaw(0);
    }
    // Visible stays open: it is the panel's ShowGrid.
    for (int i = 0; i < Props().Count(); ++i)
        if (Props().Props(i) != PropVisible()) AddStyle(Props().Props(i), kLocked);
}
