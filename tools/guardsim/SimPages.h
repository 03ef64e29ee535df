#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TSimLog;

// A tiny web server for the pages a site's alarms link to (the instructions an operator opens
// from an alarm). It answers GET and HEAD over HTTP/1.0 on loopback, one request a connection,
// from a fixed table of paths; anything else is 404 or 405. It is a test peer, not a web server:
// requests are read with a short time-out and a size bound, so a stuck client cannot hold it.
class TSimPages {
public:
    // Path ("/ohje.html") to the page's bytes and content type.
    struct TPage {
        std::string Body;
        std::string ContentType;
    };

    TSimPages(std::map<std::string, TPage> pages, TSimLog& log);
    ~TSimPages();
    TSimPages(const TSimPages&) = delete;
    TSimPages& operator=(const TSimPages&) = delete;

    // Binds address:port (0 picks a free one) and starts answering; returns the port.
    uint16_t Start(const std::string& address, uint16_t port);
    void Stop();
    uint16_t Port() const { return FPort; }

    // "GET /path 200" for every request answered, in order (tests wait for the page's fetch).
    std::vector<std::string> Requests() const;

    // The content type a page file's name suggests (html, css, png, jpg, txt; else bytes).
    static std::string ContentTypeOf(const std::string& fileName);

private:
    void AcceptLoop();
    void Answer(int client);

    std::map<std::string, TPage> FPages;
    TSimLog& FLog;
    int FListen = -1;
    int FStopFd = -1;
    uint16_t FPort = 0;
    std::atomic<bool> FStopping{false};
    std::thread FThread;
    mutable std::mutex FRequestsLock;
    std::vector<std::string> FRequests;
};
