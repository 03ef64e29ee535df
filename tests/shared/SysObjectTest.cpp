/*
 * Tests TSysService and its base TCustomSysObject through their serialized record. The helpers
 * build a sample with non-default fields, turn it into bytes with RecordOf and feed bytes back
 * with Load, while TNotifyRecorder logs change ("c") and state ("s") notifications as text. A load
 * is judged by two things: the notifications it sends and the exact record the object writes
 * afterwards. The subclasses further down override the write hooks to produce records in other
 * shapes. Received objects refuse configuration setters once loaded, so edits are always made on
 * writable copies or clones.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Shared/Source/MonCommon.h"
#include "SysObjectTestUtil.h"

namespace {

using Obj = TCustomSysObject;

// A service as the server would send it, with every field away from its default.
std::unique_ptr<TSysService> SampleService() {
    // Create returns a writable object, so every setter below is accepted; a received object would
    // refuse configuration setters after its first load.
    auto s = Obj::Create<TSysService>();
    s->SetId(41);
    s->SetName("Hälytyskeskus");
    s->SetCategory(3);
    s->SetOptionA(false);
    s->SetOptionB(true);
    s->SetData(TVariant("carried"));
    s->SetParamA(7);
    s->SetParamB(8);
    s->SetParamC(9);
    s->SetValue1(1000);
    s->SetValue2(65535);
    s->SetTime1(45000.25);
    s->SetTime2(45001.5);
    s->SetInfo("info");
    s->SetOnline(true);
    s->SetStatusCode(2);
    s->SetStatusText("yhdistetty");
    s->SetStatusDetail("detail");
    return s;
}

// A received service loaded once from the sample, so later loads run with a snapshot.
std::unique_ptr<TSysService> LoadedService() {
    // The first load of a received object announces the change pair (see the first-load test), and
    // it happens here before any recorder is attached. Tests using this helper therefore start
    // from a loaded object with a snapshot to compare against.
    auto s = Obj::CreateReceived<TSysService>();
    Load(*s, RecordOf(*SampleService()));
    return s;
}

// The sample's record after edit has been applied to a writable copy.
std::string EditedRecord(const std::function<void(TSysService&)>& edit) {
    auto sample = SampleService();
    // Cloning leaves the sample untouched and builds a fresh object on each call, so two calls
    // with the same edit give byte-identical records.
    auto copy = Obj::CreateClone<TSysService>(sample.get());
    edit(*copy);
    return RecordOf(*copy);
}

// Record variants that a real server does not send, made by classes that write differently.
class TLongDataService : public TSysService {
public:
    using TSysService::TSysService;
    // Adds 4 bytes after the normal data fields inside the length-prefixed data section. A reader
    // that honours the section length has to skip them to reach the state section.
    void WriteData(TBufferProtocol& p) override {
        TSysService::WriteData(p);
        p.WriteInteger(0x7E7E7E7E); // a field a newer sender appended
    }
};

class TStatelessService : public TSysService {
public:
    using TSysService::TSysService;
    // Writes an empty state section; loading such a record resets the reader's state to its
    // offline defaults.
    void WriteState(TBufferProtocol&) override {}
};

class TOtherCaptionService : public TSysService {
public:
    // The caption set here outlives a load: the round-trip test shows the reader keeps it while
    // taking the sender's TypeName.
    explicit TOtherCaptionService(const TSysObjectCreation& how)
        : TSysService(how) {
        SetCaption("Other caption");
    }
};

class TParamsService : public TSysService {
public:
    using TSysService::TSysService;
    // Runs when the record is written and fills the parameter block with 3 bytes; WriteBuf takes
    // the byte count first.
    void BuildParams() override { ParamsBuffer().WriteBuf(3, "abc"); }
    // Counted so the receiver can check that a load delivering a block calls this hook exactly
    // once.
    void ParamsChanged() override { ++ParamsChangedCalls; }
    int ParamsChangedCalls = 0;
};

// Exact exception messages, compared to ErrorOf's result; any change of wording in the object
// model makes these tests fail.
const std::string ReadBeyond = "Attempt to read beyond end of buffer!";
const std::string ReadOnlyError = "BUGCHECK: Object is readonly! Use clone for update!";

} // namespace

// Each case starts from an already-loaded service, so the reload is compared to a snapshot.
// Configuration edits give one "c0 c1" pair however many fields change, and state-only edits give
// a single "s1".
TEST(SysObject, ReloadNotifiesOncePerListAccordingToWhatChanged) {
    struct Case {
        const char* name;
        std::function<void(TSysService&)> edit;
        std::string notifications;
    } cases[] = {
        {"unchanged record", [](TSysService&) {}, ""},
        {"several configuration fields",
         [](TSysService& s) {
             s.SetName("Toinen");
             s.SetValue1(3);
             s.SetParamA(1);
         },
         "c0 c1"},
        {"only state fields",
         [](TSysService& s) {
             s.SetStatusCode(9);
             s.SetStatusText("vika");
             s.SetStatusDetail("");
         },
         "s1"},
        {"configuration and state together",
         [](TSysService& s) {
             // A mixed edit yields only the change pair, with no separate "s1".
             s.SetName("Toinen");
             s.SetStatusCode(9);
         },
         "c0 c1"},
        {"data-section field that notifies as state", [](TSysService& s) { s.SetInfo("uusi"); },
         "s1"},
        {"going offline", [](TSysService& s) { s.SetOnline(false); }, "s1"},
    };
    for (const Case& c : cases) {
        auto service = LoadedService();
        TNotifyRecorder recorder(*service);
        Load(*service, EditedRecord(c.edit));
        EXPECT_EQ(recorder.Take(), c.notifications) << c.name;
        // The reloaded object must write back exactly the edited record, so any field the reload
        // left stale shows up as a byte difference.
        EXPECT_EQ(RecordOf(*service), EditedRecord(c.edit)) << c.name;
    }
}

TEST(SysObject, FirstLoadNotifiesOnceAndTheSameRecordAgainNotNoMore) {
    // No load has happened yet, so there is no snapshot and the first load counts as a change.
    auto service = Obj::CreateReceived<TSysService>();
    TNotifyRecorder recorder(*service);
    std::string record = RecordOf(*SampleService());
    Load(*service, record);
    EXPECT_EQ(recorder.Take(), "c0 c1");
    EXPECT_TRUE(service->Loaded());
    EXPECT_TRUE(service->DataReceived());
    // RecordSize excludes 8 bytes: the 4-byte id and the 4-byte length that lead the record (see
    // the offsets in the malformed-record test).
    EXPECT_EQ(service->RecordSize(), static_cast<int32_t>(record.size()) - 8);
    // The same bytes again match the snapshot, so nothing is announced.
    Load(*service, record);
    EXPECT_EQ(recorder.Take(), "");
}

TEST(SysObject, ReadOnlyObjectsChangeOnlyThroughLoadsAndClones) {
    auto service = Obj::CreateReceived<TSysService>();
    service->SetId(41); // still open: the list sets the id before the first load
    Load(*service, RecordOf(*SampleService()));
    EXPECT_FALSE(service->Loading());

    TNotifyRecorder recorder(*service);
    // Configuration setters throw on a loaded received object, and the old values remain.
    EXPECT_EQ(ErrorOf([&] { service->SetName("Muu"); }), ReadOnlyError);
    EXPECT_EQ(ErrorOf([&] { service->SetValue1(1); }), ReadOnlyError);
    EXPECT_EQ(service->Name(), "Hälytyskeskus");
    EXPECT_EQ(service->Value1(), 1000);
    EXPECT_EQ(recorder.Take(), "") << "a refused change announces nothing";

    // State setters bypass the read-only guard on the same object.
    service->SetStatusText("state fields are not guarded");
    EXPECT_EQ(service->StatusText(), "state fields are not guarded");

    // A clone of a read-only object is writable.
    auto clone = Obj::CreateClone<TSysService>(service.get());
    clone->SetName("Muu");
    EXPECT_EQ(clone->Name(), "Muu");

    // CreateReadOnly refuses even SetId, unlike the received object above, which accepted the id
    // before its first load.
    auto readOnly = Obj::CreateReadOnly<TSysService>();
    EXPECT_TRUE(readOnly->CreatedReadOnly());
    EXPECT_EQ(ErrorOf([&] { readOnly->SetId(1); }), ReadOnlyError);
}

// Tries every truncation of a valid record plus one bad variant tag. After each failure the object
// must write its old record, have no open update or state brackets, not be restoring, and still
// refuse setters.
TEST(SysObject, MalformedRecordLeavesALoadedObjectExactlyAsBefore) {
    std::string edited = EditedRecord([](TSysService& s) {
        s.SetName("Toinen");
        s.SetValue2(5);
        s.SetStatusText("vika");
    });
    struct Case {
        std::string name, record, error;
    };
    std::vector<Case> cases;
    // cut runs from 0 to size-1, so the empty record and every shorter prefix are tried, and each
    // must fail with the read-beyond message.
    for (size_t cut = 0; cut < edited.size(); ++cut)
        cases.push_back(
            {"cut after " + std::to_string(cut) + " bytes", edited.substr(0, cut), ReadBeyond});
    // Id (4), length (4), Name and TypeName (4 + n each), Category, OptionA, OptionB: the
    // variant's tag follows.
    std::string badTag = edited;
    // With the name "Toinen" this is 8 + (4+6) + (4+7 for "Service") + 3 = 32.
    size_t tagAt = 8 + 4 + std::string("Toinen").size() + 4 + 7 + 3;
    // Puts the bytes 14 and 0 at the start of the tag, a type that ReadVariant rejects by number.
    badTag[tagAt] = 14;
    badTag[tagAt + 1] = 0;
    cases.push_back(
        {"unsupported variant tag", badTag, "ReadVariant: Unsupported variant type: 14"});

    for (const Case& c : cases) {
        auto service = LoadedService();
        std::string before = RecordOf(*service);
        TNotifyRecorder recorder(*service);
        EXPECT_EQ(ErrorOf([&] { Load(*service, c.record); }), c.error) << c.name;
        EXPECT_EQ(RecordOf(*service), before) << c.name;
        std::string log = recorder.Take();
        // A failed load may still send the change pair, or nothing; anything else, such as a state
        // notification, fails the case.
        EXPECT_TRUE(log.empty() || log == "c0 c1") << c.name << ": " << log;
        EXPECT_EQ(service->UpdateCount(), 0) << c.name;
        EXPECT_EQ(service->StateUpdateCount(), 0) << c.name;
        EXPECT_FALSE(service->Restoring()) << c.name;
        EXPECT_EQ(ErrorOf([&] { service->SetName("x"); }), ReadOnlyError) << c.name;
    }
}

TEST(SysObject, FailedFirstLoadClosesItsBracketSoTheObjectIsReadOnlyAgain) {
    auto service = Obj::CreateReceived<TSysService>();
    std::string record = RecordOf(*SampleService());
    EXPECT_EQ(ErrorOf([&] { Load(*service, record.substr(0, record.size() - 3)); }), ReadBeyond);
    EXPECT_FALSE(service->Loaded());
    EXPECT_EQ(service->UpdateCount(), 0);
    EXPECT_FALSE(service->Loading());
    EXPECT_EQ(ErrorOf([&] { service->SetName("x"); }), ReadOnlyError);
}

TEST(SysObject, HostileSectionLengthsAreRefusedBeforeTheSectionIsRead) {
    std::string record = RecordOf(*SampleService());
    // The data section length follows the caption, the record's last "Service".
    size_t dataLengthAt = record.rfind(std::string("\x07\0\0\0Service", 11)) + 11;
    // The lengths -1 and -20 are negative, and 0x7FFFFFFF runs far past the record. All three must
    // raise the read-beyond error before any data field is read, so Value1 stays 0.
    for (int32_t length : {-1, -20, 0x7FFFFFFF}) {
        std::string bad = record;
        std::memcpy(&bad[dataLengthAt], &length, 4);
        auto service = Obj::CreateReceived<TSysService>();
        EXPECT_EQ(ErrorOf([&] { Load(*service, bad); }), ReadBeyond) << length;
        EXPECT_EQ(service->Value1(), 0) << length;
    }
}

// The reader's own ParamC and caption are set before the load, so the checks below show which
// fields the record carries and which it leaves alone.
TEST(SysObject, RoundTripReproducesEveryTransferredField) {
    auto source = SampleService();
    auto copy = Obj::Create<TOtherCaptionService>();
    copy->SetParamC(1);
    Load(*copy, RecordOf(*source));
    EXPECT_EQ(copy->Id(), 41);
    EXPECT_EQ(copy->Name(), "Hälytyskeskus");
    EXPECT_EQ(copy->TypeName(), "Service");
    EXPECT_EQ(copy->Category(), 3);
    EXPECT_FALSE(copy->OptionA());
    EXPECT_TRUE(copy->OptionB());
    EXPECT_EQ(copy->Data(), TVariant("carried"));
    EXPECT_EQ(copy->ParamA(), 7);
    EXPECT_EQ(copy->ParamB(), 8);
    EXPECT_EQ(copy->Value1(), 1000);
    EXPECT_EQ(copy->Value2(), 65535);
    EXPECT_EQ(copy->Time1(), 45000.25);
    EXPECT_EQ(copy->Time2(), 45001.5);
    EXPECT_EQ(copy->Info(), "info");
    EXPECT_TRUE(copy->Online());
    EXPECT_EQ(copy->StatusCode(), 2);
    EXPECT_EQ(copy->StatusText(), "yhdistetty");
    EXPECT_EQ(copy->StatusDetail(), "detail");
    EXPECT_EQ(copy->ParamC(), 1) << "never transferred";
    EXPECT_EQ(copy->Caption(), "Other caption") << "the reader keeps its own caption";

    // A plain service loaded from the record writes it back byte for byte.
    auto fresh = Obj::Create<TSysService>();
    Load(*fresh, RecordOf(*source));
    EXPECT_EQ(RecordOf(*fresh), RecordOf(*source));
}

TEST(SysObject, SectionsEndWhereTheirLengthsSay) {
    auto longer = Obj::Create<TLongDataService>();
    // Loading the sample and then writing it gives the sample's record with 4 extra bytes in the
    // data section.
    Load(*longer, RecordOf(*SampleService()));
    auto service = Obj::Create<TSysService>();
    Load(*service, RecordOf(*longer));
    EXPECT_EQ(service->Time2(), 45001.5);
    EXPECT_EQ(service->StatusDetail(), "detail") << "the state section is found after the extra";

    auto stateless = Obj::Create<TStatelessService>();
    // Gives the sample's data with an empty state section.
    Load(*stateless, RecordOf(*SampleService()));
    auto online = LoadedService();
    TNotifyRecorder recorder(*online);
    Load(*online, RecordOf(*stateless));
    EXPECT_FALSE(online->Online()) << "an empty state section resets the state";
    // These reset values equal a freshly created service's defaults (compare the state-rules
    // test).
    EXPECT_EQ(online->StatusCode(), 1);
    EXPECT_EQ(online->StatusText(), "offline");
    EXPECT_EQ(online->StatusDetail(), "");
    EXPECT_EQ(recorder.Take(), "s1");
}

TEST(SysObject, CopiesGoThroughTheRecord) {
    auto source = SampleService();
    auto target = Obj::Create<TSysService>();
    TNotifyRecorder recorder(*target);
    // Assign copies through the record, so it announces the change pair just as a load does.
    target->Assign(*source);
    EXPECT_EQ(recorder.Take(), "c0 c1");
    EXPECT_EQ(target->Name(), "Hälytyskeskus");
    EXPECT_EQ(target->ParamC(), 4) << "ParamC is not in the record";

    auto clone = Obj::CreateClone<TSysService>(source.get());
    EXPECT_TRUE(clone->IsClone());
    EXPECT_EQ(RecordOf(*clone), RecordOf(*source));
    TNotifyRecorder cloneRecorder(*clone);
    // On the clone, the state edit sends nothing; only the name change produces the pair.
    clone->SetStatusText("muutos");
    clone->SetName("muutos");
    EXPECT_EQ(cloneRecorder.Take(), "c0 c1") << "a clone sends no state notifications";
}

TEST(SysObject, UpdateBracketsNotifyAtTheOutermostEnd) {
    auto service = Obj::Create<TSysService>();
    TNotifyRecorder recorder(*service);
    service->BeginUpdate();
    service->SetName("a");
    service->BeginUpdate();
    service->SetValue1(1);
    // Both ends return 2 here. The inner end emits "c0" and the outer end "c1", so the pair is
    // split across the nested brackets.
    EXPECT_EQ(service->EndUpdate(), 2);
    EXPECT_EQ(recorder.Take(), "c0");
    EXPECT_EQ(service->EndUpdate(), 2);
    EXPECT_EQ(recorder.Take(), "c1");

    // A state bracket around two state setters yields one "s1" at its end.
    service->BeginStateUpdate();
    service->SetStatusCode(8);
    service->SetStatusText("x");
    EXPECT_EQ(service->EndStateUpdate(), 2);
    EXPECT_EQ(recorder.Take(), "s1");

    // One EndUpdate more than there were BeginUpdate calls raises a bugcheck.
    EXPECT_EQ(ErrorOf([&] { service->EndUpdate(); }), "BUGCHECK: EndUpdate without BeginUpdate!");
}

TEST(SysObject, HandlersRunNewestFirstAndRemovalTakesTheLastMatchingPair) {
    struct Log {
        std::string text;
    } log;
    struct Ctx {
        Log* log;
        char name;
        std::function<void()> action;
    };
    // Handlers are a function plus a void* context, so the same function registered with different
    // contexts counts as separate handlers.
    TSysObjectHandler handler = [](void* context, Obj&, uint8_t) {
        auto* c = static_cast<Ctx*>(context);
        c->log->text += c->name;
        if (c->action) c->action();
    };
    // The contexts outlive the object, which calls its handlers once more as it is destroyed.
    Ctx a{&log, 'a', nullptr}, b{&log, 'b', nullptr}, c{&log, 'c', nullptr};
    auto service = Obj::Create<TSysService>();
    service->AddChangeHandler(handler, &a);
    service->AddChangeHandler(handler, &b);
    // a is registered twice. Handlers run newest first: third a, then b, then first a, giving
    // "aba".
    service->AddChangeHandler(handler, &a);
    service->NotifyChange(SysChanged);
    EXPECT_EQ(log.text, "aba");

    log.text.clear();
    // Removal takes the last matching pair, which is the third registration.
    service->RemoveChangeHandler(handler, &a);
    service->NotifyChange(SysChanged);
    EXPECT_EQ(log.text, "ba") << "the newest a was removed, the oldest stays";

    // b, called first, removes a, which is then not called; c added meanwhile waits.
    log.text.clear();
    // While dispatch is running, b removes the remaining a before it is called and adds c, which
    // does not run in this round; b and c remain.
    b.action = [&] {
        service->RemoveChangeHandler(handler, &a);
        service->AddChangeHandler(handler, &c);
    };
    service->NotifyChange(SysChanged);
    EXPECT_EQ(log.text, "b");
    EXPECT_EQ(service->ChangeHandlerCount(), 2);
    // Cleared so that the notification sent during destruction does not remove or add handlers
    // again.
    b.action = nullptr;
}

TEST(SysObject, ServiceStateRules) {
    auto service = Obj::Create<TSysService>();
    EXPECT_FALSE(service->Online());
    EXPECT_EQ(service->StatusCode(), 1);
    EXPECT_EQ(service->StatusText(), "offline");
    EXPECT_TRUE(service->IsOnline()) << "id 0 always counts as online";
    service->SetId(4);
    EXPECT_FALSE(service->IsOnline());

    service->SetOnline(true);
    service->SetStatusCode(5);
    service->SetStatusDetail("d");
    TNotifyRecorder recorder(*service);
    // Going offline resets code, text and detail together and sends one "s1".
    service->SetOnline(false);
    EXPECT_EQ(recorder.Take(), "s1");
    EXPECT_EQ(service->StatusCode(), 1);
    EXPECT_EQ(service->StatusText(), "offline");
    EXPECT_EQ(service->StatusDetail(), "");

    // A local object starts online with code 2 and that code's text, unlike Create.
    auto local = Obj::CreateLocal<TSysService>();
    EXPECT_TRUE(local->Online());
    EXPECT_EQ(local->StatusCode(), 2);
    EXPECT_EQ(local->StatusText(), "yhdistetty");
    Load(*local, EditedRecord([](TSysService& s) { s.SetOnline(false); }));
    EXPECT_TRUE(local->Online()) << "a local object never reads the state section";
    EXPECT_EQ(local->Name(), "Hälytyskeskus");

    // A local object keeps a snapshot even for its first load.
    auto fresh = Obj::CreateLocal<TSysService>();
    std::string record = RecordOf(*SampleService());
    // One byte short. Id, name, Value2 and info all keep their defaults, so the partial load was
    // rolled back from the snapshot.
    EXPECT_EQ(ErrorOf([&] { Load(*fresh, record.substr(0, record.size() - 1)); }), ReadBeyond);
    EXPECT_EQ(fresh->Id(), 0);
    EXPECT_EQ(fresh->Name(), "");
    EXPECT_EQ(fresh->Value2(), 0);
    EXPECT_EQ(fresh->Info(), "");
    EXPECT_FALSE(fresh->Loaded());
}

TEST(SysObject, ServiceParameterBlock) {
    auto sender = Obj::Create<TParamsService>();
    // Writing calls BuildParams, which fills the block before it is written.
    std::string record = RecordOf(*sender);
    EXPECT_EQ(sender->Params().GetSize(), 3) << "BuildParams filled the block it wrote";

    auto receiver = Obj::Create<TParamsService>();
    TNotifyRecorder recorder(*receiver);
    Load(*receiver, record);
    EXPECT_EQ(BytesOf(receiver->Params()), "abc");
    // The load delivered the block and called ParamsChanged exactly once.
    EXPECT_EQ(receiver->ParamsChangedCalls, 1);
    EXPECT_EQ(recorder.Take(), "c0 c1");

    auto plain = Obj::Create<TSysService>();
    Load(*plain, record);
    EXPECT_EQ(BytesOf(plain->Params()), "abc");
    // The result is discarded; the write is made only for its side effect on the block.
    RecordOf(*plain);
    EXPECT_EQ(plain->Params().GetSize(), 0)
        << "writing rebuilds the block, empty without a builder";
}
