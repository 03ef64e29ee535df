// TVektControl: creation and destruction, the tree, the standard properties and their change
// handling, update brackets and notifications.
#include "vekt/VektBase.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <typeinfo>

#include "Shared/Source/Debug.h"
#include "platform/SysUtils.h"

namespace {

// Restores a counter or flag on every way out, exceptions included.
struct TStateFlagGuard {
    // WasSet remembers whether the flag was already on. A nested guard for the same flag therefore
    // leaves it set, and only the outermost guard clears it.
    uint8_t& State;
    uint8_t Flag;
    bool WasSet;
    TStateFlagGuard(uint8_t& state, uint8_t flag)
        : State(state)
        , Flag(flag)
        , WasSet(state & flag) {
        State |= flag;
    }
    ~TStateFlagGuard() {
        if (!WasSet) State &= ~Flag;
    }
};

} // namespace

// --- TPassControlRec ---

void TPassControlRec::Start(TVektControl* root) {
    // Control is the current node. Stack holds, for each level below Root, the current node's
    // index within its parent.
    Root = root;
    Control = root;
    Stack.clear();
}

// This is a pre-order walk: it goes to the first child unless skipChildren is set, otherwise to
// the next sibling, climbing as levels run out. The empty stack stops the climb at Root. For a
// Root with children A (holding a1) and B, the order is Root, A, a1, B; after that, Control is
// null and the call returns false.
bool TPassControlRec::Next(bool skipChildren) {
    if (!Control) return false;
    if (!skipChildren && Control->Count() > 0) {
        Stack.push_back(0);
        Control = Control->Controls(0);
        return true;
    }
    while (!Stack.empty()) {
        TVektControl* parent = Control->Parent();
        int next = Stack.back() + 1;
        if (next < parent->Count()) {
            Stack.back() = next;
            Control = parent->Controls(next);
            return true;
        }
        Stack.pop_back();
        Control = parent;
    }
    Control = nullptr;
    return false;
}

// --- TVektNullHistory ---

bool TVektNullHistory::EnableRecording() {
    // Returns whether recording was already enabled. Surplus calls leave the counter at zero.
    bool wasZero = FDisableCount == 0;
    if (FDisableCount > 0) --FDisableCount;
    return wasZero;
}

// --- Creation and destruction ---

void TVektControlFree::operator()(TVektControl* control) const {
    // The child list owns its controls through this deleter, so dropping an owning pointer runs
    // the full teardown of Free.
    if (control) control->Free();
}

TVektControl::TVektControl() = default;

TVektControl::~TVektControl() {
    // Only an interrupted teardown leaves children behind; they are whole controls of their own.
    while (!FChildren.empty()) {
        // The child is released before the pop so the deleter does not free it again. It is
        // unparented so its teardown does not look for itself in this list.
        TVektControl* child = FChildren.back().release();
        FChildren.pop_back();
        child->FParent = nullptr;
        child->Free();
    }
}

// On failure, RunCreate frees the half-made control and rethrows, so the caller gets either a
// finished control or an exception.
TVektControl* TVektControl::NewOfClass(const TVektControlClass& cls, TVektPanel* panel,
                                       TVektLayer* layer, TVektControl* parent) {
    TVektControl* control = cls.NewInstance();
    control->RunCreate(panel, layer, parent);
    return control;
}

void TVektControl::RunCreate(TVektPanel* panel, TVektLayer* layer, TVektControl* parent) {
    try {
        Create(panel, layer, parent);
    } catch (...) {
        Free();
        throw;
    }
}

void TVektControl::Free() {
    // csDestroying makes a second call a no-op, and Delete reads the same flag to detach the child
    // rather than free it. The object is deleted whether or not DoneControl throws, so nothing may
    // touch it after Free.
    if (FState & csDestroying) return;
    FState |= csDestroying;
    try {
        DoneControl();
    } catch (...) {
        delete this;
        throw;
    }
    delete this;
}

void TVektControl::Create(TVektPanel* panel, TVektLayer* layer, TVektControl* parent) {
    // csCreating stays set until InitControl has run ControlCreate. The property list exists and
    // has its events before any property is made.
    FState |= csCreating;
    FPanel = panel;
    FProps = std::make_unique<TPropList>(this);
    WireProps();
    InitControl(parent, layer);
}

void TVektControl::WireProps() {
    // The base leaves the history action class unchanged, so answering it for every class is
    // the same as answering it only for classes that override it.
    FProps->SetEvents(this);
}

namespace {

// What the last control of a class made of its property list: how many properties, and where
// each went. Controls of a class make the same ones in the same order, so the next list gets
// that room at once (it neither grows step by step nor gives room back) and finds each place
// without a search. Entries stay where they are (a deque) while a control is being made, so
// making one inside another's CreateProperties is safe; a class that makes its properties
// differently from one control to the next only costs the room and the searches it did before.
struct TClassProps {
    const std::type_info* Type = nullptr;
    size_t Count = 0;
    size_t BlockBytes = 0;
    TPropList::TLayout Layout;
};

TClassProps& PropsOfClass(const std::type_info& type) {
    // There is one list per thread, searched by the address of the type_info. The deque keeps the
    // returned reference valid when a nested creation appends another class.
    thread_local std::deque<TClassProps> known;
    for (TClassProps& entry : known)
        if (entry.Type == &type) return entry;
    TClassProps& entry = known.emplace_back();
    entry.Type = &type;
    return entry;
}

} // namespace

