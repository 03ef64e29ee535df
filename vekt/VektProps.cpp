/*
 * Implements named, typed properties and the sorted lists that hold them for a control, with
 * conversion of variant values, change notification, entries made only on first use, and queues of
 * deferred assignments. Names are interned once per exact spelling, so lists compare and search
 * them mostly by pointer and by a packed eight-byte key. A setter checks equality and read-only
 * state, then calls DoBeforeChanged, stores, and calls DoChanged. Those go to the root property's
 * list, which records history and fires events, callbacks and notify links. Sub-properties are
 * rows of a Published table that the base class reads, writes, converts and tests for storing, and
 * TPropRefList queues values to assign later.
 */
#include "vekt/VektProps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <type_traits>
#include <unordered_map>

#include "Shared/Source/Debug.h"
#include "platform/SysUtils.h"
#include "vekt/VektProps_p.h"

namespace {

// Every queue that may still point at properties; a property going away drops its entries.
std::vector<TPropRefList*>& LiveQueues() {
    // Each TPropRefList adds itself here when constructed and removes itself when destroyed; a
    // property scans the whole set only when its queued count is nonzero.
    static std::vector<TPropRefList*> queues;
    return queues;
}

// A shared empty table, so the base Published can return a reference that stays valid.
const std::vector<TSubPropInfo>& NoPublished() {
    static const std::vector<TSubPropInfo> none;
    return none;
}

// Bit i selects names[i], and only the first 63 names are looked at. Example: bits 5 (binary 101)
// with names {A, B, C} gives "A,C"; no bits set gives an empty string.
std::string JoinSet(int64_t bits, const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size() && i < 63; ++i)
        if ((bits >> i) & 1) text += (text.empty() ? "" : ",") + names[i];
    return text;
}

// An interned name with what ordering a list needs, worked out once per name: the name folded
// to upper case as CompareText folds it, and its first eight folded bytes as a number that
// orders names as CompareText does wherever they differ within those bytes. The name comes
// first, so the interned string's address is its entry's.
struct TInternedName {
    // Must stay the first member of a standard-layout type, so that InternedEntry can turn a
    // pointer to it back into a pointer to the whole entry.
    std::string Name;
    std::string Folded;
    // Example: "abc" folds to "ABC", and its key holds the bytes of A, B and C in the top three
    // bytes, followed by five zero bytes.
    uint64_t Key = 0;

    explicit TInternedName(std::string_view name)
        : Name(name)
        , Folded(name) {
        // Only ASCII a to z are folded; every other byte is kept as it is.
        for (char& c : Folded)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // The first folded byte goes into the highest byte of the key, so comparing keys as
        // integers compares the bytes in order. For "AB" and "ABC", the third byte is 0 for "AB",
        // so "AB" sorts first.
        for (size_t i = 0; i < 8; ++i)
            Key = (Key << 8) | (i < Folded.size() ? static_cast<unsigned char>(Folded[i]) : 0u);
    }
};
static_assert(std::is_standard_layout_v<TInternedName>, "the name must share its entry's address");

// Valid only for pointers returned by InternPropName, which always point at the Name member inside
// a TInternedName.
const TInternedName& InternedEntry(const std::string* interned) {
    return *reinterpret_cast<const TInternedName*>(interned);
}

// CompareText's order for two interned names: mostly one integer compare. Padding with zero
// bytes keeps a name before the longer names it begins; a tie falls to the folded texts, which
// compare byte by byte without sign and then by length, as CompareText does.
int CompareInterned(const std::string* a, const std::string* b) {
    // Each exact spelling has one entry, so the same pointer means the same name. Spellings that
    // differ only in case have different entries and reach the folded compare below, which returns
    // 0 for them.
    if (a == b) return 0;
    const TInternedName& x = InternedEntry(a);
    const TInternedName& y = InternedEntry(b);
    // The keys differ only when the first eight folded bytes differ, and then the key order is the
    // final answer.
    if (x.Key != y.Key) return x.Key < y.Key ? -1 : 1;
    int order = x.Folded.compare(y.Folded);
    // Reduces the result of compare to -1, 0 or 1.
    return (order > 0) - (order < 0);
}

} // namespace

// Returns a pointer that stays the same for as long as the program runs, one per exact spelling
// (case counts) across all threads. It is found in three tiers: a per-thread cache of 256 slots, a
// per-thread map, and a shared map guarded by a mutex.
const std::string* InternPropName(std::string_view name) {
    // Every control asks for the same dozen names in turn, so a small direct-mapped cache in
    // front of the table answers nearly all of them with one compare.
    thread_local const std::string* recent[256] = {};
    // Example: "Left" gives 4*31 + 76*7 + 116 = 772, and 772 & 255 = 4, so it uses slot 4. An
    // empty name uses slot 0. Two names that land in one slot just replace each other.
    size_t slot = name.empty() ? 0
                               : (name.size() * 31 + static_cast<unsigned char>(name.front()) * 7 +
                                  static_cast<unsigned char>(name.back())) &
                                     255;
    // The slot is compared by content, so a slot that holds another name falls through to the map.
    if (recent[slot] && *recent[slot] == name) return recent[slot];
    // Each thread asks the shared table once per name; after that a lookup takes no lock.
    thread_local std::unordered_map<std::string_view, const std::string*> seen;
    auto known = seen.find(name);
    // Puts the answer back into the cache slot, so the next lookup of this name is one compare.
    if (known != seen.end()) return recent[slot] = known->second;
    static std::mutex mutex;
    // Never freed: properties of objects that outlive static destruction still read their names.
    static auto* names = new std::unordered_map<std::string_view, const TInternedName*>();
    const std::string* interned;
    {
        std::lock_guard lock(mutex);
        auto found = names->find(name);
        // A new entry is keyed by its own stored Name and not by the caller's view, which may not
        // outlive this call.
        if (found == names->end()) {
            const auto* entry = new TInternedName(name);
            found = names->emplace(entry->Name, entry).first;
        }
        // A pointer to the Name member, which by the layout rule is also the entry's address.
        interned = &found->second->Name;
    }
    // Keyed by the interned text, so this view stays valid after the caller's buffer is gone.
    seen.emplace(*interned, interned);
    return recent[slot] = interned;
}

// --- TCustomProp ---

TCustomProp::TCustomProp(TPropList* list, const std::string& name, TPropKind kind, uint8_t style)
    : FName(InternPropName(name))
    , FStyle(style)
    , FKind(kind) {
    // With no list, the property stands alone. Otherwise the list may throw here over a duplicate
    // or reserved name.
    if (list) list->Add(this, name);
}

// FInBlock is read before the destructor runs, because the object can't be read afterwards.
// dynamic_cast<void*> gives the start of the most-derived object, which is where the allocation
// began. When FInBlock is set, the storage is not released here.
void TCustomProp::operator delete(TCustomProp* prop, std::destroying_delete_t) {
    const bool inBlock = prop->FInBlock;
    void* whole = dynamic_cast<void*>(prop);
    prop->~TCustomProp();
    if (!inBlock) ::operator delete(whole);
}

