#pragma once

// The property system: every persistent value of a document control is a property object in the
// control's property list. A property owns its value, refuses changes while read-only, announces
// every change before and after it happens, and knows how its value is written to and read from
// the document text form. The binary form shares the same value access (GetPropValue,
// SetPropValue, GetPropType and the published sub-property table): its writer converts the lines
// SaveProp writes, and its reader hands the typed value of a record to TPropList::LoadValue (or
// through TVektFiler::TakeValue when it goes through LoadProp).

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Variant.h"
#include "vekt/VektUtils.h"

class TCustomProp;
class TPictureProp;
struct TPropSide;
class TPropList;
class TPropRefList;

// --- Styles, kinds, colours ---

enum : uint8_t {
    propReadOnly = 0x01,
    propNotStored = 0x04,
    propNoRepaint = 0x08,
    propHasEditor = 0x20,
    propDocUnits = 0x40,
    propDeferredLoad = 0x80,
};

enum TPropKind : uint8_t { pkPlain = 0, pkComplex = 1, pkStrList = 2, pkData = 3 };

// --- What the property system needs of the rest of the engine ---

// An undo action class as the history's registry knows it; the property system only hands it
// from the history to the owner's callback and back.
struct THistoryActionClass {
    const char* ClassName;
};

// The undo history of the panel, as a property list sees it.
class IPropHistory {
public:
    virtual ~IPropHistory() = default;
    // The class recorded for a property change unless the owner picks another (or none).
    virtual const THistoryActionClass* PropChangeActionClass() = 0;
    // Records an action of that class for the property, before its value changes.
    virtual void RecordPropAction(const THistoryActionClass* actionClass, TCustomProp& prop) = 0;
    // True while an undo or redo step runs: values read back then reach read-only properties.
    virtual bool IsRestoring() = 0;
};

class IPropPanel;

// What link, layer and scheme-reference properties need of the control that owns their list.
// The control class implements it; a list whose owner is no control works without it (those
// properties then hold plain values).
//
// What a control does for its properties:
// - creates its TPropList with itself as the control and wires OnPropBeforeChanged,
//   OnPropChanged, OnPropStored (preset with the sub-property rule; the control decides the
//   rest), OnPropReadOnly, and OnPropHistoryAction when it chooses undo actions itself;
// - hands the list its panel's history (SetHistory) once it is created, and none while it has
//   no panel;
// - runs the Layer property's DoBeforeChanged / DoChanged around SetLayerControl;
// - announces its destruction through GetNotifyLink (DestroyNotify) before its properties
//   are freed, and fnName / fnID / fnRect ... through ControlNotify as they happen: link
//   properties rebuild their paths and unlink on those.
class IPropControl {
public:
    virtual ~IPropControl() = default;
    virtual uint32_t GetID() = 0;
    virtual std::string GetName() = 0;
    virtual TPropList& GetProps() = 0;
    virtual TNotifyLink& GetNotifyLink() = 0;
    // The panel the control lives on, or none.
    virtual IPropPanel* GetPropPanel() = 0;
    // The top of the control's ancestor chain (the control itself when it has no parent).
    virtual IPropControl* GetTopParent() = 0;
    // The control with that ID in this control's subtree (itself included), pre-order; or none.
    virtual IPropControl* FindInSubtree(uint32_t id) = 0;
    // The control's layer (a control itself), or none; changing it runs the Layer property's
    // change protocol on the control side.
    virtual IPropControl* GetLayerControl() = 0;
    virtual void SetLayerControl(IPropControl* layer) = 0;
    // The points of link-point properties attached to this control, which move with it. The
    // control keeps the pointers; the properties own the points and take them back.
    virtual int AddLinkPoint(TPoint* point) = 0;
    virtual int IndexOfLinkPoint(const TPoint* point) = 0;
    virtual void DeleteLinkPoint(int index) = 0;
};

// What the same properties need of the document panel.
class IPropPanel {
public:
    virtual ~IPropPanel() = default;
    virtual IPropControl* FindControlByID(uint32_t id) = 0;
    // The panel's component name, prefixed to links that point into another panel.
    virtual std::string GetComponentName() = 0;
    virtual void GetLayerControls(std::vector<IPropControl*>& layers) = 0;
    virtual void GetSchemeControls(std::vector<IPropControl*>& schemes) = 0;
    virtual void JumpToScheme(IPropControl* scheme) = 0;
};

// Finds the panel a link path names by its component name. This system registers none, so links
// into other panels stay unresolved.
using TFindPanelHook = std::function<IPropPanel*(const std::string& componentName)>;
void SetFindPanelHook(TFindPanelHook hook);

// --- Published sub-properties ---

enum class TSubPropType : uint8_t {
    Integer,
    Int64,
    Float,
    Enum,
    Boolean,
    Set,
    String,
    Data,
    Object
};

