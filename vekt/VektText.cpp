// TVektText: properties, the text drawing engine (platform text, precise layout, turned and
// embossed text), AutoSize, font scaling and the text's refresh area.
#include "vekt/VektText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/UpdateScope.h"

namespace {

// Document units to pixels at scale (percent), to the nearest pixel.
int32_t ToPixels(int64_t units, int32_t scale) {
    // This works out to 1000 units per pixel at scale 100; 12000 units at 150 give 18 pixels.
    return RoundClamp32(double(units) * scale / 100000);
}

// The start of turned text drawn as one line by the platform, for angle in degrees.
TPoint TurnedStart(const TRect& r, int32_t angle) {
    // The start point depends on the quadrant the angle falls in. At 90 degrees in a rect of
    // 0,0,50,100 it is (0,100), the bottom-left corner, so the text rises from there. Angles
    // outside 0..359 start at the top-left.
    double radians = angle * std::numbers::pi / 180;
    double w = r.Width(), h = r.Height();
    if (angle >= 0 && angle <= 90)
        return TPoint(r.Left, RoundClamp32(r.Top + std::sin(radians) * h));
    if (angle >= 91 && angle <= 180)
        return TPoint(RoundClamp32(r.Left + std::abs(std::cos(radians)) * w), r.Bottom);
    if (angle >= 181 && angle <= 270)
        return TPoint(r.Right, RoundClamp32(r.Bottom + std::sin(radians) * h));
    if (angle >= 271 && angle <= 359)
        return TPoint(RoundClamp32(r.Right - std::abs(std::cos(radians)) * w), r.Top);
    return TPoint(r.Left, r.Top);
}

} // namespace

void TVektText::CreateProperties() {
    TVektBox::CreateProperties();
    TPropList& list = Props();
    FAutoSizeProp = list.Make<TBoolProp>("AutoSize");
    FTextProp = list.Make<TStrListProp>("Text");
    FFontProp = list.Make<TFontProp>("Font");
    FWordWrapProp = list.Make<TBoolProp>("WordWrap");
    FGrayedProp = list.Make<TBoolProp>("Grayed");
    FAngleProp = list.Make<TIntProp>("Angle");
    FAlignmentProp = list.Make<TEnumProp>("Alignment");
    // Items are added in table order, so EnumIndex 0..2 maps onto the enum values that Alignment()
    // and Layout() read.
    for (const char* name : kTextAlignmentNames)
        FAlignmentProp->AddItem(name);
    FLayoutProp = list.Make<TEnumProp>("Layout");
    for (const char* name : kTextLayoutNames)
        FLayoutProp->AddItem(name);
    FPreciseProp = list.Make<TBoolProp>("Precise");
    FPreciseJustifyProp = list.Make<TBoolProp>("PreciseJustify");
    FAutoScaleFontSizeProp = list.Make<TBoolProp>("AutoScaleFontSize");
    FMaxFontSizeProp = list.Make<TIntProp>("MaxFontSize");
}

void TVektText::ControlCreate() {
    Pen()->SetPenStyle(psClear);
    FAlwaysHitAsFilled = true;
    TVektBox::ControlCreate();
    // The automatic name is given by the base, so the text takes it afterwards. A loaded text
    // has its own (or none) from the document.
    TVektPanel* panel = Panel();
    // A text still empty after the base create takes the control's name, unless the panel is
    // loading.
    if (!(panel && panel->IsLoading()) && FTextProp->Count() == 0 && !Name().empty())
        SetText(Name());
}

void TVektText::ControlDestroy() {
    TVektBox::ControlDestroy();
    // The formator is released only after the base has been torn down.
    FFormator.reset();
}

