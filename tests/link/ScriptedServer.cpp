/*
 * Opens a loopback listener on a port the kernel picks and serves accepted connections one at a
 * time on its own thread, handing each to the test's script through a TTcpClient attached to the
 * socket. The accept loop publishes the current peer under FLock so the destructor can interrupt a
 * script blocked in a read. Accept times and script marks are kept under the same lock and handed
 * out as copies. Login and Command give scripts the shared opening exchange.
 */
#include "ScriptedServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

TScriptedServer::TScriptedServer(TScript script)
    : FScript(std::move(script)) {
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address is zeroed, so port 0 is bound and the kernel chooses a free port, read back by
    // getsockname below.
    EXPECT_EQ(::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(FListener, 8), 0);
    EXPECT_EQ(::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    FPort = ntohs(address.sin_port);
    // Started last, so the loop sees the listener and FPort already set.
    FThread = std::thread([this] { AcceptLoop(); });
}

TScriptedServer::~TScriptedServer() {
    // The flag is set before the interrupt, so once the interrupted script returns the loop exits
    // instead of accepting again.
    FStopping.store(true);
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Under the lock, because FPeer points at a client on the loop's stack that is cleared
        // under the same lock before it is destroyed.
        if (FPeer) FPeer->Interrupt();
    }
    // Joined before the listener is closed, so poll and accept never see a closed descriptor.
    FThread.join();
    ::close(FListener);
}

void TScriptedServer::AcceptLoop() {
    while (!FStopping.load()) {
        pollfd p{FListener, POLLIN, 0};
        // The 20 ms bound means the stop flag is checked at least that often; a timeout or poll
        // error just loops.
        if (::poll(&p, 1, 20) <= 0) continue;
        int socket = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) continue;
        TTcpClient peer;
        peer.Attach(socket);
        peer.ReadTimeout = 30000;
        {
            std::lock_guard<std::mutex> lock(FLock);
            FAccepted.push_back(std::chrono::steady_clock::now());
            FPeer = &peer;
        }
        try {
            FScript(*this, peer);
        } catch (const std::exception&) {
            // The client went away or the server is stopping: the next connection starts afresh.
        }
        std::lock_guard<std::mutex> lock(FLock);
        FPeer = nullptr;
    }
}

std::vector<std::chrono::steady_clock::time_point> TScriptedServer::Accepted() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FAccepted;
}

void TScriptedServer::Mark(const std::string& what) {
    std::lock_guard<std::mutex> lock(FLock);
    FMarks.emplace_back(what, std::chrono::steady_clock::now());
}

std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>>
TScriptedServer::Marks() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FMarks;
}

int TScriptedServer::MarkCount(const std::string& what) const {
    std::lock_guard<std::mutex> lock(FLock);
    int count = 0;
    // The comparison adds 0 or 1.
    for (const auto& mark : FMarks)
        count += mark.first == what;
    return count;
}

void TScriptedServer::Login(TTcpClient& peer) {
    // The greeting's lines carry a dash after the code until the last, which has a space, the same
    // shape as the settings block below.
    peer.WriteLn("200-Scripted");
    peer.WriteLn("200 Scripted 1.0");
    // Each command is consumed without being checked.
    Command(peer); // station
    peer.WriteLn("200 OK");
    Command(peer); // user
    peer.WriteLn("200 OK");
    Command(peer); // GetSettings
    for (const char* line :
         {"200-Auto start = 0", "200-Confirm new alarm = 0", "200-Stop screensaver = 0",
          "200-Popup alarms = 0", "200-Alarm sound = 0", "200-Prevent exit = 0",
          "200-Drawing version = 1", "200 Clients mode = Static"})
        peer.WriteLn(line);
}

std::string TScriptedServer::Command(TTcpClient& peer) {
    return peer.ReadLn();
}

std::string TScriptedServer::BigEndian(int32_t value) {
    // htonl gives network byte order, so 1 becomes the four bytes 00 00 00 01.
    uint32_t raw = htonl(static_cast<uint32_t>(value));
    return std::string(reinterpret_cast<const char*>(&raw), 4);
}