void TVektControl::InitControl(TVektControl* parent, TVektLayer* layer) {
    TClassProps& classProps = PropsOfClass(typeid(*this));
    // Room comes from the last control of this class; it is zero for the first control of a class.
    FProps->Reserve(classProps.Count);
    FProps->ReserveBlock(classProps.BlockBytes);
    {
        TPropList::TLayoutScope layout(*FProps, classProps.Layout);
        CreateProperties();
    }
    classProps.Count = static_cast<size_t>(FProps->Count());
    FProps->Compact();
    // With a parent, the control joins that parent's child list. Without one, it goes to the
    // panel's unparented list, except while the panel creates its roots.
    if (parent)
        parent->Add(this);
    else if (FPanel && !FPanel->FCreatingRoots)
        FPanel->AddUnparented(this);
    // A child keeps the layer it took from its parent unless it is given one.
    if (layer || !parent) FLayer = layer;
    try {
        ControlCreate();
    } catch (...) {
        // A creation group opened by ControlCreate is cancelled, not ended, when creation fails.
        // The flag is cleared first so that DoneControl, reached through RunCreate's Free, does
        // not close the group again.
        if ((FState & csHistoryGroup) && FPanel) {
            FState &= ~csHistoryGroup;
            FPanel->History().CancelAction();
        }
        throw;
    }
    // Creating made the properties it sets (Visible, ...): the next control's block holds them.
    classProps.BlockBytes = FProps->BlockDemand();
    FState &= ~csCreating;
    // The history is attached only once creating is over; then the group opened in ControlCreate
    // is closed.
    if (FPanel) FProps->SetHistory(&FPanel->History());
    if (FState & csHistoryGroup) {
        FState &= ~csHistoryGroup;
        if (FPanel) FPanel->History().EndAction();
    }
}

void TVektControl::CreateProperties() {
    TPropList* list = FProps.get();
    // ID, Name, Left, Top, Width, Height and Layer are made at once. The standard entries are only
    // registered here and are made on first use.
    FIDProp = list->Make<TLongWordProp>("ID", propNoRepaint);
    for (const TLazyProp& lazy : StandardLazyProps)
        list->AddLazy(lazy);
    FNameProp = list->Make<TStrProp>("Name", propNotStored | propNoRepaint);
    FLeftProp = list->Make<TIntProp>("Left", propDocUnits);
    FTopProp = list->Make<TIntProp>("Top", propDocUnits);
    FWidthProp = list->Make<TIntProp>("Width", propDocUnits);
    FHeightProp = list->Make<TIntProp>("Height", propDocUnits);
    FLayerProp = list->Make<TLayerProp>("Layer", propDeferredLoad);
}

// Each entry's position must equal its TLazyStandard value, because MakeStandardProp identifies
// the property by the entry's distance from the start of this array.
const TLazyProp TVektControl::StandardLazyProps[lzCount] = {
    {InternPropName("Tag"), &MakeStandardProp},
    {InternPropName("Hint"), &MakeStandardProp},
    {InternPropName("ShowHint"), &MakeStandardProp},
    {InternPropName("Reference"), &MakeStandardProp},
    {InternPropName("UserData"), &MakeStandardProp},
    {InternPropName("Transparency"), &MakeStandardProp},
    {InternPropName("Selectable"), &MakeStandardProp},
    {InternPropName("Visible"), &MakeStandardProp},
};

TCustomProp* TVektControl::MakeStandardProp(TPropList& list, const TLazyProp& lazy) {
    auto* self = static_cast<TVektControl*>(list.Control());
    const std::string& name = *lazy.Name;
    // Free-standing until the list installs it, so the defaults set here announce nothing.
    switch (&lazy - StandardLazyProps) {
    case lzTag: return self->FTagProp = list.MakeForSlot<TIntProp>(name, propNoRepaint);
    case lzHint: return self->FHintProp = list.MakeForSlot<TStrListProp>(name, propNoRepaint);
    case lzShowHint:
        self->FShowHintProp = list.MakeForSlot<TBoolProp>(name, propNoRepaint);
        self->FShowHintProp->SetValue(true);
        return self->FShowHintProp;
    case lzReference:
        return self->FReferenceProp =
                   list.MakeForSlot<TSchemeRefProp>(name, propDeferredLoad | propNoRepaint);
    case lzUserData: return self->FUserDataProp = list.MakeForSlot<TUserDataProp>(name);
    case lzTransparency: return self->FTransparencyProp = list.MakeForSlot<TIntProp>(name);
    case lzSelectable:
        self->FSelectableProp = list.MakeForSlot<TBoolProp>(name, propNoRepaint);
        self->FSelectableProp->SetValue(true);
        return self->FSelectableProp;
    case lzVisible: return self->FVisibleProp = list.MakeForSlot<TBoolProp>(name, propNotStored);
    default: throw EBugCheckError("Unknown standard property " + name);
    }
}

TCustomProp* TVektControl::MakeStandard(TLazyStandard which) {
    // Returns null when no property list exists. Otherwise the list builds the property from the
    // lazy entry, whose maker also fills the matching field.
    return FProps ? FProps->Create(StandardLazyProps[which]) : nullptr;
}

TSchemeRefProp* TVektControl::PropReference() {
    return FReferenceProp ? FReferenceProp
                          : static_cast<TSchemeRefProp*>(MakeStandard(lzReference));
}

TBoolProp* TVektControl::PropVisible() {
    return FVisibleProp ? FVisibleProp : static_cast<TBoolProp*>(MakeStandard(lzVisible));
}

TBoolProp* TVektControl::PropSelectable() {
    return FSelectableProp ? FSelectableProp : static_cast<TBoolProp*>(MakeStandard(lzSelectable));
}

uint32_t TVektControl::Reference() const {
    return FReferenceProp ? FReferenceProp->GetValue() : 0;
}