void TVektText::ControlTranslate(const TTranslateInfo& info) {
    if (!info.KeepOrientation) {
        // The rotation is added to Angle modulo 360; for example 300 plus 90 gives 30, and a
        // negative result is moved up by 360.
        int64_t angle = (int64_t(Angle()) + info.Rotate) % 360;
        SetAngle(int32_t(angle < 0 ? angle + 360 : angle));
    }
    TVektBox::ControlTranslate(info);
    if (!info.KeepOrientation || info.Rotate % 360 == 0) return;
    // Turned back about its own centre: the box moves with the turn but keeps its shape.
    TRect rect = DocRect();
    TTranslateInfo back;
    back.Center = TPoint(Clamp32((int64_t(rect.Left) + rect.Right) / 2),
                         Clamp32((int64_t(rect.Top) + rect.Bottom) / 2));
    back.Rotate = -info.Rotate;
    back.Mirror = info.Mirror;
    // The base has already turned the box. Rotating its two corners back by -Rotate about the
    // centre and then normalizing restores the original width and height at the new position.
    TPoint a = TranslatePoint(rect.TopLeft(), back), b = TranslatePoint(rect.BottomRight(), back);
    SetDocRect(TRect(a, b).Normalized());
}

TTextAlignment TVektText::Alignment() const {
    int index = FAlignmentProp->EnumIndex();
    // An index outside 0..2 falls back to the first value.
    return index >= 0 && index < 3 ? TTextAlignment(index) : TTextAlignment::LeftJustify;
}

TTextLayout TVektText::Layout() const {
    int index = FLayoutProp->EnumIndex();
    return index >= 0 && index < 3 ? TTextLayout(index) : TTextLayout::Top;
}

int32_t TVektText::PanelScale() const {
    return Panel() ? Panel()->Scale() : 100;
}

// --- Drawing ---

void TVektText::Paint(TCanvas& canvas, const TRect& paintRect) {
    TVektBox::Paint(canvas, paintRect);
    TRect rect = paintRect;
    int32_t pen = Pen()->GetActualWidth();
    // A pen shrinks the text rect by its width in pixels. Without a pen and with square corners,
    // the rect loses one pixel on the right and at the bottom.
    if (pen > 0) {
        int32_t px = ToPixels(pen, PanelScale());
        rect = rect.Inflated(-px, -px);
    } else if (Roundness() == 0) {
        rect.Right = Clamp32(int64_t(rect.Right) - 1);
        rect.Bottom = Clamp32(int64_t(rect.Bottom) - 1);
    }
    DrawTextTo(canvas, rect, true, false);
}

void TVektText::DrawTextTo(TCanvas& canvas, TRect& rect, bool scaled, bool calcOnly) {
    TDrawOptions options;
    options.PreciseJustify = PreciseJustify();
    options.Precise = Precise();
    options.WordWrap = WordWrap();
    options.Layout = Layout();
    options.Alignment = Alignment();
    options.Scaled = scaled;
    options.CalcOnly = calcOnly;
    // In measuring mode DrawTextEx returns the size through rect.Right and rect.Bottom.
    DrawTextEx(canvas, rect, Text(), options);
}

void TVektText::ClipToBox(TCanvas& canvas, const TRect& rect, int32_t scale) {
    int32_t pen = Pen()->GetActualWidth();
    // The corner is the roundness less one and a half pen widths. Roundness 10000 with pen 2000
    // gives 7000, which is 7 pixels at scale 100. A negative corner falls back to a plain rect
    // clip.
    int64_t corner = int64_t(Roundness()) - 3 * int64_t(pen) / 2;
    if (Roundness() != 0 && corner >= 0) {
        int32_t grow = pen > 0 ? 1 : 0;
        int32_t size = ToPixels(corner, scale);
        canvas.CombineClipRegion(
            TRegion::RoundRect(TRect(rect.Left, rect.Top, Clamp32(int64_t(rect.Right) + grow),
                                     Clamp32(int64_t(rect.Bottom) + grow)),
                               size, size),
            roAnd);
    } else {
        canvas.IntersectClipRect(rect);
    }
}

