#pragma once

// The panel's interaction vocabulary: input as the panel takes it from its window, the
// interaction states (tool modes) and the cursor codes the panel asks its window to show.
// The panel's handlers are declared in VektBase.h and live in VektBase.Mouse.cpp.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Types.h"
#include "vekt/VektPath.h"

struct TVektControlClass;

enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

// Modifier keys and buttons held with an input event.
using TShiftState = uint8_t;
enum : TShiftState {
    ssShift = 0x01,
    ssAlt = 0x02,
    ssCtrl = 0x04,
    ssLeft = 0x08,
    ssRight = 0x10,
    ssMiddle = 0x20,
    ssDouble = 0x40, // the press is the second of a double click
};
inline constexpr TShiftState ssModifiers = ssShift | ssAlt | ssCtrl;

// Key codes the panel and its handlers compare against (letters and digits are their upper-case
// ASCII codes).
enum : uint16_t {
    vkBack = 0x08,
    vkTab = 0x09,
    vkReturn = 0x0D,
    vkShift = 0x10,
    vkControl = 0x11,
    vkMenu = 0x12, // Alt
    vkEscape = 0x1B,
    vkSpace = 0x20,
    vkPrior = 0x21,
    vkNext = 0x22,
    vkEnd = 0x23,
    vkHome = 0x24,
    vkLeft = 0x25,
    vkUp = 0x26,
    vkRight = 0x27,
    vkDown = 0x28,
    vkInsert = 0x2D,
    vkDelete = 0x2E,
};

// The interaction state of a panel (its ToolMode). The values are stable: applications switch
// between them by number.
enum TToolMode : uint8_t {
    tlIdle = 0,
    tlRubberBand = 1,    // selecting with a rubber band
    tlZoomArmed = 2,     // the zoom tool waits for a press
    tlZoomRect = 3,      // dragging the zoom rectangle
    tlOverSelection = 4, // over the selection's move area
    tlMoving = 5,        // moving the selection
    tlOverHandle = 6,    // over a resize handle
    tlResizing = 7,      // resizing the selection
    tlCreating = 8,      // creating a control by dragging
    tlPointEdit = 9,     // point editing
    tlPointRubberBand = 10,
    tlPointDrag = 11,
    tlSegmentDrag = 12,
    tlInsertPoint = 13,
    tlPanArmed = 14, // the pan tool waits for a press
    tlPanning = 15,  // the view follows the mouse
    tlLastMode = tlPanning,
};

// True for the states that last only while a button is held; the mouse control is not
// followed then, and a release always leaves them.
constexpr bool IsDragToolMode(uint8_t mode) {
    switch (mode) {
    case tlRubberBand:
    case tlZoomRect:
    case tlMoving:
    case tlResizing:
    case tlCreating:
    case tlPointRubberBand:
    case tlPointDrag:
    case tlSegmentDrag:
    case tlPanning: return true;
    default: return false;
    }
}

// Cursor codes. Negative codes are the platform's standard cursors, positive ones the engine's
// own images (EngineCursorImage), 0 the default arrow.
enum : int {
    crDefault = 0,
    crSizeNESW = -6,
    crSizeNS = -7,
    crSizeNWSE = -8,
    crSizeWE = -9,
    crHandPoint = -21,
    crSizeAll = -22,

    crPointMove = 1,
    crPointAdd = 2,
    crPointClose = 3,
    crPointDelete = 4,
    crPointMoveCurve = 5,
    crPointMoveSegment = 6,
    crCreate = 7, // the default creation cursor of a control class
    crZoomIn = 13,
    crZoomOut = 14,
    crPan = 15,
    crPanning = 16,
    crInsertPoint = 17,
    crPointMoveLine = 18,
    crLastEngineCursor = 18,
};

// One of the engine's cursor images: Rows[y][x] is '#' (black), '.' (white) or ' ' (clear).
struct TEngineCursor {
    int Width = 0;
    int Height = 0;
    int HotX = 0;
    int HotY = 0;
    std::vector<std::string> Rows;
};

// The image of an engine cursor (1 .. crLastEngineCursor); codes without an image of their own
// get the creation cross. None for other codes.
const TEngineCursor* EngineCursorImage(int code);

// What the editing tools of a panel keep between input events. Controls are named by ID: a
// control may be freed while a drag is under way, and the drag must then find nothing.
struct TVektEditTools {
    // The class new controls are drawn with; none lets a press select.
    const TVektControlClass* CreationClass = nullptr;
    int CreationCursor = 0; // that class's CursorInCreate
    // Where the drag of a resize or a creation began (document units, snapped), and its handle.
    TPoint DragStart;
    int ResizeHandle = -1;
    TRect ResizeFrame; // the selection frame when the resize began
    std::vector<std::pair<uint32_t, TRect>> ResizeStart; // each resized control's DocRect then
    uint32_t CreatingID = 0;                             // the control a creation drag draws
    // Point editing: the selected points of the point-editing control, and the point or
    // segment under a drag or under the mouse (path indexes, -1 for none).
    TSelectedArray SelectedPoints;
    uint32_t PointsOwner = 0; // the control SelectedPoints belong to
    int DragPoint = -1;
    int DragNext = -1;
    TPoint DragLast;  // where a point or segment drag last took the points, document units
    double DragT = 0; // where on a curve segment the drag took hold (0 .. 1)
    bool PointsRecorded = false; // the drag recorded the points it started from
    bool PointsGroup = false;    // the drag opened the undo group it records into
    int HoverCursor = 0;
    // While a connector's end is dragged: the control whose link point it would take, and that
    // point (absolute document units).
    uint32_t LinkTargetID = 0;
    TPoint LinkTargetPoint;
};