// Order of teardown: the own notify link goes first, then every live queue drops its entries for
// this property, then the owning list lets go of its slot. A count stuck at 255 still leads to the
// scan.
TCustomProp::~TCustomProp() {
    if (FSide) FSide->NotifyLink.reset();
    if (FQueuedCount > 0)
        for (TPropRefList* queue : LiveQueues())
            queue->Remove(*this);
    if (TPropList* list = List()) list->Detach(this);
}

// Parent names go in front, separated by dots. Example: "Color" under "Font" under "Title", asked
// with "Red", gives "Title.Font.Color.Red".
std::string TCustomProp::QualifiedName(std::string_view subPropName) const {
    std::string name = *FName;
    for (const TCustomProp* p = ParentProp(); p; p = p->ParentProp())
        name = *p->FName + "." + name;
    if (!subPropName.empty()) name += "." + std::string(subPropName);
    return name;
}

void TCustomProp::SetParentProp(TCustomProp* parent, const std::string& name) {
    // A sub-object's changes go to its parent's list; one in a list of its own would have two.
    if (List())
        throw EBugCheckError("Property " + *FName + " is in a list and cannot have a parent");
    // The parent pointer is stored with its low bit set; zero means no parent.
    FOwner = parent ? reinterpret_cast<uintptr_t>(parent) | 1 : 0;
    FName = InternPropName(name);
}

// Walks up to the topmost parent. Only a property with no parent can be in a list (see
// SetParentProp), so this is the one whose list gets the notifications.
TCustomProp& TCustomProp::RootProp() {
    TCustomProp* p = this;
    while (TCustomProp* parent = p->ParentProp())
        p = parent;
    return *p;
}

TPropList* TCustomProp::OwnerList() const {
    const TCustomProp* p = this;
    while (TCustomProp* parent = p->ParentProp())
        p = parent;
    return p->List();
}

// The side block is made on first need. Readers such as HasNotifyLink test FSide instead, so they
// never allocate it.
TPropSide& TCustomProp::Side() {
    if (!FSide) FSide = std::make_unique<TPropSide>();
    return *FSide;
}

bool TCustomProp::HasNotifyLink() const {
    return FSide && FSide->NotifyLink;
}

IPropControl* TCustomProp::OwnerControl() const {
    TPropList* list = OwnerList();
    return list ? list->Control() : nullptr;
}

// Makes the side block and then the link if either is missing.
TNotifyLink& TCustomProp::NotifyLink() {
    TPropSide& side = Side();
    if (!side.NotifyLink) side.NotifyLink = std::make_unique<TNotifyLink>(this);
    return *side.NotifyLink;
}

// When there is an owning list, its answer is final: it checks the style bits along the parent
// chain and also asks its handlers. Without a list, only the propReadOnly bits of this property
// and its parents count.
bool TCustomProp::IsReadOnly() const {
    if (TPropList* list = OwnerList()) return list->IsReadOnly(*this);
    for (const TCustomProp* p = this; p; p = p->ParentProp())
        if (p->FStyle & propReadOnly) return true;
    return false;
}

// The default display is the class name in parentheses, for example "(TCustomProp)" for a class
// whose ClassName returns that.
std::string TCustomProp::GetDisplayValue() {
    return "(" + std::string(ClassName()) + ")";
}

void TCustomProp::SetDisplayValue(const std::string& text) {
    // The empty sub-property name means the whole value. The base SetPropValue ignores it, so here
    // this does something only when a subclass handles the empty name.
    SetPropValue("", TVariant(text));
}

// The list is told first, so its history records the property before the store changes it. The
// property's own notify link is told after the list's handlers.
void TCustomProp::DoBeforeChanged() {
    if (TPropList* list = OwnerList()) list->PropBeforeChanged(*this);
    if (FSide && FSide->NotifyLink) FSide->NotifyLink->PropNotify(this, true);
}

void TCustomProp::DoChanged() {
    if (TPropList* list = OwnerList()) list->PropChanged(*this);
    if (FSide && FSide->NotifyLink) FSide->NotifyLink->PropNotify(this, false);
}

void TCustomProp::SetPropValue(std::string_view propName, const TVariant& value) {
    // The whole value can't be set at this level, and a sub-property name that isn't in the table
    // is ignored without an error.
    if (propName.empty()) return;
    int i = IndexOfPublished(propName);
    if (i >= 0) SetPublished(i, value);
}

TVariant TCustomProp::GetPropValue(std::string_view propName) {
    if (propName.empty()) return TVariant();
    int i = IndexOfPublished(propName);
    return i >= 0 ? GetPublished(i) : TVariant();
}

TPropKind TCustomProp::GetPropType(std::string_view propName) {
    // An empty name asks for the property's own kind. An unknown sub-property name reports
    // pkPlain, as do all row types other than Data and Object.
    if (propName.empty()) return FKind;
    int i = IndexOfPublished(propName);
    if (i < 0) return pkPlain;
    switch (Published()[i].Type) {
    case TSubPropType::Data: return pkData;
    case TSubPropType::Object: return pkComplex;
    default: return pkPlain;
    }
}

void TCustomProp::Setup(TCanvas&, int) {}

// No editors are registered in this system; classes with their own editing override Edit.
bool TCustomProp::Edit() {
    return false;
}

void TCustomProp::GetEnumList(std::vector<TEnumItem>& items) {
    items.clear();
}

const std::vector<TSubPropInfo>& TCustomProp::Published() const {
    return NoPublished();
}

// A case-insensitive linear search; if two rows match, the first one wins; -1 when none matches.
int TCustomProp::IndexOfPublished(std::string_view name) const {
    const std::vector<TSubPropInfo>& table = Published();
    for (size_t i = 0; i < table.size(); ++i)
        if (SameText(table[i].Name, name)) return static_cast<int>(i);
    return -1;
}

TCustomProp* TCustomProp::GetSubPropObject(std::string_view name) {
    int i = IndexOfPublished(name);
    if (i < 0 || Published()[i].Type != TSubPropType::Object) return nullptr;
    return PublishedObject(i);
}

// An unknown name counts as stored. Strings that are empty, floats equal to 0.0 and ordinals equal
// to their declared default are not stored. Anything else goes on to the row's Stored callback.
bool TCustomProp::IsSubPropStored(std::string_view subPropName) {
    int i = IndexOfPublished(subPropName);
    if (i < 0) return true;
    const TSubPropInfo& info = Published()[i];
    switch (info.Type) {
    case TSubPropType::Data:
    case TSubPropType::Object: return IsPublishedStored(i);
    case TSubPropType::String:
        if (GetString(i).empty()) return false;
        break;
    case TSubPropType::Float:
        if (GetFloat(i) == 0.0) return false;
        break;
    default:
        if (info.HasDefault && GetOrdinal(i) == info.Default) return false;
        break;
    }
    return IsPublishedStored(i);
}

