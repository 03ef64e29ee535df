// Painting: the panel's PaintTo with its page decoration, PaintControls in layer order, the
// controls' PaintAll with transparency through the alpha buffer, the scheme background and the
// grid.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "platform/UpdateScope.h"
#include "vekt/VektAlpha.h"
#include "vekt/VektBase.h"

namespace {

TRect Rect64(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    return TRect(Clamp32(left), Clamp32(top), Clamp32(right), Clamp32(bottom));
}

// Set while a refresh rectangle is being computed for keeping, by any class whose answer must
// not be kept.
thread_local bool RefreshVolatile = false;

// A plan's controls and their properties are thousands of small objects that the pixels of a
// whole-page paint push out of the cache between two paints; waiting for each of them in turn
// cost about a quarter of such a paint. The walks below ask for the next controls' memory a
// few controls ahead, so that it arrives while the current one paints.
constexpr size_t kCacheLine = 64;
// Covers the largest drawing control's own object.
constexpr size_t kControlBytes = 512;

inline void Prefetch(const void* p) {
    if (p) __builtin_prefetch(p);
}

void PrefetchObject(const void* p) {
    for (size_t at = 0; at < kControlBytes; at += kCacheLine)
        __builtin_prefetch(static_cast<const char*>(p) + at);
}

// Asks for the lines of a control's properties, each line once: they were mostly made one
// after another and share lines. A value lies past a property's 36-byte base, often on the
// line after the one the property starts on.
class TPropPrefetch {
public:
    void Add(const void* p) {
        if (!p) return;
        for (uintptr_t line : {uintptr_t(p) / kCacheLine, (uintptr_t(p) + 48) / kCacheLine})
            if (line != FLast) {
                __builtin_prefetch(reinterpret_cast<const void*>(line * kCacheLine));
                FLast = line;
            }
    }
    void AddAll(const TPropList& props) {
        for (int i = 0, n = props.Count(); i < n; ++i)
            Add(props.PropIfMade(i));
    }

private:
    uintptr_t FLast = 0;
};

} // namespace

// --- TVektControl ---

// What it points to is its list, its kept rectangle and the properties PaintAll reads; a group
// paints its first children right after itself.
void TVektControl::WarmForPaint(const TVektControl* control, int step) {
    if (!control) return;
    if (step == 0) {
        PrefetchObject(control);
        return;
    }
    if (step == 1) {
        TPropPrefetch ask;
        for (const void* p : {static_cast<const void*>(control->FProps.get()),
                              static_cast<const void*>(control->FPaintBounds.get()),
                              static_cast<const void*>(control->FVisibleProp),
                              static_cast<const void*>(control->FWidthProp),
                              static_cast<const void*>(control->FHeightProp),
                              static_cast<const void*>(control->FTransparencyProp)})
            ask.Add(p);
        return;
    }
    if (control->FProps) TPropPrefetch().AddAll(*control->FProps);
    for (size_t k = 0; k < std::min<size_t>(3, control->FChildren.size()); ++k)
        PrefetchObject(control->FChildren[k].get());
}

void TVektControl::RefreshRectIsVolatile() {
    RefreshVolatile = true;
}

void TVektControl::RefreshRectChanged() {
    // A group's refresh rectangle is the union of its children's.
    for (TVektControl* c = this; c; c = c->FParent) {
        if (c->FPaintBounds) c->FPaintBounds->Valid = false;
        TVektControl* parent = c->FParent;
        if (parent && parent->FPaintIndex && c->FPaintSlot >= 0) {
            auto& entries = parent->FPaintIndex->Entries;
            if (size_t(c->FPaintSlot) < entries.size() && entries[c->FPaintSlot].Control == c)
                entries[c->FPaintSlot].Fresh = false;
        }
    }
}

void TVektControl::ChildrenChanged() {
    if (FPaintIndex) FPaintIndex->Valid = false;
}

