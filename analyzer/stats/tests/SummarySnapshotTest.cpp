#include "analyzer/stats/SummarySnapshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "analyzer/base/NumberFormat.h"
#include <string>
#include <vector>

namespace zx {
namespace {

// Records the names announced with SummaryEntryAddedCode.
class AddedNames : public TListener {
 public:
  void Notify(std::int32_t code, std::intptr_t param) override {
    if (code == SummaryEntryAddedCode) names.emplace_back(reinterpret_cast<const char*>(param));
  }
  std::vector<std::string> names;
};

TEST(SummarySnapshotTest, NewSnapshotHoldsTheBuiltInEntriesInOrderZeroAndUnset) {
  const TSummarySnapshot snapshot;
  const std::vector<std::pair<const char*, std::uint8_t>> expected = {
      {"Start Date", 1},           {"Start Time", 2},           {"Duration", 3},
      {"Total", 6},                {"Collected", 6},            {"Broadcast Packets", 6},
      {"Multicast Packets", 6},    {"<= 64 Byte Packets", 6},   {"65-127 Byte Packets", 6},
      {"128-255 Byte Packets", 6}, {"256-511 Byte Packets", 6}, {"512-1023 Byte Packets", 6},
      {"1024-1517 Byte Packets", 6}, {">= 1518 Byte Packets", 6},
  };
  ASSERT_EQ(snapshot.EntryCount(), expected.size());
  const std::uint8_t zeros[kSummaryValueArea] = {};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    const TSummaryEntry* entry = snapshot.GetEntryAt(i);
    EXPECT_STREQ(snapshot.GetEntryNameAt(i), expected[i].first);
    EXPECT_EQ(entry->valueType, expected[i].second);
    EXPECT_EQ(entry->origin, kSummaryBuiltInOrigin);
    EXPECT_FALSE(entry->set);
    EXPECT_EQ(std::memcmp(entry->GetValue(), zeros, sizeof zeros), 0);
  }
  EXPECT_EQ(snapshot.GetEntryAt(expected.size()), nullptr);
  EXPECT_EQ(snapshot.GetEntryNameAt(expected.size()), nullptr);
  EXPECT_EQ(snapshot.GetEntryInfoAt(expected.size(), nullptr, nullptr, nullptr), -1);
}

TEST(SummarySnapshotTest, LookupIgnoresLetterCase) {
  TSummarySnapshot snapshot;
  for (const char* name : {"collected", "COLLECTED", "CoLlEcTeD"}) {
    SCOPED_TRACE(name);
    TSummaryEntry* entry = snapshot.FindEntry(name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Name(), "Collected");
  }
  EXPECT_EQ(snapshot.FindEntry("Collected "), nullptr);
  // A modify in other letters sets the one entry; no second one appears.
  const SummaryPair pair{1000, 10};
  EXPECT_EQ(snapshot.ModifyEntry("TOTAL", kSummaryPair, &pair, 0), 0);
  EXPECT_EQ(snapshot.EntryCount(), 14u);
  EXPECT_TRUE(snapshot.FindEntry("Total")->set);
  EXPECT_EQ(snapshot.FindEntry("Total")->origin, kSummaryBuiltInOrigin);  // origin kept
}

TEST(SummarySnapshotTest, NewNameIsAddedUnsetAtTheEndAndSetByTheNextModify) {
  TSummarySnapshot snapshot;
  AddedNames listener;
  snapshot.AddListener(&listener);

  const std::uint64_t first = 7;
  EXPECT_EQ(snapshot.ModifyEntry("Duplicate Addresses", kSummaryCount64, &first, 0), 14);
  TSummaryEntry* entry = snapshot.FindEntry("duplicate addresses");
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->set);
  EXPECT_EQ(entry->GetCount64(), 7u);
  EXPECT_EQ(entry->origin, 0);
  EXPECT_EQ(listener.names, std::vector<std::string>{"Duplicate Addresses"});

  const std::uint64_t second = 9;
  EXPECT_EQ(snapshot.ModifyEntry("Duplicate Addresses", kSummaryCount64, &second, 77), 0);
  EXPECT_TRUE(entry->set);
  EXPECT_EQ(entry->GetCount64(), 9u);
  EXPECT_EQ(entry->origin, 0);  // a present entry keeps its origin
  EXPECT_EQ(listener.names.size(), 1u);

  EXPECT_EQ(snapshot.ModifyEntry("Second", kSummaryCount64, &second, 0), 15);
}

