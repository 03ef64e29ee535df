// Feeds arbitrary text as object blocks to a panel, as a document or a paste reaches it, and
// paints the scheme that came out through the raster back end: in run and edit mode, at three
// zooms, opaque and through the alpha buffer. Pictures decode, frame and cache their pixels and
// texts lay out their lines here, with whatever sizes, frames, fonts and angles the input
// claims. Whatever the input, failures must be our exceptions and the panel must be left whole.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Bitmap.h"
#include "platform/qt/QtCanvas.h"
#include "vekt/VektBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = [] {
        InstallQtCanvasBackend();
        return true;
    }();
    (void)installed;
    TVektPanel panel;
    // A picture that does not load is dropped and the rest read, as the console does.
    panel.OnPropLoadError = [](TCustomProp&, const Exception&) {};
    TMemoryStream stream;
    stream.WriteBuffer(data, static_cast<int64_t>(size));
    stream.SetPosition(0);
    TVektFiler filer(stream);
    panel.BeginLoading();
    std::string line;
    try {
        while (filer.ReadLine(line)) {
            if (line.empty() || IsKeywordLine(line, "end")) continue;
            if (IsKeywordLine(line, "object"))
                panel.LoadControl(filer, panel.ActiveScheme(), false, line);
            else
                filer.SkipIfBlock(line);
        }
    } catch (const Exception&) {}
    try {
        panel.EndLoading();
    } catch (const Exception&) {}
    TBitmap surface(48, 32);
    for (bool editMode : {false, true})
        for (int32_t scale : {25, 100, 400}) {
            panel.SetEditMode(editMode);
            try {
                panel.PaintTo(surface.Canvas(), TRect(0, 0, 48, 32), {}, scale, {0, 0});
                panel.PaintTo(surface.Canvas(), TRect(0, 0, 48, 32), {.ForExport = true}, scale,
                              {0, 0});
            } catch (const Exception&) {}
        }
    panel.NewDocument();
    return 0;
}
