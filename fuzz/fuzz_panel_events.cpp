// Drives a panel holding a small document with arbitrary sequences of mouse and key input, tool
// modes (the creation tool, resizing and point editing among them), selection commands
// (resizing the selection by offsets among them), edits, undo and redo. Whenever everything
// recorded has been undone the document's text must be what it was when the history last
// started from scratch, and undoing all at the end must get back there too; failures must be
// our exceptions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Classes.h"
#include "platform/Exception.h"
#include "vekt/VektBase.h"
#include "vekt/VektCurve.h"
#include "vekt/VektHistory.h"

namespace {

// A plain control under the class name documents give boxes, so that destroyed controls can
// be read back.
class TFuzzBox : public TVektControl {
public:
    static constexpr const char* StaticClassName = "TVektBox";
    const char* ClassName() const override { return StaticClassName; }
    void ControlCreate() override {
        TVektControl::ControlCreate();
        SetVisible(true);
    }
};

class TReader {
public:
    TReader(const uint8_t* data, size_t size)
        : FData(data)
        , FSize(size) {}
    bool More() const { return FPos < FSize; }
    uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

std::string DocumentText(TVektPanel& panel) {
    TMemoryStream stream;
    {
        TVektFiler filer(stream);
        panel.SaveToFiler(filer, false);
    }
    return std::string(static_cast<const char*>(stream.Memory()),
                       static_cast<size_t>(stream.GetSize()));
}

TVektControl* NewBox(TVektPanel& panel, TVektControl* parent, int32_t x, int32_t y, int32_t w,
                     int32_t h) {
    TVektControl* box = TVektControl::New<TFuzzBox>(&panel, panel.ActiveLayer(), parent);
    TDocRect at = parent->DocRect();
    box->SetDocRect(TRect(x, y, x + w, y + h).Offsetted(at.Left, at.Top));
    return box;
}

// A curve of three nodes, open or closed, whose shape and place the bytes give.
TVektControl* NewCurve(TVektPanel& panel, TVektControl* parent, const uint8_t* a) {
    auto* curve = TVektControl::New<TVektCurve>(&panel, panel.ActiveLayer(), parent);
    curve->SetPointsEx({{0, 0}, {a[2] * 500, a[3] * 300}, {a[4] * 400, a[5] * 500}},
                       {ptNode, ptNode, (a[6] & 1) ? ptEndNodeClose : ptEndNode});
    TDocRect at = curve->DocRect();
    curve->SetDocRect(at.Offsetted(a[1] * 500, a[7] * 400));
    return curve;
}

// Every control of the active scheme, depth first.
std::vector<TVektControl*> Controls(TVektPanel& panel) {
    std::vector<TVektControl*> all;
    TVektCustomScheme* scheme = panel.ActiveScheme();
    if (!scheme || scheme->Count() == 0) return all;
    for (int i = 0; i < scheme->Count(); ++i) {
        TPassControlRec pass;
        pass.Start(scheme->Controls(i));
        do {
            all.push_back(pass.Control);
        } while (pass.Next());
    }
    return all;
}

TVektControl* Pick(TVektPanel& panel, uint8_t at) {
    std::vector<TVektControl*> all = Controls(panel);
    return all.empty() ? nullptr : all[at % all.size()];
}

// The point edits, the creation tool and grouping, played through the panel's own commands.
void EditingTool(TVektPanel& panel, TVektPanelHistory& history, const uint8_t* a) {
    switch (a[0] % 10) {
    case 0: {
        const TVektControlClass* classes[] = {nullptr, &ControlClassOf<TFuzzBox>(),
                                              &ControlClassOf<TVektCurve>()};
        panel.SetCreation(classes[a[1] % 3]);
        break;
    }
    case 1: {
        bool opened = history.BeginPanelGroup(HistoryPanelCreateControls);
        NewCurve(panel, panel.ActiveScheme(), a);
        if (opened) history.EndPanelGroup(HistoryPanelCreateControls);
        break;
    }
    case 2:
        if (TVektControl* c = Pick(panel, a[1])) {
            panel.SelectOnly(c);
            panel.SetToolMode(a[2] & 1 ? tlPointEdit : tlInsertPoint);
        }
        break;
    case 3: {
        TSelectedArray selected(panel.SelectedPoints().size());
        for (size_t i = 0; i < selected.size(); ++i)
            selected[i] = (a[1 + i / 8 % 7] >> (i % 8)) & 1;
        panel.SetSelectedPoints(selected);
        break;
    }
    case 4: panel.EditSelectedPoints(static_cast<TPathEditFunc>(a[1] % 6)); break;
    case 5: panel.DeleteSelectedPoints(); break;
    case 6: panel.Grid()->SnapToGrid = a[1] & 1; break;
    case 7: {
        uint16_t key = vkDelete;
        panel.KeyDown(key, a[1] & 0x07);
        break;
    }
    case 8: panel.GroupSelected(); break;
    case 9: panel.UngroupSelected(); break;
    }
}

void Check(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RegisterControlClass(ControlClassOf<TFuzzBox>());
    TVektPanel panel;
    panel.SetClientSize(200, 150);
    TVektCustomScheme* scheme = panel.ActiveScheme();
    TVektLayer* layer2 = TVektControl::New<TVektLayer>(&panel, nullptr, panel.Layers());
    NewBox(panel, scheme, 10000, 10000, 30000, 20000);
    NewBox(panel, scheme, 60000, 10000, 30000, 20000);
    auto* group = TVektControl::New<TVektGroup>(&panel, panel.ActiveLayer(), scheme);
    NewBox(panel, group, 0, 0, 10000, 10000);
    NewBox(panel, group, 20000, 5000, 10000, 10000);
    group->SetDocRect(TRect(10000, 60000, 40000, 75000));
    auto& history = dynamic_cast<TVektPanelHistory&>(panel.History());
    history.Clear();

    std::string baseline = DocumentText(panel);
    // Set when the history can no longer lead back to the baseline (a change it did not hear,
    // the oldest actions dropped, a failed command); cleared when the history starts again.
    bool lost = false;
    TReader in(data, size);
    int steps = 0;
    while (in.More() && steps++ < 200) {
        uint8_t op = in.Byte();
        // The arguments of one step, read before any is used: the order in which a call's
        // arguments are evaluated is the compiler's choice.
        uint8_t a[8];
        for (uint8_t& v : a)
            v = in.Byte();
        try {
            switch (op % 20) {
            case 0: panel.MouseMove(a[0] & 0x0F, a[1], a[2]); break;
            case 1:
                panel.MouseDown(static_cast<TMouseButton>(a[0] % 3), a[1] & 0x4F, a[2], a[3]);
                break;
            case 2:
                panel.MouseUp(static_cast<TMouseButton>(a[0] % 3), a[1] & 0x0F, a[2], a[3]);
                break;
            case 3: {
                uint16_t key = vkControl;
                TShiftState shift = a[0] & 0x07;
                if (op & 0x20)
                    panel.KeyDown(key, shift);
                else
                    panel.KeyUp(key, shift);
                break;
            }
            case 4: panel.SetToolMode(a[0] % 17); break;
            case 5:
                if (TVektControl* c = Pick(panel, a[0])) {
                    if (op & 0x20)
                        panel.Select(c);
                    else
                        panel.Unselect(c);
                }
                break;
            case 6:
                panel.MoveSelected(int32_t(int8_t(a[0])) * 500, int32_t(int8_t(a[1])) * 500);
                break;
            case 7: panel.DeleteSelected(); break;
            case 8: {
                bool opened = history.BeginPanelGroup(HistoryPanelCreateControls);
                TVektControl* box = NewBox(panel, scheme, a[0] * 500, a[1] * 500, 1000 + a[2] * 100,
                                           1000 + a[3] * 100);
                box->SetTag(int32_t(int8_t(a[4])));
                if (opened) history.EndPanelGroup(HistoryPanelCreateControls);
                break;
            }
            case 9:
                if (TVektControl* c = Pick(panel, a[0])) {
                    switch (a[1] % 5) {
                    case 0: c->SetTag(int32_t(int8_t(a[2]))); break;
                    case 1: c->SetName(std::string(1 + a[3] % 3, 'a' + a[4] % 4)); break;
                    case 2: c->SetLayer(op & 0x20 ? layer2 : panel.ActiveLayer()); break;
                    case 3: c->SetSelectable(op & 0x20); break;
                    case 4: c->SetLeft(c->Left() + int32_t(int8_t(a[5])) * 100); break;
                    }
                }
                break;
            case 10:
                if (TVektControl* c = Pick(panel, a[0])) {
                    if (c->IsGroup()) break; // rescaling children is not exactly invertible
                    TDocRect r = c->DocRect();
                    c->SetDocRect(TRect(r.Left + int32_t(int8_t(a[1])) * 100,
                                        r.Top + int32_t(int8_t(a[2])) * 100,
                                        r.Right + int32_t(int8_t(a[3])) * 100,
                                        r.Bottom + int32_t(int8_t(a[4])) * 100));
                }
                break;
            case 11:
                if (TVektControl* c = Pick(panel, a[0])) {
                    TVektControl* parent = c->Parent();
                    if (parent && parent->Count() > 0)
                        parent->ChangeOrder(parent->IndexOf(c), a[1] % parent->Count());
                }
                break;
            case 12:
            case 13: history.Undo(); break;
            case 14: history.Redo(); break;
            case 15:
                if (TVektControl* c = Pick(panel, a[0])) c->Free();
                break;
            case 16:
                // A change past the history: later steps must find nothing rather than the
                // wrong control.
                if (TVektControl* c = Pick(panel, a[0])) {
                    history.DisableRecording();
                    c->Free();
                    history.EnableRecording();
                    lost = true;
                }
                break;
            case 17: panel.ZoomTo(10 + a[0] * 2); break;
            case 18:
                if (op & 0x20)
                    panel.SetEditMode(!panel.EditMode());
                else if (panel.SelectedCount() > 0)
                    panel.SelectOnly(panel.Selected(0));
                break;
            case 19:
                if (op & 0x80)
                    EditingTool(panel, history, a);
                else if (op & 0x40)
                    panel.ResizeSelected(int32_t(int8_t(a[0])) * 500, int32_t(int8_t(a[1])) * 500,
                                         int32_t(int8_t(a[2])) * 500, int32_t(int8_t(a[3])) * 500);
                else if (history.ContinueGroup())
                    history.EndAction();
                break;
            }
        } catch (const Exception&) {
            lost = true;
        }
        // Only a drag keeps a command open across input events (a move records one group).
        Check(IsDragToolMode(panel.ToolMode()) ||
              (history.State() == hsIdle && history.OpenGroup() == nullptr));
        Check(panel.SelectedCount() == 0 || panel.Selected(0)->Panel() == &panel);
        if (history.Count() >= history.Capacity) lost = true;
        if (history.Count() == 0) {
            baseline = DocumentText(panel);
            lost = false;
        } else if (history.ActionIndex() < 0 && !lost) {
            Check(DocumentText(panel) == baseline);
        }
    }
    panel.SetToolMode(tlIdle);
    while (history.Undo()) {}
    if (!lost && history.Count() > 0) Check(DocumentText(panel) == baseline);
    return 0;
}