// A row with no getter reads as 0.
int64_t TCustomProp::GetOrdinal(int index) const {
    const TSubPropInfo& info = Published()[index];
    return info.OrdinalGet ? info.OrdinalGet(*this) : 0;
}
// A row with no store function keeps nothing. Example for a set: with 3 names the mask is 7, so 13
// (binary 1101) is stored as 5. A set with 64 or more names keeps every bit.
void TCustomProp::StoreOrdinal(int index, int64_t value) {
    const TSubPropInfo& info = Published()[index];
    if (!info.OrdinalStore) return;
    // Bits past the last element name no element and are not kept.
    if (info.Type == TSubPropType::Set && info.Names && info.Names->size() < 64)
        value &= (int64_t(1) << info.Names->size()) - 1;
    info.OrdinalStore(*this, value);
}
std::string TCustomProp::GetString(int index) const {
    const TSubPropInfo& info = Published()[index];
    return info.StringGet ? info.StringGet(*this) : std::string();
}
void TCustomProp::StoreString(int index, const std::string& value) {
    const TSubPropInfo& info = Published()[index];
    if (info.StringStore) info.StringStore(*this, value);
}
// The base class has no storage for float, data or object rows; a class that publishes such rows
// overrides these.
double TCustomProp::GetFloat(int) const {
    return 0.0;
}
void TCustomProp::StoreFloat(int, double) {}
TVariant TCustomProp::GetData(int) {
    return TVariant();
}
void TCustomProp::SetData(int, const TVariant&) {}
TCustomProp* TCustomProp::PublishedObject(int) {
    return nullptr;
}
// A row with no Stored callback is always stored.
bool TCustomProp::IsPublishedStored(int index) {
    const TSubPropInfo& info = Published()[index];
    return !info.Stored || info.Stored(*this);
}

// Finds a row by its getter's function pointer; throws when no row uses that getter.
int TCustomProp::RowOf(int64_t (*getter)(const TCustomProp&)) const {
    const std::vector<TSubPropInfo>& table = Published();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].OrdinalGet == getter) return static_cast<int>(i);
    throw EBugCheckError(std::string(ClassName()) + " publishes no row for that field");
}

int TCustomProp::RowOf(std::string (*getter)(const TCustomProp&)) const {
    const std::vector<TSubPropInfo>& table = Published();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].StringGet == getter) return static_cast<int>(i);
    throw EBugCheckError(std::string(ClassName()) + " publishes no row for that field");
}

// Converts a row to a variant. Integer rows are cut to 32 bits. An enum index outside the names
// becomes its number as text. Booleans become the text "True" or "False", and sets become
// comma-joined names. Object rows give an empty variant.
TVariant TCustomProp::GetPublished(int index) {
    const TSubPropInfo& info = Published()[index];
    switch (info.Type) {
    case TSubPropType::Integer: return TVariant(static_cast<int32_t>(GetOrdinal(index)));
    case TSubPropType::Int64: return TVariant(GetOrdinal(index));
    case TSubPropType::Float: return TVariant(GetFloat(index));
    case TSubPropType::Enum: {
        int64_t i = GetOrdinal(index);
        if (!info.Names || i < 0 || i >= static_cast<int64_t>(info.Names->size()))
            return TVariant(IntToStr(i));
        return TVariant((*info.Names)[i]);
    }
    case TSubPropType::Boolean: return TVariant(GetOrdinal(index) ? "True" : "False");
    case TSubPropType::Set: return TVariant(JoinSet(GetOrdinal(index), *info.Names));
    case TSubPropType::String: return TVariant(GetString(index));
    case TSubPropType::Data: return GetData(index);
    case TSubPropType::Object: return TVariant();
    }
    return TVariant();
}