namespace {

bool IsLayerOrScheme(const TVektControl* control) {
    return dynamic_cast<const TVektLayer*>(control) ||
           dynamic_cast<const TVektCustomScheme*>(control);
}

} // namespace

void TVektControl::ControlCreate() {
    if (FPanel) {
        // While the panel loads, ID and name are left alone because they come from the file.
        bool loading = FPanel->IsLoading();
        if (!loading) SetIdRaw(FPanel->NewIdFor(*this));
        // Layers and schemes are found by their names, so they get theirs even when automatic
        // names are off.
        bool alwaysNumbered = IsLayerOrScheme(this);
        if (!loading && Name().empty() && (FPanel->AutoNames || alwaysNumbered))
            SetName(FPanel->AutoName(*this, nullptr, alwaysNumbered || FPanel->AutoNameNumbs));
        // A true result means a group was opened. csHistoryGroup records this so that InitControl
        // ends the group, or cancels it on failure.
        if (FPanel->History().BeginAction(HistoryControlCreate, this, true))
            FState |= csHistoryGroup;
    }
    // Made ones only: one not made yet already answers True.
    if (FShowHintProp) FShowHintProp->SetValue(true);
    if (FSelectableProp) FSelectableProp->SetValue(true);
    DoNotify(fnCreated);
}

void TVektControl::ControlDestroy() {
    // The destroy group opened here is closed by DoneControl: ended normally, or cancelled if the
    // teardown failed.
    if (FPanel && FPanel->History().BeginAction(HistoryControlDestroy, this, true))
        FState |= csHistoryGroup;
    DoNotify(fnDestroyed);
}

void TVektControl::DoneControl() {
    // Links are told first, before the destroy notification and before the children go.
    if (FNotifyLink) FNotifyLink->DestroyNotify();
    std::exception_ptr failure;
    try {
        ControlDestroy();
        // Clear frees each child, last first. A failure here or in ControlDestroy is held until
        // the control has left its parent and panel.
        Clear();
    } catch (...) {
        failure = std::current_exception();
    }
    // The control must leave the tree and the panel whatever happened above.
    if (FParent) {
        // csDestroying is already set, so Delete only detaches this control instead of freeing it
        // again.
        int index = FParent->IndexOf(this);
        if (index >= 0) FParent->Delete(index);
        FParent = nullptr;
    }
    if (FPanel) {
        FPanel->ReleaseId(*this, ID());
        FPanel->RemoveUnparented(this);
        if (FState & csHistoryGroup) {
            FState &= ~csHistoryGroup;
            if (failure)
                FPanel->History().CancelAction();
            else
                FPanel->History().EndAction();
        }
    }
    // Properties and the link go last, after every notification that may still read them.
    FProps.reset();
    FNotifyLink.reset();
    if (failure) std::rethrow_exception(failure);
}

// --- Tree ---

void TVektControl::SetParent(TVektControl* parent) {
    // A null parent extracts the control, which keeps it alive and puts it in the panel's
    // unparented list.
    if (parent == FParent) return;
    if (parent)
        parent->Add(this);
    else if (FParent)
        FParent->Extract(this);
}

int TVektControl::IndexOf(const TVektControl* control) const {
    // From the end: teardown removes the last child first.
    for (size_t i = FChildren.size(); i-- > 0;)
        if (FChildren[i].get() == control) return static_cast<int>(i);
    return -1;
}

// Searches direct children only; the first child with that name wins.
TVektControl* TVektControl::FindByName(std::string_view name) const {
    for (const auto& child : FChildren)
        if (child->Name() == name) return child.get();
    return nullptr;
}

// Searches this control and every descendant in pre-order, starting with itself, and returns the
// first match.
TVektControl* TVektControl::FindByID(uint32_t id) {
    TPassControlRec pass;
    pass.Start(this);
    do {
        if (pass.Control->ID() == id) return pass.Control;
    } while (pass.Next());
    return nullptr;
}

// Returns the nearest ancestor that is a scheme; the control itself is not considered.
TVektCustomScheme* TVektControl::OwnerScheme() const {
    for (TVektControl* p = FParent; p; p = p->FParent)
        if (auto* scheme = dynamic_cast<TVektCustomScheme*>(p)) return scheme;
    return nullptr;
}

TVektControl* TVektControl::TopParent() {
    TVektControl* c = this;
    while (c->FParent)
        c = c->FParent;
    return c;
}

int TVektControl::Add(TVektControl* control) {
    if (!control) return -1;
    // A control cannot become its own descendant.
    for (TVektControl* p = this; p; p = p->FParent)
        if (p == control) return -1;
    // If the control is already a child, its index is returned and its place kept. While loading
    // it is instead taken out and appended at the end.
    if (control->FParent == this && !(FPanel && FPanel->IsLoading())) return IndexOf(control);

    TVektPanel* oldPanel = control->FPanel;
    bool otherPanel = oldPanel != FPanel;
    bool destroyGroup = false;
    // Within one panel, the move is recorded as an order change. From another panel, the old panel
    // records a destroy group, and the new panel stops recording until the move is done.
    if (!otherPanel) {
        if (FPanel) FPanel->History().RecordAction(HistoryOrder, control);
    } else if (oldPanel) {
        if (FPanel) FPanel->History().DisableRecording();
        destroyGroup = oldPanel->History().BeginAction(HistoryControlDestroy, control, true);
    }

    TVektLayer* layerBefore = control->FLayer;
    {
        // csMoving makes the Delete inside Extract skip its fnParent and fnOrder. The control then
        // announces one parent change, below, instead of two.
        TStateFlagGuard moving(control->FState, csMoving);
        if (control->FParent) control->FParent->Extract(control);
        if (otherPanel) {
            if (destroyGroup) oldPanel->History().EndAction();
            // Moves the whole subtree, so IDs, selection and history follow the new panel.
            control->MoveToPanel(FPanel);
            if (FPanel) FPanel->History().EnableRecording();
        }
        FChildren.emplace_back(control);
        if (FPanel) FPanel->RemoveUnparented(control);
        control->FParent = this;
        RefreshRectChanged();
        ChildrenChanged();
    }
    int index = Count() - 1;

    // Extract cleared the control's layer, which is why layerBefore is kept. The parent's layer
    // wins when there is one; a scheme lets the child keep its previous layer when that layer
    // still lives in this panel.
    if (FLayer && FLayer != control->FLayer) {
        control->SetLayer(FLayer);
    } else if (dynamic_cast<TVektCustomScheme*>(this) && layerBefore &&
               layerBefore->FPanel == FPanel && !(layerBefore->FState & csDestroying)) {
        control->FLayer = layerBefore;
        control->Invalidate();
    } else {
        control->Invalidate();
    }
    if (otherPanel && FPanel) {
        // A create group begun and ended at once marks the arrival in the new panel's history.
        if (FPanel->History().BeginAction(HistoryControlCreate, control, true))
            FPanel->History().EndAction();
    }
    control->DoNotify(fnParent);
    DoNotify(fnOrder);
    return index;
}

