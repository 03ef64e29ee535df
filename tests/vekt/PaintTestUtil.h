#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/Bitmap.h"
#include "platform/qt/QtCanvas.h"

// What the paint suites share: the real raster back end installed once for the whole program,
// and pixels written out one character each so a failing test shows the picture it drew.

class TQtRasterEnvironment : public testing::Environment {
public:
    void SetUp() override { InstallQtCanvasBackend(); }
};
inline const auto* const kQtRasterEnvironment =
    testing::AddGlobalTestEnvironment(new TQtRasterEnvironment);

// One character a pixel: '.' white, '#' black, 'g' grey, 'y' yellow, 'r' red, 'b' blue,
// '?' anything else; one line a row.
inline std::string PixelMap(const TBitmap& b) {
    std::string s;
    for (int y = 0; y < b.Height(); ++y) {
        for (int x = 0; x < b.Width(); ++x) {
            TColor c = PixelToColor(b.ScanLine(y)[x]);
            s += c == clWhite    ? '.'
                 : c == clBlack  ? '#'
                 : c == clGray   ? 'g'
                 : c == clYellow ? 'y'
                 : c == clRed    ? 'r'
                 : c == clBlue   ? 'b'
                                 : '?';
        }
        s += '\n';
    }
    return s;
}
