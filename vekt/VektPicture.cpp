// TVektPicture: properties, painting through the picture's cache or the canvas, AutoSize and
// hit testing.
#include "vekt/VektPicture.h"

#include "platform/Canvas.h"
#include "platform/UpdateScope.h"

void TVektPicture::CreateProperties() {
    TVektControl::CreateProperties();
    FAutoSizeProp = Props().Make<TBoolProp>("AutoSize");
    FPictureProp = Props().Make<TPictureProp>("Picture");
    FFrameIndexProp = Props().Make<TIntProp>("FrameIndex");
    // Called by the picture from inside its handler of the failure, so `throw;` passes the
    // failure on as it came when nobody on the panel takes it.
    FPictureProp->OnLoadError = [this](TPictureProp& picture, const Exception& error) {
        TVektPanel* panel = Panel();
        if (!panel || !panel->OnPropLoadError) throw;
        panel->OnPropLoadError(picture, error);
    };
}

void TVektPicture::ControlCreate() {
    SetWidth(1);
    SetHeight(1);
    TVektControl::ControlCreate();
    SetVisible(true);
}

bool TVektPicture::IsPointInside(int32_t x, int32_t y) {
    TVektPanel* panel = Panel();
    // Outside edit mode, or without a panel, an empty picture is never hit; every other case
    // leaves the test to the control's rectangle.
    if (!(panel && panel->EditMode()) && FPictureProp->Empty()) return false;
    return TVektControl::IsPointInside(x, y);
}

void TVektPicture::Paint(TCanvas& canvas, const TRect& paintRect) {
    TVektPanel* panel = Panel();
    bool drawn = false;
    if (!FPictureProp->Empty()) {
        // The picture is masked when the panel draws bitmaps transparent or this control has any
        // transparency; Draw reports false when it could not draw, which falls through to the
        // placeholder.
        bool useMask = (panel && panel->BitmapTransparency()) || Transparency() > 0;
        drawn = FPictureProp->Draw(canvas, paintRect, FAlphaBuffer, useMask, FrameIndex());
    }
    // The placeholder never appears outside edit mode or in an export, so there a control without
    // a drawable picture paints nothing.
    if (!drawn && panel && panel->EditMode() && !panel->IsExporting())
        PaintPlaceholder(canvas, paintRect);
}

void TVektPicture::PaintPlaceholder(TCanvas& canvas, const TRect& paintRect) {
    // Normalized lets a rectangle given with swapped corners paint the same; an empty one paints
    // nothing.
    TRect rect = paintRect.Normalized();
    if (rect.IsEmpty()) return;
    int saved = canvas.SaveState();
    canvas.SetPen(TPen{clGray, 1, psDot});
    canvas.SetBrush(TBrush{clWhite, bsClear, nullptr});
    canvas.Rectangle(rect);
    canvas.MoveTo(rect.Left, rect.Top);
    canvas.LineTo(rect.Right - 1, rect.Bottom - 1);
    canvas.MoveTo(rect.Left, rect.Bottom - 1);
    canvas.LineTo(rect.Right - 1, rect.Top);
    canvas.RestoreState(saved);
}

void TVektPicture::PaintAll(TCanvas& canvas, int32_t paintX, int32_t paintY) {
    // The cache is copied into the pixels of an alpha buffer, so a fast-buffered picture needs
    // one even when it is opaque.
    SetTransparencyMode(FPictureProp->FastBuffer() ? tmBuffered : tmAuto);
    TVektControl::PaintAll(canvas, paintX, paintY);
}

void TVektPicture::FitToFrame() {
    TSize frame = FPictureProp->GetFrameSize();
    // A frame of 32 x 24 pixels gives Width 32000 and Height 24000; a frame without a size leaves
    // the control as it is.
    if (frame.Width <= 0 || frame.Height <= 0) return;
    // While these scopes live, FFitting lets PropReadOnly pass Width and Height, and both changes
    // sit between BeginUpdate and EndUpdate.
    TFlagScope fitting(FFitting);
    TUpdateScope update(*this, &TVektControl::BeginUpdate, &TVektControl::EndUpdate);
    SetWidth(frame.Width * 1000);
    SetHeight(frame.Height * 1000);
}

void TVektPicture::PropChanged(TCustomProp& prop) {
    TVektControl::PropChanged(prop);
    TVektPanel* panel = Panel();
    // While the panel loads nothing is fitted, so the Width and Height stored in the document
    // stand.
    if (panel && panel->IsLoading()) return;
    if (&prop == FAutoSizeProp) {
        if (AutoSize()) FitToFrame();
    } else if (&prop == FPictureProp) {
        // Clearing the picture keeps the last size; only a picture that is not empty resizes the
        // control.
        if (AutoSize() && !FPictureProp->Empty()) FitToFrame();
    }
}

void TVektPicture::PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) {
    // AutoSize is written only when on and FrameIndex only when not 0; every other property is
    // left to the base class.
    if (&prop == FAutoSizeProp)
        isStored = AutoSize();
    else if (&prop == FFrameIndexProp)
        isStored = FrameIndex() != 0;
    else
        TVektControl::PropStored(prop, subPropName, isStored);
}

void TVektPicture::PropReadOnly(TCustomProp& prop, bool& isReadOnly) {
    TVektControl::PropReadOnly(prop, isReadOnly);
    // Documents write AutoSize before Width and Height: a load must get the stored size.
    TVektPanel* panel = Panel();
    bool loading = (State() & csLoading) || (panel && panel->IsLoading());
    // The null test covers a call made before CreateProperties has made the AutoSize property.
    if ((&prop == PropWidth() || &prop == PropHeight()) && FAutoSizeProp && AutoSize() &&
        !FFitting && !loading)
        isReadOnly = true;
}

bool TVektPicture::GetDefaultLinkPoint(int index, TPoint& point) {
    // One pixel is 1000 units, so w and h are the offsets of the last pixel: Width 32000 gives w
    // 31000 and a middle of 15500.
    int32_t w = Width() - 1000, h = Height() - 1000;
    const TPoint points[9] = {{0, 0},     {w / 2, 0}, {w, 0},     {w, h / 2},    {w, h},
                              {w / 2, h}, {0, h},     {0, h / 2}, {w / 2, h / 2}};
    if (index < 0 || index >= 9) {
        point = TPoint();
        return false;
    }
    point = points[index];
    return true;
}