void TVektControl::PaintChildrenByLayers(TCanvas& canvas, int32_t x, int32_t y, TVektLayers* layers,
                                         const TVektPanel* selectedOf) {
    if (!layers || layers->Count() == 0) return;
    TVektPanel* panel = FPanel;
    const bool painting = panel && panel->IsPainting();
    // One pass sorts the children into the layers' order; going over every child once per
    // layer was most of the cost of a small repaint of a large plan.
    struct TPlaced {
        int Layer;
        int Index;
        TPoint At;
    };
    std::vector<TPlaced> placed;
    TPaintIndex* index = nullptr;
    if (painting) {
        if (!FPaintIndex) FPaintIndex = std::make_unique<TPaintIndex>();
        index = FPaintIndex.get();
        if (!index->Valid || index->X != x || index->Y != y || index->Scale != panel->FScale ||
            index->Entries.size() != FChildren.size()) {
            index->Entries.assign(FChildren.size(), TPaintIndexEntry{});
            for (size_t i = 0; i < FChildren.size(); ++i) {
                index->Entries[i].Control = FChildren[i].get();
                FChildren[i]->FPaintSlot = int32_t(i);
            }
            index->X = x;
            index->Y = y;
            index->Scale = panel->FScale;
            index->Valid = true;
        }
    }
    const TRect area = painting ? panel->FPaintRect : TRect();
    const int64_t ox = painting ? panel->FOrigin.X : 0, oy = painting ? panel->FOrigin.Y : 0;
    TVektLayer* lastLayer = nullptr;
    int lastIndex = -1;
    for (int i = 0; i < Count(); ++i) {
        // This pass reads each child's layer and kept rectangle, a few bytes each: the object
        // is asked for well ahead, its kept rectangle once the object is there.
        if (i + 16 < Count()) __builtin_prefetch(Controls(i + 16));
        if (i + 8 < Count()) Prefetch(Controls(i + 8)->FPaintBounds.get());
        if (index) {
            const TPaintIndexEntry& e = index->Entries[i];
            if (e.Fresh && !TRect(Clamp32(e.Left - ox), Clamp32(e.Top - oy), Clamp32(e.Right - ox),
                                  Clamp32(e.Bottom - oy))
                                .Normalized()
                                .Intersects(area))
                continue;
        }
        TVektControl* child = Controls(i);
        TVektLayer* layer = child->Layer();
        if (!layer) continue;
        if (layer != lastLayer) {
            lastLayer = layer;
            lastIndex = -1;
            for (int l = 0; l < layers->Count(); ++l)
                if (layers->Layers(l) == layer) {
                    lastIndex = l;
                    break;
                }
        }
        // Children on a layer the root does not hold are not painted.
        if (lastIndex < 0) continue;
        TPoint at = child->PaintPosition(x, y);
        if (child->OutsidePaint(at.X, at.Y)) {
            if (index) index->Entries[i] = child->IndexEntry(at, index->Scale);
            continue;
        }
        if (selectedOf && !selectedOf->IsSelected(child)) continue;
        placed.push_back(TPlaced{lastIndex, i, at});
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const TPlaced& a, const TPlaced& b) { return a.Layer < b.Layer; });
    auto placedChild = [&](size_t k) {
        // Painting may take children away (an event handler).
        return k < placed.size() && placed[k].Index < Count() ? Controls(placed[k].Index) : nullptr;
    };
    for (size_t k = 0; k < placed.size(); ++k) {
        const TPlaced& p = placed[k];
        WarmForPaint(placedChild(k + 3), 0);
        WarmForPaint(placedChild(k + 2), 1);
        WarmForPaint(placedChild(k + 1), 2);
        TVektControl* child = Controls(p.Index);
        child->PaintAll(canvas, p.At.X, p.At.Y);
        // Painting may change the children (an event handler): the index then waits for the
        // next paint.
        if (index && index->Valid && index->X == x && index->Y == y &&
            size_t(p.Index) < index->Entries.size() && index->Entries[p.Index].Control == child)
            index->Entries[p.Index] = child->IndexEntry(p.At, index->Scale);
    }
}

