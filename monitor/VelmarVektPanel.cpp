/*
 * Supplies the monitor's plan page, the registration of the monitor control classes, the panel
 * that ties link properties to controls, and the flashing highlight. The panel keeps every
 * registered link property in FLinkProps and points each one back at itself; rebinding, edit-mode
 * changes and lookups by linked id all walk that list. ShowControl zooms and centres the view on a
 * control and may start the highlight. The highlight is a single process-wide animation that a
 * timer drives through Step, and Stop restores the control's transparency and visibility. When
 * loading ends, NormalizeLoaded removes degenerate controls and gives unnumbered ones IDs.
 */
#include "monitor/VelmarVektPanel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "monitor/VektAlarmBtn.h"
#include "monitor/VektLightClient.h"
#include "monitor/VektPartition.h"
#include "monitor/VektZone.h"
#include "platform/SysUtils.h"
#include "platform/Ticks.h"
#include "vekt/VektRegularPolygon.h"
#include "vekt/VektText.h"

namespace {

// Halves to even, as every rounding of the view does.
double RoundEven(double value) {
    // nearbyint follows the current rounding mode, which by default rounds to nearest with ties to
    // even: 2.5 gives 2, 3.5 gives 4.
    return std::nearbyint(value);
}

int32_t ClampToInt32(double value) {
    // NaN fails the self-comparison and gives 0; values beyond either end saturate.
    if (!(value == value)) return 0;
    if (value <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (value >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

// Curves (connectors are curves) and regular polygons may be flat: a line has no width.
bool MayBeFlat(TVektControl* control) {
    if (dynamic_cast<TVektRegularPolygon*>(control)) return true;
    std::string_view name = control->ClassName();
    // Matched by exact class name, so classes derived from these do not count.
    return name == "TVektCurve" || name == "TVektConnector";
}

} // namespace

// --- TAreaScheme ---

void TAreaScheme::CreateProperties() {
    TVektScheme::CreateProperties();
    FLinkProp = Props().Make<TIntProp>("Link");
    FDontActivateProp = Props().Make<TBoolProp>("DontActivate");
    FHiddenProp = Props().Make<TBoolProp>("Hidden");
    FGridSizeHProp = Props().Make<TIntProp>("GridSizeH");
    FGridOffsetHProp = Props().Make<TIntProp>("GridOffsetH");
    FGridOffsetVProp = Props().Make<TIntProp>("GridOffsetV");
}

void TAreaScheme::ControlCreate() {
    TVektScheme::ControlCreate();
    FGridSizeHProp->SetValue(DefaultGridSizeH);
    // Loaded pages keep their stored picture options; only a new page is changed.
    if (Panel() && !Panel()->IsLoading()) {
        // A page made by hand shows its plan picture centred at its own size.
        uint16_t options = Background()->PictureOptions();
        // Centring is set and stretching is cleared, on both axes.
        options |= (1 << bpCenterHoriz) | (1 << bpCenterVert);
        options &= ~((1 << bpStretchHoriz) | (1 << bpStretchVert));
        Background()->SetPictureOptions(options);
    }
}

void TAreaScheme::PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) {
    // Each of these is written only when it differs from its default: false, zero or
    // DefaultGridSizeH.
    if (&prop == FDontActivateProp)
        isStored = DontActivate();
    else if (&prop == FHiddenProp)
        isStored = Hidden();
    else if (&prop == FGridSizeHProp)
        isStored = GridSizeH() != DefaultGridSizeH;
    else if (&prop == FGridOffsetHProp)
        isStored = FGridOffsetHProp->GetValue() != 0;
    else if (&prop == FGridOffsetVProp)
        isStored = FGridOffsetVProp->GetValue() != 0;
    else
        TVektScheme::PropStored(prop, subPropName, isStored);
}

TVektControl* TAreaScheme::FindControlAtPoint(int32_t x, int32_t y) {
    TVektPanel* panel = Panel();
    // In edit mode the base picks any control; in run mode, below, only controls an operator can
    // act on are returned.
    if (!panel || panel->EditMode()) return TVektScheme::FindControlAtPoint(x, y);
    TVektLayers* layers = panel->Layers();
    if (!layers) return nullptr;
    // Layers and children are both walked from last to first, and the first match is taken.
    // Invisible or unselectable layers are skipped.
    for (int l = layers->Count(); l-- > 0;) {
        TVektLayer* layer = layers->Layers(l);
        if (!layer->Visible() || !layer->Selectable()) continue;
        for (int i = Count(); i-- > 0;) {
            TVektControl* child = Controls(i);
            if (child->Layer() != layer || !child->Visible() || !child->IsPointInside(x, y))
                continue;
            // A control counts when its reference is non-zero or it is a monitor display. Any
            // other control lets the click through to the controls beneath it, and a miss
            // everywhere gives null.
            bool meaningful = (child->PropReference() && child->PropReference()->GetValue() != 0) ||
                              IsMonitorDisplay(child);
            if (meaningful) return child;
        }
    }
    return nullptr;
}

void RegisterMonitorClasses() {
    RegisterControlClass(ControlClassOf<TAreaScheme>());
    RegisterControlClass(ControlClassOf<TVektZone>());
    RegisterControlClass(ControlClassOf<TVektLightClient>());
    RegisterControlClass(ControlClassOf<TVektPartition>());
    RegisterControlClass(ControlClassOf<TVektCommonPartition>());
    RegisterControlClass(ControlClassOf<TVektAlarmBtn>());
}

// --- TVelmarVektPanel ---

TVelmarVektPanel::TVelmarVektPanel() {
    // A new panel starts with an empty document that counts as unmodified.
    EmptyDocument();
    Modified = false;
}

TVelmarVektPanel::~TVelmarVektPanel() {
    // The highlight is dropped first, so it never touches this panel once the panel is gone.
    THighlightAnimation::Instance().ForgetPanel(this);
    // The document goes with the base panel, after this part of the object: the links must not
    // come back here then.
    for (TVektLinkProp* prop : FLinkProps)
        prop->FPanel = nullptr;
    FLinkProps.clear();
}

void TVelmarVektPanel::RegisterLink(TVektLinkProp* prop) {
    // A link already registered here is not added twice.
    if (!prop || prop->FPanel == this) return;
    FLinkProps.push_back(prop);
    prop->FPanel = this;
}

void TVelmarVektPanel::UnregisterLink(TVektLinkProp* prop) {
    // A link of another panel, or of none, is left alone.
    if (!prop || prop->FPanel != this) return;
    auto it = std::find(FLinkProps.begin(), FLinkProps.end(), prop);
    if (it != FLinkProps.end()) FLinkProps.erase(it);
    prop->FPanel = nullptr;
}

void TVelmarVektPanel::RebindLinks() {
    // Walk a copy: the controls' handlers run in between and may free links.
    std::vector<TVektLinkProp*> links = FLinkProps;
    // Links registered during the walk are not visited, and freed ones are skipped by the
    // membership check.
    for (TVektLinkProp* link : links)
        if (std::find(FLinkProps.begin(), FLinkProps.end(), link) != FLinkProps.end())
            link->DoChanged();
}

void TVelmarVektPanel::EndRebind() {
    // With nested begins, only the last end rebinds. An end without a begin leaves the count at 0
    // and does nothing.
    if (FRebindCount == 0 || --FRebindCount > 0) return;
    RebindLinks();
}

bool TVelmarVektPanel::FindControlByLink(int32_t id, bool skipDontActivate,
                                         TVektControl*& control) {
    control = nullptr;
    // -1 is the unbound id and never matches.
    if (id == -1) return false;
    for (TVektLinkProp* prop : FLinkProps) {
        if (prop->LinkId() != id || !prop->Control()) continue;
        // With skipDontActivate, controls on pages marked DontActivate are passed over, and the
        // next registered link with the same id is tried.
        if (skipDontActivate) {
            auto* area = dynamic_cast<TAreaScheme*>(prop->Control()->OwnerScheme());
            if (area && area->DontActivate()) continue;
        }
        control = prop->Control();
        return true;
    }
    return false;
}

void TVelmarVektPanel::ShowControl(TVektControl* control, bool highlight) {
    if (!control || !HasWindow()) return;
    SetActiveScheme(control->OwnerScheme());
    const int32_t w = control->Width();
    const int32_t h = control->Height();
    // f is the scale factor at which the control's longer side fills a tenth of the client area.
    // For example, ClientWidth 800 and width 16000 give 80000 / 16000 = 5, a scale of 500.
    double f;
    if (h < w)
        f = RoundEven(double(ClientWidth()) * 1000 * 0.1) / double(w);
    else
        f = h != 0 ? RoundEven(double(ClientHeight()) * 1000 * 0.1) / double(h) : 0;
    // A zero size, or one that gives an infinite factor, keeps the scale at 100.
    const bool valid = f > 0 && std::isfinite(f);
    const int32_t requested = valid ? ClampToInt32(RoundEven(f * 100)) : 100;
    SetScale(requested);
    // Centred at the scale the view really took: the panel clamps extreme ones.
    if (!valid || Scale() != requested) f = Scale() / 100.0;
    // The control's centre in pixels at scale 100, with document units divided by 1000. Left
    // 100000 and width 16000 give 108; at factor 5, on an 800-pixel client, the origin becomes 540
    // - 400 = 140.
    const int64_t centreX = (int64_t(control->Left()) + w / 2) / 1000;
    const int64_t centreY = (int64_t(control->Top()) + h / 2) / 1000;
    SetOrigin(TPoint(ClampToInt32(RoundEven(f * double(centreX) - ClientWidth() / 2)),
                     ClampToInt32(RoundEven(f * double(centreY) - ClientHeight() / 2))));
    if (highlight) THighlightAnimation::Instance().Start(control, this);
}

void TVelmarVektPanel::SetEditMode(bool value) {
    TVektPanel::SetEditMode(value);
    // The handlers' property changes do not leave the document marked as modified: the flag is
    // restored after them.
    const bool modified = Modified;
    // A callback may free controls, and with them links: walk a copy, checking each is still
    // registered.
    std::vector<TVektLinkProp*> props = FLinkProps;
    for (TVektLinkProp* prop : props) {
        if (std::find(FLinkProps.begin(), FLinkProps.end(), prop) == FLinkProps.end()) continue;
        // Each handler receives 0 as its integer argument.
        if (prop->OnEditModeChanged) prop->OnEditModeChanged(prop->EditModeChangedContext, 0);
    }
    Modified = modified;
}

void TVelmarVektPanel::EndLoading() {
    const bool wasLoading = IsLoading();
    TVektPanel::EndLoading();
    // Normalization runs once, when the outermost loading ends.
    if (wasLoading && !IsLoading()) NormalizeLoaded();
}

void TVelmarVektPanel::DoNotify(TVektControl* control, TVektNotify notify) {
    // The highlight forgets a destroyed control before the base passes the notice on.
    if (notify == fnDestroyed && control) THighlightAnimation::Instance().Forget(control);
    TVektPanel::DoNotify(control, notify);
}

bool TVelmarVektPanel::WantSpecialKey(uint16_t key) const {
    // The panel takes only the arrow keys, virtual key codes 37 to 40.
    return key >= 37 && key <= 40;
}

void TVelmarVektPanel::NormalizeLoaded() {
    // FLastRemoved counts the controls this pass frees.
    FLastRemoved = 0;
    TVektSchemes* schemes = Schemes();
    if (!schemes) return;
    // Walked backwards with a bounds check, since freeing controls can shrink the lists while they
    // are walked.
    for (int i = schemes->Count(); i-- > 0;)
        if (i < schemes->Count()) NormalizeChildren(schemes->Controls(i));
}

void TVelmarVektPanel::NormalizeChildren(TVektControl* parent) {
    for (int i = parent->Count(); i-- > 0;) {
        if (i >= parent->Count()) continue;
        TVektControl* control = parent->Controls(i);
        // Children come first, so a group whose children are all removed is empty by now and is
        // removed as well.
        NormalizeChildren(control);
        const int32_t w = control->Width();
        const int32_t h = control->Height();
        // A control with neither width nor height goes at once, before it gets an ID.
        bool remove = w == 0 && h == 0;
        if (!remove) {
            if (control->ID() == 0) {
                // The smallest free ID: taken from the pool and handed back, so that SetID
                // registers it as the control's own.
                uint32_t id = IdPool().NewId();
                if (id != 0) {
                    IdPool().Release(id);
                    control->SetID(id);
                }
            }
            // Every control with some size is made selectable, even one that the checks below then
            // remove.
            if (!control->Selectable()) control->SetSelectable(true);
            if (control->IsGroup() && control->Count() == 0)
                remove = true;
            else if (auto* text = dynamic_cast<TVektText*>(control); text && text->Text().empty())
                remove = true;
            else if ((w == 0 || h == 0) && !MayBeFlat(control))
                remove = true;
        }
        if (remove) {
            control->Free();
            ++FLastRemoved;
        }
    }
}

// --- THighlightAnimation ---

THighlightAnimation& THighlightAnimation::Instance() {
    // One animation serves the whole process, created on first use.
    static THighlightAnimation instance;
    return instance;
}

uint32_t THighlightAnimation::Now() const {
    // A set Clock replaces the system tick count.
    return Clock ? Clock() : GetTickCount();
}

void THighlightAnimation::SetTimer(bool enabled) {
    // Without a handler, the timer request has no effect.
    if (OnTimerEnabled) OnTimerEnabled(enabled);
}

void THighlightAnimation::Start(TVektControl* control, TVelmarVektPanel* panel) {
    // A running highlight is stopped first, which restores its control.
    if (Running()) Stop();
    if (!control) return;
    FControl = control;
    FPanel = panel;
    FStart = Now();
    FSavedTransparency = control->Transparency();
    // The state saved here is what Stop restores. The control is shown for the start even if it
    // was hidden.
    FSavedVisible = control->Visible();
    control->SetVisible(true);
    SetTimer(true);
}

bool THighlightAnimation::VisibleAt(uint32_t t) {
    // Ever shorter gaps: the flash quickens and ends shown.
    static constexpr uint32_t gaps[][2] = {
        {350, 600}, {900, 1150}, {1400, 1550}, {1650, 1750}, {1850, 1950}};
    for (const auto& gap : gaps)
        if (t >= gap[0] && t <= gap[1]) return false;
    return true;
}

void THighlightAnimation::Step() {
    if (!FControl) {
        SetTimer(false);
        return;
    }
    // Unsigned subtraction keeps the elapsed time right across a wrap of the tick counter.
    const uint32_t t = Now() - FStart;
    if (t > Duration) {
        Stop();
        return;
    }
    // A control that is not a monitor control is left as it is until Duration ends the highlight.
    if (!QueryControl<IMonitorControl>(FControl)) return;
    // From the first gap on the control is fully opaque; before that its own transparency shows.
    if (t > 349) FControl->SetTransparency(0);
    FControl->SetVisible(VisibleAt(t));
}

void THighlightAnimation::Stop() {
    // The fields are cleared first, so a Step or Forget reached while the control is being
    // restored finds nothing to do.
    TVektControl* control = FControl;
    TVelmarVektPanel* panel = FPanel;
    FControl = nullptr;
    FPanel = nullptr;
    SetTimer(false);
    if (!control) return;
    if (panel) panel->Invalidate();
    control->SetTransparency(FSavedTransparency);
    control->SetVisible(FSavedVisible);
}

void THighlightAnimation::Forget(TVektControl* control) {
    // If the control or any of its ancestors is destroyed, the highlight is dropped without
    // restoring anything on the control.
    for (TVektControl* c = FControl; c; c = c->Parent())
        if (c == control) {
            FControl = nullptr;
            FPanel = nullptr;
            SetTimer(false);
            return;
        }
}

void THighlightAnimation::ForgetPanel(TVelmarVektPanel* panel) {
    // Only the panel the highlight runs on stops it here.
    if (FPanel != panel) return;
    FControl = nullptr;
    FPanel = nullptr;
    SetTimer(false);
}