void TVektControl::Delete(int index) {
    if (index < 0 || index >= Count())
        throw EListError(Format("List index out of bounds (%d)", index));
    TVektControl* child = FChildren[index].get();
    bool destroying = child->FState & csDestroying;
    // An ordinary call frees the child. Its teardown reaches this method again with csDestroying
    // set and takes the detach path below.
    if (!destroying && !(FState & csExtracting)) {
        child->Free(); // its teardown detaches it through this operation again
        return;
    }
    child->FParent = nullptr;
    // An extracted child that still lives goes to the panel's unparented list; a dying child does
    // not.
    if (!destroying && child->FPanel) child->FPanel->AddUnparented(child);
    if (child->FPanel) child->FPanel->Unselect(child);
    // Ownership is released before the erase so the deleter does not free the child.
    FChildren[index].release();
    FChildren.erase(FChildren.begin() + index);
    RefreshRectChanged();
    ChildrenChanged();
    if (!(child->FState & csMoving)) {
        child->DoNotify(fnParent);
        DoNotify(fnOrder);
    }
    // A group encloses the parts it has left; undo puts a part back by its page position and
    // relies on the group fitting its parts whatever happened to them.
    if (!(FState & csDestroying) && !(FPanel && FPanel->IsLoading()))
        if (auto* group = dynamic_cast<TVektGroup*>(this)) group->Refit();
}

void TVektControl::Extract(TVektControl* control) {
    int index = IndexOf(control);
    if (index < 0) return;
    {
        // csExtracting makes Delete detach the child instead of freeing it. The guard clears the
        // flag again even if Delete throws.
        TStateFlagGuard extracting(FState, csExtracting);
        if (control->FPanel) control->FPanel->Unselect(control);
        control->Invalidate();
        Delete(index);
    }
    // Parent and layer are cleared only if no notification has put the control back into this
    // list.
    if (IndexOf(control) < 0) {
        control->FParent = nullptr;
        control->FLayer = nullptr;
    }
}

void TVektControl::Clear() {
    // Always deleting the last child leaves the other indices unchanged.
    while (!FChildren.empty())
        Delete(Count() - 1);
}

// newIndex is the final position, because the child is erased first and then inserted into the
// shorter list. For [A, B, C], moving 0 to 2 gives [B, C] and then [B, C, A].
void TVektControl::ChangeOrder(int curIndex, int newIndex) {
    if (curIndex < 0 || curIndex >= Count())
        throw EListError(Format("List index out of bounds (%d)", curIndex));
    if (newIndex < 0 || newIndex >= Count())
        throw EListError(Format("List index out of bounds (%d)", newIndex));
    if (curIndex == newIndex) return;
    TVektControl* child = FChildren[curIndex].get();
    if (FPanel) FPanel->History().RecordAction(HistoryOrder, child);
    auto moved = std::move(FChildren[curIndex]);
    FChildren.erase(FChildren.begin() + curIndex);
    FChildren.insert(FChildren.begin() + newIndex, std::move(moved));
    ChildrenChanged();
    child->Invalidate();
    DoNotify(fnOrder);
}

void TVektControl::SetLayer(TVektLayer* layer) {
    // The call is ignored without a panel, for a layer of another panel, or when the Layer
    // property is absent or read-only. A null layer clears the control's layer.
    if (layer == FLayer || !FPanel || (layer && layer->FPanel != FPanel)) return;
    if (!FLayerProp || FLayerProp->IsReadOnly()) return;
    // The change is bracketed by the Layer property's before and after events, although FLayer
    // holds the value.
    FLayerProp->DoBeforeChanged();
    FLayer = layer;
    FLayerProp->DoChanged();
    // A layer can make the control unselectable, in which case it leaves the selection.
    if (IsSelected() && !IsSelectable()) FPanel->Unselect(this);
    // Every child takes the same layer, each through its own checks.
    for (int i = 0; i < Count(); ++i)
        Controls(i)->SetLayer(layer);
    Invalidate();
}

// Walks the whole subtree. Each layer that belongs to another panel or is being destroyed is
// replaced by layer; other layers stay.
void TVektControl::AdoptLayers(TVektLayer* layer) {
    TPassControlRec pass;
    pass.Start(this);
    do {
        TVektLayer* own = pass.Control->FLayer;
        if (own && (own->FPanel != FPanel || (own->FState & csDestroying)))
            pass.Control->FLayer = layer;
    } while (pass.Next());
}

