// TVektPanel's interaction: the control under the mouse, hints, the jump through a Reference,
// the tool modes with their cursors, panning and the zoom tool. The window hands its input to
// the handlers here; everything they decide reaches it back through IVektPanelWindow.
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform/Canvas.h"
#include "vekt/VektBase.h"

namespace {

// A press and release closer than this (pixels, both axes) is a click of the zoom tool rather
// than a rectangle.
constexpr int32_t kZoomClickSlop = 3;

// One selection-update bracket for a scope.
struct TSelectionScope {
    TVektPanel& Panel;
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
    if (TabStop && FWindow) FWindow->SetFocus();
    FMousePos = TClientPoint(x, y);
    FMouseShift = shift;
    FMouseSeen = true;
    bool isDouble = shift & ssDouble;
    FClickArmed = button == mbLeft && !isDouble;
    if (isDouble && OnDblClick) OnDblClick(*this);
    if (!isDouble && button != mbMiddle && button == mbLeft) {
        switch (FToolMode) {
        case tlZoomArmed:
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
            if (FEditMode) EditPress(shift);
            break;
        default:
            // FIXME: creating controls and point editing are not built yet.
            break;
        }
    }
    UpdateMouseControl();
    if (OnMouseDown) OnMouseDown(*this, button, shift, x, y);
}

void TVektPanel::MouseMove(TShiftState shift, int32_t x, int32_t y) {
    HandleMouseMove(shift, x, y, false);
}

void TVektPanel::HandleMouseMove(TShiftState shift, int32_t x, int32_t y, bool force) {
    TClientPoint pos(x, y);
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
        InvalidateDocRect(RubberBand());
        FBandEnd = docPoint;
        InvalidateDocRect(RubberBand());
        break;
    case tlMoving: {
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
    case tlZoomRect:
        InvalidateDocRect(ZoomRect());
        FZoomEnd = docPoint;
        InvalidateDocRect(ZoomRect());
        break;
    default: break;
    }
    UpdateCursor();
    if (OnMouseMove) OnMouseMove(*this, shift, x, y);
}

void TVektPanel::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    FMousePos = TClientPoint(x, y);
    FMouseShift = shift;
    FMouseSeen = true;
    if (button == mbLeft && FClickArmed) {
        FClickArmed = false;
        if (TClientRect(0, 0, FClientWidth, FClientHeight).Contains(FMousePos)) Click();
    }
    // A release ends every drag, whichever button and wherever it happens: a state that
    // outlived its button would leave the view following a mouse nobody holds.
    switch (FToolMode) {
    case tlZoomRect:
        FZoomEnd = ClientToDoc(FMousePos);
        FinishZoomRect();
        SetToolMode(tlZoomArmed);
        break;
    case tlPanning: SetToolMode(tlPanArmed); break;
    case tlRubberBand:
        FBandEnd = ClientToDoc(FMousePos);
        FinishRubberBand();
        SetToolMode(FBaseToolMode);
        break;
    default:
        if (FToolMode == tlRubberBand || (FToolMode >= tlMoving && FToolMode <= tlSegmentDrag))
            SetToolMode(FBaseToolMode);
        break;
    }
    UpdateMouseControl();
    if (OnMouseUp) OnMouseUp(*this, button, shift, x, y);
}

void TVektPanel::Click() {
    TVektControl* control = FMouseControl;
    if (!FEditMode && FToolMode == tlIdle && control && control->PropReference() &&
        control->PropReference()->GetValue() != 0) {
        if (OnRefJump && OnRefJump(control)) return;
        // The jump may free what the click was about; nothing below uses it.
        control->PropReference()->JumpToScheme();
        return;
    }
    if (OnClick) OnClick(*this);
}

bool TVektPanel::MouseWheel(TShiftState shift, int delta, int32_t x, int32_t y) {
    return OnMouseWheel && OnMouseWheel(*this, shift, delta, x, y);
}

void TVektPanel::KeyDown(uint16_t& key, TShiftState shift) {
    if (OnKeyDown) OnKeyDown(*this, key, shift);
    // The modifiers choose cursors and constrain drags: the mouse is handled again where it is.
    if (FMouseSeen && (shift & ssModifiers) != (FMouseShift & ssModifiers))
        HandleMouseMove(
            static_cast<TShiftState>((FMouseShift & ~ssModifiers) | (shift & ssModifiers)),
            FMousePos.X, FMousePos.Y, true);
}

