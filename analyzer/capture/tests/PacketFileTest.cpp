// Packet files: the version 5/6/7 readers, the version 7 writer, the choice of reader, the
// bounded reader and the capture duration.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <random>

#include "analyzer/capture/CaptureFileLoad.h"
#include "analyzer/capture/PacketFile.h"
#include "analyzer/capture/TraceLoading.h"
#include "TraceTestSupport.h"
#include "platform/MessageBox.h"

namespace zx::test {
namespace {

constexpr unsigned kWarning = zw::mb::Ok | zw::mb::IconExclamation;
constexpr unsigned kStop = zw::mb::Ok | zw::mb::IconStop;

constexpr std::uint32_t kStart = 3'800'000'000u;  // an afternoon in 2024, seconds since 1904

TEST(PacketFile, Version7RecordsLoadAsStored) {
  LoadFixture fx;
  const std::vector<Rec> recs = {
      {64, 0, 0x02, 0x00, 1'000'000, Frame(64)},
      {61, 0, 0x00, 0x00, 2'000'000, Frame(61, 0x0806)},  // odd: a pad byte follows in the file
      {1518, 64, 0x00, 0x20, 3'000'000, Frame(64, 0x86DD)},
  };
  ASSERT_TRUE(fx.Load(PktFile(7, kStart, recs), "a.pkt"));
  ASSERT_EQ(fx.buffer.PacketCount(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const PacketRecord& r = fx.At(i);
    EXPECT_EQ(r.length, recs[i].length);
    EXPECT_EQ(r.sliceLength, recs[i].slice);
    EXPECT_EQ(r.flags, recs[i].flags);
    EXPECT_EQ(r.flags2, recs[i].flags2);
    EXPECT_EQ(std::uint64_t{r.timestamp}, recs[i].time);
    EXPECT_EQ(fx.Held(i), recs[i].data);
    // The stored identifier is ignored: the loaded one is computed from the bytes.
    EXPECT_EQ(r.protocol, GetPacketTaxonId(zw::ByteView(recs[i].data)));
    EXPECT_NE(r.protocol, 0x7777);
    EXPECT_EQ(fx.buffer.FilterResult(i), kFilterLoadedFromFile);
    EXPECT_EQ(fx.buffer.SummaryWord(i), kSummaryNotAsked);
  }
  // 61 bytes take 16 + 62 bytes of the buffer.
  EXPECT_EQ(fx.buffer.GetIndexEntry(2)->recordOffset - fx.buffer.GetIndexEntry(1)->recordOffset, 78u);
  EXPECT_TRUE(fx.target.messages.empty());
  EXPECT_EQ(fx.target.packetsSeen, 3u);
  EXPECT_EQ(fx.target.packetsInBuffer, 3u);
  // The sliced packet counts its length, seen and stored, as a capture counts it.
  EXPECT_EQ(fx.target.bytesSeen, 64u + 61u + 1518u);
  EXPECT_EQ(fx.target.bytesInBuffer, 64u + 61u + 1518u);
  EXPECT_EQ(fx.target.freeSpace, fx.buffer.FreeSpace());
  EXPECT_TRUE(fx.target.changed);
  EXPECT_EQ(fx.target.captureStart, static_cast<std::int64_t>(kStart) - kSeconds1904To1970);
  EXPECT_EQ(fx.target.captureEnd, static_cast<std::int64_t>(kStart) + 100 - kSeconds1904To1970);
  EXPECT_EQ(fx.target.viewNotices, 1);
  EXPECT_EQ(fx.target.pluginNotices, 1);
}

// Lengths a file states that the receive path would never store: a slice longer than its frame
// holds the frame's length (the rest of the record's bytes are passed over, the next record is
// read where it lies), and a frame over 1518 bytes is flagged oversize as a captured one is.
TEST(PacketFile, StatedLengthsArePutInOrder) {
  LoadFixture fx;
  const std::vector<Rec> recs = {
      {60, 64, 0x00, 0x20, 1'000'000, Frame(64)},
      {1600, 0, 0x00, 0x00, 2'000'000, Frame(1600)},
      {1518, 0, 0x00, 0x00, 3'000'000, Frame(1518)},
      {61, 0, 0x00, 0x00, 4'000'000, Frame(61, 0x0806)},
  };
  ASSERT_TRUE(fx.Load(PktFile(7, kStart, recs), "a.pkt"));
  ASSERT_EQ(fx.buffer.PacketCount(), 4u);
  EXPECT_TRUE(fx.target.messages.empty());
  EXPECT_EQ(fx.At(0).length, 60u);
  EXPECT_EQ(fx.At(0).sliceLength, 0u);
  EXPECT_EQ(fx.At(0).flags2, 0u);
  EXPECT_EQ(fx.Held(0), Prefix(recs[0].data, 60));
  EXPECT_EQ(fx.At(1).flags, PacketRecord::kFlagOversize);
  EXPECT_EQ(fx.At(2).flags, 0u);
  EXPECT_EQ(fx.Held(3), recs[3].data);
  EXPECT_EQ(fx.target.bytesSeen, 60u + 1600u + 1518u + 61u);
  EXPECT_EQ(fx.target.bytesInBuffer, 60u + 1600u + 1518u + 61u);
}

TEST(PacketFile, Versions5And6TimesAreMillisecondsAfterTheStart) {
  for (std::uint8_t version : {std::uint8_t{5}, std::uint8_t{6}}) {
    SCOPED_TRACE(int(version));
    LoadFixture fx;
    ASSERT_TRUE(fx.Load(PktFile(version, kStart, {{60, 0, 0, 0, 1500, Frame(60)}, {61, 0, 0, 0, 0, Frame(61)}}), "b.PKT"));
    ASSERT_EQ(fx.buffer.PacketCount(), 2u);
    EXPECT_EQ(std::uint64_t{fx.At(0).timestamp}, std::uint64_t{kStart} * 1'000'000 + 1'500'000);
    EXPECT_EQ(std::uint64_t{fx.At(1).timestamp}, std::uint64_t{kStart} * 1'000'000);
    EXPECT_EQ(fx.Held(1), Frame(61));
  }
}

TEST(PacketFile, RefusedFilesLoadNothingAndSayWhy) {
  const Bytes good = PktFile(7, kStart, {{60, 0, 0, 0, 5, Frame(60)}});
  Bytes version8 = good;
  version8[0] = 8;
  struct Case {
    const char* what;
    Bytes file;
    std::string name;
    bool taken;
    std::vector<std::string> texts;
    unsigned flags;
  };
  const std::vector<Case> cases = {
      {"count 0", PktFile(6, kStart, {}, 0), "c.pkt", false, {}, 0},
      {"one byte longer", [&] { Bytes f = good; f.push_back(0); return f; }(), "c.pkt", false,
       {"This is not a valid file.\r\n(Length error)"}, kWarning},
      {"length field too small", PktFile(7, kStart, {{60, 0, 0, 0, 5, Frame(60)}}, std::nullopt, -1), "c.pkt", false,
       {"This is not a valid file.\r\n(Length error)"}, kWarning},
      {"header cut short", Bytes(good.begin(), good.begin() + 20), "c.pkt", false,
       {"This is not a valid file.\r\n(Length error)"}, kWarning},
      {"version 8", version8, "c.pkt", false,
       {"This file cannot be loaded.\r\n\r\nIt may have been created by an earlier\r\nversion of CableVane for MacOS."},
       kStop},
      {"empty file", {}, "c.pkt", false,
       {"This file cannot be loaded.\r\n\r\nIt may have been created by an earlier\r\nversion of CableVane for MacOS."},
       kStop},
      {"the other edition's extension", good, "/x/c.zqc", false, {"The file \"/x/c.zqc\" is not a type recognized."}, kStop},
      {"unknown extension", good, "/x/c.txt", false, {"The file \"/x/c.txt\" is not a type recognized."}, kStop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadFixture fx;
    EXPECT_EQ(fx.Load(c.file, c.name), c.taken);
    EXPECT_EQ(fx.buffer.PacketCount(), 0u);
    EXPECT_EQ(fx.Texts(), c.texts);
    if (!c.texts.empty()) {
      EXPECT_EQ(fx.target.messages[0].flags, c.flags);
    }
    // Nothing in the document changes, its times included; the views hear of it, the plug-ins
    // (message 11) do not, since nothing was loaded.
    EXPECT_EQ(fx.target.captureStart, 0);
    EXPECT_FALSE(fx.target.changed);
    EXPECT_EQ(fx.target.viewNotices, 1);
    EXPECT_EQ(fx.target.pluginNotices, 0);
  }
  // The version message names CableVane in the Token Ring edition too.
  LoadFixture ring(4 * 1024 * 1024, TokenRingEdition());
  EXPECT_FALSE(ring.Load(version8, "c.zqc"));
  EXPECT_EQ(ring.Texts(), cases[4].texts);
}

TEST(PacketFile, BufferRoomForOnlySomePacketsKeepsTheFirstOnesAndSaysSoOnce) {
  // Four records of 16 + 1000 bytes, each with an 8-byte index entry.
  std::vector<Rec> recs;
  for (int i = 0; i < 4; ++i) recs.push_back({1000, 0, 0, 0, 10u + i, Frame(1000, 0x0800, std::uint8_t(i))});
  const Bytes file = PktFile(7, kStart, recs);
  for (std::uint32_t fits : {0u, 1u, 3u}) {
    SCOPED_TRACE(fits);
    LoadFixture fx(CaptureBuffer::kMinimumSize);
    // Fill the buffer so that exactly `fits` records and their entries fit, with no byte to spare.
    const std::uint32_t wanted = fits * (1016 + 8);
    for (;;) {
      ASSERT_GE(fx.buffer.FreeSpace(), wanted);
      const std::uint32_t rest = fx.buffer.FreeSpace() - wanted;
      if (rest == 0) break;
      ASSERT_GE(rest, 24u);
      const std::uint32_t bytes = std::min<std::uint32_t>(60000, rest - 24);
      ASSERT_TRUE(fx.buffer.AppendLoaded(PacketRecord{0, std::uint16_t(bytes), 0, 0, 0, 0}, Bytes(bytes)));
    }
    const std::uint32_t before = fx.buffer.PacketCount();
    EXPECT_TRUE(fx.Load(file, "d.pkt"));
    EXPECT_EQ(fx.buffer.PacketCount() - before, fits);
    for (std::uint32_t i = 0; i < fits; ++i) EXPECT_EQ(std::uint64_t{fx.At(before + i).timestamp}, 10u + i);
    EXPECT_EQ(fx.Texts(), std::vector<std::string>{std::string(kMsgMemory)});
    EXPECT_EQ(fx.target.packetsInBuffer, fits);
    EXPECT_TRUE(fx.target.changed);
  }
}

TEST(PacketFile, AFileWithFewerRecordsThanAnnouncedKeepsThoseItHas) {
  // The header announces five packets; the file (whose length is right) holds three and a half.
  std::vector<Rec> recs;
  for (int i = 0; i < 3; ++i) recs.push_back({100, 0, 0, 0, std::uint64_t(i), Frame(100)});
  Bytes file = PktFile(7, kStart, recs, 5);
  const Bytes half = {0, 0, 0, 200, 0, 0};  // a record header cut off
  file.insert(file.end(), half.begin(), half.end());
  const std::uint32_t length = static_cast<std::uint32_t>(file.size());
  file[2] = std::uint8_t(length >> 24), file[3] = std::uint8_t(length >> 16);
  file[4] = std::uint8_t(length >> 8), file[5] = std::uint8_t(length);
  LoadFixture fx;
  EXPECT_TRUE(fx.Load(file, "e.pkt"));
  EXPECT_EQ(fx.buffer.PacketCount(), 3u);
  EXPECT_EQ(fx.Texts(), std::vector<std::string>{"This is not a valid file.\r\n(Length error)"});
}

TEST(PacketFile, ASecondFileIsAppendedAndKeepsTheFirstFilesTimes) {
  LoadFixture fx;
  ASSERT_TRUE(fx.Load(PktFile(7, kStart, {{60, 0, 0, 0, 1, Frame(60)}}), "f.pkt"));
  ASSERT_TRUE(fx.Load(PktFile(5, kStart + 5000, {{70, 0, 0, 0, 0, Frame(70)}, {80, 0, 0, 0, 0, Frame(80)}}), "g.pkt"));
  ASSERT_EQ(fx.buffer.PacketCount(), 3u);
  EXPECT_EQ(fx.At(2).length, 80);
  EXPECT_EQ(fx.target.packetsSeen, 3u);
  EXPECT_EQ(fx.target.captureStart, static_cast<std::int64_t>(kStart) - kSeconds1904To1970);
}

TEST(PacketFile, WriterAndReaderAgreeOnEveryField) {
  LoadFixture source;
  const std::vector<PacketRecord> headers = {
      {0, 64, 0, 0x02, 0x01, 3'800'000'000'000'001ULL},
      {0, 61, 0, 0x24, 0x00, 3'800'000'000'500'000ULL},
      {0, 1518, 64, 0x00, 0x21, 3'800'000'001'000'000ULL},
      {0, 2, 0, 0x00, 0x01, 3'800'000'002'000'000ULL},
      {0, 0, 0, 0x00, 0x00, 3'800'000'003'000'000ULL},
  };
  for (std::size_t i = 0; i < headers.size(); ++i)
    ASSERT_TRUE(source.buffer.AppendLoaded(headers[i], Frame(headers[i].HeldLength(), 0x0800, std::uint8_t(i))));

  for (bool markedOnly : {false, true}) {
    SCOPED_TRACE(markedOnly);
    BufferPacketSource packets(source.buffer, 3'800'000'000 - kSeconds1904To1970, markedOnly);
    std::string written;
    StringSink sink(written);
    ASSERT_TRUE(WritePacketFileV7(packets, sink));
    LoadFixture back;
    ASSERT_TRUE(back.Load(Bytes(written.begin(), written.end()), "h.pkt"));
    EXPECT_TRUE(back.target.messages.empty());
    EXPECT_EQ(back.target.captureStart, 3'800'000'000 - kSeconds1904To1970);
    // The end time is the last written packet's second.
    EXPECT_EQ(back.target.captureEnd, (markedOnly ? 3'800'000'002 : 3'800'000'003) - kSeconds1904To1970);
    std::uint32_t j = 0;
    for (std::uint32_t i = 0; i < headers.size(); ++i) {
      if (markedOnly && !(headers[i].flags2 & 1)) continue;
      SCOPED_TRACE(i);
      ASSERT_LT(j, back.buffer.PacketCount());
      const PacketRecord& r = back.At(j);
      EXPECT_EQ(r.length, headers[i].length);
      EXPECT_EQ(r.sliceLength, headers[i].sliceLength);
      EXPECT_EQ(r.flags, headers[i].flags);
      EXPECT_EQ(r.flags2, headers[i].flags2);
      EXPECT_EQ(std::uint64_t{r.timestamp}, std::uint64_t{headers[i].timestamp});
      EXPECT_EQ(back.Held(j), source.Held(i));
      ++j;
    }
    EXPECT_EQ(j, back.buffer.PacketCount());
  }
}

// The mark of a live frame whose checksum the sending adapter makes later stays in memory: the
// writer leaves it out (other bits kept) and a file that holds the bit does not give it.
TEST(PacketFile, TheChecksumMarkOfALiveCaptureIsNeitherWrittenNorRead) {
  LoadFixture source;
  const auto marked = static_cast<std::uint8_t>(PacketRecord::kFlag2ChecksumNotReady | PacketRecord::kFlag2Selected);
  ASSERT_TRUE(source.buffer.AppendLoaded(PacketRecord{0, 64, 0, 0, marked, 3'800'000'000'000'000ULL}, Frame(64)));
  BufferPacketSource packets(source.buffer);
  std::string written;
  StringSink sink(written);
  ASSERT_TRUE(WritePacketFileV7(packets, sink));
  ASSERT_GT(written.size(), 57u);
  EXPECT_EQ(static_cast<std::uint8_t>(written[50 + 7]), PacketRecord::kFlag2Selected);

  for (int version : {5, 7}) {
    SCOPED_TRACE(version);
    LoadFixture back;
    ASSERT_TRUE(back.Load(PktFile(static_cast<std::uint8_t>(version), kStart, {{60, 0, 0, marked, 0, Frame(60)}}), "m.pkt"));
    ASSERT_EQ(back.buffer.PacketCount(), 1u);
    EXPECT_EQ(back.At(0).flags2, PacketRecord::kFlag2Selected);
  }
}

TEST(PacketFile, SavingReplacesTheFileOnlyWhenTheWholeFileWasWritten) {
  zw::test::TestFolder folder;
  LoadFixture source;
  ASSERT_TRUE(source.buffer.AppendLoaded(PacketRecord{0, 60, 0, 0, 0, 3'800'000'000'000'000ULL}, Frame(60)));
  BufferPacketSource packets(source.buffer);
  const auto file = folder / "saved.pkt";
  zw::test::WriteFile(file, "old");
  std::string error;
  ASSERT_TRUE(SavePacketFileV7(packets, file, &error)) << error;
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"saved.pkt"});  // no temporary file left

  LoadFixture back;
  EXPECT_TRUE(LoadPacketFile(back.target, file));
  EXPECT_EQ(back.buffer.PacketCount(), 1u);

  EXPECT_FALSE(SavePacketFileV7(packets, folder / "missing" / "x.pkt", &error));
  EXPECT_NE(error.find("missing"), std::string::npos);
  EXPECT_EQ(zw::test::ReadFile(file).size(), 50u + 16u + 60u);
}

// The message says why the file did not open, as the system tells it.
TEST(PacketFile, AFileThatCannotBeOpenedIsReportedAndNothingElseHappens) {
  zw::test::TestFolder folder;
  LoadFixture fx;
  const auto path = folder / "absent.pkt";
  EXPECT_FALSE(LoadPacketFile(fx.target, path));
  EXPECT_EQ(fx.Texts(),
            std::vector<std::string>{"Error opening file \"" + path.string() + "\".\r\n\r\nNo such file or directory."});
  EXPECT_EQ(fx.target.messages[0].flags, kStop);
  zw::test::WriteFile(folder / "plain", "x");
  struct Row {
    std::filesystem::path path;
    const char* reason;
    bool rootReadsIt;
  };
  zw::test::WriteFile(folder / "locked.pkt", "x");
  std::filesystem::permissions(folder / "locked.pkt", std::filesystem::perms::none);
  for (const Row& row : {Row{folder / "plain" / "under.pkt", "Not a directory.", false},
                         Row{folder / "locked.pkt", "Permission denied.", true}}) {
    SCOPED_TRACE(row.path.string());
    if (row.rootReadsIt && ::geteuid() == 0) continue;  // no permission keeps the administrator out
    LoadFixture one;
    EXPECT_FALSE(LoadPacketFile(one.target, row.path));
    ASSERT_EQ(one.Texts().size(), 1u);
    EXPECT_EQ(one.Texts()[0], "Error opening file \"" + row.path.string() + "\".\r\n\r\n" + row.reason);
  }
  EXPECT_EQ(fx.target.viewNotices, 0);
  EXPECT_FALSE(LoadPacketFile(fx.target, folder.path().string() + "/dir.pkt"));  // absent too
  std::filesystem::create_directory(folder / "dir.pkt");
  EXPECT_FALSE(LoadPacketFile(fx.target, folder / "dir.pkt"));  // a folder is not a file
  EXPECT_EQ(fx.target.messages.size(), 3u);
  EXPECT_NE(fx.Texts().back().find("not a regular file"), std::string::npos);
}

// A FIFO given as a trace (`mkfifo f.pkt; zx f.pkt`) is refused at once with the reason; the
// open used to wait for a writer for good.
TEST(PacketFile, AFifoIsRefusedAtOnceAsNotARegularFile) {
  zw::test::TestFolder folder;
  const auto fifo = folder / "f.pkt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto loaded = std::async(std::launch::async, [&] {
    LoadFixture fx;
    const bool taken = LoadPacketFile(fx.target, fifo);
    return std::pair{taken, fx.Texts()};
  });
  if (loaded.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Let the hung open go, so that the test ends and says why.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ADD_FAILURE() << "the open of a FIFO waited for a writer";
    if (writer >= 0) ::close(writer);
  }
  const auto [taken, texts] = loaded.get();
  EXPECT_FALSE(taken);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "Error opening file \"" + fifo.string() + "\".\r\n\r\n" + std::string(kMsgNotRegularFile));
}

TEST(PacketFile, BoundedReaderGivesTheSameBytesFromAFileAsFromMemory) {
  zw::test::TestFolder folder;
  Bytes data(300'000);
  std::mt19937 rng(7);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  zw::test::WriteFile(folder / "data.bin", std::string(data.begin(), data.end()));
  BoundedReader file(folder / "data.bin");
  BoundedReader memory(std::span<const std::uint8_t>(data.data(), data.size()));
  ASSERT_TRUE(file.IsOpen());
  ASSERT_EQ(file.Size(), data.size());
  Bytes a(200'000), b(200'000);
  for (int i = 0; i < 400; ++i) {
    const std::uint64_t at = rng() % (data.size() + 10);
    const std::size_t count = (i % 10 == 0) ? rng() % 150'000 : rng() % 3000;
    const bool fa = file.Seek(at), fb = memory.Seek(at);
    ASSERT_EQ(fa, fb);
    ASSERT_EQ(fa, at <= data.size());
    const std::size_t na = file.Read(a.data(), count), nb = memory.Read(b.data(), count);
    ASSERT_EQ(na, nb);
    ASSERT_EQ(na, std::min<std::uint64_t>(count, fa ? data.size() - at : data.size() - file.Position() + na));
    ASSERT_TRUE(std::equal(a.begin(), a.begin() + na, b.begin()));
    ASSERT_EQ(file.Position(), memory.Position());
  }
  EXPECT_EQ(file.ReadBE32At(data.size() - 4), memory.ReadBE32At(data.size() - 4));
  EXPECT_FALSE(file.ReadBE32At(data.size() - 3));
  EXPECT_FALSE(file.Skip(data.size() + 1));
}

TEST(PacketFile, CaptureDurationIsTheSpanOfTheStoredTimeStamps) {
  LoadFixture fx;
  EXPECT_EQ(GetCaptureDuration(fx.buffer), 0u);
  auto add = [&](Timestamp t) { ASSERT_TRUE(fx.buffer.AppendLoaded(PacketRecord{0, 60, 0, 0, 0, t}, Frame(60))); };
  // Packets in the order stored, and the span after each: an earlier packet after later ones (a
  // file appended after a later one) widens it instead of making it negative.
  struct Step {
    Timestamp stamp;
    std::uint64_t span;
  };
  const Step steps[] = {{5'000'000, 0}, {9'000'000, 4'000'000}, {7'500'001, 4'000'000}, {4'000'000, 5'000'000},
                        {4'000'000, 5'000'000}, {12'000'000, 8'000'000}};
  for (const Step& step : steps) {
    add(step.stamp);
    EXPECT_EQ(GetCaptureDuration(fx.buffer), step.span) << step.stamp;
  }
  EXPECT_EQ(fx.buffer.TimeSpan(3), 4'000'000u);  // the first three only
  // A reset buffer starts again.
  fx.buffer.SetBufferSize(fx.buffer.Size());
  EXPECT_EQ(GetCaptureDuration(fx.buffer), 0u);
  add(1'000'000);
  add(1'000'250);
  EXPECT_EQ(GetCaptureDuration(fx.buffer), 250u);
}

TEST(PacketFile, DayBaseIsLocalMidnightOfTheDateSince1904) {
  EXPECT_EQ(DayBase(1904, 1, 1), 0u);
  EXPECT_EQ(DayBase(1904, 1, 2), 86'400'000'000u);
  // 1970-01-01 lies 2,082,844,800 seconds after 1904-01-01.
  EXPECT_EQ(DayBase(1970, 1, 1), 2'082'844'800'000'000u);
  EXPECT_EQ(DayBase(2024, 3, 1) - DayBase(2024, 2, 28), 2 * 86'400'000'000u);  // a leap year
  EXPECT_EQ(DayBase(2023, 13, 1), DayBase(2024, 1, 1));
  EXPECT_EQ(DayBase(1900, 5, 5), 0u);
  EXPECT_EQ(LocalReadingToSeconds(2023, 11, 14, 22, 13, 20), 1'700'000'000);
}

}  // namespace
}  // namespace zx::test
