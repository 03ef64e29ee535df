/*
 * Draws a light client as a coloured square and keeps its hint and reported state in step with the
 * client's status flags. TVektLightClient adds a link property. Object changes and edit-mode
 * switches on the link call UpdateFromObject, which feeds the flags to SetStatusFlags.
 * SetStatusFlags in turn starts or stops blinking through the shared blinker thread and repaints.
 * Blinking toggles the AlarmFrame property every BlinkPeriod, and BrushColor reads that property.
 */
#include "monitor/VektLightClient.h"

#include <cmath>

#include "Shared/Source/MonCommon2.h"
#include "monitor/Blinker.h"
#include "platform/SysUtils.h"
#include "resources/ResourceStrings.h"

// Precedence is not in use, then triggered, then alarm. Example: alarm without connected gives
// "<alarm>, <no connection>"; connected alone gives the connected text.
std::string LightClientStatusText(uint8_t flags) {
    std::string text;
    if (flags & lcfNotInUse)
        text = LoadResString(rsLightClientNotInUse);
    else if (flags & lcfTriggered)
        text = LoadResString(rsLightClientTriggered);
    else if (flags & lcfAlarm)
        text = LoadResString(rsLightClientAlarm);
    if (!(flags & lcfConnected))
        text = text.empty() ? std::string(LoadResString(rsNoConnection))
                            : text + ", " + LoadResString(rsNoConnection);
    if (text.empty()) text = LoadResString(rsConnected);
    return text;
}

// --- TCustomVektLightClient ---

void TCustomVektLightClient::Create(TVektPanel* panel, TVektLayer* layer, TVektControl* parent) {
    // The own layer is used only when the caller named none, unlike the alarm button.
    if (!layer && panel && panel->Layers())
        if (TVektLayer* own = panel->Layers()->FindLayer(LayerName)) layer = own;
    TVektControl::Create(panel, layer, parent);
}

void TCustomVektLightClient::CreateProperties() {
    TVektControl::CreateProperties();
    // A colour change keeps the area: one repaint after it is enough (PropChanged), where the
    // engine would invalidate before and after.
    FAlarmFrameProp = Props().Make<TBoolProp>("AlarmFrame", propNotStored | propNoRepaint);
    FAlarmFrameProp->SuppressHistory = true;
    // The hint is made from the client's state; a stored one would only be replaced.
    FHintProp = static_cast<TStrListProp*>(Props().ByName("Hint"));
    AddStyle(FHintProp, propNotStored);
    FHintProp->SuppressHistory = true;
}

void TCustomVektLightClient::ControlCreate() {
    // Flags are cleared before the base setup so anything it triggers sees "nothing known".
    FStatusFlags = 0;
    TVektControl::ControlCreate();
    // Outside edit mode the square stays hidden until UpdateFromObject finds a bound object.
    SetVisible(Panel() && Panel()->EditMode());
    SetTransparencyMode(tmNever);
    SetWidth(DefaultSize);
    SetHeight(DefaultSize);
}

void TCustomVektLightClient::ControlDestroy() {
    // Unregisters so the blinker stops calling BlinkTick with a pointer to a destroyed control.
    if (FBlinking && TBlinkerThread::HasBlinker()) TBlinkerThread::Blinker().Unregister(this);
    FBlinking = false;
    TVektControl::ControlDestroy();
}

void TCustomVektLightClient::PropChanged(TCustomProp& prop) {
    TVektControl::PropChanged(prop);
    // Keeps the square: setting the other side re-enters PropChanged, where both sides are now
    // equal, so the recursion stops after one step.
    if (&prop == PropWidth() && Height() != Width())
        SetHeight(Width());
    else if (&prop == PropHeight() && Width() != Height())
        SetWidth(Height());
    else if (&prop == FAlarmFrameProp)
        Invalidate();
}

TColor TCustomVektLightClient::BrushColor() const {
    // Red appears only in the frame phase of a triggered client; the other phase shows the steady
    // green or yellow, which makes the blink.
    if (FStatusFlags == 0 || (FStatusFlags & lcfNotInUse)) return clSilver;
    const TColor steady = (FStatusFlags & lcfConnected) ? clGreen : clYellow;
    if ((FStatusFlags & lcfTriggered) && AlarmFrame()) return clRed;
    return steady;
}

TColor TCustomVektLightClient::PenColor() const {
    // Red pen only for alarm without triggered; alarm plus triggered keeps a black pen and blinks
    // the fill instead.
    return (FStatusFlags & (lcfAlarm | lcfTriggered)) == lcfAlarm ? clRed : clBlack;
}

void TCustomVektLightClient::Paint(TCanvas& canvas, const TRect& paintRect) {
    TPen pen;
    pen.Color = PenColor();
    pen.Style = psInsideFrame;
    // The frame is a tenth of the width, rounded: a 16-pixel square gets 1.6, rounded to 2.
    pen.Width = static_cast<int32_t>(std::nearbyint(paintRect.Width() / 10.0));
    canvas.SetPen(pen);
    canvas.SetBrush(TBrush{BrushColor(), bsSolid, nullptr});
    canvas.Rectangle(paintRect);
}

