/*
 * Draws onto a TBitmap for the canvas layer. Fills, thin strokes, bitmaps and pixel access run
 * through the Raster routines on the raw pixels. Qt is used for text and for outlining dashed wide
 * pens. Text goes straight through a cached QPainter on the bitmap's own memory only for copy mode
 * on a device bitmap; otherwise it is drawn into a transparent layer that Raster combines by pen
 * mode. The cached painter is rebuilt when the bitmap's pixels or size change, its clip is
 * reapplied after ClipChanged, and Flush or destruction ends it.
 */
#include "platform/qt/QtCanvas.h"

#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRegion>
#include <optional>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Raster.h"
#include "platform/qt/QtFonts.h"
#include "platform/qt/QtImages.h"

namespace {

constexpr double kMiterLimit = 5;

QPainterPath ToPath(const TPolyFigures& figures) {
    QPainterPath path;
    for (const auto& f : figures) {
        if (f.Points.empty()) continue;
        path.moveTo(f.Points[0].X, f.Points[0].Y);
        for (size_t i = 1; i < f.Points.size(); ++i)
            path.lineTo(f.Points[i].X, f.Points[i].Y);
        if (f.Closed) path.closeSubpath();
    }
    return path;
}

QRect ToQRect(const TRect& r) {
    return QRect(r.Left, r.Top, r.Width(), r.Height());
}

class TQtCanvas : public TCanvas {
public:
    explicit TQtCanvas(TBitmap& bitmap)
        : FBitmap(bitmap) {}
    ~TQtCanvas() override { EndPainter(); }

    TSize Size() const override { return {FBitmap.Width(), FBitmap.Height()}; }
    TBitmap* Surface() override { return &FBitmap; }
    void Flush() override { EndPainter(); }

protected:
    void RenderFill(const TRegion& area, const TBrush& brush, TPenMode mode) override {
        // The brush carries the background mode and colour and the brush origin, so the Raster
        // fill handles hatches and patterns alone.
        Raster::FillRegion(Pixels(), area,
                           Raster::TPaint(brush, BkMode(), BkColor(), BrushOrigin()), mode);
    }

    void RenderStroke(const TPolyFigures& figures, const TPen& pen) override {
        // Thin non-geometric pens go to the Raster cosmetic stroker, which receives the clip and
        // background state for styled pens. All other pens become a filled region.
        if (pen.Width <= 1 && !pen.Geometric)
            Raster::StrokeCosmetic(Pixels(), figures, pen, Clip(), BkMode(), BkColor());
        else
            StrokeWide(figures, pen);
    }

    void RenderShape(const TRegion& interior, const TBrush& brush, const TPolyFigures* outline,
                     const TPen& pen) override {
        // Without an outline, an empty interior or a pen mode Raster::Repeatable accepts, the base
        // class does the work.
        if (!outline || interior.IsEmpty() || Raster::Repeatable(pen.Mode)) {
            TCanvas::RenderShape(interior, brush, outline, pen);
            return;
        }
        // The stroke's pixels are cut out of the interior first, so no pixel is painted by both
        // the fill and the stroke.
        RenderFill(TRegion::Combine(interior, StrokeMask(*outline, pen), roDiff), brush, pen.Mode);
        RenderStroke(*outline, pen);
    }

    void RenderText(const TTextRun& run) override {
        QRawFont raw = QtFonts::DrawingFont(run.Font);
        // A font Qt cannot load draws nothing and raises no error.
        if (!raw.isValid()) return;
        std::vector<quint32> glyphs;
        QtFonts::Glyphs(run.Font, run.Chars, glyphs);
        QGlyphRun glyphRun;
        glyphRun.setRawFont(raw);
        glyphRun.setGlyphIndexes(QList<quint32>(glyphs.begin(), glyphs.end()));
        QList<QPointF> positions;
        positions.reserve(qsizetype(run.Positions.size()));
        // Positions are x advances along the baseline only; the painter's translation and rotation
        // place them.
        for (int32_t p : run.Positions)
            positions.append(QPointF(p, 0));
        glyphRun.setPositions(positions);
        // The escapement is in tenths of a degree. It is negated below so that a positive angle
        // turns the text counter-clockwise on the y-down surface.
        double degrees = run.Font.Escapement / 10.0;
        QColor ink = QColor::fromRgb(ColorToPixel(run.Font.Color));

        auto draw = [&](QPainter& p, double dx, double dy) {
            p.translate(run.Origin.X + dx, run.Origin.Y + dy);
            if (degrees != 0) p.rotate(-degrees);
            p.setPen(ink);
            p.drawGlyphRun(QPointF(0, 0), glyphRun);
        };
        // Only copy mode on a device bitmap lets Qt's own pixels stand as they are. The painter is
        // clipped only when NeedsClip finds the run could leave the clip.
        if (Direct(pmCopy)) {
            draw(Painter(NeedsClip(run, glyphs, degrees)), 0, 0);
            return;
        }
        // The box the glyphs can reach: the cell, an em of overhang either side, turned.
        TTextMetric tm = QtFonts::Metrics(run.Font);
        double em = QtFonts::EmPixels(run.Font);
        // For example, with em 12, ascent 10, descent 3 and a last position of 40, the box spans x
        // from -12 to 64 and y from -16 to 9 around the origin, before it is turned.
        double right = (run.Positions.empty() ? 0 : run.Positions.back()) + 2 * em;
        TRect box = Raster::TurnedBox(run.Origin, degrees, -em, -tm.Ascent - em / 2, right,
                                      tm.Descent + em / 2);
        DrawThroughLayer(box, pmCopy,
                         [&](QPainter& p, TPoint topLeft) { draw(p, -topLeft.X, -topLeft.Y); });
    }

