// TVektPanel's document side: the roots, the active scheme and layer, document reset, loading,
// IDs, automatic names, the selection and the notification table. Also the registry of control
// classes. The view (scale, origin, scrolling) is VektBase.View.cpp, painting VektBase.Paint.cpp.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>

#include "platform/SysUtils.h"
#include "platform/UpdateScope.h"
#include "vekt/VektAlpha.h"
#include "vekt/VektBase.h"
#include "vekt/VektBox.h"
#include "vekt/VektConnector.h"
#include "vekt/VektCurve.h"
#include "vekt/VektEllipse.h"
#include "vekt/VektHistory.h"
#include "vekt/VektPicture.h"
#include "vekt/VektProps.Picture.h"
#include "vekt/VektRegularPolygon.h"
#include "vekt/VektText.h"

// --- Class registry ---

namespace {

// The list is built on the first call, so a RegisterControlClass run from another file's static
// initializer still finds it ready. It starts with the built-in classes, which therefore hold
// their names before any class registered later.
std::vector<const TVektControlClass*>& Registry() {
    static std::vector<const TVektControlClass*> classes = {
        &ControlClassOf<TVektLayer>(),   &ControlClassOf<TVektScheme>(),
        &ControlClassOf<TVektControl>(), &ControlClassOf<TVektServiceControl>(),
        &ControlClassOf<TVektGroup>(),   &ControlClassOf<TVektClone>(),
        &ControlClassOf<TVektBox>(),     &ControlClassOf<TVektPicture>(),
        &ControlClassOf<TVektText>(),    &ControlClassOf<TVektRegularPolygon>(),
        &ControlClassOf<TVektEllipse>(), &ControlClassOf<TVektArc>(),
        &ControlClassOf<TVektCurve>(),   &ControlClassOf<TVektConnector>(),
    };
    return classes;
}

} // namespace

// A class is dropped without error when the same object is already listed, or when SameText
// matches its ClassName against one already listed. The first class registered under a name stays
// the one that FindControlClass returns.
void RegisterControlClass(const TVektControlClass& cls) {
    std::vector<const TVektControlClass*>& classes = Registry();
    for (const TVektControlClass* known : classes)
        if (known == &cls || SameText(known->ClassName, cls.ClassName)) return;
    classes.push_back(&cls);
}

// A linear search in registration order. It returns nullptr for an unknown name, and ReadControl
// then skips that object's whole block.
const TVektControlClass* FindControlClass(std::string_view className) {
    for (const TVektControlClass* cls : Registry())
        if (SameText(cls->ClassName, className)) return cls;
    return nullptr;
}

const std::vector<const TVektControlClass*>& RegisteredControlClasses() {
    return Registry();
}

// --- Construction and destruction ---

TVektPanel::TVektPanel()
    : FHistory(std::make_unique<TVektPanelHistory>(*this))
    , FNotifyLink(this) {
    // The roots are made with FCreatingRoots set, and NewDocument then adds the first scheme and
    // layer. If any step throws, the roots made so far are freed, grid first, and the exception
    // goes on. Only the non-null roots are freed, so the roots not yet made are skipped.
    try {
        FCreatingRoots = true;
        FSchemes = TVektControl::New<TVektSchemes>(this);
        FLayers = TVektControl::New<TVektLayers>(this);
        FGrid = TVektControl::New<TVektGrid>(this);
        FCreatingRoots = false;
        NewDocument();
    } catch (...) {
        for (TVektControl* root :
             {static_cast<TVektControl*>(FGrid), static_cast<TVektControl*>(FLayers),
              static_cast<TVektControl*>(FSchemes)})
            if (root) root->Free();
        throw;
    }
    // NewDocument's SetActiveScheme and SetActiveLayer notify fnSchemes and fnLayers, and DoNotify
    // sets Modified for both, so a fresh panel has to be marked unmodified afterwards.
    Modified = false;
}