void TCustomVektLightClient::SetTriggered(bool triggered) {
    if (triggered == FTriggered) return;
    FTriggered = triggered;
    if (triggered) {
        // In edit mode the triggered state is remembered but nothing blinks.
        if (Panel() && !Panel()->EditMode()) {
            TBlinkerThread::Blinker().Register(this, BlinkPeriod, &BlinkTick, this);
            FBlinking = true;
        }
    } else {
        StopBlinking();
    }
}

void TCustomVektLightClient::StopBlinking() {
    if (FBlinking) {
        FBlinking = false;
        if (TBlinkerThread::HasBlinker()) TBlinkerThread::Blinker().Unregister(this);
    }
    // Clearing the frame returns the fill to its steady colour even when no blink was running.
    FAlarmFrameProp->SetValue(false);
}

void TCustomVektLightClient::ToggleFrame() {
    FAlarmFrameProp->SetValue(!AlarmFrame());
}

void TCustomVektLightClient::BlinkTick(void* context) {
    static_cast<TCustomVektLightClient*>(context)->ToggleFrame();
}

void TCustomVektLightClient::SetStatusFlags(uint8_t flags) {
    if (flags == FStatusFlags) return;
    FStatusFlags = flags;
    SetTriggered(flags & lcfTriggered);
    const std::string text = LightClientStatusText(flags);
    SetHintText(Format("%s (%s)", Name().c_str(), text.c_str()));
    Invalidate();
    // Several flag sets share one text (triggered with or without alarm), so a change between them
    // repaints but reports nothing new.
    if (text != FStatusText) {
        FStatusText = text;
        ReportDisplayState(*this, ReportedId(), text);
    }
}

void TCustomVektLightClient::SetHintText(const std::string& text) {
    if (FHintProp->Text() != text) FHintProp->SetText(text);
}

// --- TVektLightClient ---

void TVektLightClient::CreateProperties() {
    TCustomVektLightClient::CreateProperties();
    // The link accepts the object class in force when the properties are made; both callbacks
    // route back through the context pointer to this control.
    FLinkProp = Props().Make<TVektLinkProp>("Link");
    FLinkProp->SetObjectClass(MonitorObjectClass(mokLightClient));
    FLinkProp->ObjectChangedContext = this;
    FLinkProp->OnObjectChanged = [](void* context, int) {
        static_cast<TVektLightClient*>(context)->UpdateFromObject();
    };
    FLinkProp->EditModeChangedContext = this;
    FLinkProp->OnEditModeChanged = [](void* context, int) {
        static_cast<TVektLightClient*>(context)->EditModeChanged();
    };
    // Reported to whoever asks; the light client has no named states.
    FStateProp = Props().Make<TVektStateProp>("State");
}

void TVektLightClient::ControlCreate() {
    // The link learns its control (and registers with the panel) before the base setup; id -1
    // means unbound.
    FLinkProp->SetControl(this);
    FLinkProp->SetLinkId(-1);
    TCustomVektLightClient::ControlCreate();
}

void TVektLightClient::GetObjectList(std::vector<std::string>& lines) {
    lines = MonitorObjectList(mokLightClient);
}

int TVektLightClient::GetObjectIndex() {
    return IndexOfObjectId(MonitorObjectList(mokLightClient), FLinkProp->LinkId());
}

void TVektLightClient::UpdateFromObject() {
    const bool editMode = Panel() && Panel()->EditMode();
    auto* client = dynamic_cast<TLightClient*>(FLinkProp->LinkedObject());
    SetVisible(editMode || client);
    if (editMode) return;
    // Without a server connection or without a bound object the flags become 0: silver square, "no
    // connection" hint.
    SetStatusFlags(IsClientConnected() && client ? client->StatusFlags() : 0);
    // The detail hint overrides the state hint; SetStatusFlags rewrites the hint only when the
    // flags change, so FDetailShown is what restores it.
    if (client && !client->DetailText().empty()) {
        SetHintText(client->Name() + " (" + client->DetailText() + ")");
        FDetailShown = true;
    } else if (FDetailShown) {
        // The detail is gone: the hint says the state again rather than a detail that no
        // longer holds, even when the flags stayed the same.
        FDetailShown = false;
        SetHintText(
            Format("%s (%s)", Name().c_str(), LightClientStatusText(StatusFlags()).c_str()));
    }
}

void TVektLightClient::EditModeChanged() {
    // Entering edit mode zeroes the flags first, which stops blinking and reports the change
    // before the square is made visible.
    if (Panel() && Panel()->EditMode()) SetStatusFlags(0);
    UpdateFromObject();
}

TRegion TVektLightClient::CreateShapeRegion(const TRect& rect) {
    return TRegion(rect);
}
