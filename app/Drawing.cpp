/*
 * Keeps the server's compressed plan drawing in a cache file and loads it into the monitoring
 * panel. CheckDrawingVersion compares the version the server announces with the stored one. On a
 * match it reloads the clients, loads the cache or asks for a download. On a mismatch it deletes
 * the cache, asks for the drawing and stores -1. LoadDrawing either writes a received payload to
 * the cache and stores PendingDrawingVersion, or reads the cache file. It then inflates the data
 * within MaxInflated, loads the document it finds and fits the view; any exception while loading
 * empties the panel and forgets the cache.
 */
#include "app/Drawing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/Exception.h"
#include "platform/SysUtils.h"
#include "resources/ResourceStrings.h"

namespace {

// A path without a slash gives "." and a path directly under the root gives "/", so
// "/opt/gc/console" gives "/opt/gc" and "/console" gives "/".
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates each prefix that ends before a slash and then the whole path with mode 0700, accepting
// ones that exist; starting at 1 skips the empty prefix of an absolute path. The final stat is
// needed because EEXIST is also reported when a plain file holds the name.
bool MakeFolders(const std::string& path) {
    if (path.empty()) return false;
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The user data a control was given, without making the property for one that has none: every
// control of a plan passes here as it loads, and most never had any.
TUserDataProp* GivenUserData(TVektControl& control) {
    TPropList& props = control.Props();
    for (int i = 0; i < props.Count(); ++i)
        if (props.Names(i) == "UserData") return dynamic_cast<TUserDataProp*>(props.PropIfMade(i));
    return nullptr;
}

// Ends the zlib state on every exit from InflateBounded, including throws; Open is set only after
// inflateInit succeeds, so a failed init is never ended.
struct TInflateStream {
    z_stream Stream{};
    bool Open = false;
    ~TInflateStream() {
        if (Open) inflateEnd(&Stream);
    }
};

} // namespace

std::string DrawingCachePath(const std::string& executablePath,
                             const std::function<void(const std::string&)>& log) {
    const std::string folder = FolderOf(executablePath);
    if (access(folder.c_str(), W_OK) == 0) return folder + "/" + TDrawingCache::CacheFileName;
    std::string cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        cache = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        cache = std::string(home) + "/.cache";
    else
        cache = "/tmp";
    cache += "/GuardConsole";
    // A folder that cannot be made is only logged: the path is still returned and the later cache
    // write reports its own error.
    if (!MakeFolders(cache) && log) log("drawing cache: cannot create " + cache);
    std::string path = cache + "/" + TDrawingCache::CacheFileName;
    if (log) log("drawing cache: " + folder + " is not writable, using " + path);
    return path;
}

void InflateBounded(TStream& source, TVelmarMemoryStream& dest, int64_t maxBytes) {
    // With nothing left to read, dest is emptied and no zlib state is made, so empty input gives
    // empty output rather than an error.
    int64_t available = source.GetSize() - source.GetPosition();
    dest.SetSize(0);
    if (available <= 0) return;
    TInflateStream inflater;
    int rc = inflateInit(&inflater.Stream);
    if (rc != Z_OK) throw EDecompressionError("Stream error");
    inflater.Open = true;

    constexpr size_t ChunkSize = 64 * 1024;
    std::vector<uint8_t> input(ChunkSize), output(ChunkSize);
    int64_t produced = 0;
    bool ended = false;
    while (!ended) {
        // Input is refilled only once zlib has consumed all of it; a read of nothing before the
        // stream's end means the data is truncated.
        if (inflater.Stream.avail_in == 0) {
            int64_t got = source.Read(input.data(), static_cast<int64_t>(ChunkSize));
            if (got <= 0) throw EDecompressionError("Unexpected end of compressed data");
            inflater.Stream.next_in = input.data();
            inflater.Stream.avail_in = static_cast<uInt>(got);
        }
        // While inflate fills the whole 64 KiB output buffer, more output may be pending for the
        // same input, so it is drained before reading again.
        do {
            inflater.Stream.next_out = output.data();
            inflater.Stream.avail_out = static_cast<uInt>(ChunkSize);
            rc = inflate(&inflater.Stream, Z_NO_FLUSH);
            if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR ||
                rc == Z_STREAM_ERROR)
                throw EDecompressionError(inflater.Stream.msg ? inflater.Stream.msg : "Data error");
            int64_t have = static_cast<int64_t>(ChunkSize - inflater.Stream.avail_out);
            // Checked before writing, so dest never exceeds maxBytes: with 256 MiB allowed, 10 KiB
            // left and a full 64 KiB chunk, it throws and nothing of the chunk is kept.
            if (produced + have > maxBytes) throw EDecompressionError("Inflated data too large");
            dest.WriteBuffer(output.data(), have);
            produced += have;
            if (rc == Z_STREAM_END) ended = true;
            // No progress was possible with this input: leave the inner loop to read more.
            if (rc == Z_BUF_ERROR) break; // needs more input
        } while (!ended && inflater.Stream.avail_out == 0);
    }
    dest.SetPosition(0);
}