TVektPanel::~TVektPanel() {
    // PaintTo returns at once while this is set, so a paint requested during teardown draws
    // nothing.
    FDestroying = true;
    FNotifyLink.DestroyNotify();
    // Emptying the document must not leave undo steps that point at controls about to be freed.
    History().DisableRecording();
    try {
        // An error while emptying is reported, not thrown out of the destructor, and the rest of
        // the teardown still runs.
        EmptyDocument();
    } catch (const std::exception& e) {
        ApplicationHandleException(e);
    }
    History().Clear();
    // Controls without parent belong to their holders; they only lose this panel.
    while (!FUnparented.empty()) {
        // Each pass takes the last entry, detaches it from the panel and takes it off the list, so
        // the loop ends once the list is empty.
        TVektControl* control = FUnparented.back();
        control->MoveToPanel(nullptr);
        RemoveUnparented(control);
    }
    // The grid and the layers root first: the document root is asked for while they go.
    if (FGrid) FGrid->Free();
    FGrid = nullptr;
    if (FLayers) FLayers->Free();
    FLayers = nullptr;
    if (FSchemes) FSchemes->Free();
    FSchemes = nullptr;
}

void TVektPanel::SetHistory(std::unique_ptr<IVektHistory> history) {
    // A null history is replaced by TVektNullHistory, so History() always has an object to call.
    if (!history) history = std::make_unique<TVektNullHistory>();
    FHistory = std::move(history);
    // Walks a tree with TPassControlRec (Start, then Next until it returns false) and points each
    // property list at the new history. Controls with no list, or still in csCreating, are left
    // alone.
    auto rebind = [this](TVektControl* top) {
        if (!top) return;
        TPassControlRec pass;
        pass.Start(top);
        do {
            if (pass.Control->FProps && !(pass.Control->State() & csCreating))
                pass.Control->FProps->SetHistory(FHistory.get());
        } while (pass.Next());
    };
    rebind(FSchemes);
    rebind(FLayers);
    rebind(FGrid);
    // Unparented controls are not under any root, so they are walked on their own.
    for (TVektControl* control : FUnparented)
        rebind(control);
}

// --- Document structure ---

void TVektPanel::SetActiveScheme(TVektCustomScheme* scheme) {
    // Only a direct child of the schemes root, or null, is accepted.
    if (scheme && scheme->Parent() != FSchemes) return;
    if (scheme == FActiveScheme) return;
    // Select accepts only direct children of a scheme, so the old scheme's selection is cleared
    // before the switch.
    UnselectAll();
    if (PicturesAutoBuffering && FActiveScheme) BufferPictures(FActiveScheme);
    FActiveScheme = scheme;
    DoNotify(nullptr, fnSchemes);
    Invalidate();
}

// A null scheme means every scheme except the active one. Only a scheme's direct children are
// visited.
void TVektPanel::BufferPictures(TVektCustomScheme* scheme) {
    if (!PicturesAutoBuffering) return;
    auto buffer = [](TVektCustomScheme& from) {
        for (int i = 0; i < from.Count(); ++i) {
            TPropList& props = from.Controls(i)->Props();
            // Only made properties: one not made yet is no picture, and asking would make it.
            for (int p = 0; p < props.Count(); ++p)
                if (auto* picture = dynamic_cast<TPictureProp*>(props.PropIfMade(p)))
                    picture->KeepEncodedOnly();
        }
    };
    if (scheme) {
        buffer(*scheme);
        return;
    }
    for (int i = 0; FSchemes && i < FSchemes->Count(); ++i)
        if (FSchemes->Schemes(i) != FActiveScheme) buffer(*FSchemes->Schemes(i));
}

void TVektPanel::SetActiveLayer(TVektLayer* layer) {
    // As with schemes, only a direct child of the layers root, or null, is accepted. Unlike
    // SetActiveScheme, this does not invalidate the view.
    if (layer && layer->Parent() != FLayers) return;
    if (layer == FActiveLayer) return;
    FActiveLayer = layer;
    DoNotify(nullptr, fnLayers);
}

void TVektPanel::EmptyDocument() {
    // Recording is paused and the history cleared first. The selection and the active scheme and
    // layer are then dropped before the roots are cleared, so none of them is left pointing at a
    // freed control.
    TRecordingPause pause(History());
    History().Clear();
    if (FRefQueue) FRefQueue->Clear();
    UnselectAll();
    SetActiveScheme(nullptr);
    if (FSchemes) FSchemes->Clear();
    SetActiveLayer(nullptr);
    if (FLayers) FLayers->Clear();
}

