#pragma once

#include <cstdint>
#include <string>

// A listening TCP socket on address:port (0 for any free port), close-on-exec, with
// SO_REUSEADDR so a restarted simulator gets its port back at once. Returns the socket and
// the port it is bound to; raises ESiteError naming what was to be served when it cannot.
int ListenTcp(const std::string& address, uint16_t port, const std::string& serving,
              uint16_t& boundPort);
