/*
 * Implements a line-and-payload TCP client over non-blocking POSIX sockets, with every deadline in
 * steady-clock milliseconds. Connect or Attach installs the socket. WriteLn, WriteRaw and
 * WritePayload push bytes through WriteAll. ReadLn, GetResponse and ReadPayload pull bytes through
 * ReadBytesLnUntil and Receive into FInput, which is consumed from FInputStart and compacted as it
 * empties. Every blocking step waits in PollSocket, which also watches an eventfd so that Wake and
 * Interrupt from another thread can reach a wait. Each public read fixes one deadline up front and
 * passes it down, so trickling bytes cannot extend it.
 */
#include "platform/TcpClient.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/CodePage.h"
#include "platform/SysUtils.h"

namespace {

// Uses the steady clock, so wall-clock changes cannot move a deadline; every deadline in the
// client is in these units.
uint64_t NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Turns an absolute deadline into poll's int timeout: 0 once it is due, otherwise the milliseconds
// left, capped at 1000000000 so the cast cannot overflow. A NoInterrupt deadline (UINT64_MAX)
// therefore gives a capped wait rather than a negative one.
int RemainingMs(uint64_t deadline) {
    uint64_t now = NowMs();
    if (now >= deadline) return 0;
    uint64_t left = deadline - now;
    return left > 1000000000 ? 1000000000 : static_cast<int>(left);
}

// Callers pass a saved errno because a close between the failure and this call could overwrite
// errno.
[[noreturn]] void FailErrno(const std::string& what, int error) {
    throw ESocketError(what + ": " + std::strerror(error));
}

// Splits at the last colon; without a colon the whole string is the address and defaultPort
// stands. After the colon there must be at least one decimal digit, with a value from 1 to 65535,
// so "srv:", "srv:0" and "srv:80x" raise instead of falling back. Example: "srv:2121" gives
// address "srv" and port 2121.
void SplitHostPort(const std::string& host, uint16_t defaultPort, std::string& address,
                   uint16_t& port) {
    address = host;
    port = defaultPort;
    size_t colon = host.rfind(':');
    if (colon == std::string::npos) return;
    int32_t value = 0;
    std::string_view digits = std::string_view(host).substr(colon + 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos ||
        !TryStrToInt(digits, value) || value < 1 || value > 65535)
        throw ESocketError("Invalid port in server address \"" + host + "\"");
    address = host.substr(0, colon);
    port = static_cast<uint16_t>(value);
}

} // namespace

// Puts CR LF between lines, with none after the last; an empty Text gives an empty string.
std::string TTcpReply::JoinedText() const {
    std::string joined;
    for (size_t i = 0; i < Text.size(); ++i) {
        if (i > 0) joined += "\r\n";
        joined += Text[i];
    }
    return joined;
}

std::string TTcpReply::WholeText() const {
    return Trim(JoinedText());
}

// Utf8ToAnsi runs first, so the Ascii scan replaces code-page bytes above 127 rather than pieces
// of UTF-8 sequences. CR and LF become "?" under either code page.
std::string ToProtocolLine(std::string_view text, TLineCodePage codePage) {
    std::string line = Utf8ToAnsi(text);
    bool sevenBit = codePage == TLineCodePage::Ascii;
    for (char& c : line)
        if ((sevenBit && static_cast<unsigned char>(c) > 127) || c == '\r' || c == '\n') c = '?';
    return line;
}

std::string FromProtocolLine(std::string_view bytes) {
    return AnsiToUtf8(bytes);
}

// The eventfd is the second descriptor each wait polls. It is non-blocking, so draining it in
// PollSocket and WaitForData stops at an empty counter instead of blocking.
TTcpClient::TTcpClient() {
    FWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (FWakeFd < 0) FailErrno("Cannot create the wake-up descriptor", errno);
}

TTcpClient::~TTcpClient() {
    Disconnect(false);
    ::close(FWakeFd);
}