void TVektPanel::NewDocument() {
    TRecordingPause pause(History());
    EmptyDocument();
    // After EmptyDocument the roots are normally empty, so a new scheme and a new layer are made
    // and made active. The constructor depends on this for a usable document.
    if (FSchemes->Count() > 0)
        SetActiveScheme(FSchemes->Schemes(0));
    else
        SetActiveScheme(TVektControl::New<TVektScheme>(this, nullptr, FSchemes));
    if (FLayers->Count() > 0)
        SetActiveLayer(FLayers->Layers(0));
    else
        SetActiveLayer(TVektControl::New<TVektLayer>(this, nullptr, FLayers));
}

void TVektPanel::AddUnparented(TVektControl* control) {
    // The control's flag stands in for a search, so adding a control twice keeps a single entry.
    if (control->FOnUnparentedList) return;
    FUnparented.push_back(control);
    control->FOnUnparentedList = true;
}

void TVektPanel::RemoveUnparented(TVektControl* control) {
    if (!control->FOnUnparentedList) return;
    // The search runs from the back, where the latest entries and the destructor's removals lie.
    // std::next(it).base() is the forward iterator to the same element.
    auto it = std::find(FUnparented.rbegin(), FUnparented.rend(), control);
    if (it != FUnparented.rend()) FUnparented.erase(std::next(it).base());
    control->FOnUnparentedList = false;
}

// --- Loading ---

void TVektPanel::BeginLoading() {
    // Loads nest. Only the outermost BeginLoading makes the reference queue, and only if none is
    // left over.
    if (FLoadingCount++ == 0 && !FRefQueue) FRefQueue = std::make_unique<TPropRefList>();
}

void TVektPanel::EndLoading() {
    // An unmatched EndLoading is ignored. The outermost one applies the queued references.
    if (FLoadingCount == 0) return;
    if (--FLoadingCount == 0) ApplyReferences();
}

void TVektPanel::ApplyReferences() {
    // The queue goes away with its ID map whatever happens while it is applied.
    std::unique_ptr<TPropRefList> queue = std::move(FRefQueue);
    TFlagScope settling(FSettlingLoad);
    if (queue) queue->Apply();
}

TVektControl* TVektPanel::LoadControl(TVektFiler& filer, TVektControl* parent, bool allowUnparented,
                                      const std::string& firstLine) {
    // With no classes registered, nothing in the stream could be matched.
    if (RegisteredControlClasses().empty()) return nullptr;
    TVektControl* control = nullptr;
    {
        // Recording is paused while reading, so a load adds exactly one HistoryControlCreate step,
        // recorded after the pause ends.
        TRecordingPause pause(History());
        BeginLoading();
        try {
            control = ReadControl(filer, parent, allowUnparented, firstLine);
        } catch (...) {
            // EndLoading must run even on failure, or the loading count would stay raised and
            // later loads would never apply their references.
            try {
                EndLoading();
            } catch (...) {
                // The first failure is the one to report.
            }
            throw;
        }
        EndLoading();
    }
    if (control) History().RecordAction(HistoryControlCreate, control);
    return control;
}

bool TVektPanel::ParseObjectLine(const TVektFiler& filer, const std::string& line,
                                 std::string& name, std::string& className) {
    // A binary record carries the name and class as its first two keys.
    if (filer.RecordCommand() == TVektBinaryData::bcObject) {
        name = filer.RecordKey(0);
        className = Trim(filer.RecordKey(1));
        return true;
    }
    // In a text line the name lies between the six-character keyword and the last colon, and the
    // class follows that colon. For example, "object Box1: TVektBox" has its colon at 11, which
    // gives the name Trim(" Box1") = "Box1" and the class "TVektBox". A colon at 6 or earlier
    // gives an empty name.
    size_t colon = line.rfind(':');
    if (colon == std::string::npos) return false;
    constexpr size_t keyword = 6; // "object"
    name = colon > keyword ? Trim(line.substr(keyword, colon - keyword)) : std::string();
    className = Trim(line.substr(colon + 1));
    return true;
}