namespace {

// An ordinal that isn't a boolean is used as an index and checked against the range. Anything else
// is trimmed and matched by name, ignoring case. Example: names {Left, Right} and the value "
// right " give 1.
int64_t EnumFromValue(const TVariant& value, const std::vector<std::string>& names) {
    if (value.IsOrdinal() && value.VarType() != varBoolean) {
        int64_t i = value.AsInt64();
        if (i >= 0 && i < static_cast<int64_t>(names.size())) return i;
        throw EConvertError("'" + value.AsString() + "' is not a valid enumeration value");
    }
    std::string text = Trim(value.AsString());
    for (size_t i = 0; i < names.size(); ++i)
        if (SameText(names[i], text)) return static_cast<int64_t>(i);
    throw EConvertError("'" + text + "' is not a valid enumeration value");
}

// A boolean or ordinal is true when nonzero. Text must be "True" or "False" in any case, after
// trimming.
bool BoolFromValue(const TVariant& value) {
    if (value.VarType() == varBoolean || value.IsOrdinal()) return value.AsInt64() != 0;
    std::string text = Trim(value.AsString());
    if (SameText(text, "True")) return true;
    if (SameText(text, "False")) return false;
    throw EConvertError("'" + text + "' is not a valid boolean value");
}

// An ordinal is taken as raw bits (StoreOrdinal masks them later). Text may be wrapped in
// brackets, and its elements are split at commas and trimmed. Example: names {Bold, Italic,
// Underline} and "[Bold, Underline]" give 1 | 4 = 5.
int64_t SetFromValue(const TVariant& value, const std::vector<std::string>& names) {
    if (value.IsOrdinal()) return value.AsInt64();
    std::string text = Trim(value.AsString());
    if (!text.empty() && text.front() == '[') {
        if (text.back() != ']') throw EConvertError("'" + text + "' is not a valid set value");
        text = Trim(text.substr(1, text.size() - 2));
    }
    int64_t bits = 0;
    size_t start = 0;
    // Empty text, or "[]", gives 0. An empty element, as after a trailing comma, matches no name
    // unless one of the names is empty, and then it throws.
    while (start <= text.size() && !text.empty()) {
        size_t comma = text.find(',', start);
        std::string element = Trim(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        size_t i = 0;
        while (i < names.size() && !SameText(names[i], element))
            ++i;
        if (i == names.size()) throw EConvertError("'" + element + "' is not a valid set element");
        bits |= int64_t(1) << i;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return bits;
}

// Text is trimmed and then parsed as a 32-bit or 64-bit integer; other variants go through the
// matching accessor.
int64_t IntegerFromValue(const TVariant& value, bool wide) {
    if (value.IsString()) {
        std::string text = Trim(value.AsString());
        return wide ? StrToInt64(text) : StrToInt(text);
    }
    return wide ? value.AsInt64() : value.AsInteger();
}

// Text is parsed with a dot as the decimal separator and is not trimmed first.
double FloatFromValue(const TVariant& value) {
    if (value.IsString()) {
        double d;
        std::string text = value.AsString();
        if (!TryStrToFloatDot(text, d))
            throw EConvertError("'" + text + "' is not a valid floating point value");
        return d;
    }
    return value.AsDouble();
}

} // namespace

// A bad value makes the converter throw, which happens before any change notification. Ordinal,
// float and string rows go through the Change helpers, which skip equal values and read-only
// properties. Data rows go straight to SetData, and object rows take nothing.
void TCustomProp::SetPublished(int index, const TVariant& value) {
    const TSubPropInfo& info = Published()[index];
    if (info.OrdinalGet && !info.OrdinalStore) return; // fixed: not even converted
    switch (info.Type) {
    case TSubPropType::Integer: ChangeOrdinal(index, IntegerFromValue(value, false)); break;
    case TSubPropType::Int64: ChangeOrdinal(index, IntegerFromValue(value, true)); break;
    case TSubPropType::Float: ChangeFloat(index, FloatFromValue(value)); break;
    case TSubPropType::Enum: ChangeOrdinal(index, EnumFromValue(value, *info.Names)); break;
    case TSubPropType::Boolean: ChangeOrdinal(index, BoolFromValue(value) ? 1 : 0); break;
    case TSubPropType::Set: ChangeOrdinal(index, SetFromValue(value, *info.Names)); break;
    case TSubPropType::String: ChangeString(index, value.AsString()); break;
    case TSubPropType::Data: SetData(index, value); break;
    case TSubPropType::Object: break;
    }
}

// The equal check comes first, so an unchanged value never asks the read-only handlers. Before,
// store, changed is the order that lets the history record the old state. The check uses the value
// before a set's mask is applied.
bool TCustomProp::ChangeOrdinal(int index, int64_t value) {
    if (GetOrdinal(index) == value || IsReadOnly()) return false;
    DoBeforeChanged();
    StoreOrdinal(index, value);
    DoChanged();
    return true;
}

// Same order and skip rules as ChangeOrdinal, for string rows.
bool TCustomProp::ChangeString(int index, const std::string& value) {
    if (GetString(index) == value || IsReadOnly()) return false;
    DoBeforeChanged();
    StoreString(index, value);
    DoChanged();
    return true;
}

// Same order and skip rules, for float rows; equality is an exact double compare.
bool TCustomProp::ChangeFloat(int index, double value) {
    if (GetFloat(index) == value || IsReadOnly()) return false;
    DoBeforeChanged();
    StoreFloat(index, value);
    DoChanged();
    return true;
}

// --- TEnumProp, TBoolProp ---

TEnumProp::TEnumProp(TPropList* list, const std::string& name, uint8_t style)
    : TCustomProp(list, name, pkPlain, style) {}

// A property with no items gets a shared empty list.
const std::vector<std::string>& TEnumProp::Items() const {
    static const std::vector<std::string> none;
    return FItems ? *FItems : none;
}

// The item lists are copy-on-write: TBoolProp objects share one list, so a shared list is copied
// before anything is appended. Example: a TBoolProp that adds "Maybe" gets its own {False, True,
// Maybe} and returns 2, while other TBoolProps keep their two names.
int TEnumProp::AddItem(const std::string& name) {
    if (!FItems)
        FItems = std::make_shared<std::vector<std::string>>();
    else if (FItems.use_count() > 1)
        FItems = std::make_shared<std::vector<std::string>>(*FItems);
    FItems->push_back(name);
    return static_cast<int>(FItems->size()) - 1;
}

void TEnumProp::SetEnumIndex(int index) {
    // An index outside the items is ignored without an error.
    if (index < 0 || index >= static_cast<int>(Items().size())) return;
    ChangeField(FIndex, index);
}

std::string TEnumProp::Current() const {
    const std::vector<std::string>& items = Items();
    // An index outside the items reads as an empty string.
    if (FIndex < 0 || FIndex >= static_cast<int>(items.size())) return {};
    return items[FIndex];
}

int TEnumProp::IndexOfName(std::string_view name) const {
    const std::vector<std::string>& items = Items();
    for (size_t i = 0; i < items.size(); ++i)
        if (SameText(items[i], name)) return static_cast<int>(i);
    return -1;
}

std::string TEnumProp::GetDisplayValue() {
    return Current();
}

void TEnumProp::SetPropValue(std::string_view propName, const TVariant& value) {
    if (!propName.empty()) return TCustomProp::SetPropValue(propName, value);
    // The whole value is matched by name, ignoring case. An unknown name is ignored here, while
    // EnumFromValue throws for one.
    int i = IndexOfName(value.AsString());
    if (i >= 0) SetEnumIndex(i);
}

TVariant TEnumProp::GetPropValue(std::string_view propName) {
    if (!propName.empty()) return TCustomProp::GetPropValue(propName);
    const std::vector<std::string>& names = Items();
    if (FIndex < 0 || FIndex >= static_cast<int>(names.size())) return TVariant();
    return TVariant(names[FIndex]);
}

void TEnumProp::GetEnumList(std::vector<TEnumItem>& items) {
    items.clear();
    // Each name goes in with a null second field.
    for (const std::string& name : Items())
        items.push_back({name, nullptr});
}

TBoolProp::TBoolProp(TPropList* list, const std::string& name, uint8_t style)
    : TEnumProp(list, name, style) {
    // All TBoolProps share this one list, so index 0 means false and index 1 means true.
    static const auto names =
        std::make_shared<std::vector<std::string>>(std::vector<std::string>{"False", "True"});
    FItems = names;
}

void TBoolProp::SetPropValue(std::string_view propName, const TVariant& value) {
    // Boolean variants go through SetValue. Other values are matched against "False" and "True" by
    // name, through TEnumProp.
    if (propName.empty() && value.VarType() == varBoolean) return SetValue(value.AsBoolean());
    TEnumProp::SetPropValue(propName, value);
}

TVariant TBoolProp::GetPropValue(std::string_view propName) {
    if (!propName.empty()) return TCustomProp::GetPropValue(propName);
    // Skips TEnumProp and reports a boolean variant instead of the item's name.
    return TVariant(GetValue());
}

// --- TIntProp, TLongWordProp ---

namespace {

std::string DocUnitsText(int64_t value) {
    // Thousandths shown with three decimals. Example: 1500 gives "1.500", and -250 gives "-0.250".
    return FloatToStrFixedDot(static_cast<double>(value) / 1000.0, 3);
}

// A display text typed in document-unit pixels; the value in document units.
int64_t DocUnitsFromText(const std::string& text) {
    double pixels;
    if (!TryStrToFloatDot(text, pixels))
        throw EConvertError("'" + text + "' is not a valid floating point value");
    // Example: "2.5" gives 2500. The result is rounded to the nearest unit, so "0.0004" gives 0.
    return std::llround(pixels * 1000.0);
}

} // namespace

TIntProp::TIntProp(TPropList* list, const std::string& name, uint8_t style)
    : TCustomProp(list, name, pkPlain, style) {}

// Expects the side block to exist. A getter wins over a bound external int, which wins over the
// own field.
int32_t TIntProp::SideValue() const {
    const TPropSide* side = SideIfMade();
    if (side->IntGetter) return side->IntGetter();
    if (side->IntExternal) return *side->IntExternal;
    return FValue;
}

// The value goes into the bound external int if there is one, otherwise into the field. A getter,
// when set, is not written to.
void TIntProp::SetValue(int32_t value) {
    if (GetValue() == value || IsReadOnly()) return;
    DoBeforeChanged();
    const TPropSide* side = SideIfMade();
    (side && side->IntExternal ? *side->IntExternal : FValue) = value;
    DoChanged();
}

void TIntProp::BindTo(int32_t* external) {
    // Unbinding when there is no side block does nothing, so clearing the binding never allocates
    // the block.
    if (external || SideIfMade()) Side().IntExternal = external;
}

void TIntProp::SetGetter(TGetter getter) {
    // As with BindTo, clearing the getter never allocates the side block.
    if (getter || SideIfMade()) Side().IntGetter = std::move(getter);
}

std::string TIntProp::GetDisplayValue() {
    // With propDocUnits the value is shown as thousandths; otherwise it is shown as a plain
    // integer.
    if (Style() & propDocUnits) return DocUnitsText(GetValue());
    return IntToStr(GetValue());
}

void TIntProp::SetDisplayValue(const std::string& text) {
    if (!(Style() & propDocUnits)) return TCustomProp::SetDisplayValue(text);
    int64_t value = DocUnitsFromText(text);
    // Example: "3000000" gives 3,000,000,000, which is above the int32 maximum, so it throws.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw EConvertError("'" + text + "' is out of range");
    SetValue(static_cast<int32_t>(value));
}

void TIntProp::SetPropValue(std::string_view propName, const TVariant& value) {
    if (!propName.empty()) return TCustomProp::SetPropValue(propName, value);
    SetValue(value.AsInteger());
}

TVariant TIntProp::GetPropValue(std::string_view propName) {
    if (!propName.empty()) return TCustomProp::GetPropValue(propName);
    return TVariant(GetValue());
}

TLongWordProp::TLongWordProp(TPropList* list, const std::string& name, uint8_t style)
    : TCustomProp(list, name, pkPlain, style) {}

std::string TLongWordProp::GetDisplayValue() {
    // Reads FValue directly; unlike TIntProp there is no getter or binding.
    if (Style() & propDocUnits) return DocUnitsText(FValue);
    return IntToStr(FValue);
}

void TLongWordProp::SetDisplayValue(const std::string& text) {
    if (!(Style() & propDocUnits)) return TCustomProp::SetDisplayValue(text);
    int64_t value = DocUnitsFromText(text);
    // Negative input, or input above the uint32 maximum, throws.
    if (value < 0 || value > std::numeric_limits<uint32_t>::max())
        throw EConvertError("'" + text + "' is out of range");
    SetValue(static_cast<uint32_t>(value));
}

void TLongWordProp::SetPropValue(std::string_view propName, const TVariant& value) {
    if (!propName.empty()) return TCustomProp::SetPropValue(propName, value);
    SetValue(value.AsLongWord());
}

TVariant TLongWordProp::GetPropValue(std::string_view propName) {
    if (!propName.empty()) return TCustomProp::GetPropValue(propName);
    return TVariant::LongWord(FValue);
}

// --- TStrProp ---

TStrProp::TStrProp(TPropList* list, const std::string& name, uint8_t style)
    : TCustomProp(list, name, pkPlain, style) {}

// A getter, when set, wins over the stored field.
std::string TStrProp::GetValue() const {
    const TPropSide* side = SideIfMade();
    return side && side->StrGetter ? side->StrGetter() : FValue;
}

void TStrProp::SetGetter(TGetter getter) {
    if (getter || SideIfMade()) Side().StrGetter = std::move(getter);
}

void TStrProp::SetValue(const std::string& value) {
    // The value is compared with what GetValue reports, which may come from the getter. It is
    // stored in FValue even when a getter hides it.
    if (GetValue() == value || IsReadOnly()) return;
    DoBeforeChanged();
    FValue = value;
    DoChanged();
}

std::string TStrProp::GetDisplayValue() {
    return GetValue();
}

void TStrProp::SetPropValue(std::string_view propName, const TVariant& value) {
    if (!propName.empty()) return TCustomProp::SetPropValue(propName, value);
    SetValue(value.AsString());
}

TVariant TStrProp::GetPropValue(std::string_view propName) {
    if (!propName.empty()) return TCustomProp::GetPropValue(propName);
    return TVariant(GetValue());
}

// --- TStrListProp ---

TStrListProp::TStrListProp(TPropList* list, const std::string& name, uint8_t style)
    : TCustomProp(list, name, pkStrList, style) {}

void TStrListProp::SetLines(std::vector<std::string> lines) {
    ChangeField(FLines, lines);
}

// Lines are joined with CR LF; an empty list gives an empty string.
std::string TStrListProp::Text() const {
    std::string text;
    for (size_t i = 0; i < FLines.size(); ++i) {
        if (i > 0) text += "\r\n";
        text += FLines[i];
    }
    return text;
}

// CR, LF and CR LF each end a line, and a newline at the very end adds no empty line. Example:
// "a\r\nb\nc" gives {a, b, c}, and "a\n\n" gives {"a", ""}.
void TStrListProp::SetText(std::string_view text) {
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find_first_of("\r\n", i);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(i));
            break;
        }
        lines.emplace_back(text.substr(i, end - i));
        i = end + 1;
        // A CR followed by LF counts as one line break, not two.
        if (text[end] == '\r' && i < text.size() && text[i] == '\n') ++i;
    }
    SetLines(std::move(lines));
}

