// The three message headers of the vaned socket: their byte layout, and which headers a peer
// refuses (another magic or version, a short header, lengths beyond the wire's limits).

#include "driver/client/Wire.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "driver/client/DeviceHandle.h"
#include "platform/testing/TestFolder.h"

namespace vane::wire {
namespace {

using Bytes = std::vector<std::uint8_t>;

zw::ByteView View(const Bytes& b) { return zw::ByteView(b.data(), b.size()); }

TEST(WireTest, HeadersHaveTheirLittleEndianLayout) {
  const std::uint8_t input[] = {0xAB, 0xCD};
  EXPECT_EQ(EncodeRequest(0x01020304, kIoctlSendFrame, input, 556, 2),
            (Bytes{0x56, 0x41, 0x4E, 0x45, 0x04, 0x03, 0x02, 0x01, 0x15, 0x00, 0x00, 0x80, 2,
                   0,    0,    0,    0x2C, 0x02, 0,    0,    2,    0,    0,    0,    0xAB, 0xCD}));
  EXPECT_EQ(EncodeReply(9, kStatusInvalidParameter, input),
            (Bytes{0x56, 0x41, 0x4E, 0x45, 9, 0, 0, 0, 0x0D, 0x00, 0x00, 0xC0, 2, 0, 0, 0, 0xAB, 0xCD}));
  const auto hello = EncodeHello(kStatusAccessDenied);
  EXPECT_EQ(Bytes(hello.begin(), hello.end()), (Bytes{0x56, 0x41, 0x4E, 0x45, 2, 0, 0, 0, 0x22, 0x00, 0x00, 0xC0}));

  const auto request = DecodeRequestHeader(View(EncodeRequest(77, kIoctlMapRing, {}, kMaxOutput, 2)));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->id, 77u);
  EXPECT_EQ(request->code, kIoctlMapRing);
  EXPECT_EQ(request->inputLength, 0u);
  EXPECT_EQ(request->outputLength, kMaxOutput);
  EXPECT_EQ(request->descriptorCount, 2u);
  const auto reply = DecodeReplyHeader(View(EncodeReply(78, kStatusPending, input)));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->id, 78u);
  EXPECT_EQ(reply->status, kStatusPending);
  EXPECT_EQ(reply->returned, 2u);
  EXPECT_EQ(DecodeHello(zw::ByteView(hello)), kStatusAccessDenied);
}

TEST(WireTest, HeadersOutsideTheLimitsAreRefused) {
  // A header of each kind as made, with one word changed, or cut one byte short.
  auto word = [](Bytes b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  };
  const Bytes request = EncodeRequest(1, kIoctlSendFrame, {}, 0, 0);
  const Bytes reply = EncodeReply(1, kStatusSuccess, {});
  const auto helloBytes = EncodeHello(kStatusSuccess);
  const Bytes hello(helloBytes.begin(), helloBytes.end());
  auto isRequest = [](const Bytes& b) { return DecodeRequestHeader(View(b)).has_value(); };
  auto isReply = [](const Bytes& b) { return DecodeReplyHeader(View(b)).has_value(); };
  auto isHello = [](const Bytes& b) { return DecodeHello(View(b)).has_value(); };
  const struct {
    const char* name;
    Bytes bytes;
    std::function<bool(const Bytes&)> decodes;
    bool taken;
  } cases[] = {
      {"request as made", request, isRequest, true},
      {"request, another magic", word(request, 0, kMagic ^ 1), isRequest, false},
      {"request, one byte short", Bytes(request.begin(), request.end() - 1), isRequest, false},
      {"request, largest input", word(request, 12, kMaxInput), isRequest, true},
      {"request, input one too long", word(request, 12, kMaxInput + 1), isRequest, false},
      {"request, largest output", word(request, 16, kMaxOutput), isRequest, true},
      {"request, output one too long", word(request, 16, kMaxOutput + 1), isRequest, false},
      {"request, most descriptors", word(request, 20, kMaxDescriptors), isRequest, true},
      {"request, one descriptor too many", word(request, 20, kMaxDescriptors + 1), isRequest, false},
      {"reply as made", reply, isReply, true},
      {"reply, another magic", word(reply, 0, 0), isReply, false},
      {"reply, one byte short", Bytes(reply.begin(), reply.end() - 1), isReply, false},
      {"reply, largest output", word(reply, 12, kMaxOutput), isReply, true},
      {"reply, output one too long", word(reply, 12, kMaxOutput + 1), isReply, false},
      {"hello as made", hello, isHello, true},
      {"hello, another magic", word(hello, 0, 0), isHello, false},
      {"hello, another version", word(hello, 4, kVersion + 1), isHello, false},
      {"hello, one byte short", Bytes(hello.begin(), hello.end() - 1), isHello, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.decodes(c.bytes), c.taken) << c.name;
}

// A handle hears why its connection ended: the daemon's notice before the end of the stream, or
// nothing (the daemon was stopped or killed); while the connection lives it has not ended.
TEST(WireNotice, AHandleSaysWhyItsConnectionEnded) {
  struct Row {
    const char* what;
    bool notice;
    bool hangUp;
    std::uint32_t because;
  };
  const Row rows[] = {
      {"ended for another user", true, true, kStatusEndedForAnotherUser},
      {"daemon gone", false, true, kStatusServiceGone},
      {"still there", false, false, kStatusSuccess},
  };
  for (const Row& row : rows) {
    zw::test::TestFolder folder;
    const std::string path = (folder / "vane.sock").string();
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener.Get(), 1), 0);
    UniqueFd peer;
    std::thread daemon([&] {
      peer.Reset(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      const auto hello = EncodeHello(kStatusSuccess);
      SendAll(peer.Get(), hello);
      if (row.notice) SendAll(peer.Get(), EncodeReply(kNoticeId, kStatusEndedForAnotherUser, {}));
      if (row.hangUp) peer.Reset();
    });
    std::uint32_t status = 0;
    auto handle = SocketDeviceHandle::Connect(path, status);
    daemon.join();
    ASSERT_TRUE(handle) << row.what;
    EXPECT_EQ(handle->EndedBecause(row.hangUp ? 10000 : 50), row.because) << row.what;
    if (row.hangUp) {
      EXPECT_NE(handle->Control(kIoctlNothing, {}, 0).status, kStatusSuccess) << row.what;
    }
  }
}

}  // namespace
}  // namespace vane::wire
