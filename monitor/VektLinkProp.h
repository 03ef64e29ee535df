#pragma once

// The properties that tie a display control to the monitored world: the link to a system
// object (by id, re-resolved through the program's registry) and the control's display state.
// Everything here runs on the user-interface thread.

#include <cstdint>
#include <functional>
#include <typeinfo>

#include "Shared/Source/CoreCommon.h"
#include "vekt/VektBase.h"
#include "vekt/VektProps.h"

class TVelmarVektPanel;

// How a link finds the registry object with an id: installed by the main window when it is
// created, removed (none) when it goes. Without a hook every link stays unbound.
using TFindObjectByIdHook = std::function<bool(int32_t id, TCustomSysObject*& object)>;
void SetFindObjectByIdHook(TFindObjectByIdHook hook);
bool FindObjectById(int32_t id, TCustomSysObject*& object);

// The "Link" property of a display control: the id of its system object (-1 for none) and the
// binding to that object. The binding is a handler on the object's change and state lists; the
// property never owns the object and lets it go as soon as the object starts to die, so a
// control never holds a freed object even before the main window re-resolves the links.
class TVektLinkProp : public TCustomProp {
public:
    using TOnEvent = std::function<void(void* context, int arg)>;

    TVektLinkProp(TPropList* list, const std::string& name, uint8_t style = propNoRepaint);
    ~TVektLinkProp() override;
    const char* ClassName() const override { return "TVektLinkProp"; }

    int32_t LinkId() const { return FLinkId; }
    void SetLinkId(int32_t id);
    TCustomSysObject* LinkedObject() const { return FLinkedObject; }
    // The one class of object this link takes (its exact class, not a descendant).
    const std::type_info* ObjectClass() const { return FObjectClass; }
    void SetObjectClass(const std::type_info* cls) { FObjectClass = cls; }
    template <class T>
    void SetObjectClass() {
        FObjectClass = &typeid(T);
    }
    TVektControl* Control() const { return FControl; }
    // Moves the registration to the new control's monitoring panel.
    void SetControl(TVektControl* control);

    // Binds object (none unbinds); an object of another class is refused and the current
    // binding stays.
    void Bind(TCustomSysObject* object);
    // Mirrors the object's name into the control's Name, then tells the control.
    void Refresh();

    // Called with (context, 0) after every refresh and when the panel changes edit mode.
    TOnEvent OnObjectChanged;
    void* ObjectChangedContext = nullptr;
    TOnEvent OnEditModeChanged;
    void* EditModeChangedContext = nullptr;

    void DoBeforeChanged() override;
    void DoChanged() override;
    std::string GetDisplayValue() override;
    void SetDisplayValue(const std::string& text) override;
    void SetPropValue(std::string_view propName, const TVariant& value) override;
    TVariant GetPropValue(std::string_view propName) override;

private:
    friend class TVelmarVektPanel;
    static void ObjectNotify(void* context, TCustomSysObject& sender, uint8_t code);

    int32_t FLinkId = -1;
    TCustomSysObject* FLinkedObject = nullptr;
    const std::type_info* FObjectClass = nullptr;
    TVektControl* FControl = nullptr;
    TVelmarVektPanel* FPanel = nullptr; // where this property is registered
    // The object died while the panel held its links for a rebuild; the control has not been
    // told yet.
    bool FLetGoQuietly = false;
};

// A control's display state: an index into the state names the control lists at creation.
// Never written to documents.
class TVektStateProp : public TEnumProp {
public:
    TVektStateProp(TPropList* list, const std::string& name, uint8_t style = propNotStored);
    const char* ClassName() const override { return "TVektStateProp"; }
};
