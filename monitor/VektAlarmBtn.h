#pragma once

// The alarm button of the plans: a text button that, pressed in run mode, hands itself to the
// program (OnAlarmButton), which raises the alarm the button names or snoozes the one sounding.
// In edit mode it is an ordinary text box. It never shows greyed. User-interface thread.

#include <string>

#include "monitor/MonitorControls.h"
#include "vekt/VektText.h"

class TVektAlarmBtn : public TVektText, public IControlClick, public IControlHover {
public:
    static constexpr const char* StaticClassName = "TVektAlarmBtn";
    // The layer a button made on a panel goes to, when the panel has one of that name.
    static constexpr const char* ButtonsLayerName = "Buttons";
    // How much more transparent a button shows while the mouse is over it.
    static constexpr int32_t HotTransparencyStep = 20;

    const char* ClassName() const override { return StaticClassName; }

    void Create(TVektPanel* panel, TVektLayer* layer, TVektControl* parent) override;
    void CreateProperties() override;
    void ControlCreate() override;
    void PropChanged(TCustomProp& prop) override;
    void PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) override;

    // IControlClick: in run mode, calls the program's hook with the hourglass showing; the
    // cursor comes back also when the hook fails, whose error passes on.
    void Click() override;
    // IControlHover: the hand in run mode, the default cursor in edit mode.
    int GetCursor() override;
    // Run mode only: the button lightens while hot and darkens back when left.
    void SetHot(bool hot) override;

    // The button snoozes the sounding alarm instead of raising one.
    bool SnoozeButton() const { return FSnoozeButtonProp->GetValue(); }
    void SetSnoozeButton(bool value) { FSnoozeButtonProp->SetValue(value); }
    std::string AlarmText() const { return FAlarmTextProp->GetValue(); }
    void SetAlarmText(const std::string& value) { FAlarmTextProp->SetValue(value); }
    // An address the program appends to the alarm text, after "=", when it is not empty.
    std::string URL() const { return FURLProp->GetValue(); }
    void SetURL(const std::string& value) { FURLProp->SetValue(value); }
    bool Hovered() const { return FHovered; }

private:
    bool RunMode() const;

    TBoolProp* FSnoozeButtonProp = nullptr;
    TStrProp* FAlarmTextProp = nullptr;
    TStrProp* FURLProp = nullptr;
    bool FHovered = false;
};