void TVektText::DrawTextEx(TCanvas& canvas, TRect& rect, const std::string& text,
                           const TDrawOptions& options) {
    // Empty text still goes on to be measured, so AutoSize gets a result.
    if (text.empty() && !options.CalcOnly) return;
    const int32_t scale = options.Scaled ? PanelScale() : 100;
    const int32_t angle = Angle();
    const bool grayed = Grayed();
    const bool calcOnly = options.CalcOnly;
    // The font colour and the clip come back however the drawing ends.
    int saved = canvas.SaveState();
    struct TRestore {
        TCanvas& Canvas;
        int Saved;
        ~TRestore() { Canvas.RestoreState(Saved); }
    } restore{canvas, saved};

    TFont font = FFontProp->GetFont(scale);
    canvas.SetFont(font);
    canvas.SetBrush(TBrush{clWhite, bsClear, nullptr});
    canvas.SetBkMode(bkTransparent);
    // The angle is used only by fonts that report Outline; otherwise the text is drawn straight.
    const bool rotated = angle != 0 && canvas.GetTextMetrics().Outline;
    // Skipping the clip is used only when GetRefreshRect has already cached an extent for text
    // that is straight, not precise and not wrapped.
    const bool noClip =
        AutoSize() && FTextExtentScale != 0 && angle == 0 && !options.Precise && !options.WordWrap;

    // Embossed text is drawn twice: a highlight one pixel right and down, the shadow over it.
    auto output = [&](TRect at, auto&& draw) {
        if (!grayed) {
            draw(at);
            return;
        }
        font.Color = clBtnHighlight;
        canvas.SetFont(font);
        draw(at.Offsetted(1, 1));
        font.Color = clBtnShadow;
        canvas.SetFont(font);
        draw(at);
    };
    auto measured = [&](int64_t width, int64_t height) {
        // A font of no size measures nothing; embossing makes the rest a pixel larger.
        if (FFontProp->Height() == 0) width = height = 0;
        // With font height 0 the size is 0 by 0. Grayed text grows by 1000, so 12000 by 3000
        // becomes 13000 by 4000.
        if (grayed && (width > 0 || height > 0)) {
            width += 1000;
            height += 1000;
        }
        rect.Right = Clamp32(width);
        rect.Bottom = Clamp32(height);
    };

    if (options.Precise) {
        // The font's character height in pixels; a cell height (positive) is taken as one too,
        // rather than a negative scale that would draw nothing.
        int64_t fontHeight = std::abs(int64_t(FFontProp->Height()));
        if (!FFormator) FFormator = std::make_unique<TTextFormator>();
        if (fontHeight == 0 ||
            !FFormator->BeginFormat(canvas, true, true, double(scale) * fontHeight / 100000)) {
            if (calcOnly) measured(0, 0);
            return;
        }
        double em = FFormator->EmSquare();
        double width = options.Width;
        if (width == 0)
            width = (double(Width()) - 2.0 * Pen()->GetActualWidth()) * em / double(fontHeight);
        if (rotated) {
            // Turned precise text cannot be measured and gives 0 by 0.
            if (calcOnly) {
                measured(0, 0);
                return;
            }
            ClipToBox(canvas, rect, scale);
            font.Escapement = Clamp32(int64_t(angle) * 10);
            canvas.SetFont(font);
            output(rect, [&](const TRect& at) {
                FFormator->PaintText(at, text, angle, width, options.PreciseJustify, options.Layout,
                                     options.Alignment, options.WordWrap);
            });
            return;
        }
        TTextMeasure size;
        // Lines are measured only for measuring or for a non-top layout.
        if (calcOnly || options.Layout != TTextLayout::Top)
            size = FFormator->MeasureLines(text, width, options.WordWrap);
        if (calcOnly) {
            // The measurement is converted from em units back to document units.
            measured(RoundClamp32(size.Width * double(fontHeight) / em),
                     RoundClamp32(size.Height * double(fontHeight) / em));
            return;
        }
        if (rect.IsEmpty()) return;
        ClipToBox(canvas, rect, scale);
        if (options.Layout != TTextLayout::Top) {
            int32_t textHeight = RoundClamp32(size.Height * FFormator->Scale());
            // The free height is the box height minus the text height. Bottom layout moves the
            // text down by all of it, centre by half; a box of 100 with text of 40 and centre
            // layout moves the text down by 30.
            int64_t free = int64_t(rect.Height()) - textHeight;
            rect.Top =
                Clamp32(rect.Top + (options.Layout == TTextLayout::Bottom ? free : free / 2));
            rect.Bottom = Clamp32(int64_t(rect.Top) + textHeight);
        }
        output(rect, [&](const TRect& at) {
            FFormator->PaintText(at, text, 0, width, options.PreciseJustify, TTextLayout::Top,
                                 options.Alignment, options.WordWrap);
        });
        return;
    }

    if (rotated) {
        // Turned platform text also measures as 0 by 0.
        if (calcOnly) {
            measured(0, 0);
            return;
        }
        if (rect.IsEmpty()) return;
        ClipToBox(canvas, rect, scale);
        font.Escapement = Clamp32(int64_t(angle) * 10);
        canvas.SetFont(font);
        canvas.SetTextAlign(taLeft | taTop);
        TPoint start = TurnedStart(rect, angle);
        output(TRect(start.X, start.Y, start.X, start.Y),
               [&](const TRect& at) { canvas.TextOut(at.Left, at.Top, text); });
        return;
    }

    uint32_t format = dtExpandTabs | dtNoPrefix | (options.WordWrap ? uint32_t(dtWordBreak) : 0u) |
                      (options.Alignment == TTextAlignment::RightJustify ? dtRight
                       : options.Alignment == TTextAlignment::Center     ? dtCenter
                                                                         : dtLeft);
    if (calcOnly) {
        TRect calc = rect;
        canvas.DrawText(text, calc, format | dtCalcRect);
        // The platform measures in pixels, and times 1000 that is document units at scale 100.
        // GetRefreshRect, which measures at the panel scale, divides the scale back out.
        measured(int64_t(calc.Right) * 1000, int64_t(calc.Bottom) * 1000);
        return;
    }
    if (rect.IsEmpty()) return;
    if (noClip)
        format |= dtNoClip;
    else
        ClipToBox(canvas, rect, scale);
    // The vertical placement works the same way as in the precise branch, with the platform's own
    // measurement.
    if (options.Layout != TTextLayout::Top) {
        TRect calc = rect;
        canvas.DrawText(text, calc, format | dtCalcRect);
        int32_t textHeight = calc.Height();
        int64_t free = int64_t(rect.Height()) - textHeight;
        rect.Top = Clamp32(rect.Top + (options.Layout == TTextLayout::Bottom ? free : free / 2));
        rect.Bottom = Clamp32(int64_t(rect.Top) + textHeight);
    }
    output(rect, [&](const TRect& at) {
        TRect r = at;
        canvas.DrawText(text, r, format);
    });
}

