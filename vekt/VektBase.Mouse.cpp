// TVektPanel's interaction: the control under the mouse, hints, the jump through a Reference,
// the tool modes with their cursors, panning and the zoom tool. The window hands its input to
// the handlers here; everything they decide reaches it back through IVektPanelWindow.
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "Shared/Source/Debug.h"
#include "platform/Canvas.h"
#include "platform/UpdateScope.h"
#include "resources/ResourceStrings.h"
#include "vekt/VektBase.h"
#include "vekt/VektHistory.h"

namespace {

// A press and release closer than this (pixels, both axes) is a click of the zoom tool rather
// than a rectangle.
constexpr int32_t kZoomClickSlop = 3;

// How near (pixels, both axes) the mouse must come to a path point or segment to take it.
constexpr int32_t kPointGrip = 4;

// value moved from a span starting at from0 of size0 into one at from1 of size1.
int32_t MapInto(int64_t value, int64_t from0, int64_t size0, int64_t from1, int64_t size1) {
    // Maps linearly from one span to another, rounding to the nearest unit. Example: 150 in a span
    // from 100 of size 100, mapped into one from 0 of size 200, gives 0 + 50 * 200 / 100 = 100. An
    // empty or negative source span only shifts the value.
    if (size0 <= 0) return Clamp32(value - from0 + from1);
    return Clamp32(from1 + std::llround(double(value - from0) * double(size1) / double(size0)));
}

// One selection-update bracket for a scope.
struct TSelectionScope {
    TVektPanel& Panel;
    // BeginSelectionUpdate(false) opens on construction and closes in the destructor, so the
    // bracket closes on every exit, including a throw. Copying is deleted, so it closes exactly
    // once.
    explicit TSelectionScope(TVektPanel& panel)
        : Panel(panel) {
        Panel.BeginSelectionUpdate(false);
    }
    ~TSelectionScope() { Panel.EndSelectionUpdate(false); }
    TSelectionScope(const TSelectionScope&) = delete;
    TSelectionScope& operator=(const TSelectionScope&) = delete;
};

} // namespace

// --- Input ---

void TVektPanel::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    // The window takes focus only when the panel is a tab stop.
    if (TabStop && FWindow) FWindow->SetFocus();
    FMousePos = TClientPoint(x, y);
    FMouseShift = shift;
    FMouseSeen = true;
    bool isDouble = shift & ssDouble;
    // Only a single left press arms a click; MouseUp calls Click only while the click is still
    // armed.
    FClickArmed = button == mbLeft && !isDouble;
    if (isDouble && OnDblClick) OnDblClick(*this);
    // Tool modes react only to a single left press; a double click reaches OnDblClick alone.
    if (!isDouble && button != mbMiddle && button == mbLeft) {
        switch (FToolMode) {
        case tlZoomArmed:
            // The zoom rectangle starts as a point at the press, in document units.
            FZoomStart = FZoomEnd = ClientToDoc(FMousePos);
            SetToolMode(tlZoomRect);
            break;
        case tlOverSelection:
            if (SelectedCount() > 0) SetToolMode(tlMoving);
            break;
        case tlOverHandle:
            if (SelectedCount() > 0) SetToolMode(tlResizing);
            break;
        case tlPanArmed: SetToolMode(tlPanning); break;
        case tlIdle:
            // With a class chosen for creation, a press in the idle mode creates a control;
            // otherwise it selects, moves, or starts a rubber band.
            if (FEditMode && FEdit.CreationClass)
                CreatePress();
            else if (FEditMode)
                EditPress(shift);
            break;
        case tlPointEdit:
        case tlInsertPoint:
            if (FEditMode) PointPress(shift);
            break;
        default: break;
        }
    }
    // Runs after the mode change. While IsDragToolMode holds for the new mode, UpdateMouseControl
    // returns early, so a press that starts a drag leaves the control under the mouse as it was.
    UpdateMouseControl();
    if (OnMouseDown) OnMouseDown(*this, button, shift, x, y);
}

void TVektPanel::MouseMove(TShiftState shift, int32_t x, int32_t y) {
    HandleMouseMove(shift, x, y, false);
}

void TVektPanel::HandleMouseMove(TShiftState shift, int32_t x, int32_t y, bool force) {
    TClientPoint pos(x, y);
    // Only the modifier bits of shift are compared. A repeat at the same place with the same
    // modifiers is dropped unless force is set.
    bool changed =
        !FMouseSeen || pos != FMousePos || (shift & ssModifiers) != (FMouseShift & ssModifiers);
    if (!changed && !force) return;
    FMousePos = pos;
    FMouseShift = shift;
    FMouseSeen = true;
    TDocPoint docPoint = ClientToDoc(pos);
    UpdateMouseControl();
    UpdateHintControl(docPoint);
    switch (FToolMode) {
    case tlPanning: PanTo(pos); break;
    case tlRubberBand:
        // The old band area is invalidated before the end moves and the new area after it, so the
        // old outline is erased and the new one drawn.
        InvalidateDocRect(RubberBand());
        FBandEnd = docPoint;
        InvalidateDocRect(RubberBand());
        break;
    case tlMoving: {
        // Each move applies only the change since the previous one: a drag from x 100 to 104 to
        // 110 passes 4, then 6, to MoveSelected.
        int64_t dx = int64_t(docPoint.X) - FMoveLast.X, dy = int64_t(docPoint.Y) - FMoveLast.Y;
        FMoveLast = docPoint;
        MoveSelected(Clamp32(dx), Clamp32(dy));
        break;
    }
    case tlIdle:
    case tlOverSelection:
    case tlOverHandle:
        if (FEditMode) EditHover();
        break;
    case tlResizing: ResizeTo(docPoint); break;
    case tlCreating: CreateTo(docPoint); break;
    case tlPointEdit:
    case tlInsertPoint:
        if (FEditMode) PointHover();
        break;
    case tlPointDrag:
    case tlSegmentDrag: PointDragTo(docPoint); break;
    case tlPointRubberBand:
        InvalidateDocRect(RubberBand());
        FBandEnd = docPoint;
        InvalidateDocRect(RubberBand());
        break;
    case tlZoomRect:
        InvalidateDocRect(ZoomRect());
        FZoomEnd = docPoint;
        InvalidateDocRect(ZoomRect());
        break;
    default: break;
    }
    // The cursor is chosen after the handlers above, since they may have changed the tool mode.
    UpdateCursor();
    if (OnMouseMove) OnMouseMove(*this, shift, x, y);
}

void TVektPanel::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    FMousePos = TClientPoint(x, y);
    FMouseShift = shift;
    FMouseSeen = true;
    // Click fires only if the press armed it and the release lies inside the client area.
    if (button == mbLeft && FClickArmed) {
        FClickArmed = false;
        if (TClientRect(0, 0, FClientWidth, FClientHeight).Contains(FMousePos)) Click();
    }
    // A release ends every drag, whichever button and wherever it happens: a state that
    // outlived its button would leave the view following a mouse nobody holds.
    switch (FToolMode) {
    case tlZoomRect:
        // The final end comes from the release itself, since no move may have reported that
        // position.
        FZoomEnd = ClientToDoc(FMousePos);
        FinishZoomRect();
        // Returning to the armed zoom mode lets the next press start another rectangle.
        SetToolMode(tlZoomArmed);
        break;
    case tlPanning: SetToolMode(tlPanArmed); break;
    case tlRubberBand:
        FBandEnd = ClientToDoc(FMousePos);
        FinishRubberBand();
        SetToolMode(FBaseToolMode);
        break;
    case tlPointRubberBand:
        FBandEnd = ClientToDoc(FMousePos);
        FinishPointBand();
        SetToolMode(FBaseToolMode);
        break;
    default:
        // Any other mode whose value lies between tlMoving and tlSegmentDrag also returns to the
        // base mode, and LeaveToolMode closes its drag.
        if (FToolMode == tlRubberBand || (FToolMode >= tlMoving && FToolMode <= tlSegmentDrag))
            SetToolMode(FBaseToolMode);
        break;
    }
    UpdateMouseControl();
    if (OnMouseUp) OnMouseUp(*this, button, shift, x, y);
}