// Drops any current connection first. Resolution asks for IPv4 stream addresses, takes the first
// result and sets the port afterwards, since getaddrinfo got no service. The socket is
// non-blocking from creation, so connect normally reports EINPROGRESS; completion is awaited in
// PollSocket within timeoutMs. Each failure path closes fd before raising, and only success hands
// fd to Attach.
void TTcpClient::Connect(const std::string& host, uint16_t defaultPort, uint32_t timeoutMs) {
    Disconnect(false);
    std::string address;
    uint16_t port = 0;
    SplitHostPort(host, defaultPort, address, port);

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(address.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found)
        throw ESocketError("Cannot resolve \"" + address + "\": " + ::gai_strerror(rc));
    sockaddr_in target{};
    // ai_family is AF_INET, so ai_addr holds a sockaddr_in; it is copied out before the list is
    // freed.
    std::memcpy(&target, found->ai_addr, sizeof target);
    ::freeaddrinfo(found);
    target.sin_port = htons(port);

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) FailErrno("Cannot create a socket", errno);
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    if (rc < 0 && errno != EINPROGRESS) {
        int error = errno;
        ::close(fd);
        FailErrno("Cannot connect to " + address + ":" + std::to_string(port), error);
    }
    if (rc < 0) {
        bool ready;
        try {
            // PollSocket raises on an interrupt or a poll failure; fd belongs to no member yet, so
            // it is closed here before rethrowing.
            ready = PollSocket(fd, POLLOUT, NowMs() + timeoutMs);
        } catch (...) {
            ::close(fd);
            throw;
        }
        if (!ready) {
            ::close(fd);
            throw ESocketError("Connect to " + address + ":" + std::to_string(port) + " timed out");
        }
        // Writability only means the attempt finished; SO_ERROR separates success (0) from a
        // refusal or an unreachable host.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) error = errno;
        if (error != 0) {
            ::close(fd);
            FailErrno("Cannot connect to " + address + ":" + std::to_string(port), error);
        }
    }
    Attach(fd);
}

// Closes any previous socket, then forces O_NONBLOCK. Every read and write path relies on this to
// get EAGAIN and wait in PollSocket under its deadline instead of blocking.
void TTcpClient::Attach(int socket) {
    Disconnect(false);
    int flags = ::fcntl(socket, F_GETFL);
    if (flags >= 0) ::fcntl(socket, F_SETFL, flags | O_NONBLOCK);
    // Commands and replies are single short lines: send them at once rather than coalesced.
    int one = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    FSocket = socket;
}

// Also clears buffered input, so bytes left from one connection are never read as the start of the
// next one's reply. SHUT_WR sends the peer an end of stream before the close.
void TTcpClient::Disconnect(bool notifyPeer) {
    if (FSocket >= 0) {
        if (notifyPeer) ::shutdown(FSocket, SHUT_WR);
        ::close(FSocket);
        FSocket = -1;
    }
    FInput.clear();
    FInputStart = 0;
}

void TTcpClient::CheckOpen() const {
    if (FSocket < 0) throw ESocketError("Not connected");
}

// One ReadTimeout deadline covers the whole write, not each send. MSG_NOSIGNAL turns a write to a
// closed peer into EPIPE instead of SIGPIPE. A send that returns 0 is reported as EPIPE.
void TTcpClient::WriteAll(const char* data, size_t count) {
    CheckOpen();
    uint64_t deadline = NowMs() + ReadTimeout;
    while (count > 0) {
        ssize_t n = ::send(FSocket, data, count, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            count -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!PollSocket(FSocket, POLLOUT, deadline)) throw ESocketError("Write timed out");
            continue;
        }
        FailErrno("Write failed", n < 0 ? errno : EPIPE);
    }
}

// The observer sees the converted bytes decoded back to UTF-8, so a log shows each "?"
// substitution as it went out. CR LF is added after the call and is not logged.
void TTcpClient::WriteLn(std::string_view text) {
    std::string line = ToProtocolLine(text, SendCodePage);
    if (OnLineSent) OnLineSent(FromProtocolLine(line));
    line += "\r\n";
    WriteAll(line.data(), line.size());
}

