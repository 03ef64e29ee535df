#pragma once

// TVektPicture: a control that shows an image (bitmap, icon, metafile or JPEG) stretched over
// its rectangle, or one frame of a grid of frames in it (the state pictures of the monitoring
// displays). With the picture's FastBuffer the control always paints through an alpha buffer
// and copies the image from the picture's pre-rendered cache into it.
//
// Pictures come from documents: one that cannot be read is reported to the panel's
// OnPropLoadError (the load fails without one), and one that cannot be drawn paints like a
// control without a picture: nothing, or the placeholder in edit mode.

#include <cstdint>

#include "vekt/VektBase.h"
#include "vekt/VektProps.Picture.h"

class TVektPicture : public TVektControl {
public:
    static constexpr const char* StaticClassName = "TVektPicture";
    const char* ClassName() const override { return StaticClassName; }

    void CreateProperties() override;
    void ControlCreate() override;
    int CursorInCreate() override { return 11; }
    // In edit mode the whole rectangle; otherwise only a picture that is not empty is hit.
    bool IsPointInside(int32_t x, int32_t y) override;
    void Paint(TCanvas& canvas, const TRect& paintRect) override;
    void PaintAll(TCanvas& canvas, int32_t paintX, int32_t paintY) override;
    void PropChanged(TCustomProp& prop) override;
    void PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) override;
    // Width and Height follow the picture while AutoSize is on.
    void PropReadOnly(TCustomProp& prop, bool& isReadOnly) override;
    // Nine points on the last pixel inside the rectangle: the corners clockwise from the
    // top-left with the middles of the sides between them, then the centre. Relative to the
    // control, document units.
    bool GetDefaultLinkPoint(int index, TPoint& point) override;
    int GetDefaultLinkPointCount() override { return 9; }

    bool AutoSize() const { return FAutoSizeProp->GetValue(); }
    void SetAutoSize(bool value) { FAutoSizeProp->SetValue(value); }
    TPictureProp* Picture() const { return FPictureProp; }
    // A negative index shows the whole picture.
    int32_t FrameIndex() const { return FFrameIndexProp->GetValue(); }
    void SetFrameIndex(int32_t value) { FFrameIndexProp->SetValue(value); }
    TBoolProp* PropAutoSize() const { return FAutoSizeProp; }
    TIntProp* PropFrameIndex() const { return FFrameIndexProp; }

private:
    // Sizes the control to one frame, a pixel to 1000 units; an empty frame changes nothing.
    void FitToFrame();
    // What edit mode shows for a control without a drawable picture, so that it can be found.
    void PaintPlaceholder(TCanvas& canvas, const TRect& paintRect);

    TBoolProp* FAutoSizeProp = nullptr;
    TPictureProp* FPictureProp = nullptr;
    TIntProp* FFrameIndexProp = nullptr;
    bool FFitting = false; // FitToFrame changes Width and Height past the AutoSize lock
};
