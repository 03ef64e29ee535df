/*
 * Maps an alarm-panel zone's status bits to a display state, a hint text and a fill colour, and
 * drives the zone circle on the plan with them. The link property's callbacks call
 * UpdateFromObject. In run mode, with the server and the panel in contact, it derives the state,
 * rewrites the hint and sets the State property. PropChanged then resets the frame index, starts
 * or stops blinking and reports the state. While blinking, the blinker's ticks toggle only the
 * frame index that Paint reads, so State stays what the zone reports.
 */
#include "monitor/VektZone.h"

#include <cmath>
#include <ctime>

#include "Shared/Source/Debug.h"
#include "Shared/Source/ParadoxCommon.h"
#include "monitor/Blinker.h"
#include "platform/SysUtils.h"
#include "resources/ResourceStrings.h"

namespace {

// The names of the display states, in TZoneDisplayState order.
constexpr TResStringId kStateNames[] = {rsZoneUnknown, rsZoneOpen,     rsZoneTamper,
                                        rsZoneClosed,  rsZoneBypassed, rsZoneAlarm};

// The bits that name the zone's state in its hint, most telling first, and their texts.
struct TStateText {
    uint16_t Bit;
    TResStringId Text;
};
// Order matters: ZoneStateText takes the first entry whose bit is set, so a zone that is both in
// tamper and open reads as tamper.
constexpr TStateText kStateTexts[] = {
    {zsUnknown2, rsZoneUnknown2},
    {zsTamper, rsZoneTamperEol},
    {zsAlarmInMemory, rsZoneAlarmInMemory},
    {zsAlarm, rsZoneAlarm},
    {zsEntryDelay, rsZoneEntryDelay},
    {zsIntellizoneDelay, rsZoneIntellizoneDelay},
    {zsBypassed, rsZoneBypassed},
    {zsShutDown, rsZoneShutDown},
    {zsTransmissionDelay, rsZoneTransmissionDelay},
    {zsSupervisionTrouble, rsZoneSupervisionTrouble},
    {zsOpen, rsZoneOpen},
};

// A bypass end as the operator reads it. The server sends a date (days since 1899-12-30, local
// time) and the plain variant text of one is a bare day count, so a date is written out as
// day.month.year and the time of day unless it is midnight; anything else as its own text.
std::string BypassUntilText(const TVariant& value) {
    // Anything that is not a date, including empty or text values, falls back to its own text.
    if (value.VarType() != varDate) return value.AsString();
    const double days = value.AsDouble();
    // Years 1 to 9999, as the server's dates go.
    if (!std::isfinite(days) || days < -693593.0 || days >= 2958466.0) return value.AsString();
    // 25569 days separate the server's day zero from the 1970 day zero, so this gives whole
    // seconds since 1970. A fraction of .75 of a day, for example, leaves 64800 seconds as the
    // time of day.
    int64_t seconds = std::llround(days * 86400.0) - int64_t(25569) * 86400;
    // Floors toward the earlier day for negative counts: seconds -1 gives day -1 and a time of day
    // of 86399, written 23:59:59, where plain division would give day 0 and a negative time.
    int64_t day = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    int64_t timeOfDay = seconds - day * 86400;
    // Civil date of a day count since 1970-01-01.
    int64_t z = day + 719468;
    // era counts 400-year cycles of 146097 days, floored for negative z in the same way.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    // Months are counted from March, so mp 10 and 11 are January and February, which fall in the
    // next year (the +1 below).
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    std::string text = Format("%d.%d.%d", int(d), int(m), int(y));
    // Midnight shows as the date alone.
    if (timeOfDay != 0)
        text += Format(" %d:%02d:%02d", int(timeOfDay / 3600), int(timeOfDay / 60 % 60),
                       int(timeOfDay % 60));
    return text;
}

} // namespace

// One state wins, in priority order: alarm, then bypassed, then tamper, then open. With none of
// those four bits set the result is closed, never unknown; the caller decides unknown from the
// connection.
TZoneDisplayState ZoneDisplayStateOf(uint16_t zoneState) {
    if (zoneState & zsAlarm) return zdsAlarm;
    if (zoneState & zsBypassed) return zdsBypassed;
    if (zoneState & zsTamper) return zdsTamper;
    if (zoneState & zsOpen) return zdsOpen;
    return zdsClosed;
}

// Gives closed when none of the listed bits is set, for example for a state of 0.
std::string ZoneStateText(uint16_t zoneState) {
    for (const TStateText& entry : kStateTexts)
        if (zoneState & entry.Bit) return LoadResString(entry.Text);
    return LoadResString(rsZoneClosed);
}

// Indexes are TZoneDisplayState values; unknown and anything out of range are silver. alarmMemory
// changes only closed, from green to fuchsia.
TColor ZoneFrameColor(int frameIndex, bool alarmMemory) {
    switch (frameIndex) {
    case zdsOpen:
    case zdsTamper:
    case zdsAlarm: return clRed;
    case zdsClosed: return alarmMemory ? clFuchsia : clGreen;
    case zdsBypassed: return clYellow;
    default: return clSilver;
    }
}