TVektControl::TPaintIndexEntry TVektControl::IndexEntry(TPoint at, int32_t scale) const {
    TPaintIndexEntry e;
    e.Control = const_cast<TVektControl*>(this);
    if (!FPaintBounds) return e;
    const TPaintBounds& b = *FPaintBounds;
    e.Fresh = b.Valid && b.X == at.X && b.Y == at.Y && b.Scale == scale;
    e.Left = b.Left;
    e.Top = b.Top;
    e.Right = b.Right;
    e.Bottom = b.Bottom;
    return e;
}

TPoint TVektControl::PaintPosition(int32_t ownerX, int32_t ownerY) const {
    const bool kept = FPaintBounds && FPaintBounds->Valid;
    const int64_t left = kept ? FPaintBounds->OwnLeft : Left();
    const int64_t top = kept ? FPaintBounds->OwnTop : Top();
    return TPoint(Clamp32(ownerX + left), Clamp32(ownerY + top));
}

TRect TVektControl::KeptClientRect(const TVektPanel& panel) const {
    // As DocToClient computes it from the document rectangle.
    const TPaintBounds& b = *FPaintBounds;
    const int64_t ox = panel.FOrigin.X, oy = panel.FOrigin.Y;
    return TRect(Clamp32(b.Left - ox), Clamp32(b.Top - oy), Clamp32(b.Right - ox),
                 Clamp32(b.Bottom - oy))
        .Normalized();
}

bool TVektControl::OutsidePaint(int32_t paintX, int32_t paintY) const {
    if (!FPaintBounds) return false;
    const TPaintBounds& b = *FPaintBounds;
    const TVektPanel* panel = FPanel;
    if (!b.Valid || FNoVisibilityTest || !panel || !panel->IsPainting()) return false;
    if (b.X != paintX || b.Y != paintY || b.Scale != panel->FScale) return false;
    return !KeptClientRect(*panel).Intersects(panel->FPaintRect);
}

TRect TVektControl::ClientRefreshRect(const TVektPanel& panel, int32_t paintX, int32_t paintY) {
    // Made on the first paint: most controls of a large document lie on schemes not shown.
    if (!FPaintBounds) FPaintBounds = std::make_unique<TPaintBounds>();
    TPaintBounds& b = *FPaintBounds;
    if (!b.Valid || b.X != paintX || b.Y != paintY || b.Scale != panel.FScale) {
        const bool outerVolatile = std::exchange(RefreshVolatile, false);
        TRect doc = GetRefreshRect(paintX, paintY);
        // Controls that are being updated may answer with what they had before; the service
        // controls' sizes are the panel's page, which changes without telling them.
        b.Valid = !RefreshVolatile && FUpdateCount == 0 &&
                  !dynamic_cast<const TVektServiceControl*>(this);
        RefreshVolatile = outerVolatile || RefreshVolatile;
        b.X = paintX;
        b.Y = paintY;
        b.Scale = panel.FScale;
        b.OwnLeft = Left();
        b.OwnTop = Top();
        b.Left = panel.Scaled(doc.Left);
        b.Top = panel.Scaled(doc.Top);
        b.Right = panel.Scaled(doc.Right);
        b.Bottom = panel.Scaled(doc.Bottom);
    }
    return KeptClientRect(panel);
}

