#pragma once

// Integers read from the tools' JSON files (site files, scenario files, object fields). Only a
// JSON integer inside the target's range is taken: a floating value is refused even when it is
// whole, since converting one that does not fit is undefined and rounding one would play
// something other than what the file says; an integer out of range is refused rather than cut
// down to the target's width.

#include <cstdint>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

enum class TJsonIntegerFault { None, NotAnInteger, TooSmall, TooLarge };

template <class T>
TJsonIntegerFault ReadJsonInteger(const nlohmann::ordered_json& value, T& out,
                                  T min = std::numeric_limits<T>::min(),
                                  T max = std::numeric_limits<T>::max()) {
    auto check = [&](auto n) {
        if (std::cmp_less(n, min)) return TJsonIntegerFault::TooSmall;
        if (std::cmp_greater(n, max)) return TJsonIntegerFault::TooLarge;
        out = static_cast<T>(n);
        return TJsonIntegerFault::None;
    };
    if (!value.is_number_integer()) return TJsonIntegerFault::NotAnInteger;
    if (value.is_number_unsigned()) return check(value.get<uint64_t>());
    return check(value.get<int64_t>());
}
