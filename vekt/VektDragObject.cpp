// TVektDragObject and the panel's side of a drag between panels: the copy taken when a drag
// starts, whether a panel takes a drop, and the drop as one undoable command.
#include "vekt/VektDragObject.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "platform/Classes.h"
#include "platform/UpdateScope.h"

namespace {

std::string StreamText(TMemoryStream& stream) {
    return std::string(static_cast<const char*>(stream.Memory()),
                       static_cast<size_t>(stream.GetSize()));
}

void ReadText(TMemoryStream& stream, const std::string& text) {
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    stream.SetPosition(0);
}

bool FitsInt32(int64_t value) {
    return value >= std::numeric_limits<int32_t>::min() &&
           value <= std::numeric_limits<int32_t>::max();
}

// frame, moved so that its top-left corner is at (left, top), still has coordinates.
bool FitsAt(const TDocRect& frame, int64_t left, int64_t top) {
    return FitsInt32(left) && FitsInt32(top) &&
           FitsInt32(left + (int64_t(frame.Right) - frame.Left)) &&
           FitsInt32(top + (int64_t(frame.Bottom) - frame.Top));
}

// The creation tool refuses the same layers: what lands on them could not be seen, selected or
// moved away again.
bool TakesNewControls(const TVektLayer& layer) {
    return layer.Visible() && layer.Selectable() && !layer.ReadOnly() && layer.Moveable();
}

} // namespace

// --- TVektDragObject ---

TVektDragObject::TVektDragObject() = default;

TVektDragObject::~TVektDragObject() = default;

void TVektDragObject::Build(TVektPanel& source, std::string clipboard, const std::string& name,
                            const TDocPoint& mouse) {
    FClipboard = std::move(clipboard);
    FDocument = std::make_unique<TVektPanel>();
    FDocument->SetHistory(nullptr);
    TMemoryStream stream;
    ReadText(stream, FClipboard);
    FDocument->LoadFromStream(stream, TVektPanel::lmPaste);

    TVektCustomScheme* scheme = FDocument->ActiveScheme();
    std::vector<TVektControl*> copies;
    for (int i = 0; i < scheme->Count(); ++i)
        copies.push_back(scheme->Controls(i));
    FGroup = TVektControl::New<TVektGroup>(FDocument.get(), FDocument->ActiveLayer(), scheme);
    FGroup->SetName(name);
    FGroup->SetID(0);
    for (TVektControl* copy : copies) {
        // A child's rectangle is relative to its parent: it keeps its place on the page.
        TDocRect at = copy->DocRect();
        FGroup->Add(copy);
        if (copy->DocRect() != at) {
            TUpdateScope update(*copy, &TVektControl::BeginUpdate, &TVektControl::EndUpdate);
            copy->SetDocRect(at);
        }
    }
    FGroup->Refit();
    FDocument->ActiveLayer()->SetReadOnly(true);

    TDocRect frame = FGroup->DocRect();
    FGrip =
        TDocPoint(Clamp32(int64_t(mouse.X) - frame.Left), Clamp32(int64_t(mouse.Y) - frame.Top));
    FSource = &source;
    FSourceLink.OnNotify = [this](TNotifyLink& link, TNotifyLink& sender, const TNotifyInfo& info) {
        // Our own link announces itself too when the drag object goes.
        if (info.Kind == nkDestroy && &sender != &link) FSource = nullptr;
    };
    source.NotifyLink().Subscribe(FSourceLink);
}

std::string TVektDragObject::CopyClipboard() const {
    TMemoryStream stream;
    {
        TVektFiler filer(stream);
        filer.WriteLine("clipboard");
        for (int i = 0; i < FGroup->Count(); ++i)
            FGroup->Controls(i)->SaveToFiler(filer, 2);
        filer.WriteLine("end");
    }
    return StreamText(stream);
}

// --- The panel's side ---

std::unique_ptr<TVektDragObject> TVektPanel::CreateDragObject(TVektControl* control, int32_t x,
                                                              int32_t y) {
    if (!control || control->Panel() != this || (control->State() & csDestroying) ||
        !dynamic_cast<TVektCustomScheme*>(control->Parent()))
        return nullptr;
    bool selection = IsSelected(control);
    TMemoryStream stream;
    {
        std::unique_ptr<TVektFiler> filer = CreateFiler(stream, ppCopy, false);
        if (selection) {
            SaveToFiler(*filer, true);
        } else {
            // The clipboard form of one control, as SaveToFiler writes it for a selection.
            if (SaveAsBinary) filer->SetBinary(true);
            filer->SetTotalCount(0);
            filer->WriteLine("clipboard");
            control->SaveToFiler(*filer, 2);
            filer->WriteLine("end");
        }
    }
    std::string name = selection && SelectedCount() > 1 ? std::string() : control->Name();
    if (name.empty()) name = TVektDragObject::DefaultGroupName;

    std::unique_ptr<TVektDragObject> drag(new TVektDragObject());
    drag->Build(*this, StreamText(stream), name, ClientToDoc(TClientPoint(x, y)));
    if (drag->Group().Count() == 0) return nullptr;
    return drag;
}

