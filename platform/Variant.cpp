/*
 * Builds tagged values and converts them between types. Each factory sets a type code and puts the
 * payload in one slot of the variant: every ordinal type and the scaled currency share the 64-bit
 * integer slot, floats and dates the double slot, texts the string slot, and arrays one of the two
 * vector slots. Every conversion switches on the type code and reads the slot that code implies.
 * Any type it cannot handle goes to CastError, which throws EVariantError naming both types.
 */
#include "platform/Variant.h"

#include <cmath>
#include <limits>

#include "platform/SysUtils.h"

TVariant TVariant::Int(uint16_t type, int64_t value) {
    TVariant v;
    v.FType = type;
    v.FValue = value;
    return v;
}

TVariant TVariant::Float(uint16_t type, double value) {
    TVariant v;
    v.FType = type;
    v.FValue = value;
    return v;
}

TVariant TVariant::Currency(double value) {
    // Rounds to the nearest ten-thousandth, half away from zero, so 1.23456 becomes 12345.6 and is
    // stored as 12346.
    return CurrencyScaled(static_cast<int64_t>(std::llround(value * 10000.0)));
}

TVariant TVariant::OleStr(std::string value) {
    TVariant v(std::move(value));
    // Built through the string constructor, which tags it varString, then retagged so the payload
    // slot stays the same.
    v.FType = varOleStr;
    return v;
}

TVariant TVariant::Array(std::vector<TVariant> items) {
    TVariant v;
    // Arrays of values carry varArray with the element code varVariant, which TypeName shows as
    // "Array Variant".
    v.FType = varArray | varVariant;
    v.FValue = std::move(items);
    return v;
}

TVariant TVariant::Bytes(std::vector<uint8_t> bytes) {
    TVariant v;
    v.FType = varArray | varByte;
    v.FValue = std::move(bytes);
    return v;
}

// The payload stays monostate. Every conversion except on varEmpty therefore reaches CastError for
// such a value.
TVariant TVariant::OfType(uint16_t type) {
    TVariant v;
    v.FType = type;
    return v;
}

// Lists the codes whose payload is a plain integer in the int64 slot. Currency is left out because
// its slot holds the value times 10000.
bool TVariant::IsOrdinal() const {
    switch (FType) {
    case varSmallint:
    case varInteger:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64: return true;
    default: return false;
    }
}

// Currency counts as a float here although its payload sits in the int64 slot, so this test cannot
// choose which slot to read.
bool TVariant::IsFloat() const {
    return FType == varSingle || FType == varDouble || FType == varCurrency || FType == varDate;
}

// The flag bits are masked off first and added back as prefixes, Array and then ByRef in front of
// it, so varByRef | varArray | varInteger gives "ByRef Array Integer". An unlisted code such as
// 0x48 gives "$0048".
std::string TVariant::TypeName(uint16_t type) {
    std::string base;
    switch (type & varTypeMask) {
    case varEmpty: base = "Empty"; break;
    case varNull: base = "Null"; break;
    case varSmallint: base = "SmallInt"; break;
    case varInteger: base = "Integer"; break;
    case varSingle: base = "Single"; break;
    case varDouble: base = "Double"; break;
    case varCurrency: base = "Currency"; break;
    case varDate: base = "Date"; break;
    case varOleStr: base = "OleStr"; break;
    case varDispatch: base = "Dispatch"; break;
    case varError: base = "Error"; break;
    case varBoolean: base = "Boolean"; break;
    case varVariant: base = "Variant"; break;
    case varUnknown: base = "Unknown"; break;
    case varShortInt: base = "ShortInt"; break;
    case varByte: base = "Byte"; break;
    case varWord: base = "Word"; break;
    case varLongWord: base = "LongWord"; break;
    case varInt64: base = "Int64"; break;
    case varUInt64: base = "UInt64"; break;
    case varString: base = "String"; break;
    case varAny: base = "Any"; break;
    default: base = Format("$%04X", type & varTypeMask); break;
    }
    if (type & varArray) base = "Array " + base;
    if (type & varByRef) base = "ByRef " + base;
    return base;
}

void TVariant::CastError(uint16_t to) const {
    throw EVariantError("Could not convert variant of type (" + TypeName(FType) + ") into type (" +
                        TypeName(to) + ")");
}

// Empty reads as 0, while Null and other payload-less codes throw. Currency is divided back and
// rounded half away from zero, so a stored 25000 gives 3. Texts must parse as whole integers.
int64_t TVariant::AsInt64() const {
    if (IsOrdinal()) return std::get<int64_t>(FValue);
    switch (FType) {
    case varEmpty: return 0;
    case varCurrency: return std::llround(static_cast<double>(std::get<int64_t>(FValue)) / 10000.0);
    case varSingle:
    case varDouble:
    case varDate: {
        double d = std::get<double>(FValue);
        // Doubles at or beyond ±9.2233720368547758e18, which is 2^63, and NaN or infinities cannot
        // be held in int64 and are refused before rounding.
        if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18)
            CastError(varInt64);
        return std::llround(d);
    }
    case varString:
    case varOleStr: {
        int64_t value;
        if (!TryStrToInt64(std::get<std::string>(FValue), value)) CastError(varInt64);
        return value;
    }
    // CastError never returns, so no value is needed after the switch.
    default: CastError(varInt64);
    }
}