void TVektControl::MoveToPanel(TVektPanel* panel) {
    TVektPanel* oldPanel = FPanel;
    // Only the root of the moved subtree can be in the old panel's unparented list.
    if (oldPanel) oldPanel->RemoveUnparented(this);
    TPassControlRec pass;
    pass.Start(this);
    do {
        TVektControl* c = pass.Control;
        uint32_t id = c->ID();
        if (c->FPanel) {
            c->FPanel->Unselect(c);
            c->FPanel->ForgetControl(c);
            c->FPanel->ReleaseId(*c, id);
        }
        c->FPanel = panel;
        if (c->FProps) c->FProps->SetHistory(panel ? &panel->History() : nullptr);
        // A nonzero ID that is free in the new panel is kept and registered there. A taken ID is
        // replaced and fnID is sent. ID 0 is neither registered nor replaced.
        if (panel && id != 0) {
            if (panel->FIdPool.IsUsed(id)) {
                c->SetIdRaw(panel->NewIdFor(*c));
                c->DoNotify(fnID);
            } else {
                panel->RegisterId(*c);
            }
        }
    } while (pass.Next());
    // Layers of the old panel cannot stay, so they become null across the subtree.
    AdoptLayers(nullptr);
}

// --- Standard properties ---

uint32_t TVektControl::ID() const {
    return FIDProp ? FIDProp->GetValue() : 0;
}
// The setters of ID, Name and the geometry need the properties made in CreateProperties.
void TVektControl::SetID(uint32_t id) {
    FIDProp->SetValue(id);
}
std::string TVektControl::Name() const {
    return FNameProp ? FNameProp->GetValue() : std::string();
}
void TVektControl::SetName(const std::string& name) {
    FNameProp->SetValue(name);
}
int32_t TVektControl::Tag() const {
    return FTagProp ? FTagProp->GetValue() : 0;
}
void TVektControl::SetTag(int32_t value) {
    // Setting 0 on an absent Tag does nothing, since an absent Tag already reads 0. Any other
    // value makes the property first.
    if (!FTagProp && value == 0) return;
    if (auto* prop = static_cast<TIntProp*>(FTagProp ? FTagProp : MakeStandard(lzTag)))
        prop->SetValue(value);
}
void TVektControl::SetLeft(int32_t value) {
    FLeftProp->SetValue(value);
}
void TVektControl::SetTop(int32_t value) {
    FTopProp->SetValue(value);
}
void TVektControl::SetWidth(int32_t value) {
    FWidthProp->SetValue(value);
}
void TVektControl::SetHeight(int32_t value) {
    FHeightProp->SetValue(value);
}
bool TVektControl::Visible() const {
    return FVisibleProp && FVisibleProp->GetValue();
}
void TVektControl::SetVisible(bool value) {
    // False on an absent Visible does nothing, since Visible() already reads false then.
    if (!FVisibleProp && !value) return;
    if (TBoolProp* prop = PropVisible()) prop->SetValue(value);
}
bool TVektControl::ShowHint() const {
    return !FShowHintProp || FShowHintProp->GetValue();
}
bool TVektControl::Selectable() const {
    return !FSelectableProp || FSelectableProp->GetValue();
}
void TVektControl::SetSelectable(bool value) {
    // True on an absent Selectable does nothing, since Selectable() already reads true then.
    if (!FSelectableProp && value) return;
    if (TBoolProp* prop = PropSelectable()) prop->SetValue(value);
}
int32_t TVektControl::Transparency() const {
    return FTransparencyProp ? FTransparencyProp->GetValue() : 0;
}
void TVektControl::SetTransparency(int32_t value) {
    if (!FTransparencyProp && value == 0) return;
    auto* prop = FTransparencyProp ? FTransparencyProp : MakeStandard(lzTransparency);
    if (prop) static_cast<TIntProp*>(prop)->SetValue(value);
}
std::string TVektControl::Hint() const {
    return FHintProp ? FHintProp->Text() : std::string();
}

void TVektControl::SetIdRaw(uint32_t id) {
    // FIdGuard is on during the write, so PropChanged skips CheckID and fnID, and PropReadOnly
    // does not apply layer locks to the ID. The previous value is restored on both exits, so
    // nested calls work.
    bool saved = FIdGuard;
    FIdGuard = true;
    try {
        FIDProp->SetValue(id);
    } catch (...) {
        FIdGuard = saved;
        throw;
    }
    FIdGuard = saved;
}

IPropPanel* TVektControl::GetPropPanel() {
    return FPanel;
}

IPropControl* TVektControl::GetLayerControl() {
    return FLayer;
}

void TVektControl::SetLayerControl(IPropControl* layer) {
    SetLayer(dynamic_cast<TVektLayer*>(layer));
}

TNotifyLink& TVektControl::GetNotifyLink() {
    // The link is made on first request and kept until DoneControl.
    if (!FNotifyLink) FNotifyLink = std::make_unique<TNotifyLink>(this);
    return *FNotifyLink;
}

bool TVektControl::IsSelected() const {
    return FPanel && FPanel->IsSelected(this);
}

void TVektControl::SetSelected(bool value) {
    if (!FPanel) return;
    if (value)
        FPanel->Select(this);
    else
        FPanel->Unselect(this);
}

// --- Property changes ---