// Lines are read as name=value split at the first '='. The name is matched ignoring case, lines
// without '=' are skipped, and the first match wins.
int TStrListProp::IndexOfName(std::string_view name) const {
    for (size_t i = 0; i < FLines.size(); ++i) {
        size_t eq = FLines[i].find('=');
        if (eq != std::string::npos && SameText(std::string_view(FLines[i]).substr(0, eq), name))
            return static_cast<int>(i);
    }
    return -1;
}

std::string TStrListProp::ValueByName(std::string_view name) const {
    int i = IndexOfName(name);
    if (i < 0) return {};
    // Everything after the first '=', so a value may itself contain '='. Gives an empty string
    // when the name is missing.
    return FLines[i].substr(FLines[i].find('=') + 1);
}

// The key is trimmed. An existing line keeps its own spelling of the key and gets the new value;
// otherwise a "key=value" line is appended. The whole list is replaced in one SetLines call.
void TStrListProp::SetValueByName(std::string_view name, const std::string& value) {
    std::string key = Trim(name);
    std::vector<std::string> lines = FLines;
    int i = IndexOfName(key);
    if (i < 0)
        lines.push_back(key + "=" + value);
    else
        lines[i] = lines[i].substr(0, lines[i].find('=') + 1) + value;
    SetLines(std::move(lines));
}

void TStrListProp::SetPropValue(std::string_view propName, const TVariant& value) {
    if (!propName.empty()) return TCustomProp::SetPropValue(propName, value);
    // An empty variant clears the lines, and other values that aren't arrays are ignored. A byte
    // array becomes one decimal line per byte, for example {7, 255} gives {"7", "255"}; other
    // arrays take each item's AsString.
    if (value.IsEmpty()) return SetLines({});
    if (!value.IsArray()) return;
    std::vector<std::string> lines;
    if (value.VarType() == (varArray | varByte)) {
        const std::vector<uint8_t>& bytes = value.ByteArray();
        for (uint8_t b : bytes)
            lines.push_back(IntToStr(b));
    } else {
        for (const TVariant& item : value.Items())
            lines.push_back(item.AsString());
    }
    SetLines(std::move(lines));
}

TVariant TStrListProp::GetPropValue(std::string_view propName) {
    if (!propName.empty()) return TCustomProp::GetPropValue(propName);
    // An empty list reads as an empty variant rather than an empty array, which SetPropValue turns
    // back into no lines.
    if (FLines.empty()) return TVariant();
    std::vector<TVariant> items;
    items.reserve(FLines.size());
    for (const std::string& line : FLines)
        items.emplace_back(line);
    return TVariant::Array(std::move(items));
}

// --- TDataProp ---

TDataProp::TDataProp(TPropList* list, const std::string& name, uint8_t style)
    : TCustomProp(list, name, pkData, style) {}

