/*
 * Tests TTcpClient with the test acting as the server, over a socket pair or, for Connect, over a
 * loopback listener. Replies are lines with a three-digit code, where a fourth character other
 * than a space announces another line. Received bytes become UTF-8 from Windows-1252, and sent
 * lines go out as ASCII or Windows-1252. Binary payloads follow a four-byte big-endian length.
 * Bounds on line, reply and payload length and on time are checked, as are Wake, Interrupt and
 * ClearInterrupt called from other threads. Inputs that may outgrow the socket buffer are sent
 * from their own thread while the client reads.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/TcpClient.h"

namespace {

// A client attached to one end of a socket pair; the test plays the server on the other end.
struct TPair {
    TTcpClient Client;
    int Peer = -1;

    TPair() {
        int fds[2];
        // An AF_UNIX stream pair gives two connected sockets without a network. One end is handed
        // to the client with Attach.
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        Client.Attach(fds[0]);
        // With a two-second read time-out, a case that reads too far fails instead of hanging the
        // run.
        Client.ReadTimeout = 2000;
        Peer = fds[1];
    }
    // Only the peer end is closed here; the other end was handed to Client.
    ~TPair() { ClosePeer(); }

    void Send(const std::string& bytes) {
        // The single write must take every byte or the test fails. Inputs larger than the socket
        // buffer are therefore sent from a separate thread while the client reads.
        ASSERT_EQ(::write(Peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void ClosePeer() {
        // Resetting Peer keeps the destructor from closing a descriptor the test already closed.
        if (Peer >= 0) ::close(Peer);
        Peer = -1;
    }
    std::string ReadPeer() {
        char buffer[4096];
        // One read of at most 4096 bytes is enough for the single short lines the tests send. End
        // of file or an error yields an empty string.
        ssize_t n = ::read(Peer, buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }
};

std::string BigEndian(int32_t value) {
    // htonl gives network order, so 5 goes out as bytes 00 00 00 05. A negative value keeps its
    // two's-complement bits, so -1 is FF FF FF FF.
    uint32_t raw = htonl(static_cast<uint32_t>(value));
    return std::string(reinterpret_cast<const char*>(&raw), 4);
}

std::string Dump(const TTcpReply& reply) {
    // Dump gives the code followed by each line in brackets, for example "200|[one][two]". One
    // string compare thus checks both the code and the lines, and an empty line shows as [].
    std::string out = std::to_string(reply.Code) + "|";
    for (const std::string& line : reply.Text)
        out += "[" + line + "]";
    return out;
}

} // namespace

TEST(TcpClient, ReadsRepliesByTheFramingRules) {
    // In the code-page cases, byte E4 becomes a two-byte UTF-8 letter. A pair of bytes the server
    // sent as UTF-8 becomes two letters, four bytes in all. A line such as "200" with no fourth
    // character ends the reply with empty text.
    struct TCase {
        const char* Name;
        std::string Input;
        const char* Expected;
    } cases[] = {
        {"single line", "200 OK\r\n", "200|[OK]"},
        {"continuation lines end at a space", "200-one\r\n200-two\r\n200 three\r\n",
         "200|[one][two][three]"},
        {"bare LF and dropped CR", "201 alarm\n", "201|[alarm]"},
        {"blank lines skipped, lines trimmed", "\r\n  \t\r\n  206-a b  \r\n206 c\r\n",
         "206|[a b][c]"},
        {"a line shorter than four characters ends the reply", "200-x\r\n200\r\n", "200|[x][]"},
        {"the code is the first line's", "207-x\r\n200 y\r\n", "207|[x][y]"},
        {"a code that is not a number reads as 0", "abc ready\r\n", "0|[ready]"},
        {"a fourth character other than a space announces more", "200xone\r\n200 two\r\n",
         "200|[one][two]"},
        {"bytes above 127 are one Windows-1252 character each", "206 Hei \xe4iti \xc3\xa4\r\n",
         "206|[Hei \xc3\xa4iti \xc3\x83\xc2\xa4]"},
        {"a byte above 127 in the fourth place announces more", "201\xe4one\r\n201 two\r\n",
         "201|[one][two]"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets a fresh pair, so bytes left over from one case cannot reach the next.
        TPair pair;
        pair.Send(c.Input);
        EXPECT_EQ(Dump(pair.Client.GetResponse()), c.Expected);
    }
}

// The server's texts are in the single-byte code page: each byte is one letter, turned into
// our UTF-8 whether it comes in a reply or a line read alone.
TEST(TcpClient, ReceivedTextIsWindows1252) {
    struct TCase {
        const char* Name;
        std::string Bytes;
        std::string Text;
    } cases[] = {
        {"ASCII only", "Murto: ovi 3", "Murto: ovi 3"},
        {"a with diaeresis", "\xe4", "\xc3\xa4"},
        {"o with diaeresis", "\xf6", "\xc3\xb6"},
        {"a with ring", "\xe5", "\xc3\xa5"},
        {"capital A with diaeresis", "\xc4", "\xc3\x84"},
        {"capital O with diaeresis", "\xd6", "\xc3\x96"},
        {"euro sign", "\x80", "\xe2\x82\xac"},
        // As in the binary records: the same name must read the same on both channels.
        {"a byte the code page leaves undefined keeps its C1 control",
         "a\x81"
         "b",
         "a\xc2\x81"
         "b"},
        {"a lone 0xFF", "\xff", "\xc3\xbf"},
        {"UTF-8 from the server reads as two letters", "\xc3\xa4", "\xc3\x83\xc2\xa4"},
        {"the alarm of the report", "H\xe4lytys: kylmi\xf6", "H\xc3\xa4lytys: kylmi\xc3\xb6"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPair pair;
        std::vector<std::string> observed;
        // The handler sees every line as it was read, including its code prefix, already converted
        // to UTF-8.
        pair.Client.OnLineReceived = [&](const std::string& line) { observed.push_back(line); };
        // The same bytes arrive three ways: in a continuation line, in the final line with a
        // suffix, and as a plain line after the reply, which ReadLn reads.
        pair.Send("201-" + c.Bytes + "\r\n201 " + c.Bytes + "=http://x\r\n" + c.Bytes + "\n");
        // Passing 201 requires that code; any other code would throw EReplyError.
        TTcpReply reply = pair.Client.GetResponse(201);
        EXPECT_EQ(reply.Text, (std::vector<std::string>{c.Text, c.Text + "=http://x"}));
        EXPECT_EQ(pair.Client.ReadLn(), c.Text);
        EXPECT_EQ(observed, (std::vector<std::string>{"201-" + c.Text,
                                                      "201 " + c.Text + "=http://x", c.Text}));
    }
}

TEST(TcpClient, WholeTextJoinsLinesAndRequiredCodeFailsWithTheText) {
    TPair pair;
    pair.Send("201- Murto \r\n201 =http://x\r\n");
    TTcpReply reply = pair.Client.GetResponse();
    // Each line is trimmed, and the lines are joined with CR LF and no trailing line end.
    EXPECT_EQ(reply.WholeText(), "Murto\r\n=http://x");

    pair.Send("500-Employee number\r\n500 not valid!\r\n");
    try {
        pair.Client.GetResponse(200);
        FAIL() << "a wrong code must fail";
    } catch (const EReplyError& e) {
        // The error carries the reply's whole text, not its code.
        EXPECT_STREQ(e.what(), "Employee number\r\nnot valid!");
    }
}

TEST(TcpClient, LineLengthBoundIsAnErrorNotATruncation) {
    // The error text below shows that MaxLineLength is 16384 bytes.
    const std::string full(TTcpClient::MaxLineLength, 'x');
    // The bound counts bytes received, not the UTF-8 text they become (twice as long here).
    const std::string letters(TTcpClient::MaxLineLength, '\xe4');
    struct TCase {
        const char* Name;
        std::string Input;
        bool Fails;
        size_t Length = TTcpClient::MaxLineLength; // of the text read
    } cases[] = {
        {"full-length line with CR LF", full + "\r\n", false},
        {"full-length line with LF", full + "\n", false},
        {"one byte over, with CR LF", full + "y\r\n", true},
        {"one byte over, with LF", full + "y\n", true},
        {"no line end in sight", full + full, true},
        {"full-length line of letters above 127", letters + "\r\n", false,
         2 * TTcpClient::MaxLineLength},
        {"one letter above 127 over", letters + "\xe4\r\n", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPair pair;
        // The inputs run to two full lines of 16384, so they are sent from a thread while the
        // client reads.
        std::thread writer([&] { pair.Send(c.Input); });
        if (c.Fails) {
            try {
                pair.Client.ReadLn();
                ADD_FAILURE() << "an over-long line must fail";
            } catch (const ESocketError& e) {
                // Only the bound named in the message is checked, not its exact wording.
                EXPECT_NE(std::string(e.what()).find("longer than 16384"), std::string::npos)
                    << e.what();
            }
        } else {
            std::string line;
            EXPECT_NO_THROW(line = pair.Client.ReadLn());
            // Each byte above 127 becomes two UTF-8 bytes, so 16384 bytes read give 32768 bytes of
            // text.
            EXPECT_EQ(line.size(), c.Length);
        }
        writer.join();
    }
}

TEST(TcpClient, UnendingRepliesHitTheTimeAndSizeBounds) {
    {
        SCOPED_TRACE("continuation announced, then silence");
        TPair pair;
        // With 100, the wait for the final line that never comes fails quickly.
        pair.Client.ReadTimeout = 100;
        pair.Send("200-first\r\n");
        EXPECT_THROW(pair.Client.GetResponse(), ESocketError);
    }
    {
        SCOPED_TRACE("continuation lines without end");
        TPair pair;
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            std::string line = "200-" + std::string(1000, 'z') + "\r\n";
            // The writer keeps sending 1000-byte continuation lines, so the reply never ends. The
            // stop flag or a failed write ends the loop.
            while (!stop.load() && ::write(pair.Peer, line.data(), line.size()) > 0) {}
        });
        try {
            pair.Client.GetResponse();
            ADD_FAILURE() << "an unending reply must fail";
        } catch (const ESocketError& e) {
            EXPECT_NE(std::string(e.what()).find("reply longer"), std::string::npos) << e.what();
        }
        stop.store(true);
        // Disconnect comes before join, so that a writer blocked on a full socket can return.
        pair.Client.Disconnect();
        writer.join();
    }
    {
        SCOPED_TRACE("peer closes mid-reply");
        TPair pair;
        // The last line is cut off before the close, so end of file arrives inside an unfinished
        // reply.
        pair.Send("200-first\r\n200-sec");
        pair.ClosePeer();
        EXPECT_THROW(pair.Client.GetResponse(), ESocketError);
    }
}

// A reply within the bound as received stays whole even when its UTF-8 text is past it.
TEST(TcpClient, TheReplyBoundCountsTheBytesReceived) {
    // Each line is the 4-byte prefix plus letters, exactly MaxLineLength bytes before CR LF.
    const size_t letters = TTcpClient::MaxLineLength - 4;
    const std::string line = "206-" + std::string(letters, '\xf6') + "\r\n";
    // One line fewer than fits in MaxReplyLength leaves room for the closing line. The received
    // bytes then stay within the bound, while the UTF-8 text, about twice as long, passes it.
    const size_t lines = TTcpClient::MaxReplyLength / TTcpClient::MaxLineLength - 1;
    std::string input;
    for (size_t i = 0; i < lines; ++i)
        input += line;
    input += "206 end\r\n";
    TPair pair;
    std::thread writer([&] {
        for (size_t done = 0; done < input.size();) {
            // MSG_NOSIGNAL makes a send after the client disconnects fail with an error instead of
            // raising SIGPIPE. The loop then ends.
            ssize_t n = ::send(pair.Peer, input.data() + done, input.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    });
    TTcpReply reply;
    try {
        reply = pair.Client.GetResponse();
    } catch (const ESocketError& e) {
        // The failure is recorded rather than asserted, so the disconnect and join below still
        // run.
        ADD_FAILURE() << e.what();
    }
    pair.Client.Disconnect();
    writer.join();
    ASSERT_EQ(reply.Text.size(), lines + 1);
    EXPECT_GT(reply.JoinedText().size(), TTcpClient::MaxReplyLength);
    // Compared by size and ends: a message showing megabytes of text would help nobody.
    const std::string& first = reply.Text.front();
    // The prefix is stripped, and each of the letters becomes two bytes.
    EXPECT_EQ(first.size(), 2 * letters);
    EXPECT_EQ(first.substr(0, 2) + first.substr(first.size() - 2), "\xc3\xb6\xc3\xb6");
    EXPECT_EQ(reply.Text.back(), "end");
}

TEST(TcpClient, PayloadsAreBigEndianAndBounded) {
    // The length is signed. -1 and anything above MaxPayloadLength, which the message shows to be
    // 536870912, are refused before any bytes are awaited. That is why 2147483647 fails on its
    // range even though the peer closed early.
    struct TCase {
        const char* Name;
        std::string Input;
        bool ClosePeer;
        const char* Error; // nullptr: the payload reads
        const char* Expected;
    } cases[] = {
        {"payload", BigEndian(5) + "hello+rest", false, nullptr, "hello"},
        {"empty payload", BigEndian(0), false, nullptr, ""},
        {"negative length", BigEndian(-1) + "xxxx", false, "Payload length -1 is out of range",
         nullptr},
        {"length past the bound", BigEndian(TTcpClient::MaxPayloadLength + 1), false,
         "Payload length 536870913 is out of range", nullptr},
        {"largest length, cut short", BigEndian(0x7fffffff) + "abc", true,
         "Payload length 2147483647 is out of range", nullptr},
        {"cut short by a disconnect", BigEndian(16) + "abcd", true,
         "Connection closed by the server after 4 of 16 payload bytes", nullptr},
        {"length itself cut short", std::string("\0\0", 2), true, "Connection closed by the server",
         nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPair pair;
        pair.Send(c.Input);
        // Closing the peer makes a short input end in end of file rather than a time-out.
        if (c.ClosePeer) pair.ClosePeer();
        TMemoryStream stream;
        if (c.Error) {
            try {
                pair.Client.ReadPayload(stream);
                ADD_FAILURE() << "must fail";
            } catch (const ESocketError& e) {
                EXPECT_STREQ(e.what(), c.Error);
            }
            // Nothing was reserved for what did not arrive.
            EXPECT_LE(stream.Capacity(), 8192);
        } else {
            pair.Client.ReadPayload(stream);
            EXPECT_EQ(std::string(static_cast<char*>(stream.Memory()),
                                  static_cast<size_t>(stream.GetSize())),
                      c.Expected);
        }
    }
}

TEST(TcpClient, LargePayloadArrivesWhole) {
    TPair pair;
    // The size of 3 MiB + 17 is not a round number.
    std::string payload(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i * 7 + i / 251);
    // The payload is far larger than the socket buffer, so it is sent from a thread.
    std::thread writer(
        [&] { pair.Send(BigEndian(static_cast<int32_t>(payload.size())) + payload); });
    TMemoryStream stream;
    pair.Client.ReadPayload(stream);
    writer.join();
    ASSERT_EQ(stream.GetSize(), static_cast<int64_t>(payload.size()));
    EXPECT_EQ(std::memcmp(stream.Memory(), payload.data(), payload.size()), 0);
}

// A command line is 7-bit unless the console is set to send the server's code page; either
// way it stays one line.
TEST(TcpClient, CommandLinesAreSingleLinesInTheChosenCodePage) {
    // In ASCII, each character outside ASCII, however many UTF-8 bytes it takes, becomes one '?'.
    // In Windows-1252, characters the code page has become single bytes and the rest become '?'.
    // CR and LF become '?' in both, and each malformed byte becomes one '?'.
    struct TCase {
        const char* Name;
        const char* Text;
        std::string Ascii;
        std::string Windows1252;
    } cases[] = {
        {"plain", "Poll", "Poll", "Poll"},
        {"letters outside ASCII", "\xc3\x84ij\xc3\xa4 M\xc3\xbcller", "?ij? M?ller",
         "\xc4ij\xe4 M\xfcller"},
        {"the Nordic letters and the euro sign",
         "\xc3\xa5\xc3\xa4\xc3\xb6 \xc3\x85\xc3\x84\xc3\x96 \xe2\x82\xac", "??? ??? ?",
         "\xe5\xe4\xf6 \xc5\xc4\xd6 \x80"},
        {"characters the code page lacks",
         "\xc5\x81\xc3\xb3"
         "d\xc5\xba \xf0\x9f\x98\x80",
         "??d? ?",
         "?\xf3"
         "d? ?"},
        {"a line break cannot start a second command", "Alarm x\r\nDisarmPartition 5",
         "Alarm x??DisarmPartition 5", "Alarm x??DisarmPartition 5"},
        {"malformed UTF-8",
         "a\xff"
         "b",
         "a?b", "a?b"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every case runs under both code pages, each time on a fresh pair.
        for (TLineCodePage codePage : {TLineCodePage::Ascii, TLineCodePage::Windows1252}) {
            const std::string& wire = codePage == TLineCodePage::Ascii ? c.Ascii : c.Windows1252;
            SCOPED_TRACE(codePage == TLineCodePage::Ascii ? "ASCII" : "Windows-1252");
            TPair pair;
            pair.Client.SendCodePage = codePage;
            std::string observed;
            pair.Client.OnLineSent = [&](const std::string& line) { observed = line; };
            pair.Client.WriteLn(c.Text);
            // WriteLn adds the CR LF itself.
            EXPECT_EQ(pair.ReadPeer(), wire + "\r\n");
            // Logs show the line as the server reads it.
            EXPECT_EQ(observed, FromProtocolLine(wire));
        }
    }
}

TEST(TcpClient, WakeEndsADataWaitAndIsNotLost) {
    TPair pair;
    // A wake that comes before the wait still ends it.
    pair.Client.Wake();
    // A result of false here means the wait was woken, not that data came.
    EXPECT_FALSE(pair.Client.WaitForData(60000));

    auto started = std::chrono::steady_clock::now();
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pair.Client.Wake();
    });
    EXPECT_FALSE(pair.Client.WaitForData(60000));
    waker.join();
    // Far below the minute the wait would otherwise take; this checks the wake, not a speed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));

    pair.Send("200 x\r\n");
    // Earlier wakes do not hide real data. Once the reply has been read, a zero wait polls and
    // finds nothing.
    EXPECT_TRUE(pair.Client.WaitForData(60000));
    EXPECT_EQ(pair.Client.GetResponse().Code, 200);
    EXPECT_FALSE(pair.Client.WaitForData(0));
}

TEST(TcpClient, ConnectsOverLoopbackAndReportsFailures) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // local is zero-initialised, so its port is 0, and bind lets the system pick a free port.
    // getsockname reads that port back.
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof local;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length);
    uint16_t port = ntohs(local.sin_port);

    TTcpClient client;
    // A port given after the colon is used instead of 4704.
    client.Connect("127.0.0.1:" + std::to_string(port), 4704, 2000);
    EXPECT_TRUE(client.Connected());
    // The listen backlog of 1 lets the connection complete before accept is called.
    int served = ::accept(listener, nullptr, nullptr);
    ::write(served, "200-a\r\n200 b\r\n", 14);
    EXPECT_EQ(client.GetResponse(200).Text.size(), 2u);
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
    // After Disconnect, writing throws instead of silently dropping the line.
    EXPECT_THROW(client.WriteLn("Poll"), ESocketError);
    ::close(served);
    ::close(listener);

    // The port is free again: nothing listens there now.
    EXPECT_THROW(client.Connect("127.0.0.1", port, 2000), ESocketError);
    // 99999 is beyond the 16-bit port range, and an empty port after the colon is refused too. The
    // client stays disconnected after each failure.
    EXPECT_THROW(client.Connect("127.0.0.1:99999", 4704, 2000), ESocketError);
    EXPECT_THROW(client.Connect("127.0.0.1:", 4704, 2000), ESocketError);
    EXPECT_FALSE(client.Connected());
}

TEST(TcpClient, ATrickledPayloadMeetsOneDeadline) {
    // Each byte comes well within the read time-out; only a deadline for the whole payload
    // ends the read.
    TPair pair;
    // At 300, the 40 ms between bytes never trips the per-read time-out.
    pair.Client.ReadTimeout = 300;
    pair.Send(BigEndian(100));
    std::atomic<bool> stop{false};
    std::thread dripper([&] {
        while (!stop.load() && ::write(pair.Peer, "x", 1) == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
    });
    TMemoryStream stream;
    try {
        pair.Client.ReadPayload(stream);
        ADD_FAILURE() << "a trickled payload must time out";
    } catch (const ESocketError& e) {
        // The message begins with the time-out and names how many of the 100 bytes arrived.
        EXPECT_EQ(std::string(e.what()).rfind("Read timed out after ", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find(" of 100 payload bytes"), std::string::npos);
    }
    stop.store(true);
    dripper.join();
    // A large payload is given time for its length as well.
    EXPECT_EQ(pair.Client.PayloadTimeout(0), 300u);
    EXPECT_EQ(pair.Client.PayloadTimeout(64 * 1024 * 10), 10300u);
}

TEST(TcpClient, InterruptEndsEveryWaitUntilCleared) {
    struct TCase {
        const char* Name;
        std::string Input;
        const char* Error;
        std::function<void(TTcpClient&)> Read;
    } cases[] = {
        {"a reply that stops half-way", "200-first\r\n", "Interrupted",
         [](TTcpClient& c) { c.GetResponse(); }},
        {"a payload that stops half-way", BigEndian(16) + "abcd",
         "Interrupted after 4 of 16 payload bytes",
         [](TTcpClient& c) {
             TMemoryStream stream;
             c.ReadPayload(stream);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPair pair;
        // With 60000, only the interrupt can end the read before the 30-second check.
        pair.Client.ReadTimeout = 60000;
        pair.Send(c.Input);
        auto started = std::chrono::steady_clock::now();
        std::thread interrupter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            pair.Client.Interrupt();
        });
        try {
            c.Read(pair.Client);
            ADD_FAILURE() << "must be interrupted";
        } catch (const ESocketError& e) {
            // For a payload, the message also says how many bytes arrived.
            EXPECT_STREQ(e.what(), c.Error);
        }
        interrupter.join();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));

        // It stays interrupted: a later wait fails at once instead of blocking.
        EXPECT_FALSE(pair.Client.WaitForData(60000));
        EXPECT_THROW(pair.Client.ReadLn(), ESocketError);
        // Cleared, the client reads again.
        pair.Client.ClearInterrupt();
        // The blank line first is skipped, as in the framing cases.
        pair.Send("\r\n200 again\r\n");
        EXPECT_TRUE(pair.Client.WaitForData(1000));
        EXPECT_EQ(pair.Client.GetResponse().Code, 200);
    }
}

TEST(TcpClient, AnInterruptWithGraceLetsAPromptReplyCompleteThenEndsWaits) {
    TPair pair;
    pair.Client.ReadTimeout = 60000;
    std::thread replier([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pair.Send("200 in time\r\n");
    });
    // The interrupt is given a grace of 20000, under which the reply sent 50 ms later still
    // completes.
    pair.Client.Interrupt(20000);
    EXPECT_TRUE(pair.Client.Interrupted());
    // The reply already on its way arrives within the grace and the line stays in step.
    EXPECT_EQ(pair.Client.GetResponse(200).Text.at(0), "in time");
    replier.join();
    // An idle wait does not wait out the grace.
    auto started = std::chrono::steady_clock::now();
    // With nothing on the way, the wait returns false quickly instead of running to the end of the
    // grace.
    EXPECT_FALSE(pair.Client.WaitForData(60000));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

    // Asked again without grace, the end comes nearer: a read that nothing answers fails now,
    // not when the first grace or the read time-out would end it.
    pair.Client.Interrupt();
    started = std::chrono::steady_clock::now();
    EXPECT_THROW(pair.Client.ReadLn(), ESocketError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    pair.Client.ClearInterrupt();
    EXPECT_FALSE(pair.Client.Interrupted());
}

TEST(TcpClient, AWakeDuringAnExchangeDoesNotEndIt) {
    // The line's other users wake the idle wait; an exchange in progress must simply go on.
    TPair pair;
    pair.Client.ReadTimeout = 5000;
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // The wake comes while GetResponse is waiting. The reply sent 30 ms later must still be
        // read.
        pair.Client.Wake();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        pair.Send("200 late\r\n");
    });
    EXPECT_EQ(Dump(pair.Client.GetResponse()), "200|[late]");
    writer.join();
}
