#pragma once

// Builders of published rows for the complex property classes. Each row names its field by a
// member pointer, so the row is the one place that says name, type, default, stored rule and
// where the value lives.

#include <functional>
#include <memory>
#include <string>

#include "vekt/VektProps.h"

// What a property holds only when it is used, out of line so that the many properties that
// never use it pay one pointer.
struct TPropSide {
    std::unique_ptr<TNotifyLink> NotifyLink;
    // TIntProp: the variable its value lives in, or the getter that computes it.
    int32_t* IntExternal = nullptr;
    std::function<int32_t()> IntGetter;
    // TStrProp: the getter that computes its value.
    std::function<std::string()> StrGetter;
};

namespace VektPropRows {

using TNames = std::vector<std::string>;
using TStoredRule = bool (*)(const TCustomProp& prop);

// An ordinal field whose default value is not written.
template <auto Member>
TSubPropInfo Ordinal(const char* name, TSubPropType type, int64_t defaultValue,
                     const TNames* names = nullptr) {
    using F = TSubPropField<Member>;
    TSubPropInfo row{name, type, names, true, defaultValue};
    row.OrdinalGet = &F::GetOrdinal;
    row.OrdinalStore = &F::StoreOrdinal;
    return row;
}

// The same row with a default value that is not written.
inline TSubPropInfo Defaulted(TSubPropInfo row, int64_t defaultValue) {
    row.HasDefault = true;
    row.Default = defaultValue;
    return row;
}

// An ordinal or string field written whatever its value (strings: unless empty), unless the
// stored rule says otherwise.
template <auto Member>
TSubPropInfo NoDefault(const char* name, TSubPropType type, TStoredRule stored = nullptr) {
    using F = TSubPropField<Member>;
    TSubPropInfo row{name, type};
    if constexpr (F::IsString) {
        row.StringGet = &F::GetString;
        row.StringStore = &F::StoreString;
    } else {
        row.OrdinalGet = &F::GetOrdinal;
        row.OrdinalStore = &F::StoreOrdinal;
    }
    row.Stored = stored;
    return row;
}

// An ordinal value the class computes; without a store it is fixed.
inline TSubPropInfo Computed(const char* name, TSubPropType type,
                             int64_t (*get)(const TCustomProp&),
                             void (*store)(TCustomProp&, int64_t), TStoredRule stored = nullptr) {
    TSubPropInfo row{name, type};
    row.OrdinalGet = get;
    row.OrdinalStore = store;
    row.Stored = stored;
    return row;
}

// A Data row: the class answers GetData and SetData.
inline TSubPropInfo DataRow(const char* name, TStoredRule stored) {
    TSubPropInfo row{name, TSubPropType::Data};
    row.Stored = stored;
    return row;
}

inline bool NeverStored(const TCustomProp&) {
    return false;
}

} // namespace VektPropRows