TVektControl* TVektPanel::ReadControl(TVektFiler& filer, TVektControl* parent, bool allowUnparented,
                                      const std::string& firstLine) {
    std::string name, className;
    const TVektControlClass* cls =
        ParseObjectLine(filer, firstLine, name, className) ? FindControlClass(className) : nullptr;
    if (!cls) {
        filer.SkipBlock();
        return nullptr;
    }

    // The control is made under the given parent, which may be null.
    TVektControl* control = TVektControl::NewOfClass(*cls, this, nullptr, parent);
    bool keep = true;
    try {
        control->SetName(name);
        // Layers and schemes live only under their roots.
        if (dynamic_cast<TVektLayer*>(control)) {
            if (!control->Parent()) FLayers->Add(control);
            // A layer given a parent other than the layers root is not kept. The same holds for a
            // scheme under anything but the schemes root.
            keep = control->Parent() == FLayers;
        } else if (dynamic_cast<TVektCustomScheme*>(control)) {
            if (!control->Parent()) FSchemes->Add(control);
            keep = control->Parent() == FSchemes;
        } else if (!control->Parent()) {
            keep = allowUnparented;
        }
        if (keep) {
            control->LoadFromFiler(filer);
            // A pasted control that has no layer, but whose layer property is stored, is put on
            // the active layer. A pasted direct child of a scheme becomes selected.
            if (FLoadMode == lmPaste) {
                TLayerProp* layer = control->PropLayer();
                if (!control->Layer() && layer && !(layer->Style() & propNotStored) &&
                    control->Props().IsStored(*layer, ""))
                    control->SetLayer(FActiveLayer);
                if (dynamic_cast<TVektCustomScheme*>(control->Parent())) Select(control);
            }
        }
    } catch (...) {
        // A failure frees the half-read control and passes the error on. The block is not skipped
        // in that case.
        control->Free();
        throw;
    }
    // A refused control is freed before its properties are read, and its block is skipped so the
    // filer stays on the next object.
    if (!keep) {
        control->Free();
        filer.SkipBlock();
        return nullptr;
    }
    return control;
}

// --- IDs ---

void TVektPanel::RegisterId(TVektControl& control) {
    uint32_t id = control.ID();
    // ID 0 means none. When FIdPool.Use reports failure, the index keeps its current holder.
    if (id == 0 || !FIdPool.Use(id)) return;
    FIdIndex[id] = &control;
}

void TVektPanel::ReleaseId(TVektControl& control, uint32_t id) {
    if (id == 0) return;
    auto it = FIdIndex.find(id);
    // Only the holder gives an ID back.
    if (it == FIdIndex.end() || it->second != &control) return;
    FIdIndex.erase(it);
    FIdPool.Release(id);
}

uint32_t TVektPanel::NewIdFor(TVektControl& control) {
    // A 0 from the pool means no ID was handed out, so nothing is indexed.
    uint32_t id = FIdPool.NewId();
    if (id != 0) FIdIndex[id] = &control;
    return id;
}

void TVektPanel::CheckID(TVektControl& control, uint32_t oldId) {
    // Called after a control's ID changed from oldId. A new ID of 0 gives the old one back.
    uint32_t id = control.ID();
    if (id == 0) {
        ReleaseId(control, oldId);
        return;
    }
    // A free ID is claimed and the old one released. During a load it is also noted in KeptIds.
    if (!FIdPool.IsUsed(id)) {
        FIdPool.Use(id);
        FIdIndex[id] = &control;
        ReleaseId(control, oldId);
        if (IsLoading() && FRefQueue) FRefQueue->KeptIds().Use(id);
        return;
    }
    // Taken: the control keeps the ID it had, or gets a new one.
    auto it = FIdIndex.find(oldId);
    // If the control holds oldId in the index it goes back to that ID; otherwise it gets a fresh
    // one. During a load the queue maps the file's ID to the replacement, so references in the
    // file find this control. For example, a pasted control with ID 7 while 7 is in use ends up
    // with a new ID, and references to 7 are mapped to it.
    bool ownsOld = oldId != 0 && it != FIdIndex.end() && it->second == &control;
    uint32_t replacement = ownsOld ? oldId : NewIdFor(control);
    control.SetIdRaw(replacement);
    if (IsLoading() && FRefQueue) FRefQueue->MapId(id, replacement);
}

TVektControl* TVektPanel::FindByID(uint32_t id) const {
    // The pool is asked first, so an ID released from the pool finds nothing even if an index
    // entry remains.
    if (!FIdPool.IsUsed(id)) return nullptr;
    auto it = FIdIndex.find(id);
    return it == FIdIndex.end() ? nullptr : it->second;
}