TEST(SummarySnapshotTest, NullValueOnlyMarksAndNullNameIsRefused) {
  TSummarySnapshot snapshot;
  const SummaryPair pair{1500, 3};
  snapshot.ModifyEntry("Collected", kSummaryPair, &pair, 0);
  snapshot.FindEntry("Collected")->set = false;
  EXPECT_EQ(snapshot.ModifyEntry("Collected", kSummaryCount64, nullptr, 0), 0);
  const TSummaryEntry* entry = snapshot.FindEntry("Collected");
  EXPECT_TRUE(entry->set);
  EXPECT_EQ(entry->valueType, kSummaryPair);  // type and value untouched
  EXPECT_EQ(entry->GetPair().bytes, 1500u);
  EXPECT_EQ(entry->GetPair().packets, 3u);

  EXPECT_EQ(snapshot.ModifyEntry(nullptr, kSummaryPair, &pair, 0), kSummaryNoName);
  EXPECT_EQ(snapshot.AddEntry(nullptr, kSummaryPair, &pair, 0), kSummaryNoName);
  EXPECT_EQ(snapshot.EntryCount(), 14u);
}

TEST(SummarySnapshotTest, SetValueCopiesTheBytesOfTheTypeAndZeroesTheRest) {
  std::uint8_t source[kSummaryValueArea];
  for (std::size_t i = 0; i < sizeof source; ++i) source[i] = static_cast<std::uint8_t>(0xA0 + i);
  struct Case {
    std::uint8_t type;
    std::size_t copied;
  };
  for (const Case c : {Case{1, 4}, Case{2, 4}, Case{3, 4}, Case{4, 4}, Case{5, 8}, Case{6, 16}, Case{0, 0}, Case{9, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.type));
    TSummaryEntry entry("X", kSummaryPair, nullptr, 0);
    std::memset(entry.value, 0xFF, sizeof entry.value);  // a previous, wider value
    entry.SetValue(source, c.type);
    EXPECT_EQ(entry.valueType, c.type);
    for (std::size_t i = 0; i < kSummaryValueArea; ++i) {
      EXPECT_EQ(entry.value[i], i < c.copied ? source[i] : 0) << "byte " << i;
    }
  }
}

TEST(SummarySnapshotTest, AddOfAPresentNameReplacesItAtTheEnd) {
  TSummarySnapshot snapshot;
  const std::uint32_t count = 5;
  EXPECT_EQ(snapshot.AddEntry("total", kSummaryCount32, &count, 3), 13);
  EXPECT_EQ(snapshot.EntryCount(), 14u);
  EXPECT_STREQ(snapshot.GetEntryNameAt(3), "Collected");
  const TSummaryEntry* entry = snapshot.FindEntry("Total");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Name(), "total");
  EXPECT_EQ(entry->valueType, kSummaryCount32);
  EXPECT_EQ(entry->GetCount32(), 5u);
  EXPECT_EQ(entry->origin, 3);
  EXPECT_FALSE(entry->set);
}

TEST(SummarySnapshotTest, GetEntryGivesTypeOriginAndValueArea) {
  TSummarySnapshot snapshot;
  const SummaryPair pair{64000, 1000};
  snapshot.ModifyEntry("<= 64 byte packets", kSummaryPair, &pair, 0);

  std::uint8_t type = 0, origin = 0;
  const std::uint8_t* value = nullptr;
  ASSERT_EQ(snapshot.GetEntry("<= 64 Byte Packets", &type, &origin, &value), 0);
  EXPECT_EQ(type, kSummaryPair);
  EXPECT_EQ(origin, kSummaryBuiltInOrigin);
  SummaryPair read;
  std::memcpy(&read, value, sizeof read);
  EXPECT_EQ(read.bytes, 64000u);
  EXPECT_EQ(read.packets, 1000u);

  // Type and origin outputs may be omitted; name and value outputs may not.
  EXPECT_EQ(snapshot.GetEntry("Total", nullptr, nullptr, &value), 0);
  EXPECT_EQ(snapshot.GetEntry(nullptr, &type, &origin, &value), -1);
  EXPECT_EQ(snapshot.GetEntry("Total", &type, &origin, nullptr), -1);
  EXPECT_EQ(snapshot.GetEntry("Absent", &type, &origin, &value), -1);

  ASSERT_EQ(snapshot.GetEntryInfoAt(7, &type, &origin, &value), 0);
  EXPECT_EQ(value, snapshot.FindEntry("<= 64 Byte Packets")->GetValue());
}

TEST(SummarySnapshotTest, RemoveEntryDropsNameAndPosition) {
  TSummarySnapshot snapshot;
  snapshot.RemoveEntry("duration");
  EXPECT_EQ(snapshot.FindEntry("Duration"), nullptr);
  ASSERT_EQ(snapshot.EntryCount(), 13u);
  EXPECT_STREQ(snapshot.GetEntryNameAt(2), "Total");
  snapshot.RemoveEntry("Absent");
  EXPECT_EQ(snapshot.EntryCount(), 13u);
  // The name can come back, at the end.
  EXPECT_EQ(snapshot.ModifyEntry("Duration", kSummaryDuration, nullptr, kSummaryBuiltInOrigin), 13);
}