void TVektPanel::Click() {
    TVektControl* control = FMouseControl;
    // The jump happens only in view mode, in the idle tool mode, over a control whose Reference
    // holds a nonzero value; the jump then takes the place of OnClick.
    if (!FEditMode && FToolMode == tlIdle && control && control->PropReference() &&
        control->PropReference()->GetValue() != 0) {
        // A handler that returns true has handled the jump itself.
        if (OnRefJump && OnRefJump(control)) return;
        // The jump may free what the click was about; nothing below uses it.
        control->PropReference()->JumpToScheme();
        return;
    }
    if (OnClick) OnClick(*this);
}

bool TVektPanel::MouseWheel(TShiftState shift, int delta, int32_t x, int32_t y) {
    // Without a handler, the wheel is reported as not handled.
    return OnMouseWheel && OnMouseWheel(*this, shift, delta, x, y);
}

void TVektPanel::KeyDown(uint16_t& key, TShiftState shift) {
    // The handler runs first and may change key; the panel's own Delete handling sees whatever it
    // left.
    if (OnKeyDown) OnKeyDown(*this, key, shift);
    // key is zeroed only when at least one point was deleted; otherwise the key passes on.
    if (key == vkDelete && FEditMode && FToolMode == tlPointEdit && DeleteSelectedPoints()) key = 0;
    // The modifiers choose cursors and constrain drags: the mouse is handled again where it is.
    if (FMouseSeen && (shift & ssModifiers) != (FMouseShift & ssModifiers))
        HandleMouseMove(
            static_cast<TShiftState>((FMouseShift & ~ssModifiers) | (shift & ssModifiers)),
            FMousePos.X, FMousePos.Y, true);
}

void TVektPanel::KeyUp(uint16_t& key, TShiftState shift) {
    if (OnKeyUp) OnKeyUp(*this, key, shift);
    // As in KeyDown, a changed modifier re-runs the mouse handling at the last position, with the
    // new modifier bits and the other bits of the last mouse state.
    if (FMouseSeen && (shift & ssModifiers) != (FMouseShift & ssModifiers))
        HandleMouseMove(
            static_cast<TShiftState>((FMouseShift & ~ssModifiers) | (shift & ssModifiers)),
            FMousePos.X, FMousePos.Y, true);
}

// --- The control under the mouse ---

TVektControl* TVektPanel::FindControlAt(int32_t x, int32_t y) {
    // Only the active scheme's direct children are searched.
    return FActiveScheme ? FActiveScheme->FindControlAtPoint(x, y) : nullptr;
}

void TVektPanel::UpdateMouseControl() {
    // During a drag, the control under the mouse stays as it was when the drag started.
    if (IsDragToolMode(FToolMode)) return;
    TVektControl* control = FindControlAt(FMousePos.X, FMousePos.Y);
    TVektControl* sub = nullptr;
    if (control)
        for (int i = control->Count(); i-- > 0;) {
            TVektControl* child = control->Controls(i);
            if (child->Visible() && child->IsPointInside(FMousePos.X, FMousePos.Y)) {
                sub = child;
                break;
            }
        }
    SetMouseControl(control, sub);
}

void TVektPanel::SetMouseControl(TVektControl* control, TVektControl* subControl) {
    // Without a sub-control, FMouseSubControl falls back to the control itself, so it is either a
    // child under the mouse or FMouseControl.
    TVektControl* effective = control && subControl ? subControl : control;
    // OnMouseControlChange fires only when the pair really changed.
    if (control == FMouseControl && effective == FMouseSubControl) return;
    FMouseControl = control;
    FMouseSubControl = effective;
    if (OnMouseControlChange) OnMouseControlChange(*this);
}

// Clears every reference the panel keeps to control. The sub-control falls back to the mouse
// control, which has already been cleared if it was the same control.
void TVektPanel::ForgetControl(TVektControl* control) {
    if (!control) return;
    if (FMouseControl == control) FMouseControl = nullptr;
    if (FMouseSubControl == control) FMouseSubControl = FMouseControl;
    if (FHintControl == control) FHintControl = nullptr;
}

// --- Hints ---

void TVektPanel::DoNeedHint(bool& isNeedHint) {
    if (OnNeedHint) OnNeedHint(*this, isNeedHint);
}

void TVektPanel::DoShowHint(THintInfo& hintInfo, bool& isShowHint) {
    if (OnShowHint) OnShowHint(*this, FHintControl, hintInfo, isShowHint);
}

void TVektPanel::UpdateHintControl(const TDocPoint& docPoint) {
    // By default, hints are wanted only in the idle tool mode; OnNeedHint can change that.
    bool isNeedHint = FToolMode == tlIdle;
    DoNeedHint(isNeedHint);
    TVektControl* hint = nullptr;
    if (isNeedHint) {
        // The part under the mouse speaks for itself when it has a hint; otherwise the nearest
        // ancestor that has one, up to the control under the mouse.
        hint = FMouseSubControl;
        // The climb stops at FMouseControl even when that control's hint is empty, and it ends
        // with no hint if it runs past the top of the tree.
        while (hint && hint != FMouseControl && hint->Hint().empty())
            hint = hint->Parent();
        // When nothing was found, the active scheme speaks for the page, provided docPoint lies in
        // its rectangle.
        if (!hint && FActiveScheme && FActiveScheme->DocRect().Contains(docPoint))
            hint = FActiveScheme;
        if (hint && !hint->ShowHint()) hint = nullptr;
    }
    // The shown hint is cleared with an empty text when the hint control changes or hints are not
    // wanted; it stays while the mouse moves within the same control.
    if (hint != FHintControl || !isNeedHint) ShowHint(std::string(), FMousePos);
    FHintControl = hint;
}

bool TVektPanel::GetHint(THintInfo& hintInfo) {
    // The panel's ShowHints switch is the default answer. OnShowHint can change both the text and
    // the answer, and true is returned only with a nonempty text.
    bool isShowHint = ShowHints;
    hintInfo.HintStr.clear();
    if (FHintControl && isShowHint && FHintControl->ShowHint()) FHintControl->GetHintInfo(hintInfo);
    DoShowHint(hintInfo, isShowHint);
    return isShowHint && !hintInfo.HintStr.empty();
}

// --- Tool modes and cursors ---

void TVektPanel::SetToolMode(uint8_t mode) {
    // Setting the current mode again does nothing, so Leave and Enter do not run; values above
    // tlLastMode are ignored.
    if (mode == FToolMode || mode > tlLastMode) return;
    uint8_t old = FToolMode;
    // FToolMode already holds the new mode while LeaveToolMode runs; the handle reset at its end
    // depends on this.
    FToolMode = mode;
    LeaveToolMode(old);
    EnterToolMode(mode);
    UpdateCursor();
    if (OnToolMode) OnToolMode(*this);
}

void TVektPanel::LeaveToolMode(uint8_t mode) {
    switch (mode) {
    case tlPanning: ClearFrozenPan(); break;
    case tlZoomRect: InvalidateDocRect(ZoomRect()); break;
    case tlRubberBand:
        // The rectangle is built from the band fields, not from RubberBand(), because RubberBand()
        // returns empty once FToolMode has changed.
        InvalidateDocRect(
            TDocRect(FBandStart.X, FBandStart.Y, FBandEnd.X, FBandEnd.Y).Normalized());
        break;
    // Closes the history bracket that EnterToolMode opened for the move.
    case tlMoving: EndSelectionUpdate(true, &HistoryPanelSizeMove); break;
    case tlResizing: EndResize(); break;
    case tlCreating:
        FEdit.CreatingID = 0;
        EndSelectionUpdate(false, &HistoryPanelCreateControls);
        break;
    case tlPointRubberBand:
        InvalidateDocRect(
            TDocRect(FBandStart.X, FBandStart.Y, FBandEnd.X, FBandEnd.Y).Normalized());
        break;
    case tlPointDrag:
    case tlSegmentDrag:
        LinkToTarget();
        // The drag indices go back to -1 only after LinkToTarget, which reads DragPoint to learn
        // which end was dragged.
        FEdit.DragPoint = FEdit.DragNext = -1;
        // The points group is closed only if BeginPanelGroup reported opening it.
        if (FEdit.PointsGroup) {
            FEdit.PointsGroup = false;
            History().EndPanelGroup(HistoryPanelPoints);
        }
        break;
    default: break;
    }
    // The handle pressed is the one the resize drags.
    if ((mode == tlOverHandle && FToolMode != tlResizing) || mode == tlResizing) FMouseHandle = -1;
}

