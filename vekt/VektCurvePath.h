#pragma once

// The outline of a shape in the form a curve control takes its points: parallel point and type
// arrays (see VektPath.h for the grammar), in document units relative to the shape's top-left
// corner. Shapes hand it over when they are converted into a curve.

#include "vekt/VektPath.h"

struct TCurvePath {
    TPointArray Points;
    TPointTypeArray Types;
};
