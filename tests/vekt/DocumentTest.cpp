/*
 * Tests that load and save documents through TVektPanel in the text and binary forms, and that
 * paste controls into them. Save and Load are the helpers every test uses. Save sets the panel's
 * SaveAsBinary flag, makes a filer and returns the written bytes. Load writes bytes into a memory
 * stream and hands it to LoadFromStream with a replace or paste mode. ExpectNewDocument checks the
 * state a panel must be left in after a rejected or failed load. kDocument is the shared sample;
 * it is passed through CrLfText so that it matches what Save writes back byte for byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BinaryRecords.h"
#include "ControlTestUtil.h"
#include "PropText.h"
#include "platform/Clipboard.h"
#include "vekt/VektHistory.h"
#include "vekt/VektText.h"

namespace {

// A document as the engine writes it: every property form the standard classes have (lists,
// data, sets, links, deferred references, nested blocks), in the text form.
const char* kDocument = R"(document Plan
  ConnectorLinkToPoint = True
  Height = 240000
  ID = 1
  Version = 170
  Width = 320000
  object Layer1: TVektLayer
    ID = 2
  end
  object Walls: TVektLayer
    ID = 5
    Moveable = False
    Selectable = False
  end
  object Ground: TVektScheme
    Default = True
    ID = 3
    object Door: TVektBox
      Height = 12000
      Hint = (
        'front door'
        'it's locked' )
      ID = 4
      Layer = Layer1
      Left = 40000
      Reference = 6
      Tag = 7
      Top = 0
      UserData = (
        'ParadoxAFM=1' )
      Width = 20000
    end
    object G: TVektGroup
      Height = 1
      ID = 8
      Layer = Walls
      Left = 0
      Top = 0
      Width = 1
      object Copy: TVektClone
        AutoSize = False
        Height = 1
        ID = 9
        Layer = Walls
        Left = 0
        Source = \4:Door
        Top = 0
        Transparency = 40
        Width = 1
      end
    end
  end
  object Upper floor: TVektScheme
    property Background
      PictureOptions = [bpStretchHoriz,bpCenterVert]
      Top = 3000
    end
    property Brush
      Color = 255
      Style = bsCross
    end
    ID = 6
  end
end
)";

// Returns the whole contents of the stream as a byte string. Binary saves are handled through it
// too, so tests can run find and compare on them.
std::string Text(TMemoryStream& stream) {
    return StreamText(stream);
}

// The flag is set before the filer is created and stays on the panel afterwards. A later Save or
// Assign on the same panel therefore sees it unless it is set again.
std::string Save(TVektPanel& panel, bool binary) {
    TMemoryStream stream;
    panel.SaveAsBinary = binary;
    std::unique_ptr<TVektFiler> filer = panel.CreateFiler(stream, ppSave, false);
    // false writes the whole document; SelectionIsWrittenInPaintingOrder passes true to get only
    // the selection, under a clipboard header.
    panel.SaveToFiler(*filer, false);
    return Text(stream);
}

// The bytes are written into a fresh stream, and what WriteText returns is loaded, so text and
// binary input take the same path. lmReplace is the default; lmPaste adds to the current document.
void Load(TVektPanel& panel, const std::string& bytes, int mode = TVektPanel::lmReplace) {
    TMemoryStream stream;
    panel.LoadFromStream(WriteText(stream, bytes), mode);
}

// A new document: one default scheme and one layer, both active, with their IDs and names.
void ExpectNewDocument(TVektPanel& panel, const std::string& when) {
    // An ASSERT failure returns from this helper only, so the caller's loop still goes on to its
    // next case.
    ASSERT_EQ(panel.Schemes()->Count(), 1) << when;
    ASSERT_EQ(panel.Layers()->Count(), 1) << when;
    EXPECT_EQ(panel.ActiveScheme(), panel.Schemes()->Schemes(0)) << when;
    EXPECT_EQ(panel.ActiveLayer(), panel.Layers()->Layers(0)) << when;
    EXPECT_EQ(panel.ActiveScheme()->Count(), 0) << when;
    EXPECT_NE(panel.ActiveScheme()->ID(), 0u) << when;
    EXPECT_EQ(panel.ActiveScheme()->Name(), "Scheme1") << when;
    EXPECT_FALSE(panel.IsLoading()) << when;
    // No deferred references may be left pending once a load has ended, whether it succeeded or
    // failed.
    EXPECT_EQ(panel.RefQueue(), nullptr) << when;
}

// An empty fixture: each test builds its own panels, so no state carries over between tests.
class Document : public ::testing::Test {};

} // namespace

TEST_F(Document, TextToBinaryToTextReproducesTheDocument) {
    const std::string text = CrLfText(kDocument);
    TVektPanel panel;
    // A text load leaves SaveAsBinary false and the panel unmodified. The two EXPECTs below check
    // both.
    Load(panel, text);
    EXPECT_FALSE(panel.SaveAsBinary);
    EXPECT_FALSE(panel.Modified);
    // ASSERT, so the binary half runs only when the text form already reproduces the document
    // exactly.
    ASSERT_EQ(Save(panel, false), text);

    std::string binary = Save(panel, true);
    // Magic() is twelve bytes long, and every binary save must begin with it.
    ASSERT_EQ(binary.compare(0, 12, Magic()), 0);
    // Repeated names are shared: "Layer" is written as text once, then referred to.
    EXPECT_EQ(binary.find("\x01\x05Layer"), binary.rfind("\x01\x05Layer"));
    TVektPanel copy;
    Load(copy, binary);
    // A binary load switches the panel to binary, so the document is saved back in the form it
    // came in.
    EXPECT_TRUE(copy.SaveAsBinary);
    EXPECT_EQ(Save(copy, false), text);
    // Saving the binary copy again gives the same bytes, so the binary writer's output depends
    // only on the document.
    EXPECT_EQ(Save(copy, true), binary);

    // The links and references found their targets in the binary copy too.
    auto* clone = dynamic_cast<TVektClone*>(copy.FindByID(9));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->Source(), copy.FindByID(4));
    // Door's Reference = 6 points at the scheme with ID 6, shown by its name.
    EXPECT_EQ(copy.FindByID(4)->PropReference()->GetDisplayValue(), "Upper floor");
    EXPECT_EQ(clone->Layer()->Name(), "Walls");
}

TEST_F(Document, HeadersDecideWhatALoadTakes) {
    struct Case {
        const char* name;
        std::string input;
        // TVektPanel::lmReplace or lmPaste. The same input can be accepted in one mode and refused
        // in the other.
        int mode;
        const char* error; // none: it loads
    } cases[] = {
        {"a clipboard is no document", "clipboard\r\nend\r\n", TVektPanel::lmReplace,
         "Data format error"},
        {"a clipboard pastes", "clipboard\r\nend\r\n", TVektPanel::lmPaste, nullptr},
        {"a document pastes too", "document X\r\nend\r\n", TVektPanel::lmPaste, nullptr},
        {"an empty stream", "", TVektPanel::lmReplace, "Data format error"},
        {"an empty first line", "\r\nend\r\n", TVektPanel::lmReplace, "Data format error"},
        {"something else", "object A: TVektBox\r\nend\r\n", TVektPanel::lmPaste,
         "Data format error"},
        {"a binary clipboard is no document", Magic() + Record(2, {}) + Record(7, {}),
         TVektPanel::lmReplace, "Data format error"},
        {"a binary value named like a header", Magic() + ValueRecord("document", 3, Le32(1)),
         TVektPanel::lmReplace, "Data format error"},
        // Record 9 closes the section but is no line: nothing behind an empty section is read
        // as the header.
        {"an empty binary section hides no document",
         Magic() + Record(9, {}) + "document X\r\nend\r\n", TVektPanel::lmReplace,
         "Data format error"},
        {"nor a clipboard", Magic() + Record(9, {}) + "clipboard\r\nend\r\n", TVektPanel::lmPaste,
         "Data format error"},
        {"a binary header, the rest as text",
         Magic() + Record(1, {Lit("X")}) + Record(9, {}) + "end\r\n", TVektPanel::lmPaste, nullptr},
        // Only a line of exactly "vektbinary" switches; blanks before it are skipped as before
        // any line.
        {"blanks before the magic line", "  vektbinary\r\n" + Record(1, {Lit("X")}) + Record(7, {}),
         TVektPanel::lmPaste, nullptr},
        {"a longer magic line leaves records as text",
         "vektbinaryX\r\n" + Record(1, {Lit("X")}) + Record(7, {}), TVektPanel::lmReplace,
         "Data format error"},
        {"a blank after it", "vektbinary \r\n" + Record(1, {Lit("X")}) + Record(7, {}),
         TVektPanel::lmReplace, "Data format error"},
        {"a shorter one", "vektbinar\r\n" + Record(1, {Lit("X")}) + Record(7, {}),
         TVektPanel::lmReplace, "Data format error"},
        {"a longer magic line before a text document is passed over",
         "vektbinaryX\r\ndocument X\r\nend\r\n", TVektPanel::lmPaste, nullptr},
    };
    // Each case uses a fresh panel. Whether the load succeeds or throws, the panel must end as a
    // new document: a paste that adds nothing leaves it so, and a rejected load must restore it.
    for (const Case& c : cases) {
        TVektPanel panel;
        try {
            Load(panel, c.input, c.mode);
            // Reached only when no exception was thrown, so the case must not expect an error.
            EXPECT_EQ(c.error, nullptr) << c.name << ": loaded";
        } catch (const Exception& e) {
            // This ASSERT ends the whole test, so no later case runs after an unexpected error.
            ASSERT_NE(c.error, nullptr) << c.name << ": " << e.Message();
            EXPECT_EQ(e.Message(), c.error) << c.name;
        }
        ExpectNewDocument(panel, c.name);
    }
}

TEST_F(Document, AFailedLoadLeavesANewDocument) {
    // kDocument in the binary form, saved by a panel that lives only in this block. The cases
    // below cut this binary short or replace it.
    std::string binary;
    {
        TVektPanel source;
        Load(source, CrLfText(kDocument));
        binary = Save(source, true);
    }
    struct Case {
        const char* name;
        std::string input;
        const char* error;
    } cases[] = {
        {"an invalid value",
         "document D\r\nobject S: TVektScheme\r\nobject B: TVektBox\r\n"
         "Left = wide\r\nend\r\nend\r\nend\r\n",
         "Could not convert variant of type (String) into type (Int64) (property Left, line 4)"},
        {"a binary document cut short", binary.substr(0, binary.size() / 2), "Stream read error"},
        {"a binary document without its last end", binary.substr(0, binary.size() - 8),
         "Stream read error"},
        {"a reference past the table", binary.substr(0, 12) + Record(1, {Ref(40)}),
         "String table reference out of range"},
    };
    for (const Case& c : cases) {
        TVektPanel panel;
        // kDocument is loaded first, so a failing load has to throw away a real document, not
        // merely leave an empty panel.
        Load(panel, CrLfText(kDocument));
        try {
            // The default lmReplace. Each case is a document that starts well and breaks partway
            // through.
            Load(panel, c.input);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.error) << c.name;
        }
        ExpectNewDocument(panel, c.name);
        // The ID pool is reset too. kDocument, whose IDs run from 1 to 9, was loaded before this,
        // yet the first range value is back at 1.
        EXPECT_EQ(panel.IdPool().Ranges().front(), 1u) << c.name;
    }
}

TEST_F(Document, UnknownClassesAndRecordsArePassedOver) {
    // A binary section with an unknown class (and children), an extension record and a value
    // of an unknown type, closed by record 9; the rest is text again.
    std::string input =
        "document D\r\n" + Magic() + Record(4, {Lit("Odd"), Lit("TVektOdd")}) +
        ValueRecord("Width", 3, Le32(5)) + Record(4, {Lit("Inner"), Lit("TVektBox")}) +
        Record(7, {}) + Record(7, {}) + Record(4, {Lit("Plan"), Lit("TVektScheme")}) +
        Record(4096, {}, "extension") + ValueRecord("Default", 99, "?") +
        Record(4, {Lit("Door"), Lit("TVektBox")}) + ValueRecord("Left", 3, Le32(3000)) +
        Record(7, {}) + Record(7, {}) + Record(9, {}) + "end\r\n";
    TVektPanel panel;
    // The header is a text line, and Magic() switches to records mid-stream. Record 9 returns to
    // text for the final end.
    Load(panel, input);
    // The unknown TVektOdd and its TVektBox child are both skipped, so only the scheme Plan is
    // created.
    ASSERT_EQ(panel.Schemes()->Count(), 1);
    TVektCustomScheme* plan = panel.Schemes()->Schemes(0);
    EXPECT_EQ(plan->Name(), "Plan");
    // The extension record and Default, whose value has an unknown type, are passed over. Door
    // still gets its Left of 3000.
    ASSERT_EQ(plan->Count(), 1);
    EXPECT_EQ(plan->Controls(0)->Name(), "Door");
    EXPECT_EQ(plan->Controls(0)->Left(), 3000);
    // The form is decided by the first line, which was text here, even though most of the document
    // came as records.
    EXPECT_FALSE(panel.SaveAsBinary); // the first line was text
}

// Each good case is loaded, saved as text, searched for its line, and then round-tripped through
// this code's own binary form.
TEST_F(Document, SubPropertyValuesLoadInEveryRecordForm) {
    // Records as another writer codes them: names, booleans and sets as strings, integers of
    // any width, and the forms a line-by-line writer gives (booleans 11, integers as text).
    struct Case {
        const char* name;
        const char* block;
        std::string record;
        // For example, the 16-bit case: 0xFFFB is 65531, and read as a signed 16-bit value it is
        // 65531 - 65536 = -5, which is the text written back.
        const char* line; // in the block as the text form writes it back
    } cases[] = {
        {"an enumeration by name", "Brush", StringRecord("Style", "bsCross"), "Style = bsCross"},
        {"a boolean by name", "Brush", StringRecord("BitmapMasked", "True"), "BitmapMasked = True"},
        {"False by name", "Background", StringRecord("PictureEnabled", "False"),
         "PictureEnabled = False"},
        {"a boolean as a boolean", "Brush", ValueRecord("BitmapMasked", 11, Le32(0xFFFFFFFF)),
         "BitmapMasked = True"},
        {"a colour", "Brush", ValueRecord("Color", 3, Le32(255)), "Color = 255"},
        {"an integer as text", "Brush", StringRecord("Color", "0"), "Color = 0"},
        {"a 64-bit integer", "Background", ValueRecord("Top", 20, Le64(3000)), "Top = 3000"},
        {"a 16-bit integer", "Background", ValueRecord("Left", 2, Le16(0xFFFB)), "Left = -5"},
        {"a set in brackets", "Background",
         StringRecord("PictureOptions", "[bpNewWidth,bpAlignRight]"),
         "PictureOptions = [bpNewWidth,bpAlignRight]"},
        {"a set as joined names", "Background",
         StringRecord("PictureOptions", "bpNewWidth,bpAlignRight"),
         "PictureOptions = [bpNewWidth,bpAlignRight]"},
        {"an empty set", "Background", StringRecord("PictureOptions", "[]"), "PictureOptions = []"},
    };
    // Builds a binary document in which scheme S holds one property block named `block`, with the
    // record under test as its only content.
    auto document = [](const char* block, const std::string& record) {
        return Magic() + Record(1, {Lit("D")}) + Record(4, {Lit("S"), Lit("TVektScheme")}) +
               Record(6, {Lit(block)}) + record + Record(7, {}) + Record(7, {}) + Record(7, {});
    };
    for (const Case& c : cases) {
        TVektPanel panel;
        Load(panel, document(c.block, c.record));
        std::string text = Save(panel, false);
        // Property blocks under the scheme are indented four spaces and their values six. The
        // value must be the first line under the block header, which holds because each block
        // carries just this one record.
        EXPECT_NE(
            text.find("    property " + std::string(c.block) + "\r\n      " + c.line + "\r\n"),
            std::string::npos)
            << c.name << ":\n"
            << text;
        // Our own binary form of it reads back the same.
        TVektPanel copy;
        // The copy is loaded from the binary save and must give the same text as the original.
        Load(copy, Save(panel, true));
        EXPECT_EQ(Save(copy, false), text) << c.name;
    }

    // Failing values: the message names the block-qualified property and where its record starts.
    // The 64-bit case is 1 << 40 = 1099511627776, beyond the 32-bit Integer range, whereas the
    // good case's 3000 fits.
    struct Bad {
        const char* name;
        const char* block;
        std::string record;
        const char* error;
    } bad[] = {
        {"an enumeration name it does not have", "Brush", StringRecord("Style", "bsNone"),
         "'bsNone' is not a valid enumeration value (property Brush.Style, record 4 at byte 62)"},
        {"a boolean name it does not have", "Brush", StringRecord("BitmapMasked", "Yes"),
         "'Yes' is not a valid boolean value (property Brush.BitmapMasked, record 4 at byte 62)"},
        {"a set element it does not have", "Background", StringRecord("PictureOptions", "[bpUp]"),
         "'bpUp' is not a valid set element (property Background.PictureOptions, record 4 at "
         "byte 67)"},
        {"a 64-bit integer past 32 bits", "Background", ValueRecord("Top", 20, Le64(1ull << 40)),
         "Could not convert variant of type (Int64) into type (Integer) (property Background.Top, "
         "record 4 at byte 67)"},
    };
    for (const Bad& b : bad) {
        TVektPanel panel;
        try {
            Load(panel, document(b.block, b.record));
            ADD_FAILURE() << b.name << ": loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), b.error) << b.name;
        }
        // A value rejected inside a property block still leaves the panel as a new document.
        ExpectNewDocument(panel, b.name);
    }
}

TEST_F(Document, PasteTakesTheActiveSchemeAndLayer) {
    TVektPanel panel;
    Load(panel, CrLfText(kDocument));
    // The scheme with ID 6 ("Upper floor") is made active, so pasted controls land there and not
    // in Ground.
    panel.SetActiveScheme(static_cast<TVektCustomScheme*>(panel.FindByID(6)));
    panel.SetActiveLayer(panel.Layers()->FindLayer("Layer1"));
    // Door is kept so the test can check, after each paste, that the original is untouched in its
    // own scheme.
    TVektControl* door = panel.FindByID(4);
    // Door's ID 4 is already taken and its layer Nowhere does not exist. Copy links to Door by ID.
    // Layer9 is a layer inside a clipboard.
    const std::string clip = "clipboard\r\n"
                             "object Door: TVektBox\r\n  ID = 4\r\n  Layer = Nowhere\r\nend\r\n"
                             "object Copy: TVektClone\r\n  AutoSize = False\r\n  ID = 9\r\n"
                             "  Layer = Walls\r\n  Source = \\4:Door\r\nend\r\n"
                             "object Layer9: TVektLayer\r\nend\r\nend\r\n";
    // Both forms are pasted into the same panel, so the second paste comes on top of the first.
    // That is why counts are taken relative to `before`.
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        std::string input = clip;
        // Copies the clipboard line by line from a text reader into a filer switched to binary.
        // The binary paste therefore carries the same content.
        if (binary) {
            TMemoryStream stream;
            TVektFiler filer(stream);
            filer.SetBinary(true);
            TMemoryStream source;
            TVektFiler reader(WriteText(source, clip));
            std::string line;
            while (reader.ReadLine(line))
                filer.WriteLine(line);
            input = Text(stream);
        }
        int before = panel.ActiveScheme()->Count();
        Load(panel, input, TVektPanel::lmPaste);
        TVektCustomScheme* upper = panel.ActiveScheme();
        // Door and Copy are added; Layer9 becomes no control of the scheme.
        ASSERT_EQ(upper->Count(), before + 2);
        TVektControl* pasted = upper->Controls(before);
        auto* copy = dynamic_cast<TVektClone*>(upper->Controls(before + 1));
        ASSERT_NE(copy, nullptr);
        // Taken IDs are replaced; the link between the pasted controls still connects.
        EXPECT_NE(pasted->ID(), 4u);
        // The clone's source resolves to the newly pasted box, not to the existing Door that held
        // ID 4.
        EXPECT_EQ(copy->Source(), pasted);
        // No layer of that name: the active one; a layer that exists is taken.
        EXPECT_EQ(pasted->Layer(), panel.ActiveLayer());
        EXPECT_EQ(copy->Layer()->Name(), "Walls");
        // A layer inside a clipboard goes nowhere.
        EXPECT_EQ(panel.Layers()->Count(), 2);
        // The count is still 1 after the second paste, so a paste replaces the selection rather
        // than adding to it.
        EXPECT_EQ(panel.SelectedCount(), 1); // Copy sits on Walls, which is not selectable
        EXPECT_TRUE(pasted->IsSelected());
        // ID 3 is Ground, where Door was loaded.
        EXPECT_EQ(door->Parent()->ID(), 3u); // the document stays
    }
}

TEST_F(Document, SelectionIsWrittenInPaintingOrder) {
    TVektPanel panel;
    Load(panel, CrLfText(kDocument));
    // Walls is loaded unselectable; it is opened here so that G can be selected.
    panel.Layers()->FindLayer("Walls")->SetSelectable(true);
    TVektCustomScheme* ground = panel.ActiveScheme();
    TVektBox* top = NewBox(panel, ground, 0, 0, 1000, 1000);
    top->SetName("Top");
    NewBox(panel, ground, 0, 0, 1000, 1000)->SetName("Unselected");
    // Walls is painted after Layer1, so G comes last whatever the order of the children.
    ground->ChangeOrder(ground->IndexOf(panel.FindByID(8)), 0);
    // Selected in the order G, Top, Door, which is the reverse of the order expected in the
    // output.
    for (TVektControl* c : {panel.FindByID(8), static_cast<TVektControl*>(top), panel.FindByID(4)})
        ASSERT_TRUE(panel.Select(c));

    TMemoryStream stream;
    std::unique_ptr<TVektFiler> filer = panel.CreateFiler(stream, ppSave, false);
    panel.SaveToFiler(*filer, true);
    std::string text = Text(stream);
    std::vector<std::string> heads;
    // Keeps only the header, the top-level object lines (two-space indent) and the closing end.
    // G's nested Copy is indented deeper and is left out.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        std::string line = text.substr(at, end - at);
        if (line.rfind("clipboard", 0) == 0 || line.rfind("  object ", 0) == 0 || line == "end")
            heads.push_back(line);
        at = end + 2;
    }
    EXPECT_EQ(heads, (std::vector<std::string>{"clipboard", "  object Door: TVektBox",
                                               "  object Top: TVektBox", "  object G: TVektGroup",
                                               "end"}));

    // Pasting it into another panel gives the same controls, selected.
    TVektPanel other;
    Load(other, text, TVektPanel::lmPaste);
    ASSERT_EQ(other.ActiveScheme()->Count(), 3);
    // Index 2 is G, and its child Copy came along with it even though only G was selected.
    EXPECT_EQ(other.ActiveScheme()->Controls(2)->Controls(0)->Name(), "Copy");
    EXPECT_EQ(other.SelectedCount(), 3);
}

TEST_F(Document, ProgressFollowsTheProcess) {
    TVektPanel source;
    Load(source, CrLfText(kDocument));
    // Fifty more boxes give the save and load enough objects for several progress reports.
    for (int i = 0; i < 50; ++i)
        NewBox(source, source.ActiveScheme(), i * 1000, 0, 1000, 1000);
    std::vector<int> seen;
    auto record = [&seen](TVektPanel&, int progress, TVektFilerProcess) {
        seen.push_back(progress);
    };
    // is_sorted means non-decreasing: repeated values pass, and only a drop fails.
    auto rising = [](const std::vector<int>& values) {
        return std::is_sorted(values.begin(), values.end());
    };

    source.OnProgress = record;
    std::string text = Save(source, false);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(rising(seen));
    EXPECT_EQ(seen.back(), 100); // every object written was counted
    source.OnProgress = nullptr;

    for (bool binary : {false, true}) {
        seen.clear();
        TVektPanel target;
        target.OnProgress = record;
        // The target loads the text form or a fresh binary save, and must report its progress up
        // to 100 either way.
        Load(target, binary ? Save(source, true) : text);
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(rising(seen));
        EXPECT_EQ(seen.back(), 100);

        // A copy writes as the first half and reads as the second.
        seen.clear();
        source.SaveAsBinary = binary;
        // Assign saves the source and loads the result, so progress passes through 50 between the
        // halves. The target takes the source's form flag, as the check on SaveAsBinary below
        // shows.
        target.Assign(source);
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(rising(seen));
        EXPECT_EQ(seen.back(), 100);
        EXPECT_NE(std::find(seen.begin(), seen.end(), 50), seen.end());
        EXPECT_EQ(target.SaveAsBinary, binary);
        // The text equality shows that Assign replaced the target's earlier load with the whole
        // source document.
        EXPECT_EQ(Save(target, false), text);
    }
}

TEST_F(Document, ClipboardCarriesTheSelection) {
    TMemoryClipboard clipboard;
    // SetClipboard returns the clipboard it replaces. The previous one is put back at the end of
    // the test.
    IClipboard* previous = SetClipboard(&clipboard);
    TVektPanel panel;
    Load(panel, CrLfText(kDocument));
    // true asks about controls only. An empty clipboard offers nothing in any form.
    EXPECT_FALSE(panel.CanPaste(true));
    EXPECT_FALSE(panel.CopyToClipboard()); // nothing selected
    clipboard.SetText("plain text");
    // false accepts other forms too, and plain text can become a text control.
    EXPECT_TRUE(panel.CanPaste(false)); // a text control can take it

    ASSERT_TRUE(panel.Select(panel.FindByID(4)));
    ASSERT_TRUE(panel.CopyToClipboard());
    EXPECT_TRUE(panel.CanPaste(true));
    std::string data;
    // The controls format holds the same text form that Load reads in lmPaste mode, starting with
    // the clipboard header.
    ASSERT_TRUE(clipboard.GetFormat(TVektPanel::ControlsClipboardFormat, data));
    EXPECT_EQ(data.compare(0, 11, "clipboard\r\n"), 0);

    TVektPanel other;
    ASSERT_TRUE(other.PasteFromClipboard(false));
    ASSERT_EQ(other.ActiveScheme()->Count(), 1);
    EXPECT_EQ(other.ActiveScheme()->Controls(0)->Name(), "Door");
    SetClipboard(previous);
}

// Text and pictures from other programs become new controls where the operator looks, as one
// step of the history, and paste only when a control class can take them.
TEST_F(Document, PlainTextAndPicturesPasteAsNewControls) {
    TMemoryClipboard clipboard;
    IClipboard* previous = SetClipboard(&clipboard);
    TVektPanel panel;
    Load(panel, CrLfText(kDocument));
    panel.SetClientSize(400, 300);
    // The centre of the visible part of the document. Pasted text and pictures are expected to be
    // centred on it.
    TDocRect visible = panel.VisibleDocRect();
    TPoint centre((visible.Left + visible.Right) / 2, (visible.Top + visible.Bottom) / 2);
    // A dynamic_cast to a reference throws std::bad_cast if the history is of another type.
    auto& history = dynamic_cast<TVektPanelHistory&>(panel.History());

    struct TCase {
        const char* name;
        std::function<void()> fill;
        const char* className;
    };
    TBitmap picture(30, 20);
    const TCase cases[] = {
        {"text", [&] { clipboard.SetText("Porraskäytävä"); }, "TVektText"},
        {"picture", [&] { clipboard.SetPicture(picture); }, "TVektPicture"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.fill();
        int before = panel.ActiveScheme()->Count();
        std::string textBefore = Save(panel, false);
        // true accepts only the controls format, so plain text and pictures are refused and
        // nothing is added.
        EXPECT_FALSE(panel.PasteFromClipboard(true)); // controls only
        ASSERT_TRUE(panel.PasteFromClipboard(false));
        ASSERT_EQ(panel.ActiveScheme()->Count(), before + 1);
        TVektControl* made = panel.ActiveScheme()->Controls(before);
        EXPECT_STREQ(made->ClassName(), c.className);
        EXPECT_EQ(made->Layer(), panel.ActiveLayer());
        TRect at = made->DocRect();
        EXPECT_GT(at.Width(), 0);
        EXPECT_GT(at.Height(), 0);
        // Halving with integers can be one unit off. For example, a rectangle from 0 to 3 has
        // midpoint 1, not 1.5.
        EXPECT_LE(std::abs((at.Left + at.Right) / 2 - centre.X), 1);
        EXPECT_LE(std::abs((at.Top + at.Bottom) / 2 - centre.Y), 1);
        EXPECT_EQ(panel.SelectedCount(), 1);
        EXPECT_TRUE(panel.IsSelected(made));
        if (auto* text = dynamic_cast<TVektText*>(made)) {
            EXPECT_EQ(text->Text(), "Porraskäytävä");
        }

        // One undo takes the whole paste back; redo brings it again.
        std::string textAfter = Save(panel, false);
        // The whole paste must be undone by a single step, giving back exactly the text saved
        // before it.
        ASSERT_TRUE(history.Undo());
        EXPECT_EQ(Save(panel, false), textBefore);
        ASSERT_TRUE(history.Redo());
        EXPECT_EQ(Save(panel, false), textAfter);
    }
    SetClipboard(previous);
}

// Each level of a document used to cost a level of recursion: some 7 000 nested groups
// overflowed the stack. A document may stand kMaxBlockNesting blocks deep inside its own
// block, object and property blocks alike, and blocks that a load skips count too.
TEST_F(Document, NestingIsBoundedInEitherForm) {
    // The scheme, `groups` groups inside one another, then `inner` lines in the innermost.
    auto text = [](int groups, const std::string& inner) {
        std::string out = "document D\r\nobject S: TVektScheme\r\n";
        for (int i = 0; i < groups; ++i)
            out += "object G: TVektGroup\r\n";
        out += inner;
        for (int i = 0; i < groups; ++i)
            out += "end\r\n";
        return out + "end\r\nend\r\n";
    };
    // The same in the binary form; `offset` gets where the record of the deepest group starts.
    auto binary = [](int groups, int64_t& offset) {
        // Records are counted like lines: the header is the first, the scheme the second, and
        // group i the record 2 + i.
        std::string out =
            Magic() + Record(1, {Lit("D")}) + Record(4, {Lit("S"), Lit("TVektScheme")});
        for (int i = 0; i < groups; ++i) {
            // Overwritten for each group, so it ends at the start of the last and deepest group's
            // record.
            offset = static_cast<int64_t>(out.size());
            out += Record(4, {Lit("G"), Lit("TVektGroup")});
        }
        for (int i = 0; i < groups + 2; ++i)
            out += Record(7, {});
        return out;
    };
    // With the scheme as one level, text(bound - 1) nests exactly bound blocks inside the document
    // block.
    const int bound = kMaxBlockNesting; // the scheme is the first level
    const std::string past = "Blocks nested deeper than " + std::to_string(bound) + " levels";
    int64_t offset = 0;
    std::string binaryPast = binary(bound, offset);
    struct Case {
        const char* name;
        std::string input;
        // Counted from Schemes() down through first children. At the bound, that is 1 for the
        // scheme plus bound - 1 groups, which makes bound.
        int depth;           // controls in the chain when it loads
        std::string message; // the error otherwise
    } cases[] = {
        {"objects at the bound", text(bound - 1, ""), bound, ""},
        {"objects past the bound", text(bound, ""), 0,
         past + " (line " + std::to_string(2 + bound) + ")"},
        {"a property block at the bound", text(bound - 2, "property Odd\r\nend\r\n"), bound - 1,
         ""},
        {"a property block past the bound", text(bound - 1, "property Odd\r\nend\r\n"), 0,
         past + " (line " + std::to_string(2 + bound) + ")"},
        {"a skipped class past the bound", text(bound - 1, "object X: TVektOdd\r\nend\r\n"), 0,
         past + " (line " + std::to_string(2 + bound) + ")"},
        {"binary past the bound", binaryPast, 0,
         past + " (record " + std::to_string(2 + bound) + " at byte " + std::to_string(offset) +
             ")"},
        {"far past the bound", text(20000, ""), 0,
         past + " (line " + std::to_string(2 + bound) + ")"},
    };
    for (const Case& c : cases) {
        TVektPanel panel;
        try {
            Load(panel, c.input);
            EXPECT_EQ(c.message, "") << c.name << ": loaded";
            int depth = 0;
            // Follows the first child at each level until a control with no children is reached,
            // adding one for each level passed.
            for (TVektControl* at = panel.Schemes(); at->Count() > 0; at = at->Controls(0))
                ++depth;
            EXPECT_EQ(depth, c.depth) << c.name;
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), c.message) << c.name;
            ExpectNewDocument(panel, c.name);
        }
    }
}

TEST_F(Document, EveryIdIsFoundWhateverTheDocumentsSizeSuggests) {
    // The ID index is sized from the document's bytes before the load; controls far denser or
    // far sparser than that guess must all be found by ID, in a fresh panel and when pasted.
    auto controlBlocks = [](int controls) {
        std::string out;
        for (int i = 0; i < controls; ++i)
            out += "object C" + std::to_string(i) +
                   ": TVektControl\r\nID = " + std::to_string(10 + i) + "\r\nLayer = L\r\nend\r\n";
        return out;
    };
    // The optional Hint makes the document large while it holds only one control. 1 << 20 gives
    // 1048576 bytes of padding.
    auto document = [&](int controls, const std::string& padding) {
        std::string out = "document D\r\nobject L: TVektLayer\r\nID = 1\r\nend\r\n"
                          "object S: TVektScheme\r\nID = 2\r\n";
        if (!padding.empty()) out += "Hint = (\r\n'" + padding + "' )\r\n";
        return out + controlBlocks(controls) + "end\r\nend\r\n";
    };
    struct Case {
        const char* name;
        int controls;
        std::string padding;
    } cases[] = {
        {"bare controls, many more than the bytes suggest", 3000, ""},
        {"one control behind a large value", 1, std::string(1 << 20, 'x')},
    };
    for (const Case& c : cases) {
        for (bool binary : {false, true}) {
            TVektPanel source;
            Load(source, document(c.controls, c.padding));
            // Saved in the form under test, then loaded into a fresh panel, so the ID index there
            // is sized from these bytes.
            std::string bytes = Save(source, binary);
            TVektPanel panel;
            Load(panel, bytes);
            for (int i = 0; i < c.controls; ++i) {
                TVektControl* control = panel.FindByID(uint32_t(10 + i));
                ASSERT_NE(control, nullptr) << c.name << " " << binary << " " << i;
                EXPECT_EQ(control->Name(), "C" + std::to_string(i)) << c.name;
            }
            // Saving again gives the same bytes, so no ID or control was lost or renumbered by the
            // load.
            EXPECT_EQ(Save(panel, binary), bytes) << c.name;

            // Pasted onto the same drawing, every ID is taken: each control gets a new one.
            Load(panel, "clipboard\r\n" + controlBlocks(c.controls) + "end\r\n",
                 TVektPanel::lmPaste);
            TVektControl* scheme = panel.ActiveScheme();
            std::vector<uint32_t> ids;
            // Walks every control below the scheme list, including the pasted ones, and checks
            // that each is found by its own ID.
            TPassControlRec pass;
            pass.Start(panel.Schemes());
            while (pass.Next()) {
                ids.push_back(pass.Control->ID());
                EXPECT_EQ(panel.FindByID(pass.Control->ID()), pass.Control) << c.name;
            }
            std::sort(ids.begin(), ids.end());
            // On the sorted list, adjacent_find returns end only when no ID appears twice.
            EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << c.name;
            // The scheme holds at least the original controls plus the pasted copies.
            EXPECT_GE(scheme->Count(), 2 * c.controls) << c.name;
        }
    }
}