void TVektControl::PropBeforeChanged(TCustomProp& prop) {
    // Keeps the rectangle from before a geometry change for history and link points. This is
    // skipped inside an update bracket, which took its own rectangle at BeginUpdate, and during
    // the size fix in PropChanged, which would overwrite it with the passing state.
    if (IsGeometryProp(prop) && FUpdateCount == 0 && !FFixingSize) {
        FPrevRect = DocRect();
        SetLinkRefRect(FPrevRect);
    }
    if (&prop == FIDProp) FLastID = ID();
    // Repaints the old area; PropChanged repaints the new one.
    if (!(prop.RootProp().Style() & propNoRepaint)) Invalidate();
    if (FPanel) FPanel->DoPropBeforeChanged(this, prop);
    if (FNotifyLink) FNotifyLink->PropNotify(&prop, true);
}

void TVektControl::PropChanged(TCustomProp& prop) {
    // A width or height at or below 0 is forced to 1. The nested SetValue runs PropChanged again
    // with 1 and takes the geometry branch, so Width -5 ends as 1 with one fnRect, from the nested
    // call.
    if ((&prop == FWidthProp || &prop == FHeightProp) &&
        static_cast<TIntProp&>(prop).GetValue() <= 0) {
        // The change to 1 reports the new rectangle itself.
        bool saved = FFixingSize;
        FFixingSize = true;
        static_cast<TIntProp&>(prop).SetValue(1);
        FFixingSize = saved;
    } else if (IsGeometryProp(prop)) {
        DoNotify(fnRect);
        // Reported and recorded: whatever records this control next (a connector rerouting on
        // its own, a point edit) must find the rectangle it has now, not the one before.
        if (FUpdateCount == 0) FPrevRect = DocRect();
    } else if (&prop == FNameProp) {
        DoNotify(fnName);
    } else if (&prop == FIDProp) {
        // Only a real change made outside SetIdRaw goes to the panel, which receives the old ID.
        if (!FIdGuard && ID() != FLastID) {
            if (FPanel) FPanel->CheckID(*this, FLastID);
            DoNotify(fnID);
        }
    } else if (&prop == FSelectableProp) {
        // IsSelected is true only with a panel, so FPanel is set here.
        if (!Selectable() && IsSelected()) FPanel->Unselect(this);
    }
    if (!(prop.RootProp().Style() & propNoRepaint)) Invalidate();
    if (FPanel) FPanel->DoPropChanged(this, prop);
    if (FNotifyLink) FNotifyLink->PropNotify(&prop, false);
}

void TVektControl::PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) {
    // A property is stored only when it differs from what it reads while absent: nonzero Tag and
    // Reference, non-empty hint and user data, Transparency above 0, and false ShowHint and
    // Selectable. A complex property decides per sub-property.
    if (&prop == FTagProp)
        isStored = Tag() != 0;
    else if (&prop == FReferenceProp)
        isStored = FReferenceProp->GetValue() != 0;
    else if (&prop == FHintProp || &prop == FUserDataProp)
        isStored = static_cast<TStrListProp&>(prop).Count() > 0;
    else if (&prop == FTransparencyProp)
        isStored = Transparency() > 0;
    else if (&prop == FShowHintProp || &prop == FSelectableProp)
        isStored = !static_cast<TBoolProp&>(prop).GetValue();
    else if (prop.Kind() == pkComplex && !subPropName.empty())
        isStored = prop.IsSubPropStored(subPropName);
    else
        isStored = true;
}

void TVektControl::PropReadOnly(TCustomProp& prop, bool& isReadOnly) {
    // This method only ever sets isReadOnly, never clears it. The ID write of SetIdRaw passes, and
    // a control without a layer gets no lock from here.
    if (FIdGuard && &prop == FIDProp) return;
    if (!FLayer) return;
    // A read-only layer locks every property. Otherwise the first failing test of the else-if
    // chain locks its pair.
    if (FLayer->ReadOnly()) {
        isReadOnly = true;
    } else if (!FLayer->Moveable()) {
        if (&prop == FLeftProp || &prop == FTopProp) isReadOnly = true;
    } else if (!FLayer->Resizable()) {
        if (&prop == FWidthProp || &prop == FHeightProp) isReadOnly = true;
    }
}

void TVektControl::PropHistoryAction(TCustomProp&, const THistoryActionClass*&) {}

// --- Update brackets and notifications ---

void TVektControl::BeginUpdate() {
    // Only the outermost call acts: it repaints the old area, clears pending flags and takes the
    // rectangle the batch started from. The link reference is not reset when EndUpdate itself
    // opens a bracket.
    if (FUpdateCount++ == 0) {
        Invalidate();
        FPendingRect = false;
        FPendingLinkPoints = false;
        FPrevRect = DocRect();
        if (!(FState & csInEndUpdate)) SetLinkRefRect(FPrevRect);
    }
}

bool TVektControl::EndUpdate() {
    // Returns true only when this call closed the outermost bracket; with no bracket open it does
    // nothing.
    if (FUpdateCount == 0) return false;
    if (--FUpdateCount > 0) return false;
    TStateFlagGuard inEndUpdate(FState, csInEndUpdate);
    // Deferred notifications go out once, however many changes there were. The fnRect sent here
    // records the whole batch as one change from the rectangle taken in BeginUpdate.
    if (FPendingRect) {
        FPendingRect = false;
        DoNotify(fnRect);
    }
    if (FPendingLinkPoints) {
        FPendingLinkPoints = false;
        DoNotify(fnLinkPoints);
    }
    if (FUpdateCount == 0) FPrevRect = DocRect(); // the change is over, as in PropChanged
    Invalidate();
    return true;
}

void TVektControl::BeginGroupUpdate() {
    ++FGroupUpdateCount;
}

void TVektControl::EndGroupUpdate() {
    // Surplus End calls stop at zero.
    if (FGroupUpdateCount > 0) --FGroupUpdateCount;
}

void TVektControl::BeginPointsEdit() {
    ++FPointsEditCount;
}