    void RenderBitmap(const TRect& dest, bool flipX, bool flipY, const TBitmap& bitmap,
                      const TRect& source, std::optional<uint32_t> keyPixel) override {
        // The destination is limited to the surface and the clip before any stretching, and
        // nothing is done when no pixel remains.
        TRegion area = Clipped(TRegion(dest));
        if (area.IsEmpty()) return;
        const uint32_t* src = bitmap.Bits();
        Raster::StretchPixels(Pixels(), area, dest, flipX, flipY, src, bitmap.Width(),
                              bitmap.Height(), source, keyPixel);
    }

    TColor ReadPixel(int32_t x, int32_t y) override {
        // No bounds are checked, so x and y must lie inside the bitmap.
        return PixelToColor(FBitmap.SurfaceBits()[size_t(y) * FBitmap.Width() + x]);
    }
    void WritePixel(int32_t x, int32_t y, TColor color) override {
        TRasterSurface pixels = Pixels();
        // OR-ing in Top keeps a device surface's top byte at 0xFF and leaves it 0 for pf32bit.
        pixels.Row(y)[x] = ColorToPixel(color) | pixels.Top;
    }

    TTextMetric FontMetrics(const TFont& font) override { return QtFonts::Metrics(font); }
    bool FontOutlineMetrics(const TFont& font, TOutlineTextMetric& metrics) override {
        return QtFonts::OutlineMetrics(font, metrics);
    }
    void FontAdvances(const TFont& font, std::u32string_view chars, int32_t* advances) override {
        QtFonts::Advances(font, chars, advances);
    }
    TABC FontABC(const TFont& font, char32_t ch) override { return QtFonts::ABC(font, ch); }

    // Only marks the painter's clip stale; Painter reapplies the clip on its next clipped use.
    void ClipChanged() override { FClipStale = true; }

private:
    // The bitmap's pixels as the raster code writes them. Painted pixels of a pf32bit bitmap
    // get a top byte of 0; a device surface keeps 0xFF.
    TRasterSurface Pixels() {
        return {FBitmap.SurfaceBits(), FBitmap.Width(), FBitmap.Height(),
                FBitmap.PixelFormat() == pf32bit ? 0u : 0xFF000000u};
    }

    TRasterClip Clip() const { return {ClipBox(), ClipRegion()}; }

    // Qt may paint straight into the bitmap only where what it writes is what we would write.
    bool Direct(TPenMode mode) const { return mode == pmCopy && FBitmap.PixelFormat() == pfDevice; }

    TRegion Clipped(const TRegion& area) const {
        TSize size = Size();
        TRegion surface(TRect(0, 0, size.Width, size.Height));
        const TRegion* clip = ClipRegion();
        // Intersects the area with the clip, if there is one, and always with the bitmap, so
        // callers never write outside the pixels.
        return TRegion::Combine(area, clip ? TRegion::Combine(*clip, surface, roAnd) : surface,
                                roAnd);
    }

    // The pixels a stroke paints, within the clip.
    TRegion StrokeMask(const TPolyFigures& figures, const TPen& pen) {
        // Chooses the same pen class as RenderStroke, so the mask matches exactly the pixels that
        // the stroke will paint.
        if (pen.Width > 1 || pen.Geometric) return WideStrokeRegion(figures, pen);
        return Raster::CosmeticStrokeArea(figures, pen, Clip(), BkMode());
    }

