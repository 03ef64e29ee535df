#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/InstanceLock.h"

namespace fs = std::filesystem;

// A lock's name carries the session's id, which comes from the environment: whatever it holds,
// the lock stays a file in the lock folder. A name that would be a path out of it (or the
// folder itself) is refused: no file is made, nothing is held and nothing is waited for.
TEST(InstanceLock, ANameThatIsAPathNamesNoLock) {
    std::string pattern = (fs::temp_directory_path() / "gclockXXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const fs::path folder = dir / "run";
    fs::create_directories(folder);

    const char* const names[] = {
        "", ".", "..", "../VMGuardConsole1", "VMGuardConsole/..", "/tmp/VMGuardConsole1"};
    for (const char* name : names) {
        SCOPED_TRACE(std::string("name \"") + name + "\"");
        TFileInstanceLocks locks(folder.string());
        std::string error;
        EXPECT_EQ(locks.Acquire(name, error), IInstanceLocks::TAcquire::Failed);
        EXPECT_EQ(error, std::string("not a name of an instance lock: \"") + name + "\"");
        EXPECT_FALSE(locks.IsHeld(name));
        locks.WaitReleased(name); // returns at once
        EXPECT_EQ(locks.PathOf(name), "");
    }
    EXPECT_FALSE(fs::exists(dir / "VMGuardConsole1"));
    EXPECT_TRUE(fs::is_empty(folder));

    // Session ids of letters and digits are names like any other, one lock each.
    TFileInstanceLocks first(folder.string()), second(folder.string());
    std::string error;
    EXPECT_EQ(first.Acquire("VMGuardConsolec1", error), IInstanceLocks::TAcquire::Acquired);
    EXPECT_EQ(second.Acquire("VMGuardConsolec2", error), IInstanceLocks::TAcquire::Acquired);
    EXPECT_EQ(second.Acquire("VMGuardConsolec1", error), IInstanceLocks::TAcquire::HeldElsewhere);
    EXPECT_EQ(first.PathOf("VMGuardConsolec1"), (folder / "VMGuardConsolec1").string());
    fs::remove_all(dir);
}