// --- TVektZone ---

void TVektZone::Create(TVektPanel* panel, TVektLayer* layer, TVektControl* parent) {
    // An explicit layer wins. Otherwise a zone put on a panel goes to the zones layer when it
    // exists, and to whatever the base chooses when it does not.
    if (!layer && panel && panel->Layers())
        if (TVektLayer* zones = panel->Layers()->FindLayer(LayerName)) layer = zones;
    TVektControl::Create(panel, layer, parent);
}

void TVektZone::CreateProperties() {
    TVektControl::CreateProperties();
    // The hint is made from the zone's state; a stored one would only be replaced.
    FHintProp = static_cast<TStrListProp*>(Props().ByName("Hint"));
    AddStyle(FHintProp, propNotStored);
    // Each state update rewrites the hint, so its changes stay out of the undo history.
    FHintProp->SuppressHistory = true;

    // A colour change keeps the area: one repaint after it is enough (PropChanged), where the
    // engine would invalidate before and after. Blinking zones make many of them.
    FFrameIndexProp = Props().Make<TIntProp>("FrameIndex", propNotStored | propNoRepaint);
    FFrameIndexProp->SuppressHistory = true;
    FLinkProp = Props().Make<TVektLinkProp>("Link");
    FLinkProp->SetObjectClass(MonitorObjectClass(mokZone));
    // Both callbacks get this control back as their context; their integer argument is not used.
    FLinkProp->ObjectChangedContext = this;
    FLinkProp->OnObjectChanged = [](void* context, int) {
        static_cast<TVektZone*>(context)->UpdateFromObject();
    };
    FLinkProp->EditModeChangedContext = this;
    FLinkProp->OnEditModeChanged = [](void* context, int) {
        static_cast<TVektZone*>(context)->EditModeChanged();
    };
    FStateProp = Props().Make<TVektStateProp>("State", propNotStored | propNoRepaint);
    FStateProp->SuppressHistory = true;
    // The items are added in TZoneDisplayState order, so the enum index read from State is a
    // display state.
    for (TResStringId name : kStateNames)
        FStateProp->AddItem(LoadResString(name));
}

void TVektZone::ControlCreate() {
    FLinkProp->SetControl(this);
    // A new zone is unbound (-1) and unknown before the base creation runs.
    FLinkProp->SetLinkId(-1);
    FStateProp->SetEnumIndex(zdsUnknown);
    TVektControl::ControlCreate();
    // In run mode a new zone stays hidden until UpdateFromObject finds its linked zone.
    SetVisible(Panel() && Panel()->EditMode());
    SetTransparencyMode(tmNever);
    SetWidth(DefaultSize);
    SetHeight(DefaultSize);
}

void TVektZone::ControlDestroy() {
    if (FBlinking && TBlinkerThread::HasBlinker()) TBlinkerThread::Blinker().Unregister(this);
    FBlinking = false;
    TVektControl::ControlDestroy();
}

void TVektZone::PropChanged(TCustomProp& prop) {
    TVektControl::PropChanged(prop);
    // Keeps the control square: setting the other side raises PropChanged again, where the sides
    // are now equal and nothing more happens.
    if (&prop == PropWidth() && Height() != Width())
        SetHeight(Width());
    else if (&prop == PropHeight() && Width() != Height())
        SetWidth(Height());
    else if (&prop == FFrameIndexProp)
        Invalidate();
    else if (&prop == FStateProp) {
        // A new state restarts the frame from the state itself, ending any blink phase.
        FFrameIndexProp->SetValue(State());
        const bool blinks = State() == zdsTamper || State() == zdsAlarm;
        // Tamper and alarm blink only in run mode. In edit mode, and in any other state,
        // StopBlinking leaves the frame index on the state.
        if (blinks && !(Panel() && Panel()->EditMode()))
            StartBlinking();
        else
            StopBlinking();
        Invalidate();
        ReportDisplayState(*this, FLinkProp->LinkId(), FStateProp->Current());
    }
}

void TVektZone::PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) {
    // The layer is stored only when the zone is off the zones layer, since Create puts it there
    // anyway; with no panel it is not stored.
    if (&prop == PropLayer())
        isStored = Panel() && !(Layer() && Layer()->Name() == LayerName);
    else
        TVektControl::PropStored(prop, subPropName, isStored);
}

void TVektZone::Paint(TCanvas& canvas, const TRect& paintRect) {
    TRect r = paintRect;
    // The circle sits in the largest square at the rectangle's top left. Its pen is a tenth of the
    // rectangle's width, drawn inside the frame: 2 pixels for a 20-pixel rectangle.
    const int32_t side = std::min(r.Width(), r.Height());
    r.Right = r.Left + side;
    r.Bottom = r.Top + side;
    TPen pen;
    pen.Color = clBlack;
    pen.Style = psInsideFrame;
    pen.Width = static_cast<int32_t>(std::nearbyint(paintRect.Width() / 10.0));
    canvas.SetPen(pen);
    // The fuchsia of alarm memory needs the state itself to be closed, so a blinking alarm's
    // closed phase stays green.
    canvas.SetBrush(TBrush{ZoneFrameColor(FrameIndex(), State() == zdsClosed && FAlarmMemory),
                           bsSolid, nullptr});
    canvas.Ellipse(r);
}