void TDataProp::SetPropValue(std::string_view propName, const TVariant& value) {
    if (!propName.empty()) return TCustomProp::SetPropValue(propName, value);
    // Takes only an empty variant or a byte array.
    if (!value.IsEmpty() && value.VarType() != (varArray | varByte)) return;
    const std::vector<uint8_t>& bytes = value.ByteArray();
    // The value is skipped when OnGetData reports the same bytes. Without OnGetData, every value
    // that gets this far counts as a change, and the notifications fire even when there is no
    // OnSetData.
    if ((OnGetData && OnGetData() == bytes) || IsReadOnly()) return;
    DoBeforeChanged();
    if (OnSetData) OnSetData(bytes);
    DoChanged();
}

TVariant TDataProp::GetPropValue(std::string_view propName) {
    if (!propName.empty()) return TCustomProp::GetPropValue(propName);
    if (!OnGetData) return TVariant();
    return TVariant::Bytes(OnGetData());
}

// --- TPropList ---

TPropList::TPropList(IPropControl* control)
    : FControl(control) {}

void TPropList::ReserveBlock(size_t bytes) {
    // The request is capped at 65535 bytes before it is rounded by BlockRoomFor. Only the first
    // request that leaves a nonzero size makes a block.
    bytes = BlockRoomFor(std::min<size_t>(bytes, UINT16_MAX));
    if (FBlock || bytes == 0) return;
    // The header is followed directly by its room in one allocation.
    FBlock.reset(new (::operator new(sizeof(TBlock) + bytes)) TBlock{uint32_t(bytes), 0});
}

void* TPropList::TakeBlockRoom(size_t size) {
    // Room is handed out in sequence after the header and is never given back. Returns null when
    // there is no block or it is too full.
    if (!FBlock || FBlock->Size - FBlock->Used < size) return nullptr;
    void* where = reinterpret_cast<char*>(FBlock.get() + 1) + FBlock->Used;
    FBlock->Used += uint32_t(size);
    return where;
}

TPropList::~TPropList() {
    // Every Apply currently running on this list is marked, so its restore step won't write into
    // the freed list.
    for (TResolveFrame* frame = FResolving; frame; frame = frame->Outer)
        frame->Alive = false;
    // Notify-link observers hear of the destruction before the properties are deleted.
    if (FSide && FSide->NotifyLink) FSide->NotifyLink->DestroyNotify();
    Clear();
}

// Makes the side block and then the link if either is missing.
TNotifyLink& TPropList::NotifyLink() {
    if (!FSide) FSide = std::make_unique<TSide>();
    if (!FSide->NotifyLink) FSide->NotifyLink = std::make_unique<TNotifyLink>(this);
    return *FSide->NotifyLink;
}

TPropListCallbacks& TPropList::Callbacks() {
    if (!FSide) FSide = std::make_unique<TSide>();
    return FSide->Callbacks;
}

namespace {

// Matched exactly, case included, here and in IsReservedInterned: "document" is reserved, and
// "Document" is not.
constexpr std::string_view kReservedNames[] = {"document", "clipboard", "library",   "object",
                                               "property", "end",       "vektbinary"};

// Every property a control makes is checked, and its name is interned: the interned copies of
// the reserved words settle it by address (the table keeps one copy per exact spelling, and
// the words compare with case).
bool IsReservedInterned(const std::string* interned) {
    // Built on the first call by interning each word, so later checks compare pointers only.
    static const auto reserved = [] {
        std::array<const std::string*, std::size(kReservedNames)> copies{};
        for (size_t i = 0; i < copies.size(); ++i)
            copies[i] = InternPropName(kReservedNames[i]);
        return copies;
    }();
    return std::find(reserved.begin(), reserved.end(), interned) != reserved.end();
}

} // namespace

bool TPropList::IsReservedName(std::string_view name) {
    for (std::string_view word : kReservedNames)
        if (name == word) return true;
    return false;
}

// The slots are kept sorted by CompareText, so partition_point finds the first slot whose name
// isn't below this one.
size_t TPropList::LowerBound(std::string_view name) const {
    auto below = [&](const TSlot& slot) { return CompareText(slot.Name(), name) < 0; };
    return static_cast<size_t>(std::partition_point(FItems.begin(), FItems.end(), below) -
                               FItems.begin());
}

const std::string* TPropList::TSlot::InternedName() const {
    // A slot that hasn't been made yet takes its name from its descriptor; a made slot takes it
    // from its property.
    if (const TLazyProp* lazy = Lazy()) return lazy->Name;
    return Prop()->FName;
}

const std::string& TPropList::TSlot::Name() const {
    return *InternedName();
}

// The same search with the interned order, which has to agree with CompareText for the slots to
// stay sorted either way.
size_t TPropList::LowerBound(const std::string* interned) const {
    auto below = [&](const TSlot& slot) {
        return CompareInterned(slot.InternedName(), interned) < 0;
    };
    return static_cast<size_t>(std::partition_point(FItems.begin(), FItems.end(), below) -
                               FItems.begin());
}

bool TPropList::IsNamedAt(size_t index, const std::string* interned) const {
    // Bounds-checked. Equal means the same name ignoring case, not only the same pointer.
    return index < FItems.size() && CompareInterned(FItems[index].InternedName(), interned) == 0;
}

namespace {

// The top of this thread's stack of layout scopes, linked through FOuter. Each scope pushes itself
// when constructed and pops when destroyed, so scopes have to end in the reverse order of their
// start.
thread_local TPropList::TLayoutScope* innermostLayoutScope = nullptr;

} // namespace

// Following starts only for a list that is still empty, because the recorded steps describe a list
// built from nothing.
TPropList::TLayoutScope::TLayoutScope(TPropList& list, TLayout& layout)
    : FList(list)
    , FLayout(layout)
    , FOuter(innermostLayoutScope)
    , FFollowing(list.FItems.empty()) {
    // A list made while another list of the same layout is being made would rewrite the steps
    // that one follows.
    for (TLayoutScope* outer = FOuter; outer; outer = outer->FOuter)
        if (&outer->FLayout == &layout) FFollowing = false;
    innermostLayoutScope = this;
}

TPropList::TLayoutScope::~TLayoutScope() {
    innermostLayoutScope = FOuter;
}

// Finds the innermost scope on this thread that is building this list; null when there is none.
TPropList::TLayoutScope* TPropList::LayoutScope() const {
    for (TLayoutScope* scope = innermostLayoutScope; scope; scope = scope->FOuter)
        if (&scope->FList == this) return scope;
    return nullptr;
}

size_t TPropList::SearchInsertionPoint(const std::string* interned, bool alreadyListed,
                                       bool& taken) {
    // Throws when the property already has an owner. Outside loading, it also throws when the name
    // is taken or reserved.
    size_t at = LowerBound(interned);
    taken = IsNamedAt(at, interned);
    if (alreadyListed || (!IsLoading() && (taken || IsReservedInterned(interned))))
        throw Exception(Format("Property %s already exist", interned->c_str()));
    // A second property of a name, accepted while loading, goes after the first one.
    if (taken)
        while (IsNamedAt(at, interned))
            ++at;
    return at;
}

