#pragma once
// The simulated device's network side: it listens for one TCP connection at a time on the
// loopback address (a board with Ethernet that the program connects to), or sends datagrams to
// HOST:PORT (a board that streams UDP). Only what devsim needs.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace wmx {

class DevsimNet {
public:
    // tcpPort > 0: listen on 127.0.0.1:tcpPort; udpTo "HOST:PORT": send datagrams there.
    DevsimNet(int tcpPort, const std::string& udpTo)
    {
        if (tcpPort > 0) {
            listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int on = 1;
            setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(std::uint16_t(tcpPort));
            if (tcpPort > 65535 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
                ::listen(listen_, 1) != 0)
                error_ = "cannot listen on 127.0.0.1:" + std::to_string(tcpPort) + ": " + std::strerror(errno);
            where_ = "tcp://127.0.0.1:" + std::to_string(tcpPort);
        } else if (!udpTo.empty()) {
            const auto colon = udpTo.rfind(':');
            addrinfo hints{};
            hints.ai_socktype = SOCK_DGRAM;
            addrinfo* res = nullptr;
            if (colon == std::string::npos ||
                getaddrinfo(udpTo.substr(0, colon).c_str(), udpTo.substr(colon + 1).c_str(), &hints, &res) != 0) {
                error_ = "--udp needs HOST:PORT, not \"" + udpTo + "\"";
                return;
            }
            std::memcpy(&to_, res->ai_addr, res->ai_addrlen);
            toLen_ = res->ai_addrlen;
            udp_ = ::socket(res->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            freeaddrinfo(res);
            where_ = "udp://" + udpTo;
        }
    }
    ~DevsimNet()
    {
        for (int fd : {conn_, listen_, udp_})
            if (fd >= 0)
                ::close(fd);
    }

    bool active() const { return listen_ >= 0 || udp_ >= 0; }
    const std::string& error() const { return error_; }
    const std::string& where() const { return where_; }

    // TCP: waits for a peer (false when stopped first). UDP: nothing to wait for.
    bool waitForPeer(volatile std::sig_atomic_t& stop)
    {
        if (listen_ < 0)
            return true;
        while (!stop) {
            pollfd p = {listen_, POLLIN, 0};
            if (::poll(&p, 1, 100) == 1) {
                conn_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (conn_ >= 0)
                    return true;
            }
        }
        return false;
    }

    // Sends the frames; `cuts` are the ends of the datagrams (UDP). A TCP peer that left is
    // replaced by the next one to connect: what was due meanwhile is not sent, as a device's
    // frames are lost while nobody listens. False when stopped.
    bool send(const std::vector<std::uint8_t>& out, const std::vector<std::size_t>& cuts,
              volatile std::sig_atomic_t& stop)
    {
        if (udp_ >= 0) {
            std::size_t from = 0;
            for (std::size_t end : cuts) {
                // a receiver whose buffer is full drops it, as a network would
                (void)::sendto(udp_, out.data() + from, end - from, 0, reinterpret_cast<sockaddr*>(&to_), toLen_);
                from = end;
            }
            return true;
        }
        std::size_t off = 0;
        while (off < out.size() && !stop) {
            const ssize_t n = ::send(conn_, out.data() + off, out.size() - off, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                std::fprintf(stderr, "devsim: %s left (%s), waiting for the next connection\n", where_.c_str(),
                             std::strerror(errno));
                ::close(conn_);
                conn_ = -1;
                return waitForPeer(stop);
            }
            off += std::size_t(n);
        }
        return !stop;
    }

private:
    int listen_ = -1, conn_ = -1, udp_ = -1;
    sockaddr_storage to_{};
    socklen_t toLen_ = 0;
    std::string error_, where_;
};

}  // namespace wmx
