#pragma once

// The drawing: the plan document the server supplies compressed and versioned, its cache file
// beside the program, loading it into the monitoring panel and fitting its schemes to the
// window. The main window owns one TDrawingCache and does what it asks through IDrawingHost.
// Everything here runs on the user-interface thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Shared/Source/UtilityStream.h"
#include "monitor/PlanPages.h"
#include "monitor/VelmarVektPanel.h"

// What the drawing needs of the main window.
class IDrawingHost {
public:
    virtual ~IDrawingHost() = default;
    // The persisted version of the cached drawing (-1 when unknown), and storing a new one
    // (the settings' SaveDrawingVersion).
    virtual int32_t LastDrawingVersion() const = 0;
    virtual void SaveDrawingVersion(int32_t version) = 0;
    // Rebuilds the object registry ("GetClients"); its errors pass through LoadDrawing.
    virtual void LoadClients() = 0;
    // Asks the connection thread to fetch the drawing ("GetBackground"), when a thread exists.
    virtual void RequestBackground() = 0;
    // First value of the last client list: the control to show at home.
    virtual int32_t HomeObjectId() const = 0;
    virtual void SetTrayHint(const std::string& hint) = 0;
    // Enables the panel and gives it the focus, or disables it.
    virtual void SetPanelActive(bool active) = 0;
    // Places the main window at 80 % of the screen, centred.
    virtual void ResizeToScreen() = 0;
    // A line for the operator log.
    virtual void Log(const std::string& line) = 0;
};

// Where the cache lives: "bg_cache" beside the executable, or in the user's cache folder
// ($XDG_CACHE_HOME/GuardConsole, else ~/.cache/GuardConsole) when the executable's folder
// cannot be written; the fallback is reported to log.
std::string DrawingCachePath(const std::string& executablePath,
                             const std::function<void(const std::string&)>& log);

class TDrawingCache {
public:
    static constexpr const char* CacheFileName = "bg_cache";
    // Page of a scheme whose size nobody knows, document units.
    static constexpr int32_t FallbackDocWidth = kFallbackPageWidth;
    static constexpr int32_t FallbackDocHeight = kFallbackPageHeight;
    // An inflated drawing larger than this is refused (a few tens of megabytes is usual).
    static constexpr int64_t DefaultMaxInflated = int64_t(256) << 20;

    // The panel and the host must outlive the cache (the cache takes its handler off the panel
    // when it goes).
    TDrawingCache(TVelmarVektPanel& panel, IDrawingHost& host, std::string cachePath);
    ~TDrawingCache();
    TDrawingCache(const TDrawingCache&) = delete;
    TDrawingCache& operator=(const TDrawingCache&) = delete;

    // The "Drawing version" of a settings message.
    void CheckDrawingVersion(int32_t version);
    // A drawing received from the server (kind 204), or none: the cache file. An error of
    // LoadClients passes on; every error of the payload is caught, shown in the tray hint and
    // leaves the panel empty.
    void LoadDrawing(std::unique_ptr<TVelmarMemoryStream> payload);
    // At window close.
    void UnloadDrawing();
    // Makes the scheme of the home object's control active.
    void GoHome();
    // Sets the page to the active scheme's size and the scale that fits it to the window.
    void ZoomToFit();
    // Whether the view is still the one ZoomToFit made: nobody zoomed or moved it since.
    bool Fitted() const { return FFitted; }
    void LeaveFit() { FFitted = false; }
    // Stores every scheme's content size in its user data, moving drawn content 50 pixels from
    // the top-left corner.
    void NormalizeSchemes();
    // Re-resolves every link of the panel after the registry was rebuilt.
    void RebindLinks();
    // The panel's notification handler while a drawing is loaded.
    void OnPanelNotify(TVektPanel& sender, TVektControl* control, TVektNotify notify);

    bool DrawingLoaded() const { return FDrawingLoaded; }
    int32_t PendingDrawingVersion = -1;
    const std::string& CachePath() const { return FCachePath; }
    int64_t MaxInflated = DefaultMaxInflated;

    // Called before each piece of the cache file is written (offset: bytes written so far);
    // tests throw from it to stand for a crash in the middle of the write.
    std::function<void(int64_t offset)> OnCacheWrite;

private:
    bool CacheExists() const;
    // Replaces the cache file whole: a temporary file, flushed to disk, renamed over it.
    bool WriteCache(TMemoryStream& payload, std::string& error);
    std::unique_ptr<TVelmarMemoryStream> ReadCache();
    // The cache cannot be trusted: it goes, and the next settings message downloads again.
    void ForgetCache();
    void LoadPayload(TVelmarMemoryStream& payload);

    TVelmarVektPanel& FPanel;
    IDrawingHost& FHost;
    std::string FCachePath;
    bool FDrawingLoaded = false;
    bool FFitted = false;
};

// Inflates one zlib stream from source's position to its end into dest (rewound), refusing
// output beyond maxBytes with EDecompressionError "Inflated data too large".
void InflateBounded(TStream& source, TVelmarMemoryStream& dest, int64_t maxBytes);
