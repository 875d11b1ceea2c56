// The shared record layouts: each field at its offset and byte order, and records too short for
// their layout refused instead of read past.

#include "platform/traceformats/TraceRecords.h"

#include <gtest/gtest.h>

#include <vector>

namespace zw::tf {
namespace {

using Bytes = std::vector<std::uint8_t>;

ByteView View(const Bytes& b) { return ByteView(b.data(), b.size()); }

TEST(TraceRecordsTest, PacketFileLayouts) {
  const Bytes header{7, 0, 0, 0, 0x01, 0x02, 0, 0, 0, 3, 0xAA, 0xAA, 0xAA, 0xAA, 0xB0, 0, 0, 1, 0xB0, 0, 0, 2};
  auto h = ParsePktFileHeader(View(header));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->version, 7);
  EXPECT_EQ(h->fileLength, 0x102u);
  EXPECT_EQ(h->packetCount, 3u);
  EXPECT_EQ(h->startTime, 0xB0000001u);
  EXPECT_EQ(h->endTime, 0xB0000002u);
  EXPECT_FALSE(ParsePktFileHeader(View(Bytes(header.begin(), header.end() - 1))));

  const Bytes v7{0x12, 0x34, 0, 60, 0, 40, 0x02, 0x20, 0, 0, 0, 1, 0, 0, 0, 2};
  auto r7 = ParsePktRecordHeader(View(v7), true);
  ASSERT_TRUE(r7);
  EXPECT_EQ(r7->protocol, 0x1234);
  EXPECT_EQ(r7->length, 60);
  EXPECT_EQ(r7->sliceLength, 40);
  EXPECT_EQ(r7->StoredLength(), 40u);
  EXPECT_EQ(r7->flags, 0x02);
  EXPECT_EQ(r7->flags2, 0x20);
  EXPECT_EQ(r7->timestamp, 0x0000000100000002ull);
  Bytes v6(26, 0);
  v6[1] = 60;
  v6[4] = 0x02;
  v6[6] = 0x01;
  v6[9] = 0x05;
  auto r6 = ParsePktRecordHeader(View(v6), false);
  ASSERT_TRUE(r6);
  EXPECT_EQ(r6->length, 60);
  EXPECT_EQ(r6->StoredLength(), 60u);  // slice 0: the whole packet
  EXPECT_EQ(r6->flags, 0x02);
  EXPECT_EQ(r6->milliseconds, 0x01000005u);
  EXPECT_FALSE(ParsePktRecordHeader(View(Bytes(25, 0)), false));
  EXPECT_FALSE(ParsePktRecordHeader(View(Bytes(15, 0)), true));
}

TEST(TraceRecordsTest, SnifferLayouts) {
  auto rh = ParseSnifferRecordHeader(View(Bytes{4, 0, 0x40, 0x01, 0, 0}));
  ASSERT_TRUE(rh);
  EXPECT_EQ(rh->type, kSnifferRecordFrame);
  EXPECT_EQ(rh->length, 0x140);
  EXPECT_FALSE(ParseSnifferRecordHeader(View(Bytes(5, 0))));

  const Bytes version{4, 0, 0, 0, 0x21, 0x43, 0x8E, 0x5D, 4, 1, 1, 3, 0, 0, 0, 0, 0, 0};
  auto v = ParseSnifferVersion(View(version));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 4);
  EXPECT_EQ(v->dosTime, 0x4321);
  EXPECT_EQ(v->dosDate, 0x5D8E);
  EXPECT_EQ(v->networkType, 1);
  EXPECT_EQ(v->timeUnit, 3);

  const Bytes frame{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 60, 0, 0x80, 0x00, 100, 0, 0, 0};
  auto f = ParseSnifferFrameHeader(View(frame));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Ticks(), 0x0504030201ull);
  EXPECT_EQ(f->dayCount, 6);
  EXPECT_EQ(f->size, 60);
  EXPECT_EQ(f->status, 0x80);
  EXPECT_EQ(f->trueSize, 100);
  EXPECT_FALSE(ParseSnifferFrameHeader(View(Bytes(13, 0))));
}

TEST(TraceRecordsTest, LanalyzerLayouts) {
  auto rh = ParseLanalyzerRecordHeader(View(Bytes{0x05, 0x10, 0x5C, 0x00}));
  ASSERT_TRUE(rh);
  EXPECT_EQ(rh->type, kLanalyzerRecordPacket);
  EXPECT_EQ(rh->length, 0x5C);

  const Bytes summary{14, 3, 0xCD, 0x07, 0, 0, 0, 0, 30, 20, 10};
  auto d = ParseLanalyzerSummaryDate(View(summary));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->day, 14);
  EXPECT_EQ(d->month, 3);
  EXPECT_EQ(d->year, 1997);
  EXPECT_EQ(d->second, 30);
  EXPECT_EQ(d->minute, 20);
  EXPECT_EQ(d->hour, 10);
  EXPECT_EQ(ParseLanalyzerSubfileCount(View(Bytes{0, 0, 7, 0, 0, 1})), 0x01000007u);
  EXPECT_FALSE(ParseLanalyzerSubfileCount(View(Bytes{0, 0, 7, 0, 0})));

  Bytes packet(32, 0);
  packet[2] = 0x08;
  packet[4] = 64;
  packet[6] = 60;
  packet[8] = 0x01;
  packet[10] = 0x02;
  packet[12] = 0x03;
  auto p = ParseLanalyzerPacketHeader(View(packet));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->status, 8);
  EXPECT_EQ(p->length, 64);
  EXPECT_EQ(p->stored, 60);
  EXPECT_EQ(p->halfMicroseconds, 0x000300020001ull);
  EXPECT_FALSE(ParseLanalyzerPacketHeader(View(Bytes(31, 0))));
}

}  // namespace
}  // namespace zw::tf