// --- Automatic names ---

std::string TVektPanel::AutoName(const TVektControl& control, TVektControl* scope, bool numbered) {
    // The base drops a leading "TVekt" or "T", so "TVektBox" gives "Box". A name of exactly
    // "TVekt" only loses the "T".
    std::string base = control.ClassName();
    if (base.size() > 5 && base.compare(0, 5, "TVekt") == 0)
        base.erase(0, 5);
    else if (!base.empty() && base[0] == 'T')
        base.erase(0, 1);
    if (!numbered) return base;

    std::vector<bool> taken; // taken[n] for the numbers in use
    // While loading no walk is made, so the number is always 1.
    if (!IsLoading()) {
        auto collect = [&](TVektControl* top) {
            if (!top) return;
            TPassControlRec pass;
            pass.Start(top);
            do {
                // In a do-while, continue jumps to pass.Next(), so the walk carries on past this
                // control.
                if (pass.Control == &control) continue;
                std::string name = pass.Control->Name();
                if (name.size() <= base.size() || name.compare(0, base.size(), base) != 0) continue;
                int32_t n;
                // Only names of the form base followed by a number from 1 to 1,000,000 count; the
                // cap bounds the size of taken.
                if (TryStrToInt(std::string_view(name).substr(base.size()), n) && n > 0 &&
                    static_cast<size_t>(n) <= 1'000'000) {
                    if (taken.size() <= static_cast<size_t>(n)) taken.resize(n + 1);
                    taken[n] = true;
                }
            } while (pass.Next());
        };
        if (scope) {
            collect(scope);
        } else {
            collect(FSchemes);
            collect(FLayers);
        }
    }
    // The smallest free number from 1 up is used. For example, Box1 and Box3 in use give "Box2".
    size_t n = 1;
    while (n < taken.size() && taken[n])
        ++n;
    return base + std::to_string(n);
}

// --- Selection ---

bool TVektPanel::Select(TVektControl* control) {
    // Refuses null, a control already selected, one from another panel, one that is not
    // selectable, and one that is not a direct child of a scheme.
    if (!control || IsSelected(control) || control->FPanel != this || !control->IsSelectable() ||
        !dynamic_cast<TVektCustomScheme*>(control->Parent()))
        return false;
    FSelection.push_back(control);
    control->DoNotify(fnSelect);
    return true;
}

bool TVektPanel::Unselect(TVektControl* control) {
    auto it = std::find(FSelection.begin(), FSelection.end(), control);
    if (it == FSelection.end()) return false;
    FSelection.erase(it);
    control->DoNotify(fnSelect);
    // The states that work on the selection cannot go on without it.
    if ((FToolMode >= tlOverSelection && FToolMode <= tlPointEdit) || FToolMode == tlPointDrag)
        SetToolMode(FBaseToolMode);
    return true;
}

bool TVektPanel::IsSelected(const TVektControl* control) const {
    return std::find(FSelection.begin(), FSelection.end(), control) != FSelection.end();
}

namespace {

// One selection-update bracket for a scope.
class [[nodiscard]] TSelectionBracket {
public:
    // Begins an update on construction and ends it on destruction. Brackets may nest.
    TSelectionBracket(TVektPanel& panel, bool moving, const THistoryActionClass* group = nullptr)
        : FPanel(panel)
        , FMoving(moving)
        , FGroup(group) {
        FPanel.BeginSelectionUpdate(FMoving, FGroup);
    }
    ~TSelectionBracket() noexcept(false) {
        // While an exception made after this bracket began is unwinding, a second one from
        // EndSelectionUpdate would end the program, so it is swallowed. Otherwise it propagates.
        // Comparing counts, instead of testing for any exception at all, lets a bracket made
        // inside a destructor behave normally.
        if (std::uncaught_exceptions() > FUncaught) {
            try {
                FPanel.EndSelectionUpdate(FMoving, FGroup);
            } catch (...) {}
            return;
        }
        FPanel.EndSelectionUpdate(FMoving, FGroup);
    }
    TSelectionBracket(const TSelectionBracket&) = delete;
    TSelectionBracket& operator=(const TSelectionBracket&) = delete;

private:
    TVektPanel& FPanel;
    bool FMoving;
    const THistoryActionClass* FGroup;
    int FUncaught = std::uncaught_exceptions();
};

} // namespace

