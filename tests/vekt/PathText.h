#pragma once

// Paths as text for the path tests, one token per point: a type letter and the coordinates.
// N = ptNode, E = ptEndNode, Z = ptEndNodeClose, C = ptControl. "N0,0 N10,0 Z10,10" is a closed
// triangle.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "vekt/VektPath.h"

struct TPath {
    TPointArray Points;
    TPointTypeArray Types;
};

inline TPath Parse(const std::string& text) {
    TPath path;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        const char letter = token[0];
        long long x = 0, y = 0;
        EXPECT_EQ(std::sscanf(token.c_str() + 1, "%lld,%lld", &x, &y), 2) << token;
        path.Points.emplace_back(static_cast<int32_t>(x), static_cast<int32_t>(y));
        path.Types.push_back(letter == 'E'   ? ptEndNode
                             : letter == 'Z' ? ptEndNodeClose
                             : letter == 'C' ? ptControl
                                             : ptNode);
    }
    return path;
}

inline std::string Dump(TPoint point, TPointType type) {
    const char letter = type <= ptControl ? "NEZC"[type] : '?';
    return letter + std::to_string(point.X) + "," + std::to_string(point.Y);
}

inline std::string Dump(const TPointArray& points, const TPointTypeArray& types) {
    std::string s;
    for (size_t i = 0; i < points.size() && i < types.size(); ++i) {
        if (!s.empty()) s += ' ';
        s += Dump(points[i], types[i]);
    }
    return s;
}

inline std::string Dump(const TPath& path) {
    return Dump(path.Points, path.Types);
}

inline std::string Dump(const TRect& r) {
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) +
           "," + std::to_string(r.Bottom);
}