void TVektPanel::EnterToolMode(uint8_t mode) {
    switch (mode) {
    case tlIdle:
    case tlZoomArmed:
    case tlPointEdit:
    // These are the resting modes; drags return to the most recent one through FBaseToolMode.
    case tlPanArmed: FBaseToolMode = mode; break;
    case tlPanning:
        // Example: origin 100 and extra space 20 store 120. PanTo later subtracts the extra space
        // and the mouse offset, so a drag 30 pixels to the right gives origin 70 while the extra
        // space stays 20.
        FPanStartOrigin = TPoint(Clamp32(int64_t(FOrigin.X) + FHorzExtraSpace),
                                 Clamp32(int64_t(FOrigin.Y) + FVertExtraSpace));
        FPanStartMouse = FMousePos;
        FreezePan();
        break;
    case tlMoving:
        // The whole drag is one command: its moves join one group.
        FMoveLast = ClientToDoc(FMousePos);
        BeginSelectionUpdate(true, &HistoryPanelSizeMove);
        break;
    case tlResizing: BeginResize(); break;
    case tlCreating:
        // The new control and the drag that sizes it are one command.
        BeginSelectionUpdate(false, &HistoryPanelCreateControls);
        break;
    case tlPointDrag:
    case tlSegmentDrag:
        // RecordPointsBefore records the control once per drag; clearing the flag here makes the
        // next drag record again.
        FEdit.PointsRecorded = false;
        FEdit.DragLast = ClientToDoc(FMousePos);
        FEdit.PointsGroup = History().BeginPanelGroup(HistoryPanelPoints);
        break;
    default: break;
    }
}

void TVektPanel::UpdateCursor() {
    int cursor = crDefault;
    bool ctrl = FMouseShift & ssCtrl;
    switch (FToolMode) {
    case tlIdle:
    case tlCreating:
        if (FEdit.CreationClass)
            cursor = FEdit.CreationCursor;
        else if (!FEditMode && FMouseControl && FMouseControl->PropReference() &&
                 FMouseControl->PropReference()->GetValue() != 0)
            cursor = crHandPoint;
        break;
    case tlZoomArmed:
    case tlZoomRect: cursor = ctrl ? crZoomOut : crZoomIn; break;
    case tlOverSelection:
    case tlMoving: cursor = crSizeAll; break;
    case tlOverHandle:
    case tlResizing: {
        static constexpr int kHandleCursors[] = {crSizeNWSE, crSizeNS, crSizeNESW, crSizeWE,
                                                 crSizeNWSE, crSizeNS, crSizeNESW, crSizeWE};
        // Handles run clockwise from the top-left, as SelectionHandle places them, so 0 and 4
        // share the NW-SE cursor and 2 and 6 the NE-SW one; an unknown handle falls back to NW-SE.
        cursor = FMouseHandle >= 0 && FMouseHandle < 8 ? kHandleCursors[FMouseHandle] : crSizeNWSE;
        break;
    }
    case tlPointEdit: cursor = FEdit.HoverCursor ? FEdit.HoverCursor : crPointMove; break;
    case tlPointRubberBand: cursor = crPointMove; break;
    case tlPointDrag: cursor = crPointMoveCurve; break;
    case tlSegmentDrag: {
        TVektControl* control = PointEditControl();
        // A segment counts as a curve when the point after its first end is a control point.
        bool curve = control && FEdit.DragPoint >= 0 &&
                     control->GetPointType(FEdit.DragPoint + 1) == ptControl &&
                     FEdit.DragPoint + 1 < control->GetPointCount();
        cursor = curve ? crPointMoveSegment : crPointMoveCurve;
        break;
    }
    case tlInsertPoint: cursor = crInsertPoint; break;
    case tlPanArmed: cursor = crPan; break;
    case tlPanning: cursor = crPanning; break;
    default: break;
    }
    // OnUpdateCursor may replace the chosen cursor before it is set.
    if (OnUpdateCursor) OnUpdateCursor(*this, cursor);
    SetCursor(cursor);
}

// --- Panning ---

void TVektPanel::PanTo(const TClientPoint& mouse) {
    // Offsets are measured from the press, not from the previous move, so the view follows the
    // whole drag without building up error.
    int64_t dx = int64_t(mouse.X) - FPanStartMouse.X;
    int64_t dy = int64_t(mouse.Y) - FPanStartMouse.Y;
    // With Ctrl, a tie keeps the horizontal move: dx 10 and dy -12 keep only the vertical move,
    // while dx 12 and dy 12 keep only the horizontal one.
    if (FMouseShift & ssCtrl) {
        // Along one axis: the one the mouse has gone further on.
        if (std::llabs(dx) < std::llabs(dy))
            dx = 0;
        else
            dy = 0;
    }
    SetOrigin(TPoint(Clamp32(int64_t(FPanStartOrigin.X) - FHorzExtraSpace - dx),
                     Clamp32(int64_t(FPanStartOrigin.Y) - FVertExtraSpace - dy)));
    Update();
}

// --- The zoom tool ---

TDocRect TVektPanel::ZoomRect() const {
    // Outside tlZoomRect, the rectangle is empty.
    if (FToolMode != tlZoomRect) return TDocRect();
    return TDocRect(FZoomStart.X, FZoomStart.Y, FZoomEnd.X, FZoomEnd.Y).Normalized();
}

void TVektPanel::FinishZoomRect() {
    TDocRect rect = ZoomRect();
    // The click test uses screen pixels, so its size does not depend on the zoom.
    TClientRect onScreen = DocToClient(rect).Normalized();
    bool zoomOut = FMouseShift & ssCtrl;
    if (zoomOut || (onScreen.Width() <= kZoomClickSlop && onScreen.Height() <= kZoomClickSlop)) {
        // A click: twice (or half) the scale around the point pressed.
        TDocRect at(FZoomStart.X, FZoomStart.Y, FZoomStart.X, FZoomStart.Y);
        // Example: scale 1000 becomes 2000 on a click and 500 with Ctrl; the result is then
        // clamped to MinScale..MaxScale.
        int64_t scale = zoomOut ? FScale / 2 : int64_t(FScale) * 2;
        ZoomTo(Clamp32(std::clamp<int64_t>(scale, MinScale, MaxScale)), &at);
        return;
    }
    // The dragged rectangle fills the window, centred.
    double fit = std::min(double(FClientWidth) / onScreen.Width(),
                          double(FClientHeight) / onScreen.Height());
    int64_t scale = std::clamp<int64_t>(int64_t(FScale * fit), MinScale, MaxScale);
    ZoomTo(Clamp32(scale), &rect);
    // After the zoom, the rectangle's centre is found on screen, and the origin moves by its
    // distance from the window's centre.
    TClientPoint centre = DocToClient(TDocPoint(Clamp32((int64_t(rect.Left) + rect.Right) / 2),
                                                Clamp32((int64_t(rect.Top) + rect.Bottom) / 2)));
    SetOrigin(TPoint(Clamp32(int64_t(FOrigin.X) + centre.X - FClientWidth / 2),
                     Clamp32(int64_t(FOrigin.Y) + centre.Y - FClientHeight / 2)));
}

// --- The editing tools ---

TDocRect TVektPanel::RubberBand() const {
    // Empty outside both band modes.
    if (FToolMode != tlRubberBand && FToolMode != tlPointRubberBand) return TDocRect();
    return TDocRect(FBandStart.X, FBandStart.Y, FBandEnd.X, FBandEnd.Y).Normalized();
}

TClientRect TVektPanel::SelectionHandle(int index) const {
    // With no selection, or for an index outside 0..7, the handle is an empty rectangle.
    if (FSelection.empty() || index < 0 || index > 7) return TClientRect();
    // The frame is the selection frame on screen, grown by 8 pixels on each side so the handles
    // sit outside the controls.
    TClientRect frame = DocToClient(FSelectionFrame).Normalized().Inflated(8, 8);
    int32_t midX = Clamp32((int64_t(frame.Left) + frame.Right) / 2);
    int32_t midY = Clamp32((int64_t(frame.Top) + frame.Bottom) / 2);
    // The order is top-left, top, top-right, right, bottom-right, bottom, bottom-left, left;
    // ResizeTo and UpdateCursor rely on it.
    const TClientPoint centres[8] = {
        {frame.Left, frame.Top},    {midX, frame.Top},           {frame.Right, frame.Top},
        {frame.Right, midY},        {frame.Right, frame.Bottom}, {midX, frame.Bottom},
        {frame.Left, frame.Bottom}, {frame.Left, midY},
    };
    const TClientPoint& c = centres[index];
    return TClientRect(c.X - 3, c.Y - 3, c.X + 3, c.Y + 3);
}