    TRegion WideStrokeRegion(const TPolyFigures& figures, const TPen& pen) {
        TRect box = ClipBox();
        // With nothing visible, no outline is built at all.
        if (box.IsEmpty()) return {};
        // A solid pen is a handful of straight and round pieces per segment, which our own code
        // fills directly; building the toolkit's outline and scan converting it cost more than
        // the rest of a plan's walls.
        if (Raster::DashPattern(pen).empty())
            return Clip().Within(Raster::SolidPenArea(figures, pen, kMiterLimit, box));
        QPainterPathStroker stroker;
        stroker.setWidth(pen.Width);
        stroker.setCapStyle(pen.EndCap == pecFlat     ? Qt::FlatCap
                            : pen.EndCap == pecSquare ? Qt::SquareCap
                                                      : Qt::RoundCap);
        stroker.setJoinStyle(pen.Join == pjBevel   ? Qt::BevelJoin
                             : pen.Join == pjMiter ? Qt::MiterJoin
                                                   : Qt::RoundJoin);
        stroker.setMiterLimit(kMiterLimit);
        std::vector<double> dashes = Raster::DashPattern(pen);
        if (!dashes.empty()) stroker.setDashPattern(QVector<qreal>(dashes.begin(), dashes.end()));
        // Outline further out than a miter reaches cannot paint inside the box.
        double margin = pen.Width * kMiterLimit + 2;
        // Each piece keeps the distance already travelled along its figure, so the dash phase
        // carries on across the cut.
        std::vector<Raster::TPiece> pieces = Raster::ClipFigures(
            figures, box.Left - margin, box.Top - margin, box.Right + margin, box.Bottom + margin);
        TPolyFigures polygons;
        auto collect = [&](const QPainterPath& outline) {
            for (const QPolygonF& polygon : outline.toSubpathPolygons()) {
                TPolyFigure f;
                f.Closed = true;
                f.Points.reserve(size_t(polygon.size()));
                for (const QPointF& q : polygon)
                    f.Points.push_back({q.x(), q.y()});
                polygons.push_back(std::move(f));
            }
        };
        if (dashes.empty()) {
            TPolyFigures whole;
            for (auto& piece : pieces)
                whole.push_back(std::move(piece.Figure));
            collect(stroker.createStroke(ToPath(whole)));
        } else {
            for (const auto& piece : pieces) {
                // Qt measures dash lengths and offsets in pen widths, so the distance in pixels is
                // divided by the width.
                stroker.setDashOffset(piece.Offset / pen.Width);
                collect(stroker.createStroke(ToPath({piece.Figure})));
            }
        }
        // The stroker's subpaths overlap at joins and dashes, and winding fill merges them into
        // one area.
        return Clip().Within(TRegion::FromFigures(polygons, fmWinding, &box));
    }

    void StrokeWide(const TPolyFigures& figures, const TPen& pen) {
        // Wide strokes are painted in the pen's solid colour through the same Raster fill, so pen
        // modes apply as they do for fills.
        TRegion area = WideStrokeRegion(figures, pen);
        if (!area.IsEmpty())
            Raster::FillRegion(Pixels(), area, Raster::TPaint::Solid(pen.Color), pen.Mode);
    }

    // Lets Qt draw into a transparent layer over box, then combines every pixel it painted
    // with the surface by mode, within the clip, as a fill would.
    template <typename Draw>
    void DrawThroughLayer(const TRect& wanted, TPenMode mode, Draw draw) {
        // The layer covers only the part of the box inside the clip bounds, which keeps the image
        // small.
        TRect box = wanted.Intersected(ClipBox());
        if (box.IsEmpty()) return;
        QImage layer(box.Width(), box.Height(), QImage::Format_ARGB32);
        // Fully transparent, so CombineLayer can tell which pixels the drawing touched.
        layer.fill(0);
        {
            QPainter p(&layer);
            // With antialiasing off, each pixel is either fully painted or untouched, so no
            // partial alpha reaches the combine step.
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setRenderHint(QPainter::TextAntialiasing, false);
            // The callback receives the layer's top-left corner in surface coordinates so it can
            // shift its drawing into layer coordinates.
            draw(p, box.TopLeft());
        }
        Raster::CombineLayer(Pixels(), Clipped(TRegion(box)), box,
                             reinterpret_cast<const uint32_t*>(layer.constBits()),
                             size_t(layer.bytesPerLine() / 4), mode);
    }

    // Qt's clip cost more than the glyphs of a short label: a run that cannot paint outside a
    // rectangular clip draws the same pixels without it. Turned text is always clipped.
    bool NeedsClip(const TTextRun& run, const std::vector<quint32>& glyphs, double degrees) const {
        const TRegion* clip = ClipRegion();
        // No clip means nothing to leave, so the cheaper unclipped painter is used.
        if (!clip) return false;
        if (degrees != 0 || !IsOneRect(*clip)) return true;
        TRect ink = QtFonts::InkBounds(run.Font, glyphs, run.Positions);
        // Glyphs with no ink, such as spaces, paint nothing, so they need no clip.
        if (ink.IsEmpty()) return false;
        ink = ink.Offsetted(run.Origin.X, run.Origin.Y);
        // The run needs the clip only when its ink box reaches outside the clip rectangle.
        return ink.Intersected(clip->Bounds()) != ink;
    }