void TTcpClient::WriteRaw(const void* data, size_t count) {
    WriteAll(static_cast<const char*>(data), count);
}

// Refusing counts above MaxPayloadLength keeps the length within the 32 bits sent. The length and
// the body are two WriteAll calls, and each gets its own ReadTimeout deadline.
void TTcpClient::WritePayload(const void* data, size_t count) {
    if (count > static_cast<size_t>(MaxPayloadLength))
        throw ESocketError("Payload of " + std::to_string(count) + " bytes is too long");
    uint32_t length = htonl(static_cast<uint32_t>(count));
    WriteAll(reinterpret_cast<const char*>(&length), sizeof length);
    WriteAll(static_cast<const char*>(data), count);
}

// An exhausted buffer is cleared at no cost. Otherwise bytes move down only when more than 64 KiB
// have been consumed and that exceeds the unread part, so a run of short lines avoids a move each
// time. Example: with 100000 consumed of 150000, the 50000 unread bytes move to the front.
void TTcpClient::Compact() {
    if (FInputStart == FInput.size()) {
        FInput.clear();
        FInputStart = 0;
    } else if (FInputStart > 65536 && FInputStart * 2 > FInput.size()) {
        FInput.erase(FInput.begin(), FInput.begin() + static_cast<ptrdiff_t>(FInputStart));
        FInputStart = 0;
    }
}

// Returns after the first non-empty recv of up to 64 KiB; callers loop until they have enough.
// Compact runs first, so callers recompute positions in FInput after each call.
void TTcpClient::Receive(uint64_t deadline) {
    CheckOpen();
    Compact();
    char chunk[65536];
    for (;;) {
        ssize_t n = ::recv(FSocket, chunk, sizeof chunk, 0);
        if (n > 0) {
            FInput.insert(FInput.end(), chunk, chunk + n);
            return;
        }
        // recv returning 0 is the peer's orderly close.
        if (n == 0) throw ESocketError("Connection closed by the server");
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) FailErrno("Read failed", errno);
        if (!PollSocket(FSocket, POLLIN, deadline)) throw ESocketError("Read timed out");
    }
}

// Each pass rereads FInterruptAt, so an Interrupt made during the wait counts. The eventfd is
// drained and the wait resumes. Any revents on the socket, POLLERR or POLLHUP included, returns
// true, and the following send or recv reports the error.
bool TTcpClient::PollSocket(int socket, short events, uint64_t deadline) {
    for (;;) {
        uint64_t interruptAt = FInterruptAt.load();
        if (interruptAt != NoInterrupt && NowMs() >= interruptAt) throw ESocketError("Interrupted");
        pollfd p[2] = {{socket, events, 0}, {FWakeFd, POLLIN, 0}};
        // poll waits until the earlier of deadline and interrupt time. Example: deadline in 30000
        // ms, interrupt due in 500 ms; poll returns after 500 ms and the loop top raises.
        int ready = ::poll(p, 2, RemainingMs(std::min(deadline, interruptAt)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            FailErrno("Wait on the connection failed", errno);
        }
        if (p[1].revents & POLLIN) {
            // A plain wake-up is meant for WaitForData; an exchange in progress goes on.
            uint64_t count;
            while (::read(FWakeFd, &count, sizeof count) > 0) {}
        }
        if (p[0].revents != 0) return true;
        // An interrupt that came due ends the wait at the top of the loop.
        if (RemainingMs(deadline) == 0) return false;
    }
}

// searched records how far earlier passes scanned, so after each Receive only new bytes are
// searched. Once MaxLineLength + 2 bytes are buffered with no LF among them, the line is refused
// rather than buffered without end. The CR is dropped before the length check, so exactly
// MaxLineLength bytes plus CR LF pass.
std::string TTcpClient::ReadBytesLnUntil(uint64_t deadline) {
    size_t searched = 0;
    for (;;) {
        const char* begin = FInput.data() + FInputStart;
        size_t available = FInput.size() - FInputStart;
        // A CR may stand before the LF, so the LF of a full-length line can be one byte further.
        size_t window = std::min(available, MaxLineLength + 2);
        const void* lf =
            searched < window ? std::memchr(begin + searched, '\n', window - searched) : nullptr;
        if (lf) {
            size_t length = static_cast<size_t>(static_cast<const char*>(lf) - begin);
            std::string line(begin, length);
            // Consumes the line and its LF before the length check, so a raise still leaves the
            // buffer positioned after the rejected line.
            FInputStart += length + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() > MaxLineLength)
                throw ESocketError("Received a line longer than " + std::to_string(MaxLineLength) +
                                   " bytes");
            if (OnLineReceived) OnLineReceived(FromProtocolLine(line));
            return line;
        }
        if (available >= MaxLineLength + 2)
            throw ESocketError("Received a line longer than " + std::to_string(MaxLineLength) +
                               " bytes");
        searched = window;
        Receive(deadline);
    }
}