void TVektPanel::EditPress(TShiftState shift) {
    TVektControl* control = FindControlAt(FMousePos.X, FMousePos.Y);
    // An empty spot, or Ctrl anywhere, starts a rubber band. Without Shift or Ctrl the old
    // selection is dropped first; with either, the band adds to it.
    if (!control || (shift & ssCtrl)) {
        if (!(shift & (ssShift | ssCtrl))) UnselectAll();
        FBandStart = FBandEnd = ClientToDoc(FMousePos);
        SetToolMode(tlRubberBand);
        return;
    }
    if (shift & ssShift) {
        // Shift toggles the control. A plain press on an unselected control selects only it; on a
        // selected control it keeps the whole selection, so all of it moves.
        if (!Unselect(control)) Select(control);
    } else if (!IsSelected(control)) {
        SelectOnly(control);
    }
    // A Shift press that unselected the control starts no move.
    if (IsSelected(control)) SetToolMode(tlMoving);
}

void TVektPanel::EditHover() {
    int handle = -1;
    // Handles are hit with one extra pixel of margin and tested in index order; the first hit
    // wins.
    for (int i = 0; i < 8 && handle < 0; ++i)
        if (SelectionHandle(i).Inflated(1, 1).Contains(FMousePos)) handle = i;
    FMouseHandle = handle;
    if (handle >= 0) {
        SetToolMode(tlOverHandle);
        return;
    }
    TVektControl* control = FindControlAt(FMousePos.X, FMousePos.Y);
    SetToolMode(control && IsSelected(control) ? tlOverSelection : tlIdle);
}

void TVektPanel::FinishRubberBand() {
    TDocRect band = TDocRect(FBandStart.X, FBandStart.Y, FBandEnd.X, FBandEnd.Y).Normalized();
    TVektCustomScheme* scheme = FActiveScheme;
    // An empty band selects nothing. Otherwise the selection updates of the whole loop share one
    // bracket.
    if (!scheme || band.IsEmpty()) return;
    TSelectionScope scope(*this);
    // Only the scheme's top-level controls are candidates. A control is taken when it lies wholly
    // inside the band or, with SelectPartialOverlapped, when its rectangle meets the band.
    for (int i = 0; i < scheme->Count(); ++i) {
        TVektControl* control = scheme->Controls(i);
        if (!control->Visible() || !control->IsSelectable()) continue;
        TDocRect r = control->DocRect().Normalized();
        bool inside = r.Left >= band.Left && r.Top >= band.Top && r.Right <= band.Right &&
                      r.Bottom <= band.Bottom;
        bool touches = !r.Intersected(band).IsEmpty();
        if (inside || (SelectPartialOverlapped && touches)) Select(control);
    }
}

TDocPoint TVektPanel::SnapDocPoint(const TDocPoint& point) const {
    if (!FGrid || !FGrid->SnapToGrid) return point;
    auto snap = [](int32_t value, int32_t step) {
        // Example with step 10: 14 gives 10, 15 gives 20 and -15 gives -20. A step below 2 leaves
        // the value unchanged.
        if (step < 2) return value;
        // To the nearest line, halves away from the page's origin.
        int64_t v = value, half = step / 2;
        int64_t lines = v >= 0 ? (v + half) / step : -((-v + half) / step);
        return Clamp32(lines * step);
    };
    return TDocPoint(snap(point.X, FGrid->GridHorizSize()), snap(point.Y, FGrid->GridVertSize()));
}

// --- Resizing the selection ---

namespace {

using TResizeStarts = std::vector<std::pair<uint32_t, TDocRect>>;

// Records the selected controls' geometry for undo and notes where each starts; returns the
// selection frame they start in.
TDocRect StartSelectionResize(TVektPanel& panel, TResizeStarts& starts) {
    // The frame is the union of all selected rectangles, taken before any control is recorded or
    // prepared.
    starts.clear();
    TDocRect frame;
    std::vector<TVektControl*> selected;
    for (int i = 0; i < panel.SelectedCount(); ++i) {
        selected.push_back(panel.Selected(i));
        TDocRect r = selected.back()->DocRect().Normalized();
        frame = i == 0 ? r : frame.United(r);
    }
    for (TVektControl* control : selected) {
        RecordBefore(*control);
        // Starts are kept by ID, so a control freed during the drag is skipped later rather than
        // used.
        starts.emplace_back(control->ID(), control->DocRect().Normalized());
        // A group scales its own children whenever its size changes; the others keep what
        // they looked like at the start, so that many small steps do not add up rounding.
        if (!control->IsGroup()) control->StartResizing(frame.TopLeft());
    }
    return frame;
}

// Puts every control that started in frame f, and is still selected, where it stands in the
// frame (l, t, r, b).
void ScaleSelection(TVektPanel& panel, const TResizeStarts& starts, const TDocRect& f, int64_t l,
                    int64_t t, int64_t r, int64_t b) {
    // Example: a frame of width 100 from 0, stretched to 200 from 0, maps a control spanning
    // 50..100 to 100..200. Each call maps from the start rectangles, so the result depends only on
    // the current frame.
    const int64_t w0 = int64_t(f.Right) - f.Left, h0 = int64_t(f.Bottom) - f.Top;
    const int64_t w1 = r - l, h1 = b - t;
    for (const auto& [id, start] : starts) {
        TVektControl* control = panel.FindByID(id);
        if (!control || !panel.IsSelected(control)) continue;
        TDocRect rect(MapInto(start.Left, f.Left, w0, l, w1), MapInto(start.Top, f.Top, h0, t, h1),
                      MapInto(start.Right, f.Left, w0, l, w1),
                      MapInto(start.Bottom, f.Top, h0, t, h1));
        // A control squeezed to nothing keeps one unit of width and height.
        if (rect.Right <= rect.Left) rect.Right = Clamp32(int64_t(rect.Left) + 1);
        if (rect.Bottom <= rect.Top) rect.Bottom = Clamp32(int64_t(rect.Top) + 1);
        // Controls whose rectangle would not change are not touched.
        if (rect == control->DocRect()) continue;
        TUpdateScope update(*control, &TVektControl::BeginUpdate, &TVektControl::EndUpdate);
        control->SetDocRect(rect);
    }
}

void FinishSelectionResize(TVektPanel& panel, const TResizeStarts& starts) {
    // Controls freed during the resize are skipped by the ID lookup; only those still flagged
    // csResizing are finished.
    for (const auto& [id, start] : starts)
        if (TVektControl* control = panel.FindByID(id))
            if (control->State() & csResizing) control->FinishResizing();
}

} // namespace

void TVektPanel::BeginResize() {
    // The handle pressed; none when the application set the state without one.
    FEdit.ResizeHandle = FMouseHandle;
    // The drag is measured from the press point, in document units.
    FEdit.DragStart = ClientToDoc(FMousePos);
    // One history bracket covers the whole resize; EndResize closes it.
    BeginSelectionUpdate(false, &HistoryPanelSizeMove);
    FEdit.ResizeFrame = StartSelectionResize(*this, FEdit.ResizeStart);
}

