/*
 * Drives curves, ellipses, arcs and connectors through the panel API and checks their point lists,
 * document rectangles, saved text and refusals. Helpers build curves from PathText strings, dump
 * points relative to the control's rectangle, and pass a panel through text save and load. Several
 * tests repeat that round trip and demand identical text. TLinked holds two boxes and a connector,
 * and its Route reports the connector's points in absolute document units, so routes can be
 * written against box edges.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ControlTestUtil.h"
#include "PathText.h"
#include "PropText.h"
#include "vekt/VektConnector.h"
#include "vekt/VektCurve.h"
#include "vekt/VektEllipse.h"
#include "vekt/VektRegularPolygon.h"

// Curves, ellipses and arcs, connectors: the shape of their points and rectangles after what a
// user or a document does to them.

namespace {

// SetPointsEx refits the rectangle to the points' bounds, so the offset is applied afterwards by
// moving that rectangle.
TVektCurve* NewCurve(TVektPanel& panel, const std::string& path, TPoint at = TPoint()) {
    TVektCurve* curve =
        TVektControl::New<TVektCurve>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
    TPath p = Parse(path);
    EXPECT_TRUE(curve->SetPointsEx(p.Points, p.Types));
    curve->SetLeft(curve->Left() + at.X);
    curve->SetTop(curve->Top() + at.Y);
    return curve;
}

// The points come back relative to the control's DocRect corner.
std::string Points(TVektControl& control) {
    TPointArray points;
    TPointTypeArray types;
    control.GetPointsEx(points, types);
    return Dump(points, types);
}

// These are the bytes a PathPoints property holds for the path, so cases can feed the property
// whole or damaged copies.
std::vector<uint8_t> PathBytes(const std::string& path) {
    TPath p = Parse(path);
    return WritePathPoints(p.Points, p.Types);
}

// SaveAsBinary is cleared so the filer writes the readable text form that tests compare and
// search.
std::string SaveText(TVektPanel& panel) {
    TMemoryStream stream;
    panel.SaveAsBinary = false;
    std::unique_ptr<TVektFiler> filer = panel.CreateFiler(stream, ppSave, false);
    panel.SaveToFiler(*filer, false);
    return StreamText(stream);
}

void LoadText(TVektPanel& panel, const std::string& text) {
    TMemoryStream stream;
    panel.LoadFromStream(WriteText(stream, text), TVektPanel::lmReplace);
}

} // namespace

// --- Curves ---

TEST(Curve, ANewCurveEndsAtTheDraggedCorner) {
    // The first SetDocRect acts as the creating drag: it puts the start at the rectangle's corner
    // and the end at the opposite corner, then leaves creating mode.
    TVektPanel panel;
    auto* curve = TVektControl::New<TVektCurve>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
    EXPECT_TRUE(curve->CreatingMode());
    curve->SetDocRect(TRect(100000, 100000, 130000, 120000));
    EXPECT_EQ(Points(*curve), "N0,0 E30000,20000");
    EXPECT_EQ(Dump(curve->DocRect()), "100000,100000,130000,120000");
    EXPECT_FALSE(curve->CreatingMode());
}

TEST(Curve, TheRectangleIsAlwaysTheBoundsOfThePoints) {
    struct Case {
        const char* name;
        const char* path;
        const char* points; // after the fit
        const char* rect;   // DocRect, placed at (1000, 2000) before the fit
    } cases[] = {
        {"offset points move the rectangle", "N10,20 E40,60", "N0,0 E30,40", "1010,2020,1040,2060"},
        {"a vertical line keeps a width of one", "N5,0 E5,100", "N0,0 E0,100",
         "1005,2000,1006,2100"},
        {"a horizontal line keeps a height of one", "N0,7 E50,7", "N0,0 E50,0",
         "1000,2007,1050,2008"},
        {"negative points move it left and up", "N-10,-10 N10,0 Z0,10", "N0,0 N20,10 Z10,20",
         "990,1990,1010,2010"},
        {"a curve is measured by its outline, not its controls", "N0,0 C0,-100 C100,-100 E100,0",
         "N0,75 C0,-25 C100,-25 E100,75", "1000,1925,1100,2000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        auto* curve =
            TVektControl::New<TVektCurve>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
        curve->SetLeft(1000);
        curve->SetTop(2000);
        TPath p = Parse(c.path);
        // SetPointsEx shifts the points so their least x and y become 0, and moves the rectangle
        // by the same amount. In the last case the Bezier peaks at t = 0.5 with y = (0 - 300 - 300
        // + 0) / 8 = -75, so the top becomes 1925 and every y gains 75. The controls, at -100,
        // stay outside the rectangle.
        ASSERT_TRUE(curve->SetPointsEx(p.Points, p.Types));
        EXPECT_EQ(Points(*curve), c.points);
        EXPECT_EQ(Dump(curve->DocRect()), c.rect);
    }
}

TEST(Curve, IsSolidClosesAndOpensTheLastFigure) {
    TVektPanel panel;
    TVektCurve* curve = NewCurve(panel, "N0,0 N100,0 E50,80");
    EXPECT_FALSE(curve->IsSolid());
    // Only the last point's type changes, between an end and a closing end.
    curve->SetIsSolid(true);
    EXPECT_EQ(Points(*curve), "N0,0 N100,0 Z50,80");
    curve->SetIsSolid(false);
    EXPECT_EQ(Points(*curve), "N0,0 N100,0 E50,80");
    // Closing through the points shows in the property.
    curve->SetPointType(2, ptEndNodeClose);
    EXPECT_TRUE(curve->IsSolid());
}

TEST(Curve, StoredPointsAreTakenOnlyWhenWhole) {
    struct Case {
        const char* name;
        const char* prop;
        std::vector<uint8_t> bytes;
        const char* points; // "" keeps the previous points
    } cases[] = {
        {"three points are 31 bytes", "PathPoints", PathBytes("N0,0 N10,0 E10,10"),
         "N0,0 N10,0 E10,10"},
        {"one byte short", "PathPoints",
         [] {
             // Dropping the final byte leaves the value shorter than its points need.
             auto b = PathBytes("N0,0 N10,0 E10,10");
             b.pop_back();
             return b;
         }(),
         ""},
        {"a type byte that is no type", "PathPoints",
         [] {
             auto b = PathBytes("N0,0 N10,0 E10,10");
             // The value 9 is no type the reader accepts, so the whole value is refused.
             b.back() = 9;
             return b;
         }(),
         ""},
        {"the older form, 8 bytes a point", "Points",
         std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0, 5, 0, 0, 0}, "N0,0 E20,5"},
        {"the older form with a broken length", "Points", std::vector<uint8_t>(12, 1), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        std::vector<std::string> errors;
        panel.OnPropLoadError = [&errors](TCustomProp& sender, const Exception& error) {
            errors.push_back(sender.Name() + ": " + error.Message());
        };
        TVektCurve* curve = NewCurve(panel, "N0,0 E7,7");
        // A refused value must keep the earlier points and report exactly one error through
        // OnPropLoadError; an accepted value must report none.
        curve->Props().ByName(c.prop)->SetPropValue("", TVariant::Bytes(c.bytes));
        const bool refused = std::string(c.points).empty();
        EXPECT_EQ(Points(*curve), refused ? "N0,0 E7,7" : c.points);
        ASSERT_EQ(errors.size(), refused ? 1u : 0u);
        if (refused) {
            // rfind from position 0 can only match at the start, so this checks that the message
            // begins with the property name.
            EXPECT_EQ(errors[0].rfind(std::string(c.prop) + ": ", 0), 0u) << errors[0];
        }
    }
}

TEST(Curve, EveryPointEditIsRecordedBeforeItHappens) {
    TVektPanel panel;
    TVektCurve* curve = NewCurve(panel, "N0,0 N100,0 E100,100");
    auto history = std::make_unique<TLogHistory>();
    TLogHistory& log = *history;
    // The panel takes ownership of the history, but the reference kept here still reads its log.
    // Each step clears the log, so the first entry can only come from that step.
    panel.SetHistory(std::move(history));
    struct Step {
        const char* name;
        std::function<bool()> edit;
        const char* points;
    } steps[] = {
        {"set a point",
         [&] {
             curve->SetPoint(1, TPoint(50, 0));
             return true;
         },
         "N0,0 N50,0 E100,100"},
        {"insert", [&] { return curve->InsertPoint(1, TPoint(20, 20)) == 1; },
         "N0,0 N20,20 N50,0 E100,100"},
        {"delete", [&] { return curve->DeletePoint(1); }, "N0,0 N50,0 E100,100"},
        {"move by the editor",
         [&] {
             TPoint d(0, 30);
             return curve->MoveEditPoint(1, d, false, false, nullptr);
         },
         "N0,0 N50,30 E100,100"},
        {"close",
         [&] {
             curve->SetIsPointsClosed(true);
             return true;
         },
         "N0,0 N50,30 Z100,100"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        log.Log.clear();
        EXPECT_TRUE(s.edit());
        EXPECT_EQ(Points(*curve), s.points);
        ASSERT_FALSE(log.Log.empty());
        // The points record must come first, before anything else the edit logs.
        EXPECT_EQ(log.Log.front(), "record TPointsHistoryAction <TVektCurve>");
    }
}

TEST(Curve, ARefusedEditChangesNothing) {
    TVektPanel panel;
    TVektCurve* curve = NewCurve(panel, "N0,0 C10,0 C20,0 E30,10");
    const std::string before = Points(*curve);
    EXPECT_EQ(curve->InsertPoint(1, TPoint(5, 5)), -1);  // before a control point
    EXPECT_EQ(curve->InsertPoint(99, TPoint(5, 5)), -1); // past the end
    EXPECT_FALSE(curve->DeletePoint(2));                 // a control point
    EXPECT_FALSE(curve->SetPointsEx({TPoint()}, {}));    // arrays of different lengths
    EXPECT_FALSE(curve->SetPointsEx({TPoint()}, {TPointType(7)}));
    // After the refused calls the points are exactly as before, so no call applied part of its
    // change.
    EXPECT_EQ(Points(*curve), before);
}

TEST(Curve, ResizingScalesThePoints) {
    TVektPanel panel;
    TVektCurve* curve = NewCurve(panel, "N0,0 N100,0 E100,50");
    // Points scale by the ratio of sizes: the 100 x 50 span becomes 200 x 200, doubling x and
    // quadrupling y, so (100, 50) moves to (200, 200).
    curve->SetDocRect(TRect(0, 0, 200, 200));
    EXPECT_EQ(Points(*curve), "N0,0 N200,0 E200,200");
    // An interactive resize scales from where it started, so rounding does not creep.
    curve->StartResizing(TPoint());
    // Measured from the start, the final width gives 200 * 150 / 200 = 150. Chaining from the
    // 3-wide step would have squeezed x = 200 down to 3 first.
    for (int w : {3, 7, 150})
        curve->SetDocRect(TRect(0, 0, w, 200));
    curve->FinishResizing();
    EXPECT_EQ(Points(*curve), "N0,0 N150,0 E150,200");
}

TEST(Curve, TheRefreshAreaCoversTheStrokeAndTheCaps) {
    struct Case {
        const char* name;
        int32_t pen;
        TPenJoin join;
        int32_t cap;
        int32_t atLeast; // margin beyond the rectangle, document units
    } cases[] = {
        {"no pen", 0, pjMiter, 0, 1000},
        {"a thin pen", 1000, pjRound, 0, 1000},
        {"a wide round pen: half the width", 20000, pjRound, 0, 10000},
        {"a wide miter pen: the miter's reach", 20000, pjMiter, 0, 20000},
        {"an arrow at the end", 1000, pjRound, -1, 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        TVektCurve* curve = NewCurve(panel, "N0,0 N10000,10000 E20000,0");
        curve->Pen()->SetWidth(c.pen);
        curve->Pen()->SetJoin(c.join);
        curve->EndCap()->SetCapStyle(c.cap);
        // The refresh rectangle is taken at origin (0, 0), so its edges are compared with 0 and
        // with the control's width and height. For example, half a 20000 round pen is 10000, while
        // a 20000 miter pen must reach its full 20000.
        const TRect r = curve->GetRefreshRect(0, 0);
        EXPECT_LE(r.Left, -c.atLeast);
        EXPECT_LE(r.Top, -c.atLeast);
        EXPECT_GE(r.Right, curve->Width() + c.atLeast);
        EXPECT_GE(r.Bottom, curve->Height() + c.atLeast);
    }
}

TEST(Curve, HitsTheStrokeAndTheFillOfClosedFigures) {
    TVektPanel panel;
    TVektCurve* curve =
        NewCurve(panel, "N0,0 N40000,0 N40000,40000 Z0,40000", TPoint(10000, 10000));
    // (10, 10) .. (50, 50) pixels at 100 %.
    struct Probe {
        int x, y;
        bool clear, filled;
    } probes[] = {
        {30, 30, false, true}, // inside
        {10, 30, true, true},  // on the left edge
        {13, 30, true, true},  // within the four-pixel tolerance
        {20, 30, false, true}, // inside, away from the edges
        {60, 30, false, false},
    };
    // Each probe is asked twice. With no brush only points near the outline hit; with a red brush
    // the interior hits too; a point outside misses both times.
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        curve->Brush()->SetColor(clNone);
        EXPECT_EQ(curve->IsPointInside(p.x, p.y), p.clear);
        curve->Brush()->SetColor(clRed);
        EXPECT_EQ(curve->IsPointInside(p.x, p.y), p.filled);
    }
}

TEST(Curve, ShapesConvertIntoCurvesInPlace) {
    TVektPanel panel;
    TVektBox* box = NewBox(panel, panel.ActiveScheme(), 5000, 6000, 30000, 20000);
    box->Brush()->SetColor(clRed);
    auto* polygon =
        TVektControl::New<TVektRegularPolygon>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
    polygon->SetDocRect(TRect(1000, 1000, 21000, 21000));
    auto* ellipse =
        TVektControl::New<TVektEllipse>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
    ellipse->SetDocRect(TRect(0, 0, 10000, 8000));
    struct Case {
        const char* name;
        TVektControl* shape;
        TCurvePath path;
    } cases[] = {
        {"box", box, box->ToCurvePath()},
        {"polygon", polygon, polygon->ToCurvePath()},
        {"ellipse", ellipse, ellipse->ToCurvePath()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected paths were taken when the cases were built, before any conversion ran. The
        // new curve must sit in the shape's parent and layer, with those points, the same
        // rectangle and a new ID.
        TVektControl* converted = c.shape->CreateCurveControl();
        ASSERT_NE(converted, nullptr);
        EXPECT_STREQ(converted->ClassName(), "TVektCurve");
        EXPECT_EQ(converted->Parent(), c.shape->Parent());
        EXPECT_EQ(converted->Layer(), c.shape->Layer());
        EXPECT_EQ(Points(*converted), Dump(c.path.Points, c.path.Types));
        EXPECT_EQ(Dump(converted->DocRect()), Dump(c.shape->DocRect()));
        EXPECT_NE(converted->ID(), c.shape->ID());
    }
    // A further conversion of the box checks that its red brush carries over to the curve.
    auto* curve = dynamic_cast<TVektCurve*>(box->CreateCurveControl());
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->Brush()->Color(), clRed);
}

TEST(Curve, ADocumentRoundTripsItsPointsAndCaps) {
    TVektPanel panel;
    TVektCurve* curve = NewCurve(panel, "N0,0 C0,-100 C100,-100 N100,0 E200,50", TPoint(500, 700));
    // Both Bezier and plain nodes, an offset of (500, 700) and cap style -3 must survive. The
    // loaded copy must save to the same text and match the curve point by point.
    curve->EndCap()->SetCapStyle(-3);
    curve->SetName("C");
    const std::string saved = SaveText(panel);
    TVektPanel copy;
    LoadText(copy, saved);
    EXPECT_EQ(SaveText(copy), saved);
    auto* loaded = dynamic_cast<TVektCurve*>(copy.ActiveScheme()->FindByName("C"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Points(*loaded), Points(*curve));
    EXPECT_EQ(Dump(loaded->DocRect()), Dump(curve->DocRect()));
}

// --- Ellipses and arcs ---

namespace {

TVektEllipse* NewEllipse(TVektPanel& panel, TRect at) {
    auto* e = TVektControl::New<TVektEllipse>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
    e->SetDocRect(at);
    return e;
}

} // namespace

TEST(Ellipse, AFullEllipseOffersOnePointTwice) {
    TVektPanel panel;
    TVektEllipse* e = NewEllipse(panel, TRect(0, 0, 10000, 6000));
    // With no angles set the ellipse is whole. Both editing points sit at angle 0, the middle of
    // the right edge, which is (10000, 3000) for a 10000 x 6000 box.
    EXPECT_FALSE(e->UseArcAxes());
    EXPECT_EQ(e->GetPointCount(), 2);
    EXPECT_EQ(e->GetPoint(0), e->GetPoint(1));
    EXPECT_EQ(e->GetPoint(0), TPoint(10000, 3000));
}

TEST(Ellipse, AnArcShrinksItsRectangleToWhatItCovers) {
    struct Case {
        const char* name;
        int32_t begin, end;
        bool solid;
        const char* rect;
        const char* axes;
    } cases[] = {
        {"top-right quarter", 0, 90000, false, "5000,0,10000,5000", "0;0;10000;10000;0;90000"},
        {"top-right quarter pie: the centre is a corner already", 0, 90000, true,
         "5000,0,10000,5000", "0;0;10000;10000;0;90000"},
        {"across 0 degrees takes the rightmost point", 350000, 10000, false, "9924,4132,10000,5868",
         "0;0;10000;10000;350000;10000"},
        {"same quadrant, end before begin: all of it", 45000, 30000, false, "0,0,10000,10000",
         "0;0;10000;10000;45000;30000"},
        {"lower half", 180000, 0, false, "0,5000,10000,10000", "0;0;10000;10000;180000;0"},
        {"a pie of a small slice reaches the centre", 10000, 20000, true, "5000,3290,9924,5000",
         "0;0;10000;10000;10000;20000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        TVektEllipse* e = NewEllipse(panel, TRect(0, 0, 10000, 10000));
        // A red brush makes the arc a pie, which takes in the centre. For the 10 to 20 degree
        // slice the rectangle runs from the centre (5000, 5000) out to x = 5000 + 5000 cos 10° =
        // 9924 and up to y = 5000 - 5000 sin 20° = 3290.
        e->Brush()->SetColor(c.solid ? clRed : clNone);
        // The rectangle shrinks to the arc's reach, while ArcAxes keeps the full box and both
        // angles. For 350000 to 10000, x runs from 5000 + 5000 cos 10° = 9924 to 10000, and y from
        // 5000 ∓ 5000 sin 10°, giving 4132 to 5868.
        e->SetBeginAngle(c.begin);
        e->SetEndAngle(c.end);
        EXPECT_TRUE(e->UseArcAxes());
        EXPECT_EQ(Dump(e->DocRect()), c.rect);
        EXPECT_EQ(e->PropArcAxes()->GetValue(), c.axes);
        // The ends of the arc lie inside the rectangle.
        for (int i = 0; i < 2; ++i) {
            TPoint p = e->GetPoint(i);
            EXPECT_TRUE(p.X >= 0 && p.Y >= 0 && p.X <= e->Width() && p.Y <= e->Height())
                << i << ": " << p.X << "," << p.Y;
        }
    }
}

TEST(Ellipse, ArcAxesTextRestoresTheWholeArc) {
    TVektPanel panel;
    TVektEllipse* e = NewEllipse(panel, TRect(0, 0, 1, 1));
    // The full box runs from (1000, 2000) to (11000, 12000) and has its centre at (6000, 7000).
    // The quarter from 0 to 90 degrees therefore spans 6000..11000 by 2000..7000.
    e->PropArcAxes()->SetValue("1000;2000;11000;12000;0;90000");
    EXPECT_EQ(Dump(e->DocRect()), "6000,2000,11000,7000");
    EXPECT_EQ(e->BeginAngle(), 0);
    EXPECT_EQ(e->EndAngle(), 90000);
    EXPECT_EQ(e->PropArcAxes()->GetValue(), "1000;2000;11000;12000;0;90000");
    // Fewer than six numbers change nothing.
    for (const char* bad : {"1;2;3;4;5", "1;2;x;4;5;6", "a", ";;;;;"}) {
        // Non-numeric and empty fields are refused like short lists.
        e->PropArcAxes()->SetValue(bad);
        EXPECT_EQ(Dump(e->DocRect()), "6000,2000,11000,7000") << bad;
    }
}

TEST(Ellipse, AnglesFarOutsideOneTurnStillGiveABoundedArc) {
    // Angles straight from a document: the quadrant walk must end for any of them.
    const int32_t angles[] = {-1, -90000, -360001, 360000, 2147483647, -2147483647 - 1, 719999};
    for (int32_t begin : angles)
        for (int32_t end : angles) {
            SCOPED_TRACE(testing::Message() << begin << " .. " << end);
            TVektPanel panel;
            TVektEllipse* e = NewEllipse(panel, TRect(0, 0, 10000, 10000));
            // Each of the 49 pairs includes int32 extremes and values past a full turn. The
            // 20-point ceiling bounds how many quarter pieces the curve form may hold.
            e->SetBeginAngle(begin);
            e->SetEndAngle(end);
            const TRect r = e->DocRect();
            // A degenerate arc keeps the smallest rectangle, one unit.
            EXPECT_TRUE(r.Left >= 0 && r.Top >= 0 && r.Right <= 10001 && r.Bottom <= 10001)
                << Dump(r);
            EXPECT_LE(e->ToCurvePath().Points.size(), 20u);
        }
}

TEST(Ellipse, MovingAnArcPointChangesItsAngle) {
    TVektPanel panel;
    TVektEllipse* e = NewEllipse(panel, TRect(0, 0, 10000, 10000));
    e->SetEndAngle(90000);
    // The bottom of the ellipse, relative to the shrunk rectangle.
    const TRect axes = e->ArcAxesRect();
    // Point 1 is the end. The axes box is the full ellipse relative to the shrunk rectangle, so
    // its bottom middle (5000, 10000) lies at 270 degrees, and only the end angle follows the
    // point.
    e->SetPoint(1, TPoint(axes.Left + 5000, axes.Top + 10000));
    EXPECT_EQ(e->EndAngle(), 270000);
    EXPECT_EQ(e->BeginAngle(), 0);
}

TEST(Ellipse, MirroringSwapsTheAngles) {
    TVektPanel panel;
    TVektEllipse* e = NewEllipse(panel, TRect(0, 0, 10000, 10000));
    e->SetEndAngle(90000);
    TTranslateInfo mirror;
    mirror.Center = TPoint(5000, 5000);
    mirror.Mirror = true;
    // Mirroring about x = 5000 maps an angle θ to 180° - θ, sending 0 to 180 and 90 to 90. Begin
    // and end swap so the arc still runs counter-clockwise: 90000 to 180000.
    e->Translate(mirror);
    EXPECT_EQ(e->BeginAngle(), 90000);
    EXPECT_EQ(e->EndAngle(), 180000);
    // The top-left quarter of the same ellipse.
    EXPECT_EQ(Dump(e->DocRect()), "0,0,5000,5000");
}

TEST(Ellipse, AnArcConvertsIntoQuarterPieces) {
    TVektPanel panel;
    TVektEllipse* e = NewEllipse(panel, TRect(0, 0, 10000, 10000));
    e->Brush()->SetColor(clNone);
    e->SetBeginAngle(0);
    e->SetEndAngle(180000);
    // Two quarters: node, two controls, node, two controls, end; relative to the upper half.
    EXPECT_EQ(Dump(e->ToCurvePath().Points, e->ToCurvePath().Types),
              "N10000,5000 C10000,2239 C7761,0 N5000,0 C2239,0 C0,2239 E0,5000");
    e->Brush()->SetColor(clRed);
    // As a pie, the last end becomes a node and a closing point is added at the centre (5000,
    // 5000).
    EXPECT_EQ(Dump(e->ToCurvePath().Points, e->ToCurvePath().Types),
              "N10000,5000 C10000,2239 C7761,0 N5000,0 C2239,0 C0,2239 N0,5000 Z5000,5000");
}

TEST(Ellipse, AnArcSavesAndLoadsAsItWas) {
    TVektPanel panel;
    TVektEllipse* e = NewEllipse(panel, TRect(2000, 3000, 12000, 13000));
    e->SetName("E");
    e->SetBeginAngle(30000);
    e->SetEndAngle(200000);
    // The saved text must carry the full box and both angles in ArcAxes. Loading must restore the
    // shrunk rectangle and both editing points exactly.
    const std::string saved = SaveText(panel);
    EXPECT_NE(saved.find("ArcAxes = 2000;3000;12000;13000;30000;200000"), std::string::npos)
        << saved;
    TVektPanel copy;
    LoadText(copy, saved);
    auto* loaded = dynamic_cast<TVektEllipse*>(copy.ActiveScheme()->FindByName("E"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Dump(loaded->DocRect()), Dump(e->DocRect()));
    EXPECT_EQ(loaded->GetPoint(0), e->GetPoint(0));
    EXPECT_EQ(loaded->GetPoint(1), e->GetPoint(1));
    EXPECT_EQ(SaveText(copy), saved);
}

// The frame of a long thin arc can lie a few units off the fit of its axes: a resize rounds the
// axes, a frame set directly keeps them. Saving and loading keeps both as they were, however
// often it is repeated.
TEST(Ellipse, AResizedArcComesBackUnchangedFromEverySave) {
    TVektPanel panel;
    TVektEllipse* e = NewEllipse(panel, TRect(-24022, 10000, 40024, 687438));
    e->SetName("E");
    e->SetBeginAngle(90000);
    e->SetEndAngle(100800);
    for (const TRect& frame : {TRect(2000, 10000, 8000, 16000), TRect(2000, 10000, 8003, 16007),
                               TRect(1000, 9000, 7999, 15001)}) {
        SCOPED_TRACE(Dump(frame));
        e->SetDocRect(frame);
        ASSERT_EQ(Dump(e->DocRect()), Dump(frame));
        const std::string saved = SaveText(panel);
        std::string text = saved;
        // Each round loads the previous round's output but is compared with the first save, so
        // drift that builds over repeated round trips would show.
        for (int round = 0; round < 3; ++round) {
            TVektPanel copy;
            LoadText(copy, text);
            text = SaveText(copy);
            EXPECT_EQ(text, saved) << "round " << round;
        }
    }
}

// --- Connectors ---

namespace {

// The left box sits at (0, 0) and the right at (60000, rightTop), leaving a 40000-unit gap whose
// middle is x = 40000. The panel's gap is set before the boxes and the connector exist.
struct TLinked {
    TVektPanel Panel;
    TVektBox* Left = nullptr;
    TVektBox* Right = nullptr;
    TVektConnector* Connector = nullptr;

    // Two 20000 x 20000 boxes; the right one's top at rightTop.
    explicit TLinked(int32_t rightTop = 0, int32_t gap = 4000) {
        Panel.SetConnectorsMinGap(gap);
        Left = NewBox(Panel, Panel.ActiveScheme(), 0, 0, 20000, 20000);
        Right = NewBox(Panel, Panel.ActiveScheme(), 60000, rightTop, 20000, 20000);
        Connector =
            TVektControl::New<TVektConnector>(&Panel, Panel.ActiveLayer(), Panel.ActiveScheme());
    }
    // Both ends get their point and control first, then a single reroute runs with both ends
    // linked.
    void Link(TVektControl* a, TPoint pa, TVektControl* b, TPoint pb) {
        Connector->LinkA()->SetPoint(pa);
        Connector->LinkA()->SetLinkedControl(a);
        Connector->LinkB()->SetPoint(pb);
        Connector->LinkB()->SetLinkedControl(b);
        Connector->DoReroute();
    }
    // The route in absolute document units.
    std::string Route() {
        // Adding the rectangle's corner turns the relative points into absolute document units.
        TRect doc = Connector->DocRect();
        std::string s;
        for (int i = 0; i < Connector->GetPointCount(); ++i) {
            TPoint p = Connector->GetPoint(i).Offsetted(doc.Left, doc.Top);
            s += (s.empty() ? "" : " ") + std::to_string(p.X) + "," + std::to_string(p.Y);
        }
        return s;
    }
};

} // namespace

TEST(Connector, RoutesBetweenTwoBoxes) {
    struct Case {
        const char* name;
        int32_t rightTop;
        TPoint a, b;
        const char* route;
    } cases[] = {
        {"side by side at one height: straight",
         0,
         {20000, 10000},
         {60000, 10000},
         "20000,10000 60000,10000"},
        {"at different heights: a Z through the middle of the gap",
         30000,
         {20000, 10000},
         {60000, 40000},
         "20000,10000 40000,10000 40000,40000 60000,40000"},
        {"right side to the top: one corner",
         30000,
         {20000, 10000},
         {70000, 30000},
         "20000,10000 70000,10000 70000,30000"},
        {"both right sides: around the gap",
         30000,
         {20000, 10000},
         {80000, 40000},
         "20000,10000 84000,10000 84000,40000 80000,40000"},
    };
    // The Z turns at 40000, the middle of the gap between x 20000 and 60000. Reaching the right
    // box's right side at 80000 goes out by the 4000 gap to 84000 and back. The right box's top
    // (30000) is reached straight down from x 70000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLinked t(c.rightTop);
        t.Link(t.Left, c.a, t.Right, c.b);
        EXPECT_EQ(t.Route(), c.route);
        EXPECT_TRUE(t.Connector->Locked());
    }
}

TEST(Connector, OneBoxFromSideToSideGoesAroundAtTheGap) {
    struct Case {
        const char* name;
        int32_t y;
        const char* route;
    } cases[] = {
        {"ends near the top: above", 5000,
         "0,5000 -4000,5000 -4000,-4000 24000,-4000 24000,5000 20000,5000"},
        {"ends near the bottom: below", 15000,
         "0,15000 -4000,15000 -4000,24000 24000,24000 24000,15000 20000,15000"},
        {"a tie: below", 10000,
         "0,10000 -4000,10000 -4000,24000 24000,24000 24000,10000 20000,10000"},
    };
    // Both ends lie on the left box, which spans 0..20000 on each axis. At y 5000 the route passes
    // over the top at -4000, at y 15000 under the bottom at 24000, and at the middle, 10000, it
    // also goes below.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLinked t;
        t.Link(t.Left, TPoint(0, c.y), t.Left, TPoint(20000, c.y));
        EXPECT_EQ(t.Route(), c.route);
    }
}

TEST(Connector, FollowsAMovedBoxAndTheDocumentGap) {
    TLinked t(30000);
    t.Link(t.Left, TPoint(20000, 10000), t.Right, TPoint(80000, 40000));
    // Moving the right box puts its right side at 90000, so the outer run moves to 94000. No
    // DoReroute is called; the move alone reroutes.
    t.Right->SetLeft(t.Right->Left() + 10000);
    EXPECT_EQ(t.Route(), "20000,10000 94000,10000 94000,40000 90000,40000");
    // A gap of 8000 moves the run to 98000.
    t.Panel.SetConnectorsMinGap(8000);
    EXPECT_EQ(t.Route(), "20000,10000 98000,10000 98000,40000 90000,40000");
    // Its own gap wins over the document's.
    t.Connector->SetMinimalGap(1000);
    // The connector's own gap of 1000 gives 91000, and a negative value is stored as 0.
    EXPECT_EQ(t.Route(), "20000,10000 91000,10000 91000,40000 90000,40000");
    t.Connector->SetMinimalGap(-5);
    EXPECT_EQ(t.Connector->MinimalGap(), 0);
}

TEST(Connector, NeverKeepsTheShapeAndSquaresTheEnd) {
    TLinked t(30000);
    t.Link(t.Left, TPoint(20000, 10000), t.Right, TPoint(60000, 40000));
    ASSERT_EQ(t.Route(), "20000,10000 40000,10000 40000,40000 60000,40000");
    // With rmNever the route keeps its shape, yet moving the right box 5000 down still carries the
    // linked end and its neighbour to y 45000, so the last run stays horizontal.
    t.Connector->SetRerouteMode(rmNever);
    t.Right->SetTop(t.Right->Top() + 5000);
    EXPECT_EQ(t.Route(), "20000,10000 40000,10000 40000,45000 60000,45000");
}

TEST(Connector, MovingAnInteriorPointKeepsTheUsersShape) {
    TLinked t(30000);
    t.Link(t.Left, TPoint(20000, 10000), t.Right, TPoint(60000, 40000));
    TPoint delta(5000, 3000);
    // Only the x part of (5000, 3000) is applied, shifting the vertical run from 40000 to 45000.
    // The connector switches to rmNever so later reroutes keep the edit.
    EXPECT_TRUE(t.Connector->MoveEditPoint(1, delta, false, false, nullptr));
    EXPECT_EQ(t.Connector->RerouteMode(), rmNever);
    // The point before the last moves across the last segment only; its neighbours follow.
    EXPECT_EQ(t.Route(), "20000,10000 45000,10000 45000,40000 60000,40000");
}

TEST(Connector, LinksToMissingTargetsLeaveItWhereItIs) {
    struct Case {
        const char* name;
        std::function<void(TLinked&)> spoil;
        const char* route; // after a reroute; the unlinked end stays where it was
    } cases[] = {
        {"a linked box is freed: its end stays, the other still routes",
         [](TLinked& t) { t.Right->Free(); }, "20000,10000 60000,10000 60000,40000"},
        {"both are freed: nothing to route by",
         [](TLinked& t) {
             t.Right->Free();
             t.Left->Free();
         },
         "20000,10000 40000,10000 40000,40000 60000,40000"},
        {"a linked box moves to another scheme: no route across pages",
         [](TLinked& t) {
             auto* other = TVektControl::New<TVektScheme>(&t.Panel, nullptr, t.Panel.Schemes());
             other->Add(t.Right);
             t.Right->SetLeft(0);
         },
         "20000,10000 40000,10000 40000,40000 60000,40000"},
    };
    // After the spoiling step and a reroute, the gap change would reroute again if the links were
    // live on one scheme. A freed right box leaves its end at (60000, 40000) while the left end
    // still routes one corner to it; with both freed, or one on another scheme, the first route
    // stays.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLinked t(30000);
        t.Link(t.Left, TPoint(20000, 10000), t.Right, TPoint(60000, 40000));
        c.spoil(t);
        t.Connector->DoReroute();
        t.Panel.SetConnectorsMinGap(1000);
        EXPECT_EQ(t.Route(), c.route);
    }
}

TEST(Connector, RoutingRefusesWhatIsNoPolylineAndAlwaysEnds) {
    TRouteInfo info;
    info.RA = TRect(0, 0, 100, 100);
    info.RB = TRect(300, 0, 400, 100);
    info.A = TPoint(100, 50);
    info.B = TPoint(300, 50);
    info.Gap = 10;
    for (const char* bad : {"N0,0 C1,1 C2,2 E3,3", "N0,0 N1,1", "N0,0 Z1,1 N2,2 E3,3"}) {
        TPath p = Parse(bad);
        TPath before = p;
        // RouteConnector takes only a single open polyline. Bezier controls, a missing end point
        // and two figures are each refused, and the arrays must come back untouched.
        EXPECT_FALSE(RouteConnector(p.Points, p.Types, info)) << bad;
        EXPECT_EQ(Dump(p), Dump(before));
    }
    // Every placement of the ends around and inside two rectangles, extreme gaps included:
    // a route from A to B of straight pieces with arrays that match.
    const int32_t coords[] = {-2147483647 - 1, -50, 0, 50, 100, 150, 2147483647};
    // That is 7 * 7 * 7 * 3 * 2 = 2058 routes, with ends at the int32 extremes and on or inside
    // the rectangles, and B's y at half of A's.
    int routes = 0;
    for (int32_t ax : coords)
        for (int32_t ay : coords)
            for (int32_t bx : coords)
                for (int32_t gap : {0, 10, 2147483647}) {
                    for (bool same : {false, true}) {
                        TRouteInfo r = info;
                        r.A = TPoint(ax, ay);
                        r.B = TPoint(bx, ay / 2);
                        r.Gap = gap;
                        r.Same = same;
                        // Each route starts from a fresh three-point polyline, since
                        // RouteConnector rewrites the arrays in place.
                        TPath p = Parse("N0,0 N1,0 E1,1");
                        ASSERT_TRUE(RouteConnector(p.Points, p.Types, r));
                        ASSERT_EQ(p.Points.size(), p.Types.size());
                        ASSERT_GE(p.Points.size(), 2u);
                        EXPECT_EQ(p.Points.front(), r.A);
                        EXPECT_EQ(p.Points.back(), r.B);
                        EXPECT_EQ(p.Types.back(), ptEndNode);
                        ++routes;
                    }
                }
    EXPECT_GT(routes, 0);
}

TEST(Connector, ADocumentWithLinksLoadsAndSavesAsItWas) {
    TLinked t(30000);
    t.Left->SetName("L");
    t.Right->SetName("R");
    t.Connector->SetName("K");
    t.Link(t.Left, TPoint(20000, 10000), t.Right, TPoint(60000, 40000));
    const std::string saved = SaveText(t.Panel);
    TVektPanel copy;
    LoadText(copy, saved);
    EXPECT_EQ(SaveText(copy), saved);
    auto* k = dynamic_cast<TVektConnector*>(copy.ActiveScheme()->FindByName("K"));
    ASSERT_NE(k, nullptr);
    EXPECT_NE(k->LinkA()->LinkedControl(), nullptr);
    EXPECT_NE(k->LinkB()->LinkedControl(), nullptr);
    // Still linked after the load: moving a box drags the connector along.
    copy.ActiveScheme()->FindByName("R")->SetTop(35000);
    EXPECT_EQ(k->GetPoint(k->GetPointCount() - 1).Offsetted(k->DocRect().Left, k->DocRect().Top),
              TPoint(60000, 45000));
}

TEST(Curve, ALoadedRectangleThatDisagreesWithThePointsFollowsThem) {
    // Width and Height claim 50000 x 50000, the points span 30 x 40 from (10, 20).
    const std::string drawing = "document Document\r\n"
                                "  object Scheme1: TVektScheme\r\n"
                                "    Default = True\r\n"
                                "    object C: TVektCurve\r\n"
                                "      Height = 50000\r\n"
                                "      Left = 1000\r\n"
                                "      PathPoints = {\r\n"
                                "        020000000A00000014000000280000003C0000000001 }\r\n"
                                "      Top = 2000\r\n"
                                "      Width = 50000\r\n"
                                "    end\r\n"
                                "  end\r\n"
                                "end\r\n";
    TVektPanel panel;
    LoadText(panel, drawing);
    auto* curve = dynamic_cast<TVektCurve*>(panel.ActiveScheme()->FindByName("C"));
    ASSERT_NE(curve, nullptr);
    // The file's Width and Height are overridden. The rectangle follows the points, at Left and
    // Top plus their (10, 20) offset, and the points are refitted to start at 0,0.
    EXPECT_EQ(Points(*curve), "N0,0 E30,40");
    EXPECT_EQ(Dump(curve->DocRect()), "1010,2020,1040,2060");
}

TEST(Ellipse, AnArcLoadedWithoutAxesStaysInItsRectangleUntilAnAngleChanges) {
    const std::string drawing = "document Document\r\n"
                                "  object Scheme1: TVektScheme\r\n"
                                "    Default = True\r\n"
                                "    object E: TVektEllipse\r\n"
                                "      BeginAngle = 0\r\n"
                                "      EndAngle = 90000\r\n"
                                "      Height = 10000\r\n"
                                "      Width = 10000\r\n"
                                "    end\r\n"
                                "  end\r\n"
                                "end\r\n";
    TVektPanel panel;
    LoadText(panel, drawing);
    auto* e = dynamic_cast<TVektEllipse*>(panel.ActiveScheme()->FindByName("E"));
    ASSERT_NE(e, nullptr);
    // Without ArcAxes the stored size stays the whole ellipse's box, and the 90-degree end sits on
    // its top middle. Changing an angle switches to axes, and the rectangle shrinks to the upper
    // half, 5000 high.
    EXPECT_TRUE(e->AxesLocked());
    EXPECT_FALSE(e->UseArcAxes());
    EXPECT_EQ(Dump(e->DocRect()), "0,0,10000,10000");
    EXPECT_EQ(e->GetPoint(1), TPoint(5000, 0)); // the top of the whole ellipse
    e->SetEndAngle(180000);
    EXPECT_TRUE(e->UseArcAxes());
    EXPECT_EQ(Dump(e->DocRect()), "0,0,10000,5000");
}

TEST(Connector, SegmentsSlideAcrossThemselvesAndLinkedEndsStay) {
    struct Case {
        const char* name;
        int index, next;
        TPoint delta;
        bool moved;
        const char* route;
    } cases[] = {
        {"the middle step slides sideways only",
         1,
         2,
         {5000, 3000},
         true,
         "20000,10000 45000,10000 45000,40000 60000,40000"},
        {"a step near its neighbour snaps onto it",
         1,
         2,
         {-19000, 0},
         true,
         "20000,10000 20000,10000 20000,40000 60000,40000"},
        {"a segment at a linked end stays",
         0,
         1,
         {0, 5000},
         false,
         "20000,10000 40000,10000 40000,40000 60000,40000"},
        {"along itself is no move at all",
         1,
         2,
         {0, 5000},
         false,
         "20000,10000 40000,10000 40000,40000 60000,40000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLinked t(30000);
        t.Link(t.Left, TPoint(20000, 10000), t.Right, TPoint(60000, 40000));
        TPoint delta = c.delta;
        // The call takes the segment's two indices, a point halfway along it and the delta. The
        // vertical run at x 40000 slides only sideways; moved by -19000 it lands at 21000 and
        // snaps to the node at 20000. Segment 0..1 touches a linked end and stays put, and a push
        // along a segment is refused; only a real move sets rmNever.
        EXPECT_EQ(t.Connector->MoveCurveSegment(c.index, c.next, 0.5, delta), c.moved);
        EXPECT_EQ(t.Route(), c.route);
        EXPECT_EQ(t.Connector->RerouteMode(), c.moved ? rmNever : rmAlways);
    }
}

TEST(Connector, DeletingAnEndLetsGoOfItsControl) {
    TLinked t(30000);
    t.Link(t.Left, TPoint(20000, 10000), t.Right, TPoint(60000, 40000));
    // Point 3 is end B. The call declines to remove it but still drops its link to the right box,
    // while end A stays linked.
    EXPECT_FALSE(t.Connector->DeletePoint(3)); // an orthogonal end point itself stays
    EXPECT_NE(t.Connector->LinkA()->LinkedControl(), nullptr);
    EXPECT_EQ(t.Connector->LinkB()->LinkedControl(), nullptr);
    // With links to points the end stays linked.
    t.Panel.Schemes()->Props().ByName("ConnectorLinkToPoint")->SetPropValue("", TVariant(true));
    t.Connector->DeletePoint(0);
    EXPECT_NE(t.Connector->LinkA()->LinkedControl(), nullptr);
}