void TVektPanel::UnselectAll() {
    if (FSelection.empty()) return;
    // The bracket puts off the frame refresh until every control is unselected. Taking from the
    // back avoids shifting the vector.
    TSelectionBracket bracket(*this, false);
    while (!FSelection.empty())
        Unselect(FSelection.back());
}

void TVektPanel::SelectOnly(TVektControl* control) {
    TSelectionBracket bracket(*this, false);
    while (!FSelection.empty())
        Unselect(FSelection.back());
    // A null control leaves the selection empty.
    Select(control);
}

void TVektPanel::BeginSelectionUpdate(bool moving, const THistoryActionClass* historyGroup) {
    // Only the outermost begin resets the pending frame and starts the moves. The moves run over a
    // copy, so a call that changes FSelection cannot upset the loop.
    if (FSelectionUpdateCount == 0) {
        FSelectionFramePending = false;
        if (moving) {
            std::vector<TVektControl*> selected = FSelection;
            for (TVektControl* control : selected)
                control->StartSelectionMove();
        }
    }
    // The history group is opened only by the outermost begin, and remembered only if
    // BeginPanelGroup reported success.
    if (++FSelectionUpdateCount == 1)
        FSelectionGroup =
            historyGroup && History().BeginPanelGroup(*historyGroup) ? historyGroup : nullptr;
    if (OnBeginSelectionUpdate) OnBeginSelectionUpdate(*this);
}

void TVektPanel::EndSelectionUpdate(bool moving, const THistoryActionClass*) {
    // An unmatched end is ignored. The group argument is not used; the group remembered at the
    // outermost begin is the one closed.
    if (FSelectionUpdateCount == 0) return;
    bool outermost = --FSelectionUpdateCount == 0;
    if (outermost) {
        if (moving) {
            std::vector<TVektControl*> selected = FSelection;
            for (TVektControl* control : selected)
                control->FinishSelectionMove();
        }
        if (FSelectionFramePending) RefreshSelectionFrame();
    }
    if (OnEndSelectionUpdate) OnEndSelectionUpdate(*this);
    // The group closes after OnEndSelectionUpdate, so changes made by that handler fall inside it.
    if (outermost && FSelectionGroup) {
        const THistoryActionClass* group = FSelectionGroup;
        FSelectionGroup = nullptr;
        History().EndPanelGroup(*group);
    }
}

void TVektPanel::SelectionChanged() {
    // Inside a bracket only a flag is set, and the outermost end then refreshes the frame once.
    if (FSelectionUpdateCount > 0)
        FSelectionFramePending = true;
    else
        RefreshSelectionFrame();
}

void TVektPanel::RefreshSelectionFrame() {
    FSelectionFramePending = false;
    TDocRect frame;
    bool first = true;
    // The frame is the union of the selected controls' document rectangles. An empty selection
    // gives a default TDocRect.
    for (TVektControl* control : FSelection) {
        TDocRect r = control->DocRect();
        frame = first ? r : frame.United(r);
        first = false;
    }
    // The old and new frames are repainted inflated by 8 on each side, so a client frame of
    // (10,10,50,30) repaints (2,2,58,38).
    if (frame == FSelectionFrame) return;
    // The marks stand 8 pixels outside the frame.
    if (FHasWindow && !FSelectionFrame.IsEmpty())
        InvalidateClientRect(DocToClient(FSelectionFrame).Normalized().Inflated(8, 8));
    FSelectionFrame = frame;
    if (FHasWindow && !frame.IsEmpty())
        InvalidateClientRect(DocToClient(frame).Normalized().Inflated(8, 8));
}