void TVektPanel::ResizeTo(const TDocPoint& docPoint) {
    const int h = FEdit.ResizeHandle;
    // Without a handle (as when the application set tlResizing itself) or without starts, the
    // mouse changes nothing.
    if (h < 0 || h > 7 || FEdit.ResizeStart.empty()) return;
    const TDocRect& f = FEdit.ResizeFrame;
    // Offsets run from the press and are applied to the start frame each time, so snapping and
    // rounding do not build up.
    int64_t dx = int64_t(docPoint.X) - FEdit.DragStart.X;
    int64_t dy = int64_t(docPoint.Y) - FEdit.DragStart.Y;
    // Corner handles move two edges and side handles one: handle 1 moves only the top, handle 3
    // only the right.
    const bool left = h == 0 || h == 6 || h == 7, right = h >= 2 && h <= 4;
    const bool top = h <= 2, bottom = h >= 4 && h <= 6;
    int64_t l = f.Left, t = f.Top, r = f.Right, b = f.Bottom;
    auto snapX = [&](int64_t v) { return int64_t(SnapDocPoint(TDocPoint(Clamp32(v), 0)).X); };
    auto snapY = [&](int64_t v) { return int64_t(SnapDocPoint(TDocPoint(0, Clamp32(v))).Y); };
    // An edge stops one unit short of the opposite one: the selection is never turned inside
    // out (the controls would have to be mirrored, which a drag back would not undo).
    if (left) l = std::min(snapX(l + dx), r - 1);
    if (right) r = std::max(snapX(r + dx), l + 1);
    if (top) t = std::min(snapY(t + dy), b - 1);
    if (bottom) b = std::max(snapY(b + dy), t + 1);
    if ((FMouseShift & ssShift) && (left || right) && (top || bottom) && f.Width() > 0 &&
        f.Height() > 0) {
        // Shift on a corner keeps the proportions: the larger change wins, the opposite corner
        // stays.
        double sx = double(r - l) / f.Width(), sy = double(b - t) / f.Height();
        double s = std::max(sx, sy);
        int64_t w = std::max<int64_t>(1, std::llround(f.Width() * s));
        int64_t hh = std::max<int64_t>(1, std::llround(f.Height() * s));
        if (left)
            l = r - w;
        else
            r = l + w;
        if (top)
            t = b - hh;
        else
            b = t + hh;
    }
    ScaleSelection(*this, FEdit.ResizeStart, f, l, t, r, b);
}

void TVektPanel::EndResize() {
    TResizeStarts started;
    // The starts are taken out of FEdit first, so ResizeTo does nothing once the resize is ending.
    started.swap(FEdit.ResizeStart);
    FEdit.ResizeHandle = -1;
    FinishSelectionResize(*this, started);
    EndSelectionUpdate(false, &HistoryPanelSizeMove);
}

void TVektPanel::ResizeSelected(int32_t dLeft, int32_t dTop, int32_t dRight, int32_t dBottom) {
    // The application's resize: each offset moves one edge of the selection frame, in document
    // units.
    if (FSelection.empty() || (dLeft == 0 && dTop == 0 && dRight == 0 && dBottom == 0)) return;
    // The drag holds the controls' resize snapshots: a second resize would take them away.
    if (FToolMode == tlResizing) return;
    // The offsets are stored on the open group when it is a resize group of the panel's history.
    bool opened = History().BeginPanelGroup(HistoryResizeSelected);
    if (opened)
        if (auto* history = dynamic_cast<TVektPanelHistory*>(&History()))
            if (auto* group = dynamic_cast<TResizeSelectedHistoryGroup*>(history->OpenGroup()))
                group->Offsets = TRect(dLeft, dTop, dRight, dBottom);
    TResizeStarts starts;
    try {
        TSelectionScope scope(*this);
        TDocRect f = StartSelectionResize(*this, starts);
        int64_t l = Clamp32(int64_t(f.Left) + dLeft), t = Clamp32(int64_t(f.Top) + dTop);
        int64_t r = Clamp32(int64_t(f.Right) + dRight), b = Clamp32(int64_t(f.Bottom) + dBottom);
        // As with a handle, a moving edge stops one unit short of the opposite one: the
        // selection is never turned inside out.
        if (dLeft != 0) l = std::min(l, r - 1);
        if (dTop != 0) t = std::min(t, b - 1);
        // The right and bottom edges always stay one unit past the left and top. With a frame of
        // 0..10 and dLeft 20, l becomes min(20, 9) = 9 and r stays 10.
        r = std::max(r, l + 1);
        b = std::max(b, t + 1);
        ScaleSelection(*this, starts, f, l, t, r, b);
        FinishSelectionResize(*this, starts);
    } catch (...) {
        // On a throw, the snapshots are finished and the history group is closed before the
        // exception goes on; the selection scope has already closed by then.
        FinishSelectionResize(*this, starts);
        if (opened) History().EndPanelGroup(HistoryResizeSelected);
        throw;
    }
    if (opened) History().EndPanelGroup(HistoryResizeSelected);
}

// --- Creating a control by dragging ---

void TVektPanel::SetCreation(const TVektControlClass* cls) {
    FEdit.CreationClass = cls;
    FEdit.CreationCursor = crDefault;
    if (cls) {
        // The cursor is the class's own answer; an instance outside any panel gives it.
        TVektControlPtr probe(TVektControl::NewOfClass(*cls, nullptr));
        FEdit.CreationCursor = probe->CursorInCreate();
    }
    UpdateCursor();
}

void TVektPanel::CreatePress() {
    // Creation needs an active scheme and an active layer that is visible, selectable, writable
    // and moveable; each failure throws a display error with its own message.
    if (!FActiveScheme) throw EDisplayError(LoadResString(rsCreateNoScheme));
    TVektLayer* layer = FActiveLayer;
    if (!layer) throw EDisplayError(LoadResString(rsCreateNoLayer));
    if (!layer->Visible() || !layer->Selectable() || layer->ReadOnly() || !layer->Moveable())
        throw EDisplayError(LoadResString(rsCreateLockedLayer));
    TDocPoint at = SnapDocPoint(ClientToDoc(FMousePos));
    FEdit.DragStart = at;
    // The mode changes before the control is made, so EnterToolMode's history bracket takes in the
    // creation.
    SetToolMode(tlCreating);
    try {
        TVektControl* control =
            TVektControl::NewOfClass(*FEdit.CreationClass, this, layer, FActiveScheme);
        FEdit.CreatingID = control->ID();
        // The control starts as a one-unit square at the snapped press point; OnControlCreate may
        // change rect.
        TDocRect rect(at.X, at.Y, Clamp32(int64_t(at.X) + 1), Clamp32(int64_t(at.Y) + 1));
        if (OnControlCreate) OnControlCreate(*this, control, rect);
        // The handler may have freed it.
        if (FindByID(FEdit.CreatingID) == control) {
            TUpdateScope update(*control, &TVektControl::BeginUpdate, &TVektControl::EndUpdate);
            control->SetDocRect(rect.Normalized());
        }
        if (FindByID(FEdit.CreatingID) == control) SelectOnly(control);
    } catch (...) {
        // Leaving the creating mode closes the history bracket even when creation fails.
        SetToolMode(FBaseToolMode);
        throw;
    }
}

void TVektPanel::CreateTo(const TDocPoint& docPoint) {
    // CreatingID is zero outside a creation, and the control may be gone, so it is looked up by ID
    // on every move.
    TVektControl* control = FEdit.CreatingID ? FindByID(FEdit.CreatingID) : nullptr;
    if (!control) return;
    TDocPoint end = SnapDocPoint(docPoint);
    // Example: start (10, 10) and mouse at (4, 20) give the rectangle 4, 10 to 10, 20, so the drag
    // may go in any direction from the press.
    TDocRect rect = TDocRect(FEdit.DragStart.X, FEdit.DragStart.Y, end.X, end.Y).Normalized();
    if (rect.Right <= rect.Left) rect.Right = Clamp32(int64_t(rect.Left) + 1);
    if (rect.Bottom <= rect.Top) rect.Bottom = Clamp32(int64_t(rect.Top) + 1);
    if (rect == control->DocRect()) return;
    TUpdateScope update(*control, &TVektControl::BeginUpdate, &TVektControl::EndUpdate);
    control->SetDocRect(rect);
}

// --- Point editing ---

TVektControl* TVektPanel::PointEditControl() const {
    // Points are edited only when exactly one control is selected and it has points.
    if (FSelection.size() != 1) return nullptr;
    TVektControl* control = FSelection.front();
    return control->GetPointCount() > 0 ? control : nullptr;
}

bool TVektPanel::ValidSelectedPoints() {
    TVektControl* control = PointEditControl();
    if (!control) {
        FEdit.SelectedPoints.clear();
        FEdit.PointsOwner = 0;
        return false;
    }
    // There is one flag per point; a nonzero flag means the point is selected.
    size_t count = static_cast<size_t>(control->GetPointCount());
    // Points of another control, or of a path that changed its length, mean nothing here.
    if (FEdit.PointsOwner != control->ID() || FEdit.SelectedPoints.size() != count) {
        FEdit.SelectedPoints.assign(count, 0);
        FEdit.PointsOwner = control->ID();
    }
    return true;
}

