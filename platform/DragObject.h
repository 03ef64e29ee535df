#pragma once

// A drag in progress between windows of the program, as the windows see it. The window that
// starts a drag makes the object and keeps it until the drag ends; a window the mouse passes over
// is asked whether it takes it and, on release, to take it. Targets recognise the kinds of drag
// object they know by their class and refuse the rest. User-interface thread only.

#include <cstdint>

class TDragObject {
public:
    TDragObject() = default;
    virtual ~TDragObject() = default;
    TDragObject(const TDragObject&) = delete;
    TDragObject& operator=(const TDragObject&) = delete;
};

// Where the mouse is in a drag over a window: it came in, it moved inside, it went out.
enum TDragState : uint8_t { dsDragEnter, dsDragMove, dsDragLeave };