void TVektControl::EndPointsEdit() {
    if (FPointsEditCount > 0) --FPointsEditCount;
}

void TVektControl::Invalidate() {
    // Children are repainted only when the panel reports that it invalidated this control.
    if (FPanel && FPanel->InvalidateControl(this))
        for (int i = 0; i < Count(); ++i)
            Controls(i)->Invalidate();
}

void TVektControl::RecordRectChange() {
    // Needs a panel; DoNotify calls this only when one is set.
    IVektHistory& history = FPanel->History();
    if (!history.IsActive()) return;
    // Only a container has children that moved with it; a leaf (as every control is while a
    // load sets its rectangle) needs no rectangle of its own here.
    if (!FChildren.empty()) {
        TRect now = DocRect();
        // A document may move a control from one end of the coordinate range to the other.
        int64_t dx = int64_t(now.Left) - FPrevRect.Left, dy = int64_t(now.Top) - FPrevRect.Top;
        // The children moved with their container. A child's rectangle is relative to it and
        // comes back with the container's; recording it as well would move it twice on redo.
        // Points are absolute: those a child keeps must be recorded where they were.
        for (int i = 0; (dx != 0 || dy != 0) && i < Count(); ++i) {
            TVektControl* child = Controls(i);
            if (child->GetPointCount() == 0) continue;
            child->BeginUpdate();
            // For example, a container moved from Left 100 to 150 gives dx 50. A child with points
            // now at Left 170 gets a previous Left of 120, where its points stood before the move.
            TRect& prev = child->FPrevRect;
            prev = TRect(Clamp32(prev.Left - dx), Clamp32(prev.Top - dy), Clamp32(prev.Right - dx),
                         Clamp32(prev.Bottom - dy));
            history.RecordAction(HistoryPoints, child);
            // Closing the child's bracket resets its FPrevRect to its current rectangle.
            child->EndUpdate();
        }
    }
    // A control with points records them; one without records its rectangle.
    history.RecordAction(GetPointCount() > 0 ? HistoryPoints : HistoryDocRect, this);
}

void TVektControl::FollowLinkPoints() {
    TRect now = DocRect();
    // During a resize, points are placed from the snapshot in proportion to the new size. With a
    // snapshot width of 100, a point 40 in and a new width of 200, the point lands 80 from the new
    // left edge. A zero snapshot size puts it on the edge.
    if ((FState & csResizing) && FResize) {
        const TRect& snap = FResize->Rect;
        auto place = [](int32_t offset, int32_t snapSize, int32_t newSize) -> int64_t {
            return snapSize == 0 ? 0 : MulDiv(offset, newSize, snapSize);
        };
        BeginUpdate();
        for (size_t i = 0; i < FLinkState->Points.size() && i < FResize->LinkPoints.size(); ++i) {
            const TPoint& p = FResize->LinkPoints[i];
            TPoint moved(Clamp32(now.Left + place(p.X - snap.Left, snap.Width(), now.Width())),
                         Clamp32(now.Top + place(p.Y - snap.Top, snap.Height(), now.Height())));
            SetLinkPoints(static_cast<int>(i), moved);
        }
        EndUpdate();
    } else {
        // Otherwise the points scale from the rectangle they were last fitted to.
        TRect reference = FLinkState->RefRect;
        ScaleLinkPoints(reference, now);
    }
    // The next change scales from the current rectangle.
    SetLinkRefRect(now);
}

void TVektControl::DoNotify(TVektNotify notify) {
    // Inside an update, only rectangle and link-point changes are deferred to EndUpdate; every
    // other notification goes on at once.
    if (FUpdateCount > 0) {
        if (notify == fnRect) {
            FPendingRect = true;
            return;
        }
        if (notify == fnLinkPoints) {
            FPendingLinkPoints = true;
            return;
        }
    }
    if (notify == fnRect && FPanel) RecordRectChange();
    if (notify == fnRect || notify == fnParent) {
        // A group refits around the changed child, except while resizing or loading.
        if (FParent && FParent->IsGroup() && !(FState & csResizing) &&
            !(FPanel && FPanel->IsLoading()))
            if (auto* group = dynamic_cast<TVektGroup*>(FParent)) group->Refit();
        // Link points follow rectangle and parent changes unless a translation is under way.
        if (LinkPointsCount() > 0 && FTranslateCount == 0) FollowLinkPoints();
    }
    if (FPanel) FPanel->DoNotify(this, notify);
    if (FNotifyLink) FNotifyLink->ControlNotify(this, notify);
}

// --- Link points ---

int TVektControl::AddLinkPoint(TPoint* point) {
    // The pointer is stored, not the point. Adding the same pointer twice returns its first index.
    int index = IndexOfLinkPoint(point);
    if (index >= 0) return index;
    if (!FLinkState) FLinkState = std::make_unique<TLinkPointState>();
    std::vector<TPoint*>& points = FLinkState->Points;
    // The points are relative to the rectangle they were added at.
    if (points.empty()) FLinkState->RefRect = DocRect();
    points.push_back(point);
    return LinkPointsCount() - 1;
}

int TVektControl::IndexOfLinkPoint(const TPoint* point) {
    for (int i = 0; i < LinkPointsCount(); ++i)
        if (FLinkState->Points[i] == point) return i;
    return -1;
}

void TVektControl::DeleteLinkPoint(int index) {
    if (index < 0 || index >= LinkPointsCount())
        throw EListError(Format("List index out of bounds (%d)", index));
    // RefRect stays after the last point goes; it is taken again when the next point joins an
    // empty list.
    FLinkState->Points.erase(FLinkState->Points.begin() + index);
}

