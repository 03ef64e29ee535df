#pragma once

// Controls dragged from one panel to another (or within one). The drag carries a copy, never the
// controls themselves: the source document may be edited, reloaded or freed while the mouse is
// still held, and a drop must neither see nor change any of that. The panel's side of a drag
// (TVektPanel::CreateDragObject, DragOver, DragDrop) lives in VektDragObject.cpp too.

#include <memory>
#include <string>

#include "platform/DragObject.h"
#include "vekt/VektBase.h"

class TVektDragObject : public TDragObject {
public:
    // The group's name when more than one control (or one without a name) is dragged.
    static constexpr const char* DefaultGroupName = "DragGroup";

    ~TVektDragObject() override;

    // The copy: a group (ID 0) whose children are copies of the dragged controls where they stood
    // on the source's page (document units). It belongs to a document of the drag object's own
    // and is read-only: changing it does not change what a drop inserts.
    const TVektGroup& Group() const { return *FGroup; }
    // Where the mouse held the group when the drag began, from the group's top-left corner,
    // document units.
    TDocPoint GripOffset() const { return FGrip; }
    // The panel the controls came from; none once that panel is gone.
    TVektPanel* SourcePanel() const { return FSource; }

private:
    friend class TVektPanel;

    TVektDragObject();
    // Builds the copy from the dragged controls' clipboard form, written by source.
    void Build(TVektPanel& source, std::string clipboard, const std::string& name,
               const TDocPoint& mouse);

    // The clipboard form the copy was read from. A drop into the source panel pastes exactly
    // this, so that it gives what copy and paste would give there.
    std::string FClipboard;
    // The clipboard form of the copy itself, for a drop into another document: a link or
    // reference to a control that was not dragged leads nowhere there, rather than to whatever
    // holds the same ID in that document.
    std::string CopyClipboard() const;
    std::unique_ptr<TVektPanel> FDocument;
    TVektGroup* FGroup = nullptr;
    TDocPoint FGrip;
    TVektPanel* FSource = nullptr;
    TNotifyLink FSourceLink{this};
};
