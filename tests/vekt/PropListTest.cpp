#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FakeDocument.h"
#include "PropText.h"
#include "Shared/Source/Debug.h"
#include "platform/SysUtils.h"

namespace {

// A property that reports its own destruction.
class TTracedProp : public TIntProp {
public:
    TTracedProp(TPropList* list, const std::string& name, std::vector<std::string>& log)
        : TIntProp(list, name)
        , FLog(log) {}
    ~TTracedProp() override { FLog.push_back(Name()); }

private:
    std::vector<std::string>& FLog;
};

std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

} // namespace

TEST(PropList, KeepsPropertiesSortedWithoutCase) {
    std::vector<std::string> freed;
    {
        TPropList list;
        new TTracedProp(&list, "width", freed);
        new TTracedProp(&list, "Alpha", freed);
        new TTracedProp(&list, "Tag", freed);
        ASSERT_EQ(list.Count(), 3);
        EXPECT_EQ(list.Names(0), "Alpha");
        EXPECT_EQ(list.Names(1), "Tag");
        EXPECT_EQ(list.Names(2), "width");
        EXPECT_EQ(list.ByName("WIDTH"), list.Props(2));
        EXPECT_EQ(list.ByName("none"), nullptr);
        EXPECT_EQ(list.IndexOf(list.ByName("tag")), 1);

        delete list.ByName("Tag"); // a property freed by its owner leaves the list
        EXPECT_EQ(list.Count(), 2);
    }
    EXPECT_EQ(freed, (std::vector<std::string>{"Tag", "width", "Alpha"})); // then last first
}

TEST(PropList, OrdersNamesAsCompareTextInAnyOrderOfAdding) {
    // Names that differ only past their eighth byte, one that begins another, characters
    // between the two cases' letters ('[', '_'), bytes above 127, digits, and second
    // properties of a name in another case (taken while loading, after the first). Whatever
    // the order of adding, the list holds the stable CompareText order of what was added.
    std::vector<std::string> names = {
        "Width",     "width",     "Transparency", "Transparent", "TRANSPARENCY", "Transparencyx",
        "A",         "a_",        "A_",           "AZ",          "a[",           "_x",
        "Z",         "z1",        "\xC4iti",      "\xE4iti",     "1234567",      "12345678",
        "12345678a", "Abcdefgh1", "ABCDEFGH0",    "abcdefgh",    "ID",           "Id",
        "Hint"};
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        std::shuffle(names.begin(), names.end(), random);
        TPropList list;
        list.BeginLoading();
        for (const std::string& name : names)
            new TIntProp(&list, name);
        list.EndMode();
        std::vector<std::string> expected = names;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return CompareText(a, b) < 0; });
        std::vector<std::string> listed;
        for (int i = 0; i < list.Count(); ++i)
            listed.push_back(list.Names(i));
        EXPECT_EQ(listed, expected) << "seed " << seed;
    }
}

namespace {

// Applies steps to a list: "+Name" adds a property, "-Name" deletes the one of that name.
std::vector<std::string> MakeList(TPropList& list, const std::vector<std::string>& steps) {
    for (const std::string& step : steps) {
        if (step[0] == '+')
            new TIntProp(&list, step.substr(1));
        else
            list.Delete(list.IndexOf(list.ByName(step.substr(1))));
    }
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i)
        names.push_back(list.Names(i));
    return names;
}

} // namespace

TEST(PropList, ListsMadeAlongALayoutHoldWhatASearchGives) {
    // Lists made one after another under one layout: the first records it, the next follow it
    // while they add the same names and search where they depart. Each must hold what the
    // same steps give without a layout.
    struct TCase {
        const char* Name;
        bool Loading;
        std::vector<std::vector<std::string>> Lists;
    };
    const TCase cases[] = {
        {"the same names each time",
         false,
         {{"+ID", "+Tag", "+Name", "+Left", "+Top"},
          {"+ID", "+Tag", "+Name", "+Left", "+Top"},
          {"+ID", "+Tag", "+Name", "+Left", "+Top"}}},
        {"a list departs and the next comes back",
         false,
         {{"+ID", "+Tag", "+Name", "+Left"},
          {"+ID", "+Zeta", "+Name", "+Left"},
          {"+ID", "+Tag", "+Name", "+Left"}}},
        {"shorter and longer lists",
         false,
         {{"+B", "+A"}, {"+B", "+A", "+C", "+AA"}, {"+B"}, {"+B", "+A", "+C", "+AA"}}},
        {"a property taken out ends the following",
         false,
         {{"+B", "+A", "+C"}, {"+B", "+A", "-B", "+C", "+D"}, {"+B", "+A", "+C"}}},
        {"second properties of a name while loading",
         true,
         {{"+Tag", "+tag", "+ID"}, {"+Tag", "+tag", "+ID"}, {"+tag", "+Tag", "+ID", "+TAG"}}},
    };
    for (const TCase& c : cases) {
        TPropList::TLayout layout;
        for (const auto& steps : c.Lists) {
            TPropList plain, following;
            if (c.Loading) {
                plain.BeginLoading();
                following.BeginLoading();
            }
            TPropList::TLayoutScope scope(following, layout);
            EXPECT_EQ(MakeList(following, steps), MakeList(plain, steps)) << c.Name;
        }
    }
}

