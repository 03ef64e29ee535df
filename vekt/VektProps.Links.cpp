// Properties that name other objects of the document: the layer, scheme references and links.
#include <limits>

#include "platform/SysUtils.h"
#include "vekt/VektProps.h"

namespace {

// The function-local static is built on first use and is shared by every TLinkProp that resolves a
// path naming another panel.
TFindPanelHook& FindPanelHook() {
    static TFindPanelHook hook;
    return hook;
}

} // namespace

void SetFindPanelHook(TFindPanelHook hook) {
    // The hook is replaced, and ResolvePath calls it to turn a panel name into a panel.
    FindPanelHook() = std::move(hook);
}

// --- TLayerProp ---

TLayerProp::TLayerProp(TPropList* list, const std::string& name, uint8_t style)
    : TStrProp(list, name, style) {}

// Without an owner control the stored string is returned. With one, the name is read live from the
// control's layer, and no layer gives an empty string.
std::string TLayerProp::GetValue() const {
    IPropControl* control = OwnerControl();
    if (!control) return TStrProp::GetValue();
    IPropControl* layer = control->GetLayerControl();
    return layer ? layer->GetName() : std::string();
}

void TLayerProp::SetValue(const std::string& value) {
    IPropControl* control = OwnerControl();
    if (!control) return TStrProp::SetValue(value);
    IPropControl* current = control->GetLayerControl();
    // Setting the current layer's name again, or an empty name when there is no layer, changes
    // nothing.
    if (current ? current->GetName() == value : value.empty()) return;
    IPropPanel* panel = control->GetPropPanel();
    if (!panel) return;
    // A load sets the layer of every control in turn: the list's room is kept between calls.
    // Nothing below reads it again once a layer has been chosen, so a nested call may reuse it.
    thread_local std::vector<IPropControl*> layers;
    panel->GetLayerControls(layers);
    // The first layer with a matching name wins, and a name that matches no layer leaves the layer
    // as it was.
    for (IPropControl* layer : layers) {
        if (layer->GetName() == value) {
            // The control runs this property's change protocol when its layer changes.
            control->SetLayerControl(layer);
            return;
        }
    }
}

void TLayerProp::GetEnumList(std::vector<TEnumItem>& items) {
    items.clear();
    IPropControl* control = OwnerControl();
    IPropPanel* panel = control ? control->GetPropPanel() : nullptr;
    if (!panel) return;
    std::vector<IPropControl*> layers;
    panel->GetLayerControls(layers);
    // Each item pairs a layer's name with its control.
    for (IPropControl* layer : layers)
        items.push_back({layer->GetName(), layer});
}

// --- TSchemeRefProp ---

TSchemeRefProp::TSchemeRefProp(TPropList* list, const std::string& name, uint8_t style)
    : TCustomProp(list, name, pkPlain, style) {}

namespace {

// The result is empty when there is no owner control or panel.
std::vector<IPropControl*> SchemesOf(const TCustomProp& prop) {
    std::vector<IPropControl*> schemes;
    IPropControl* control = prop.OwnerControl();
    if (IPropPanel* panel = control ? control->GetPropPanel() : nullptr)
        panel->GetSchemeControls(schemes);
    return schemes;
}

} // namespace

IPropControl* TSchemeRefProp::Scheme() const {
    // An ID of 0 stands for no scheme and is never looked up.
    if (FValue == 0) return nullptr;
    // The schemes are searched again on each call, so a renamed or removed scheme shows up at
    // once.
    for (IPropControl* scheme : SchemesOf(*this))
        if (scheme->GetID() == FValue) return scheme;
    return nullptr;
}

void TSchemeRefProp::JumpToScheme() {
    IPropControl* scheme = Scheme();
    IPropControl* control = OwnerControl();
    if (scheme && control && control->GetPropPanel()) control->GetPropPanel()->JumpToScheme(scheme);
}

std::string TSchemeRefProp::GetDisplayValue() {
    IPropControl* scheme = Scheme();
    return scheme ? scheme->GetName() : std::string();
}

void TSchemeRefProp::SetPropValue(std::string_view propName, const TVariant& value) {
    if (!propName.empty()) return TCustomProp::SetPropValue(propName, value);
    // Integers are taken as IDs directly. Text is taken as an ID when it parses as a number, and
    // otherwise as a scheme name.
    if (value.VarType() == varInteger || value.VarType() == varLongWord)
        return SetValue(value.AsLongWord());
    std::string text = value.IsEmptyOrNull() ? std::string() : value.AsString();
    int64_t id;
    // Values from the int32 minimum up to the uint32 maximum are accepted. A negative value wraps
    // on the cast, so "-1" becomes 4294967295.
    if (TryStrToInt64(text, id) && id >= std::numeric_limits<int32_t>::min() &&
        id <= std::numeric_limits<uint32_t>::max())
        return SetValue(static_cast<uint32_t>(id));
    // An empty text or an unknown name leaves found at 0, which clears the reference. With
    // duplicate names, the first scheme wins.
    uint32_t found = 0;
    if (!text.empty())
        for (IPropControl* scheme : SchemesOf(*this))
            if (scheme->GetName() == text) {
                found = scheme->GetID();
                break;
            }
    SetValue(found);
}