void TVektControl::PaintAll(TCanvas& canvas, int32_t paintX, int32_t paintY) {
    TVektPanel* panel = FPanel;
    bool painting = panel && panel->IsPainting();
    // Where this control (with its children) can paint: a transparency buffer need not cover
    // more. Blending the whole paint rectangle for every transparent control made a window
    // full of them take seconds to paint.
    TRect area = painting ? panel->CurrentPaintRect() : TRect();
    // Most controls lie outside a small dirty rectangle: a kept refresh rectangle turns them
    // away before their properties are read at all.
    if (OutsidePaint(paintX, paintY)) return;
    if (!Visible() || (FLayer && !FLayer->Visible())) return;
    if (!FNoVisibilityTest && painting) {
        TRect refresh = ClientRefreshRect(*panel, paintX, paintY);
        if (!refresh.Intersects(area)) return;
        area = area.Intersected(refresh.Inflated(1, 1));
    }

    // Values outside 0..100 come only from foreign documents; taken as they stand they would
    // hide a control (a negative blend) or make the layer formula run away.
    int32_t transparency = std::clamp(Transparency(), 0, 100);
    if (FLayer) {
        int32_t layer = std::clamp(FLayer->Transparency(), 0, 100);
        if (layer > 0) transparency = transparency * (100 - layer) / 100 + layer;
    }

    bool buffered =
        FTransparencyMode == tmBuffered ||
        (FTransparencyMode == tmAuto && transparency > 0 && !(panel && panel->IsExporting()));
    std::unique_ptr<TAlphaBuffer> nested;
    TAlphaBuffer* buffer = nullptr;
    TCanvas* target = &canvas;
    if (buffered && painting) {
        buffer = &panel->AlphaBuffer();
        if (buffer->IsPainting()) {
            nested = std::make_unique<TAlphaBuffer>(buffer);
            buffer = nested.get();
        }
        if (buffer->BeginPaint(canvas, area))
            target = &buffer->Canvas();
        else
            buffer = nullptr;
    }
    // An error ends the painting without blending; the buffer is idle again either way.
    struct TBufferScope {
        TVektControl& Control;
        TAlphaBuffer* Buffer;
        ~TBufferScope() {
            if (Buffer && Buffer->IsPainting()) Buffer->Release(false);
            Control.FAlphaBuffer = nullptr;
        }
    } scope{*this, buffer};
    FAlphaBuffer = buffer;

    if (!FNoOwnPaint) {
        TRect doc(paintX, paintY, Clamp32(int64_t(paintX) + Width()),
                  Clamp32(int64_t(paintY) + Height()));
        Paint(*target, panel ? panel->DocToClient(doc) : doc);
    }
    if (Count() > 0) {
        auto childAt = [&](int k) { return k < Count() ? Controls(k) : nullptr; };
        // The first objects were asked for by whoever painted this control.
        WarmForPaint(childAt(0), 1);
        WarmForPaint(childAt(1), 1);
        WarmForPaint(childAt(0), 2);
        for (int i = 0; i < Count(); ++i) {
            WarmForPaint(childAt(i + 3), 0);
            WarmForPaint(childAt(i + 2), 1);
            WarmForPaint(childAt(i + 1), 2);
            TVektControl* child = Controls(i);
            TPoint at = child->PaintPosition(paintX, paintY);
            child->PaintAll(*target, at.X, at.Y);
        }
    }
    if (buffer) buffer->EndPaint(transparency);
}

void TVektControl::Paint(TCanvas&, const TRect&) {}

// --- Schemes ---

void TVektCustomScheme::PaintAll(TCanvas& canvas, int32_t paintX, int32_t paintY) {
    if (!Visible()) return;
    TVektPanel* panel = Panel();
    if (!FNoOwnPaint) {
        TRect doc(paintX, paintY, Clamp32(int64_t(paintX) + Width()),
                  Clamp32(int64_t(paintY) + Height()));
        TRect rect = panel ? panel->DocToClient(doc) : doc;
        if (panel && panel->SchemeBkStretch() && panel->IsPaintingToWindow()) {
            // The background fills the window around a page smaller than it.
            if (rect.Width() < panel->ClientWidth()) {
                rect.Left -= (panel->ClientWidth() - rect.Width()) / 2;
                rect.Right = rect.Left + panel->ClientWidth();
            }
            if (rect.Height() < panel->ClientHeight()) {
                rect.Top -= (panel->ClientHeight() - rect.Height()) / 2;
                rect.Bottom = rect.Top + panel->ClientHeight();
            }
        }
        Paint(canvas, rect);
    }
    if (!panel) return;
    if (panel->OnPaintScheme) panel->OnPaintScheme(canvas, this, false, false);
    if (!panel->IsExporting() && panel->Grid()) panel->Grid()->PaintAll(canvas, paintX, paintY);
    PaintChildrenByLayers(canvas, paintX, paintY, panel->Layers(), nullptr);
}

