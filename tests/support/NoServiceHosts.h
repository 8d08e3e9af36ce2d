#pragma once

// The application's service hosts (the web service's "api.", its
// "static." pictures, the configuration's web host) sent to a loopback port
// where nothing listens, for a test that shows screens without a service:
// every request fails at once with a refused connection, as on a device
// without a network, and none leaves the machine.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "net/CurlEngine.h"

namespace vantuo::test {

class NoServiceHosts {
public:
    // Points VANTUO_API_HOST and VANTUO_WEB_HOST at the port and maps the
    // three host names there in `engine` (its hosts map is replaced, and
    // emptied again at the end). The application reads the variables when
    // its settings are next loaded: reset them after this.
    explicit NoServiceHosts(net::CurlEngine& engine) : engine_(engine) {
        // Bound and never listening: the port stays this process's, and a
        // connection to it is refused.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no loopback port to bind";
            return;
        }
        const std::string port = std::to_string(ntohs(address.sin_port));
        ::setenv("VANTUO_API_HOST", ("vantuo.test:" + port).c_str(), 1);
        ::setenv("VANTUO_WEB_HOST", ("www.vantuo.test:" + port).c_str(), 1);
        std::string map;
        for (const char* host : {"api.vantuo.test", "static.vantuo.test", "www.vantuo.test"})
            map += std::string(map.empty() ? "" : ",") + host + ":" + port + ":127.0.0.1";
        engine.setHostsMap(map);
    }
    ~NoServiceHosts() {
        engine_.setHostsMap("");
        ::unsetenv("VANTUO_API_HOST");
        ::unsetenv("VANTUO_WEB_HOST");
        if (fd_ >= 0) ::close(fd_);
    }
    NoServiceHosts(const NoServiceHosts&) = delete;
    NoServiceHosts& operator=(const NoServiceHosts&) = delete;

private:
    net::CurlEngine& engine_;
    int fd_ = -1;
};

}  // namespace vantuo::test