// The range check happens after the wrap, so 3000000000 becomes -1294967296, and only values below
// the int32 minimum are refused, for example -3000000000.
int32_t TVariant::AsInteger() const {
    int64_t value = AsInt64();
    // Unsigned 32-bit values wrap into the signed range, as colour values need.
    if (FType == varLongWord || (value > std::numeric_limits<int32_t>::max() &&
                                 value <= std::numeric_limits<uint32_t>::max()))
        return static_cast<int32_t>(static_cast<uint32_t>(value));
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        CastError(varInteger);
    return static_cast<int32_t>(value);
}

uint32_t TVariant::AsLongWord() const {
    int64_t value = AsInt64();
    // The accepted range runs from -2147483648 to 4294967295. Negatives wrap in the cast, so -1
    // gives 4294967295.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<uint32_t>::max())
        CastError(varLongWord);
    return static_cast<uint32_t>(value);
}

// Currency is divided exactly once, so a stored 12345 gives 1.2345. Empty gives 0.0, and other
// payload-less codes throw.
double TVariant::AsDouble() const {
    if (IsOrdinal()) return static_cast<double>(std::get<int64_t>(FValue));
    switch (FType) {
    case varEmpty: return 0.0;
    case varCurrency: return static_cast<double>(std::get<int64_t>(FValue)) / 10000.0;
    case varSingle:
    case varDouble:
    case varDate: return std::get<double>(FValue);
    case varString:
    case varOleStr: {
        // Texts carry "." whatever the process locale says.
        double value;
        if (!TryStrToFloatDot(std::get<std::string>(FValue), value)) CastError(varDouble);
        return value;
    }
    default: CastError(varDouble);
    }
}

int64_t TVariant::CurrencyValueScaled() const {
    // Only a true currency value is exact. Every other type goes through AsDouble and is rounded,
    // so Double 2.5 gives 25000.
    if (FType == varCurrency) return std::get<int64_t>(FValue);
    return static_cast<int64_t>(std::llround(AsDouble() * 10000.0));
}

// Any nonzero number is true. Texts must be accepted by TryStrToBool, or the call throws.
bool TVariant::AsBoolean() const {
    if (IsOrdinal()) return std::get<int64_t>(FValue) != 0;
    switch (FType) {
    case varEmpty: return false;
    case varCurrency: return std::get<int64_t>(FValue) != 0;
    case varSingle:
    case varDouble:
    case varDate: return std::get<double>(FValue) != 0.0;
    case varString:
    case varOleStr: {
        bool value;
        if (!TryStrToBool(std::get<std::string>(FValue), value)) CastError(varBoolean);
        return value;
    }
    default: CastError(varBoolean);
    }
}

std::string TVariant::AsString() const {
    switch (FType) {
    case varEmpty: return "";
    // Boolean is tested before the ordinal fallback so it reads as a word and not as 1 or 0.
    case varBoolean: return std::get<int64_t>(FValue) ? "True" : "False";
    // The slot is reread as unsigned, so a UInt64 above 2^63 prints as its true value and not as a
    // negative number.
    case varUInt64: return std::to_string(static_cast<uint64_t>(std::get<int64_t>(FValue)));
    case varCurrency:
        return FloatToStrDot(static_cast<double>(std::get<int64_t>(FValue)) / 10000.0);
    case varSingle:
    case varDouble:
    case varDate: return FloatToStrDot(std::get<double>(FValue));
    case varString:
    case varOleStr: return std::get<std::string>(FValue);
    default:
        // The remaining ordinals print as signed decimals. Null, arrays and payload-less codes
        // throw.
        if (IsOrdinal()) return std::to_string(std::get<int64_t>(FValue));
        CastError(varString);
    }
}

// Any value without an item vector, scalars included, gets a shared static empty vector, so
// callers can iterate without testing IsArray. The reference stays valid only while this value is
// unchanged.
const std::vector<TVariant>& TVariant::Items() const {
    if (auto items = std::get_if<std::vector<TVariant>>(&FValue)) return *items;
    static const std::vector<TVariant> none;
    return none;
}

// Works like Items for the byte payload, so a value that is not a byte array reads as zero bytes.
const std::vector<uint8_t>& TVariant::ByteArray() const {
    if (auto bytes = std::get_if<std::vector<uint8_t>>(&FValue)) return *bytes;
    static const std::vector<uint8_t> none;
    return none;
}
