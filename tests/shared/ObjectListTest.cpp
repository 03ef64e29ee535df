/*
 * Tests for TSysObjectList, which owns objects, looks them up by id and passes their change, state
 * and destruction notifications to list-level handlers. The first test follows one object through
 * edits, an update block, removal, re-adding and deletion, and checks the events the list hears at
 * each stage. The second test checks how class handlers match an object's class, either exactly or
 * by inheritance. The third covers failed loads and clones that borrow the list as their owner
 * without joining it. The last test runs 3000 random changes across two lists and, after each one,
 * compares FindById with a plain scan of the list.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Shared/Source/MonCommon.h"
#include "SysObjectTestUtil.h"

namespace {

using Obj = TCustomSysObject;

// A descendant of TSysService with no members of its own, so that a class handler can tell it
// apart from a plain service.
class TSpecialService : public TSysService {
public:
    using TSysService::TSysService;
};

// Logs every event of a list as "<event>:<id>:<code>".
struct TListLog {
    // Events in arrival order, separated by single spaces and with no leading space, so tests can
    // compare the whole string at once.
    std::string text;
    void Add(const std::string& item) { text += (text.empty() ? "" : " ") + item; }
    // Attach overwrites the list's four handlers, and each one captures this. The log therefore
    // receives only the events raised after Attach runs.
    void Attach(TSysObjectList& list) {
        list.OnBeforeChange = [this](TSysObjectList&, Obj& o, uint8_t code) {
            Add("before:" + std::to_string(o.Id()) + ":" + std::to_string(code));
        };
        list.OnChange = [this](TSysObjectList&, Obj& o, uint8_t code) {
            Add("change:" + std::to_string(o.Id()) + ":" + std::to_string(code));
        };
        list.OnStateChanging = [this](TSysObjectList&, Obj& o) {
            Add("stating:" + std::to_string(o.Id()));
        };
        list.OnStateChanged = [this](TSysObjectList&, Obj& o) {
            Add("stated:" + std::to_string(o.Id()));
        };
    }
};

// Sets the id before adding, so the list indexes the object under that id from the start. Returns
// the raw pointer; the list owns the object.
template <class T = TSysService>
TCustomSysObject* AddNew(TSysObjectList& list, int32_t id) {
    auto object = Obj::Create<T>();
    object->SetId(id);
    return list.Add(std::move(object));
}

} // namespace

TEST(SysObjectList, KeepsObjectsByIdAndRoutesTheirNotifications) {
    TListLog log; // the events outlive the list, which traces its lock while it is freed
    std::string traced;
    // Each tag is followed by ';' so that find matches a whole tag and not the start of a longer
    // one.
    TSysObjectList list;
    list.OnLockTrace = [&](const char* tag) { traced += std::string(tag) + ";"; };
    // Both adds happen before Attach, so their events never reach the log.
    auto* a = static_cast<TSysService*>(AddNew(list, 10));
    AddNew(list, 20);
    log.Attach(list);

    EXPECT_EQ(list.FindById(20)->Id(), 20);
    EXPECT_EQ(list.FindById(30), nullptr);
    EXPECT_EQ(a->Owner(), &list);

    // SetName reaches the list as a before/change pair with codes 0 and 1. SetStatusCode reaches
    // it only through the state events.
    a->SetName("x");
    a->SetStatusCode(7);
    EXPECT_EQ(log.text, "before:10:0 change:10:1 stating:10 stated:10");

    log.text.clear();
    // Even after EndUpdate the log stays empty: changes made inside the block are not replayed to
    // the list's handlers.
    list.BeginUpdate();
    a->SetName("y");
    list.EndUpdate();
    EXPECT_EQ(log.text, "") << "an updating list hears nothing";

    // Destruction: 5 to the object's handlers and the list, it leaves, 6 to both, then 2.
    log.text.clear();
    // Remove hands ownership back to the caller and clears the object's owner, but the object
    // itself stays alive.
    std::unique_ptr<TCustomSysObject> taken = list.Remove(a);
    EXPECT_EQ(taken.get(), a);
    EXPECT_EQ(a->Owner(), nullptr);
    EXPECT_EQ(list.Count(), 1);
    // A second Remove of the same object returns null and is traced as "Remove/NotFound".
    EXPECT_EQ(list.Remove(a), nullptr);
    EXPECT_NE(traced.find("TSysObjectList.Remove/NotFound;"), std::string::npos);
    EXPECT_NE(traced.find("TSysObjectList.FindById;"), std::string::npos);
    // The object goes back in, so the delete below has to take it out of the list through its own
    // destruction.
    list.Add(std::move(taken));

    // The recorder is attached to the object's own handlers. Code 2 shows up only here, never in
    // the list log.
    TNotifyRecorder recorder(*a);
    delete a;
    EXPECT_EQ(recorder.Take(), "c5 c6 c2");
    EXPECT_EQ(log.text, "before:10:5 change:10:6");
    // Count drops from 2 to 1 and id 10 can no longer be found, so the dying object has left both
    // the list and its index.
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.FindById(10), nullptr);
}

TEST(SysObjectList, ClassHandlersMatchExactlyOrByInheritanceAsRegistered) {
    struct Case {
        const char* name;
        bool exactServiceHandler;
        std::string expected;
    } cases[] = {
        {"handler for services and descendants", false, "service:1 service:2"},
        {"exact handler for services", true, "service:1 special:2"},
    };
    for (const Case& c : cases) {
        std::string log;
        TSysObjectList list;
        // Builds a handler that logs "<name>:<id>" for SysChanged only. Removal codes therefore
        // leave the log untouched, as the check after Clear relies on.
        auto handler = [&log](const char* name) {
            return [&log, name](TSysObjectList&, Obj& o, uint8_t code) {
                if (code == SysChanged)
                    log +=
                        (log.empty() ? "" : " ") + std::string(name) + ":" + std::to_string(o.Id());
            };
        };
        // The second argument is true in the first case, so the service handler also matches
        // descendants. The expected log shows object 2 then reaches only the service handler, not
        // the special one.
        list.RegisterClassHandler<TSysService>(handler("service"), !c.exactServiceHandler);
        list.RegisterClassHandler<TSpecialService>(handler("special"));
        AddNew(list, 1)->SetName("a");
        AddNew<TSpecialService>(list, 2)->SetName("b");
        EXPECT_EQ(log, c.expected) << c.name;
        log.clear();
        list.Clear();
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(log, "") << c.name << ": leaving codes are 5 and 6, destruction 2";
    }
}

TEST(SysObjectList, RestoringObjectsAndClonesOfListedObjects) {
    TListLog log;
    TSysObjectList list;
    auto* service = static_cast<TSysService*>(AddNew(list, 3));
    // A first load is done before Attach, so the log starts with only what follows.
    Load(*service, RecordOf(*service));
    log.Attach(list);

    // A failed load: the changes before the failure reach the list, the restore does not.
    auto edited = Obj::CreateClone<TSysService>(service);
    edited->SetName("muu");
    std::string record = RecordOf(*edited);
    EXPECT_EQ(edited->Owner(), &list) << "a clone takes over the owner pointer";
    EXPECT_EQ(list.Count(), 1) << "without joining the list";
    EXPECT_EQ(log.text, "before:3:0 change:3:1") << "so its edits reach the list";
    log.text.clear();
    // Cutting two bytes off the record makes the load fail. The name falls back to "" and the list
    // hears only the opening "before" event, with no "change" for the restore.
    EXPECT_FALSE(ErrorOf([&] { Load(*service, record.substr(0, record.size() - 2)); }).empty());
    EXPECT_EQ(service->Name(), "");
    EXPECT_EQ(log.text, "before:3:0");

    log.text.clear();
    edited.reset();
    EXPECT_EQ(list.Count(), 1) << "a dying clone leaves the list alone";
    // The dying clone reports codes 5 and 6 under id 3 to the list, yet the list's count is
    // unchanged.
    EXPECT_EQ(log.text, "before:3:5 change:3:6");
}

// FindById answers from an index kept beside the list; a plain scan of the list is the
// reference. Ids come from a small range, so several objects share one most of the time and
// the answer must be the first listed, whatever order the ids were given in.
TEST(SysObjectList, FindByIdAnswersAsAScanOfTheListThroughRandomChanges) {
    TSysObjectList list, other;
    // Holds clones whose owner is list. Only the last three are kept, so the oldest one dies as
    // new clones arrive.
    std::vector<std::unique_ptr<Obj>> clones; // borrow the list as owner without joining it
    // A fixed seed makes every run perform the same 3000 steps, so a failing step number can be
    // reproduced.
    std::mt19937 random(7);
    auto pick = [&](int count) {
        return static_cast<int>(random() % static_cast<unsigned>(count));
    };
    // The reference answer: the first object in list order with the id, or null.
    auto scan = [](const TSysObjectList& l, int32_t id) -> Obj* {
        for (int i = 0; i < l.Count(); ++i)
            if (l.Items(i)->Id() == id) return l.Items(i);
        return nullptr;
    };
    for (int step = 0; step < 3000; ++step) {
        // Only ids 0 to 4, so duplicates are common and every id is checked after each step.
        int32_t id = pick(5);
        int action = pick(8);
        // Adds on action 0, and also whenever the list is empty, since every other action needs an
        // object to work on.
        if (action == 0 || list.Count() == 0) {
            AddNew(list, id);
        } else {
            Obj* object = list.Items(pick(list.Count()));
            switch (action) {
            case 1:
            // Changes the id in place; the index has to follow it without any remove or add.
            case 2: object->SetId(id); break;
            // Remove followed by Add moves the object to the end of the list, which changes which
            // duplicate comes first.
            case 3: list.Add(list.Remove(object)); break; // back in, now last
            case 4: delete object; break;
            // The object is still in list when it is wrapped. The check that follows needs
            // other.Add to detach it from list, or the two indexes would disagree.
            case 5: other.Add(std::unique_ptr<Obj>(object)); break; // moves across
            case 6:
                clones.push_back(Obj::CreateClone<TSysService>(object));
                // The clone's new id must not show up in list's index, because the clone never
                // joined the list.
                clones.back()->SetId(id);
                break;
            default:
                // Action 7 brings a random object back from other, when other has any, so objects
                // travel in both directions.
                if (other.Count() > 0) list.Add(other.Remove(other.Items(pick(other.Count()))));
                break;
            }
        }
        // Erasing destroys the oldest clone, which tests that a dying clone leaves its owner list
        // untouched.
        if (clones.size() > 3) clones.erase(clones.begin());
        for (int32_t key = 0; key < 5; ++key) {
            ASSERT_EQ(list.FindById(key), scan(list, key)) << "step " << step << ", id " << key;
            ASSERT_EQ(other.FindById(key), scan(other, key)) << "step " << step << ", id " << key;
        }
    }
}