TVariant TSchemeRefProp::GetPropValue(std::string_view propName) {
    if (!propName.empty()) return TCustomProp::GetPropValue(propName);
    // The getter returns the ID, not the name, and SetPropValue takes it back through its integer
    // branch.
    return TVariant::LongWord(FValue);
}

void TSchemeRefProp::GetEnumList(std::vector<TEnumItem>& items) {
    items.clear();
    // The empty first entry lets the user choose no scheme.
    items.push_back({"", nullptr});
    for (IPropControl* scheme : SchemesOf(*this))
        items.push_back({scheme->GetName(), scheme});
}

// --- TLinkProp ---

TLinkProp::TLinkProp(TPropList* list, const std::string& name, uint8_t style)
    : TCustomProp(list, name, pkPlain, style) {}

TLinkProp::~TLinkProp() {
    // The handler points at this object, which is gone once the base destructor frees the link.
    if (HasNotifyLink()) NotifyLink().OnNotify = nullptr;
}

namespace {

std::string QuotePanelName(const std::string& name) {
    bool quote = false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < '!' || c == '"' || c == '\\') quote = true;
    if (!quote) return name;
    std::string out = "\"";
    for (char c : name) {
        // Inner quotes are doubled, so my"panel becomes "my""panel", which ResolvePath turns back
        // into my"panel.
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace

const std::string& TLinkProp::Path() {
    // The cached path stays until Attach, or a name or ID change in LinkNotify, clears FPathValid.
    if (FPathValid) return FPath;
    FPath.clear();
    if (FControl) {
        std::string name;
        // Control characters and backslashes are dropped so the name cannot add a separator.
        // ResolvePath ignores the name and resolves by ID.
        for (char c : FControl->GetName())
            if (static_cast<unsigned char>(c) >= ' ' && c != '\\') name += c;
        // For example, control 7 named Box and property Color give \7:Box\Color. A panel prefix is
        // added when the target lies in another panel.
        FPath = "\\" + std::to_string(FControl->GetID()) + ":" + name;
        if (FProp) FPath += "\\" + FProp->Name();
        IPropControl* owner = OwnerControl();
        IPropPanel* ownPanel = owner ? owner->GetPropPanel() : nullptr;
        IPropPanel* panel = FControl->GetPropPanel();
        if (panel && panel != ownPanel) FPath = QuotePanelName(panel->GetComponentName()) + FPath;
    }
    FPathValid = true;
    return FPath;
}

bool TLinkProp::ResolvePath(const std::string& path, IPropControl*& control, TCustomProp*& prop) {
    // The outputs are cleared first, so every failed resolve leaves both null.
    control = nullptr;
    prop = nullptr;
    if (path.empty()) return false;
    IPropControl* owner = OwnerControl();
    IPropPanel* panel = owner ? owner->GetPropPanel() : nullptr;
    size_t pos = 0;
    bool otherPanel = false;
    // A path that does not start with a backslash begins with a panel name, written either quoted
    // or up to the first backslash.
    if (path[0] != '\\') {
        std::string panelName;
        if (path[0] == '"') {
            pos = 1;
            while (pos < path.size()) {
                if (path[pos] == '"') {
                    // A doubled quote stands for one quote, and a single quote ends the name. An
                    // unterminated name runs to the end of the path and then fails the backslash
                    // check below.
                    if (pos + 1 < path.size() && path[pos + 1] == '"') {
                        panelName += '"';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                panelName += path[pos++];
            }
        } else {
            pos = path.find('\\');
            if (pos == std::string::npos) return false;
            panelName = path.substr(0, pos);
        }
        // With no hook set, no other panel can be found and the path fails.
        panel = FindPanelHook() ? FindPanelHook()(panelName) : nullptr;
        if (!panel) return false;
        otherPanel = true;
    }
    if (pos >= path.size() || path[pos] != '\\') return false;
    size_t colon = path.find(':', pos + 1);
    if (colon == std::string::npos) return false;
    int64_t id;
    // The ID must lie between 1 and the uint32 maximum.
    if (!TryStrToInt64(path.substr(pos + 1, colon - pos - 1), id) || id <= 0 ||
        id > std::numeric_limits<uint32_t>::max())
        return false;
    size_t slash = path.find('\\', colon + 1);
    TPropList* list = OwnerList();
    uint32_t target = static_cast<uint32_t>(id);
    // When the owner list has a RefQueue, the ID is passed through its TranslateId before lookup.
    if (list && list->RefQueue()) target = list->RefQueue()->TranslateId(target);
    IPropControl* found = panel ? panel->FindControlByID(target) : nullptr;
    // A path within the own panel also searches the subtree of the owner's top parent. A path into
    // another panel does not.
    if (!found && owner && !otherPanel)
        if (IPropControl* top = owner->GetTopParent()) found = top->FindInSubtree(target);
    if (!found) return false;
    if (slash != std::string::npos) {
        // The property name is everything after the first backslash that follows the colon, and an
        // unknown name fails the whole path.
        prop = found->GetProps().ByName(std::string_view(path).substr(slash + 1));
        if (!prop) return false;
    }
    control = found;
    return true;
}

void TLinkProp::Attach(IPropControl* control, TCustomProp* prop) {
    // The handler is installed once. Attach runs without the change protocol, so SetLink and the
    // read-only unlink both use it.
    TNotifyLink& own = NotifyLink();
    if (!own.OnNotify)
        own.OnNotify = [this](TNotifyLink&, TNotifyLink& sender, const TNotifyInfo& info) {
            LinkNotify(sender, info);
        };
    // The subscriptions to the old target are dropped before the new ones are made, so
    // notifications come only from the current target.
    if (FControl) FControl->GetNotifyLink().Unsubscribe(own);
    if (FProp) FProp->NotifyLink().Unsubscribe(own);
    FControl = control;
    FProp = prop;
    FPathValid = false;
    if (FControl) FControl->GetNotifyLink().Subscribe(own);
    // The linked property may be freed before its control; it then tells us so.
    if (FProp) FProp->NotifyLink().Subscribe(own);
}

void TLinkProp::SetLink(IPropControl* control, TCustomProp* prop) {
    // A link without a control keeps no property.
    if (!control) prop = nullptr;
    if ((control == FControl && prop == FProp) || IsReadOnly()) return;
    // DoBeforeChanged runs before anything moves, and TargetChanged receives the old control so
    // subclasses can move their state before DoChanged.
    DoBeforeChanged();
    IPropControl* old = FControl;
    Attach(control, prop);
    TargetChanged(old);
    DoChanged();
}

void TLinkProp::LinkNotify(TNotifyLink& sender, const TNotifyInfo& info) {
    if (HasNotifyLink() && &sender == &NotifyLink()) return; // our own link going away
    // Notifications that come neither from the linked control nor from its property are ignored.
    bool fromControl = FControl && &sender == &FControl->GetNotifyLink();
    bool fromProp = FProp && FProp->HasNotifyLink() && &sender == &FProp->NotifyLink();
    if (!fromControl && !fromProp) return;
    if (info.Kind == nkDestroy) {
        // The target is going away: unlink through the change protocol so undo can bring the
        // link back with the target. A read-only link must still let go of the pointer.
        IPropControl* old = FControl;
        if (IsReadOnly()) {
            Attach(nullptr, nullptr);
            TargetChanged(old);
        } else {
            SetLink(nullptr, nullptr);
        }
    } else if (fromProp) {
        return; // the linked property's own changes also come through its control
    } else if (info.Kind == nkControlNotify && (info.Notify == fnName || info.Notify == fnID)) {
        // The name and the ID both appear in the path, so a change to either rebuilds it.
        FPathValid = false;
    }
    if (OnLinkNotify) OnLinkNotify(*this, info);
}

void TLinkProp::SetPropValue(std::string_view propName, const TVariant& value) {
    if (!propName.empty()) return TCustomProp::SetPropValue(propName, value);
    IPropControl* control;
    TCustomProp* prop;
    // An empty or unresolvable value resolves to null and so clears the link.
    ResolvePath(value.IsEmptyOrNull() ? std::string() : value.AsString(), control, prop);
    SetLink(control, prop);
}

TVariant TLinkProp::GetPropValue(std::string_view propName) {
    if (!propName.empty()) return TCustomProp::GetPropValue(propName);
    // The path text is returned, and SetPropValue resolves it back to the same target.
    return TVariant(Path());
}

// --- TLinkPointProp ---

TLinkPointProp::TLinkPointProp(TPropList* list, const std::string& name, uint8_t style)
    : TLinkProp(list, name, style) {
    // A link point needs a list that has a control, and construction throws otherwise.
    if (!list || !list->Control()) throw Exception("Can't create link prop");
}

TLinkPointProp::~TLinkPointProp() {
    // The target is alive here: its going away would have unlinked us first.
    if (IPropControl* control = LinkedControl()) {
        // The point is removed only if the target still lists it.
        int i = control->IndexOfLinkPoint(&FPoint);
        if (i >= 0) control->DeleteLinkPoint(i);
    }
}

// This is called after Attach, so LinkedControl already gives the new target and the point moves
// from the old control to the new one.
void TLinkPointProp::TargetChanged(IPropControl* oldControl) {
    if (oldControl) {
        int i = oldControl->IndexOfLinkPoint(&FPoint);
        if (i >= 0) oldControl->DeleteLinkPoint(i);
    }
    if (IPropControl* control = LinkedControl()) control->AddLinkPoint(&FPoint);
}