void TVektPanel::MoveSelected(int32_t dx, int32_t dy) {
    if ((dx == 0 && dy == 0) || FSelection.empty()) return;
    // A drag that moves, resizes or creates records its own group around this.
    bool dragging = FToolMode == tlMoving || FToolMode == tlResizing || FToolMode == tlCreating;
    // Outside a drag, a move records its own HistoryPanelSizeMove group.
    const THistoryActionClass* group = dragging ? nullptr : &HistoryPanelSizeMove;
    TSelectionBracket bracket(*this, true, group);
    std::vector<TVektControl*> selected = FSelection;
    for (TVektControl* control : selected) {
        if (!dynamic_cast<TVektCustomScheme*>(control->Parent())) continue;
        // Each control's left and top change inside one update. The sums are clamped, so Left =
        // INT32_MAX - 5 with dx = 10 stays at INT32_MAX.
        TUpdateScope update(*control, &TVektControl::BeginUpdate, &TVektControl::EndUpdate);
        control->SetLeft(static_cast<int32_t>(
            std::clamp<int64_t>(int64_t(control->Left()) + dx, INT32_MIN, INT32_MAX)));
        control->SetTop(static_cast<int32_t>(
            std::clamp<int64_t>(int64_t(control->Top()) + dy, INT32_MIN, INT32_MAX)));
    }
}

void TVektPanel::DeleteSelected() {
    if (FSelection.empty()) return;
    // The group is closed on both paths, but only if it was opened. The bracket lies inside the
    // try, so it ends, and the frame refreshes, before the group closes.
    bool opened = History().BeginPanelGroup(HistoryPanelDestroyControls);
    try {
        TSelectionBracket bracket(*this, false);
        // Freeing a control unselects it; what is left to free is always the last one.
        while (!FSelection.empty())
            FSelection.back()->Free();
    } catch (...) {
        if (opened) History().EndPanelGroup(HistoryPanelDestroyControls);
        throw;
    }
    if (opened) History().EndPanelGroup(HistoryPanelDestroyControls);
}

void TVektPanel::TranslateSelection(const TTranslateInfo& info) {
    TTranslateInfo snapped = info;
    // Rounded half to even, as the rest of the engine rounds angles.
    snapped.Rotate =
        static_cast<int32_t>(std::nearbyint(static_cast<double>(info.Rotate % 360) / 90.0)) * 90;
    std::vector<TVektControl*> selected = FSelection;
    for (TVektControl* control : selected)
        if (!(control->Layer() && control->Layer()->ReadOnly())) control->Translate(snapped);
}

// --- Connectors ---

int32_t TVektPanel::ConnectorsMinGap() const {
    // Without a schemes root, the class default is returned.
    return FSchemes ? FSchemes->ConnectorsMinGap() : TVektSchemes::DefaultConnectorsMinGap;
}

void TVektPanel::SetConnectorsMinGap(int32_t value) {
    if (FSchemes) FSchemes->SetConnectorsMinGap(value);
}

void TVektPanel::RerouteConnectors() {
    if (!FSchemes) return;
    std::vector<TVektControl*> connectors;
    TPassControlRec pass;
    pass.Start(FSchemes);
    // Connectors are collected first, so rerouting cannot upset the walk.
    do {
        if (pass.Control->IsConnector()) connectors.push_back(pass.Control);
    } while (pass.Next());
    for (TVektControl* connector : connectors)
        connector->Reroute();
}

// --- Invalidation ---

bool TVektPanel::InvalidateControl(TVektControl* control) {
    // Returns whether the caller should also invalidate the control's children. Nothing is done
    // without a window, for a control being updated, for one outside the active scheme, or for one
    // on a hidden layer.
    if (!FHasWindow || !control || control->UpdateCount() > 0) return false;
    // The whole view waits for a repaint: there is nothing to add, and a load gets here for
    // every change of every control.
    if (FUpdateAll) return false;
    bool isScheme = dynamic_cast<TVektCustomScheme*>(control) != nullptr;
    if (!isScheme && (!FActiveScheme || control->OwnerScheme() != FActiveScheme)) return false;
    if (control->Layer() && !control->Layer()->Visible()) return false;
    if (IsLoading() || FSettlingLoad) {
        // A load changes every control several times over and sets each container's layer on
        // its whole subtree; adding up their areas one by one costs the square of the
        // document. The view is repainted once instead.
        Invalidate();
        return false;
    }
    // Containers that paint nothing of their own add no area of their own.
    if (!control->IsContainerWithoutOwnPainting()) {
        TRect doc = control->DocRect();
        InvalidateClientRect(DocToClient(control->GetRefreshRect(doc.Left, doc.Top)));
    }
    // A scheme's area is the page, which holds its children; other containers may have children
    // that reach outside their own rectangle.
    return !isScheme && control->Count() > 0;
}