// Decoding follows framing, so the length bound counts raw bytes.
std::string TTcpClient::ReadLn() {
    return FromProtocolLine(ReadBytesLnUntil(NowMs() + ReadTimeout));
}

// One deadline covers the whole reply, so continuation lines cannot extend it. Lines empty after
// Trim are skipped and not counted. Example: "250-first" then "250 done" gives Code 250 and Text
// {"first", "done"}, and the reply ends at the second line.
TTcpReply TTcpClient::GetResponse() {
    uint64_t deadline = NowMs() + ReadTimeout;
    TTcpReply reply;
    size_t total = 0;
    for (;;) {
        // Framed, trimmed and counted as received: one byte is one character of the code page,
        // so the code and its separator stand where the framing rules say, whatever the text.
        std::string line = Trim(ReadBytesLnUntil(deadline));
        if (line.empty()) continue;
        total += line.size();
        if (total > MaxReplyLength)
            throw ESocketError("Received a reply longer than " + std::to_string(MaxReplyLength) +
                               " bytes");
        if (reply.Text.empty()) {
            reply.CodeText = FromProtocolLine(std::string_view(line).substr(0, 3));
            int32_t code = 0;
            bool digits = reply.CodeText.size() == 3 &&
                          reply.CodeText.find_first_not_of("0123456789") == std::string::npos;
            // Example: a first line of "ab1 x" gives CodeText "ab1" and Code 0.
            reply.Code = digits && TryStrToInt(reply.CodeText, code) ? code : 0;
        }
        // A line of four characters or fewer, such as "220", adds an empty string.
        reply.Text.push_back(line.size() > 4 ? FromProtocolLine(std::string_view(line).substr(4))
                                             : std::string());
        // Only a space (or a line too short to have a fourth character) ends a reply; a line
        // with anything else there is read as announcing more, as "-" does, so a peer's odd
        // separator cannot split one reply into two and put the conversation out of step.
        if (line.size() < 4 || line[3] == ' ') return reply;
    }
}

// The whole reply is read before the code is checked, so a mismatch raises with the line still in
// step.
TTcpReply TTcpClient::GetResponse(int requiredCode) {
    TTcpReply reply = GetResponse();
    if (requiredCode >= 0 && reply.Code != requiredCode) throw EReplyError(reply.JoinedText());
    return reply;
}

TTcpReply TTcpClient::SendCmd(std::string_view command, int requiredCode) {
    WriteLn(command);
    return GetResponse(requiredCode);
}

// Example: 1048576 bytes at 65536 B/s add 16000 ms, so with the default ReadTimeout the limit is
// 76000 ms. ReadPayload calls this only after checking the length's range.
uint64_t TTcpClient::PayloadTimeout(int32_t length) const {
    return ReadTimeout + static_cast<uint64_t>(length) * 1000 / MinPayloadRate;
}

