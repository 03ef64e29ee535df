#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/TcpClient.h"

// A loopback server that plays a script written in the test, for conversations the simulator
// will not hold: a payload dripped byte by byte, a reply the client did not ask for, a flood.
// Connections are served one at a time, each by the script on the server's own thread; the
// script reads and writes through a TTcpClient attached to the accepted socket.
class TScriptedServer {
public:
    using TScript = std::function<void(TScriptedServer& server, TTcpClient& peer)>;

    explicit TScriptedServer(TScript script);
    ~TScriptedServer();
    TScriptedServer(const TScriptedServer&) = delete;
    TScriptedServer& operator=(const TScriptedServer&) = delete;

    std::string Address() const { return "127.0.0.1:" + std::to_string(FPort); }
    bool Stopping() const { return FStopping.load(); }
    // When each connection was accepted, in order.
    std::vector<std::chrono::steady_clock::time_point> Accepted() const;
    // Notes a moment of the script (a Poll, say) for the test to look at afterwards.
    void Mark(const std::string& what);
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> Marks() const;
    int MarkCount(const std::string& what) const;

    // The greeting and the login replies, then "GetSettings" answered with a valid set.
    static void Login(TTcpClient& peer);
    // Reads the next command line; "" when the client has gone or the server is stopping.
    static std::string Command(TTcpClient& peer);
    static std::string BigEndian(int32_t value);

private:
    void AcceptLoop();

    TScript FScript;
    int FListener = -1;
    uint16_t FPort = 0;
    std::atomic<bool> FStopping{false};
    mutable std::mutex FLock;
    TTcpClient* FPeer = nullptr;
    std::vector<std::chrono::steady_clock::time_point> FAccepted;
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> FMarks;
    std::thread FThread;
};
