#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Classes.h"
#include "platform/Exception.h"

// Every failure of the connection itself: refused or timed-out connect, a broken or closed
// line, a time-out while reading, input that breaks the framing bounds.
GC_DECLARE_EXCEPTION(ESocketError, Exception);
// A reply whose code is not the one the exchange required; the message is the reply text.
GC_DECLARE_EXCEPTION(EReplyError, Exception);

// One numbered reply: its code and the text of each of its lines.
struct TTcpReply {
    // The first three characters of the first line as a number, 0 when they are not one.
    int Code = 0;
    std::string CodeText;
    std::vector<std::string> Text;

    // The lines joined with CR LF.
    std::string JoinedText() const;
    // JoinedText with leading and trailing blanks and control characters removed.
    std::string WholeText() const;
};

// How the text of a line goes on the wire. What a peer sends is always read as Windows-1252,
// of which ASCII is a part; what we send is 7-bit unless a peer is known to read the code page.
enum class TLineCodePage {
    Ascii,       // every character outside ASCII goes as "?"
    Windows1252, // a character the code page lacks goes as "?"
};

// Converts internal UTF-8 text to the bytes of a command line: every character the code page
// cannot carry becomes "?", and so do CR and LF, which would otherwise end the command early and
// turn one exchange into two.
std::string ToProtocolLine(std::string_view text, TLineCodePage codePage = TLineCodePage::Ascii);
// The internal UTF-8 text of a received line's bytes.
std::string FromProtocolLine(std::string_view bytes);

// A TCP client for the server's line protocol over POSIX sockets. Commands go out as lines in
// SendCodePage ended by CR LF; replies come back as lines ended by LF (a CR before it is
// dropped), at most MaxLineLength bytes each, read as Windows-1252 into UTF-8. Every bound
// counts the bytes received, not the longer UTF-8 text they become. Binary payloads are a
// big-endian 4-byte length and that many bytes, never converted.
//
// One thread uses the client at a time (the caller's lock sees to that), except Wake and
// Interrupt, which any thread may call: Wake cuts short a WaitForData in progress, Interrupt
// makes every wait of the client (connect, read, write) fail until ClearInterrupt, at once or
// after a grace period that lets an exchange already on the wire complete.
class TTcpClient {
public:
    static constexpr uint32_t DefaultConnectTimeout = 5000;
    // Bounds each blocking read, so a peer that stops half-way through a reply cannot hold the
    // line forever: a whole reply must arrive within it, and a whole payload within it plus the
    // time its length takes at MinPayloadRate. A peer that trickles bytes gains nothing.
    static constexpr uint32_t DefaultReadTimeout = 60000;
    // Bytes per second the slowest line we serve still delivers (half a megabit).
    static constexpr uint32_t MinPayloadRate = 64 * 1024;
    static constexpr size_t MaxLineLength = 16384;
    // A reply that keeps sending continuation lines is cut off here rather than read for ever.
    static constexpr size_t MaxReplyLength = 4 * 1024 * 1024;
    // A payload longer than this is refused before anything is allocated for it.
    static constexpr int32_t MaxPayloadLength = 512 * 1024 * 1024;

    TTcpClient();
    ~TTcpClient();
    TTcpClient(const TTcpClient&) = delete;
    TTcpClient& operator=(const TTcpClient&) = delete;

    // Opens an IPv4 connection. host is an address or name, optionally followed by ":port",
    // which then replaces defaultPort.
    void Connect(const std::string& host, uint16_t defaultPort,
                 uint32_t timeoutMs = DefaultConnectTimeout);
    // Takes over a connected socket (a server's accepted connection); the client closes it.
    void Attach(int socket);
    bool Connected() const { return FSocket >= 0; }
    int Handle() const { return FSocket; }
    // Closes the connection and forgets unread input. With notifyPeer the peer sees an orderly
    // end of stream; without, the socket is simply dropped.
    void Disconnect(bool notifyPeer = true);

    void WriteLn(std::string_view text);
    void WriteRaw(const void* data, size_t count);
    // Writes a payload: the big-endian length, then the bytes.
    void WritePayload(const void* data, size_t count);

    // One line as text, its terminator removed (blanks are kept).
    std::string ReadLn();
    // Reads one reply: lines until the first shorter than four characters or whose fourth
    // character is a space; a "-" (or any other character) there announces another line.
    TTcpReply GetResponse();
    // As GetResponse, failing with EReplyError (message: the reply text) on another code.
    TTcpReply GetResponse(int requiredCode);
    // One exchange: the command line, then its reply; requiredCode < 0 accepts any code.
    TTcpReply SendCmd(std::string_view command, int requiredCode = -1);
    // Reads a length-prefixed payload into dest at its position. Returns the payload's length.
    int32_t ReadPayload(TStream& dest);
    // The time a payload of length bytes may take: ReadTimeout plus its length at
    // MinPayloadRate.
    uint64_t PayloadTimeout(int32_t length) const;

    // True when input is waiting (or the peer has closed, which a read then reports); false when
    // timeoutMs passed or Wake was called. The wait is the only one Wake interrupts.
    bool WaitForData(uint32_t timeoutMs);
    bool InputBuffered() const { return FInputStart < FInput.size(); }
    void Wake();
    // Makes the wait in progress and every later one fail with ESocketError until
    // ClearInterrupt: for an owner that is shutting down and cannot wait out a slow peer. With
    // a grace period, reads and writes go on until it has passed, so a prompt peer's reply
    // still arrives and the line stays in step; WaitForData stops waiting at once either way.
    // A second call can only bring the end nearer.
    void Interrupt(uint32_t graceMs = 0);
    void ClearInterrupt();
    bool Interrupted() const { return FInterruptAt.load() != NoInterrupt; }

    uint32_t ReadTimeout = DefaultReadTimeout;
    TLineCodePage SendCodePage = TLineCodePage::Ascii;

    // Observers for logs: each line as it goes out or comes in (without its terminator), as the
    // UTF-8 text of its bytes on the wire.
    std::function<void(const std::string&)> OnLineSent;
    std::function<void(const std::string&)> OnLineReceived;

private:
    void CheckOpen() const;
    // Receives at least one more byte into the input buffer before the deadline; raises when
    // the peer closes, the read fails, the deadline passes or Interrupt is called.
    void Receive(uint64_t deadline);
    // Waits until the socket is ready for events or the deadline passes (false); raises when
    // interrupted. Wake-ups that are not interrupts are consumed and the wait goes on.
    bool PollSocket(int socket, short events, uint64_t deadline);
    // One line's bytes as they arrived, its terminator removed.
    std::string ReadBytesLnUntil(uint64_t deadline);
    void WriteAll(const char* data, size_t count);
    void Compact();

    int FSocket = -1;
    int FWakeFd = -1;
    static constexpr uint64_t NoInterrupt = UINT64_MAX;
    // When waits start failing (steady-clock ms); NoInterrupt when not interrupted.
    std::atomic<uint64_t> FInterruptAt{NoInterrupt};
    std::vector<char> FInput;
    size_t FInputStart = 0;
};