// One published sub-property of a complex property class, in writing order. A row that names
// its field (VektProps_p.h builds such rows from a member pointer) is read, stored, defaulted
// and changed by TCustomProp alone, so a new sub-property is its row, its field and its
// accessor pair. Rows without accessors are answered by the class's overrides of GetOrdinal,
// GetString, GetData ... instead.
struct TSubPropInfo {
    const char* Name;
    TSubPropType Type;
    const std::vector<std::string>* Names = nullptr; // Enum and Set
    bool HasDefault = false;                         // ordinal types: Default is not written
    int64_t Default = 0;
    // Ordinal types (Integer, Int64, Enum, Boolean, Set). A getter without a store is a fixed
    // value that documents cannot change.
    int64_t (*OrdinalGet)(const TCustomProp& prop) = nullptr;
    void (*OrdinalStore)(TCustomProp& prop, int64_t value) = nullptr;
    // String type.
    std::string (*StringGet)(const TCustomProp& prop) = nullptr;
    void (*StringStore)(TCustomProp& prop, const std::string& value) = nullptr;
    // The stored rule once the default is ruled out; none is always stored.
    bool (*Stored)(const TCustomProp& prop) = nullptr;
};

// The accessors of a published row bound to a field of a property class:
// TSubPropField<&TPenProp::FColor>. Ordinal fields convert through int64_t (bool as != 0),
// std::string fields are String rows.
template <auto Member>
struct TSubPropField;

template <class C, class F, F C::*Member>
struct TSubPropField<Member> {
    static constexpr bool IsString = std::is_same_v<F, std::string>;

    static int64_t GetOrdinal(const TCustomProp& prop) requires(!IsString) {
        return static_cast<int64_t>(static_cast<const C&>(prop).*Member);
    }
    static void StoreOrdinal(TCustomProp& prop, int64_t value) requires(!IsString) {
        static_cast<C&>(prop).*Member = static_cast<F>(value);
    }
    static std::string GetString(const TCustomProp& prop) requires IsString {
        return static_cast<const C&>(prop).*Member;
    }
    static void StoreString(TCustomProp& prop, const std::string& value) requires IsString {
        static_cast<C&>(prop).*Member = value;
    }
};

struct TEnumItem {
    std::string Name;
    IPropControl* Object = nullptr;
};

// --- TCustomProp ---

class TCustomProp {
public:
    // Registers the property in `list` under `name` (the list then owns it); without a list the
    // property is free-standing and belongs to whoever created it. Controls create theirs with
    // TPropList::Make, which says so at the call.
    TCustomProp(TPropList* list, const std::string& name, TPropKind kind, uint8_t style = 0);
    virtual ~TCustomProp();
    TCustomProp(const TCustomProp&) = delete;
    TCustomProp& operator=(const TCustomProp&) = delete;

    // A property may live in its list's block (TPropList::Make) instead of a heap allocation of
    // its own; deleting it then only destroys it, and the list frees the block. Whoever deletes
    // a property need not know which it is.
    static void operator delete(TCustomProp* prop, std::destroying_delete_t);
    static void* operator new(std::size_t size) { return ::operator new(size); }
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    // Frees a heap property whose constructor threw; one in a block stays until the block goes.
    static void operator delete(void* prop) noexcept { ::operator delete(prop); }

    virtual const char* ClassName() const { return "TCustomProp"; }

    const std::string& Name() const { return *FName; }
    // "Pen.PenArmed.Color"-style name for messages.
    std::string QualifiedName(std::string_view subPropName = {}) const;
    TPropList* List() const {
        return (FOwner & 1) ? nullptr : reinterpret_cast<TPropList*>(FOwner);
    }
    // The property this one is a published sub-object of, or none.
    TCustomProp* ParentProp() const {
        return (FOwner & 1) ? reinterpret_cast<TCustomProp*>(FOwner & ~uintptr_t(1)) : nullptr;
    }
    void SetParentProp(TCustomProp* parent, const std::string& name);
    TCustomProp& RootProp();
    // The list that hears this property's changes: its own, or its parent's.
    TPropList* OwnerList() const;
    IPropControl* OwnerControl() const;

    uint8_t Style() const { return FStyle; }
    void SetStyle(uint8_t style) { FStyle = style; }
    TPropKind Kind() const { return FKind; }

    // Created on first use.
    TNotifyLink& NotifyLink();
    bool HasNotifyLink() const;

    bool IsReadOnly() const;

    // The virtual operations, in order.
    virtual std::string GetDisplayValue();
    virtual void SetDisplayValue(const std::string& text);
    virtual void DoBeforeChanged();
    virtual void DoChanged();
    // An empty name addresses the property's own value; a name a published sub-property.
    virtual void SetPropValue(std::string_view propName, const TVariant& value);
    virtual TVariant GetPropValue(std::string_view propName);
    virtual TPropKind GetPropType(std::string_view propName);
    // Applies a pen, brush or font to a canvas at a scale in percent; others do nothing.
    virtual void Setup(TCanvas& canvas, int scale);
    virtual bool Edit();
    virtual void GetEnumList(std::vector<TEnumItem>& items);
    virtual bool IsSubPropStored(std::string_view subPropName);