// --- AutoSize and font scaling ---

void TVektText::MeasureText(int32_t& width, int32_t& height) {
    TBitmap offScreen(1, 1);
    // The measuring width is the box without both pens, in pixels at scale 100; width 52000 with
    // pen 1000 gives 50. A 1 by 1 bitmap supplies a canvas for the measurement.
    TRect rect(0, 0, Clamp32((int64_t(Width()) - 2 * int64_t(Pen()->GetActualWidth())) / 1000), 0);
    DrawTextTo(offScreen.Canvas(), rect, false, true);
    width = rect.Right;
    height = rect.Bottom;
}

void TVektText::UpdateAutoSize() {
    if (!AutoSize() || Angle() != 0) {
        FWidthLocked = FHeightLocked = false;
        return;
    }
    // Clearing the scale makes GetRefreshRect measure its extent again.
    FTextExtentScale = 0;
    int32_t w = 0, h = 0;
    MeasureText(w, h);
    int32_t pen = Pen()->GetActualWidth();
    // With nothing measured and no pen, the size is left as it is.
    if (w == 0 && h == 0 && pen == 0) return;
    // Both pens are added back; 50000 by 14000 with pen 1000 becomes 52000 by 16000, and neither
    // side goes below 1.
    w = std::max(Clamp32(int64_t(w) + 2 * int64_t(pen)), 1);
    h = std::max(Clamp32(int64_t(h) + 2 * int64_t(pen)), 1);
    TVektPanel* panel = Panel();
    bool loading = panel && panel->IsLoading();
    if (w != Width() || h != Height()) {
        // FUpdating makes PropChanged return early, so setting the size does not trigger another
        // auto-size. Width is left alone for wrapped text and during a load.
        TFlagScope updating(FUpdating);
        TUpdateScope update(*this, &TVektControl::BeginUpdate, &TVektControl::EndUpdate);
        SetHeight(h);
        if (!WordWrap() && !loading) SetWidth(w);
    }
    // These locks decide which sides PropReadOnly refuses while AutoSize is on.
    FWidthLocked = !WordWrap() && !loading;
    FHeightLocked = !AutoScaleFontSize();
}

