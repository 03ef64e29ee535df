/*
 * Checks the box and regular-polygon shapes through their model alone: class registration,
 * defaults and saved text, polygon vertices for each corner count and angle, clamping of corner
 * counts and roundness, a document load and save round trip, extreme coordinates, turning and
 * mirroring, box link points and curve outlines, hit tests and refresh rectangles. The helpers
 * turn point lists and typed paths into strings, so a whole outline compares in one expectation
 * with a readable difference. NewPolygon has to set the rectangle again after SetSides, because
 * changing the corner count rescales the height. SaveDocument and LoadDocument pass a whole panel
 * through a memory stream. Every test builds its own TVektPanel, so no test shares state with
 * another.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ControlTestUtil.h"
#include "PropText.h"
#include "platform/SysUtils.h"
#include "vekt/VektBox.h"
#include "vekt/VektRegularPolygon.h"

// The basic shapes without pixels: properties and their storing, the polygon's geometry, link
// points, curve outlines, hit tests and hostile values.

namespace {

// The int32 extremes feed the clamping, overflow and hostile-value cases below.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Joins the points as "x,y" pairs separated by single spaces; an empty list gives an empty string.
std::string Points(const std::vector<TPoint>& points) {
    std::string s;
    for (const TPoint& p : points)
        s += (s.empty() ? "" : " ") + std::to_string(p.X) + "," + std::to_string(p.Y);
    return s;
}

// "x,y" per point with the type letter: n node, e open end, c closed end, k control.
std::string PathText(const TCurvePath& path) {
    std::string s;
    // The point's type value indexes the four-letter string directly, so each type must lie in
    // 0..3 to pick its letter.
    for (size_t i = 0; i < path.Points.size(); ++i)
        s += (s.empty() ? "" : " ") + std::to_string(path.Points[i].X) + "," +
             std::to_string(path.Points[i].Y) + "neck"[path.Types[i]];
    return s;
}

TVektRegularPolygon* NewPolygon(TVektPanel& panel, const TRect& rect, int32_t sides = 4,
                                int32_t angle = 0) {
    // The polygon is created in the panel's active layer and active scheme, like the shapes in the
    // tests.
    auto* polygon =
        TVektControl::New<TVektRegularPolygon>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
    polygon->SetDocRect(rect);
    polygon->SetAngle(angle);
    // Without the height correction a change of corners makes, so the rectangle stays as given.
    polygon->SetSides(sides);
    // For a 10000 square turned into a hexagon, this second call keeps the height at 10000 instead
    // of the 11547 that SetSides would leave.
    polygon->SetDocRect(rect);
    return polygon;
}

// Saves the whole panel into a memory stream through a filer made for saving, and returns the
// stream's text for comparison.
std::string SaveDocument(TVektPanel& panel) {
    TMemoryStream stream;
    std::unique_ptr<TVektFiler> filer = panel.CreateFiler(stream, ppSave, false);
    panel.SaveToFiler(*filer, false);
    return StreamText(stream);
}

void LoadDocument(TVektPanel& panel, const std::string& text) {
    TMemoryStream stream;
    // With lmReplace, the loaded document takes the place of the panel's content.
    panel.LoadFromStream(WriteText(stream, text), TVektPanel::lmReplace);
}

} // namespace

TEST(Shapes, RegisteredUnderTheirDocumentNames) {
    TVektPanel panel;
    // The second name is in lower case, so the class lookup must ignore case; SameText also
    // compares without case.
    for (const char* name : {"TVektBox", "tvektregularpolygon"}) {
        const TVektControlClass* cls = FindControlClass(name);
        ASSERT_NE(cls, nullptr) << name;
        // The owning pointer releases each made control at the end of its iteration.
        TVektControlPtr made(TVektControl::NewOfClass(*cls, &panel));
        EXPECT_TRUE(SameText(made->ClassName(), name));
    }
}

TEST(Shapes, NewShapesAndWhatTheyStore) {
    struct Case {
        const char* name;
        bool polygon;
        void (*change)(TVektControl&);
        // These are the extra lines the change must add to the saved text.
        std::vector<std::string> lines; // besides the standard ones
    } cases[] = {
        {"box with defaults", false, [](TVektControl&) {}, {}},
        {"rounded box",
         false,
         [](TVektControl& c) { static_cast<TVektBox&>(c).SetRoundness(2500); },
         {"  Roundness = 2500"}},
        {"polygon with defaults", true, [](TVektControl&) {}, {}},
        {"turned hexagon",
         true,
         [](TVektControl& c) {
             auto& p = static_cast<TVektRegularPolygon&>(c);
             p.SetAngle(-30);
             p.SetSides(6);
         },
         {"  Angle = -30", "  Sides = 6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        // The cast gives both branches of the conditional the same pointer type.
        TVektControl* shape =
            c.polygon
                ? static_cast<TVektControl*>(TVektControl::New<TVektRegularPolygon>(
                      &panel, panel.ActiveLayer(), panel.ActiveScheme()))
                : TVektControl::New<TVektBox>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
        // A new shape is one unit square, visible, with an empty brush and a thin black pen.
        EXPECT_EQ(shape->DocRect(), TRect(0, 0, 1, 1));
        EXPECT_TRUE(shape->Visible());
        EXPECT_EQ(shape->CursorInCreate(), c.polygon ? 7 : 8);
        auto* brush = static_cast<TBrushProp*>(shape->Props().ByName("Brush"));
        auto* pen = static_cast<TPenProp*>(shape->Props().ByName("Pen"));
        ASSERT_TRUE(brush && pen);
        EXPECT_TRUE(brush->IsClear());
        // A thin pen is 1000 document units wide, which is one pixel at Scale 100.
        EXPECT_EQ(pen->GetActualWidth(), 1000);
        shape->SetDocRect(TRect(0, 0, 10000, 10000));
        c.change(*shape);
        std::string text = SaveText(*shape);
        for (const std::string& line : c.lines)
            EXPECT_NE(text.find(line + "\r\n"), std::string::npos) << line << "\n" << text;
        // A keyword's presence must match whether some expected line names it. So defaults write
        // no Roundness, Sides or Angle, and the absence of "property" shows that default pens and
        // brushes write no property block.
        for (const char* absent : {"Roundness", "Sides", "Angle", "property"}) {
            bool expected = false;
            for (const std::string& line : c.lines)
                expected |= line.find(absent) != std::string::npos;
            EXPECT_EQ(text.find(absent) != std::string::npos, expected) << absent << "\n" << text;
        }
    }
    TVektPanel panel;
    TVektBox* box = NewBox(panel, panel.ActiveScheme(), 0, 0, 10000, 10000);
    box->SetRoundness(2500);
    EXPECT_EQ(box->PropRoundness()->GetDisplayValue(), "2.500"); // document units
}

TEST(RegularPolygon, VerticesFillTheRectangle) {
    struct Case {
        const char* name;
        int32_t sides, angle;
        TRect rect;
        const char* points;
    } cases[] = {
        {"a square is a diamond with its first vertex at the top middle", 4, 0,
         TRect(0, 0, 10000, 10000), "5000,0 0,5000 5000,10000 10000,5000"},
        {"a square turned by 45 degrees fills the rectangle", 4, 45, TRect(0, 0, 3000, 2000),
         "0,0 0,2000 3000,2000 3000,0"},
        {"a quarter turn starts at the left", 4, 90, TRect(0, 0, 20, 40), "0,20 10,40 20,20 10,0"},
        {"a negative angle turns the other way", 4, -90, TRect(0, 0, 20, 40),
         "20,20 10,0 0,20 10,40"},
        {"a triangle stands on its base", 3, 0, TRect(0, 0, 2000, 1500), "1000,0 0,1500 2000,1500"},
        {"a hexagon has two vertical sides", 6, 0, TRect(0, 0, 3000, 4000),
         "1500,0 0,1000 0,3000 1500,4000 3000,3000 3000,1000"},
        {"a hexagon turned by 30 degrees lies on a side", 6, 30, TRect(0, 0, 4000, 3000),
         "1000,0 0,1500 1000,3000 3000,3000 4000,1500 3000,0"},
        {"a full turn changes nothing", 4, 360, TRect(0, 0, 10000, 10000),
         "5000,0 0,5000 5000,10000 10000,5000"},
    };
    // Vertices run from the top toward the left: at angle 0 the square gives top, left, bottom,
    // right, and each angle turns the start in the direction of the cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        TVektRegularPolygon* polygon = NewPolygon(panel, c.rect, c.sides, c.angle);
        // Path points are relative to the rectangle's top-left corner, as the test with an offset
        // rectangle shows.
        TCurvePath path = polygon->ToCurvePath();
        EXPECT_EQ(Points(path.Points), c.points);
        // All vertices are plain nodes except the last, which closes the figure, so the path is
        // one closed polygon.
        ASSERT_EQ(path.Types.size(), size_t(c.sides));
        for (int i = 0; i < c.sides; ++i)
            EXPECT_EQ(path.Types[i], i + 1 == c.sides ? ptEndNodeClose : ptNode);
        // Painting stretches the same vertices into the paint rectangle.
        EXPECT_EQ(Points(polygon->StretchedVertices(c.rect.Offsetted(7, -3))), Points([&] {
                      std::vector<TPoint> moved = path.Points;
                      for (TPoint& p : moved)
                          p.Offset(7, -3);
                      return moved;
                  }()));
        // The link points are the vertices, the anchor is the first one.
        ASSERT_EQ(polygon->GetDefaultLinkPointCount(), c.sides);
        for (int i = 0; i < c.sides; ++i) {
            TPoint p;
            EXPECT_TRUE(polygon->GetDefaultLinkPoint(i, p));
            EXPECT_EQ(p, path.Points[i]);
        }
        TPoint none;
        EXPECT_FALSE(polygon->GetDefaultLinkPoint(c.sides, none));
        EXPECT_FALSE(polygon->GetDefaultLinkPoint(-1, none));
    }
}

TEST(RegularPolygon, TheOutlineFollowsTheRectangle) {
    TVektPanel panel;
    TVektRegularPolygon* polygon = NewPolygon(panel, TRect(5000, 5000, 15000, 15000));
    // Widening the 10000 square to 20000 doubles every x, while the coordinates stay relative to
    // the rectangle's corner at (5000, 5000).
    polygon->SetWidth(20000);
    EXPECT_EQ(Points(polygon->ToCurvePath().Points), "10000,0 0,5000 10000,10000 20000,5000");
    polygon->SetHeight(4000);
    EXPECT_EQ(Points(polygon->ToCurvePath().Points), "10000,0 0,2000 10000,4000 20000,2000");
    panel.SetScale(200);
    TPoint anchor;
    EXPECT_TRUE(polygon->GetAnchorPoint(anchor));
    // The first vertex is at document x 5000 + 10000 = 15000, y 5000; at 200 % these are 15000 *
    // 200 / 100000 = 30 and 10 pixels.
    EXPECT_EQ(anchor, TPoint(30, 10)); // (15000, 5000) at 200 %
}

TEST(RegularPolygon, CornerCountsAreKeptInBounds) {
    struct Case {
        int32_t sides, expected;
    } cases[] = {{2, 3}, {1, 3},       {0, 3},       {-4, 3},     {kMin, 3},
                 {3, 3}, {1000, 1000}, {1001, 1000}, {kMax, 1000}};
    // Counts below 3, down to kMin, become 3, and counts above 1000, up to kMax, become 1000; the
    // vertex tables and outlines follow the clamped count.
    for (const Case& c : cases) {
        TVektPanel panel;
        TVektRegularPolygon* polygon = NewPolygon(panel, TRect(0, 0, 10000, 10000));
        polygon->SetSides(c.sides);
        EXPECT_EQ(polygon->Sides(), c.expected) << c.sides;
        EXPECT_EQ(polygon->UnitVertices().size(), size_t(c.expected)) << c.sides;
        EXPECT_EQ(polygon->ToCurvePath().Points.size(), size_t(c.expected)) << c.sides;
    }
}

TEST(RegularPolygon, NewCornerCountsKeepTheProportions) {
    // The reference stays valid after ownership moves to the panel, because moving the unique_ptr
    // does not move the history object.
    auto owned = std::make_unique<TLogHistory>();
    TLogHistory& history = *owned;
    TVektPanel panel;
    panel.SetHistory(std::move(owned));
    TVektRegularPolygon* polygon = NewPolygon(panel, TRect(0, 0, 10000, 10000));
    // Clearing the log first leaves only what SetSides records.
    history.Log.clear();
    polygon->SetSides(6);
    // The hexagon's own aspect is sqrt(3) : 2, the square's 1 : 1.
    EXPECT_EQ(polygon->Width(), 10000);
    // With width : height = sqrt(3) : 2, the height is 10000 * 2 / sqrt(3) = 11547, rounded.
    EXPECT_EQ(polygon->Height(), 11547);
    // Only the corner count is recorded: undoing it puts the height back with it.
    EXPECT_EQ(history.Log, (std::vector<std::string>{"prop Sides"}));
    polygon->SetSides(4);
    // Going back to four corners restores the square's 1 : 1 proportion, so the height returns to
    // 10000.
    EXPECT_EQ(polygon->Height(), 10000);
    // Turning the polygon changes its vertices, not its rectangle.
    polygon->SetAngle(45);
    EXPECT_EQ(polygon->DocRect(), TRect(0, 0, 10000, 10000));
}

// Regression: a polygon read from a document had its Height rescaled when its Sides arrived
// after Height (the properties are written alphabetically), so it came back taller.
TEST(RegularPolygon, ADocumentLoadsAndSavesUnchanged) {
    // The text is turned into CR LF line ends so it can match the saved text, whose lines end in
    // "\r\n", byte for byte.
    const std::string text = CrLfText(R"(document Plan
  Height = 240000
  ID = 1
  Version = 170
  Width = 320000
  object Layer1: TVektLayer
    ID = 2
  end
  object Ground: TVektScheme
    Default = True
    ID = 3
    object Hexagon: TVektRegularPolygon
      Angle = 30
      property Brush
        Color = 255
      end
      Height = 30000
      ID = 4
      Layer = Layer1
      Left = 10000
      property Pen
        Width = 3000
      end
      Sides = 6
      Top = 20000
      Width = 40000
    end
    object Door: TVektBox
      Height = 6000
      ID = 5
      Layer = Layer1
      Left = 0
      Roundness = 2000
      Top = 0
      Width = 10000
    end
  end
end
)");
    TVektPanel panel;
    LoadDocument(panel, text);
    // An identical save shows that Sides, read after Height, did not rescale the loaded height.
    EXPECT_EQ(SaveDocument(panel), text);
    auto* hexagon = static_cast<TVektRegularPolygon*>(panel.FindByID(4));
    ASSERT_NE(hexagon, nullptr);
    // The right edge is 10000 + 40000 and the bottom edge is 20000 + 30000.
    EXPECT_EQ(hexagon->DocRect(), TRect(10000, 20000, 50000, 50000));
    // A hexagon turned by 30 degrees starts a quarter of its width from the left: 40000 / 4 =
    // 10000.
    EXPECT_EQ(hexagon->ToCurvePath().Points.front(), TPoint(10000, 0));
}

// An empty stored value means no Roundness line: a negative roundness is kept as 0, and 0 is not
// written.
TEST(Shapes, HostileValuesFromADocument) {
    struct Case {
        const char* name;
        const char* object; // the object block inside the scheme
        const char* stored; // the value line the shape keeps, or "" for none
    } cases[] = {
        {"two corners", "object P: TVektRegularPolygon\r\n  Sides = 2\r\nend\r\n", "  Sides = 3"},
        {"negative corners", "object P: TVektRegularPolygon\r\n  Sides = -2147483648\r\nend\r\n",
         "  Sides = 3"},
        {"too many corners", "object P: TVektRegularPolygon\r\n  Sides = 2147483647\r\nend\r\n",
         "  Sides = 1000"},
        {"an angle at the limit",
         "object P: TVektRegularPolygon\r\n  Angle = 2147483647\r\nend\r\n",
         "  Angle = 2147483647"},
        {"negative roundness", "object B: TVektBox\r\n  Roundness = -300\r\nend\r\n", ""},
        {"huge roundness", "object B: TVektBox\r\n  Roundness = 2147483647\r\nend\r\n",
         "  Roundness = 2147483647"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        // The object block is read into the active scheme, and exactly one control must come out
        // of it.
        std::vector<TVektControl*> loaded = LoadText(panel, panel.ActiveScheme(), c.object);
        ASSERT_EQ(loaded.size(), 1u);
        std::string text = SaveText(*loaded[0]);
        if (*c.stored)
            EXPECT_NE(text.find(std::string(c.stored) + "\r\n"), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("Roundness"), std::string::npos) << text;
    }

    // An angle at the limit is the same turn as its remainder.
    TVektPanel panel;
    TVektRegularPolygon* limit = NewPolygon(panel, TRect(0, 0, 100000, 100000), 5, kMax);
    // kMax % 360 is 127. The two angles may round their vertices differently, hence the one-unit
    // tolerance.
    TVektRegularPolygon* plain = NewPolygon(panel, TRect(0, 0, 100000, 100000), 5, kMax % 360);
    std::vector<TPoint> a = limit->ToCurvePath().Points, b = plain->ToCurvePath().Points;
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i].X, b[i].X, 1) << i;
        EXPECT_NEAR(a[i].Y, b[i].Y, 1) << i;
    }
}

TEST(Shapes, CoordinatesNearTheLimitsStayInRange) {
    TVektPanel panel;
    // At Scale 50000, document values become huge pixel values, so every conversion below must
    // stay within int32.
    panel.SetScale(50000);
    TVektBox* box = NewBox(panel, panel.ActiveScheme(), kMax - 10, kMax - 10, 10, 10);
    box->SetWidth(kMax);
    box->SetHeight(kMax);
    box->SetRoundness(kMax);
    box->Pen()->SetWidth(kMax);
    box->Pen()->SetSolidAsInside(false);
    // The right edge saturates at kMax and the top edge at kMin instead of wrapping around.
    TRect refresh = box->GetRefreshRect(kMax - 10, kMin + 10);
    EXPECT_LE(refresh.Left, kMax - 10);
    EXPECT_EQ(refresh.Right, kMax);
    EXPECT_EQ(refresh.Top, kMin);
    EXPECT_GE(refresh.Bottom, kMin + 10);
    EXPECT_FALSE(box->IsPointInside(0, 0));
    TPoint p;
    EXPECT_TRUE(box->GetAnchorPoint(p));
    TCurvePath outline = box->ToCurvePath();
    // A wrapped coordinate would show up as a negative point.
    for (const TPoint& q : outline.Points) {
        EXPECT_GE(q.X, 0);
        EXPECT_GE(q.Y, 0);
    }

    auto* polygon =
        TVektControl::New<TVektRegularPolygon>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
    // The rectangle spans the whole int32 range, so its width does not fit in an int32.
    polygon->SetDocRect(TRect(kMin, kMin, kMax, kMax));
    polygon->SetSides(1000);
    polygon->SetWidth(kMax);
    polygon->SetHeight(kMax);
    polygon->Pen()->SetWidth(kMax);
    for (const TPoint& q : polygon->ToCurvePath().Points) {
        EXPECT_GE(q.X, 0);
        EXPECT_GE(q.Y, 0);
    }
    refresh = polygon->GetRefreshRect(kMin, kMin);
    EXPECT_EQ(refresh.TopLeft(), TPoint(kMin, kMin));
    // A tolerance band of half the pen covers most of the page; what matters is that the test
    // stays in range.
    EXPECT_TRUE(polygon->IsPointInside(1, 1));
    EXPECT_TRUE(polygon->GetAnchorPoint(p));
}

// Mirroring gives 360 - angle and rotating adds the turn, modulo 360: 30 mirrored is 330, 30
// turned by 90 is 120, mirrored and turned is 60, -30 turned by 30 is 0, and kMax turned by 90 is
// (127 + 90) % 360 = 217. With no mirror and no turn, the angle is left as written.
TEST(RegularPolygon, TurningAndMirroringChangeTheAngle) {
    struct Case {
        int32_t angle;
        bool mirror;
        int rotate;
        int32_t expected;
    } cases[] = {
        {30, true, 0, 330},   {30, false, 90, 120}, {30, true, 90, 60},
        {0, true, 0, 0},      {400, false, 0, 400}, // already that turn: left as written
        {-30, false, 0, -30}, {-30, false, 30, 0},  {kMax, false, 90, (kMax % 360 + 90) % 360},
    };
    for (const Case& c : cases) {
        TVektPanel panel;
        TVektRegularPolygon* polygon = NewPolygon(panel, TRect(0, 0, 10000, 10000), 5, c.angle);
        TTranslateInfo info;
        // The centre of the 10000 square.
        info.Center = TPoint(5000, 5000);
        info.Mirror = c.mirror;
        info.Rotate = c.rotate;
        polygon->Translate(info);
        EXPECT_EQ(polygon->Angle(), c.expected)
            << c.angle << (c.mirror ? " mirrored" : "") << " turned " << c.rotate;
    }
}

// The link points run clockwise from the top-left, three per side, then the centre. Roundness is
// the corner diameter, so 2000 moves the corner points 1000 along each side. A diameter larger
// than a side is capped at half that side: a 6000 wide box collapses its top points to x 3000,
// while its vertical radius stays 5000.
TEST(Box, LinkPointsAndAnchor) {
    struct Case {
        const char* name;
        int32_t width, height, roundness;
        const char* points;
        int32_t anchorX; // document units from the left
    } cases[] = {
        {"square corners", 10000, 6000, 0,
         "0,0 5000,0 10000,0 10000,3000 10000,6000 5000,6000 0,6000 0,3000 5000,3000", 0},
        {"rounded corners", 10000, 6000, 2000,
         "1000,0 5000,0 9000,0 10000,1000 10000,3000 10000,5000 9000,6000 5000,6000 1000,6000 "
         "0,5000 0,3000 0,1000 5000,3000",
         1000},
        {"corners wider than the box meet in the middle of the long sides", 6000, 20000, 10000,
         "3000,0 3000,0 3000,0 6000,5000 6000,10000 6000,15000 3000,20000 3000,20000 3000,20000 "
         "0,15000 0,10000 0,5000 3000,10000",
         3000},
        {"corners higher than the box meet in the middle of the short sides", 20000, 6000, 10000,
         "5000,0 10000,0 15000,0 20000,3000 20000,3000 20000,3000 15000,6000 10000,6000 "
         "5000,6000 0,3000 0,3000 0,3000 10000,3000",
         5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        TVektBox* box = NewBox(panel, panel.ActiveScheme(), 4000, 8000, c.width, c.height);
        box->SetRoundness(c.roundness);
        // The count is 9 with square corners and 13 with rounded ones.
        std::vector<TPoint> points(size_t(box->GetDefaultLinkPointCount()));
        for (size_t i = 0; i < points.size(); ++i)
            EXPECT_TRUE(box->GetDefaultLinkPoint(int(i), points[i]));
        EXPECT_EQ(Points(points), c.points);
        TPoint none;
        EXPECT_FALSE(box->GetDefaultLinkPoint(int(points.size()), none));
        TPoint anchor;
        EXPECT_TRUE(box->GetAnchorPoint(anchor));
        // The anchor is the first link point in pixels at Scale 100, that is 1000 units per pixel;
        // for rounded corners it is (4000 + 1000) / 1000 = 5, and 8000 / 1000 = 8.
        EXPECT_EQ(anchor, TPoint((4000 + c.anchorX) / 1000, 8));
    }
}

TEST(Box, RoundnessChangesMoveTheAnchor) {
    TVektPanel panel;
    TVektBox* box = NewBox(panel, panel.ActiveScheme(), 0, 0, 10000, 10000);
    box->SetName("Door");
    TNotifyLog log(panel);
    box->SetRoundness(4000);
    // Every roundness change, including one clamped to 0, sends fnAnchorPoints for the box,
    // because the link points move.
    EXPECT_EQ(log.Take(), "Door:fnAnchorPoints");
    // A negative diameter is square corners.
    box->SetRoundness(-1);
    EXPECT_EQ(box->Roundness(), 0);
    EXPECT_EQ(log.Take(), "Door:fnAnchorPoints");
    // Square corners again give the nine link points of a plain box.
    EXPECT_EQ(box->GetDefaultLinkPointCount(), 9);
}

// Each rounded corner is a Bezier curve with control points 0.5523 times the radius from its ends;
// with radius 1000 that is 9000 + 552 = 9552 and 1000 - 552 = 448. The closed end, 'c', comes
// before the last corner's control points, so the final curve leads back to the start. With a
// diameter of 20000 on a 10000 x 6000 box, the radii are capped at 5000 and 3000, giving 7761 and
// 1343.
TEST(Box, CurveOutline) {
    struct Case {
        const char* name;
        int32_t width, height, roundness;
        const char* path;
    } cases[] = {
        {"square corners", 10000, 6000, 0, "0,0n 10000,0n 10000,6000n 0,6000c"},
        {"rounded corners", 10000, 6000, 2000,
         "1000,0n 9000,0n 9552,0k 10000,448k 10000,1000n 10000,5000n 10000,5552k 9552,6000k "
         "9000,6000n 1000,6000n 448,6000k 0,5552k 0,5000n 0,1000c 0,448k 448,0k"},
        {"corners larger than the box round each side to its middle", 10000, 6000, 20000,
         "5000,0n 5000,0n 7761,0k 10000,1343k 10000,3000n 10000,3000n 10000,4657k 7761,6000k "
         "5000,6000n 5000,6000n 2239,6000k 0,4657k 0,3000n 0,3000c 0,1343k 2239,0k"},
        {"odd sizes halve toward zero", 7, 5, 3,
         "1,0n 6,0n 6,0k 7,1k 7,1n 7,4n 7,4k 6,5k 6,5n "
         "1,5n 1,5k 0,4k 0,4n 0,1c 0,1k 1,0k"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        TVektBox* box = NewBox(panel, panel.ActiveScheme(), 3000, 3000, c.width, c.height);
        box->SetRoundness(c.roundness);
        TCurvePath path = box->ToCurvePath();
        EXPECT_EQ(PathText(path), c.path);
        // The outline is one valid closed figure.
        TPathInfo info;
        // GetPathInfo splits the path into figures, and the outline must form a single closed
        // figure.
        GetPathInfo(path.Points, path.Types, info);
        ASSERT_EQ(info.Figures.size(), 1u);
        EXPECT_TRUE(info.Figures[0].IsClosed);
        TRect bounds;
        EXPECT_TRUE(CalcPathBounds(path.Points, path.Types, bounds, &info));
        // The bounds are relative to the box's own corner, although the box sits at (3000, 3000).
        EXPECT_EQ(bounds, TRect(0, 0, c.width, c.height));
    }
}

TEST(Box, HitTests) {
    // The box covers client pixels (10, 10) .. (50, 40) at Scale 100, with a one-pixel pen.
    enum Fill { kClear, kSolid, kClearSelectAsFilled };
    struct Probe {
        TPoint at;
        bool hit;
    };
    struct Case {
        const char* name;
        Fill fill;
        int32_t roundness, penWidth;
        std::vector<Probe> probes;
    } cases[] = {
        {"an unfilled box is hit only along its frame",
         kClear,
         0,
         1,
         {{{9, 9}, true},
          {{12, 20}, true},
          {{13, 20}, false},
          {{30, 25}, false},
          {{45, 20}, false},
          {{46, 20}, true},
          {{50, 20}, true},
          {{51, 20}, false},
          {{30, 8}, false}}},
        {"a filled box is hit anywhere in its rectangle",
         kSolid,
         0,
         1,
         {{{10, 10}, true},
          {{30, 25}, true},
          {{49, 39}, true},
          {{9, 9}, false},
          {{50, 39}, false}}},
        {"select-as-filled hits an unfilled box anywhere",
         kClearSelectAsFilled,
         0,
         1,
         {{{30, 25}, true}, {{9, 9}, true}, {{50, 40}, true}, {{51, 41}, false}}},
        {"a wide frame widens the band inwards",
         kClear,
         0,
         6000,
         {{{15, 25}, true}, {{16, 25}, false}, {{8, 25}, true}, {{7, 25}, false}}},
        {"a rounded box leaves out its corners",
         kSolid,
         20000,
         1,
         {{{30, 25}, true},
          {{10, 10}, false},
          {{11, 11}, false},
          {{30, 10}, true},
          {{10, 25}, true}}},
        {"an unfilled rounded box is hit along its frame",
         kClear,
         20000,
         1,
         {{{30, 25}, false}, {{30, 10}, true}, {{10, 10}, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        TVektBox* box = NewBox(panel, panel.ActiveScheme(), 10000, 10000, 40000, 30000);
        box->SetRoundness(c.roundness);
        box->Pen()->SetWidth(c.penWidth);
        if (c.fill == kSolid) box->Brush()->SetColor(clWhite);
        // SelectAsFilled belongs to the panel, so each case sets it on its own panel.
        panel.SelectAsFilled = c.fill == kClearSelectAsFilled;
        for (const Probe& p : c.probes)
            EXPECT_EQ(box->IsPointInside(p.at.X, p.at.Y), p.hit) << p.at.X << "," << p.at.Y;
    }
}

TEST(RegularPolygon, HitTests) {
    // A diamond over client pixels (10, 10) .. (50, 50) at Scale 100.
    struct Probe {
        TPoint at;
        bool hit;
    };
    struct Case {
        const char* name;
        bool filled, selectAsFilled, pen;
        std::vector<Probe> probes;
    } cases[] = {
        {"filled: inside and near the sides",
         true,
         false,
         true,
         {{{30, 30}, true},
          {{20, 20}, true},
          {{17, 17}, true},
          {{14, 14}, false},
          {{11, 11}, false},
          {{30, 6}, true},
          {{30, 5}, false}}},
        {"unfilled: only near the sides",
         false,
         false,
         true,
         {{{30, 30}, false}, {{20, 20}, true}, {{30, 10}, true}, {{14, 14}, false}}},
        {"select-as-filled", false, true, true, {{{30, 30}, true}}},
        {"without pen and brush nothing is hit", false, false, false, {{{20, 20}, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        TVektRegularPolygon* polygon = NewPolygon(panel, TRect(10000, 10000, 50000, 50000));
        if (c.filled) polygon->Brush()->SetColor(clWhite);
        // With no brush and a pen without colour, nothing is drawn that could be hit.
        if (!c.pen) polygon->Pen()->SetColor(clNone);
        panel.SelectAsFilled = c.selectAsFilled;
        for (const Probe& p : c.probes)
            EXPECT_EQ(polygon->IsPointInside(p.at.X, p.at.Y), p.hit) << p.at.X << "," << p.at.Y;
    }
}

TEST(Shapes, RefreshRectanglesHoldTheOutline) {
    // Square caps of a geometric pen reach a whole width past the corner; where the surface has
    // no geometric pens the line is centred.
    const int32_t capped = TPenProp::StyledWidePens() ? 3000 : 1500;
    struct Case {
        const char* name;
        bool polygon;
        void (*pen)(TPenProp&);
        int32_t grow;
    } cases[] = {
        {"box, thin pen", false, [](TPenProp&) {}, 0},
        {"box, wide pen inside the frame", false, [](TPenProp& p) { p.SetWidth(3000); }, 0},
        {"box, wide centred pen with square caps", false,
         [](TPenProp& p) {
             p.SetWidth(3000);
             p.SetSolidAsInside(false);
         },
         capped},
        {"box, wide centred pen with round caps", false,
         [](TPenProp& p) {
             p.SetWidth(3000);
             p.SetSolidAsInside(false);
             p.SetEndCap(pecRound);
         },
         1500},
        {"box, wide pen without colour", false,
         [](TPenProp& p) {
             p.SetWidth(3000);
             p.SetSolidAsInside(false);
             p.SetColor(clNone);
         },
         0},
        {"polygon, thin pen", true, [](TPenProp&) {}, 2000},
        {"polygon, wide pen", true, [](TPenProp& p) { p.SetWidth(3000); }, 3500},
        {"polygon, clear pen", true, [](TPenProp& p) { p.SetPenStyle(psClear); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        TVektControl* shape;
        if (c.polygon) {
            auto* polygon = NewPolygon(panel, TRect(0, 0, 10000, 20000));
            c.pen(*polygon->Pen());
            shape = polygon;
        } else {
            TVektBox* box = NewBox(panel, panel.ActiveScheme(), 0, 0, 10000, 20000);
            c.pen(*box->Pen());
            shape = box;
        }
        // At the origin (1000, 2000), the 10000 x 20000 shape's rectangle grows by the same amount
        // on all four sides.
        EXPECT_EQ(shape->GetRefreshRect(1000, 2000),
                  TRect(1000 - c.grow, 2000 - c.grow, 11000 + c.grow, 22000 + c.grow));
    }
}