TEST(SummarySnapshotTest, CopyKeepsEntriesAndValuesButClearsSetAndListeners) {
  TSummarySnapshot current;
  const SummaryPair pair{100, 1};
  const std::uint64_t plugin = 42;
  current.ModifyEntry("Collected", kSummaryPair, &pair, 0);
  current.ModifyEntry("Plug-in Value", kSummaryCount64, &plugin, 0);
  current.ModifyEntry("Plug-in Value", kSummaryCount64, &plugin, 0);
  AddedNames listener;
  current.AddListener(&listener);

  TSummarySnapshot frozen(current);
  EXPECT_TRUE(frozen.Listeners().empty());
  ASSERT_EQ(frozen.EntryCount(), current.EntryCount());
  for (std::size_t i = 0; i < current.EntryCount(); ++i) {
    const TSummaryEntry* a = current.GetEntryAt(i);
    const TSummaryEntry* b = frozen.GetEntryAt(i);
    SCOPED_TRACE(a->Name());
    EXPECT_EQ(b->Name(), a->Name());
    EXPECT_EQ(b->valueType, a->valueType);
    EXPECT_EQ(b->origin, a->origin);
    EXPECT_EQ(std::memcmp(b->value, a->value, kSummaryValueArea), 0);
    EXPECT_FALSE(b->set);
    EXPECT_NE(b, a);
  }
  EXPECT_EQ(frozen.FindEntry("plug-in value")->GetCount64(), 42u);
  // The copy is independent of the original.
  frozen.RemoveEntry("Collected");
  EXPECT_NE(current.FindEntry("Collected"), nullptr);
}

TEST(SummarySnapshotTest, ClearSetFlagsUnsetsEveryEntry) {
  TSummarySnapshot snapshot;
  const std::uint64_t v = 1;
  snapshot.ModifyEntry("Collected", kSummaryPair, nullptr, 0);
  snapshot.ModifyEntry("Extra", kSummaryCount64, &v, 0);
  snapshot.ModifyEntry("Extra", kSummaryCount64, &v, 0);
  snapshot.ClearSetFlags();
  for (std::size_t i = 0; i < snapshot.EntryCount(); ++i) EXPECT_FALSE(snapshot.GetEntryAt(i)->set);
  EXPECT_EQ(snapshot.FindEntry("Extra")->GetCount64(), 1u);  // values stay
}

TEST(SummarySnapshotTest, ListenerMayRemoveTheAnnouncedEntry) {
  struct Remover : TListener {
    TSummarySnapshot* snapshot = nullptr;
    std::string seen;
    void Notify(std::int32_t code, std::intptr_t param) override {
      if (code != SummaryEntryAddedCode) return;
      seen = reinterpret_cast<const char*>(param);
      snapshot->RemoveEntry(seen);
      seen += "|" + std::string(reinterpret_cast<const char*>(param));
    }
  };
  TSummarySnapshot snapshot;
  Remover remover;
  remover.snapshot = &snapshot;
  snapshot.AddListener(&remover);
  EXPECT_EQ(snapshot.AddEntry("Short Lived", kSummaryCount64, nullptr, 0), 14);
  EXPECT_EQ(remover.seen, "Short Lived|Short Lived");
  EXPECT_EQ(snapshot.FindEntry("Short Lived"), nullptr);
}

}  // namespace
}  // namespace zx