    static bool IsOneRect(const TRegion& region) {
        // A single band whose span list has exactly two entries, which this code takes as one
        // rectangle.
        return region.Bands().size() == 1 && region.Spans(region.Bands()[0]).size() == 2;
    }

    // A painter on the bitmap's own pixels, for drawing Qt can do exactly as we would.
    QPainter& Painter(bool clipped = true) {
        uint32_t* bits = FBitmap.SurfaceBits();
        int w = FBitmap.Width(), h = FBitmap.Height();
        // A bitmap that was reallocated or resized makes the wrapped image refer to old memory, so
        // the painter is ended and rebuilt.
        if (FPainter.isActive() && (bits != FImageBits || w != FImageW || h != FImageH))
            EndPainter();
        if (!FPainter.isActive()) {
            // The image wraps the bitmap's memory as RGB32 with rows of width × 4 bytes, so Qt
            // writes the pixels in place.
            FImage.emplace(reinterpret_cast<uchar*>(bits), w, h, qsizetype(w) * 4,
                           QImage::Format_RGB32);
            FImageBits = bits;
            FImageW = w;
            FImageH = h;
            FPainter.begin(&*FImage);
            FPainter.setRenderHint(QPainter::Antialiasing, false);
            FPainter.setRenderHint(QPainter::TextAntialiasing, false);
            // A new painter has no clip, so the canvas clip has to be applied again.
            FClipStale = true;
            FPainterClipped = false;
        }
        // The clip is given in the painter's coordinates, so the transform must be reset first.
        FPainter.resetTransform();
        if (!clipped) {
            if (FPainterClipped) {
                FPainter.setClipping(false);
                FPainterClipped = false;
                // Marked stale so the next clipped request sets the clip again.
                FClipStale = true;
            }
        } else if (FClipStale) {
            const TRegion* clip = ClipRegion();
            FPainterClipped = clip != nullptr;
            // Labels are clipped to their box: one rectangle, which the painter takes as it is.
            if (clip && IsOneRect(*clip)) {
                FPainter.setClipRect(ToQRect(clip->Bounds()));
            } else if (clip) {
                std::vector<TRect> rects = clip->Rects();
                std::vector<QRect> q;
                q.reserve(rects.size());
                for (const auto& r : rects)
                    q.push_back(ToQRect(r));
                QRegion region;
                region.setRects(q.data(), int(q.size()));
                FPainter.setClipRegion(region);
            } else {
                FPainter.setClipping(false);
            }
            FClipStale = false;
        }
        return FPainter;
    }

    void EndPainter() {
        // The image is dropped as well, so the next Painter call wraps the bitmap's current memory
        // again.
        if (FPainter.isActive()) FPainter.end();
        FImage.reset();
        FImageBits = nullptr;
    }

    TBitmap& FBitmap;
    QPainter FPainter;
    std::optional<QImage> FImage; // wraps the bitmap's pixels; never copied, so never detached
    uint32_t* FImageBits = nullptr;
    int FImageW = 0, FImageH = 0;
    bool FClipStale = true;
    bool FPainterClipped = false; // the painter holds a clip (the canvas's, unless stale)
};

class TQtBackend : public TCanvasBackend {
public:
    // Every bitmap canvas the backend creates is a TQtCanvas drawn on the caller's bitmap, which
    // has to outlive the canvas.
    std::unique_ptr<TCanvas> CreateBitmapCanvas(TBitmap& bitmap) override {
        return CreateQtCanvas(bitmap);
    }
    std::unique_ptr<TBitmap> DecodeIcon(std::span<const uint8_t> bytes) override {
        return QtImages::DecodeIconImage(bytes);
    }
};

} // namespace

std::unique_ptr<TCanvas> CreateQtCanvas(TBitmap& bitmap) {
    return std::make_unique<TQtCanvas>(bitmap);
}

void InstallQtCanvasBackend() {
    // Static, so the pointer given to SetCanvasBackend stays valid until the process exits.
    static TQtBackend backend;
    if (!QCoreApplication::instance()) {
        // Uses the offscreen platform when no display platform is named, so drawing works without
        // a window system. A QT_QPA_PLATFORM already set is kept.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt keeps argc and argv for the application's lifetime, so they are static.
        static int argc = 1;
        static char name[] = "guardconsole";
        static char* argv[] = {name, nullptr};
        // Created once and never deleted, so the application lives until the process exits. An
        // application that already exists is used as it is.
        static QGuiApplication* app = new QGuiApplication(argc, argv);
        (void)app;
    }
    SetCanvasBackend(&backend);
}