// --- TDrawingCache ---

TDrawingCache::TDrawingCache(TVelmarVektPanel& panel, IDrawingHost& host, std::string cachePath)
    : FPanel(panel)
    , FHost(host)
    , FCachePath(std::move(cachePath)) {}

TDrawingCache::~TDrawingCache() {
    // The handler captures this, so it must not outlive the cache.
    if (FPanel.OnNotify) FPanel.OnNotify = nullptr;
}

bool TDrawingCache::CacheExists() const {
    struct stat st {};
    return stat(FCachePath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void TDrawingCache::CheckDrawingVersion(int32_t version) {
    // A version equal to the stored one means the cache file matches the server's drawing.
    if (version == FHost.LastDrawingVersion()) {
        if (FDrawingLoaded)
            FHost.LoadClients();
        else if (CacheExists())
            LoadDrawing(nullptr);
        else
            FHost.RequestBackground();
        return;
    }
    unlink(FCachePath.c_str());
    FHost.RequestBackground();
    PendingDrawingVersion = version;
    // Until LoadDrawing writes the new file and stores PendingDrawingVersion, the stored -1
    // matches no announced version.
    FHost.SaveDrawingVersion(-1);
}

bool TDrawingCache::WriteCache(TMemoryStream& payload, std::string& error) {
    const std::string temp = FCachePath + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = temp + ": " + std::strerror(errno);
        return false;
    }
    bool ok = true;
    try {
        const int64_t size = payload.GetSize();
        const auto* bytes = static_cast<const uint8_t*>(payload.Memory());
        constexpr int64_t Piece = 1 << 20;
        for (int64_t offset = 0; ok && offset < size;) {
            if (OnCacheWrite) OnCacheWrite(offset);
            int64_t want = std::min(Piece, size - offset);
            ssize_t wrote = write(fd, bytes + offset, static_cast<size_t>(want));
            // An interrupted write retries the same piece; a partial write advances offset by what
            // was written.
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                error = temp + ": " + std::strerror(errno);
                ok = false;
            } else {
                offset += wrote;
            }
        }
        // The data reaches the disk before the name does: a crash leaves the old file or the
        // new one, never a torn one.
        if (ok && fsync(fd) != 0) {
            error = temp + ": " + std::strerror(errno);
            ok = false;
        }
    } catch (const std::exception& e) {
        error = e.what();
        ok = false;
    }
    // Closed before the rename, and on failure as well, so no descriptor leaks.
    close(fd);
    if (ok && rename(temp.c_str(), FCachePath.c_str()) != 0) {
        error = FCachePath + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    // Flushing the folder makes the rename itself durable; a failure here is ignored because the
    // new file is already in place.
    int dir = open(FolderOf(FCachePath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

// Reads the whole file in 1 MiB pieces, retrying interrupted reads, and closes the descriptor
// before throwing.
std::unique_ptr<TVelmarMemoryStream> TDrawingCache::ReadCache() {
    auto stream = std::make_unique<TVelmarMemoryStream>();
    int fd = open(FCachePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EFOpenError("Cannot open file \"" + FCachePath + "\"");
    std::vector<uint8_t> buffer(1 << 20);
    for (;;) {
        ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int err = errno;
            close(fd);
            throw EReadError(FCachePath + ": " + std::strerror(err));
        }
        if (got == 0) break;
        stream->WriteBuffer(buffer.data(), got);
    }
    close(fd);
    stream->SetPosition(0);
    return stream;
}

void TDrawingCache::ForgetCache() {
    unlink(FCachePath.c_str());
    FHost.SaveDrawingVersion(-1);
}

void TDrawingCache::LoadDrawing(std::unique_ptr<TVelmarMemoryStream> payload) {
    std::unique_ptr<TVelmarMemoryStream> stream = std::move(payload);
    if (stream) {
        stream->SetPosition(0);
        std::string error;
        // A failed write only forgets the cache: the received drawing still loads from memory.
        if (WriteCache(*stream, error)) {
            FHost.SaveDrawingVersion(PendingDrawingVersion);
        } else {
            // Without its file the version would vouch for whatever cache is left.
            FHost.Log("drawing cache not written: " + error);
            ForgetCache();
        }
        // Rewound again so loading starts at the beginning whatever WriteCache did to the
        // position.
        stream->SetPosition(0);
    } else {
        // Without a payload or a cache file the panel is left as it is.
        if (!CacheExists()) return;
        try {
            stream = ReadCache();
        } catch (const std::exception& e) {
            FHost.Log(std::string("drawing cache not read: ") + e.what());
            ForgetCache();
            return;
        }
    }

    FPanel.EmptyDocument();
    FDrawingLoaded = false;
    // Called outside the try, so its exceptions leave the panel empty and reach the caller.
    FHost.LoadClients();
    // Installed before the load so the fnLoaded notifications raised while the document loads
    // reach OnPanelNotify.
    FPanel.OnNotify = [this](TVektPanel& sender, TVektControl* control, TVektNotify notify) {
        OnPanelNotify(sender, control, notify);
    };
    try {
        LoadPayload(*stream);
        GoHome();
        FPanel.History().Clear();
        FHost.SetPanelActive(true);
        FHost.ResizeToScreen();
        NormalizeSchemes();
        ZoomToFit();
    } catch (const std::exception& e) {
        // Half a plan is worse than none: the operator would trust what is missing.
        try {
            FPanel.EmptyDocument();
        } catch (const std::exception&) {
            // Nothing better can be left.
        }
        FDrawingLoaded = false;
        const std::string message = e.what();
        FHost.SetTrayHint(std::string(LoadResString(rsDrawingLoadError)) + "\r\n" + message);
        FHost.Log("drawing not loaded: " + message);
        ForgetCache();
    }
}

void TDrawingCache::LoadPayload(TVelmarMemoryStream& payload) {
    // An empty payload leaves the panel empty and FDrawingLoaded false without an error.
    if (payload.GetSize() <= 0) return; // the server has no drawing
    payload.SetPosition(0);
    TVelmarMemoryStream inflated;
    InflateBounded(payload, inflated, MaxInflated);
    int64_t offset = 0, length = 0;
    if (!FindDrawingDocument(inflated, offset, length))
        throw EReadError("The drawing holds no document");
    inflated.SetPosition(offset);
    FPanel.LoadFromStream(inflated, TVektPanel::lmReplace);
    // Set only once LoadFromStream has returned.
    FDrawingLoaded = true;
}

void TDrawingCache::UnloadDrawing() {
    // Taken off first so emptying the document calls nothing back into the cache.
    FPanel.OnNotify = nullptr;
    FPanel.EmptyDocument();
    FHost.SetPanelActive(false);
    FDrawingLoaded = false;
}

void TDrawingCache::GoHome() {
    TVektControl* control = nullptr;
    // When no control has the home object's link, the active scheme stays as it was.
    if (FPanel.FindControlByLink(FHost.HomeObjectId(), false, control))
        FPanel.SetActiveScheme(control->OwnerScheme());
}

void TDrawingCache::RebindLinks() {
    FPanel.RebindLinks();
}

void TDrawingCache::OnPanelNotify(TVektPanel& sender, TVektControl* control, TVektNotify notify) {
    if (notify == fnLoaded && control) {
        TUserDataProp* data = GivenUserData(*control);
        // A control whose user data names a RefArea is hidden as soon as it loads.
        if (data && !data->ValueByName("RefArea").empty()) control->SetVisible(false);
    } else if (notify == fnSchemes && !sender.IsLoading()) {
        ZoomToFit();
    }
}

void TDrawingCache::NormalizeSchemes() {
    ::NormalizeSchemes(FPanel);
}

void TDrawingCache::ZoomToFit() {
    try {
        TVektCustomScheme* scheme = FPanel.ActiveScheme();
        const TSize page =
            scheme ? SchemePageSize(*scheme) : TSize(FallbackDocWidth, FallbackDocHeight);
        FPanel.SetDocWidth(page.Width);
        FPanel.SetDocHeight(page.Height);
        // A page narrower than a pixel would divide by zero: that axis does not limit.
        const int64_t horzUnits = FPanel.DocWidth() / 1000 + int64_t(FPanel.HorzExtraSpace());
        const int64_t vertUnits = FPanel.DocHeight() / 1000 + int64_t(FPanel.VertExtraSpace());
        // Each axis limits the percentage scale: a 1050-pixel-wide client and a 20000-unit page
        // with no extra space give (1050 - 50) * 100 / 20 = 5000. A 650-pixel-high client and a
        // 15000-unit page give 600 * 100 / 15 = 4000, so the smaller, 4000, is set. When both axes
        // have no units the scale is not changed.
        int64_t scale = std::numeric_limits<int32_t>::max();
        if (horzUnits > 0)
            scale = std::min(scale, (int64_t(FPanel.ClientWidth()) - 50) * 100 / horzUnits);
        if (vertUnits > 0)
            scale = std::min(scale, (int64_t(FPanel.ClientHeight()) - 50) * 100 / vertUnits);
        if (horzUnits > 0 || vertUnits > 0) FPanel.SetScale(Clamp32(scale));
        FPanel.CenterDocument();
        // Set only when fitting succeeded; a throw leaves the flag as it was.
        FFitted = true;
    } catch (const std::exception&) {
        // Fitting is a convenience: the view stays as it was.
    }
}