void TVektScheme::Paint(TCanvas& canvas, const TRect& paintRect) {
    TVektPanel* panel = Panel();
    FBackgroundProp->PaintBackground(canvas, paintRect, panel ? panel->Scale() : 100, FBrushProp,
                                     FPictureProp, panel && panel->BitmapTransparency());
}

// --- The grid ---

void TVektGrid::DrawingChanged() {
    if (Visible() && Panel()) Panel()->Invalidate();
}

// --- TVektPanel ---

TAlphaBuffer& TVektPanel::AlphaBuffer() {
    if (!FAlphaBuffer) FAlphaBuffer = std::make_unique<TAlphaBuffer>();
    return *FAlphaBuffer;
}

void TVektPanel::PaintTo(TCanvas& canvas, const TRect& paintRect, const TPaintOptions& options,
                         int32_t scale, TPoint origin) {
    if (FDestroying) return;

    // Nested painting (into another surface from inside a paint) gets the view back as it was.
    struct TPaintState {
        TVektPanel& Panel;
        TCanvas& Canvas;
        TPoint Origin;
        int32_t Scale;
        bool Exporting, BitmapTransparency;
        TRect PaintRect;
        TPoint BrushOrigin;
        ~TPaintState() {
            Canvas.PopClip();
            Canvas.SetBrushOrigin(BrushOrigin);
            Panel.FOrigin = Origin;
            Panel.FScale = Scale;
            Panel.FExporting = Exporting;
            Panel.FBitmapTransparency = BitmapTransparency;
            Panel.FPaintRect = PaintRect;
            --Panel.FPaintLock;
        }
    } state{*this,      canvas,
            FOrigin,    FScale,
            FExporting, FBitmapTransparency,
            FPaintRect, canvas.BrushOrigin()};
    ++FPaintLock;
    canvas.PushClip();

    FExporting = options.ForExport;
    FBitmapTransparency = options.BitmapTransparency;
    FPaintRect = paintRect;
    FOrigin = TPoint(Clamp32(int64_t(origin.X) - paintRect.Left),
                     Clamp32(int64_t(origin.Y) - paintRect.Top));
    FScale = std::clamp(scale, MinScale, MaxScale);
    // Hatches and patterns stay where they are on the page whatever part of it is painted.
    canvas.SetBrushOrigin(TPoint(-FOrigin.X, -FOrigin.Y));

    // Nested paints (into other surfaces from inside this one) paint the document itself.
    if (FPaintLock == 1 && !FExporting && PaintFrozenPan(canvas, paintRect)) return;

    int64_t docW = Scaled(FDocWidth), docH = Scaled(FDocHeight);
    int64_t ox = FOrigin.X, oy = FOrigin.Y;
    TRect page = Rect64(-ox, -oy, docW - ox, docH - oy);

    // Whether the page leaves part of the window uncovered is a matter of the window's origin:
    // a repaint of part of the window must draw what a repaint of all of it draws there.
    TPoint viewOrigin = FPaintingToWindow ? state.Origin : FOrigin;
    bool frame = !FSchemeBkStretch && FShowDocFrame &&
                 (!FPaintingToWindow || FHorzExtraSpace > 0 || FVertExtraSpace > 0 ||
                  viewOrigin.X < 0 || viewOrigin.Y < 0);

    if (!FExporting) {
        canvas.SetBrush(TBrush{FColor, bsSolid, nullptr});
        canvas.FillRect(paintRect);
    }
    if (FDocClipping) canvas.IntersectClipRect(page);
    if (options.ClipToPaintRect) canvas.IntersectClipRect(paintRect);

    if (!FExporting && frame) {
        if (FDocShadowColor != clNone) {
            canvas.SetBrush(TBrush{FDocShadowColor, bsSolid, nullptr});
            canvas.FillRect(Rect64(5 - ox, docH + 1 - oy, docW + 6 - ox, docH + 6 - oy));
            canvas.FillRect(Rect64(docW + 1 - ox, 5 - oy, docW + 6 - ox, docH + 6 - oy));
        }
        if (FDocFrameColor != clNone) {
            canvas.SetPen(TPen{FDocFrameColor, 1, psSolid});
            canvas.SetBrush(TBrush{clWhite, bsClear, nullptr});
            canvas.Rectangle(Rect64(-1 - ox, -1 - oy, docW + 1 - ox, docH + 1 - oy));
        }
    }

    PaintControls(canvas, options.TopControl, options.ChildrenOnly, options.SelectedOnly);

    if (!FExporting && FDocSpaceFill) {
        canvas.SetPen(TPen{clBlack, 1, psClear});
        canvas.SetBrush(FDocSpaceBrush);
        const TRect& r = paintRect;
        TRect p(std::clamp(page.Left, r.Left, r.Right), std::clamp(page.Top, r.Top, r.Bottom),
                std::clamp(page.Right, r.Left, r.Right), std::clamp(page.Bottom, r.Top, r.Bottom));
        for (const TRect& band :
             {TRect(r.Left, r.Top, r.Right, p.Top), TRect(r.Left, p.Bottom, r.Right, r.Bottom),
              TRect(r.Left, p.Top, p.Left, p.Bottom), TRect(p.Right, p.Top, r.Right, p.Bottom)})
            if (!band.IsEmpty()) canvas.FillRect(band);
    }
}

