/*
 * Tests the text and binary loader for property lists, queues of deferred values, and
 * whole-property copies and history snapshots. A fresh TLoadList gives each case one property of
 * each kind, all held by one list. LoadText either fills the properties or raises an error that
 * names the property path and the line or record. Properties marked propDeferredLoad are collected
 * into a TPropRefList and only take effect when the queue is applied. The queue tests check that
 * entries vanish when their property or list is freed, even while the queue is being applied.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BinaryRecords.h"
#include "FakeDocument.h"
#include "PropText.h"

namespace {

// Gives each case one property of each kind, all in a single list. List is declared first, so it
// is constructed before the members that pass &List. The binary property D reads and writes the
// Data vector through its two callbacks.
struct TLoadList {
    TPropList List;
    std::vector<uint8_t> Data;
    TIntProp* Tag = new TIntProp(&List, "Tag");
    TStrListProp* Hint = new TStrListProp(&List, "Hint");
    TDataProp* D = new TDataProp(&List, "D");
    TBrushProp* Brush = new TBrushProp(&List, "Brush");
    TPenProp* Pen = new TPenProp(&List, "Pen");
    TFontProp* Font = new TFontProp(&List, "Font");
    TLoadList() {
        // D has no storage of its own: loading sets Data through OnSetData, and saving reads it
        // through OnGetData.
        D->OnGetData = [this] { return Data; };
        D->OnSetData = [this](const std::vector<uint8_t>& bytes) { Data = bytes; };
    }
};

} // namespace

// Each refused value must raise an error whose message ends with the dotted property path and the
// 1-based line of the bad value. Two error types are caught because integer text fails in the
// variant conversion and the other values fail in the property's own parsing.
TEST(PropLoad, RefusedValuesNameThePropertyAndTheLine) {
    struct Case {
        const char* name;
        const char* input;
        const char* message;
    } cases[] = {
        {"integer", "Tag = abc\r\n",
         "Could not convert variant of type (String) into type (Int64) (property Tag, line 1)"},
        {"enumeration", "property Brush\r\n  Style = bsFoo\r\nend\r\n",
         "'bsFoo' is not a valid enumeration value (property Brush.Style, line 2)"},
        {"set element", "Tag = 1\r\nproperty Font\r\n  Style = [fsBold,fsFoo]\r\nend\r\n",
         "'fsFoo' is not a valid set element (property Font.Style, line 3)"},
        {"sub-property integer", "property Pen\r\n  Width = 1.5\r\nend\r\n",
         "'1.5' is not a valid integer value (property Pen.Width, line 2)"},
        {"boolean", "property Brush\r\n  BitmapMasked = maybe\r\nend\r\n",
         "'maybe' is not a valid boolean value (property Brush.BitmapMasked, line 2)"},
        {"hexadecimal", "D = {\r\n  0102\r\n  0G }\r\n",
         "Invalid hexadecimal data '0G' (property D, line 3)"},
    };
    // A new list for each case, so a value loaded by one case cannot hide a failure in the next.
    for (const Case& c : cases) {
        TLoadList l;
        try {
            LoadText(l.List, c.input);
            // Reached only if LoadText returned normally, which counts as a failure for every case
            // here.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), c.message) << c.name;
        } catch (const EVariantError& e) {
            EXPECT_EQ(e.Message(), c.message) << c.name;
        }
    }
}

// Each of the three blocks is cut off at the end of the input with no closing ")", "}" or "end".
// The values read up to that point must still be applied. All three loads go into the same list
// one after another.
TEST(PropLoad, UnclosedBlocksEndAtTheEndOfTheInput) {
    TLoadList l;
    LoadText(l.List, "Hint = (\r\n  'a'\r\n  'b'");
    EXPECT_EQ(l.Hint->Lines(), (std::vector<std::string>{"a", "b"}));
    LoadText(l.List, "D = {\r\n  0102\r\n  030");
    EXPECT_EQ(l.Data, (std::vector<uint8_t>{1, 2, 3}));
    LoadText(l.List, "property Pen\r\n  Width = 3000"); // the block never closes
    EXPECT_EQ(l.Pen->Width(), 3000);
}

// Unknown property blocks, including nested ones, are skipped up to their matching "end". So is an
// unknown binary block, a line with no "=", an unknown sub-block or object inside Pen, and an
// unpublished sub-value. Reading then goes on with the next known line.
TEST(PropLoad, SkipsWhatItDoesNotKnow) {
    TLoadList l;
    LoadText(l.List, "property Nope\r\n"
                     "  property Inner\r\n"
                     "    Tag = 1\r\n"
                     "  end\r\n"
                     "  Tag = 2\r\n"
                     "end\r\n"
                     "Unknown = {\r\n"
                     "  not hex at all }\r\n"
                     "No equals sign here\r\n"
                     "property Pen\r\n"
                     "  property Sub\r\n"
                     "    Color = 5\r\n"
                     "  end\r\n"
                     "  object Stray: TVektBox\r\n"
                     "    Width = 7\r\n"
                     "  end\r\n"
                     "  Width = 2000\r\n"
                     "  Unpublished = 9\r\n"
                     "end\r\n"
                     "Tag = 3\r\n");
    // Only the final top-level "Tag = 3" reaches Tag; the Tag lines inside the unknown block are
    // skipped with it.
    EXPECT_EQ(l.Tag->GetValue(), 3);
    EXPECT_EQ(l.Pen->Width(), 2000);
    // Color = 5 was inside the unknown sub-block Sub, so Pen's colour keeps its default of 0.
    EXPECT_EQ(l.Pen->Color(), 0);
}

// A block past the bound used to be left empty, so a broken picture padded past it loaded as
// "no picture" and the document as sound.
TEST(PropLoad, OversizedDataIsRefusedInEitherForm) {
    // Lowers the bound to 64 bytes for this test, and the destructor puts the previous bound back
    // when the test's scope ends.
    struct Limit {
        size_t Previous = SetPropDataBlockLimit(64);
        ~Limit() { SetPropDataBlockLimit(Previous); }
    } limit;
    std::string line(64, 'A'); // 32 bytes a line
    struct Case {
        const char* name;
        std::string input;
        size_t bytes;        // loaded, when no message
        const char* message; // the error, or none
    } cases[] = {
        {"text at the bound", "D = {\r\n" + line + "\r\n" + line + " }\r\nTag = 4\r\n", 64,
         nullptr},
        {"text past the bound", "D = {\r\n" + line + "\r\n" + line + "\r\n" + line + " }\r\n", 0,
         "Data block larger than 64 bytes (property D, line 4)"},
        {"binary at the bound",
         Magic() + ValueRecord("D", 513, std::string(64, '\x41')) + ValueRecord("Tag", 3, Le32(4)),
         64, nullptr},
        {"binary past the bound", Magic() + ValueRecord("D", 513, std::string(65, '\x41')), 0,
         "Data block larger than 64 bytes (property D, record 1 at byte 12)"},
    };
    for (const Case& c : cases) {
        TLoadList l;
        try {
            // For a case with no message, the load must succeed, keep exactly c.bytes bytes and
            // still read the Tag that follows the block.
            LoadText(l.List, c.input);
            EXPECT_EQ(c.message, nullptr) << c.name << ": no error";
            EXPECT_EQ(l.Data.size(), c.bytes) << c.name;
            EXPECT_EQ(l.Tag->GetValue(), 4) << c.name; // reading went on after the block
        } catch (const EConvertError& e) {
            // A case that expects no error compares the message against an empty string, so any
            // exception raised there fails.
            EXPECT_EQ(e.Message(), c.message ? c.message : "") << c.name;
        }
    }
}

// A deferred property's values are queued in refs instead of set. A value for a property without
// the flag is applied at once, which is why only "Now=n" is seen during the load. The handler also
// records whether each change happens while the list is resolving from refs.
TEST(PropLoad, DeferredValuesWaitForTheEndOfTheLoad) {
    TPropList list;
    auto* a = new TStrProp(&list, "A", propDeferredLoad);
    auto* b = new TStrProp(&list, "B", propDeferredLoad);
    auto* gone = new TStrProp(&list, "Gone", propDeferredLoad);
    auto* now = new TStrProp(&list, "Now");
    TPropRefList refs;
    std::vector<std::string> applied;
    list.Callbacks().OnPropChanged = [&](TCustomProp& prop) {
        applied.push_back(prop.Name() + "=" + prop.GetPropValue("").AsString() +
                          (list.IsResolving() && list.RefQueue() == &refs ? " resolving" : ""));
    };
    LoadText(list, "A = 1\r\nB = 2\r\nGone = x\r\nNow = n\r\nA = 3\r\n", &refs);
    EXPECT_EQ(applied, (std::vector<std::string>{"Now=n"}));
    // There are four entries: A twice, B and Gone. Deleting Gone removes its one entry.
    EXPECT_EQ(refs.Count(), 4);
    delete gone; // a property freed meanwhile drops its entries
    EXPECT_EQ(refs.Count(), 3);
    applied.clear();
    // The queue applies its entries from the last to the first. So A gets 3 and then 1, and ends
    // with its first value from the document. After Apply the queue is empty and the list no
    // longer resolving.
    refs.Apply();
    // Last first: the first value in the document is the one that stays.
    EXPECT_EQ(applied,
              (std::vector<std::string>{"A=3 resolving", "B=2 resolving", "A=1 resolving"}));
    EXPECT_EQ(a->GetValue(), "1");
    EXPECT_EQ(b->GetValue(), "2");
    EXPECT_EQ(now->GetValue(), "n");
    EXPECT_EQ(refs.Count(), 0);
    EXPECT_FALSE(list.IsResolving());
}

namespace {

// A property whose value, when applied, runs an action of the test's instead.
class TActingProp : public TStrProp {
public:
    // Deferred, so a value for it is only queued by a load or by Add. It reaches SetPropValue only
    // when a queue is applied.
    TActingProp(TPropList* list, const std::string& name, std::function<void()> action)
        : TStrProp(list, name, propDeferredLoad)
        , FAction(std::move(action)) {}
    void SetPropValue(std::string_view, const TVariant&) override { FAction(); }

private:
    std::function<void()> FAction;
};

} // namespace

// A value's handlers may free the list that is being resolved, from the queue applying it or
// from a queue applied inside that one; no queue may then touch the list.
TEST(PropLoad, QueuesLetGoOfAListTheirValuesFree) {
    // Direct: outer applies Freeing, and that frees the list while outer is the list's queue.
    // Nested: outer applies Applying, which queues Freeing in inner and applies inner, so the list
    // is freed while inner is its queue. Both queues must end up empty in either case.
    for (bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "nested" : "direct");
        auto* list = new TPropList;
        TPropRefList outer, inner;
        auto freeList = [&] {
            EXPECT_EQ(list->RefQueue(), nested ? &inner : &outer);
            delete list;
        };
        auto* freeing = new TActingProp(list, "Freeing", freeList);
        auto* applying = new TActingProp(list, "Applying", [&] {
            EXPECT_EQ(list->RefQueue(), &outer);
            inner.Add(*freeing, "", TVariant("x"));
            inner.Apply();
        });
        outer.Add(nested ? *applying : *freeing, "", TVariant("x"));
        outer.Apply();
        EXPECT_EQ(outer.Count(), 0);
        EXPECT_EQ(inner.Count(), 0);
    }
}

// The count of entries a property keeps sticks at its top instead of wrapping to zero, so a
// property queued that often still takes its entries with it.
TEST(PropLoad, APropertyQueuedOftenStillDropsItsEntriesWhenFreed) {
    TPropList list;
    auto* often = new TStrProp(&list, "Often", propDeferredLoad);
    auto* other = new TStrProp(&list, "Other", propDeferredLoad);
    TPropRefList refs;
    // 300 entries for one property; the counter described above must stop at its top rather than
    // wrap back to zero.
    for (int i = 0; i < 300; ++i)
        refs.Add(*often, "", TVariant(std::to_string(i)));
    refs.Add(*other, "", TVariant("kept"));
    EXPECT_EQ(refs.Count(), 301);
    delete often;
    // Freeing Often removes all 300 of its entries, and only Other's single entry remains.
    EXPECT_EQ(refs.Count(), 1);
    refs.Apply();
    EXPECT_EQ(other->GetValue(), "kept");
}

// AssignProp copies the whole state of the source, defaults included. The target's bsCross becomes
// the source's default bsSolid, and the target's "old" hint lines become the source's empty list.
// It returns false, and leaves the value alone, when the target is read-only.
TEST(PropLoad, AssignPropCopiesThroughTheTextForm) {
    TLoadList source, target;
    source.Brush->SetColor(0xFF);
    target.Brush->SetBrushStyle(bsCross); // defaults are copied too
    target.Hint->SetLines({"old"});
    source.Pen->SetWidth(4000);
    EXPECT_TRUE(TPropList::AssignProp(*target.Brush, *source.Brush));
    EXPECT_TRUE(TPropList::AssignProp(*target.Hint, *source.Hint));
    EXPECT_TRUE(TPropList::AssignProp(*target.Pen, *source.Pen));
    EXPECT_EQ(target.Brush->Color(), 0xFF);
    EXPECT_EQ(target.Brush->BrushStyle(), bsSolid);
    EXPECT_TRUE(target.Hint->Lines().empty());
    EXPECT_EQ(target.Pen->Width(), 4000);

    TLinkProp unlinked(nullptr, "Source");
    TFakePanel panel;
    TFakeControl& box = panel.AddRoot(5, "Box");
    TLinkProp linked(nullptr, "Source");
    linked.SetLinkedControl(&box);
    // Copying from a link with no control clears the target's existing link.
    EXPECT_TRUE(TPropList::AssignProp(linked, unlinked));
    EXPECT_EQ(linked.LinkedControl(), nullptr);

    target.Tag->SetStyle(propReadOnly);
    source.Tag->SetValue(8);
    EXPECT_FALSE(TPropList::AssignProp(*target.Tag, *source.Tag));
    EXPECT_EQ(target.Tag->GetValue(), 0);
}

// Each property's state is saved into its own stream, then changed, then loaded back with the
// history marked as restoring. Every value must come back exactly, including defaults and a value
// on a read-only property.
TEST(PropLoad, HistoryStatesRestoreValuesExactly) {
    TFakePanel panel;
    TFakeControl& box = panel.AddRoot(5, "Box");
    TFakeControl& connector = panel.AddRoot(6, "Connector");
    TFakeHistory history;
    connector.Props.SetHistory(&history);
    auto* font = new TFontProp(&connector.Props, "Font");
    auto* brush = new TBrushProp(&connector.Props, "Brush");
    auto* link = new TLinkProp(&connector.Props, "LinkA", propDeferredLoad | propReadOnly);
    font->SetHeight(-2); // no whole thousandth of a point: Size alone would not bring it back
    std::vector<std::unique_ptr<TMemoryStream>> saved;
    for (TCustomProp* prop : std::initializer_list<TCustomProp*>{font, brush, link}) {
        saved.push_back(std::make_unique<TMemoryStream>());
        TPropList::SavePropState(*saved.back(), *prop);
    }
    font->SetHeight(-20000);
    brush->SetBrushStyle(bsCross);
    // The read-only flag is lifted just long enough to link the control, and then set again. The
    // restore below must undo the link despite the flag.
    link->SetStyle(propDeferredLoad);
    link->SetLinkedControl(&box);
    link->SetStyle(propDeferredLoad | propReadOnly);

    // The flag is set before the streams are read back, so loading them counts as restoring from
    // history.
    history.Restoring = true;
    for (size_t i = 0; i < saved.size(); ++i) {
        // Each stream is rewound first, because saving left its position at the end.
        saved[i]->SetPosition(0);
        TPropList::LoadPropState(*saved[i], *std::vector<TCustomProp*>{font, brush, link}[i]);
    }
    EXPECT_EQ(font->Height(), -2);
    EXPECT_EQ(brush->BrushStyle(), bsSolid);   // a default comes back too
    EXPECT_EQ(link->LinkedControl(), nullptr); // read-only, yet restored
    // The history is detached before the end of the test: history was declared after connector, so
    // it is destroyed first.
    connector.Props.SetHistory(nullptr);
}