    // Published sub-properties (empty for plain classes).
    virtual const std::vector<TSubPropInfo>& Published() const;
    int IndexOfPublished(std::string_view name) const;
    // The published sub-object of that name, or none.
    TCustomProp* GetSubPropObject(std::string_view name);

protected:
    // Raw access to published values for the generic conversions, defaults and the change
    // protocol. The defaults go through the row's accessors; a class overrides them only for
    // rows that have none (Data rows, or tables written by hand).
    virtual int64_t GetOrdinal(int index) const;
    virtual void StoreOrdinal(int index, int64_t value);
    virtual std::string GetString(int index) const;
    virtual void StoreString(int index, const std::string& value);
    virtual double GetFloat(int index) const;
    virtual void StoreFloat(int index, double value);
    virtual TVariant GetData(int index);
    virtual void SetData(int index, const TVariant& value);
    // A published sub-object (Object type): the class creates and owns it, free-standing and
    // parented with SetParentProp, so its changes reach this property's list.
    virtual TCustomProp* PublishedObject(int index);
    // The published stored rule of a sub-property (defaults are handled before it is asked);
    // by default the row's Stored rule.
    virtual bool IsPublishedStored(int index);
    // Converts `value` for the published slot and changes it through the protocol.
    virtual void SetPublished(int index, const TVariant& value);
    TVariant GetPublished(int index);

    // The change protocol for published slots, for setters of the classes.
    bool ChangeOrdinal(int index, int64_t value);
    bool ChangeString(int index, const std::string& value);
    bool ChangeFloat(int index, double value);

    // The row of this class's table read by that getter; raises EBugCheckError when none is,
    // so a setter cannot change a slot other than its own.
    int RowOf(int64_t (*getter)(const TCustomProp&)) const;
    int RowOf(std::string (*getter)(const TCustomProp&)) const;
    template <auto Member>
    bool IsRowOf(int index) const {
        using F = TSubPropField<Member>;
        if constexpr (F::IsString)
            return Published()[index].StringGet == &F::GetString;
        else
            return Published()[index].OrdinalGet == &F::GetOrdinal;
    }
    // Changes a field through the change protocol of the row that publishes it:
    // ChangeSubProp<&TPenProp::FColor>(value).
    template <auto Member, class U>
    bool ChangeSubProp(const U& value) {
        using F = TSubPropField<Member>;
        if constexpr (F::IsString)
            return ChangeString(RowOf(&F::GetString), value);
        else
            return ChangeOrdinal(RowOf(&F::GetOrdinal), static_cast<int64_t>(value));
    }

    // Equal → stop; read-only → stop; before; store; after.
    template <class T, class U>
    bool ChangeField(T& field, const U& value) {
        if (field == value || IsReadOnly()) return false;
        DoBeforeChanged();
        field = value;
        DoChanged();
        return true;
    }

    // What few properties have: a notify link, a bound variable or a getter (TPropSide in
    // VektProps_p.h). Made on first use.
    TPropSide& Side();
    TPropSide* SideIfMade() const { return FSide.get(); }

private:
    friend class TPropList;
    friend class TPropRefList;

    void SetList(TPropList* list) { FOwner = reinterpret_cast<uintptr_t>(list); }

    // Every control carries a dozen or more properties, so the base takes 36 bytes and leaves
    // the rest of its last word to the first small field of a class (the value of TIntProp and
    // TLongWordProp, the index of TEnumProp): an integer property then fits a 48-byte
    // allocation. The name is one shared copy per distinct name (InternPropName).

    // The list that owns this property, or (low bit set) the property it is a sub-object of; a
    // property belongs to one or the other, never both.
    uintptr_t FOwner = 0;
    const std::string* FName;
    std::unique_ptr<TPropSide> FSide;
    uint8_t FStyle;
    TPropKind FKind : 7;
    bool FInBlock : 1 = false; // placed in its list's block: not freed on its own
    // Entries in reference queues that point here. It sticks at its top (a property queued that
    // often scans the queues when it goes away, as any queued one does) rather than wrap to zero.
    uint8_t FQueuedCount = 0;

public:
    // While set, a change of this property records no undo action.
    bool SuppressHistory = false;
};

// The one shared copy of a property name. Names come from the classes' code, never from
// documents, so the table stays as small as the set of names the program uses; it lives until
// the process ends.
const std::string* InternPropName(std::string_view name);

// --- Plain classes ---

class TEnumProp : public TCustomProp {
public:
    TEnumProp(TPropList* list, const std::string& name, uint8_t style = 0);
    const char* ClassName() const override { return "TEnumProp"; }

    int AddItem(const std::string& name);
    const std::vector<std::string>& Items() const;
    int EnumIndex() const { return FIndex; }
    // Out-of-range indexes are ignored.
    void SetEnumIndex(int index);
    // The current name, or empty when the index names none.
    std::string Current() const;