void TVektPanel::SetSelectedPoints(const TSelectedArray& selected) {
    // Ignored when there is no point-edit control or when the array does not hold one entry per
    // point.
    if (!ValidSelectedPoints() || selected.size() != FEdit.SelectedPoints.size()) return;
    FEdit.SelectedPoints = selected;
    Invalidate();
}

// Point coordinates are relative to the control's page rectangle. The grip is a square reaching
// kPointGrip pixels each way; among points inside it, the nearest by squared distance wins, and
// the earlier one on a tie.
bool TVektPanel::FindEditPoint(TVektControl& control, int& index) const {
    TDocRect rect = control.DocRect();
    int64_t best = -1;
    index = -1;
    for (int i = 0; i < control.GetPointCount(); ++i) {
        TPoint p = control.GetPoint(i);
        TClientPoint c = DocToClient(
            TDocPoint(Clamp32(int64_t(rect.Left) + p.X), Clamp32(int64_t(rect.Top) + p.Y)));
        int64_t dx = std::llabs(int64_t(c.X) - FMousePos.X);
        int64_t dy = std::llabs(int64_t(c.Y) - FMousePos.Y);
        if (dx > kPointGrip || dy > kPointGrip) continue;
        if (best < 0 || dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            index = i;
        }
    }
    return index >= 0;
}

void TVektPanel::RecordPointsBefore() {
    // Records once per drag; EnterToolMode clears the flag when a drag starts.
    if (FEdit.PointsRecorded) return;
    FEdit.PointsRecorded = true;
    if (TVektControl* control = PointEditControl()) RecordBefore(*control);
}

void TVektPanel::PointPress(TShiftState shift) {
    TVektControl* control = PointEditControl();
    if (!control || !ValidSelectedPoints()) return;
    TDocPoint doc = ClientToDoc(FMousePos);
    TDocRect rect = control->DocRect();
    TPoint relative(Clamp32(int64_t(doc.X) - rect.Left), Clamp32(int64_t(doc.Y) - rect.Top));
    if (FToolMode == tlInsertPoint) {
        // The new point and the drag that places it are one command.
        SetToolMode(tlPointDrag);
        RecordPointsBefore();
        int index = control->InsertNearestPoint(relative);
        // After a failed insertion, returning to the base mode closes the group that was just
        // opened.
        if (index < 0 || !ValidSelectedPoints()) {
            SetToolMode(FBaseToolMode);
            return;
        }
        // The inserted point becomes the only selected point and is the one the drag moves.
        FEdit.SelectedPoints.assign(FEdit.SelectedPoints.size(), 0);
        FEdit.SelectedPoints[size_t(index)] = 1;
        FEdit.DragPoint = index;
        Invalidate();
        return;
    }
    int index;
    if (FindEditPoint(*control, index)) {
        if (shift & ssCtrl) {
            // Ctrl takes the point away.
            FEdit.SelectedPoints.assign(FEdit.SelectedPoints.size(), 0);
            FEdit.SelectedPoints[size_t(index)] = 1;
            DeleteSelectedPoints();
            return;
        }
        if (shift & ssShift) {
            // Shift toggles the point without starting a drag.
            FEdit.SelectedPoints[size_t(index)] ^= 1;
            Invalidate();
            return;
        }
        // A press on a point that is already selected keeps the other selected points, so they all
        // move together.
        if (!FEdit.SelectedPoints[size_t(index)]) {
            FEdit.SelectedPoints.assign(FEdit.SelectedPoints.size(), 0);
            FEdit.SelectedPoints[size_t(index)] = 1;
        }
        SetToolMode(tlPointDrag);
        FEdit.DragPoint = index;
        Invalidate();
        return;
    }
    TNearestPoint nearest;
    int pointIndex = -1, nextIndex = -1;
    // A press near a segment, within the same grip as for points, starts a segment drag from the
    // curve position found there.
    if (control->FindNearestPathSegment(relative, &nearest, false, false, nullptr, pointIndex,
                                        nextIndex) &&
        nextIndex >= 0 && nextIndex < control->GetPointCount()) {
        TClientPoint c = DocToClient(TDocPoint(Clamp32(int64_t(rect.Left) + nearest.Point.X),
                                               Clamp32(int64_t(rect.Top) + nearest.Point.Y)));
        if (std::llabs(int64_t(c.X) - FMousePos.X) <= kPointGrip &&
            std::llabs(int64_t(c.Y) - FMousePos.Y) <= kPointGrip) {
            SetToolMode(tlSegmentDrag);
            FEdit.DragPoint = pointIndex;
            FEdit.DragNext = nextIndex;
            FEdit.DragT = nearest.CurvePos;
            return;
        }
    }
    // Anywhere else, a point band starts; with Shift it adds to the points already selected.
    if (!(shift & ssShift)) FEdit.SelectedPoints.assign(FEdit.SelectedPoints.size(), 0);
    FBandStart = FBandEnd = doc;
    SetToolMode(tlPointRubberBand);
}

// The result is only stored in FEdit.HoverCursor; UpdateCursor shows it in tlPointEdit.
void TVektPanel::PointHover() {
    int cursor = crPointMove;
    TVektControl* control = PointEditControl();
    int index;
    if (control && FindEditPoint(*control, index)) {
        // Over a point, Ctrl shows that a press would delete it.
        cursor = (FMouseShift & ssCtrl) ? crPointDelete : crPointMove;
    } else if (control) {
        TDocPoint doc = ClientToDoc(FMousePos);
        TDocRect rect = control->DocRect();
        TPoint relative(Clamp32(int64_t(doc.X) - rect.Left), Clamp32(int64_t(doc.Y) - rect.Top));
        TNearestPoint nearest;
        int pointIndex = -1, nextIndex = -1;
        if (control->FindNearestPathSegment(relative, &nearest, false, false, nullptr, pointIndex,
                                            nextIndex)) {
            TClientPoint c = DocToClient(TDocPoint(Clamp32(int64_t(rect.Left) + nearest.Point.X),
                                                   Clamp32(int64_t(rect.Top) + nearest.Point.Y)));
            if (std::llabs(int64_t(c.X) - FMousePos.X) <= kPointGrip &&
                std::llabs(int64_t(c.Y) - FMousePos.Y) <= kPointGrip)
                cursor = control->GetPointType(pointIndex + 1) == ptControl &&
                                 pointIndex + 1 < control->GetPointCount()
                             ? crPointMoveSegment
                             : crPointMoveLine;
        }
    }
    FEdit.HoverCursor = cursor;
}

void TVektPanel::PointDragTo(const TDocPoint& docPoint) {
    TVektControl* control = PointEditControl();
    // The delta is measured from the last applied position, not from the press.
    if (!control || FEdit.DragPoint < 0 || !ValidSelectedPoints()) return;
    TPoint delta(Clamp32(int64_t(docPoint.X) - FEdit.DragLast.X),
                 Clamp32(int64_t(docPoint.Y) - FEdit.DragLast.Y));
    if (delta == TPoint()) return;
    RecordPointsBefore();
    // The control may shrink delta, which it gets by reference, to what it applied. Example: the
    // mouse moves 10 to the right and the control applies 6, so DragLast advances by 6 and the
    // next move asks for the remaining 4 plus any new distance.
    bool moved =
        FToolMode == tlSegmentDrag
            ? control->MoveCurveSegment(FEdit.DragPoint, FEdit.DragNext, FEdit.DragT, delta)
            : control->MoveEditPoint(FEdit.DragPoint, delta, false, false, &FEdit.SelectedPoints);
    // The control may allow less than asked (a connector keeps its right angles): the rest of
    // the way waits for the next move.
    if (moved)
        FEdit.DragLast = TPoint(Clamp32(int64_t(FEdit.DragLast.X) + delta.X),
                                Clamp32(int64_t(FEdit.DragLast.Y) + delta.Y));
    // Only a dragged point of a connector looks for a control to link to.
    if (FToolMode == tlPointDrag && control->IsConnector()) UpdateLinkTarget(*control);
}

