#pragma once

#include <exception>

// One begin/end bracket held for a scope: the constructor calls begin on the object, leaving the
// scope calls end, however it is left.
//
//     TUpdateScope update(*this, &TCustomSysObject::BeginUpdate, &TCustomSysObject::EndUpdate);
//
// On the normal way out, an error that end raises (a change handler's, say) propagates as it
// would from a plain call. While an error is already propagating, end still runs but its own
// error is dropped: the caller hears the first failure, not the bracket's.
template <class T, class TBegin, class TEnd>
class [[nodiscard]] TUpdateScope {
public:
    TUpdateScope(T& object, TBegin begin, TEnd end)
        : FObject(object)
        , FEnd(end)
        , FUncaught(std::uncaught_exceptions()) {
        (FObject.*begin)();
    }
    ~TUpdateScope() noexcept(false) {
        if (std::uncaught_exceptions() > FUncaught) {
            try {
                (FObject.*FEnd)();
            } catch (...) {}
            return;
        }
        (FObject.*FEnd)();
    }
    TUpdateScope(const TUpdateScope&) = delete;
    TUpdateScope& operator=(const TUpdateScope&) = delete;

private:
    T& FObject;
    TEnd FEnd;
    int FUncaught;
};

// Raises a flag for a scope and puts back what it was, so nested scopes and errors leave it right.
class [[nodiscard]] TFlagScope {
public:
    explicit TFlagScope(bool& flag)
        : FFlag(flag)
        , FSaved(flag) {
        FFlag = true;
    }
    ~TFlagScope() { FFlag = FSaved; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& FFlag;
    bool FSaved;
};

// Sets a value for a scope and puts back what it was, also after an error.
template <class T>
class [[nodiscard]] TValueScope {
public:
    TValueScope(T& value, T scoped)
        : FValue(value)
        , FSaved(value) {
        FValue = scoped;
    }
    ~TValueScope() { FValue = FSaved; }
    TValueScope(const TValueScope&) = delete;
    TValueScope& operator=(const TValueScope&) = delete;

private:
    T& FValue;
    T FSaved;
};
