#pragma once

// Helpers for the control model tests: a plain control class, a history that logs what the
// control model asks of it, and a recorder of the panel's notifications.
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Canvas.h"
#include "platform/Classes.h"
#include "platform/Exception.h"
#include "vekt/VektBase.h"
#include "vekt/VektBox.h"
#include "vekt/VektHistory.h"

// A plain control under a name of its own, for tests of the control model that must not depend
// on what a shape adds (its creation can be told to fail).
class TTestBox : public TVektControl {
public:
    static constexpr const char* StaticClassName = "TTestBox";
    const char* ClassName() const override { return StaticClassName; }
    void ControlCreate() override {
        TVektControl::ControlCreate();
        if (FailCreate) throw std::runtime_error("create failed");
        SetVisible(true);
    }
    static inline bool FailCreate = false;
};

// A box (the real shape, as documents name it) at (left, top) of width x height document
// units, relative to parent.
inline TVektBox* NewBox(TVektPanel& panel, TVektControl* parent, int32_t left, int32_t top,
                        int32_t width, int32_t height) {
    TVektBox* box = TVektControl::New<TVektBox>(&panel, panel.ActiveLayer(), parent);
    box->SetDocRect(
        TRect(left, top, left + width, top + height)
            .Offsetted(parent ? parent->DocRect().Left : 0, parent ? parent->DocRect().Top : 0));
    return box;
}

// A plain test control at (left, top) of width x height document units, relative to parent: hit
// anywhere in its rectangle, unlike an unfilled box.
inline TTestBox* NewTestBox(TVektPanel& panel, TVektControl* parent, int32_t left, int32_t top,
                            int32_t width, int32_t height) {
    TTestBox* box = TVektControl::New<TTestBox>(&panel, panel.ActiveLayer(), parent);
    box->SetDocRect(
        TRect(left, top, left + width, top + height)
            .Offsetted(parent ? parent->DocRect().Left : 0, parent ? parent->DocRect().Top : 0));
    return box;
}

// Stands in for a shape that paints: fills its rectangle with one colour, counts its paints and
// can be told to fail half-way through one.
class TFillBox : public TVektControl {
public:
    static constexpr const char* StaticClassName = "TFillBox";
    const char* ClassName() const override { return StaticClassName; }
    void ControlCreate() override {
        TVektControl::ControlCreate();
        SetVisible(true);
    }
    void Paint(TCanvas& canvas, const TRect& paintRect) override {
        ++Paints;
        canvas.SetBrush(TBrush{Colour, bsSolid, nullptr});
        canvas.FillRect(paintRect);
        if (Fails) throw EInvalidOperation("paint failed");
    }
    TColor Colour = clBlack;
    bool Fails = false;
    int Paints = 0;
};

// A fill box at (left, top) of w x h pixels (at Scale 100) on layer, under parent.
inline TFillBox* NewFill(TVektPanel& panel, TVektControl* parent, TVektLayer* layer, int left,
                         int top, int w, int h, TColor colour) {
    TFillBox* box = TVektControl::New<TFillBox>(&panel, layer, parent);
    TRect at = parent->DocRect();
    box->SetDocRect(TRect(left * 1000, top * 1000, (left + w) * 1000, (top + h) * 1000)
                        .Offsetted(at.Left, at.Top));
    box->Colour = colour;
    return box;
}

// Logs every request; accepts actions unless recording is disabled.
class TLogHistory : public IVektHistory {
public:
    std::vector<std::string> Log;

