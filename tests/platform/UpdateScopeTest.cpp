/*
 * Checks that TUpdateScope calls the begin member when constructed and the end member exactly once
 * when the scope is left, whether normally or by an exception. An error from the end member on the
 * normal way out reaches the caller. When the body has already thrown, the body's error is the one
 * heard.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/UpdateScope.h"

namespace {

// A bracket whose end can be told to fail, as a change handler may make it.
struct TBracketed {
    // Depth counts open brackets and Ends counts calls to End, so a missing or doubled end would
    // show.
    int Depth = 0;
    int Ends = 0;
    bool EndFails = false;
    void Begin() { ++Depth; }
    int End() {
        // The bracket is closed before the throw, so Depth returns to 0 even when End fails.
        --Depth;
        ++Ends;
        if (EndFails) throw std::runtime_error("end failed");
        return Depth;
    }
};

using TScope = TUpdateScope<TBracketed, void (TBracketed::*)(), int (TBracketed::*)()>;

} // namespace

TEST(UpdateScope, EndsTheBracketHoweverTheScopeIsLeftAndKeepsTheFirstError) {
    struct TCase {
        const char* Name;
        bool BodyFails;
        bool EndFails;
        const char* Error; // what the caller hears; nullptr: nothing
    } cases[] = {
        {"normal exit", false, false, nullptr},
        {"the body fails", true, false, "body failed"},
        {"the end fails on the normal way out", false, true, "end failed"},
        {"both fail: the body's error wins", true, true, "body failed"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TBracketed object;
        object.EndFails = c.EndFails;
        std::string heard;
        try {
            TScope scope(object, &TBracketed::Begin, &TBracketed::End);
            EXPECT_EQ(object.Depth, 1);
            if (c.BodyFails) throw std::runtime_error("body failed");
        } catch (const std::exception& e) {
            heard = e.what();
        }
        // In all four cases the bracket is closed and End runs exactly once.
        EXPECT_EQ(heard, c.Error ? c.Error : "");
        EXPECT_EQ(object.Depth, 0);
        EXPECT_EQ(object.Ends, 1);
    }
}
