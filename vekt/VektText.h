#pragma once

// TVektText: a box that shows multi-line text inside its rectangle (the labels of the floor
// plans). Text is drawn by the platform's multi-line text drawing at the font size the zoom
// gives, or with Precise by TTextFormator (VektTextLayout.h), whose line breaks do not change
// with the zoom. The control can size itself to its text (AutoSize), scale its font with its
// height (AutoScaleFontSize, capped by MaxFontSize), turn its text (Angle) and draw it embossed
// (Grayed).
//
// Units: document units (1/1000 pixel at 100 %) for the control and its font height (negative:
// the character height); pixels for the rectangles the drawing engine takes.

#include <cstdint>
#include <memory>
#include <string>

#include "vekt/VektBox.h"
#include "vekt/VektTextLayout.h"

class TVektText : public TVektBox {
public:
    static constexpr const char* StaticClassName = "TVektText";
    const char* ClassName() const override { return StaticClassName; }

    void CreateProperties() override;
    void ControlCreate() override;
    void ControlDestroy() override;
    void ControlTranslate(const TTranslateInfo& info) override;
    TVektControl* CreateCurveControl() override { return nullptr; }
    void Paint(TCanvas& canvas, const TRect& paintRect) override;
    void PropBeforeChanged(TCustomProp& prop) override;
    void PropChanged(TCustomProp& prop) override;
    void PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) override;
    void PropReadOnly(TCustomProp& prop, bool& isReadOnly) override;
    TRect GetRefreshRect(int32_t refreshX, int32_t refreshY) override;
    int CursorInCreate() override { return 10; }

    // Draws the Text with the control's options into rect (pixels); with calcOnly measures
    // instead: rect's Right and Bottom become the text's size (document units unscaled).
    virtual void DrawTextTo(TCanvas& canvas, TRect& rect, bool scaled, bool calcOnly);

    // The drawing engine with every option given. width: design units of the precise layout
    // (0: the box's width).
    struct TDrawOptions {
        int32_t Width = 0;
        bool PreciseJustify = false;
        bool Precise = false;
        bool WordWrap = false;
        TTextLayout Layout = TTextLayout::Top;
        TTextAlignment Alignment = TTextAlignment::LeftJustify;
        bool Scaled = true;
        bool CalcOnly = false;
    };
    void DrawTextEx(TCanvas& canvas, TRect& rect, const std::string& text,
                    const TDrawOptions& options);
    // Sizes the control to its text while AutoSize is on (and Angle is 0).
    void UpdateAutoSize();
    // The text's size unscaled, document units.
    void MeasureText(int32_t& width, int32_t& height);

    bool AutoSize() const { return FAutoSizeProp->GetValue(); }
    void SetAutoSize(bool value) { FAutoSizeProp->SetValue(value); }
    // The lines joined by CR LF.
    std::string Text() const { return FTextProp->Text(); }
    void SetText(std::string_view text) { FTextProp->SetText(text); }
    TFontProp* Font() const { return FFontProp; }
    bool WordWrap() const { return FWordWrapProp->GetValue(); }
    void SetWordWrap(bool value) { FWordWrapProp->SetValue(value); }
    bool Grayed() const { return FGrayedProp->GetValue(); }
    void SetGrayed(bool value) { FGrayedProp->SetValue(value); }
    int32_t Angle() const { return FAngleProp->GetValue(); }
    void SetAngle(int32_t value) { FAngleProp->SetValue(value); }
    TTextAlignment Alignment() const;
    void SetAlignment(TTextAlignment value) { FAlignmentProp->SetEnumIndex(int(value)); }
    TTextLayout Layout() const;
    void SetLayout(TTextLayout value) { FLayoutProp->SetEnumIndex(int(value)); }
    bool Precise() const { return FPreciseProp->GetValue(); }
    void SetPrecise(bool value) { FPreciseProp->SetValue(value); }
    bool PreciseJustify() const { return FPreciseJustifyProp->GetValue(); }
    void SetPreciseJustify(bool value) { FPreciseJustifyProp->SetValue(value); }
    bool AutoScaleFontSize() const { return FAutoScaleFontSizeProp->GetValue(); }
    void SetAutoScaleFontSize(bool value) { FAutoScaleFontSizeProp->SetValue(value); }
    int32_t MaxFontSize() const { return FMaxFontSizeProp->GetValue(); }
    void SetMaxFontSize(int32_t value) { FMaxFontSizeProp->SetValue(value); }
    TStrListProp* PropText() const { return FTextProp; }

private:
    int32_t PanelScale() const;
    // Clips canvas to the text's box at rect (pixels) unless the text may overflow it.
    void ClipToBox(TCanvas& canvas, const TRect& rect, int32_t scale);
    void ApplyAutoScaleFontSize(TCustomProp& prop);

    TBoolProp* FAutoSizeProp = nullptr;
    TStrListProp* FTextProp = nullptr;
    TFontProp* FFontProp = nullptr;
    TBoolProp* FWordWrapProp = nullptr;
    TBoolProp* FGrayedProp = nullptr;
    TIntProp* FAngleProp = nullptr;
    TEnumProp* FAlignmentProp = nullptr;
    TEnumProp* FLayoutProp = nullptr;
    TBoolProp* FPreciseProp = nullptr;
    TBoolProp* FPreciseJustifyProp = nullptr;
    TBoolProp* FAutoScaleFontSizeProp = nullptr;
    TIntProp* FMaxFontSizeProp = nullptr;

    std::unique_ptr<TTextFormator> FFormator;
    TRect FTextExtent;            // relative to the control, document units
    int32_t FTextExtentScale = 0; // the scale it was measured at; 0: not measured
    bool FUpdating = false;       // UpdateAutoSize or the font scaling changes the control
    bool FWidthLocked = false;    // AutoSize follows the text's width
    bool FHeightLocked = false;   // AutoSize follows the text's height
    int32_t FSizeBefore = 0;      // the side a size change started from
};
