#pragma once

// Point editing of paths: the operations behind the panel's point editor, as free functions
// over the path arrays (VektPath.h) and a selection parallel to them. Curves, connectors and the
// arc handles of the ellipse forward their point edits here.
//
// Every operation either completes or reports false (or -1) and leaves the arrays as they were:
// arrays of different lengths, a selection of another length, a stale info, indexes that name
// no segment, requests outside GetEditPathCaps. A well-formed path (IsWellFormedPath) stays
// well formed. Coordinates are whatever the caller uses; results that would leave 32 bits
// saturate. Callers rebuild their TPathInfo after a change.

#include "vekt/VektPath.h"

// The edit functions allowed for this selection: empty when the arrays differ in length;
// pfOffset alone when a control point is selected; pfToLine for a selected point followed by
// controls, else pfToCurve; pfBreak for a selected ptNode; pfJoin and pfClose for exactly two
// selected figure ends (a figure's first point or a ptEndNode) of different figures or of one
// figure with more than two nodes; pfOffset whenever anything is selected.
TPathEditFuncs GetEditPathCaps(const TPointArray& points, const TPointTypeArray& types,
                               const TSelectedArray& selected);

// Applies func to the selected points; true when the arrays changed. offset is used by
// pfOffset only (nothing happens without it). The selection is read as given: flags keep
// referring to their points while points are inserted or removed.
bool EditPath(TPointArray& points, TPointTypeArray& types, const TSelectedArray& selected,
              TPathEditFunc func, const TPathEditOffset* offset = nullptr);

// Finds the segment nearest to point: pointIndex and nextIndex name it (nextIndex is the
// figure's first node for a closing segment). Near an open figure's ends nextIndex may lie just
// outside the figure (pointIndex - 1 before an exactly hit first node, the position after the
// end node and its trailing controls after it): such an extension is found only with
// allowExtend. nearest, when given, receives the nearest point.
bool FindNearestPathSegment(const TPointArray& points, const TPointTypeArray& types, TPoint point,
                            bool allowExtend, TNearestPoint* nearest, int& pointIndex,
                            int& nextIndex, const TPathInfo* info = nullptr);

// Inserts a node on the segment pointIndex - nextIndex (in either order), or extends an open
// figure at an end node when nextIndex lies just outside it. On a segment the new node is the
// nearest point of the segment when point lies within stickThreshold of it, else point itself
// (a curve is then reshaped to pass through it). Returns the new node's index or -1.
int InsertPathPoint(TPointArray& points, TPointTypeArray& types, int pointIndex, int nextIndex,
                    TPoint point, int stickThreshold, const TPathInfo* info = nullptr);

// FindNearestPathSegment with extensions allowed, then InsertPathPoint there.
int InsertNearestPoint(TPointArray& points, TPointTypeArray& types, TPoint point,
                       int stickThreshold, const TPathInfo* info = nullptr);

// Deletes the node at index with its controls, keeping its figure whole: the node before it
// becomes the end node when index was one, and where curves meet on both sides the merged curve
// keeps the outer controls. False for a control point or a point outside a finished figure.
bool DeletePathPoint(TPointArray& points, TPointTypeArray& types, int index,
                     const TPathInfo* info = nullptr);