namespace zx {
namespace {

TSummaryEntry SetEntry(std::uint8_t type, const void* value) {
  TSummaryEntry entry("x", type, value, 0);
  entry.set = true;
  return entry;
}

// The value texts: each kind of entry under every display option, with and without a divisor.
TEST(SummaryFormatTest, EntriesUnderEveryOption) {
  SetNumberFormatSettings(NumberFormatSettings{});
  const SummaryPair pair{3'000, 40};
  const std::uint64_t count64 = 1'234'567;
  const std::uint32_t count32 = 50;
  const SummaryPair huge{5ull << 30, 8};  // bytes past 4 GiB
  struct Case {
    TSummaryEntry entry;
    int option;
    std::uint64_t divisor;
    std::string text;
  };
  const Case cases[] = {
      {SetEntry(kSummaryPair, &pair), kShowPackets, 0, "40"},
      {SetEntry(kSummaryPair, &pair), kShowBytes, 0, "3,000"},
      {SetEntry(kSummaryPair, &pair), kShowPacketsPerSecond, 8, "5.0000"},
      {SetEntry(kSummaryPair, &pair), kShowBytesPerSecond, 8, "375.0000"},
      {SetEntry(kSummaryPair, &pair), kShowPacketPercent, 160, "25.000%"},
      {SetEntry(kSummaryPair, &pair), kShowBytePercent, 12'000, "25.000%"},
      {SetEntry(kSummaryPair, &pair), kShowPacketPercent, 0, "-"},  // no total yet
      {SetEntry(kSummaryPair, &pair), kShowPacketsPerSecond, 0, "-"},
      {SetEntry(kSummaryPair, &huge), kShowBytePercent, 5ull << 30, "100.000%"},  // not the low 32 bits
      {SetEntry(kSummaryCount64, &count64), kShowPackets, 0, "1,234,567"},
      {SetEntry(kSummaryCount64, &count64), kShowBytes, 0, "-"},  // counts are packets
      {SetEntry(kSummaryCount64, &count64), kShowBytePercent, 100, "-"},
      {SetEntry(kSummaryCount32, &count32), kShowPacketPercent, 200, "25.000%"},
      {SetEntry(kSummaryCount32, &count32), kShowPacketsPerSecond, 4, "12.5000"},
      {TSummaryEntry("x", kSummaryPair, &pair, 0), kShowPackets, 0, "-"},  // unset
      {SetEntry(9, &pair), kShowPackets, 0, "-"},                          // an unknown type
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << int(c.entry.valueType) << " option " << c.option);
    EXPECT_EQ(c.entry.Format(c.option, c.divisor), c.text);
  }
}

TEST(SummaryFormatTest, DurationsDatesAndTimes) {
  struct Case {
    std::int32_t seconds;
    std::string text;
  };
  for (const Case& c : {Case{0, "00s"}, Case{59, "59s"}, Case{61, "01m 01s"}, Case{3725, "1h 02m 05s"},
                        Case{90061, "1d 01h 01m 01s"}, Case{-61, "-01m -01s"}}) {
    EXPECT_EQ(SetEntry(kSummaryDuration, &c.seconds).Format(kShowBytePercent), c.text) << c.seconds;
  }
  const std::int32_t zero = 0;
  EXPECT_EQ(SetEntry(kSummaryDate, &zero).Format(kShowPackets), "");
  setenv("TZ", "UTC", 1);
  tzset();
  const std::int32_t moment = 1'796'280'290;  // Thu 03 Dec 2026 06:44:50 UTC
  const std::int32_t afternoon = moment + 9 * 3600;
  EXPECT_EQ(SetEntry(kSummaryDate, &moment).Format(kShowPackets), "12/03/26");
  EXPECT_EQ(SetEntry(kSummaryTime, &moment).Format(kShowPackets), "06:44:50 AM");
  EXPECT_EQ(SetEntry(kSummaryTime, &afternoon).Format(kShowPackets), "03:44:50 PM");
}

TEST(SummaryFormatTest, DivisorsComeFromTheSetDurationAndTotal) {
  TSummarySnapshot snapshot;
  const std::int32_t seconds = 10;
  const SummaryPair total{1ull << 33, 1ull << 32};
  EXPECT_EQ(SummaryDivisor(snapshot, kShowPacketsPerSecond), 0u);  // unset: none
  snapshot.ModifyEntry("Duration", kSummaryDuration, &seconds, kSummaryBuiltInOrigin);
  snapshot.ModifyEntry("Total", kSummaryPair, &total, kSummaryBuiltInOrigin);
  EXPECT_EQ(SummaryDivisor(snapshot, kShowPacketsPerSecond), 10u);
  EXPECT_EQ(SummaryDivisor(snapshot, kShowBytesPerSecond), 10u);
  EXPECT_EQ(SummaryDivisor(snapshot, kShowPacketPercent), 1ull << 32);
  EXPECT_EQ(SummaryDivisor(snapshot, kShowBytePercent), 1ull << 33);
  EXPECT_EQ(SummaryDivisor(snapshot, kShowPackets), 0u);

  // "Collected" past "Total" (packets loaded into the stopped capture): the shares are taken of
  // the larger, so none passes 100 % (it read 136.364 %).
  const SummaryPair small{2200, 22};
  const SummaryPair collected{3000, 30};
  snapshot.ModifyEntry("Total", kSummaryPair, &small, kSummaryBuiltInOrigin);
  snapshot.ModifyEntry("Collected", kSummaryPair, &collected, kSummaryBuiltInOrigin);
  const TSummaryEntry& entry = *snapshot.FindEntry("Collected");
  EXPECT_EQ(entry.Format(kShowPacketPercent, SummaryDivisor(snapshot, kShowPacketPercent)), "100.000%");
  EXPECT_EQ(entry.Format(kShowBytePercent, SummaryDivisor(snapshot, kShowBytePercent)), "100.000%");
}

}  // namespace
}  // namespace zx