    std::string GetDisplayValue() override;
    void SetPropValue(std::string_view propName, const TVariant& value) override;
    TVariant GetPropValue(std::string_view propName) override;
    void GetEnumList(std::vector<TEnumItem>& items) override;

protected:
    int IndexOfName(std::string_view name) const;
    int FIndex = 0; // first: it fills the base's last word
    // None while the list is empty. A list may be shared between properties (every Boolean
    // shares "False", "True"); AddItem copies a shared list before it changes it.
    std::shared_ptr<std::vector<std::string>> FItems;
};

class TBoolProp : public TEnumProp {
public:
    TBoolProp(TPropList* list, const std::string& name, uint8_t style = 0);
    const char* ClassName() const override { return "TBoolProp"; }
    bool GetValue() const { return FIndex == 1; }
    void SetValue(bool value) { SetEnumIndex(value ? 1 : 0); }
    void SetPropValue(std::string_view propName, const TVariant& value) override;
    TVariant GetPropValue(std::string_view propName) override;
};

class TIntProp : public TCustomProp {
public:
    using TGetter = std::function<int32_t()>;
    TIntProp(TPropList* list, const std::string& name, uint8_t style = 0);
    const char* ClassName() const override { return "TIntProp"; }

    // Inline for the common property that is neither bound nor computed: rectangles read
    // theirs at every change.
    int32_t GetValue() const { return SideIfMade() ? SideValue() : FValue; }
    void SetValue(int32_t value);
    // The value then lives in that variable (which must outlive the property).
    void BindTo(int32_t* external);
    // The value is then whatever the getter returns.
    void SetGetter(TGetter getter);

    std::string GetDisplayValue() override;
    void SetDisplayValue(const std::string& text) override;
    void SetPropValue(std::string_view propName, const TVariant& value) override;
    TVariant GetPropValue(std::string_view propName) override;

private:
    // The value of a property with a side: bound, computed, or (for other needs) its own.
    int32_t SideValue() const;

    int32_t FValue = 0; // unless bound or computed: then the binding lives in Side()
};

class TLongWordProp : public TCustomProp {
public:
    TLongWordProp(TPropList* list, const std::string& name, uint8_t style = 0);
    const char* ClassName() const override { return "TLongWordProp"; }
    uint32_t GetValue() const { return FValue; }
    void SetValue(uint32_t value) { ChangeField(FValue, value); }

    std::string GetDisplayValue() override;
    void SetDisplayValue(const std::string& text) override;
    void SetPropValue(std::string_view propName, const TVariant& value) override;
    TVariant GetPropValue(std::string_view propName) override;

private:
    uint32_t FValue = 0;
};

class TStrProp : public TCustomProp {
public:
    using TGetter = std::function<std::string()>;
    TStrProp(TPropList* list, const std::string& name, uint8_t style = 0);
    const char* ClassName() const override { return "TStrProp"; }

    virtual std::string GetValue() const;
    virtual void SetValue(const std::string& value);
    void SetGetter(TGetter getter);

    std::string GetDisplayValue() override;
    void SetPropValue(std::string_view propName, const TVariant& value) override;
    TVariant GetPropValue(std::string_view propName) override;

protected:
    std::string FValue; // unless computed: then the getter lives in Side()
};

class TStrListProp : public TCustomProp {
public:
    TStrListProp(TPropList* list, const std::string& name, uint8_t style = 0);
    const char* ClassName() const override { return "TStrListProp"; }

    const std::vector<std::string>& Lines() const { return FLines; }
    void SetLines(std::vector<std::string> lines);
    int Count() const { return static_cast<int>(FLines.size()); }
    // All lines joined by CR LF, without a final one.
    std::string Text() const;
    // Splits at CR LF, CR or LF.
    void SetText(std::string_view text);
    // Lines of the form name=value; names compare without case.
    std::string ValueByName(std::string_view name) const;
    void SetValueByName(std::string_view name, const std::string& value);

    std::string GetDisplayValue() override { return "(Text)"; }
    void SetPropValue(std::string_view propName, const TVariant& value) override;
    TVariant GetPropValue(std::string_view propName) override;

private:
    int IndexOfName(std::string_view name) const;
    std::vector<std::string> FLines;
};

class TUserDataProp : public TStrListProp {
public:
    using TStrListProp::TStrListProp;
    const char* ClassName() const override { return "TUserDataProp"; }
};

// Holds nothing itself: the owner supplies and takes the bytes.
class TDataProp : public TCustomProp {
public:
    using TGetter = std::function<std::vector<uint8_t>()>;
    using TSetter = std::function<void(const std::vector<uint8_t>& bytes)>;
    TDataProp(TPropList* list, const std::string& name, uint8_t style = 0);
    const char* ClassName() const override { return "TDataProp"; }

    TGetter OnGetData;
    TSetter OnSetData;

    std::string GetDisplayValue() override { return "(Data)"; }
    void SetPropValue(std::string_view propName, const TVariant& value) override;
    TVariant GetPropValue(std::string_view propName) override;
};

