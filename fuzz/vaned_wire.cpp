// The vaned daemon's side of its socket: the input is the byte stream a client sends after the
// hello (request headers, input bytes, anything at all). The server runs in this process on the
// fake back end with an Ethernet and a Token Ring adapter; the client reads every answer so
// that nothing stalls, ends its sending, and the daemon must then end the connection.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "driver/Driver.h"
#include "driver/FakeNdis.h"
#include "driver/VanedServer.h"
#include "driver/client/Wire.h"
#include "fuzz/FuzzSupport.h"

namespace {

using vane::UniqueFd;

UniqueFd Connect(const std::string& path) {
  UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ZW_FUZZ_CHECK(path.size() < sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ZW_FUZZ_CHECK(::connect(s.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
  return s;
}

// Sends `bytes` while reading whatever the daemon answers, then ends the sending side and reads
// until the daemon closes the connection. False when the daemon neither reads nor closes for
// `limitMs` milliseconds.
bool Converse(int s, const std::uint8_t* bytes, std::size_t size, int limitMs) {
  std::size_t sent = 0;
  bool writing = true;
  std::uint8_t sink[8192];
  for (;;) {
    if (writing && sent == size) {
      ::shutdown(s, SHUT_WR);
      writing = false;
    }
    pollfd p{s, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
    int n = ::poll(&p, 1, limitMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t got = ::recv(s, sink, sizeof sink, MSG_DONTWAIT);
      if (got == 0) return true;
      if (got < 0 && errno != EAGAIN && errno != EINTR) return true;  // reset: closed as well
    }
    if (writing && (p.revents & POLLOUT)) {
      ssize_t put = ::send(s, bytes + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (put > 0) sent += static_cast<std::size_t>(put);
      else if (put < 0 && errno != EAGAIN && errno != EINTR) writing = false;  // the daemon hung up
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace nd = vane::ndis;
  nd::FakeNdis ndis;
  ndis.AddAdapter("eth0");
  nd::FakeNdis::AdapterScript tokenRing;
  tokenRing.medium = vane::Medium::k802_5;
  ndis.AddAdapter("tr0", tokenRing);
  vane::Driver driver(ndis);
  ZW_FUZZ_CHECK(driver.Entry(std::nullopt) == vane::kStatusSuccess);

  const std::string path = (zw::fuzz::ScratchFolder() / "vane.sock").string();
  auto server = std::make_unique<vane::VanedServer>(driver, vane::ServerOptions{path, {}, {}, 4});
  std::string error;
  if (!server->Listen(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    ZW_FUZZ_CHECK(false);
  }
  UniqueFd stop(::eventfd(0, EFD_CLOEXEC));
  std::thread runner([&] { server->Run(stop.Get()); });

  {
    UniqueFd client = Connect(path);
    std::uint8_t hello[vane::wire::kHelloSize];
    ZW_FUZZ_CHECK(vane::wire::ReceiveExact(client.Get(), hello));
    ZW_FUZZ_CHECK(std::memcmp(hello, "VANE", 4) == 0);
    const bool closed = Converse(client.Get(), data, size, 10000);
    if (!closed) std::fprintf(stderr, "the daemon kept the connection open after the client ended\n");
    ZW_FUZZ_CHECK(closed);
  }

  std::uint64_t one = 1;
  ZW_FUZZ_CHECK(::write(stop.Get(), &one, sizeof one) == sizeof one);
  runner.join();
  server.reset();
  driver.Unload();
  return 0;
}