void TVektPanel::UpdateLinkTarget(TVektControl& connector) {
    uint32_t target = 0;
    TDocPoint point;
    const int last = connector.GetPointCount() - 1;
    // Only the first or last point of a connector can link.
    if (FActiveScheme && (FEdit.DragPoint == 0 || FEdit.DragPoint == last)) {
        // The topmost control with a link point under the mouse; other connectors offer none.
        int64_t best = -1;
        // best becomes non-negative at the first control, from the top, that has a link point
        // within the grip, and that ends the scan; a nearer link point of that same control can
        // still replace the first one found.
        for (int i = FActiveScheme->Count(); i-- > 0 && best < 0;) {
            TVektControl* c = FActiveScheme->Controls(i);
            // The connector itself, other connectors, hidden controls and controls on hidden or
            // unselectable layers are passed over.
            if (c == &connector || c->IsConnector() || !c->Visible() ||
                (c->Layer() && (!c->Layer()->Visible() || !c->Layer()->Selectable())))
                continue;
            TDocRect r = c->DocRect();
            for (int k = 0; k < c->GetDefaultLinkPointCount(); ++k) {
                TPoint p;
                if (!c->GetDefaultLinkPoint(k, p)) continue;
                TDocPoint at(Clamp32(int64_t(r.Left) + p.X), Clamp32(int64_t(r.Top) + p.Y));
                TClientPoint cp = DocToClient(at);
                int64_t dx = std::llabs(int64_t(cp.X) - FMousePos.X);
                int64_t dy = std::llabs(int64_t(cp.Y) - FMousePos.Y);
                if (dx > kPointGrip || dy > kPointGrip) continue;
                if (best < 0 || dx * dx + dy * dy < best) {
                    best = dx * dx + dy * dy;
                    target = c->ID();
                    point = at;
                }
            }
        }
    }
    // Nothing is repainted while the target stays the same.
    if (target == FEdit.LinkTargetID && point == FEdit.LinkTargetPoint) return;
    auto mark = [&](const TDocPoint& at) {
        TClientPoint c = DocToClient(at);
        // Invalidates a 17-pixel square around the mark, the area in which PaintDecorations draws
        // it.
        InvalidateClientRect(TClientRect(c.X - 8, c.Y - 8, c.X + 9, c.Y + 9));
    };
    if (FEdit.LinkTargetID) mark(FEdit.LinkTargetPoint);
    FEdit.LinkTargetID = target;
    FEdit.LinkTargetPoint = point;
    if (target) mark(point);
}

void TVektPanel::LinkToTarget() {
    uint32_t target = FEdit.LinkTargetID;
    // The target is cleared first, so every early return below still leaves no mark.
    FEdit.LinkTargetID = 0;
    if (!target) return;
    TClientPoint c = DocToClient(FEdit.LinkTargetPoint);
    InvalidateClientRect(TClientRect(c.X - 8, c.Y - 8, c.X + 9, c.Y + 9));
    TVektControl* connector = PointEditControl();
    TVektControl* control = FindByID(target);
    if (!connector || !control || !connector->IsConnector() || FEdit.DragPoint < 0) return;
    TLinkProp* linkA = nullptr;
    TLinkProp* linkB = nullptr;
    connector->GetLinkProps(linkA, linkB);
    // The first point takes link A and the last point link B.
    TLinkProp* link = FEdit.DragPoint == 0 ? linkA : linkB;
    auto* linkPoint = dynamic_cast<TLinkPointProp*>(link);
    if (!linkPoint || link->IsReadOnly()) return;
    // Joins the drag's recording, so undo restores the link together with the points.
    RecordPointsBefore();
    linkPoint->SetPoint(FEdit.LinkTargetPoint);
    linkPoint->SetLinkedControl(control);
    connector->Reroute();
}

void TVektPanel::FinishPointBand() {
    TVektControl* control = PointEditControl();
    if (!control || !ValidSelectedPoints()) return;
    TDocRect band = TDocRect(FBandStart.X, FBandStart.Y, FBandEnd.X, FBandEnd.Y).Normalized();
    TDocRect rect = control->DocRect();
    for (int i = 0; i < control->GetPointCount(); ++i) {
        TPoint p = control->GetPoint(i);
        TDocPoint at(Clamp32(int64_t(rect.Left) + p.X), Clamp32(int64_t(rect.Top) + p.Y));
        // Points on the band's edges count as inside; points already selected stay selected.
        if (at.X >= band.Left && at.X <= band.Right && at.Y >= band.Top && at.Y <= band.Bottom)
            FEdit.SelectedPoints[size_t(i)] = 1;
    }
    Invalidate();
}

bool TVektPanel::EditSelectedPoints(TPathEditFunc func) {
    // Moving needs an offset: it is the drags' business.
    if (func == pfOffset || !ValidSelectedPoints()) return false;
    TVektControl* control = PointEditControl();
    // EditPointsCaps answers with one bit per function; bit func is set when the control can apply
    // that function to these points.
    if (!(control->EditPointsCaps(FEdit.SelectedPoints) & (1u << func))) return false;
    bool opened = History().BeginPanelGroup(HistoryPanelPoints);
    bool done = false;
    try {
        RecordBefore(*control);
        done = control->EditPoints(func, FEdit.SelectedPoints, nullptr);
    } catch (...) {
        if (opened) History().EndPanelGroup(HistoryPanelPoints);
        throw;
    }
    if (opened) History().EndPanelGroup(HistoryPanelPoints);
    // The edit may change the number of points; checking again resets the flags when it did.
    ValidSelectedPoints();
    Invalidate();
    return done;
}

bool TVektPanel::DeleteSelectedPoints() {
    if (!ValidSelectedPoints()) return false;
    TVektControl* control = PointEditControl();
    std::vector<int> nodes;
    // Only nodes are deleted; selected control points are passed over.
    for (int i = 0; i < static_cast<int>(FEdit.SelectedPoints.size()); ++i)
        if (FEdit.SelectedPoints[size_t(i)] && control->GetPointType(i) != ptControl)
            nodes.push_back(i);
    if (nodes.empty()) return false;
    bool opened = History().BeginPanelGroup(HistoryPanelPoints);
    bool done = false;
    try {
        RecordBefore(*control);
        // From the last: deleting a point moves only those after it.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            if (*it < control->GetPointCount() && control->DeletePoint(*it)) done = true;
    } catch (...) {
        if (opened) History().EndPanelGroup(HistoryPanelPoints);
        throw;
    }
    if (opened) History().EndPanelGroup(HistoryPanelPoints);
    // Deletion shortens the path, so the flags are reset to match the new count.
    ValidSelectedPoints();
    Invalidate();
    return done;
}

// --- Grouping ---

namespace {

// A control whose place in the tree may change: its layer lets it move.
bool CanRegroup(const TVektControl& control) {
    // A control on no layer can always move.
    const TVektLayer* layer = control.Layer();
    return !layer || (!layer->ReadOnly() && layer->Moveable());
}

// A group of its own for one control's part of a command.
constexpr THistoryActionClass kPartGroup{"THistoryGroup"};

// Puts a control under another parent where it stood on the page. Its rectangle is relative to
// the parent, so redo must put it back on its place after the move: the move and the
// rectangle are recorded in that order in a group of their own, whatever the command recorded
// for the control before.
void MoveKeepingPlace(TVektPanel& panel, TVektControl& parent, TVektControl& control) {
    TDocRect at = control.DocRect();
    bool part = panel.History().BeginAction(kPartGroup, &control, true);
    try {
        parent.Add(&control);
        if (control.DocRect() != at) {
            TUpdateScope update(control, &TVektControl::BeginUpdate, &TVektControl::EndUpdate);
            control.SetDocRect(at);
        }
    } catch (...) {
        // The part group is ended on a throw as well, before the exception goes on.
        if (part) panel.History().EndAction();
        throw;
    }
    if (part) panel.History().EndAction();
}

// Opens a panel command's undo group for a scope.
class TPanelGroupScope {
public:
    // The group closes at the end of the scope, and only if BeginPanelGroup reported opening it.
    TPanelGroupScope(TVektPanel& panel, const THistoryActionClass& group)
        : FPanel(panel)
        , FGroup(group)
        , FOpened(panel.History().BeginPanelGroup(group)) {}
    ~TPanelGroupScope() {
        if (FOpened) FPanel.History().EndPanelGroup(FGroup);
    }
    TPanelGroupScope(const TPanelGroupScope&) = delete;
    TPanelGroupScope& operator=(const TPanelGroupScope&) = delete;

private:
    TVektPanel& FPanel;
    const THistoryActionClass& FGroup;
    bool FOpened;
};

} // namespace

