/*
 * Serves a fixed table of pages over HTTP/1.0 from one background thread. Start binds through
 * ListenTcp, creates an eventfd used as a stop signal, and launches AcceptLoop. AcceptLoop serves
 * one connection at a time through Answer, which reads up to the blank line, parses the request
 * line, looks the path up, replies and closes. Each answered request is logged and appended to
 * FRequests under FRequestsLock. Stop signals the eventfd, joins the thread and closes both
 * descriptors; the destructor calls it.
 */
#include "tools/guardsim/SimPages.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tools/guardsim/SimListen.h"
#include "tools/guardsim/SimServer.h"

namespace {

// A request line and headers larger than this are not a browser asking for a page.
constexpr size_t kMaxRequestBytes = 16 * 1024;
// The limit applies to each wait for more bytes, not to the whole request, so a client trickling
// data keeps the wait going.
constexpr int kRequestTimeoutMs = 3000;

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. Partial
        // sends continue from the byte count returned.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // Any other error, or a zero count, gives up silently; the caller closes the socket
        // regardless.
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::string Response(int code, const char* reason, const std::string& type, const std::string& body,
                     bool withBody) {
    std::string head = "HTTP/1.0 " + std::to_string(code) + " " + reason +
                       "\r\nContent-Type: " + type +
                       "\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    // For HEAD the head still carries the body's Content-Length, but the body itself is left off.
    return withBody ? head + body : head;
}

} // namespace

TSimPages::TSimPages(std::map<std::string, TPage> pages, TSimLog& log)
    : FPages(std::move(pages))
    , FLog(log) {}

TSimPages::~TSimPages() {
    Stop();
}

std::string TSimPages::ContentTypeOf(const std::string& fileName) {
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".txt", "text/plain; charset=utf-8"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
    };
    // The first matching suffix wins and the comparison is case-sensitive, so "PIC.PNG" falls
    // through to application/octet-stream.
    for (const auto& [suffix, type] : types)
        if (EndsWith(fileName, suffix)) return type;
    return "application/octet-stream";
}

uint16_t TSimPages::Start(const std::string& address, uint16_t port) {
    FListen = ListenTcp(address, port, "serve pages", FPort);
    // Stop writes to this descriptor so that a poll waiting in either loop returns at once rather
    // than after its time-out.
    FStopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    FStopping.store(false);
    FThread = std::thread([this] { AcceptLoop(); });
    FLog.Note("pages on http://" + address + ":" + std::to_string(FPort));
    return FPort;
}

void TSimPages::Stop() {
    // Stop does nothing when Start never ran or Stop already ran, so the destructor may call it
    // again safely.
    if (FListen < 0) return;
    FStopping.store(true);
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(FStopFd, &one, sizeof one);
    if (FThread.joinable()) FThread.join();
    ::close(FListen);
    ::close(FStopFd);
    FListen = -1;
    FStopFd = -1;
}

std::vector<std::string> TSimPages::Requests() const {
    std::lock_guard<std::mutex> lock(FRequestsLock);
    return FRequests;
}

void TSimPages::AcceptLoop() {
    // One request at a time is plenty for a browser window opening one page.
    while (!FStopping.load()) {
        pollfd p[2] = {{FListen, POLLIN, 0}, {FStopFd, POLLIN, 0}};
        // A time-out, a poll error or a wake from the stop descriptor alone goes back to re-test
        // FStopping.
        if (::poll(p, 2, 1000) <= 0 || !(p[0].revents & POLLIN)) continue;
        int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Requests are answered on this thread, so a second connection waits in the backlog until
        // the current one is closed.
        Answer(client);
        ::close(client);
    }
}

void TSimPages::Answer(int client) {
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos &&
           request.find("\n\n") == std::string::npos) {
        // The size is checked before each read, so at most kMaxRequestBytes plus one 4096-byte
        // buffer is collected.
        if (request.size() > kMaxRequestBytes) {
            WriteAll(client, Response(413, "Request Too Large", "text/plain", "", false));
            return;
        }
        pollfd p[2] = {{client, POLLIN, 0}, {FStopFd, POLLIN, 0}};
        // A time-out, a stop signal or a hang-up without data ends the connection with no reply at
        // all.
        if (::poll(p, 2, kRequestTimeoutMs) <= 0 || !(p[0].revents & (POLLIN | POLLHUP))) return;
        char buffer[4096];
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        request.append(buffer, static_cast<size_t>(n));
    }
    std::string line = request.substr(0, request.find_first_of("\r\n"));
    size_t space = line.find(' ');
    // For "GET /a.html?x=1 HTTP/1.0" space is 3 and second is 15, giving target "/a.html?x=1" and
    // path "/a.html". When there is no second space, the target runs to the end of the line.
    size_t second = space == std::string::npos ? space : line.find(' ', space + 1);
    std::string method = line.substr(0, space);
    std::string target =
        space == std::string::npos ? std::string() : line.substr(space + 1, second - space - 1);
    // The query part names no other page.
    std::string path = target.substr(0, target.find('?'));
    int code;
    std::string reply;
    // Other methods get a 405 head with no body; the path is still recorded below.
    if (method != "GET" && method != "HEAD") {
        code = 405;
        reply = Response(code, "Method Not Allowed", "text/plain", "", false);
    } else if (auto it = FPages.find(path); it != FPages.end()) {
        code = 200;
        reply = Response(code, "OK", it->second.ContentType, it->second.Body, method == "GET");
    } else {
        code = 404;
        std::string body = "No page " + path + " on this site\n";
        reply = Response(code, "Not Found", "text/plain; charset=utf-8", body, method == "GET");
    }
    WriteAll(client, reply);
    std::string note = method + " " + path + " " + std::to_string(code);
    // Page requests are not tied to a conversation, so they are logged under session 0 with the
    // direction "<>".
    FLog.Write(0, "<>", "page " + note);
    std::lock_guard<std::mutex> lock(FRequestsLock);
    // The note is added only after the reply has been written, so a test that sees it knows the
    // page was already sent.
    FRequests.push_back(note);
}
