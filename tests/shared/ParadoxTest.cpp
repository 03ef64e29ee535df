/*
 * Tests for the Paradox model: panels, partitions, zones and panel devices, with registries that
 * link each member to its panel and to a partition. Sites are built either by writing a client
 * list of record sources and reading it back, or by loading records into created objects. Links()
 * renders every link as text, so one string comparison checks the whole site. The tests cover
 * arrival order, id changes, cascading destruction, member limits, setter normalisation,
 * out-of-range loads, reload notifications, record round trips, state reset, read-only registry
 * classes, and registry lookups compared against scans through random changes. Several tests end
 * by checking that the registries are empty, so objects that leak from one test would show up
 * there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Shared/Source/ClientList.h"
#include "Shared/Source/Debug.h"
#include "Shared/Source/MonCommon.h"
#include "Shared/Source/MonCommon2.h"
#include "Shared/Source/ParadoxCommon.h"
#include "SysObjectTestUtil.h"

namespace {

using Obj = TCustomSysObject;

// One object of a test site: P panel, A partition, Z zone.
struct TSiteObject {
    // 'P', 'A' or 'Z'; Source treats any other letter as a zone.
    char kind;
    int32_t id;
    // Zero unless set; only members use panelId, and only zones use partitionId.
    int32_t panelId = 0;
    int32_t partitionId = 0;
};

// Record sources are clones: writable, and outside the registries, so they link to nothing.
std::unique_ptr<Obj> Source(const TSiteObject& o) {
    if (o.kind == 'P') {
        auto p = Obj::CreateClone<TParadoxPanel>(nullptr);
        p->SetId(o.id);
        p->SetName("Paneeli " + std::to_string(o.id));
        // Connection state 4 travels in the panel's record; the registry test later reads it back
        // with ConnectionState.
        p->SetConnection(4, "online");
        return p;
    }
    if (o.kind == 'A') {
        auto a = Obj::CreateClone<TParadoxPartition>(nullptr);
        a->SetId(o.id);
        a->SetPanelId(o.panelId);
        // Keeps the partition number between 1 and 8; for example, id 10 gives 1 + 2 = 3.
        a->SetPartitionNumber(1 + o.id % 8);
        return a;
    }
    auto z = Obj::CreateClone<TParadoxZone>(nullptr);
    z->SetId(o.id);
    z->SetPanelId(o.panelId);
    z->SetPartitionId(o.partitionId);
    // Keeps the zone number between 1 and 192; for example, id 100 gives 101 and id 200 gives 9.
    z->SetZoneNumber(static_cast<int16_t>(1 + o.id % 192));
    return z;
}

// Writes a header followed by one entry per object, in the given order, which is what lets the
// arrival-order test vary it.
std::string SiteList(const std::vector<TSiteObject>& objects) {
    TBufferProtocol list(32);
    WriteClientListHeader(list, 1);
    for (const TSiteObject& o : objects)
        WriteClientListEntry(list, *Source(o));
    return BytesOf(list);
}

// CreateModelObject picks the class for each entry, and every object it makes is handed to into,
// which then owns it.
void ReadSite(TSysObjectList& into, const std::string& list) {
    ReadClientList(*Holding(list), CreateModelObject,
                   [&](std::unique_ptr<Obj> o) { into.Add(std::move(o)); });
}

std::string IdOf(const Obj* o) {
    return o ? std::to_string(o->Id()) : "-";
}

// Holds the list's lock while it reads, and sorts the ids so the text does not depend on the order
// members joined.
template <class T>
std::string SortedIds(const TPanelMemberList<T>& list) {
    auto lock = list.Lock();
    std::vector<int32_t> ids;
    for (int i = 0; i < list.Count(); ++i)
        ids.push_back(list.Items(i)->Id());
    std::sort(ids.begin(), ids.end());
    std::string text;
    for (int32_t id : ids)
        text += (text.empty() ? "" : ",") + std::to_string(id);
    return text;
}

// Every link of every object, panels first, each kind in id order: "P1[A 10,11 Z 100]" for a
// panel's lists,
// "A10>1" for a partition's panel, "Z100>1/10" for a zone's panel and partition.
std::string Links(const TSysObjectList& objects) {
    std::vector<std::pair<int32_t, std::string>> items;
    for (int i = 0; i < objects.Count(); ++i) {
        Obj* o = objects.Items(i);
        std::string item;
        // Objects of any other class leave item empty, so item[0] below assumes every object in
        // the list is a panel, partition or zone.
        if (auto* p = dynamic_cast<TParadoxPanel*>(o))
            item = "P" + IdOf(p) + "[A " + SortedIds(p->Partitions()) + " Z " +
                   SortedIds(p->Zones()) + "]";
        else if (auto* a = dynamic_cast<TParadoxPartition*>(o))
            item = "A" + IdOf(a) + ">" + IdOf(a->Panel());
        else if (auto* z = dynamic_cast<TParadoxZone*>(o))
            item = "Z" + IdOf(z) + ">" + IdOf(z->Panel()) + "/" + IdOf(z->Partition());
        // The sort key adds 0, 1000000 or 2000000 by kind, so A10 sorts as 1000010 and Z100 as
        // 2000100. Panels come first, then partitions, then zones, each in id order as long as ids
        // stay below 1000000. Two objects with the same key are ordered by their text.
        items.emplace_back(o->Id() + (item[0] == 'P'   ? 0
                                      : item[0] == 'A' ? 1000000
                                                       : 2000000),
                           item);
    }
    std::sort(items.begin(), items.end());
    std::string text;
    for (auto& [key, item] : items)
        text += (text.empty() ? "" : " ") + item;
    return text;
}

// A10 and A11 belong to panel 1. Z100 and Z102 name partition 10 and Z101 names 11, all on panel
// 1. Panel 2 starts with no members.
const TSiteObject P1{'P', 1}, P2{'P', 2}, A10{'A', 10, 1}, A11{'A', 11, 1}, Z100{'Z', 100, 1, 10},
    Z101{'Z', 101, 1, 11}, Z102{'Z', 102, 1, 10};

// Logs the ids of the objects that announce their destruction, in order.
struct TDestroyLog {
    std::string text;
    // Static with a context pointer so it can be registered through AddChangeHandler; it logs only
    // SysDestroying.
    static void Handler(void* context, Obj& o, uint8_t code) {
        if (code == SysDestroying) {
            auto& text = static_cast<TDestroyLog*>(context)->text;
            text += (text.empty() ? "" : " ") + std::to_string(o.Id());
        }
    }
    // Watches only the objects present now; anything added later is not logged.
    void Watch(const TSysObjectList& objects) {
        for (int i = 0; i < objects.Count(); ++i)
            objects.Items(i)->AddChangeHandler(&Handler, this);
    }
};

// A PGM output or door: the panel's rules cover them though this system has no class for one.
class TTestDevice : public TParadoxDevice {
public:
    // Registers itself in PgmRegistry whichever panel list it later joins, so the door pass also
    // adds to that registry.
    explicit TTestDevice(const TSysObjectCreation& how)
        : TParadoxDevice(how) {
        PgmRegistry().Add(this);
    }
    // Empty data methods, so the device carries no data section of its own.
    void WriteData(TBufferProtocol&) override {}
    void ReadData(TBufferProtocol&, int32_t) override {}
    const char* ClassTypeName() const override { return "Pgm"; }
    void SetPanel(int32_t id) { SetDevicePanelId(id); }
};

// What the main window's registry class does: read-only, open for its first load.
class TRegistryPanel : public TParadoxPanel {
public:
    // Forces read-only and loading onto every creation, whatever the caller asked for.
    explicit TRegistryPanel(const TSysObjectCreation& how)
        : TParadoxPanel(how.WithReadOnly().WithLoading()) {}
    void SetConnection(int32_t state, const std::string& text) override {
        // Counts every call, including the one made during construction.
        ++ConnectionCalls;
        TParadoxPanel::SetConnection(state, text);
    }
    int ConnectionCalls = 0;
};

} // namespace

TEST(ParadoxModel, ArrivalOrderDoesNotChangeTheLinks) {
    const std::string expected = "P1[A 10,11 Z 100,101,102] A10>1 A11>1 Z100>1/10 Z101>1/11 "
                                 "Z102>1/10";
    struct Case {
        const char* name;
        std::vector<TSiteObject> order;
    } cases[] = {
        {"panel first", {P1, A10, A11, Z100, Z101, Z102}},
        {"panel last", {Z100, Z101, Z102, A10, A11, P1}},
        {"zones before their partitions", {P1, Z100, A10, Z101, Z102, A11}},
        {"panel between its members", {Z102, A11, P1, Z101, A10, Z100}},
    };
    // Each pass builds its own site, which is destroyed at the end of the iteration, before the
    // registry checks after the loop.
    for (const Case& c : cases) {
        TSysObjectList site;
        ReadSite(site, SiteList(c.order));
        EXPECT_EQ(Links(site), expected) << c.name;
    }
    EXPECT_EQ(ZoneRegistry().Count(), 0) << "nothing is left in a registry";
    EXPECT_EQ(PanelRegistry().Count(), 0);
}

TEST(ParadoxModel, ResettingIdsKeepsEveryPanelToItsOwnMembers) {
    struct Case {
        const char* name;
        std::function<void(TSysObjectList&)> change;
        std::string links;
    } cases[] = {
        {"zone moves to another panel",
         [](TSysObjectList& s) { static_cast<TParadoxZone*>(s.FindById(101))->SetPanelId(2); },
         "P1[A 10,11 Z 100,102] P2[A  Z 101] A10>1 A11>1 Z100>1/10 Z101>2/11 Z102>1/10"},
        {"partition moves to another panel",
         [](TSysObjectList& s) { static_cast<TParadoxPartition*>(s.FindById(11))->SetPanelId(2); },
         "P1[A 10 Z 100,101,102] P2[A 11 Z ] A10>1 A11>2 Z100>1/10 Z101>1/11 Z102>1/10"},
        {"zone names a panel that does not exist",
         [](TSysObjectList& s) { static_cast<TParadoxZone*>(s.FindById(100))->SetPanelId(9); },
         "P1[A 10,11 Z 101,102] P2[A  Z ] A10>1 A11>1 Z100>-/10 Z101>1/11 Z102>1/10"},
        {"panel takes another id", [](TSysObjectList& s) { s.FindById(1)->SetId(3); },
         "P2[A  Z ] P3[A  Z ] A10>- A11>- Z100>-/10 Z101>-/11 Z102>-/10"},
        {"panel takes the id of another panel", [](TSysObjectList& s) { s.FindById(2)->SetId(1); },
         "P1[A  Z ] P1[A 10,11 Z 100,101,102] A10>1 A11>1 Z100>1/10 Z101>1/11 Z102>1/10"},
        {"partition takes another id", [](TSysObjectList& s) { s.FindById(10)->SetId(11); },
         "P1[A 11,11 Z 100,101,102] P2[A  Z ] A11>1 A11>1 Z100>1/- Z101>1/11 Z102>1/-"},
    };
    for (const Case& c : cases) {
        TSysObjectList site;
        for (const TSiteObject& o : {P1, P2, A10, A11, Z100, Z101, Z102}) {
            // Writable objects in the registries, loaded from their records.
            std::unique_ptr<Obj> object;
            if (o.kind == 'P')
                object = Obj::Create<TParadoxPanel>();
            else if (o.kind == 'A')
                object = Obj::Create<TParadoxPartition>();
            else
                object = Obj::Create<TParadoxZone>();
            object->SetId(o.id);
            Load(*object, RecordOf(*Source(o)));
            site.Add(std::move(object));
        }
        c.change(site);
        EXPECT_EQ(Links(site), c.links) << c.name;
    }
}

TEST(ParadoxModel, DestroyingCascadesAndLeavesNothingBehind) {
    // Z200 sits on panel 2 but names partition 10, which belongs to panel 1.
    const TSiteObject Z200{'Z', 200, 2, 10}; // another panel's zone naming partition 10
    TSysObjectList site;
    ReadSite(site, SiteList({P1, P2, A10, A11, Z100, Z101, Z102, Z200}));
    TDestroyLog log;
    log.Watch(site);

    // Only the zones of panel 1 that name partition 10 are destroyed, Z102 before Z100, and then
    // the partition itself.
    delete site.FindById(10);
    EXPECT_EQ(log.text, "102 100 10") << "the zones of its panel naming it, then itself";
    EXPECT_EQ(Links(site), "P1[A 11 Z 101] P2[A  Z 200] A11>1 Z101>1/11 Z200>2/-")
        << "a zone elsewhere that named it lets go of it";

    log.text.clear();
    delete site.FindById(1);
    // The panel destroys Z101, then A11, and only then itself.
    EXPECT_EQ(log.text, "101 11 1") << "a panel frees every member (the partition its zone)";
    EXPECT_EQ(Links(site), "P2[A  Z 200] Z200>2/-");
    // Z200 survives, because it belongs to panel 2.
    EXPECT_EQ(ZoneRegistry().Count(), 1);
    EXPECT_EQ(PartitionRegistry().Count(), 0);

    site.Clear();
    EXPECT_EQ(ZoneRegistry().Count() + PartitionRegistry().Count() + PanelRegistry().Count(), 0);
}

TEST(ParadoxModel, MemberLimitsAndForeignMembersAreBugChecks) {
    TSysObjectList site;
    auto* panel = static_cast<TParadoxPanel*>(site.Add(Obj::Create<TParadoxPanel>()));
    panel->SetId(1);
    // Adds the object to the site and sets its id, then returns the error text of joining panelId;
    // an empty string means it was accepted.
    auto add = [&](auto created, int32_t id, int32_t panelId) {
        auto* o = created.get();
        site.Add(std::move(created));
        o->SetId(id);
        return ErrorOf([&] { o->SetPanelId(panelId); });
    };
    for (int i = 0; i < MaxPanelPartitions; ++i)
        ASSERT_EQ(add(Obj::Create<TParadoxPartition>(), 10 + i, 1), "");
    // The ninth partition is refused, and the checks that follow show the panel still lists eight
    // and the refused one has no panel.
    EXPECT_EQ(add(Obj::Create<TParadoxPartition>(), 20, 1),
              "BUGCHECK: Attempt to add > 8 partitions to a panel!");
    auto* ninth = static_cast<TParadoxPartition*>(site.FindById(20));
    EXPECT_EQ(ninth->Panel(), nullptr) << "a partition the panel refused does not refer to it";
    EXPECT_EQ(panel->Partitions().Count(), 8);

    for (int i = 0; i < MaxPanelZones; ++i)
        ASSERT_EQ(add(Obj::Create<TParadoxZone>(), 1000 + i, 1), "");
    EXPECT_EQ(add(Obj::Create<TParadoxZone>(), 2000, 1),
              "BUGCHECK: Attempt to add > 192 zones to a panel!");
    EXPECT_EQ(static_cast<TParadoxZone*>(site.FindById(2000))->Panel(), nullptr);

    // Joins panel 5, so AddZone on panel 1 must refuse it.
    auto* stranger = static_cast<TParadoxZone*>(site.Add(Obj::Create<TParadoxZone>()));
    stranger->SetPanelId(5);
    EXPECT_EQ(ErrorOf([&] { panel->AddZone(stranger); }),
              "BUGCHECK: Attempt to add other panel zone!");
    // Never took panel id 1, so panel 1 refuses it.
    auto* foreignPartition =
        static_cast<TParadoxPartition*>(site.Add(Obj::Create<TParadoxPartition>()));
    EXPECT_EQ(ErrorOf([&] { panel->AddPartition(foreignPartition); }),
              "BUGCHECK: Attempt to add other panel partition!");

    struct Device {
        const char* name;
        std::function<void(TParadoxDevice*)> add;
        // A reference into the panel, so the count is read after the adds.
        const TPanelMemberList<TParadoxDevice>& list;
        std::string tooMany, other;
    } devices[] = {
        {"PGM", [&](TParadoxDevice* d) { panel->AddPgm(d); }, panel->Pgms(),
         "BUGCHECK: Attempt to add > 32 PGM-s to a panel!",
         "BUGCHECK: Attempt to add other panel PGM!"},
        {"door", [&](TParadoxDevice* d) { panel->AddDoor(d); }, panel->Doors(),
         "BUGCHECK: Attempt to add > 32 doors to a panel!",
         "BUGCHECK: Attempt to add other panel door!"},
    };
    for (const Device& d : devices) {
        std::vector<TTestDevice*> made;
        // Makes 34 devices: indices 0 to 32 name panel 1, and index 33 names panel 2.
        for (int i = 0; i <= 33; ++i) {
            auto* device = static_cast<TTestDevice*>(site.Add(Obj::Create<TTestDevice>()));
            device->SetPanel(i == 33 ? 2 : 1);
            made.push_back(device);
        }
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(ErrorOf([&] { d.add(made[static_cast<size_t>(i)]); }), "") << d.name;
        EXPECT_EQ(ErrorOf([&] { d.add(made[32]); }), d.tooMany) << d.name;
        EXPECT_EQ(ErrorOf([&] { d.add(made[33]); }), d.other) << d.name;
        EXPECT_EQ(d.list.Count(), 32) << d.name;
    }
    site.Clear();
    // Clear also frees the door devices, since every TTestDevice registered in PgmRegistry.
    EXPECT_EQ(PgmRegistry().Count(), 0);
}

TEST(ParadoxModel, PanelSettersNormaliseTheirValues) {
    struct Case {
        const char* name;
        std::function<void(TParadoxPanel&)> set;
        std::function<int(const TParadoxPanel&)> get;
        int stored;
    } cases[] = {
        {"PanelWord1 5000", [](auto& p) { p.SetPanelWord1(5000); },
         [](auto& p) { return p.PanelWord1(); }, 5},
        {"PanelWord1 1000", [](auto& p) { p.SetPanelWord1(1000); },
         [](auto& p) { return p.PanelWord1(); }, 1000},
        {"PanelWord2 7200", [](auto& p) { p.SetPanelWord2(7200); },
         [](auto& p) { return p.PanelWord2(); }, 3600},
        {"PanelWord2 3600", [](auto& p) { p.SetPanelWord2(3600); },
         [](auto& p) { return p.PanelWord2(); }, 3600},
        {"PanelByte 0", [](auto& p) { p.SetPanelByte(0); }, [](auto& p) { return p.PanelByte(); },
         3},
        {"PanelByte 50", [](auto& p) { p.SetPanelByte(50); }, [](auto& p) { return p.PanelByte(); },
         10},
        {"PanelByte 7", [](auto& p) { p.SetPanelByte(7); }, [](auto& p) { return p.PanelByte(); },
         7},
    };
    for (const Case& c : cases) {
        auto panel = Obj::CreateClone<TParadoxPanel>(nullptr);
        c.set(*panel);
        EXPECT_EQ(c.get(*panel), c.stored) << c.name;
    }
    // Fresh clones start with these defaults; the round-trip test later writes a panel that
    // differs from several of them.
    auto panel = Obj::CreateClone<TParadoxPanel>(nullptr);
    EXPECT_FALSE(panel->OptionA());
    EXPECT_EQ(panel->Category(), 4);
    EXPECT_EQ(panel->Caption(), "Paneeli");
    EXPECT_EQ(panel->StateValue1(), 100);
    EXPECT_TRUE(panel->ZoneStatusEnabled());
}

TEST(ParadoxModel, NumbersOutOfRangeFailTheLoadWithTheirTexts) {
    // The setters refuse these numbers, so the records are patched instead.
    auto zoneRecord = [](int16_t number) {
        // The marker is searched from the end of the record, so a match earlier in the record
        // cannot be taken for the caption.
        std::string record = RecordOf(*Obj::CreateClone<TParadoxZone>(nullptr));
        // The data section follows the caption: length, PanelId, PartitionId, the number.
        size_t at = record.rfind(std::string("\x08\0\0\0Silmukka", 12)) + 12 + 4 + 8;
        // Writes the number as two raw bytes in host byte order over what the setter wrote; 2
        // matches the int16_t size.
        std::memcpy(&record[at], &number, 2);
        return record;
    };
    auto partitionRecord = [](int32_t number) {
        std::string record = RecordOf(*Obj::CreateClone<TParadoxPartition>(nullptr));
        // The same patch for a partition, with a 4-byte number placed 8 + 4 + 4 bytes past where
        // the marker starts.
        size_t at = record.rfind(std::string("\x04\0\0\0Alue", 8)) + 8 + 4 + 4;
        std::memcpy(&record[at], &number, 4);
        return record;
    };
    // A fresh received object for each row, so one failed load cannot affect the next.
    auto zone = [] { return std::unique_ptr<Obj>(Obj::CreateReceived<TParadoxZone>()); };
    auto partition = [] { return std::unique_ptr<Obj>(Obj::CreateReceived<TParadoxPartition>()); };
    struct Row {
        const char* name;
        std::string record;
        std::function<std::unique_ptr<Obj>()> make;
        std::string error;
    } rows[] = {
        {"zone 193", zoneRecord(193), zone, "Yritys asettaa silmukkahakemisto > 192"},
        {"zone 0", zoneRecord(0), zone, "Yritys asettaa silmukkahakemisto < 1"},
        {"zone 1", zoneRecord(1), zone, ""},
        {"zone 192", zoneRecord(192), zone, ""},
        {"partition 9", partitionRecord(9), partition, "Yritys asettaa aluehakemisto > 8"},
        {"partition 0", partitionRecord(0), partition, "Yritys asettaa aluehakemisto < 1"},
        {"partition 8", partitionRecord(8), partition, ""},
    };
    for (const Row& r : rows) {
        std::unique_ptr<Obj> object = r.make();
        EXPECT_EQ(ErrorOf([&] { Load(*object, r.record); }), r.error) << r.name;
    }

    auto loaded = Obj::CreateReceived<TParadoxZone>();
    // A valid load first, so there is a value for the failed load to roll back to.
    Load(*loaded, zoneRecord(12));
    TNotifyRecorder recorder(*loaded);
    EXPECT_EQ(ErrorOf([&] { Load(*loaded, zoneRecord(193)); }),
              "Yritys asettaa silmukkahakemisto > 192");
    EXPECT_EQ(loaded->ZoneNumber(), 12) << "rolled back";
    // The refused load still raised c0 and c1 before it failed.
    EXPECT_EQ(recorder.Take(), "c0 c1") << "the refused value had announced its change";
}

namespace {

// The notifications of reloading a received object of class T with a record edited by edit.
template <class T>
std::string ReloadNotifications(const std::function<void(T&)>& edit) {
    // A clone has no owner and can be written, so it works as a record source.
    auto source = Obj::CreateClone<T>(nullptr);
    source->SetName("Kohde");
    std::string base = RecordOf(*source);
    edit(*source);
    std::string edited = RecordOf(*source);
    auto object = Obj::CreateReceived<T>();
    // Loads the base record before the recorder is attached, so only the second load's
    // notifications are returned.
    Load(*object, base);
    TNotifyRecorder recorder(*object);
    Load(*object, edited);
    return recorder.Take();
}

} // namespace

TEST(ParadoxModel, ReloadNotificationsOfEachClass) {
    struct Case {
        const char* name;
        std::function<std::string()> reload;
        std::string notifications;
    } cases[] = {
        {"zone unchanged", [] { return ReloadNotifications<TParadoxZone>([](auto&) {}); }, ""},
        {"zone name and state together",
         [] {
             return ReloadNotifications<TParadoxZone>([](auto& z) {
                 z.SetName("Ovi");
                 z.SetZoneState(zsOpen | zsAlarm);
             });
         },
         "c0 c1"},
        {"zone state only",
         [] {
             return ReloadNotifications<TParadoxZone>([](auto& z) { z.SetZoneState(zsBypassed); });
         },
         "s1"},
        {"partition unchanged still announces its state",
         [] { return ReloadNotifications<TParadoxPartition>([](auto&) {}); }, "s1"},
        {"partition arming",
         [] {
             // Arming changes only the state section, which gives s1 alone.
             return ReloadNotifications<TParadoxPartition>(
                 [](auto& a) { a.SetArmStatus(asArmed); });
         },
         "s1"},
        {"partition configuration suppresses the state notification",
         [] {
             return ReloadNotifications<TParadoxPartition>(
                 [](auto& a) { a.SetPartitionOption(true); });
         },
         "c0 c1"},
        {"panel unchanged", [] { return ReloadNotifications<TParadoxPanel>([](auto&) {}); }, ""},
        {"panel connection and values",
         [] {
             return ReloadNotifications<TParadoxPanel>([](auto& p) {
                 p.SetConnection(2, "ei yhteyttä");
                 p.SetStateValues(7, 8);
                 p.SetStateByte3(1);
             });
         },
         "s1"},
        {"light client unchanged", [] { return ReloadNotifications<TLightClient>([](auto&) {}); },
         ""},
        {"light client flags and detail together",
         [] {
             return ReloadNotifications<TLightClient>([](auto& l) {
                 l.SetStatusFlags(lcfConnected | lcfAlarm);
                 l.SetDetailText("Ovi auki");
             });
         },
         "s1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.reload(), c.notifications) << c.name;
}

TEST(ParadoxModel, RecordsRoundTripThroughFreshObjects) {
    auto zone = Obj::CreateClone<TParadoxZone>(nullptr);
    zone->SetPanelId(3);
    zone->SetPartitionId(30);
    zone->SetZoneNumber(192);
    zone->SetZoneValue(-5);
    zone->SetZoneOption(true);
    zone->SetBypassUntil(TVariant::Date(45123.75));
    zone->SetBypassReason("Huolto");
    zone->SetZoneState(zsBypassed | zsOpen);
    auto partition = Obj::CreateClone<TParadoxPartition>(nullptr);
    partition->SetPanelId(3);
    partition->SetPartitionNumber(8);
    partition->SetPartitionData(TVariant(int32_t(77)));
    partition->SetPartitionOption(true);
    partition->SetArmStatus(asArmed | 0x20);
    partition->SetReadyStatus(rdExitDelay);
    auto panel = Obj::CreateClone<TParadoxPanel>(nullptr);
    panel->SetPanelValue(9);
    panel->SetPanelText1("a");
    panel->SetPanelText2("b");
    panel->SetPanelText3("4321");
    panel->SetPanelText4("d");
    panel->SetPanelText5("e");
    panel->SetPanelText6("f");
    panel->SetPanelText7("g");
    panel->SetPanelByte(6);
    panel->SetPanelWord1(999);
    panel->SetPanelWord2(3000);
    panel->SetPanelFlag1(true);
    panel->SetZoneStatusEnabled(false);
    panel->SetPanelFlag3(true);
    panel->SetPanelFlag5(true);
    panel->SetConnection(4, "yhteys");
    panel->SetStateValues(-2, 55);
    panel->SetStateValue3(3);
    panel->SetStateByte1(1);
    panel->SetStateLong(0xFFFFFFF0u);
    panel->SetStateByte2(2);
    panel->SetStateByte3(3);
    auto light = Obj::CreateClone<TLightClient>(nullptr);
    light->SetLightValue(12);
    light->SetOption1(false);
    light->SetOption3(false);
    light->SetOption6(false);
    light->SetLightData(TVariant("data"));
    light->SetStatusFlags(lcfConnected | lcfTriggered);
    light->SetStatusText1("t1");
    light->SetStatusText2("t2");
    light->SetDetailText("detail");
    light->SetStatusTime(45000.5);

    struct Case {
        const char* name;
        Obj* source;
        std::function<std::unique_ptr<Obj>()> fresh;
    } cases[] = {
        {"zone", zone.get(), [] { return std::unique_ptr<Obj>(Obj::Create<TParadoxZone>()); }},
        {"partition", partition.get(),
         [] { return std::unique_ptr<Obj>(Obj::Create<TParadoxPartition>()); }},
        {"panel", panel.get(), [] { return std::unique_ptr<Obj>(Obj::Create<TParadoxPanel>()); }},
        {"light client", light.get(),
         [] { return std::unique_ptr<Obj>(Obj::Create<TLightClient>()); }},
    };
    for (const Case& c : cases) {
        // Each source carries a data value, so the round trip also covers the common data field.
        c.source->SetData(TVariant("carried"));
        std::unique_ptr<Obj> copy = c.fresh();
        Load(*copy, RecordOf(*c.source));
        // The reloaded object has to write out exactly the same bytes as its source.
        EXPECT_EQ(RecordOf(*copy), RecordOf(*c.source)) << c.name;
    }

    // The panel's data section is not in field order; spot-check that each value landed.
    auto readPanel = Obj::Create<TParadoxPanel>();
    Load(*readPanel, RecordOf(*panel));
    EXPECT_EQ(readPanel->PanelText2(), "b");
    EXPECT_EQ(readPanel->PanelText3(), "4321");
    EXPECT_EQ(readPanel->PanelByte(), 6);
    EXPECT_TRUE(readPanel->PanelFlag1());
    EXPECT_FALSE(readPanel->PanelFlag2());
    EXPECT_FALSE(readPanel->ZoneStatusEnabled());
    // SetStateValues(-2, 55) stores 55 in StateValue1 and -2 in StateValue2.
    EXPECT_EQ(readPanel->StateValue1(), 55);
    EXPECT_EQ(readPanel->StateValue2(), -2);
    EXPECT_EQ(readPanel->StateLong(), 0xFFFFFFF0u);

    auto readLight = Obj::Create<TLightClient>();
    Load(*readLight, RecordOf(*light));
    EXPECT_EQ(std::vector<bool>({readLight->Option1(), readLight->Option2(), readLight->Option3(),
                                 readLight->Option4(), readLight->Option5(), readLight->Option6()}),
              std::vector<bool>({false, true, false, true, true, false}));
    EXPECT_EQ(readLight->Category(), 8);
    EXPECT_EQ(readLight->TypeName(), "LightClient");
}

TEST(ParadoxModel, LightClientStateReset) {
    auto light = Obj::CreateClone<TLightClient>(nullptr);
    light->SetStatusFlags(lcfConnected);
    light->SetStatusText1("x");
    light->SetStatusTime(45000.0);
    light->ResetState();
    // After a reset the flags read 1, the text is cleared and the time is kept.
    EXPECT_EQ(light->StatusFlags(), 1) << "shown as not connected";
    EXPECT_EQ(light->StatusText1(), "");
    EXPECT_EQ(light->StatusTime(), 45000.0) << "the time is kept";

    // A record with an empty state section resets a connected light client.
    class TStateless : public TLightClient {
    public:
        using TLightClient::TLightClient;
        void WriteState(TBufferProtocol&) override {}
    };
    auto received = Obj::CreateReceived<TLightClient>();
    auto connected = Obj::CreateClone<TLightClient>(nullptr);
    connected->SetStatusFlags(lcfConnected);
    Load(*received, RecordOf(*connected));
    EXPECT_EQ(received->StatusFlags(), lcfConnected);
    TNotifyRecorder recorder(*received);
    // Loading a record with an empty state section drops the connected object back to flags 1,
    // reported as s1.
    Load(*received, RecordOf(*Obj::CreateClone<TStateless>(nullptr)));
    EXPECT_EQ(received->StatusFlags(), 1);
    EXPECT_EQ(recorder.Take(), "s1");
}

TEST(ParadoxModel, RegistryClassesAreReadOnlyButOpenForTheirFirstLoad) {
    TSysObjectList site;
    auto* panel = static_cast<TRegistryPanel*>(site.Add(Obj::CreateReadOnly<TRegistryPanel>()));
    // The constructor already reset the state through the overriding SetConnection, once.
    EXPECT_EQ(panel->ConnectionCalls, 1) << "the reset state goes through the override";
    EXPECT_TRUE(panel->ReadOnly());
    panel->SetId(1);
    // The object is read-only, yet this first load is allowed and stores connection state 4 from
    // P1's record.
    Load(*panel, RecordOf(*Source(P1)));
    EXPECT_EQ(panel->ConnectionState(), 4);
    // After that load the object refuses edits with a bug check.
    EXPECT_EQ(ErrorOf([&] { panel->SetName("x"); }),
              "BUGCHECK: Object is readonly! Use clone for update!");
}

namespace {

// The objects a scan of the registry finds: what the lookups by id must answer.
template <class T, class Key>
std::vector<T*> Scan(const TParadoxRegistry<T>& registry, Key key, int32_t value) {
    // Keeps registry order, so the first element is what FindById must return and the whole vector
    // is what WithPanelId or WithPartitionId must return.
    std::vector<T*> found;
    for (T* object : registry.Items())
        if (key(object) == value) found.push_back(object);
    return found;
}

template <class T>
bool Lists(const TPanelMemberList<T>& list, const T* object) {
    return list.Contains(object);
}

// Every link points at a live object that agrees: a member's panel lists it, a zone's
// partition has the id the zone names.
std::string BrokenLink() {
    std::vector<TParadoxPanel*> panels = PanelRegistry().Items();
    std::vector<TParadoxPartition*> partitions = PartitionRegistry().Items();
    auto live = [](const auto& all, const auto* object) {
        return std::find(all.begin(), all.end(), object) != all.end();
    };
    for (TParadoxZone* zone : ZoneRegistry().Items()) {
        // A zone with a panel must point at a live panel that lists the zone.
        if (zone->Panel() && (!live(panels, zone->Panel()) || !Lists(zone->Panel()->Zones(), zone)))
            return "zone " + std::to_string(zone->Id()) + " and its panel";
        // A zone's partition must be live and must still carry the id the zone names.
        if (zone->Partition() && (!live(partitions, zone->Partition()) ||
                                  zone->Partition()->Id() != zone->PartitionId()))
            return "zone " + std::to_string(zone->Id()) + " and its partition";
    }
    for (TParadoxPartition* partition : partitions)
        if (partition->Panel() && (!live(panels, partition->Panel()) ||
                                   !Lists(partition->Panel()->Partitions(), partition)))
            return "partition " + std::to_string(partition->Id()) + " and its panel";
    return "";
}

} // namespace

// The registries answer lookups by id from indexes; a scan of each registry is the reference.
// Ids come from a small range, so several objects share one most of the time, and members
// often name a panel or partition that is not there, or comes and goes.
TEST(ParadoxModel, LookupsByIdAnswerAsAScanOfTheRegistriesThroughRandomChanges) {
    TSysObjectList site;
    std::mt19937 random(11);
    auto pick = [&](int count) {
        return static_cast<int>(random() % static_cast<unsigned>(count));
    };
    // Ids 0 to 3, so ids clash often and members often name a panel or partition that does not
    // exist.
    auto id = [&]() -> int32_t { return pick(4); };
    auto panelId = [](auto* o) { return o->PanelId(); };
    auto partitionId = [](TParadoxZone* z) { return z->PartitionId(); };
    auto ownId = [](auto* o) { return o->Id(); };
    for (int step = 0; step < 3000; ++step) {
        int action = pick(10);
        // Action 0, or an empty site, creates a panel, partition or zone with a random id.
        if (action == 0 || site.Count() == 0) {
            std::unique_ptr<Obj> made;
            switch (pick(3)) {
            case 0: made = Obj::Create<TParadoxPanel>(); break;
            case 1: made = Obj::Create<TParadoxPartition>(); break;
            default: made = Obj::Create<TParadoxZone>(); break;
            }
            site.Add(std::move(made))->SetId(id());
        } else {
            Obj* object = site.Items(pick(site.Count()));
            auto* zone = dynamic_cast<TParadoxZone*>(object);
            auto* partition = dynamic_cast<TParadoxPartition*>(object);
            // A full panel refuses a member with a bug check, after the member took the id.
            auto tolerate = [](const std::function<void()>& change) {
                // Swallows only EBugCheckError; any other exception still fails the test.
                try {
                    change();
                } catch (const EBugCheckError&) {}
            };
            // Action 1 deletes, 2 to 4 change the id, 5 to 7 move a zone to a panel, and 8 to 9
            // change its partition. A partition moves to a panel on 5 to 9; a panel does nothing.
            if (action == 1)
                delete object;
            else if (action <= 4)
                object->SetId(id());
            else if (zone && action <= 7)
                tolerate([&] { zone->SetPanelId(id()); });
            else if (zone)
                zone->SetPartitionId(id());
            else if (partition)
                tolerate([&] { partition->SetPanelId(id()); });
        }
        for (int32_t key = 0; key < 4; ++key) {
            SCOPED_TRACE("step " + std::to_string(step) + ", id " + std::to_string(key));
            // The first match, or null when the scan finds nothing.
            auto first = [](const auto& found) { return found.empty() ? nullptr : found.front(); };
            ASSERT_EQ(PanelRegistry().FindById(key), first(Scan(PanelRegistry(), ownId, key)));
            ASSERT_EQ(PartitionRegistry().FindById(key),
                      first(Scan(PartitionRegistry(), ownId, key)));
            ASSERT_EQ(ZoneRegistry().FindById(key), first(Scan(ZoneRegistry(), ownId, key)));
            // These compare whole vectors, so both the order and the contents must match the scan.
            ASSERT_EQ(PartitionRegistry().WithPanelId(key),
                      Scan(PartitionRegistry(), panelId, key));
            ASSERT_EQ(ZoneRegistry().WithPanelId(key), Scan(ZoneRegistry(), panelId, key));
            ASSERT_EQ(ZoneRegistry().WithPartitionId(key), Scan(ZoneRegistry(), partitionId, key));
        }
        // Every step has to leave all links pointing at live objects that agree with each other.
        ASSERT_EQ(BrokenLink(), "") << "step " << step;
    }
    site.Clear();
    // Clearing the site has to empty all three registries.
    EXPECT_EQ(ZoneRegistry().Count() + PartitionRegistry().Count() + PanelRegistry().Count(), 0);
}

TEST(ParadoxModel, DuplicateIdsFindTheEarliestRegisteredObject) {
    // Two objects of a kind share an id, and the earlier one leaves it and comes back: it is
    // still the one found, as it comes first in the registry.
    struct Case {
        const char* name;
        std::function<std::string()> run;
    } cases[] = {
        {"panel",
         [] {
             TSysObjectList site;
             Obj* first = site.Add(Obj::Create<TParadoxPanel>());
             Obj* second = site.Add(Obj::Create<TParadoxPanel>());
             first->SetName("first");
             second->SetName("second");
             // First leaves id 1 and comes back to it before second takes it, yet it is still the
             // one found.
             for (int32_t id : {1, 2, 1})
                 first->SetId(id);
             second->SetId(1);
             auto* zone = static_cast<TParadoxZone*>(site.Add(Obj::Create<TParadoxZone>()));
             zone->SetPanelId(1);
             return zone->Panel()->Name();
         }},
        {"partition",
         [] {
             TSysObjectList site;
             Obj* first = site.Add(Obj::Create<TParadoxPartition>());
             Obj* second = site.Add(Obj::Create<TParadoxPartition>());
             first->SetName("first");
             second->SetName("second");
             // Here second holds id 10 the whole time while first leaves and returns, which covers
             // the other order.
             second->SetId(10);
             for (int32_t id : {10, 11, 10})
                 first->SetId(id);
             auto* zone = static_cast<TParadoxZone*>(site.Add(Obj::Create<TParadoxZone>()));
             zone->SetPartitionId(10);
             return zone->Partition()->Name();
         }},
        {"object list",
         [] {
             TSysObjectList site;
             Obj* first = site.Add(Obj::Create<TSysService>());
             Obj* second = site.Add(Obj::Create<TSysService>());
             first->SetName("first");
             second->SetName("second");
             second->SetId(4);
             for (int32_t id : {4, 5, 4})
                 first->SetId(id);
             // The plain object list gives the same answer as the registries.
             return site.FindById(4)->Name();
         }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.run(), "first") << c.name;
}

TEST(ParadoxModel, AnIdChangeWhoseAnnouncementFailsStillMovesTheObject) {
    TSysObjectList site;
    ReadSite(site, SiteList({P1, A10, Z100, Z102}));
    auto* partition = static_cast<TParadoxPartition*>(site.FindById(10));
    auto* zone = static_cast<TParadoxZone*>(site.FindById(100));
    ASSERT_EQ(zone->Partition(), partition);
    struct TFailOnce {
        bool armed = true;
        static void Handler(void* context, Obj&, uint8_t code) {
            auto* self = static_cast<TFailOnce*>(context);
            // std::exchange returns true once and leaves armed false, so only the first SysChanged
            // throws.
            if (code == SysChanged && std::exchange(self->armed, false))
                throw EBugCheckError("handler failed");
        }
    } failOnce;
    // Cleared so that SetId is not refused the way edits of read-only objects are.
    partition->SetReadOnly(false);
    partition->AddChangeHandler(&TFailOnce::Handler, &failOnce);
    // The handler's message comes back with the "BUGCHECK: " prefix.
    EXPECT_EQ(ErrorOf([&] { partition->SetId(12); }), "BUGCHECK: handler failed");

    // Despite the failure, both the site list and the registry find the partition under its new id
    // only.
    EXPECT_EQ(site.FindById(12), partition);
    EXPECT_EQ(site.FindById(10), nullptr);
    EXPECT_EQ(PartitionRegistry().FindById(12), partition);
    EXPECT_EQ(PartitionRegistry().FindById(10), nullptr);
    // The zones still name 10; the partition must not leave them a freed pointer.
    delete partition;
    // Deleting it clears the pointer in every zone that linked to it, including Z102, which the
    // test never touched.
    EXPECT_EQ(zone->Partition(), nullptr);
    EXPECT_EQ(static_cast<TParadoxZone*>(site.FindById(102))->Partition(), nullptr);
}