bool TVektPanel::PaintFrozenPan(TCanvas& canvas, const TRect& paintRect) {
    if (!FFrozenPan || !FrostPan) return false;
    int64_t x = -int64_t(FOrigin.X) - FHorzExtraSpace, y = -int64_t(FOrigin.Y) - FVertExtraSpace;
    if (!FrostPanFullDoc) {
        x += FPanStart.X;
        y += FPanStart.Y;
    }
    TRect picture = Rect64(x, y, x + FFrozenPan->Width(), y + FFrozenPan->Height());
    canvas.Draw(picture.Left, picture.Top, *FFrozenPan);
    // Whatever the picture leaves uncovered gets the window's colour, the whole page frozen
    // too: a page dragged away from a window larger than it would otherwise uncover whatever
    // the back buffer held from an earlier paint.
    const TRect& r = paintRect;
    TRect p(std::clamp(picture.Left, r.Left, r.Right), std::clamp(picture.Top, r.Top, r.Bottom),
            std::clamp(picture.Right, r.Left, r.Right),
            std::clamp(picture.Bottom, r.Top, r.Bottom));
    canvas.SetBrush(TBrush{FColor, bsSolid, nullptr});
    for (const TRect& band :
         {TRect(r.Left, r.Top, r.Right, p.Top), TRect(r.Left, p.Bottom, r.Right, r.Bottom),
          TRect(r.Left, p.Top, p.Left, p.Bottom), TRect(p.Right, p.Top, r.Right, p.Bottom)})
        if (!band.IsEmpty()) canvas.FillRect(band);
    return true;
}

