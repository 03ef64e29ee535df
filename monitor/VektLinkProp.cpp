/*
 * Links a plan control to a system object by id. The program's lookup hook resolves the id;
 * binding subscribes to the object's change and state notifications and renames the control after
 * the object. The link registers with its control's panel. While that panel is rebinding, a
 * departing object is released without notifying the control. DoChanged then reports it only if
 * nothing takes its place.
 */
#include "monitor/VektLinkProp.h"

#include <charconv>
#include <limits>

#include "monitor/VelmarVektPanel.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace {

TFindObjectByIdHook& Hook() {
    // A function-local static, so the hook exists before any link is used.
    static TFindObjectByIdHook hook;
    return hook;
}

} // namespace

void SetFindObjectByIdHook(TFindObjectByIdHook hook) {
    Hook() = std::move(hook);
}

bool FindObjectById(int32_t id, TCustomSysObject*& object) {
    object = nullptr;
    // True only when a hook is installed, it answers true and it names an object.
    return Hook() && Hook()(id, object) && object;
}

// --- TVektLinkProp ---

TVektLinkProp::TVektLinkProp(TPropList* list, const std::string& name, uint8_t style)
    : TCustomProp(list, name, pkPlain, style) {}

TVektLinkProp::~TVektLinkProp() {
    // The callbacks are cleared first so the Bind(nullptr) below cannot call back into a control
    // being torn down.
    OnObjectChanged = nullptr;
    OnEditModeChanged = nullptr;
    Bind(nullptr);
    if (FPanel) FPanel->UnregisterLink(this);
}

void TVektLinkProp::SetLinkId(int32_t id) {
    // Unchanged ids and read-only links are ignored without any change notification.
    if (id == FLinkId || IsReadOnly()) return;
    DoBeforeChanged();
    FLinkId = id;
    DoChanged();
}

void TVektLinkProp::SetControl(TVektControl* control) {
    // Only a TVelmarVektPanel takes registrations; on any other panel the link stays unregistered.
    TVelmarVektPanel* panel = control ? dynamic_cast<TVelmarVektPanel*>(control->Panel()) : nullptr;
    if (FPanel != panel) {
        if (FPanel) FPanel->UnregisterLink(this);
        if (panel) panel->RegisterLink(this);
    }
    FControl = control;
}

void TVektLinkProp::Bind(TCustomSysObject* object) {
    if (object == FLinkedObject) return;
    // The class must match exactly: a derived class or an unset class never binds, and the old
    // binding stays.
    if (object && (!FObjectClass || typeid(*object) != *FObjectClass)) return;
    if (FLinkedObject) {
        FLinkedObject->RemoveChangeHandler(&ObjectNotify, this);
        FLinkedObject->RemoveStateHandler(&ObjectNotify, this);
    }
    FLinkedObject = object;
    if (object) {
        object->AddChangeHandler(&ObjectNotify, this);
        object->AddStateHandler(&ObjectNotify, this);
    }
    Refresh();
}

void TVektLinkProp::Refresh() {
    // Every (re)bind or object change renames the control to the object's name before the control
    // is told.
    if (FLinkedObject && FControl) FControl->SetName(FLinkedObject->Name());
    if (OnObjectChanged) OnObjectChanged(ObjectChangedContext, 0);
}

void TVektLinkProp::ObjectNotify(void* context, TCustomSysObject& sender, uint8_t code) {
    auto* self = static_cast<TVektLinkProp*>(context);
    if (&sender != self->FLinkedObject) return;
    switch (code) {
    case SysChanged: self->Refresh(); break;
    // The object is going: let it go now rather than wait for the links to be re-resolved,
    // when it would already be freed.
    case SysLeftOwner:
    case SysDestroying:
        // During a rebind the object is dropped without Refresh; FLetGoQuietly lets DoChanged
        // decide whether the control hears of it.
        if (self->FPanel && self->FPanel->Rebinding()) {
            sender.RemoveChangeHandler(&ObjectNotify, self);
            sender.RemoveStateHandler(&ObjectNotify, self);
            self->FLinkedObject = nullptr;
            self->FLetGoQuietly = true;
        } else {
            self->Bind(nullptr);
        }
        break;
    default: break;
    }
}

void TVektLinkProp::DoBeforeChanged() {
    TCustomProp::DoBeforeChanged();
    // Unbinds before the id changes so the old object stops notifying this link.
    if (FLinkId != -1) Bind(nullptr);
}

void TVektLinkProp::DoChanged() {
    TCustomSysObject* object = nullptr;
    if (FLinkId != -1 && FindObjectById(FLinkId, object)) {
        // The registry may answer a different spelling of the id; the link takes the object's.
        FLinkId = object->Id();
        Bind(object);
    } else {
        Bind(nullptr);
    }
    // Bind tells the control only of a different object; one that went quietly and did not
    // come back is news as well.
    if (FLetGoQuietly && !FLinkedObject) Refresh();
    FLetGoQuietly = false;
    TCustomProp::DoChanged();
}

std::string TVektLinkProp::GetDisplayValue() {
    return std::to_string(FLinkId);
}

void TVektLinkProp::SetDisplayValue(const std::string& text) {
    SetPropValue("", TVariant(text));
}

void TVektLinkProp::SetPropValue(std::string_view propName, const TVariant& value) {
    // A named sub-property goes to the base; the empty name is the id itself, so display text "12"
    // becomes link id 12 through SetLinkId.
    if (!propName.empty()) return TCustomProp::SetPropValue(propName, value);
    SetLinkId(value.AsInteger());
}

TVariant TVektLinkProp::GetPropValue(std::string_view propName) {
    if (!propName.empty()) return TCustomProp::GetPropValue(propName);
    return TVariant(FLinkId);
}

// --- TVektStateProp ---

TVektStateProp::TVektStateProp(TPropList* list, const std::string& name, uint8_t style)
    : TEnumProp(list, name, style) {}
