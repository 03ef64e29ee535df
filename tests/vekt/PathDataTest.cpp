/*
 * Tests the binary form of a path's points and types. ReadPathPoints and WritePathPoints
 * round-trip a 32-bit little-endian count, the X and Y of each point and one type byte per point.
 * Reading refuses any value whose length, count or types do not fit and leaves the caller's arrays
 * untouched, while writing refuses arrays that could not be read back. ReadPoints reads an older
 * form of bare coordinate pairs, and the last test checks that geometry calls sharing one
 * TPathInfo stay bounded on huge curves.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "PathText.h"
#include "Shared/Source/Debug.h"
#include "platform/Exception.h"
#include "platform/RecordingCanvas.h"
#include "vekt/VektPath.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Writes the low 32 bits of value, lowest byte first. The 64-bit parameter lets tests pass INT_MIN
// and counts that are not valid point counts; negative values come out in two's complement.
void Put32(TBytes& bytes, int64_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(v >> shift));
}

// A "PathPoints" value with the given count field, points and type bytes, consistent or not.
TBytes PathBytes(int64_t count, const std::vector<TPoint>& points, const TBytes& types) {
    // Layout is 4 count bytes, 8 bytes per point, then the type bytes as given, so two points with
    // two types make 22 bytes.
    TBytes bytes;
    Put32(bytes, count);
    for (const TPoint& p : points) {
        Put32(bytes, p.X);
        Put32(bytes, p.Y);
    }
    bytes.insert(bytes.end(), types.begin(), types.end());
    return bytes;
}

// Two uppercase hex digits per byte, in byte order, so a whole value can be compared as one
// string.
std::string Hex(const TBytes& bytes) {
    std::string s;
    for (const uint8_t b : bytes) {
        static const char digits[] = "0123456789ABCDEF";
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

} // namespace

TEST(PathData, WritesTheLittleEndianLayout) {
    const TPath path = Parse("N1,-1 C256,2 E-2147483648,2147483647");
    const TBytes bytes = WritePathPoints(path.Points, path.Types);
    EXPECT_EQ(bytes.size(), 31u) << "3 points are 4 + 9 x 3 bytes";
    // Each coordinate is little-endian two's complement, so -1 is FFFFFFFF and the most negative
    // value is 00000080; the trailing three bytes are the types of the N, C and E points.
    EXPECT_EQ(Hex(bytes), "03000000"
                          "01000000FFFFFFFF"
                          "0001000002000000"
                          "00000080FFFFFF7F"
                          "000301");
    EXPECT_TRUE(WritePathPoints({}, {}).empty()) << "an empty path writes nothing";
}

TEST(PathData, RoundTrips) {
    const char* const paths[] = {
        "",
        "N0,0 E10,0",
        "N0,0 N10,0 Z10,10 C5,20 C0,10",
        ("N-2147483648,-2147483648 C2147483647,-2147483648 C-2147483648,2147483647 "
         "E2147483647,2147483647"),
        // Malformed shapes are kept as they are: the geometry refuses them where it must.
        "N0,0 C1,1 E2,2 N3,3 N4,4",
    };
    for (const char* text : paths) {
        SCOPED_TRACE(text);
        const TPath path = Parse(text);
        // The target starts non-empty, so the check also shows that reading replaces the arrays
        // instead of appending to them.
        TPath read = Parse("N9,9 E9,9");
        ReadPathPoints(WritePathPoints(path.Points, path.Types), read.Points, read.Types);
        EXPECT_EQ(Dump(read), text);
        // Writing what was read must give the same bytes as the first write.
        EXPECT_EQ(WritePathPoints(read.Points, read.Types),
                  WritePathPoints(path.Points, path.Types));
    }
}

// Reading requires exactly 4 + 9 x count bytes. Two points make 22, so one byte more or the two
// type bytes fewer is refused, as is a count that does not match the points present. Types 4 and
// 255 are refused, with the index of the first bad point in the message.
TEST(PathData, RefusesWhatCannotBeAPath) {
    const std::vector<TPoint> two = {{0, 0}, {10, 0}};
    TBytes extra = PathBytes(2, two, {0, 1});
    extra.push_back(0);
    struct TCase {
        const char* Name;
        TBytes Bytes;
        const char* Message;
    } const cases[] = {
        {"too short for a count", {3, 0, 0}, "3 bytes are too short for a count"},
        {"count above the data", PathBytes(3, two, {0, 1}), "22 bytes do not hold 3 points"},
        {"count below the data", PathBytes(1, two, {0, 1}), "22 bytes do not hold 1 points"},
        {"a byte left over", extra, "23 bytes do not hold 2 points"},
        {"types missing", PathBytes(2, two, {}), "20 bytes do not hold 2 points"},
        {"negative count", PathBytes(-1, {}, {}), "negative point count -1"},
        {"most negative count", PathBytes(INT_MIN, {}, {}), "negative point count -2147483648"},
        // 4 + 9 x count overflows 32 bits for these; the length must still not match.
        {"count whose byte length wraps", PathBytes(0x1C71C71D, {}, {}),
         "4 bytes do not hold 477218589 points"},
        {"largest count", PathBytes(INT_MAX, {}, {}), "4 bytes do not hold 2147483647 points"},
        {"type beyond the four", PathBytes(2, two, {0, 4}), "point 1 has the unknown type 4"},
        {"type byte 255", PathBytes(2, two, {255, 1}), "point 0 has the unknown type 255"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The arrays start filled so a failed read can be seen to leave them as they were.
        TPath path = Parse("N7,7 E8,8");
        try {
            ReadPathPoints(c.Bytes, path.Points, path.Types);
            ADD_FAILURE() << "accepted";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("Invalid \"PathPoints\" data: ") + c.Message);
        }
        EXPECT_EQ(Dump(path), "N7,7 E8,8") << "the arrays stay as they were";
    }
}

// The message gives the limit as 4194304, so the buffer is 4 + 9 x 4194305 = 37748749 bytes of
// zero points.
TEST(PathData, RefusesMorePointsThanTheLimit) {
    // A consistent value one point over the limit: 37 MB of zero points.
    const int64_t count = int64_t{kMaxPathPoints} + 1;
    TBytes bytes(4 + 9 * static_cast<size_t>(count), 0);
    // Only the count is written by hand, lowest byte first, since every other byte is zero.
    bytes[0] = static_cast<uint8_t>(count);
    bytes[1] = static_cast<uint8_t>(count >> 8);
    bytes[2] = static_cast<uint8_t>(count >> 16);
    bytes[3] = static_cast<uint8_t>(count >> 24);
    TPath path;
    EXPECT_THROW(
        {
            try {
                ReadPathPoints(bytes, path.Points, path.Types);
            } catch (const EConvertError& e) {
                EXPECT_EQ(
                    e.Message(),
                    "Invalid \"PathPoints\" data: 4194305 points exceed the limit of 4194304");
                // Rethrowing lets EXPECT_THROW still see the exception type after the message is
                // checked.
                throw;
            }
        },
        EConvertError);
    // The refused read leaves the empty arrays empty.
    EXPECT_TRUE(path.Points.empty());
}

// Writing reports a type count that differs from the point count, or a type outside the four, as
// EBugCheckError rather than EConvertError.
TEST(PathData, WritingRefusesArraysThatCouldNotBeRead) {
    TPath path = Parse("N0,0 E1,1");
    path.Types.pop_back();
    EXPECT_THROW(WritePathPoints(path.Points, path.Types), EBugCheckError);
    path = Parse("N0,0 E1,1");
    path.Types[1] = static_cast<TPointType>(7);
    EXPECT_THROW(WritePathPoints(path.Points, path.Types), EBugCheckError);
}

// The older form is bare X, Y pairs of 8 bytes each, with no count or types. The first and middle
// points become nodes and the last an end node, closed when IsSolid is set. Empty data gives an
// empty path even when solid.
TEST(PathData, ReadsTheOlderPointsForm) {
    TBytes three;
    for (const int32_t v : {0, 0, 10, 0, 10, -10})
        Put32(three, v);
    struct TCase {
        const char* Name;
        TBytes Bytes;
        bool IsSolid;
        const char* Path;
    } const cases[] = {
        {"open", three, false, "N0,0 N10,0 E10,-10"},
        {"solid closes the figure", three, true, "N0,0 N10,0 Z10,-10"},
        {"empty", {}, true, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPath path = Parse("N7,7 E8,8");
        ReadPoints(c.Bytes, c.IsSolid, path.Points, path.Types);
        EXPECT_EQ(Dump(path), c.Path);
    }
    TPath path = Parse("N7,7 E8,8");
    TBytes odd = three;
    // 23 bytes are not a multiple of 8, so the read must be refused and the arrays kept.
    odd.pop_back();
    try {
        ReadPoints(odd, false, path.Points, path.Types);
        ADD_FAILURE() << "accepted";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Invalid \"Points\" data: 23 bytes are not whole points");
    }
    EXPECT_EQ(Dump(path), "N7,7 E8,8");
}

// Thousands of curves spanning the whole plane, each of which alone may be cut into 65536
// pieces: the path's walks share one budget of pieces instead of running for minutes.
TEST(PathData, ManyHugeCurvesStayBounded) {
    // Each curve is a node and two controls at corners of the 32-bit range, with even curves
    // starting at INT_MIN and odd ones at INT_MAX; one closing end node makes 60001 points.
    TPath path;
    const int curves = 20000;
    for (int i = 0; i < curves; ++i) {
        const bool even = i % 2 == 0;
        path.Points.insert(path.Points.end(), {TPoint(even ? INT_MIN : INT_MAX, INT_MIN),
                                               TPoint(INT_MAX, INT_MAX), TPoint(INT_MIN, INT_MAX)});
        path.Types.insert(path.Types.end(), {ptNode, ptControl, ptControl});
    }
    path.Points.push_back(TPoint(INT_MAX, INT_MIN));
    path.Types.push_back(ptEndNodeClose);

    // GetPathInfo runs once, and its TPathInfo is passed to each call below.
    TPathInfo info;
    GetPathInfo(path.Points, path.Types, info);
    TRect bounds;
    EXPECT_TRUE(CalcPathBounds(path.Points, path.Types, bounds, &info));
    TNearestPoint nearest;
    PointOnPath(path.Points, path.Types, TPoint(0, 0), 1, true, true, &nearest, &info);
    // A non-negative index means the search found a point on the path.
    EXPECT_GE(nearest.Index, 0);
    TRecordingCanvas canvas;
    bool complete = false;
    EXPECT_TRUE(CreatePath(canvas, path.Points, path.Types, true, true, complete, false, &info));
    // AbortPath discards the path that CreatePath began on the canvas.
    canvas.AbortPath();
    TPath flat = path;
    ASSERT_TRUE(FlattenPath(flat.Points, flat.Types, 1.0f, &info));
    // Flattening may add at most 2^20 points over the original 60001.
    EXPECT_LE(flat.Points.size(), (size_t{1} << 20) + path.Points.size());
    EXPECT_GT(flat.Points.size(), path.Points.size() / 3) << "every curve still has its end";
}