void TVektControl::SetLinkPoints(int index, const TPoint& point) {
    if (index < 0 || index >= LinkPointsCount())
        throw EListError(Format("List index out of bounds (%d)", index));
    TPoint& at = *FLinkState->Points[index];
    // The point is written through the stored pointer. An equal value sends no fnLinkPoints.
    if (at == point) return;
    at = point;
    DoNotify(fnLinkPoints);
}

void TVektControl::ScaleLinkPoints(const TRect& oldRect, const TRect& newRect) {
    if (LinkPointsCount() == 0) return;
    // Maps a coordinate from the old span onto the new one. With an old Left 0 and width 100 and a
    // new Left 50 and width 200, X 30 becomes 50 + 60 = 110. Equal sizes only shift the point; a
    // zero old size puts every point at the new start.
    auto scale = [](int32_t value, int32_t oldStart, int32_t oldSize, int32_t newStart,
                    int32_t newSize) {
        int64_t offset = int64_t(value) - oldStart;
        int64_t scaled = oldSize == newSize ? offset
                         : oldSize == 0     ? 0
                                            : MulDiv(Clamp32(offset), newSize, oldSize);
        return Clamp32(newStart + scaled);
    };
    // The bracket turns the per-point notifications into a single fnLinkPoints.
    BeginUpdate();
    for (int i = 0; i < LinkPointsCount(); ++i) {
        TPoint p = LinkPoints(i);
        SetLinkPoints(i,
                      {scale(p.X, oldRect.Left, oldRect.Width(), newRect.Left, newRect.Width()),
                       scale(p.Y, oldRect.Top, oldRect.Height(), newRect.Top, newRect.Height())});
    }
    EndUpdate();
}

// --- Resizing ---

void TVektControl::StartResizing(const TPoint& origin) {
    FState |= csResizing;
    auto snapshot = std::make_unique<TResizeSnapshot>();
    snapshot->Origin = origin;
    // The rectangle and link points are stored relative to origin. FollowLinkPoints uses only
    // differences between them.
    snapshot->Rect = DocRect().Offsetted(-origin.X, -origin.Y);
    for (int i = 0; i < LinkPointsCount(); ++i)
        snapshot->LinkPoints.push_back(FLinkState->Points[i]->Offsetted(-origin.X, -origin.Y));
    FResize = std::move(snapshot);
}

void TVektControl::FinishResizing() {
    FState &= ~csResizing;
    FResize.reset();
}

void TVektControl::MirrorInResize(bool, bool) {}

// --- Files ---

void TVektControl::SaveToFiler(TVektFiler& filer, int indent) {
    // A negative indent counts as 0. Properties and children go two spaces deeper, so a child of a
    // control at indent 2 writes its object line at 4.
    std::string pad(static_cast<size_t>(std::max(indent, 0)), ' ');
    filer.WriteLine(pad + "object " + Name() + ": " + ClassName());
    FProps->SaveAll(filer, indent + 2, false);
    for (int i = 0; i < Count(); ++i)
        Controls(i)->SaveToFiler(filer, indent + 2);
    filer.WriteLine(pad + "end");
    filer.ObjectSaved();
}

void TVektControl::LoadFromFiler(TVektFiler& filer) {
    // csLoading and the panel's loading bracket cover the whole read and are closed on both exits.
    FState |= csLoading;
    if (FPanel) FPanel->BeginLoading();
    try {
        std::string line;
        bool open = true;
        // Reads until the line that closes this object. A nested object is loaded by the panel
        // with this control as its parent, or skipped when there is no panel.
        while (open && filer.NextLine(line)) {
            switch (filer.LineKind(line)) {
            case lkEnd: open = false; break;
            case lkObject:
                if (FPanel)
                    FPanel->LoadControl(filer, this, false, line);
                else
                    filer.SkipBlock();
                break;
            case lkDocument:
            case lkClipboard:
            case lkLibrary: filer.SkipBlock(); break;
            case lkValue:
            case lkProperty:
                // Property lines go to the property list along with the panel's reference queue,
                // or null when there is no panel.
                FProps->LoadProp(filer, line, FPanel ? FPanel->RefQueue() : nullptr);
                break;
            }
        }
    } catch (...) {
        FState &= ~csLoading;
        if (FPanel) {
            try {
                // The loading bracket is closed even on failure.
                FPanel->EndLoading();
            } catch (...) {
                // The first failure is the one to report.
            }
        }
        throw;
    }
    FState &= ~csLoading;
    if (FPanel) FPanel->EndLoading();
    // fnLoaded is sent only after a successful load.
    DoNotify(fnLoaded);
}

void TVektControl::AssignStyle(TVektControl& source) {
    // Pen and Brush are copied only when both controls have the property with the same class;
    // otherwise this control's property is left as it is.
    for (const char* name : {"Pen", "Brush"}) {
        TCustomProp* from = source.Props().ByName(name);
        TCustomProp* to = Props().ByName(name);
        if (from && to && std::string_view(from->ClassName()) == to->ClassName())
            TPropList::AssignProp(*to, *from);
    }
    // Transparency 0 on a control without the property creates nothing.
    SetTransparency(source.Transparency());
}

void TVektControl::GetHintInfo(THintInfo& hintInfo) {
    hintInfo.HintStr = Hint();
}

bool TVektControl::IsValidName(bool nonEmpty, bool uniqueInParent) {
    std::string name = Name();
    if (nonEmpty && name.empty()) return false;
    // Empty names pass unless nonEmpty is set. With uniqueInParent, two siblings with empty names
    // count as a clash.
    if (uniqueInParent && FParent)
        for (int i = 0; i < FParent->Count(); ++i) {
            TVektControl* sibling = FParent->Controls(i);
            if (sibling != this && sibling->Name() == name) return false;
        }
    return true;
}
