#pragma once

// An overload set of lambdas for std::visit over a TCanvasCall. Give it one lambda per kind
// (or one constrained to a family of kinds), never an unconstrained catch-all, so that a new
// kind fails to compile until every visit handles it.
template <typename... Fs>
struct TOverload : Fs... {
    using Fs::operator()...;
};
template <typename... Fs>
TOverload(Fs...) -> TOverload<Fs...>;