// The length prefix gets a ReadTimeout deadline; the body's deadline is measured from the same
// start. Buffered bytes are copied to dest unconverted before more are received, and errors in the
// body report how far it got. A zero length writes nothing.
int32_t TTcpClient::ReadPayload(TStream& dest) {
    uint64_t started = NowMs();
    uint64_t deadline = started + ReadTimeout;
    while (FInput.size() - FInputStart < 4)
        Receive(deadline);
    uint32_t raw;
    std::memcpy(&raw, FInput.data() + FInputStart, 4);
    FInputStart += 4;
    // As a signed value, a length with the top bit set is negative and is rejected along with
    // oversized ones.
    int32_t length = static_cast<int32_t>(ntohl(raw));
    if (length < 0 || length > MaxPayloadLength)
        throw ESocketError("Payload length " + std::to_string(length) + " is out of range");
    // One deadline for the whole payload: a fresh one per read would let a peer that drips a
    // byte now and then hold the line for ever.
    deadline = started + PayloadTimeout(length);

    // Grow a memory stream in doubling steps towards the announced length, so memory follows the
    // bytes that actually arrive and never the length alone.
    auto* memory = dynamic_cast<TMemoryStream*>(&dest);
    int64_t start = dest.GetPosition();
    int64_t done = 0;
    while (done < length) {
        if (!InputBuffered()) {
            try {
                Receive(deadline);
            } catch (const ESocketError& e) {
                throw ESocketError(std::string(e.what()) + " after " + std::to_string(done) +
                                   " of " + std::to_string(length) + " payload bytes");
            }
        }
        size_t available = FInput.size() - FInputStart;
        size_t take = std::min<size_t>(available, static_cast<size_t>(length - done));
        // Example: start 0, capacity 4096 and a first chunk of 65536 toward length 1000000 set
        // capacity to min(1000000, max(8192, 65536)) = 65536.
        if (memory) {
            int64_t needed = start + done + static_cast<int64_t>(take);
            if (needed > memory->Capacity())
                memory->SetCapacity(
                    std::min<int64_t>(start + length, std::max(memory->Capacity() * 2, needed)));
        }
        dest.WriteBuffer(FInput.data() + FInputStart, static_cast<int64_t>(take));
        FInputStart += take;
        done += static_cast<int64_t>(take);
        // Compacting after each chunk keeps the buffer from holding the whole payload at once.
        Compact();
    }
    return length;
}

// Waits once on a plain timeout, and a wake-up ends it with false. Buffered input answers true
// without polling, and a pending interrupt of any grace answers false at once. POLLHUP and POLLERR
// count as data, so the caller's next read reports the close or the error.
bool TTcpClient::WaitForData(uint32_t timeoutMs) {
    CheckOpen();
    if (InputBuffered()) return true;
    if (Interrupted()) return false;
    pollfd p[2] = {{FSocket, POLLIN, 0}, {FWakeFd, POLLIN, 0}};
    int ready;
    do {
        ready = ::poll(p, 2, static_cast<int>(timeoutMs));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) FailErrno("Wait for data failed", errno);
    if (p[1].revents & POLLIN) {
        uint64_t count;
        while (::read(FWakeFd, &count, sizeof count) > 0) {}
    }
    return (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// Only touches the eventfd counter, which ends any poll watching it; any thread may call it.
void TTcpClient::Wake() {
    uint64_t one = 1;
    // A full counter already means "wake up"; nothing is lost when the write fails.
    [[maybe_unused]] ssize_t n = ::write(FWakeFd, &one, sizeof one);
}

// The stored time only moves earlier: compare_exchange_weak reloads current on failure, and the
// loop stops once the stored value is no later than at. Example: a 5000 ms grace followed by a
// grace of 0 moves it to now; in the reverse order it stays at now. Wake then makes a poll in
// progress recompute its timeout.
void TTcpClient::Interrupt(uint32_t graceMs) {
    uint64_t at = NowMs() + graceMs;
    uint64_t current = FInterruptAt.load();
    while (at < current && !FInterruptAt.compare_exchange_weak(current, at)) {}
    Wake();
}

// Wake-ups already in the eventfd stay until a wait drains them.
void TTcpClient::ClearInterrupt() {
    FInterruptAt.store(NoInterrupt);
}