// While following, each Add is matched against the layout's next recorded step, and a match reuses
// that step's position without any search. Example: a first build adds Width, then Align, both at
// 0; a second build in the same order reuses both. If it adds Height second, the search runs, and
// the steps after Width are replaced by Height at 0.
size_t TPropList::InsertionPoint(const std::string* interned, bool alreadyListed) {
    size_t at;
    TLayoutScope* scope = innermostLayoutScope ? LayoutScope() : nullptr;
    if (scope && scope->FFollowing) {
        // Following, the list holds what the layout's steps so far made: a step of the same
        // name lands where it did then, and is refused only for what does not depend on the
        // list (a second list, a reserved word outside loading).
        std::vector<TLayout::TStep>& steps = scope->FLayout.Steps;
        size_t step = scope->FStep;
        // A step whose name was taken always falls back to the full search, since a duplicate
        // needs the list-dependent checks.
        if (step < steps.size() && steps[step].Name == interned && !steps[step].Taken) {
            if (alreadyListed || (!IsLoading() && IsReservedInterned(interned)))
                throw Exception(Format("Property %s already exist", interned->c_str()));
            at = steps[step].At;
        } else {
            bool taken;
            at = SearchInsertionPoint(interned, alreadyListed, taken);
            if (step >= steps.size() || steps[step].Name != interned || steps[step].At != at ||
                steps[step].Taken != taken) {
                steps.resize(step);
                steps.push_back({interned, static_cast<uint32_t>(at), taken});
            }
        }
        ++scope->FStep;
    } else {
        bool taken;
        at = SearchInsertionPoint(interned, alreadyListed, taken);
    }
    // Room first: once the item holds the property, nothing may throw (a constructor that is
    // registering its object must not see it freed). The room grows by half, so a control's
    // dozen properties cost a handful of moves; Compact returns what is left over.
    if (FItems.size() == FItems.capacity())
        FItems.reserve(std::max<size_t>(4, FItems.size() + FItems.size() / 2));
    return at;
}

void TPropList::Add(TCustomProp* prop, const std::string& name) {
    // The property's interned pointer is reused when the spelling matches; either way the property
    // takes on the name it was added under.
    const std::string* interned = *prop->FName == name ? prop->FName : InternPropName(name);
    // A property that has a parent, or is already owned, is refused.
    size_t at = InsertionPoint(interned, prop->FOwner != 0);
    prop->FName = interned;
    // Can't reallocate, because InsertionPoint reserved the room.
    FItems.insert(FItems.begin() + static_cast<ptrdiff_t>(at), TSlot(prop));
    prop->SetList(this);
}

void TPropList::AddLazy(const TLazyProp& lazy) {
    // The slot keeps the descriptor's address, so the descriptor has to outlive the slot. Lazy
    // entries skip the already-owned check.
    size_t at = InsertionPoint(lazy.Name, false);
    FItems.insert(FItems.begin() + static_cast<ptrdiff_t>(at), TSlot(&lazy));
}

TCustomProp* TPropList::MakeAt(size_t index) {
    const TLazyProp* lazy = FItems[index].Lazy();
    if (!lazy) return FItems[index].Prop();
    // Making the property may add other properties and shift the indices, so the slot is looked up
    // again by its descriptor. If the slot is gone, the unique_ptr frees the new property before
    // the throw.
    std::unique_ptr<TCustomProp> prop(lazy->Make(*this, *lazy));
    // The maker may have added properties: find the slot again.
    for (TSlot& slot : FItems)
        if (slot.Lazy() == lazy) {
            prop->SetList(this);
            slot = TSlot(prop.get());
            return prop.release();
        }
    throw EBugCheckError("Lazy property " + *lazy->Name + " lost its slot");
}

TCustomProp* TPropList::Create(const TLazyProp& lazy) {
    // Searches only the run of slots that share the descriptor's name. It returns null once the
    // property has been made, since that slot no longer holds the descriptor.
    for (size_t at = LowerBound(lazy.Name); IsNamedAt(at, lazy.Name); ++at)
        if (FItems[at].Lazy() == &lazy) return MakeAt(at);
    return nullptr;
}

// Called from a property's destructor. Release gives up the slot's ownership without deleting, and
// any removal stops layout following, because the recorded positions no longer hold.
void TPropList::Detach(TCustomProp* prop) {
    int i = IndexOf(prop);
    if (i >= 0) {
        if (TLayoutScope* scope = LayoutScope()) scope->FFollowing = false;
        (void)FItems[i].Release(); // its destructor is running
        FItems.erase(FItems.begin() + i);
    }
    // Cleared even when the property wasn't found.
    prop->SetList(nullptr);
}

void TPropList::Delete(int index) {
    if (index < 0 || index >= Count())
        throw EListError(Format("List index out of bounds (%d)", index));
    if (TLayoutScope* scope = LayoutScope()) scope->FFollowing = false;
    // When Release yields no property, only the slot is removed.
    std::unique_ptr<TCustomProp> prop(FItems[index].Release());
    FItems.erase(FItems.begin() + index);
    if (!prop) return;
    prop->SetList(nullptr);
    prop.reset(); // out of the list first: its destructor need not look for itself
}

void TPropList::Clear() {
    // Deletes from the end, so no remaining slots have to shift.
    while (!FItems.empty())
        Delete(Count() - 1);
}

TCustomProp* TPropList::Props(int index) {
    // The index isn't checked, and a lazy slot is made on access.
    return MakeAt(static_cast<size_t>(index));
}

int TPropList::IndexOf(const TCustomProp* prop) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Prop() == prop && prop) return static_cast<int>(i);
    return -1;
}

// Case-insensitive; returns the first of any same-name run, making it if needed.
TCustomProp* TPropList::ByName(std::string_view name) {
    size_t at = LowerBound(name);
    if (at < FItems.size() && SameText(FItems[at].Name(), name)) return MakeAt(at);
    return nullptr;
}

// The hint is the index just after the previous find. Example: a hint of 5 checks slots 5 to 12; a
// match at 7 returns that slot and sets the hint to 8. On a miss, the binary search sets the hint
// to its position plus one, whether or not anything was found.
TCustomProp* TPropList::ByNameFrom(std::string_view name, size_t& hint) {
    // A control leaves only a few properties unwritten between two it writes.
    constexpr size_t kLookAhead = 8;
    size_t end = std::min(FItems.size(), hint + kLookAhead);
    for (size_t at = hint; at < end; ++at) {
        if (!SameText(FItems[at].Name(), name)) continue;
        // A second property of a name is found through the first one only.
        if (at > 0 && SameText(FItems[at - 1].Name(), name)) break;
        hint = at + 1;
        return MakeAt(at);
    }
    size_t at = LowerBound(name);
    hint = at + 1;
    if (at < FItems.size() && SameText(FItems[at].Name(), name)) return MakeAt(at);
    return nullptr;
}

