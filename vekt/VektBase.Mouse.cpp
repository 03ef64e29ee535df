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

int32_t Clamp32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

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
        default:
            // FIXME: the editing tools (creating, selecting, point editing) are not built yet;
            // with edit mode off a press changes nothing here.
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
    default: break;
    }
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
    case tlResizing: cursor = crSizeNWSE; break;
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

// --- Decorations of the view ---

void TVektPanel::PaintDecorations(TCanvas& canvas) {
    if (FToolMode == tlZoomRect) {
        TClientRect band = DocToClient(ZoomRect()).Normalized();
        canvas.SetPen(TPen{clBlack, 1, psDot});
        canvas.SetBrush(TBrush{clBlack, bsClear, nullptr});
        canvas.Rectangle(band);
    }
}