void TVektPanel::FreezePan() {
    FFrozenPan.reset();
    if (!FrostPan || IsPainting()) return;
    FPanStart = TPoint(Clamp32(int64_t(FOrigin.X) + FHorzExtraSpace),
                       Clamp32(int64_t(FOrigin.Y) + FVertExtraSpace));
    TRect area;
    TPoint origin;
    if (FrostPanFullDoc) {
        area = Rect64(0, 0, Scaled(FDocWidth) + 2 * int64_t(FHorzExtraSpace),
                      Scaled(FDocHeight) + 2 * int64_t(FVertExtraSpace));
        origin = TPoint(-FHorzExtraSpace, -FVertExtraSpace);
    } else {
        area = TRect(0, 0, FClientWidth, FClientHeight);
        origin = FOrigin;
    }
    // The whole page at a high zoom runs to billions of pixels: then panning paints the
    // document as it goes instead.
    if (area.IsEmpty() || int64_t(area.Width()) * area.Height() > MaxFrozenPanPixels) return;
    auto picture = std::make_unique<TBitmap>(area.Width(), area.Height());
    {
        TFlagScope toWindow(FPaintingToWindow);
        PaintTo(picture->Canvas(), area, TPaintOptions{}, FScale, origin);
    }
    FFrozenPan = std::move(picture);
    Invalidate();
}

void TVektPanel::ClearFrozenPan() {
    if (!FFrozenPan) return;
    FFrozenPan.reset();
    Invalidate();
}

void TVektPanel::PaintControls(TCanvas& canvas, TVektControl* topControl, bool childrenOnly,
                               bool selectedOnly) {
    if (OnPaintScheme) OnPaintScheme(canvas, topControl, childrenOnly, selectedOnly);
    if (selectedOnly) {
        auto* scheme = dynamic_cast<TVektCustomScheme*>(topControl);
        if (!scheme && topControl) scheme = topControl->OwnerScheme();
        if (!scheme) scheme = FActiveScheme;
        if (scheme) {
            TDocRect at = scheme->DocRect();
            scheme->PaintChildrenByLayers(canvas, at.Left, at.Top, FLayers, this);
        }
    } else {
        TVektControl* top = topControl && topControl->Panel() == this ? topControl : nullptr;
        if (!top) top = FActiveScheme;
        if (!top && FSchemes && FSchemes->Count() > 0) top = FSchemes->Schemes(0);
        if (top) {
            TDocRect at = top->DocRect();
            if (!childrenOnly)
                top->PaintAll(canvas, at.Left, at.Top);
            else if (dynamic_cast<TVektCustomScheme*>(top))
                top->PaintChildrenByLayers(canvas, at.Left, at.Top, FLayers, nullptr);
            else
                for (int i = 0; i < top->Count(); ++i) {
                    TVektControl* child = top->Controls(i);
                    TPoint childAt = child->PaintPosition(at.Left, at.Top);
                    child->PaintAll(canvas, childAt.X, childAt.Y);
                }
        }
    }
    if (!FExporting && FPaintingToWindow) PaintDecorations(canvas);
    if (OnPaintOver) OnPaintOver(canvas, topControl, childrenOnly, selectedOnly);
}

TClientRect TVektPanel::PaintBackBuffer(const TClientRect& dirty, const TClientRect& bounds) {
    TRect area = dirty.Normalized().Intersected(bounds.Normalized());
    if (area.IsEmpty()) return TRect();
    int32_t width = area.Width(), height = area.Height();
    // One back buffer for every paint, as large as the largest dirty area so far.
    if (!FBackBuffer || FBackBuffer->Width() < width || FBackBuffer->Height() < height)
        FBackBuffer =
            std::make_unique<TBitmap>(std::max(width, FBackBuffer ? FBackBuffer->Width() : 0),
                                      std::max(height, FBackBuffer ? FBackBuffer->Height() : 0));
    TCanvas& back = FBackBuffer->Canvas();
    back.SetClipRegion(nullptr);
    back.IntersectClipRect(TRect(0, 0, width, height));
    TFlagScope toWindow(FPaintingToWindow);
    PaintTo(
        back, TRect(0, 0, width, height), TPaintOptions{}, FScale,
        TPoint(Clamp32(int64_t(FOrigin.X) + area.Left), Clamp32(int64_t(FOrigin.Y) + area.Top)));
    return area;
}