void TVektPanel::KeyUp(uint16_t& key, TShiftState shift) {
    if (OnKeyUp) OnKeyUp(*this, key, shift);
    if (FMouseSeen && (shift & ssModifiers) != (FMouseShift & ssModifiers))
        HandleMouseMove(
            static_cast<TShiftState>((FMouseShift & ~ssModifiers) | (shift & ssModifiers)),
            FMousePos.X, FMousePos.Y, true);
}

// --- The control under the mouse ---

TVektControl* TVektPanel::FindControlAt(int32_t x, int32_t y) {
    return FActiveScheme ? FActiveScheme->FindControlAtPoint(x, y) : nullptr;
}

void TVektPanel::UpdateMouseControl() {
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
    TVektControl* effective = control && subControl ? subControl : control;
    if (control == FMouseControl && effective == FMouseSubControl) return;
    FMouseControl = control;
    FMouseSubControl = effective;
    if (OnMouseControlChange) OnMouseControlChange(*this);
}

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
    bool isNeedHint = FToolMode == tlIdle;
    DoNeedHint(isNeedHint);
    TVektControl* hint = nullptr;
    if (isNeedHint) {
        // The part under the mouse speaks for itself when it has a hint; otherwise the nearest
        // ancestor that has one, up to the control under the mouse.
        hint = FMouseSubControl;
        while (hint && hint != FMouseControl && hint->Hint().empty())
            hint = hint->Parent();
        if (!hint && FActiveScheme && FActiveScheme->DocRect().Contains(docPoint))
            hint = FActiveScheme;
        if (hint && !hint->ShowHint()) hint = nullptr;
    }
    if (hint != FHintControl || !isNeedHint) ShowHint(std::string(), FMousePos);
    FHintControl = hint;
}

bool TVektPanel::GetHint(THintInfo& hintInfo) {
    bool isShowHint = ShowHints;
    hintInfo.HintStr.clear();
    if (FHintControl && isShowHint && FHintControl->ShowHint()) FHintControl->GetHintInfo(hintInfo);
    DoShowHint(hintInfo, isShowHint);
    return isShowHint && !hintInfo.HintStr.empty();
}

// --- Tool modes and cursors ---

void TVektPanel::SetToolMode(uint8_t mode) {
    if (mode == FToolMode || mode > tlLastMode) return;
    uint8_t old = FToolMode;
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
        InvalidateDocRect(
            TDocRect(FBandStart.X, FBandStart.Y, FBandEnd.X, FBandEnd.Y).Normalized());
        break;
    case tlMoving: EndSelectionUpdate(true, &HistoryPanelSizeMove); break;
    default: break;
    }
    if (mode == tlOverHandle || mode == tlResizing) FMouseHandle = -1;
}

void TVektPanel::EnterToolMode(uint8_t mode) {
    switch (mode) {
    case tlIdle:
    case tlZoomArmed:
    case tlPointEdit:
    case tlPanArmed: FBaseToolMode = mode; break;
    case tlPanning:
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
    default: break;
    }
}

void TVektPanel::UpdateCursor() {
    int cursor = crDefault;
    bool ctrl = FMouseShift & ssCtrl;
    switch (FToolMode) {
    case tlIdle:
    case tlCreating:
        // FIXME: a creation class's own cursor (CursorInCreate) comes with the editing tools.
        if (!FEditMode && FMouseControl && FMouseControl->PropReference() &&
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
        cursor = FMouseHandle >= 0 && FMouseHandle < 8 ? kHandleCursors[FMouseHandle] : crSizeNWSE;
        break;
    }
    case tlPointEdit: cursor = crPointMove; break;
    case tlPointRubberBand: cursor = crPointMove; break;
    case tlPointDrag:
    case tlSegmentDrag: cursor = crPointMoveCurve; break;
    case tlInsertPoint: cursor = crInsertPoint; break;
    case tlPanArmed: cursor = crPan; break;
    case tlPanning: cursor = crPanning; break;
    default: break;
    }
    if (OnUpdateCursor) OnUpdateCursor(*this, cursor);
    SetCursor(cursor);
}