bool TPropList::IsReadOnly(const TCustomProp& prop) {
    // Undo and redo read values back into properties: read-only ones must take them too.
    if (IsLoading() && FHistory && FHistory->IsRestoring()) return false;
    // Any propReadOnly bit on the property or a parent makes it read-only before the handlers are
    // asked.
    for (const TCustomProp* p = &prop; p; p = p->ParentProp())
        if (p->Style() & propReadOnly) return true;
    bool readOnly = false;
    // The events, then the callback, each see the value so far and may change it.
    if (FEvents) FEvents->PropReadOnly(const_cast<TCustomProp&>(prop), readOnly);
    if (FSide && FSide->Callbacks.OnPropReadOnly)
        FSide->Callbacks.OnPropReadOnly(const_cast<TCustomProp&>(prop), readOnly);
    return readOnly;
}

bool TPropList::IsStored(TCustomProp& prop, std::string_view subPropName) {
    // A whole property starts out stored. A sub-property starts from its own stored test, and the
    // handlers may then override it.
    bool stored = subPropName.empty() ? true : prop.IsSubPropStored(subPropName);
    if (FEvents) FEvents->PropStored(prop, subPropName, stored);
    if (FSide && FSide->Callbacks.OnPropStored)
        FSide->Callbacks.OnPropStored(prop, subPropName, stored);
    return stored;
}

// Loading calls nest and are counted, and starting saving while loading throws, and the reverse.
// Example: BeginLoading twice and EndMode once still leaves Loading.
void TPropList::BeginLoading() {
    if (FMode == TMode::Saving) throw Exception("Can't switch to loading mode");
    FMode = TMode::Loading;
    ++FModeCount;
}

void TPropList::BeginSaving() {
    if (FMode == TMode::Loading) throw Exception("Can't switch to saving mode");
    FMode = TMode::Saving;
    ++FModeCount;
}

void TPropList::EndMode() {
    // An extra EndMode at a count of zero is ignored.
    if (FModeCount > 0 && --FModeCount == 0) FMode = TMode::None;
}

void TPropList::PropBeforeChanged(TCustomProp& prop) {
    // Skipped when the property, or its root, suppresses history. The handlers hear of the action
    // class before it is recorded, and nothing is recorded when the class is null.
    if (FHistory && !prop.SuppressHistory && !prop.RootProp().SuppressHistory) {
        const THistoryActionClass* actionClass = FHistory->PropChangeActionClass();
        if (FEvents) FEvents->PropHistoryAction(prop, actionClass);
        if (FSide && FSide->Callbacks.OnPropHistoryAction)
            FSide->Callbacks.OnPropHistoryAction(prop, actionClass);
        // A sub-object's value lives in its top-level property; that is what undo restores.
        if (actionClass) FHistory->RecordPropAction(actionClass, prop.RootProp());
    }
    if (FEvents) FEvents->PropBeforeChanged(prop);
    if (!FSide) return;
    // A handler may set the callbacks or free this list: read the side block each time.
    if (FSide->Callbacks.OnPropBeforeChanged) FSide->Callbacks.OnPropBeforeChanged(prop);
    if (FSide->NotifyLink) FSide->NotifyLink->PropNotify(&prop, true);
}

void TPropList::PropChanged(TCustomProp& prop) {
    // The events hear PropChangedFirst before PropChanged; then come the callback and the notify
    // link.
    if (FEvents) {
        FEvents->PropChangedFirst(prop);
        FEvents->PropChanged(prop);
    }
    // The side block is read again for each step, as in PropBeforeChanged.
    if (!FSide) return;
    if (FSide->Callbacks.OnPropChanged) FSide->Callbacks.OnPropChanged(prop);
    if (FSide->NotifyLink) FSide->NotifyLink->PropNotify(&prop, false);
}

// --- TPropRefList ---

TPropRefList::TPropRefList() {
    LiveQueues().push_back(this);
}

TPropRefList::~TPropRefList() {
    // Clearing first gives back each property's queued count before the queue leaves the registry.
    Clear();
    std::vector<TPropRefList*>& queues = LiveQueues();
    queues.erase(std::remove(queues.begin(), queues.end(), this), queues.end());
}

// The sub-property name is cut to 255 characters. The property's count stops at 255, and a count
// stuck there is never decreased, so that property will always scan the queues when it is
// destroyed.
void TPropRefList::Add(TCustomProp& prop, std::string_view subPropName, const TVariant& value) {
    constexpr size_t MaxSubPropName = 255;
    FEntries.push_back({&prop, std::string(subPropName.substr(0, MaxSubPropName)), value});
    if (prop.FQueuedCount != std::numeric_limits<uint8_t>::max()) ++prop.FQueuedCount;
    ++FLive;
}

int TPropRefList::Count() const {
    // Counts the live entries; dropped ones stay in FEntries as null holes until Apply or Clear.
    return FLive;
}

void TPropRefList::Unqueue(TCustomProp& prop) {
    if (prop.FQueuedCount != std::numeric_limits<uint8_t>::max()) --prop.FQueuedCount;
}

// Leaves the entry in place with a null property, so a loop over FEntries stays valid while a
// property removes itself from the queue.
void TPropRefList::Drop(TEntry& entry) {
    if (entry.Prop) {
        Unqueue(*entry.Prop);
        entry.Prop = nullptr;
        --FLive;
    }
}

void TPropRefList::Remove(TCustomProp& prop) {
    for (TEntry& e : FEntries)
        if (e.Prop == &prop) Drop(e);
}

void TPropRefList::Clear() {
    for (TEntry& e : FEntries)
        Drop(e);
    FEntries.clear();
}

// Entries are applied last-added first. Each one is taken out and unqueued before it is assigned,
// so a property destroyed during its assignment finds nothing of it to remove.
void TPropRefList::Apply() {
    while (!FEntries.empty()) {
        TEntry entry = std::move(FEntries.back());
        FEntries.pop_back();
        if (!entry.Prop) continue;
        TCustomProp* prop = entry.Prop;
        Unqueue(*prop);
        --FLive;
        TPropList* list = prop->OwnerList();
        // A property with no list is assigned directly, without a frame.
        if (!list) {
            prop->SetPropValue(entry.SubPropName, entry.Value);
            continue;
        }
        // Links this queue into the list's chain of resolving frames for this one assignment. The
        // list's destructor clears Alive, so restore leaves a freed list alone.
        TPropList::TResolveFrame frame{this, list->FResolving};
        auto restore = [&] {
            if (frame.Alive) list->FResolving = frame.Outer;
        };
        list->FResolving = &frame;
        try {
            prop->SetPropValue(entry.SubPropName, entry.Value);
        } catch (...) {
            restore();
            // Entries not yet applied stay queued, and the id maps are kept.
            throw;
        }
        restore();
    }
    ClearIds();
}

void TPropRefList::MapId(uint32_t documentId, uint32_t newId) {
    // emplace keeps the first mapping for an id; a later MapId for the same id is ignored.
    FIdMap.emplace(documentId, newId);
}

// Kept ids pass through unchanged, mapped ids translate, and unknown ids pass through. Example:
// after MapId(5, 9), 5 gives 9 and 6 gives 6.
uint32_t TPropRefList::TranslateId(uint32_t documentId) const {
    if (FKept.IsUsed(documentId)) return documentId;
    auto it = FIdMap.find(documentId);
    return it == FIdMap.end() ? documentId : it->second;
}

void TPropRefList::ClearIds() {
    // Called at the end of a full Apply, so the mappings last only for one round of assignments.
    FKept.Clear();
    FIdMap.clear();
}