// The name of the owning control's layer; setting it moves the control to the layer of that
// name.
class TLayerProp : public TStrProp {
public:
    TLayerProp(TPropList* list, const std::string& name, uint8_t style = 0);
    const char* ClassName() const override { return "TLayerProp"; }
    std::string GetValue() const override;
    void SetValue(const std::string& value) override;
    void GetEnumList(std::vector<TEnumItem>& items) override;
};

// The ID of another scheme (page).
class TSchemeRefProp : public TCustomProp {
public:
    TSchemeRefProp(TPropList* list, const std::string& name, uint8_t style = 0);
    const char* ClassName() const override { return "TSchemeRefProp"; }

    uint32_t GetValue() const { return FValue; }
    void SetValue(uint32_t id) { ChangeField(FValue, id); }
    // The referenced scheme, or none.
    IPropControl* Scheme() const;
    void JumpToScheme();

    std::string GetDisplayValue() override;
    void SetPropValue(std::string_view propName, const TVariant& value) override;
    TVariant GetPropValue(std::string_view propName) override;
    void GetEnumList(std::vector<TEnumItem>& items) override;

private:
    uint32_t FValue = 0;
};

// A link to a control, optionally to one property of it, held as a path
// "\ID:Name[\PropName]" (prefixed by the panel's name when the control lives in another panel).
// The property subscribes to the linked control's notify link: a name change rebuilds the path,
// the control's destruction clears the link (through the change protocol, so undo restores it).
class TLinkProp : public TCustomProp {
public:
    using TOnLinkNotify = std::function<void(TLinkProp& link, const TNotifyInfo& info)>;
    TLinkProp(TPropList* list, const std::string& name, uint8_t style = 0);
    ~TLinkProp() override;
    const char* ClassName() const override { return "TLinkProp"; }

    IPropControl* LinkedControl() const { return FControl; }
    TCustomProp* LinkedProp() const { return FProp; }
    void SetLinkedControl(IPropControl* control) { SetLink(control, nullptr); }
    void SetLink(IPropControl* control, TCustomProp* prop);
    // The path of the current target; empty without one.
    const std::string& Path();

    // Every notification the linked control sends (after the link's own handling), so owners
    // can follow the target (connectors re-route, clones repaint).
    TOnLinkNotify OnLinkNotify;

    std::string GetDisplayValue() override { return Path(); }
    void SetPropValue(std::string_view propName, const TVariant& value) override;
    TVariant GetPropValue(std::string_view propName) override;

protected:
    // Called with the new target installed, before the change is announced.
    virtual void TargetChanged(IPropControl* oldControl) { (void)oldControl; }
    bool ResolvePath(const std::string& path, IPropControl*& control, TCustomProp*& prop);

private:
    void Attach(IPropControl* control, TCustomProp* prop);
    void LinkNotify(TNotifyLink& sender, const TNotifyInfo& info);

    IPropControl* FControl = nullptr;
    TCustomProp* FProp = nullptr;
    std::string FPath;
    bool FPathValid = true;
};

// A link plus a point (absolute document units) on the linked control; the point is entered in
// the linked control's link points so that it moves with the control. Only a control's list
// can hold one ("Can't create link prop").
class TLinkPointProp : public TLinkProp {
public:
    TLinkPointProp(TPropList* list, const std::string& name, uint8_t style = 0);
    ~TLinkPointProp() override;
    const char* ClassName() const override { return "TLinkPointProp"; }

    const TPoint& Point() const { return FPoint; }
    // Moves the point without a change notification: the linked control and the connector
    // move it as they go.
    void SetPoint(const TPoint& point) { FPoint = point; }
    TPoint* PointRef() { return &FPoint; }

protected:
    void TargetChanged(IPropControl* oldControl) override;

private:
    TPoint FPoint;
};

// --- TPropList ---

// The owner's side of a list's change protocol, for owners that answer it with their own
// methods (controls). Cheaper than the five callbacks below, which every control would fill.
class IPropListEvents {
public:
    virtual ~IPropListEvents() = default;
    virtual void PropBeforeChanged(TCustomProp& prop) = 0;
    virtual void PropChanged(TCustomProp& prop) = 0;
    // Called just before PropChanged, for what the owner must do on every change whatever its
    // subclasses make of PropChanged.
    virtual void PropChangedFirst(TCustomProp&) {}
    virtual void PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) = 0;
    virtual void PropReadOnly(TCustomProp& prop, bool& isReadOnly) = 0;
    virtual void PropHistoryAction(TCustomProp& prop, const THistoryActionClass*& actionClass) = 0;
};

// The callbacks of a list, for owners that are no control (and for tests). Few lists set any,
// so a list keeps them out of line and makes them on first use (TPropList::Callbacks).
struct TPropListCallbacks {
    std::function<void(TCustomProp& prop)> OnPropChanged;
    std::function<void(TCustomProp& prop)> OnPropBeforeChanged;
    std::function<void(TCustomProp& prop, std::string_view subPropName, bool& stored)> OnPropStored;
    std::function<void(TCustomProp& prop, bool& readOnly)> OnPropReadOnly;
    std::function<void(TCustomProp& prop, const THistoryActionClass*& actionClass)>
        OnPropHistoryAction;
};

