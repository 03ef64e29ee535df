/*
 * Opens an IPv4 TCP listener for a given address and port and reports the port the kernel actually
 * bound. The socket is close-on-exec and reuses the address, and the listen backlog is 16. A bad
 * address, a failed socket call, or a failed bind or listen becomes an ESiteError whose text names
 * the purpose passed in "serving".
 */
#include "tools/guardsim/SimListen.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tools/guardsim/SimSite.h"

int ListenTcp(const std::string& address, uint16_t port, const std::string& serving,
              uint16_t& boundPort) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1)
        throw ESiteError("not an IPv4 address: \"" + address + "\"");
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        throw ESiteError(std::string("cannot create a socket: ") + std::strerror(errno));
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0 ||
        ::listen(listener, 16) < 0) {
        // Save errno before close, because close can overwrite it and the message must show why
        // bind or listen failed.
        int error = errno;
        ::close(listener);
        throw ESiteError("cannot " + serving + " on " + address + ":" + std::to_string(port) +
                         ": " + std::strerror(error));
    }
    // With port 0 the kernel picks the port, so read the bound address back to learn which one it
    // chose.
    socklen_t length = sizeof local;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length);
    boundPort = ntohs(local.sin_port);
    return listener;
}