TEST(PropList, AListMadeAlongALayoutRefusesWhatASearchRefuses) {
    TPropList::TLayout layout;
    {
        TPropList recording;
        recording.BeginLoading(); // takes a reserved word and a second "A"
        TPropList::TLayoutScope scope(recording, layout);
        MakeList(recording, {"+A", "+end", "+a"});
    }
    TPropList list, other;
    TPropList::TLayoutScope scope(list, layout);
    new TIntProp(&list, "A");
    EXPECT_EQ(ErrorOf([&] { new TIntProp(&list, "end"); }), "Property end already exist");
    EXPECT_EQ(ErrorOf([&] { new TIntProp(&list, "a"); }), "Property a already exist");
    auto* listed = new TIntProp(&other, "X");
    EXPECT_EQ(ErrorOf([&] { list.Add(listed, "end"); }), "Property end already exist");
    EXPECT_EQ(list.Count(), 1);

    // A list of the same layout made while this one is open does not disturb it.
    TPropList::TLayout shared;
    TPropList outer;
    TPropList::TLayoutScope outerScope(outer, shared);
    new TIntProp(&outer, "B");
    {
        TPropList inner;
        TPropList::TLayoutScope innerScope(inner, shared);
        EXPECT_EQ(MakeList(inner, {"+D", "+C"}), (std::vector<std::string>{"C", "D"}));
    }
    EXPECT_EQ(MakeList(outer, {"+C", "+A"}), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(PropList, ANameIsFoundFromAnyHintAsByNameFindsIt) {
    // Names in another case, a second property of a name (taken while loading) and names past
    // the look-ahead: from every hint, the search finds ByName's property and moves the hint
    // past it.
    TPropList list;
    list.BeginLoading();
    for (const char* name : {"Alpha", "beta", "Beta", "Gamma", "h1", "h2", "h3", "h4", "h5", "h6",
                             "h7", "h8", "h9", "Omega", "omega", "Zeta"})
        new TIntProp(&list, name);
    list.EndMode();
    for (const char* name : {"alpha", "BETA", "gamma", "H5", "Omega", "zeta", "none", "B", ""}) {
        TCustomProp* expected = list.ByName(name);
        for (size_t from = 0; from <= static_cast<size_t>(list.Count()) + 1; ++from) {
            size_t hint = from;
            EXPECT_EQ(list.ByNameFrom(name, hint), expected) << name << " from " << from;
            if (expected) {
                EXPECT_EQ(hint, static_cast<size_t>(list.IndexOf(expected)) + 1)
                    << name << " from " << from;
            }
        }
    }
}

TEST(PropList, APropertyGoesByTheNameItWasAddedUnder) {
    TPropList list, other;
    auto* moved = new TIntProp(nullptr, "Free");
    list.Add(moved, "Listed");
    new TIntProp(&other, "listed"); // the same name in another case is another name
    EXPECT_EQ(moved->Name(), "Listed");
    EXPECT_EQ(list.Names(0), "Listed");
    EXPECT_EQ(list.ByName("LISTED"), moved);
    EXPECT_EQ(other.Names(0), "listed");
    EXPECT_EQ(other.Props(0)->QualifiedName("Sub"), "listed.Sub");
}

TEST(PropList, RefusesTakenAndReservedNames) {
    TPropList list;
    new TIntProp(&list, "Tag");
    for (const char* name :
         {"tag", "document", "clipboard", "library", "object", "property", "end", "vektbinary"})
        EXPECT_EQ(ErrorOf([&] { new TIntProp(&list, name); }),
                  std::string("Property ") + name + " already exist")
            << name;
    new TIntProp(&list, "End"); // the reserved names compare with case
    auto* other = new TIntProp(nullptr, "Other");
    list.Add(other, "Other"); // the list owns it from here
    EXPECT_EQ(ErrorOf([&] { list.Add(other, "Again"); }), "Property Again already exist");
    // Renamed on the way in, or named by a descriptor: the name given is the one checked.
    std::unique_ptr<TIntProp> renamed(new TIntProp(nullptr, "Fine"));
    EXPECT_EQ(ErrorOf([&] { list.Add(renamed.get(), "object"); }), "Property object already exist");
    EXPECT_EQ(renamed->Name(), "Fine");
    static const TLazyProp lazy{InternPropName("library"), nullptr};
    EXPECT_EQ(ErrorOf([&] { list.AddLazy(lazy); }), "Property library already exist");
    EXPECT_EQ(list.Count(), 3);
}

// Ownership stays with the list whichever way a property leaves it: freed by the list, freed
// by someone else, or refused while it was being made.
TEST(PropList, MadePropertiesBelongToTheList) {
    std::vector<std::string> freed;
    {
        TPropList list;
        TTracedProp* b = list.Make<TTracedProp>("B", freed);
        TTracedProp* a = list.Make<TTracedProp>("A", freed);
        EXPECT_EQ(list.ByName("a"), a);
        EXPECT_EQ(ErrorOf([&] { list.Make<TTracedProp>("b", freed); }), "Property b already exist");
        EXPECT_EQ(list.Count(), 2);
        delete b;
        EXPECT_EQ(list.Count(), 1);
        EXPECT_EQ(list.Props(0), a);
        EXPECT_EQ(ErrorOf([&] { list.Make<TLinkPointProp>("Link", propDeferredLoad); }),
                  "Can't create link prop"); // taken out again as its constructor fails
        EXPECT_EQ(list.Count(), 1);
    }
    EXPECT_EQ(freed, (std::vector<std::string>{"B", "A"}));
}

// A property answers to its list or to the property it is a sub-object of, never to both.
TEST(PropList, AListedPropertyTakesNoParent) {
    TPropList list;
    auto* listed = list.Make<TIntProp>("Listed");
    TIntProp parent(nullptr, "Parent");
    EXPECT_THROW(listed->SetParentProp(&parent, "Sub"), EBugCheckError);
    EXPECT_EQ(listed->List(), &list);
    EXPECT_EQ(listed->ParentProp(), nullptr);
    EXPECT_EQ(listed->QualifiedName(), "Listed");
}

// Every control holds several of these: a field more moves them into the next allocation size
// (malloc hands out 16-byte steps from 24 usable bytes: 40, 56, 72 ...).
TEST(PropList, PlainPropertiesFitTheirAllocationSizes) {
    if constexpr (sizeof(void*) != 8) GTEST_SKIP() << "budgets are for 64-bit builds";
    struct TBudget {
        const char* Class;
        size_t Size;
        size_t Budget;
    };
    const TBudget budgets[] = {
        {"TCustomProp", sizeof(TCustomProp), 40},
        {"TIntProp", sizeof(TIntProp), 40},
        {"TLongWordProp", sizeof(TLongWordProp), 40},
        {"TSchemeRefProp", sizeof(TSchemeRefProp), 40},
        {"TBoolProp", sizeof(TBoolProp), 56},
        {"TStrProp", sizeof(TStrProp), 72},
        {"TLayerProp", sizeof(TLayerProp), 72},
        // The block pointer: each property in the block saves an allocation header of 8.
        {"TPropList", sizeof(TPropList), 80},
    };
    for (const TBudget& b : budgets)
        EXPECT_LE(b.Size, b.Budget) << b.Class;
}

// Properties made in a list with a block lie in it one after another. Whichever way one goes
// (its constructor refusing the name, its owner deleting it, the list taking it out, the list
// going), the rest keep their values and nothing is freed twice or lost: the sanitizer build
// reports a block freed piecewise or a property left behind.
TEST(PropList, PropertiesInTheBlockGoAnyWay) {
    auto at = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
    auto list = std::make_unique<TPropList>();
    list->ReserveBlock(3 * sizeof(TIntProp) + 1);
    auto* a = list->Make<TIntProp>("A");
    auto* b = list->Make<TIntProp>("B");
    EXPECT_EQ(at(b) - at(a), sizeof(TIntProp));
    EXPECT_EQ(ErrorOf([&] { list->Make<TIntProp>("a"); }), "Property a already exist");
    auto* c = list->Make<TIntProp>("C"); // past the refused one's room: on the heap
    EXPECT_TRUE(at(c) < at(a) || at(c) >= at(a) + 3 * sizeof(TIntProp));
    auto* d = list->Make<TStrProp>("D");
    a->SetValue(1);
    b->SetValue(2);
    c->SetValue(3);
    d->SetValue("four");
    delete b;
    list->Delete(list->IndexOf(a));
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(c->GetValue(), 3);
    EXPECT_EQ(d->GetValue(), "four");
    EXPECT_EQ(list->BlockDemand(), 4 * sizeof(TIntProp) + sizeof(TStrProp));
    list.reset();
}

TEST(PropList, ModesNestAndExcludeEachOther) {
    TPropList list;
    list.BeginLoading();
    list.BeginLoading();
    EXPECT_EQ(ErrorOf([&] { list.BeginSaving(); }), "Can't switch to saving mode");
    list.EndMode();
    EXPECT_TRUE(list.IsLoading());
    new TIntProp(&list, "end"); // names are not checked while loading
    list.EndMode();
    EXPECT_EQ(list.Mode(), TPropList::TMode::None);
    list.BeginSaving();
    EXPECT_EQ(ErrorOf([&] { list.BeginLoading(); }), "Can't switch to loading mode");
    list.EndMode();
}

TEST(PropChange, RunsTheProtocolInOrder) {
    TPropList list;
    TFakeHistory history;
    std::vector<std::string> events;
    history.Events = &events;
    list.SetHistory(&history);
    list.Callbacks().OnPropBeforeChanged = [&](TCustomProp& p) {
        events.push_back("before " + p.Name());
    };
    list.Callbacks().OnPropChanged = [&](TCustomProp& p) {
        events.push_back("changed " + p.Name());
    };
    auto* tag = new TIntProp(&list, "Tag");
    char l[] = "l", p[] = "p";
    TNotifyLink listListener(l), propListener(p);
    listListener.OnNotify = [&](TNotifyLink&, TNotifyLink&, const TNotifyInfo& info) {
        events.push_back("list " + std::to_string(info.Kind));
    };
    propListener.OnNotify = [&](TNotifyLink&, TNotifyLink&, const TNotifyInfo& info) {
        events.push_back("prop " + std::to_string(info.Kind) + " at " +
                         std::to_string(tag->GetValue()));
    };
    list.NotifyLink().Subscribe(listListener);
    tag->NotifyLink().Subscribe(propListener);

    tag->SetValue(5);
    EXPECT_EQ(events,
              (std::vector<std::string>{"history TPropHistoryAction:Tag", "before Tag", "list 2",
                                        "prop 2 at 0", "changed Tag", "list 3", "prop 3 at 5"}));
    events.clear();
    tag->SetValue(5); // equal: nothing at all
    tag->SetPropValue("", TVariant("5"));
    EXPECT_TRUE(events.empty());
}

TEST(PropChange, ReadOnlyPropertiesIgnoreChangesSilently) {
    TPropList list;
    TFakeHistory history;
    list.SetHistory(&history);
    auto* fixed = new TIntProp(&list, "Fixed", propReadOnly);
    auto* vetoed = new TStrProp(&list, "Vetoed");
    auto* pen = new TPenProp(&list, "Pen");
    list.Callbacks().OnPropReadOnly = [&](TCustomProp& prop, bool& readOnly) {
        readOnly = &prop == vetoed;
    };
    fixed->SetValue(3);
    vetoed->SetValue("x");
    EXPECT_EQ(fixed->GetValue(), 0);
    EXPECT_EQ(vetoed->GetValue(), "");
    EXPECT_TRUE(history.Recorded.empty());

    // An undo reads saved lines back: read-only properties take them then.
    history.Restoring = true;
    LoadText(list, "Fixed = 7\r\nVetoed = y\r\n");
    fixed->SetValue(9); // outside a load the rule holds again
    EXPECT_EQ(fixed->GetValue(), 7);
    EXPECT_EQ(vetoed->GetValue(), "y");

    pen->SetStyle(propReadOnly);
    pen->SetWidth(3000);
    EXPECT_EQ(pen->Width(), 1);
}

TEST(PropChange, HistoryActionsFollowTheOwnersChoice) {
    TPropList list;
    TFakeHistory history;
    list.SetHistory(&history);
    THistoryActionClass other{"TOtherAction"};
    auto* a = new TIntProp(&list, "A");
    auto* b = new TIntProp(&list, "B");
    auto* c = new TIntProp(&list, "C");
    auto* brush = new TBrushProp(&list, "Brush");
    list.Callbacks().OnPropHistoryAction = [&](TCustomProp& prop,
                                               const THistoryActionClass*& actionClass) {
        if (&prop == b) actionClass = &other;
        if (&prop == c) actionClass = nullptr;
    };
    a->SetValue(1);
    b->SetValue(1);
    c->SetValue(1);
    a->SuppressHistory = true;
    a->SetValue(2);
    brush->SetColor(0xFF); // a sub-property change is a change of the brush
    EXPECT_EQ(history.Recorded, (std::vector<std::string>{"TPropHistoryAction:A", "TOtherAction:B",
                                                          "TPropHistoryAction:Brush"}));
    EXPECT_EQ(a->GetValue(), 2);
}