// A property that a list names from the start but makes only when it is first asked for by
// name or by index (or by its owner's accessor). Until then the owner answers reads with the
// class's default, and the property is at that default: the list never writes one it has not
// made. An owner that would write such a property at its default, or wants another style or
// value, makes it at once (TPropList::Create). Descriptors are static; one serves every list.
struct TLazyProp {
    const std::string* Name; // InternPropName's copy
    // Makes the property free-standing (no list) with its style and default value; the list
    // installs it in the slot. No change is announced: the value was already that.
    TCustomProp* (*Make)(TPropList& list, const TLazyProp& lazy);
};

// The properties of one control, sorted by name without regard to case; iteration visits them
// in that order. The list owns its properties. Properties added with AddLazy are enumerated,
// found and saved exactly as made ones; they are made on first access through Props or ByName.
class TPropList {
public:
    enum class TMode : uint8_t { None, Loading, Saving };

    explicit TPropList(IPropControl* control = nullptr);
    ~TPropList();
    TPropList(const TPropList&) = delete;
    TPropList& operator=(const TPropList&) = delete;

    IPropControl* Control() const { return FControl; }

    // Creates a property of class T in this list, which owns it, under `name`; `args` follow
    // the name in T's constructor (style, ...). Raises as Add does.
    template <class T, class... TArgs>
    T* Make(const std::string& name, TArgs&&... args) {
        // The constructor registers the property, so the list owns it before `new` returns; a
        // constructor that throws after that is taken out again by the base destructor.
        return Place<T>(this, name, std::forward<TArgs>(args)...);
    }
    // Makes a free-standing property for a lazy slot of this list (TLazyProp::Make): it may
    // take room in this list's block, so it must go into this list and no other.
    template <class T, class... TArgs>
    T* MakeForSlot(const std::string& name, TArgs&&... args) {
        return Place<T>(nullptr, name, std::forward<TArgs>(args)...);
    }
    // A paint reads a dozen properties of every control; as separate heap objects they lie
    // wherever the allocator had room, often far from each other, and each costs a wait on
    // memory. A list given a block places the properties it makes one after another in it.
    // The owner sizes the block from BlockDemand of the last list made alike; a property that
    // does not fit goes to the heap as before.
    void ReserveBlock(size_t bytes);
    // The room every property made through Make or MakeForSlot has asked for so far.
    size_t BlockDemand() const { return FBlockDemand; }
    // Takes ownership. Refuses a used or reserved name, or a property already in a list, with
    // "Property %s already exist" (names are not checked while the list is loading).
    void Add(TCustomProp* prop, const std::string& name);
    // Names a property that is made on first access. Refuses names as Add does.
    void AddLazy(const TLazyProp& lazy);
    // The property of that descriptor, made now if it was not yet; none when the list holds no
    // slot of that descriptor (it was deleted).
    TCustomProp* Create(const TLazyProp& lazy);
    void Delete(int index);
    // Frees all properties, last first.
    void Clear();
    // Gives back the room kept for further properties; a control calls it once it has created
    // its properties.
    void Compact() { FItems.shrink_to_fit(); }
    // Room for that many properties, for an owner that knows how many it will make.
    void Reserve(size_t count) { FItems.reserve(count); }

    // Where the properties of a list went, in the order they were added. Lists that are made
    // alike (the controls of a class) add the same names in the same order to an empty list,
    // so each one after the first finds every place without a search. The owner keeps one per
    // kind of list and opens a TLayoutScope around the making.
    struct TLayout {
        struct TStep {
            const std::string* Name; // InternPropName's copy
            uint32_t At;
            bool Taken; // a second property of the name, taken while loading: always searched
        };
        std::vector<TStep> Steps;
    };
    // While it lives, additions to the list follow the layout and extend it where they depart
    // from it. Anything else that changes the list (a property taken out) ends the following.
    // Scopes nest, for a list made while another is being made; on one thread only.
    class TLayoutScope {
    public:
        TLayoutScope(TPropList& list, TLayout& layout);
        ~TLayoutScope();
        TLayoutScope(const TLayoutScope&) = delete;
        TLayoutScope& operator=(const TLayoutScope&) = delete;

    private:
        friend class TPropList;
        TPropList& FList;
        TLayout& FLayout;
        TLayoutScope* FOuter;
        size_t FStep = 0;
        bool FFollowing;
    };
    int Count() const { return static_cast<int>(FItems.size()); }
    // Makes a lazily added property.
    TCustomProp* Props(int index);
    // The property at index when it has been made; none for one still at its default.
    TCustomProp* PropIfMade(int index) const { return FItems[index].Prop(); }
    const std::string& Names(int index) const { return FItems[index].Name(); }
    int IndexOf(const TCustomProp* prop) const;
    // Makes a lazily added property.
    TCustomProp* ByName(std::string_view name);
    // ByName for a reader that meets names in the list's order, as documents write them: the
    // search starts at `hint` (where the last name was found, plus one) and falls back to
    // ByName's. Finds what ByName finds for any hint; sets the hint for the next name.
    TCustomProp* ByNameFrom(std::string_view name, size_t& hint);
    static bool IsReservedName(std::string_view name);