void TVektPanel::PaintWindow(TCanvas& window, const TClientRect& dirty) {
    TBitmap* surface = window.Surface();
    TRect area = PaintBackBuffer(dirty, surface ? TRect(0, 0, surface->Width(), surface->Height())
                                                : dirty.Normalized());
    if (area.IsEmpty()) return;
    window.CopyRect(area, FBackBuffer->Canvas(), TRect(0, 0, area.Width(), area.Height()));
}

void TVektPanel::PrintWindow(TCanvas& context) {
    TFlagScope toWindow(FPaintingToWindow);
    TPaintOptions options;
    options.ForExport = true;
    options.ClipToPaintRect = true;
    options.BitmapTransparency = true;
    PaintTo(context, TRect(0, 0, FClientWidth, FClientHeight), options, FScale, FOrigin);
}

// --- Scheme refresh area and the grid ---

TRect TVektScheme::GetRefreshRect(int32_t refreshX, int32_t refreshY) {
    TRect page = TVektCustomScheme::GetRefreshRect(refreshX, refreshY);
    TVektPanel* panel = Panel();
    if (!panel || !panel->SchemeBkStretch()) return page;
    return page.United(panel->VisibleDocRect());
}

namespace {

// The positions first + round(i * step) (i = 0, 1, ...) below end, limited to [from, to).
template <class TSink>
void GridPositions(int32_t first, double step, int64_t end, int32_t from, int32_t to, TSink sink) {
    end = std::min<int64_t>(end, to);
    int64_t i = from > first ? int64_t(std::floor((double(from) - first) / step)) : 0;
    for (;; ++i) {
        int64_t at = first + std::llround(double(i) * step);
        if (at >= end) break;
        if (at >= from) sink(int32_t(at));
    }
}

} // namespace

void TVektGrid::Paint(TCanvas& canvas, const TRect& paintRect) {
    TVektPanel* panel = Panel();
    if (!panel) return;
    int32_t scale = panel->Scale();
    // Only what can show is walked: at a high zoom the page holds millions of grid points.
    TRect visible = paintRect.Intersected(canvas.ClipBox());
    if (panel->IsPainting()) visible = visible.Intersected(panel->CurrentPaintRect());
    if (visible.IsEmpty()) return;

    auto lines = [&](TColor colour, double stepX, double stepY, int64_t endX, int64_t endY) {
        canvas.SetPen(TPen{colour, 1, psSolid});
        GridPositions(paintRect.Left, stepX, endX, visible.Left, visible.Right, [&](int32_t x) {
            canvas.MoveTo(x, visible.Top);
            canvas.LineTo(x, visible.Bottom);
        });
        GridPositions(paintRect.Top, stepY, endY, visible.Top, visible.Bottom, [&](int32_t y) {
            canvas.MoveTo(visible.Left, y);
            canvas.LineTo(visible.Right, y);
        });
    };

    // One line a document pixel once a document pixel is at least four screen pixels wide.
    if (FShowPixGrid && scale > 399)
        lines(FGridPixColor, scale / 100.0, scale / 100.0, paintRect.Right, paintRect.Bottom);

    if (FGridHorizSize < 2 || FGridVertSize < 2 || FGridColor == clNone) return;
    // Fractional steps keep the lines on the document positions that snapping uses; a whole
    // pixel step would drift from them (and could be zero).
    double stepX = FGridHorizSize * double(scale) / 100000.0;
    double stepY = FGridVertSize * double(scale) / 100000.0;
    while (stepX < 4)
        stepX *= 2;
    while (stepY < 4)
        stepY *= 2;
    if (FGridStyle == gsLines) {
        lines(FGridColor, stepX, stepY, paintRect.Right, paintRect.Bottom);
        return;
    }
    GridPositions(
        paintRect.Top, stepY, paintRect.Bottom, visible.Top, visible.Bottom, [&](int32_t y) {
            GridPositions(paintRect.Left, stepX, paintRect.Right, visible.Left, visible.Right,
                          [&](int32_t x) { canvas.SetPixel(x, y, FGridColor); });
        });
}