    const THistoryActionClass* PropChangeActionClass() override { return &PropAction; }
    void RecordPropAction(const THistoryActionClass*, TCustomProp& prop) override {
        if (Disabled == 0) Log.push_back("prop " + prop.Name());
    }
    bool IsRestoring() override { return false; }
    bool IsActive() override { return true; }
    bool BeginAction(const THistoryActionClass& cls, TVektControl* source, bool) override {
        if (Disabled > 0) return false;
        Log.push_back(std::string("begin ") + cls.ClassName + " " + NameOf(source));
        ++Open;
        return true;
    }
    bool EndAction() override {
        Log.push_back("end");
        --Open;
        return true;
    }
    void CancelAction() override {
        Log.push_back("cancel");
        --Open;
    }
    bool RecordAction(const THistoryActionClass& cls, TVektControl* source) override {
        if (Disabled > 0) return false;
        Log.push_back(std::string("record ") + cls.ClassName + " " + NameOf(source));
        return true;
    }
    void DisableRecording() override { ++Disabled; }
    bool EnableRecording() override {
        bool wasZero = Disabled == 0;
        if (Disabled > 0) --Disabled;
        return wasZero;
    }
    void Clear() override { Log.push_back("clear"); }
    TVektControl* GetProcessingControl() override { return nullptr; }

    int Open = 0;
    int Disabled = 0;
    THistoryActionClass PropAction{"TPropHistoryAction"};

private:
    static std::string NameOf(TVektControl* c) {
        return c ? "<" + std::string(c->ClassName()) + ">" : "-";
    }
};

inline const char* NotifyName(TVektNotify n) {
    static const char* names[] = {"fnName",       "fnID",         "fnRect",        "fnAnchorPoints",
                                  "fnEditPoints", "fnLinkPoints", "fnOrder",       "fnParent",
                                  "fnLoaded",     "fnLayers",     "fnSchemes",     "fnCreated",
                                  "fnDestroyed",  "fnSelect",     "fnSelectPoint", "fnScale",
                                  "fnPan",        "fnChange"};
    return names[n];
}

// Collects the panel's OnNotify events as "Name:fnCode" ("-" for none).
struct TNotifyLog {
    std::vector<std::string> Events;
    TVektPanel& Panel;
    explicit TNotifyLog(TVektPanel& panel)
        : Panel(panel) {
        panel.OnNotify = [this](TVektPanel&, TVektControl* control, TVektNotify notify) {
            Events.push_back((control ? control->Name() : std::string("-")) + ":" +
                             NotifyName(notify));
        };
    }
    ~TNotifyLog() { Panel.OnNotify = nullptr; }
    TNotifyLog(const TNotifyLog&) = delete;
    TNotifyLog& operator=(const TNotifyLog&) = delete;
    std::string Take() {
        std::string all;
        for (const std::string& e : Events)
            all += (all.empty() ? "" : " ") + e;
        Events.clear();
        return all;
    }
};

// The text form of one control's block.
inline std::string SaveText(TVektControl& control) {
    TMemoryStream stream;
    TVektFiler filer(stream);
    control.SaveToFiler(filer, 0);
    return std::string(static_cast<const char*>(stream.Memory()),
                       static_cast<size_t>(stream.GetSize()));
}

// The text form of the panel's whole document, as undo and redo tests compare it.
inline std::string DocumentText(TVektPanel& panel) {
    TMemoryStream stream;
    {
        TVektFiler filer(stream);
        panel.SaveToFiler(filer, false);
    }
    return std::string(static_cast<const char*>(stream.Memory()),
                       static_cast<size_t>(stream.GetSize()));
}

inline TVektPanelHistory& HistoryOf(TVektPanel& panel) {
    return dynamic_cast<TVektPanelHistory&>(panel.History());
}

// Loads object blocks given as text into the panel, as a paste does (inside one load).
inline std::vector<TVektControl*> LoadText(TVektPanel& panel, TVektControl* parent,
                                           const std::string& text) {
    TMemoryStream stream;
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    stream.SetPosition(0);
    TVektFiler filer(stream);
    std::vector<TVektControl*> loaded;
    panel.BeginLoading();
    std::string line;
    while (filer.ReadLine(line))
        if (!line.empty() && IsKeywordLine(line, "object"))
            if (TVektControl* c = panel.LoadControl(filer, parent, false, line))
                loaded.push_back(c);
    panel.EndLoading();
    return loaded;
}