void TVektText::PropBeforeChanged(TCustomProp& prop) {
    if (&prop == PropWidth() || &prop == PropHeight())
        FSizeBefore = static_cast<TIntProp&>(prop).GetValue();
    TVektBox::PropBeforeChanged(prop);
}

void TVektText::ApplyAutoScaleFontSize(TCustomProp& prop) {
    if (!AutoScaleFontSize()) return;
    int32_t angle = ((Angle() % 360) + 360) % 360;
    if (angle % 90 != 0) return;
    // Height governs at 0 and 180 degrees, Width at 90 and 270; any other angle leaves the font
    // alone.
    TIntProp* governing = angle == 0 || angle == 180 ? PropHeight() : PropWidth();
    int32_t before;
    // When the option itself changes, the ratio is 1 and the font keeps its height.
    if (&prop == FAutoScaleFontSizeProp)
        before = governing->GetValue();
    else if (&prop == governing)
        before = FSizeBefore;
    else
        return;
    if (before == 0) return;
    // Height going from 20000 to 30000 with font height -12000 gives -18000. With MaxFontSize
    // 15000 the font is set to -15000 instead, since the cap applies to the absolute size.
    double v = double(governing->GetValue()) / before * FFontProp->Height();
    int32_t height = RoundClamp32(v);
    TFlagScope updating(FUpdating);
    if (MaxFontSize() > 0 && std::abs(int64_t(height)) > MaxFontSize())
        FFontProp->SetHeight(-MaxFontSize());
    else
        FFontProp->SetHeight(height);
}

void TVektText::PropChanged(TCustomProp& prop) {
    TVektBox::PropChanged(prop);
    TVektPanel* panel = Panel();
    // Loading and the class's own updates skip the rest. A pure move by Left or Top keeps the
    // cached extent.
    if ((panel && panel->IsLoading()) || (State() & csLoading) || FUpdating) return;
    if (&prop != PropLeft() && &prop != PropTop()) FTextExtentScale = 0;
    // The font is scaled first, so the auto-size that follows measures with the new font.
    ApplyAutoScaleFontSize(prop);
    if (&prop == FAutoSizeProp || &prop == FAngleProp ||
        (AutoSize() && &prop != PropLeft() && &prop != PropTop()))
        UpdateAutoSize();
}

void TVektText::PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) {
    // Each property is written only when it differs from its default: no lines, 0, index 0 or
    // false.
    if (&prop == FTextProp)
        isStored = FTextProp->Count() > 0;
    else if (&prop == FAngleProp || &prop == FMaxFontSizeProp)
        isStored = static_cast<TIntProp&>(prop).GetValue() != 0;
    else if (&prop == FAlignmentProp || &prop == FLayoutProp)
        isStored = static_cast<TEnumProp&>(prop).EnumIndex() != 0;
    else if (&prop == FAutoSizeProp || &prop == FWordWrapProp || &prop == FGrayedProp ||
             &prop == FPreciseProp || &prop == FPreciseJustifyProp ||
             &prop == FAutoScaleFontSizeProp)
        isStored = static_cast<TBoolProp&>(prop).GetValue();
    else if (&prop == Pen() && subPropName == "Style")
        isStored = Pen()->PenStyle() != psClear; // a text's pen is clear unless set
    else
        TVektBox::PropStored(prop, subPropName, isStored);
}

