// The demo site as committed: the generator's output to the byte, served whole by guardsim with
// its instruction pages, and a drawing the console's panel loads.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "tools/demogen/DemoSite.h"
#include "tools/guardsim/SimServer.h"

namespace fs = std::filesystem;

namespace {

// The demo folder is found through GC_SOURCE_DIR, so the tests read the committed files in the
// source tree rather than copies in the build tree.
const fs::path kDemoDir = fs::path(GC_SOURCE_DIR) / "demo";

// Binary mode keeps every byte as stored, so the comparison with the generator's output is exact,
// line endings included.
std::string Slurp(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// One HTTP exchange with a page server on loopback: the whole answer as it came.
std::string Fetch(uint16_t port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        // A failed connect returns a text that matches no expected status line, so that case fails
        // instead of waiting.
        return "connect failed";
    }
    // The 5-second receive timeout bounds each recv. The loop below ends when the server closes
    // the connection (0) or on error or timeout (-1).
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    ssize_t n;
    // An HTTP/1.0 answer ends when the server closes the connection, so everything up to that
    // close is the answer.
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return answer;
}

} // namespace

// Each generated name and content pair must match its committed file. Two generator runs must also
// be equal, so the output never depends on time or order.
TEST(DemoSite, TheCommittedSiteIsTheGeneratorsOutput) {
    // Run build/tools/demogen/demogen demo to bring the committed files in step.
    for (const auto& [name, content] : GenerateDemoSite()) {
        SCOPED_TRACE(name);
        // ASSERT ends the loop at the first missing file, before Slurp would read a file that does
        // not exist.
        ASSERT_TRUE(fs::exists(kDemoDir / name)) << "missing; run demogen demo";
        EXPECT_TRUE(Slurp(kDemoDir / name) == content) << "differs; run demogen demo";
    }
    EXPECT_EQ(GenerateDemoSite(), GenerateDemoSite()) << "the generator must not vary";
}

TEST(DemoSite, GuardsimServesTheSiteWithItsPages) {
    TSimServer server(TSimSite::Load((kDemoDir / "site.json").string()));
    // Port 0 lets the system pick a free port, and PagesPort reports the port the server got. It
    // must not be 0 before any case runs.
    server.Start("127.0.0.1", 0);
    ASSERT_NE(server.PagesPort(), 0);
    const std::string page = Slurp(kDemoDir / "ohjeet/murto.html");
    struct TCase {
        const char* Name;
        std::string Request;
        std::string Head;
        bool WithBody;
    } cases[] = {
        {"a page", "GET /ohjeet/murto.html HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.0 200 OK", true},
        {"a query names the same page", "GET /ohjeet/murto.html?x=1 HTTP/1.1\r\n\r\n",
         "HTTP/1.0 200 OK", true},
        {"the head only", "HEAD /ohjeet/murto.html HTTP/1.1\r\n\r\n", "HTTP/1.0 200 OK", false},
        {"no such page", "GET /ohjeet/ HTTP/1.1\r\n\r\n", "HTTP/1.0 404 Not Found", false},
        {"no other methods", "POST /ohjeet/murto.html HTTP/1.1\r\n\r\n",
         "HTTP/1.0 405 Method Not Allowed", false},
        {"a bare line feed ends the head too", "GET /ohjeet/murto.html HTTP/1.0\n\n",
         "HTTP/1.0 200 OK", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string answer = Fetch(server.PagesPort(), c.Request);
        // The status line is everything before the first CRLF. Without a CRLF, find returns npos
        // and the whole answer is compared.
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.Head);
        // The blank line ends the head, so the body starts 4 bytes after where it is found.
        size_t body = answer.find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos);
        if (c.WithBody) {
            EXPECT_EQ(answer.substr(body + 4), page);
            EXPECT_NE(answer.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
        } else if (c.Head == "HTTP/1.0 200 OK") {
            EXPECT_EQ(answer.substr(body + 4), "");
            EXPECT_NE(answer.find("Content-Length: " + std::to_string(page.size())),
                      std::string::npos);
        }
    }
    // A request that never ends its head is not waited for without bound.
    std::string endless = "GET /" + std::string(20000, 'a');
    // 20000 bytes with no end of head: the server answers 413, and the first 12 characters carry
    // that status.
    EXPECT_EQ(Fetch(server.PagesPort(), endless).substr(0, 12), "HTTP/1.0 413");
    // Exactly the six cases were recorded as page requests, so the oversized request is not among
    // them.
    EXPECT_EQ(server.PageRequests().size(), std::size(cases));

    // Alarm texts link to the pages by the address the server got.
    const std::string address = "http://127.0.0.1:" + std::to_string(server.PagesPort());
    EXPECT_EQ(server.WithPagesAddress("Murto={pages}/ohjeet/murto.html"),
              "Murto=" + address + "/ohjeet/murto.html");
    EXPECT_EQ(server.WithPagesAddress("{pages} {pages}"), address + " " + address);
    EXPECT_EQ(server.WithPagesAddress("Murto=http://example.invalid/"),
              "Murto=http://example.invalid/");
    server.Stop();
}

TEST(DemoSite, SiteFilesNamePagesByPathAndEventsByConversation) {
    // A page path without a leading slash is rejected, and so is an explicit session 0. An omitted
    // session is accepted and reads as 0, as checked below.
    EXPECT_THROW(TSimSite::Parse(R"({"pages": {"ohje.html": {"text": "x"}}})", "."), ESiteError);
    EXPECT_THROW(TSimSite::Parse(R"({"scenario": [{"kind": "close", "session": 0}]})", "."),
                 ESiteError);
    TSimSite site = TSimSite::Parse(R"({"pages": {"/a.html": {"text": "<p>a</p>"}},
        "scenario": [{"kind": "close"}, {"kind": "close", "session": 2}]})",
                                    ".");
    ASSERT_EQ(site.Pages.size(), 1u);
    // Pages keeps each page's path with a pair whose first member is the page's text.
    EXPECT_EQ(site.Pages[0].first, "/a.html");
    EXPECT_EQ(site.Pages[0].second.first, "<p>a</p>");
    ASSERT_EQ(site.Scenario.size(), 2u);
    EXPECT_EQ(site.Scenario[0].Session, 0);
    EXPECT_EQ(site.Scenario[1].Session, 2);
}