// --- Panning ---

void TVektPanel::PanTo(const TClientPoint& mouse) {
    int64_t dx = int64_t(mouse.X) - FPanStartMouse.X;
    int64_t dy = int64_t(mouse.Y) - FPanStartMouse.Y;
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
    if (FToolMode != tlZoomRect) return TDocRect();
    return TDocRect(FZoomStart.X, FZoomStart.Y, FZoomEnd.X, FZoomEnd.Y).Normalized();
}

void TVektPanel::FinishZoomRect() {
    TDocRect rect = ZoomRect();
    TClientRect onScreen = DocToClient(rect).Normalized();
    bool zoomOut = FMouseShift & ssCtrl;
    if (zoomOut || (onScreen.Width() <= kZoomClickSlop && onScreen.Height() <= kZoomClickSlop)) {
        // A click: twice (or half) the scale around the point pressed.
        TDocRect at(FZoomStart.X, FZoomStart.Y, FZoomStart.X, FZoomStart.Y);
        int64_t scale = zoomOut ? FScale / 2 : int64_t(FScale) * 2;
        ZoomTo(Clamp32(std::clamp<int64_t>(scale, MinScale, MaxScale)), &at);
        return;
    }
    // The dragged rectangle fills the window, centred.
    double fit = std::min(double(FClientWidth) / onScreen.Width(),
                          double(FClientHeight) / onScreen.Height());
    int64_t scale = std::clamp<int64_t>(int64_t(FScale * fit), MinScale, MaxScale);
    ZoomTo(Clamp32(scale), &rect);
    TClientPoint centre = DocToClient(TDocPoint(Clamp32((int64_t(rect.Left) + rect.Right) / 2),
                                                Clamp32((int64_t(rect.Top) + rect.Bottom) / 2)));
    SetOrigin(TPoint(Clamp32(int64_t(FOrigin.X) + centre.X - FClientWidth / 2),
                     Clamp32(int64_t(FOrigin.Y) + centre.Y - FClientHeight / 2)));
}

// --- The editing tools ---

TDocRect TVektPanel::RubberBand() const {
    if (FToolMode != tlRubberBand) return TDocRect();
    return TDocRect(FBandStart.X, FBandStart.Y, FBandEnd.X, FBandEnd.Y).Normalized();
}

TClientRect TVektPanel::SelectionHandle(int index) const {
    if (FSelection.empty() || index < 0 || index > 7) return TClientRect();
    TClientRect frame = DocToClient(FSelectionFrame).Normalized().Inflated(8, 8);
    int32_t midX = Clamp32((int64_t(frame.Left) + frame.Right) / 2);
    int32_t midY = Clamp32((int64_t(frame.Top) + frame.Bottom) / 2);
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
    if (!control || (shift & ssCtrl)) {
        if (!(shift & (ssShift | ssCtrl))) UnselectAll();
        FBandStart = FBandEnd = ClientToDoc(FMousePos);
        SetToolMode(tlRubberBand);
        return;
    }
    if (shift & ssShift) {
        if (!Unselect(control)) Select(control);
    } else if (!IsSelected(control)) {
        SelectOnly(control);
    }
    if (IsSelected(control)) SetToolMode(tlMoving);
}

void TVektPanel::EditHover() {
    int handle = -1;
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
    if (!scheme || band.IsEmpty()) return;
    TSelectionScope scope(*this);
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

// --- Decorations of the view ---

void TVektPanel::PaintDecorations(TCanvas& canvas) {
    auto dotted = [&](const TDocRect& rect) {
        canvas.SetPen(TPen{clBlack, 1, psDot});
        canvas.SetBrush(TBrush{clBlack, bsClear, nullptr});
        canvas.Rectangle(DocToClient(rect).Normalized());
    };
    if (FToolMode == tlZoomRect) dotted(ZoomRect());
    if (!FEditMode) return;
    if (!HideSelection && !FSelection.empty()) {
        // A mark on each corner of every selected control, the handles around them all.
        canvas.SetPen(TPen{clBlack, 1, psSolid});
        canvas.SetBrush(TBrush{clNavy, bsSolid, nullptr});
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
    if (FToolMode == tlRubberBand) dotted(RubberBand());
}