bool TVektPanel::DragOver(TDragObject* source, int32_t x, int32_t y, TDragState state) {
    if (state == dsDragLeave) return false;
    auto* drag = dynamic_cast<TVektDragObject*>(source);
    if (!drag || !drag->FGroup || drag->FGroup->Count() == 0) return false;
    // A panel that only shows its document (the operator's plan) is not changed by a drop, nor
    // one that is in the middle of something else.
    if (!FEditMode || FDestroying || IsLoading() || IsPainting() || IsDragToolMode(FToolMode))
        return false;
    if (!FActiveScheme || !FActiveLayer || !TakesNewControls(*FActiveLayer)) return false;
    // Controls dropped beside the page would be out of sight in every view of the document.
    TDocPoint at = ClientToDoc(TClientPoint(x, y));
    if (!TDocRect(0, 0, FDocWidth, FDocHeight).Contains(at)) return false;
    return FitsAt(drag->FGroup->DocRect(), int64_t(at.X) - drag->FGrip.X,
                  int64_t(at.Y) - drag->FGrip.Y);
}

bool TVektPanel::DragDrop(TDragObject* source, int32_t x, int32_t y) {
    if (!DragOver(source, x, y, dsDragMove)) return false;
    auto& drag = static_cast<TVektDragObject&>(*source);
    TDocPoint at = ClientToDoc(TClientPoint(x, y));
    int64_t left = int64_t(at.X) - drag.GripOffset().X;
    int64_t top = int64_t(at.Y) - drag.GripOffset().Y;
    TVektCustomScheme* scheme = FActiveScheme;
    TVektLayer* layer = FActiveLayer;

    // The copies go in unrecorded and are recorded once they are in their place: undo then
    // removes them and redo brings them back exactly as dropped.
    std::vector<TVektControl*> dropped;
    bool fits = true;
    {
        TRecordingPause pause(History());
        int before = scheme->Count();
        // Pasting unselects; a drop that is taken back leaves the selection as it was too.
        std::vector<uint32_t> selected;
        for (TVektControl* control : FSelection)
            selected.push_back(control->ID());
        auto removeDropped = [&] {
            while (scheme->Count() > before)
                scheme->Controls(scheme->Count() - 1)->Free();
            for (uint32_t id : selected)
                Select(FindByID(id));
        };
        try {
            TMemoryStream stream;
            ReadText(stream, drag.FSource == this ? drag.FClipboard : drag.CopyClipboard());
            LoadFromStream(stream, lmPaste);
            TDocRect frame;
            for (int i = before; i < scheme->Count(); ++i) {
                TVektControl* control = scheme->Controls(i);
                dropped.push_back(control);
                frame = dropped.size() == 1 ? control->DocRect() : frame.United(control->DocRect());
            }
            int64_t dx = left - frame.Left;
            int64_t dy = top - frame.Top;
            // The target's scheme may place the copies differently from the drag's own page.
            fits = FitsAt(frame, left, top);
            if (fits) {
                for (TVektControl* control : dropped) {
                    control->SetLayer(layer);
                    TUpdateScope update(*control, &TVektControl::BeginUpdate,
                                        &TVektControl::EndUpdate);
                    control->SetLeft(Clamp32(int64_t(control->Left()) + dx));
                    control->SetTop(Clamp32(int64_t(control->Top()) + dy));
                }
            } else {
                removeDropped();
            }
        } catch (...) {
            removeDropped();
            throw;
        }
    }
    if (!fits || dropped.empty()) return false;

    bool opened = History().BeginPanelGroup(HistoryPanelCreateControls);
    for (TVektControl* control : dropped)
        History().RecordAction(HistoryControlCreate, control);
    if (opened) History().EndPanelGroup(HistoryPanelCreateControls);

    BeginSelectionUpdate(false);
    UnselectAll();
    for (TVektControl* control : dropped)
        Select(control);
    EndSelectionUpdate(false);
    return true;
}