void TVektText::PropReadOnly(TCustomProp& prop, bool& isReadOnly) {
    TVektBox::PropReadOnly(prop, isReadOnly);
    TVektPanel* panel = Panel();
    // Documents write AutoSize before Width and Height: a load must get the stored size.
    if (FUpdating || !AutoSize() || (panel && panel->IsLoading()) || (State() & csLoading)) return;
    // Wrapped text always leaves Width free.
    if ((&prop == PropWidth() && FWidthLocked && !WordWrap()) ||
        (&prop == PropHeight() && FHeightLocked))
        isReadOnly = true;
}

// --- Refresh area ---

TRect TVektText::GetRefreshRect(int32_t refreshX, int32_t refreshY) {
    TRect box = TVektBox::GetRefreshRect(refreshX, refreshY);
    // Turned or precise text, and text without AutoSize, refresh only their box.
    if (!AutoSize() || Precise() || Angle() != 0) return box;
    int32_t scale = PanelScale();
    // The extent is cached per scale and measured again after a reset or a zoom change.
    if (FTextExtentScale != scale && !FUpdating) {
        int32_t pen = Pen()->GetActualWidth();
        TBitmap offScreen(1, 1);
        TCanvas& canvas = offScreen.Canvas();
        TRect measured(0, 0, ToPixels(int64_t(Width()) - 2 * int64_t(pen), scale), 0);
        DrawTextTo(canvas, measured, true, true);
        int64_t left = 0, top = 0;
        int64_t right = RoundClamp32((double(measured.Right) * 100 + 200.0 * pen) / scale);
        int64_t bottom = RoundClamp32((double(measured.Bottom) * 100 + 200.0 * pen) / scale);
        // A non-empty extent gets 1000 extra units on the right and at the bottom.
        if (right > 0) right += 1000;
        if (bottom > 0) bottom += 1000;
        // Glyphs that reach past their cell: the largest negative bearings of the font.
        canvas.SetFont(FFontProp->GetFont(scale));
        TABC abc[256];
        // The most negative A and C widths over characters 0..255 widen the extent on the left and
        // on the right.
        if (canvas.GetCharABCWidths(0, 255, abc)) {
            int32_t a = 0, c = 0;
            for (const TABC& w : abc) {
                a = std::min(a, w.A);
                c = std::min(c, w.C);
            }
            left += 1000 * int64_t(a);
            right -= 1000 * int64_t(c);
        }
        int64_t width = Width(), height = Height();
        // Text wider than the box overflows on the side its alignment gives. Right-justified: with
        // width 10000, left -500 and right 12000, left becomes 10000 - 1000 - 12000 = -3000.
        // Centred text splits the excess between both sides.
        if (width < right - left) {
            if (Alignment() == TTextAlignment::RightJustify) {
                left = width + 2 * left - right;
            } else if (Alignment() == TTextAlignment::Center) {
                int64_t excess = (right - left - width) / 2;
                left -= excess;
                right += excess;
            }
        }
        if (height < bottom - top) {
            if (Layout() == TTextLayout::Center) {
                int64_t excess = (bottom - top - height) / 2;
                top -= excess;
                bottom += excess;
            } else if (Layout() == TTextLayout::Bottom) {
                top = height + 2 * top - bottom;
            }
        }
        // The extent always covers at least the box itself.
        right = std::max(right, width);
        bottom = std::max(bottom, height);
        FTextExtent = TRect(Clamp32(left), Clamp32(top), Clamp32(right), Clamp32(bottom));
        FTextExtentScale = scale;
    }
    // A scale of 0 means no extent has been measured, for example during an update.
    if (FTextExtentScale == 0) return box;
    return box.United(FTextExtent.Offsetted(refreshX, refreshY));
}
