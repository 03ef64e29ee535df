/*
 * A text control that acts as the plans' alarm button. On creation it moves to the "Buttons" layer
 * when one exists and takes fixed button looks. Its greyed state is forced off and never saved.
 * Click and hover act only while the panel is in run mode: Click hands the button to OnAlarmButton
 * under an hourglass, and SetHot shifts transparency by one step.
 */
#include "monitor/VektAlarmBtn.h"

#include "platform/Canvas.h"

void TVektAlarmBtn::Create(TVektPanel* panel, TVektLayer* layer, TVektControl* parent) {
    // The "Buttons" layer wins even over a layer the caller passed.
    if (panel && panel->Layers())
        if (TVektLayer* buttons = panel->Layers()->FindLayer(ButtonsLayerName)) layer = buttons;
    TVektText::Create(panel, layer, parent);
}

void TVektAlarmBtn::CreateProperties() {
    TVektText::CreateProperties();
    FSnoozeButtonProp = Props().Make<TBoolProp>("Snooze button");
    FAlarmTextProp = Props().Make<TStrProp>("Alarm text");
    FURLProp = Props().Make<TStrProp>("URL");
}

void TVektAlarmBtn::ControlCreate() {
    TVektText::ControlCreate();
    SetAutoSize(false);
    Pen()->SetPenStyle(psSolid);
    Pen()->SetColor(RGB(80, 80, 80));
    Pen()->SetWidth(2000);
    Brush()->SetMethod(bmHatch);
    Brush()->SetBrushStyle(bsSolid);
    Brush()->SetColor(clSilver);
    SetAlignment(TTextAlignment::Center);
    SetLayout(TTextLayout::Center);
    Font()->SetFontName("Tahoma");
    Font()->SetFontStyles(1 << fsBold);
    Font()->SetSize(15000);
    Font()->SetColor(clBtnText);
    Font()->SetCharset(kDefaultCharset);
    // A loaded button brings its own text: one saved without any must stay empty, so that the
    // clean-up after loading removes it.
    TVektPanel* panel = Panel();
    // Only a button made interactively gets the default caption; while loading, the saved text (or
    // its absence) stands.
    if (!(panel && panel->IsLoading())) SetText("New button");
    SetGrayed(false);
}

void TVektAlarmBtn::PropChanged(TCustomProp& prop) {
    TVektText::PropChanged(prop);
    // A greyed button would look as if it could not be pressed, which it always can.
    if (prop.Name() == "Grayed" && Grayed()) SetGrayed(false);
}

void TVektAlarmBtn::PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) {
    TVektText::PropStored(prop, subPropName, isStored);
    // Grayed is always false after PropChanged, so it is left out of storage.
    if (prop.Name() == "Grayed") isStored = false;
}

bool TVektAlarmBtn::RunMode() const {
    return Panel() && !Panel()->EditMode();
}

void TVektAlarmBtn::Click() {
    if (!RunMode()) return;
    // The scope puts the previous cursor back when Click returns or the hook throws.
    TScreenCursorScope busy(crHourGlass);
    OnAlarmButton(*this);
}

int TVektAlarmBtn::GetCursor() {
    return RunMode() ? crHandPoint : crDefault;
}

void TVektAlarmBtn::SetHot(bool hot) {
    // FHovered makes each enter and leave count once: transparency 30 goes to 50 while hot and
    // back to 30, however often SetHot(true) repeats.
    if (!RunMode() || hot == FHovered) return;
    SetTransparency(Transparency() + (hot ? HotTransparencyStep : -HotTransparencyStep));
    FHovered = hot;
}