    bool IsReadOnly(const TCustomProp& prop);
    bool IsStored(TCustomProp& prop, std::string_view subPropName);
    TCustomProp* GetSubProp(TCustomProp& prop, std::string_view name) {
        return prop.GetSubPropObject(name);
    }

    // The text form. SaveAll writes regardless of the stored rules and of propNotStored.
    void SaveProp(TVektFiler& filer, TCustomProp& prop, bool saveAll, const std::string& name,
                  int indent);
    void SaveAll(TVektFiler& filer, int indent, bool saveAll);
    // Reads one property line (and the lines that belong to it) starting with firstLine.
    // Unknown properties and blocks are skipped. Invalid values raise the conversion error of
    // their type, with the property and the position in the message.
    void LoadProp(TVektFiler& filer, const std::string& firstLine, TPropRefList* refList);
    // Applies a value read from a document to a property of this list (or a sub-property):
    // queued when the property loads deferred and a queue is given, else set. The binary reader
    // calls it with the typed value of a record.
    void LoadValue(TCustomProp& prop, std::string_view subPropName, const TVariant& value,
                   TPropRefList* refList);

    // Copies source's value into target (a property of the same kind, possibly in another list)
    // through the text form. False when target is read-only.
    static bool AssignProp(TCustomProp& target, TCustomProp& source);

    // One property's value as the undo history keeps it: its line (or block) of the text form
    // with every sub-property written, so defaults come back too. LoadPropState reads from the
    // stream's position in the list's loading mode, which lets an undo or redo reach read-only
    // properties (IPropHistory::IsRestoring). Links resolve at once, by ID.
    static void SavePropState(TStream& stream, TCustomProp& prop);
    static void LoadPropState(TStream& stream, TCustomProp& prop);

    void BeginLoading();
    void BeginSaving();
    void EndMode();
    TMode Mode() const { return FMode; }
    bool IsLoading() const { return FMode == TMode::Loading; }

    // Created on first use.
    TNotifyLink& NotifyLink();
    IPropHistory* History() const { return FHistory; }
    void SetHistory(IPropHistory* history) { FHistory = history; }

    // The queue being applied to this list right now, or none.
    TPropRefList* RefQueue() const { return FResolving ? FResolving->Queue : nullptr; }
    bool IsResolving() const { return FResolving != nullptr; }

    // Set by the owner: an events object (asked first), callbacks, or both. Callbacks() makes
    // the callbacks on first use.
    void SetEvents(IPropListEvents* events) { FEvents = events; }
    TPropListCallbacks& Callbacks();

    // The change protocol's list side, called by the properties.
    void PropBeforeChanged(TCustomProp& prop);
    void PropChanged(TCustomProp& prop);

private:
    friend class TCustomProp;
    friend class TPropRefList;
    // Index of the first item not below name (case-insensitive).
    size_t LowerBound(std::string_view name) const;
    // The same for an interned name (InternPropName's copy), without comparing texts.
    size_t LowerBound(const std::string* interned) const;
    // Whether the item at index (which may be the end) carries that interned name, in any case.
    bool IsNamedAt(size_t index, const std::string* interned) const;
    // Takes out a property that is being destroyed by someone else, without freeing it.
    void Detach(TCustomProp* prop);

    // A queue applying a value to this list, on the applying frame's stack; the innermost one
    // is the list's. A list freed by the value's handlers clears Alive in every frame, so that
    // the frames know not to touch it.
    struct TResolveFrame {
        TPropRefList* Queue;
        TResolveFrame* Outer;
        bool Alive = true;
    };

    IPropControl* FControl;
    // A made property (owned) or the descriptor of one not made yet, in one word.
    class TSlot {
    public:
        explicit TSlot(TCustomProp* prop)
            : FBits(reinterpret_cast<uintptr_t>(prop)) {}
        explicit TSlot(const TLazyProp* lazy)
            : FBits(reinterpret_cast<uintptr_t>(lazy) | 1) {}
        TSlot(TSlot&& other) noexcept
            : FBits(std::exchange(other.FBits, 0)) {}
        TSlot& operator=(TSlot&& other) noexcept {
            if (this != &other) {
                delete Prop();
                FBits = std::exchange(other.FBits, 0);
            }
            return *this;
        }
        ~TSlot() { delete Prop(); }
        TCustomProp* Prop() const {
            return (FBits & 1) ? nullptr : reinterpret_cast<TCustomProp*>(FBits);
        }
        const TLazyProp* Lazy() const {
            return (FBits & 1) ? reinterpret_cast<const TLazyProp*>(FBits & ~uintptr_t(1))
                               : nullptr;
        }
        const std::string& Name() const;
        // InternPropName's copy of the name.
        const std::string* InternedName() const;
        // Gives up the property without freeing it (none for a descriptor).
        TCustomProp* Release() {
            TCustomProp* prop = Prop();
            FBits = 0;
            return prop;
        }