void TVektPanel::InvalidateDocRect(const TDocRect& rect) {
    // Without a window there is nothing to repaint.
    if (FHasWindow) InvalidateClientRect(DocToClient(rect));
}

void TVektPanel::Invalidate() {
    // The flag is set even without a window, so later InvalidateControl calls stop adding areas.
    FUpdateAll = true;
    if (FWindow) FWindow->InvalidateAll();
}

void TVektPanel::InvalidateClientRect(const TClientRect& rect) {
    // FUpdateRect collects every requested area. The window is told only of areas that are not
    // empty.
    TRect area = rect.Normalized();
    FUpdateRect = FUpdateRect.United(area);
    if (FWindow && !area.IsEmpty()) FWindow->InvalidateRect(area);
}

// --- The window ---

void TVektPanel::SetWindow(IVektPanelWindow* window) {
    if (window == FWindow) return;
    // A new window is given the scrollbars, the current cursor and a full repaint. A null window
    // just detaches the panel.
    FWindow = window;
    if (!FWindow) return;
    FWindow->ScrollBarsChanged();
    FWindow->SetCursor(FCursor);
    FWindow->InvalidateAll();
}

void TVektPanel::Update() {
    if (FWindow) FWindow->UpdateNow();
}

void TVektPanel::SetCursor(int cursor) {
    // The cursor is kept, so a window attached later gets it too.
    if (cursor == FCursor) return;
    FCursor = cursor;
    if (FWindow) FWindow->SetCursor(cursor);
}

void TVektPanel::ShowHint(const std::string& text, const TClientPoint& at) {
    if (FWindow) FWindow->ShowHint(text, at);
}

// --- What controls report ---

bool TVektPanel::IsDocumentControl(TVektControl* control) {
    // Only trees under the schemes or layers root count. The grid and unparented controls do not.
    TVektControl* top = control->TopParent();
    return top == FSchemes || top == FLayers;
}

void TVektPanel::DoNotify(TVektControl* control, TVektNotify notify) {
    // Structural changes mark the document modified and make the panel forget the control.
    switch (notify) {
    case fnOrder:
    case fnLayers:
    case fnSchemes:
    case fnCreated:
    case fnDestroyed:
        Modified = true;
        ForgetControl(control);
        break;
    default: break;
    }
    switch (notify) {
    case fnRect:
    case fnEditPoints:
    case fnAnchorPoints:
    case fnSelect:
        // Rectangle or point changes refresh the frame only for a selected control; select changes
        // always refresh it.
        if (control && (notify == fnSelect || IsSelected(control))) SelectionChanged();
        break;
    default: break;
    }
    // OnNotify hears of destroyed controls, panel-wide notices (control null) and document
    // controls. The link hears of every notice.
    if (OnNotify && (notify == fnDestroyed || !control || IsDocumentControl(control)))
        OnNotify(*this, control, notify);
    FNotifyLink.ControlNotify(control, notify);
}

void TVektPanel::DoPropBeforeChanged(TVektControl* control, TCustomProp& prop) {
    if (OnPropBeforeChanged) OnPropBeforeChanged(control, prop);
}

void TVektPanel::DoPropChanged(TVektControl* control, TCustomProp& prop) {
    // Only a completed change marks the document modified; the before-change notice does not.
    Modified = true;
    if (OnPropChanged) OnPropChanged(control, prop);
}

// --- IPropPanel ---

void TVektPanel::GetLayerControls(std::vector<IPropControl*>& layers) {
    // The list is cleared first, so a missing root yields an empty list.
    layers.clear();
    for (int i = 0; FLayers && i < FLayers->Count(); ++i)
        layers.push_back(FLayers->Controls(i));
}

void TVektPanel::GetSchemeControls(std::vector<IPropControl*>& schemes) {
    schemes.clear();
    for (int i = 0; FSchemes && i < FSchemes->Count(); ++i)
        schemes.push_back(FSchemes->Controls(i));
}

void TVektPanel::JumpToScheme(IPropControl* scheme) {
    // Anything that is not a scheme is ignored, and SetActiveScheme refuses schemes that are not
    // under the schemes root.
    if (auto* target = dynamic_cast<TVektCustomScheme*>(scheme)) SetActiveScheme(target);
}