// --- IMonitorControl ---

void TVektZone::GetObjectList(std::vector<std::string>& lines) {
    lines = MonitorObjectList(mokZone);
}

int TVektZone::GetObjectIndex() {
    return IndexOfObjectId(MonitorObjectList(mokZone), FLinkProp->LinkId());
}

void TVektZone::UpdateFromObject() {
    const bool editMode = Panel() && Panel()->EditMode();
    auto* zone = dynamic_cast<TParadoxZone*>(FLinkProp->LinkedObject());
    // In run mode a zone shows only while its link resolves to a zone object.
    SetVisible(editMode || zone);
    const bool hadAlarmMemory = FAlarmMemory;
    // Alarm memory is cleared on every call and set again only when the state is known. Edit mode
    // leaves the state as EditModeChanged put it.
    FAlarmMemory = false;
    if (editMode) return;

    TZoneDisplayState state = zdsUnknown;
    if (IsClientConnected() && zone && zone->Panel() &&
        zone->Panel()->ConnectionState() >= PanelInContact && zone->Panel()->ZoneStatusEnabled()) {
        state = ZoneDisplayStateOf(zone->ZoneState());
        FAlarmMemory = zone->ZoneState() & zsAlarmInMemory;
        // Alarm memory changes the colour without changing State, so the repaint is asked for
        // here.
        if (FAlarmMemory != hadAlarmMemory) Invalidate();
    }

    std::string text = LoadResString(rsZoneUnknown);
    std::string extra;
    if (state != zdsUnknown) {
        const uint16_t bits = zone->ZoneState();
        text = ZoneStateText(bits);
        // The bypass end and reason are added only when bypassed is the text the hint shows, not
        // when a stronger bit such as alarm is set as well.
        const bool bypassNamed = text == LoadResString(rsZoneBypassed);
        if (bypassNamed && !zone->BypassUntil().IsEmptyOrNull())
            text += std::string(" ") + LoadResString(rsZoneBypassUntil) + " " +
                    BypassUntilText(zone->BypassUntil());
        if (bypassNamed && !zone->BypassReason().empty())
            extra = std::string(" \r\n") + LoadResString(rsZoneBypassReason) + " " +
                    zone->BypassReason();
    }
    // The result is the name, the state text in brackets, and then the bypass reason on a line of
    // its own when there is one.
    SetHintText(Format("%s (%s)%s", Name().c_str(), text.c_str(), extra.c_str()));

    // The hint is kept current even when the state stays the same. SetState raises PropChanged,
    // which handles blinking and reporting.
    if (state == State()) return;
    SetState(state);
    // The view moves only on a change into tamper or alarm, not on every update while that state
    // lasts.
    if ((state == zdsTamper || state == zdsAlarm) && PlansFollowZoneAlarms(Panel())) {
        DebugLogFmt("Showing zone %s", Name().c_str());
        ShowOnPlan(*this);
    }
}

void TVektZone::EditModeChanged() {
    // Setting unknown first goes through PropChanged, which stops blinking because the panel is
    // now in edit mode.
    if (Panel() && Panel()->EditMode()) SetState(zdsUnknown);
    UpdateFromObject();
}

TRegion TVektZone::CreateShapeRegion(const TRect& rect) {
    return TRegion::Ellipse(rect);
}

// --- Blinking ---

void TVektZone::ToggleFrame() {
    // From any other frame, tamper included, the next frame is alarm; after that it alternates
    // between closed and alarm.
    FFrameIndexProp->SetValue(FrameIndex() == zdsAlarm ? zdsClosed : zdsAlarm);
}

void TVektZone::BlinkTick(void* context) {
    static_cast<TVektZone*>(context)->ToggleFrame();
}

void TVektZone::StartBlinking() {
    // Ticks come back through BlinkTick, with this control as the context, every 350 ms.
    TBlinkerThread::Blinker().Register(this, BlinkPeriod, &BlinkTick, this);
    FBlinking = true;
}

void TVektZone::StopBlinking() {
    if (FBlinking) {
        FBlinking = false;
        // Unregisters only if the blinker still exists.
        if (TBlinkerThread::HasBlinker()) TBlinkerThread::Blinker().Unregister(this);
    }
    // Runs even when the zone was not blinking, so the painted colour always returns to the state.
    FFrameIndexProp->SetValue(State());
}

void TVektZone::SetHintText(const std::string& text) {
    // Unchanged text is not written again, so no change notification follows.
    if (FHintProp->Text() != text) FHintProp->SetText(text);
}