    private:
        uintptr_t FBits;
    };
    // Makes the property of a lazy slot and installs it there.
    TCustomProp* MakeAt(size_t index);
    // Every property class is aligned to a word at most; the block's header is one word.
    static constexpr size_t kBlockAlign = 8;
    static constexpr size_t BlockRoomFor(size_t size) {
        return (size + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
    }
    // Room for `size` bytes in the block, or none.
    void* TakeBlockRoom(size_t size);
    template <class T, class... TArgs>
    T* Place(TPropList* list, const std::string& name, TArgs&&... args) {
        static_assert(std::is_base_of_v<TCustomProp, T> && alignof(T) <= kBlockAlign);
        const size_t room = BlockRoomFor(sizeof(T));
        FBlockDemand = static_cast<uint16_t>(std::min<size_t>(FBlockDemand + room, UINT16_MAX));
        if (void* where = TakeBlockRoom(room)) {
            // A constructor that throws leaves its room unused until the block goes.
            T* prop = new (where) T(list, name, std::forward<TArgs>(args)...);
            prop->FInBlock = true;
            return prop;
        }
        return new T(list, name, std::forward<TArgs>(args)...);
    }
    // Where a name goes: refuses a used or reserved name unless loading. The name is
    // InternPropName's copy.
    size_t InsertionPoint(const std::string* interned, bool alreadyListed);
    // The search behind InsertionPoint; sets taken when the name is in the list already.
    size_t SearchInsertionPoint(const std::string* interned, bool alreadyListed, bool& taken);
    // The innermost layout scope open on this list, if any.
    TLayoutScope* LayoutScope() const;
    // The properties' room (ReserveBlock), followed by the room itself. Declared before
    // FItems, whose slots destroy the properties in it, so that it is freed after them.
    struct TBlock {
        uint32_t Size = 0;
        uint32_t Used = 0;
    };
    struct TBlockFree {
        void operator()(TBlock* block) const { ::operator delete(block); }
    };
    std::unique_ptr<TBlock, TBlockFree> FBlock;
    // Sorted by the properties' names, which are the names they were added under.
    std::vector<TSlot> FItems;
    IPropListEvents* FEvents = nullptr;
    IPropHistory* FHistory = nullptr;
    TResolveFrame* FResolving = nullptr;
    // Every control has a list and almost none has callbacks or a notify link: both are made
    // on first use.
    struct TSide {
        TPropListCallbacks Callbacks;
        std::unique_ptr<TNotifyLink> NotifyLink;
    };
    std::unique_ptr<TSide> FSide;
    int FModeCount = 0;
    TMode FMode = TMode::None;
    bool FClearing = false;
    uint16_t FBlockDemand = 0;
};

// The queue of deferred values of one load, and the load's ID bookkeeping.
class TPropRefList {
public:
    TPropRefList();
    ~TPropRefList();
    TPropRefList(const TPropRefList&) = delete;
    TPropRefList& operator=(const TPropRefList&) = delete;

    void Add(TCustomProp& prop, std::string_view subPropName, const TVariant& value);
    int Count() const;
    // Applies the queued values, last first, each with its list marked as resolving and this
    // queue available to it; then drops the ID bookkeeping.
    void Apply();
    void Clear();
    // Drops every entry of a property (it is going away).
    void Remove(TCustomProp& prop);

    // IDs that stayed as they were in the document.
    TIdPool& KeptIds() { return FKept; }
    // A document ID that had to be replaced, and what it became.
    void MapId(uint32_t documentId, uint32_t newId);
    // What a document ID stands for in the panel now.
    uint32_t TranslateId(uint32_t documentId) const;
    void ClearIds();

private:
    static void Unqueue(TCustomProp& prop);
    struct TEntry {
        TCustomProp* Prop;
        std::string SubPropName;
        TVariant Value;
    };
    void Drop(TEntry& entry);
    std::vector<TEntry> FEntries;
    int FLive = 0;
    TIdPool FKept;
    std::unordered_map<uint32_t, uint32_t> FIdMap;
};

// A data block larger than this (256 MiB unless changed), in either form, fails the load with
// EConvertError naming the property, as does running out of memory while its lines are
// collected. Returns the previous bound; tests lower it.
size_t SetPropDataBlockLimit(size_t bytes);

// Text-form helper shared with the binary converter (QuotePropString lives with the filer).
// The value text of a line as the text reader reads it (string lists and data blocks pull their
// further lines from the filer).
TVariant ReadPropValueText(TVektFiler& filer, const std::string& valueText);

// --- Topic headers ---

// Pictures, and pens, brushes, line caps, fonts and background options with their published
// sub-properties. The rest of the engine includes this header; the topic headers are part of it.
#include "vekt/VektProps.Complex.h"
#include "vekt/VektProps.Picture.h"
