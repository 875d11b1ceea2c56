// The packet-filter set request that every back end takes through SetPacketFilter.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "driver/Ndis.h"

namespace vane::ndis {
namespace {

struct FilterCase {
  const char* what;
  std::uint32_t oid;
  std::uint32_t length;
  NdisStatus backEnd;    // what the back end answers when asked
  NdisStatus expected;
  bool asked;            // whether the back end saw the filter word
  std::uint32_t written;
  std::uint32_t needed;
};

TEST(NdisRequests, PacketFilterSetIsCheckedBeforeTheBackEndSeesIt) {
  const FilterCase cases[] = {
      {"taken", kOidGenCurrentPacketFilter, 4, kNdisSuccess, kNdisSuccess, true, 4, 0},
      {"longer buffer", kOidGenCurrentPacketFilter, 8, kNdisSuccess, kNdisSuccess, true, 4, 0},
      {"refused by the back end", kOidGenCurrentPacketFilter, 4, kNdisFailure, kNdisFailure, true, 0, 0},
      {"three bytes", kOidGenCurrentPacketFilter, 3, kNdisSuccess, kNdisInvalidLength, false, 0, 4},
      {"another OID", kOidGenLinkSpeed, 4, kNdisSuccess, kNdisNotSupported, false, 0, 0},
  };
  for (const FilterCase& c : cases) {
    std::uint8_t buffer[8] = {};
    const std::uint32_t filter = 0x20;
    std::memcpy(buffer, &filter, 4);
    Request r;
    r.type = kRequestSetInformation;
    r.oid = c.oid;
    r.buffer = buffer;
    r.length = c.length;
    bool asked = false;
    const NdisStatus status = SetPacketFilter(&r, [&](std::uint32_t f) {
      asked = true;
      EXPECT_EQ(f, filter) << c.what;
      return c.backEnd;
    });
    EXPECT_EQ(status, c.expected) << c.what;
    EXPECT_EQ(asked, c.asked) << c.what;
    EXPECT_EQ(r.bytesWritten, c.written) << c.what;
    EXPECT_EQ(r.bytesNeeded, c.needed) << c.what;
  }
}

}  // namespace
}  // namespace vane::ndis