TVektGroup* TVektPanel::GroupSelected() {
    // Needs at least two selected controls, all under the same parent and each allowed to move;
    // otherwise nothing changes and null is returned.
    if (FSelection.size() < 2) return nullptr;
    TVektControl* parent = FSelection.front()->Parent();
    std::vector<TVektControl*> members;
    for (TVektControl* control : FSelection) {
        if (control->Parent() != parent || !CanRegroup(*control)) return nullptr;
        members.push_back(control);
    }
    if (!parent) return nullptr;
    // Members are sorted by their place in the parent, so the group keeps their stacking order.
    std::sort(members.begin(), members.end(), [parent](TVektControl* a, TVektControl* b) {
        return parent->IndexOf(a) < parent->IndexOf(b);
    });
    TPanelGroupScope command(*this, HistoryPanelGroup);
    TSelectionScope scope(*this);
    UnselectAll();
    for (TVektControl* control : members)
        RecordBefore(*control);
    // Where the topmost member stands once the others have left the parent.
    int at = parent->IndexOf(members.back()) - static_cast<int>(members.size() - 1);
    // The new group takes the topmost member's layer.
    auto* group = TVektControl::New<TVektGroup>(this, members.back()->Layer(), parent);
    for (TVektControl* control : members)
        MoveKeepingPlace(*this, *group, *control);
    int now = parent->IndexOf(group);
    if (now != at && at >= 0) {
        // The reorder is recorded before it is made, so undo can restore the group's place.
        History().RecordAction(HistoryOrder, group);
        parent->ChangeOrder(now, at);
    }
    // Only the new group ends up selected, and the selection scope sends one update for all the
    // changes.
    Select(group);
    return group;
}

bool TVektPanel::UngroupSelected() {
    std::vector<TVektControl*> groups;
    // Only selected groups that have a parent and a movable layer are ungrouped; if there are
    // none, nothing changes.
    for (TVektControl* control : FSelection)
        if (dynamic_cast<TVektGroup*>(control) && control->Parent() && CanRegroup(*control))
            groups.push_back(control);
    if (groups.empty()) return false;
    TPanelGroupScope command(*this, HistoryPanelUngroup);
    TSelectionScope scope(*this);
    UnselectAll();
    std::vector<TVektControl*> parts;
    for (TVektControl* group : groups) {
        TVektControl* parent = group->Parent();
        std::vector<TVektControl*> children;
        for (int i = 0; i < group->Count(); ++i)
            children.push_back(group->Controls(i));
        for (TVektControl* child : children)
            RecordBefore(*child);
        for (size_t i = 0; i < children.size(); ++i) {
            MoveKeepingPlace(*this, *parent, *children[i]);
            // The parts take the group's place, in their order.
            int to = parent->IndexOf(group) + 1 + static_cast<int>(i);
            int from = parent->IndexOf(children[i]);
            if (from != to && to < parent->Count()) parent->ChangeOrder(from, to);
        }
        // Each group is freed only after all its children have left it.
        group->Free();
        parts.insert(parts.end(), children.begin(), children.end());
    }
    for (TVektControl* part : parts)
        Select(part);
    return true;
}

// --- Decorations of the view ---

void TVektPanel::PaintDecorations(TCanvas& canvas) {
    auto dotted = [&](const TDocRect& rect) {
        canvas.SetPen(TPen{clBlack, 1, psDot});
        canvas.SetBrush(TBrush{clBlack, bsClear, nullptr});
        canvas.Rectangle(DocToClient(rect).Normalized());
    };
    // The zoom rectangle is drawn in view mode too; everything after this needs edit mode.
    if (FToolMode == tlZoomRect) dotted(ZoomRect());
    if (!FEditMode) return;
    if (!HideSelection && !FSelection.empty()) {
        // A mark on each corner of every selected control, the handles around them all.
        canvas.SetPen(TPen{clBlack, 1, psSolid});
        canvas.SetBrush(TBrush{clNavy, bsSolid, nullptr});
        // Four-pixel marks go on the corners of each control; the eight white handles around the
        // whole selection are drawn after them, on top.
        for (TVektControl* control : FSelection) {
            TClientRect r = DocToClient(control->DocRect()).Normalized();
            for (const TClientPoint& c :
                 {TClientPoint(r.Left, r.Top), TClientPoint(r.Right, r.Top),
                  TClientPoint(r.Right, r.Bottom), TClientPoint(r.Left, r.Bottom)})
                canvas.FillRect(TClientRect(c.X - 2, c.Y - 2, c.X + 2, c.Y + 2));
        }
        canvas.SetBrush(TBrush{clWhite, bsSolid, nullptr});
        for (int i = 0; i < 8; ++i)
            canvas.Rectangle(SelectionHandle(i));
    }
    // Points are drawn only in the modes whose value lies from tlPointEdit to tlInsertPoint.
    if (FToolMode >= tlPointEdit && FToolMode <= tlInsertPoint)
        if (TVektControl* control = PointEditControl()) PaintEditPoints(canvas, *control);
    if (FEdit.LinkTargetID) {
        // The link point a dragged connector end would take.
        TClientPoint c = DocToClient(FEdit.LinkTargetPoint);
        canvas.SetPen(TPen{clRed, 1, psSolid});
        canvas.SetBrush(TBrush{clRed, bsClear, nullptr});
        // The circle and cross stay within 8 pixels of the point, inside the area that
        // UpdateLinkTarget and LinkToTarget invalidate.
        canvas.Ellipse(TClientRect(c.X - 6, c.Y - 6, c.X + 7, c.Y + 7));
        canvas.MoveTo(c.X - 8, c.Y);
        canvas.LineTo(c.X + 9, c.Y);
        canvas.MoveTo(c.X, c.Y - 8);
        canvas.LineTo(c.X, c.Y + 9);
    }
    // The band is drawn last, over all the other marks.
    if (FToolMode == tlRubberBand || FToolMode == tlPointRubberBand) dotted(RubberBand());
}

void TVektPanel::PaintEditPoints(TCanvas& canvas, TVektControl& control) {
    // Nodes as squares (filled when selected), control points as small circles tied to the
    // node they bend.
    ValidSelectedPoints();
    TDocRect r = control.DocRect();
    // Since ValidSelectedPoints has run, the flags match this control's point count.
    const int n = control.GetPointCount();
    auto at = [&](int i) {
        TPoint p = control.GetPoint(i);
        return DocToClient(
            TDocPoint(Clamp32(int64_t(r.Left) + p.X), Clamp32(int64_t(r.Top) + p.Y)));
    };
    canvas.SetPen(TPen{clGray, 1, psSolid});
    for (int i = 0; i < n; ++i) {
        if (control.GetPointType(i) != ptControl) continue;
        // The first control of a pair belongs to the node before it, the second to the next.
        bool first = i > 0 && control.GetPointType(i - 1) != ptControl;
        // Example: with the types node, control, control, node, point 1 is tied to node 0 and
        // point 2 to node 3.
        int node = first ? i - 1 : i + 1;
        if (node < 0 || node >= n) continue;
        TClientPoint a = at(i), b = at(node);
        canvas.MoveTo(a.X, a.Y);
        canvas.LineTo(b.X, b.Y);
    }
    canvas.SetPen(TPen{clBlack, 1, psSolid});
    for (int i = 0; i < n; ++i) {
        TClientPoint c = at(i);
        // A point past the end of the flags draws as unselected.
        bool selected = size_t(i) < FEdit.SelectedPoints.size() && FEdit.SelectedPoints[size_t(i)];
        canvas.SetBrush(TBrush{selected ? clBlack : clWhite, bsSolid, nullptr});
        // Points are drawn after all the lines, so they sit on top.
        if (control.GetPointType(i) == ptControl)
            canvas.Ellipse(TClientRect(c.X - 2, c.Y - 2, c.X + 3, c.Y + 3));
        else
            canvas.Rectangle(TClientRect(c.X - 2, c.Y - 2, c.X + 3, c.Y + 3));
    }
}
