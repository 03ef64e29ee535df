// Arbitrary bytes as a drawing from the server, loaded into a monitoring panel as the main
// window does: the payload either shows or leaves the panel empty with the error in the tray
// hint. The first byte chooses the form: odd, the rest are the inflated sections (deflated here,
// so the section walk and the document reader see shaped input); even, the rest is the payload.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/Drawing.h"
#include "monitor/VelmarVektPanel.h"
#include "platform/Classes.h"

namespace {

class THost : public IDrawingHost {
public:
    int32_t LastDrawingVersion() const override { return Version; }
    void SaveDrawingVersion(int32_t version) override { Version = version; }
    void LoadClients() override {}
    void RequestBackground() override {}
    int32_t HomeObjectId() const override { return 1; }
    void SetTrayHint(const std::string& hint) override { Hint = hint; }
    void SetPanelActive(bool) override {}
    void ResizeToScreen() override {}
    void Log(const std::string&) override {}
    int32_t Version = -1;
    std::string Hint;
};

std::string CacheFolder() {
    // tmpfs where there is one: the cache is flushed to disk on every input.
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/gc-fuzz-drawing-XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    return pattern;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (RegisterMonitorClasses(), true);
    static const std::string folder = CacheFolder();
    (void)registered;
    if (size == 0) return 0;

    auto payload = std::make_unique<TVelmarMemoryStream>();
    if (data[0] & 1) {
        TMemoryStream sections;
        sections.WriteBuffer(data + 1, static_cast<int64_t>(size - 1));
        sections.SetPosition(0);
        CompressStream(sections, *payload, 1);
    } else {
        payload->WriteBuffer(data + 1, static_cast<int64_t>(size - 1));
    }
    payload->SetPosition(0);

    TVelmarVektPanel panel;
    panel.SetClientSize(640, 480);
    THost host;
    TDrawingCache cache(panel, host, folder + "/bg_cache");
    cache.MaxInflated = int64_t(8) << 20;
    cache.PendingDrawingVersion = 1;
    cache.LoadDrawing(std::move(payload));
    // Loaded, or empty with the reason shown.
    if (!cache.DrawingLoaded() && panel.Schemes()->Count() != 0) __builtin_trap();
    if (!cache.DrawingLoaded() && host.Hint.empty() && size > 1) __builtin_trap();
    cache.UnloadDrawing();
    return 0;
}
