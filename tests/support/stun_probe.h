// Asks a TURN server on 127.0.0.1 for an allocation without credentials over UDP. A TURN server
// with long-term credentials refuses it (401) and names its realm: that tells whether the server
// answers at all, and whether the one answering on a port is the one a test started.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quilo::test {

// The realm of the server's refusal; nothing when no well-formed answer came in time.
inline std::optional<std::string> turnRealm(int port,
                                            std::chrono::milliseconds timeout = std::chrono::milliseconds(200)) {
  constexpr std::uint32_t kMagicCookie = 0x2112A442;
  constexpr std::uint16_t kAllocateRequest = 0x0003, kAllocateError = 0x0113;
  constexpr std::uint16_t kRequestedTransport = 0x0019, kRealm = 0x0014;

  std::array<std::uint8_t, 12> transaction{};
  std::random_device random;
  for (auto& b : transaction) b = static_cast<std::uint8_t>(random());
  std::vector<std::uint8_t> request;
  auto put16 = [&](std::uint16_t v) { request.insert(request.end(), {std::uint8_t(v >> 8), std::uint8_t(v)}); };
  put16(kAllocateRequest);
  put16(8);  // one attribute: REQUESTED-TRANSPORT, UDP
  for (int shift = 24; shift >= 0; shift -= 8) request.push_back(std::uint8_t(kMagicCookie >> shift));
  request.insert(request.end(), transaction.begin(), transaction.end());
  put16(kRequestedTransport);
  put16(4);
  request.insert(request.end(), {17, 0, 0, 0});

  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  std::array<std::uint8_t, 1500> reply{};
  ssize_t length = -1;
  if (sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) ==
      static_cast<ssize_t>(request.size())) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) == 1) length = recv(fd, reply.data(), reply.size(), 0);
  }
  close(fd);

  auto get16 = [&](std::size_t at) { return std::uint16_t(reply[at] << 8 | reply[at + 1]); };
  if (length < 20 || get16(0) != kAllocateError ||
      !std::equal(transaction.begin(), transaction.end(), reply.begin() + 8))
    return std::nullopt;
  const std::size_t end = std::min<std::size_t>(20 + get16(2), static_cast<std::size_t>(length));
  for (std::size_t at = 20; at + 4 <= end;) {
    const std::uint16_t type = get16(at), size = get16(at + 2);
    if (at + 4 + size > end) break;
    if (type == kRealm) return std::string(reply.begin() + at + 4, reply.begin() + at + 4 + size);
    at += 4 + (size + 3) / 4 * 4;
  }
  return std::nullopt;
}

}  // namespace quilo::test
