// The processor chain: catch-up and dispatch over a capture buffer, the list moves, filter packs,
// and the capture document's own processor (error counters, triggers, the echo preference).

#include "analyzer/capture/PktProc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/capture/CaptureBuffer.h"
#include "analyzer/filters/FilterPack.h"
#include "analyzer/capture/Trigger.h"
#include "analyzer/filters/tests/FilterTestFrames.h"
#include "analyzer/notify/Action.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/InputPending.h"
#include "analyzer/base/Prefs.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

using test::Bytes;
using test::Put;

// A small capture document: a capture buffer, the manager's two operations over it, and the
// poll's dispatch of the packets that arrived since the last poll.
class TestDocument : public PktProcMgr {
 public:
  TestDocument() { buffer.SetBufferSize(4u << 20); }

  const PacketRecord* GetRecord(std::uint32_t index) override {
    return index < buffer.PacketCount() ? buffer.GetRecord(index) : nullptr;
  }
  std::uint32_t GetPacketCount() override { return buffer.PacketCount(); }

  // Appends a 60-byte frame whose last four bytes (56-59) hold the packet's index.
  void Add(std::uint8_t flags = 0, std::uint8_t flags2 = 0, FilterResultCode code = kFilterMatchAny,
           const Bytes* frame = nullptr) {
    const std::uint32_t index = buffer.PacketCount();
    Bytes bytes = frame ? *frame : test::EtherFrame(test::kMacB, test::kMacA, 0x0800);
    Put(bytes, 56, {static_cast<std::uint8_t>(index >> 24), static_cast<std::uint8_t>(index >> 16),
                    static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)});
    PacketRecord header{};
    header.length = static_cast<std::uint16_t>(bytes.size());
    header.flags = flags;
    header.flags2 = flags2;
    ASSERT_TRUE(buffer.Append(header, bytes, code));
  }

  // The poll's dispatch: one Packet on the stack per new packet, with its entry's code and word.
  void DispatchNew() {
    for (; dispatched < buffer.PacketCount(); ++dispatched) {
      Packet packet(*buffer.GetRecord(dispatched), static_cast<std::int32_t>(dispatched), buffer.FilterResult(dispatched),
                    buffer.SummaryWord(dispatched));
      DispatchPacket(packet);
    }
  }

  CaptureBuffer buffer;
  std::uint32_t dispatched = 0;
};

// Records the index (bytes 56-59) of every packet it is given, and where the stream stood.
class Recorder : public PktProc {
 public:
  explicit Recorder(PktProcMgr* manager, std::string recorderName = {})
      : PktProc(manager), name(std::move(recorderName)) {}

  void ProcessPacket(Packet& packet) override {
    startPositions.push_back(packet.ReadPosition());
    packet.SeekRead(56);
    seen.push_back(packet.ReadLong());
    numbers.push_back(packet.Number());
  }
  void Reset(bool clear) override {
    PktProc::Reset(clear);
    resets.push_back(clear);
  }

  std::string name;
  std::vector<std::uint32_t> seen;
  std::vector<std::int32_t> numbers;
  std::vector<std::size_t> startPositions;
  std::vector<bool> resets;
};

// The names on one list, front first.
std::string Names(PktProc* first) {
  std::string out;
  for (PktProc* p = first; p != nullptr; p = p->NextInList()) {
    if (!out.empty()) out += ',';
    out += static_cast<Recorder*>(p)->name;
  }
  return out;
}

// An input-pending hook that says "the user is typing" at every other question.
int pendingQuestions = 0;
bool EveryOtherQuestion() { return ++pendingQuestions % 2 == 0; }

class InputPendingScope {
 public:
  explicit InputPendingScope(InputPendingHook hook) : previous_(SetInputPendingHook(hook)) { pendingQuestions = 0; }
  ~InputPendingScope() { SetInputPendingHook(previous_); }
  InputPendingScope(const InputPendingScope&) = delete;
  InputPendingScope& operator=(const InputPendingScope&) = delete;

 private:
  InputPendingHook previous_;
};

// --- Catch-up and dispatch -------------------------------------------------------------------------

TEST(PktProcChainTest, LateProcessorCatchesUpOverSeveralPollsThenGetsDispatches) {
  TestDocument doc;
  Recorder early(&doc, "early");
  doc.CatchUp();  // the empty buffer: early becomes active at once
  ASSERT_TRUE(doc.IsActive(&early));

  constexpr std::uint32_t kInitial = 10'000;
  std::vector<bool> hidden;
  for (std::uint32_t i = 0; i < kInitial; ++i) {
    hidden.push_back(i % 7 == 3);
    doc.Add(0, hidden.back() ? PacketRecord::kFlag2Hidden : 0);
  }
  doc.DispatchNew();

  InputPendingScope typing(&EveryOtherQuestion);
  Recorder late(&doc, "late");
  ASSERT_TRUE(doc.IsPending(&late));
  int polls = 0;
  while (doc.IsPending(&late)) {
    doc.CatchUp();
    ++polls;
    // Packets keep arriving while the processor catches up; only the active one hears them.
    if (polls % 1000 == 0) {
      for (int k = 0; k < 5; ++k) {
        hidden.push_back(false);
        doc.Add();
      }
      doc.DispatchNew();
    }
    ASSERT_LT(polls, 100'000);
  }
  EXPECT_GT(polls, 100) << "the catch-up gave way to the user";
  EXPECT_EQ(late.Count(), doc.GetPacketCount());

  // Then new packets by dispatch, a hidden one too: dispatch does not skip them.
  doc.Add(0, PacketRecord::kFlag2Hidden);
  hidden.push_back(true);
  doc.Add();
  hidden.push_back(false);
  doc.DispatchNew();
  const std::uint32_t total = doc.GetPacketCount();
  EXPECT_EQ(late.Count(), total);
  EXPECT_EQ(early.Count(), total);

  // Each packet exactly once, in order; hidden ones only when they came by dispatch.
  std::vector<std::uint32_t> expected;
  for (std::uint32_t i = 0; i < total; ++i) {
    if (!hidden[i] || i >= total - 2) expected.push_back(i);
  }
  EXPECT_EQ(late.seen, expected);
  std::vector<std::uint32_t> all(total);
  for (std::uint32_t i = 0; i < total; ++i) all[i] = i;
  EXPECT_EQ(early.seen, all);

  // Catch-up packets carry no number; dispatched ones carry their index.
  EXPECT_EQ(late.numbers.front(), Packet::kNoNumber);
  EXPECT_EQ(late.numbers.back(), static_cast<std::int32_t>(total - 1));
}

TEST(PktProcChainTest, OneProcessorIsCaughtUpPerPollAndEachPacketIsRewound) {
  TestDocument doc;
  for (int i = 0; i < 3; ++i) doc.Add();
  Recorder a(&doc, "a");
  Recorder b(&doc, "b");  // b is at the front of the pending list
  doc.CatchUp();
  EXPECT_EQ(Names(doc.FirstActive()), "b");
  EXPECT_EQ(Names(doc.FirstPending()), "a");
  EXPECT_TRUE(a.seen.empty());
  doc.CatchUp();
  EXPECT_EQ(Names(doc.FirstActive()), "a,b");
  EXPECT_EQ(doc.FirstPending(), nullptr);
  doc.CatchUp();  // nothing pending: nothing happens

  doc.dispatched = 3;
  doc.Add();
  doc.DispatchNew();
  // The same Packet went to both, each time from its start.
  EXPECT_EQ(a.seen, (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(b.seen, (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(b.startPositions, std::vector<std::size_t>(4, 0));
  EXPECT_EQ(a.startPositions, std::vector<std::size_t>(4, 0));
}

TEST(PktProcChainTest, FilterPackChoosesWhatIsFedButEveryPacketIsCounted) {
  TestDocument doc;
  const Bytes toA = test::IpFrame({10, 0, 0, 1}, {10, 0, 0, 2});
  const Bytes fromB = test::IpFrame({10, 0, 0, 2}, {10, 0, 0, 9});
  const Bytes other = test::IpFrame({10, 0, 0, 7}, {10, 0, 0, 8});
  const Bytes arp = test::EtherFrame(test::kMacB, test::kMacA, 0x0806);
  for (const Bytes* f : {&toA, &fromB, &other, &arp}) doc.Add(0, 0, kFilterMatchAny, f);

  Recorder node(&doc, "node");
  const std::uint8_t host2[] = {10, 0, 0, 2};
  const IPAddr address(host2, 0x0F);
  node.SetFilterFromSpec(&address);
  ASSERT_NE(node.Pack(), nullptr);
  EXPECT_TRUE(node.OwnsPack());

  Recorder protocol(&doc, "protocol");
  const std::uint8_t arpType[] = {0x08, 0x06};
  const EtherProto arpProto(arpType, 0x03);
  protocol.SetFilterFromSpec(&arpProto);

  Recorder everything(&doc, "everything");
  while (doc.FirstPending() != nullptr) doc.CatchUp();
  EXPECT_EQ(node.seen, (std::vector<std::uint32_t>{0, 1}));  // either direction
  EXPECT_EQ(protocol.seen, (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(everything.seen, (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(node.Count(), 4u);
  EXPECT_EQ(protocol.Count(), 4u);

  // No value: every packet again; a borrowed pack stays the caller's.
  node.SetFilterFromSpec(nullptr);
  EXPECT_EQ(node.Pack(), nullptr);
  FilterPack rejectAll;
  rejectAll.EmitReject();
  rejectAll.EmitEnd();
  protocol.SetFilterPack(&rejectAll, false);
  EXPECT_FALSE(protocol.OwnsPack());
  doc.dispatched = 4;
  doc.Add(0, 0, kFilterMatchAny, &other);
  doc.DispatchNew();
  EXPECT_EQ(node.seen.back(), 4u);
  EXPECT_EQ(protocol.seen, (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(protocol.Count(), 5u);
}

// --- List moves ---------------------------------------------------------------------------------------

TEST(PktProcListTest, AttachRestartAndResetMoveBetweenTheLists) {
  TestDocument doc;
  Recorder a(&doc, "a"), b(&doc, "b"), c(&doc, "c");
  EXPECT_EQ(Names(doc.FirstPending()), "c,b,a");
  doc.CatchUp();
  doc.CatchUp();
  EXPECT_EQ(Names(doc.FirstActive()), "b,c");
  EXPECT_EQ(Names(doc.FirstPending()), "a");

  // Restart: an active processor goes to the front of the pending list and is reset.
  doc.Restart(&c);
  EXPECT_EQ(Names(doc.FirstPending()), "c,a");
  EXPECT_EQ(Names(doc.FirstActive()), "b");
  EXPECT_EQ(c.resets, std::vector<bool>{true});
  // A pending one stays where it is and is reset too.
  doc.Restart(&a);
  EXPECT_EQ(Names(doc.FirstPending()), "c,a");
  EXPECT_EQ(a.resets, std::vector<bool>{true});

  // RestartAll: every active one to the front of the pending list, then every pending one reset.
  doc.CatchUp();  // c active again
  EXPECT_EQ(Names(doc.FirstActive()), "c,b");
  doc.RestartAll(false);
  EXPECT_EQ(Names(doc.FirstPending()), "b,c,a");
  EXPECT_EQ(doc.FirstActive(), nullptr);
  for (Recorder* r : {&a, &b, &c}) EXPECT_FALSE(r->resets.back()) << r->name;

  // ResetAll: every pending one to the front of the active list, then every active one reset.
  doc.ResetAll(true);
  EXPECT_EQ(Names(doc.FirstActive()), "a,c,b");
  EXPECT_EQ(doc.FirstPending(), nullptr);
  for (Recorder* r : {&a, &b, &c}) EXPECT_TRUE(r->resets.back()) << r->name;

  // Attaching again never holds a processor twice.
  doc.Attach(&c);
  EXPECT_EQ(Names(doc.FirstPending()), "c");
  EXPECT_EQ(Names(doc.FirstActive()), "a,b");

  doc.Detach(&a);
  EXPECT_EQ(a.Manager(), nullptr);
  EXPECT_EQ(Names(doc.FirstActive()), "b");
}

TEST(PktProcListTest, ProcessorsAndManagersCutTheirLinksWhenTheyGo) {
  auto doc = std::make_unique<TestDocument>();
  TestDocument other;
  Recorder kept(doc.get(), "kept");
  {
    Recorder shortLived(doc.get(), "short");
    doc->CatchUp();
    EXPECT_EQ(Names(doc->FirstActive()), "short");
  }
  EXPECT_EQ(Names(doc->FirstActive()), "");
  EXPECT_EQ(Names(doc->FirstPending()), "kept");

  // Moving to another manager.
  kept.SetManager(&other);
  EXPECT_EQ(doc->FirstPending(), nullptr);
  EXPECT_EQ(Names(other.FirstPending()), "kept");
  kept.SetManager(doc.get());

  // The manager goes: the processor is left detached, not deleted.
  doc.reset();
  EXPECT_EQ(kept.Manager(), nullptr);
  EXPECT_EQ(other.FirstPending(), nullptr);
}

// A processor that detaches itself while it handles a packet.
class Quitter : public PktProc {
 public:
  using PktProc::PktProc;
  void ProcessPacket(Packet&) override {
    if (++handled == leaveAt) SetManager(nullptr);
  }
  int handled = 0;
  int leaveAt = 2;
};

TEST(PktProcListTest, AProcessorMayDetachItselfWhileFed) {
  TestDocument doc;
  for (int i = 0; i < 4; ++i) doc.Add();
  Quitter quitter(&doc);
  Recorder after(&doc, "after");
  doc.CatchUp();  // after
  doc.CatchUp();  // quitter: leaves at its second packet
  EXPECT_EQ(quitter.handled, 2);
  EXPECT_EQ(quitter.Manager(), nullptr);
  EXPECT_EQ(doc.FirstPending(), nullptr);

  quitter.leaveAt = 5;
  quitter.SetManager(&doc);
  doc.CatchUp();
  EXPECT_TRUE(doc.IsActive(&quitter));
  doc.dispatched = 4;
  doc.Add();
  doc.DispatchNew();  // quitter is at the front and leaves again; "after" is still fed
  EXPECT_EQ(quitter.handled, 5);
  EXPECT_EQ(quitter.Manager(), nullptr);
  EXPECT_EQ(after.seen.back(), 4u);
}

// --- PktProc1 -----------------------------------------------------------------------------------------

struct RecordingSink : zw::MessageSink {
  int Show(std::string_view text, std::string_view, unsigned) override {
    shown.emplace_back(text);
    return zw::idb::Ok;
  }
  std::vector<std::string> shown;
};

class PktProc1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    CreateTriggers();
    for (Trigger* t : {StartTriggerPtr(), StopTriggerPtr()}) {
      t->Notify = true;
      t->message = ActionMessage(t == StartTriggerPtr() ? "start" : "stop", true);
    }
    SetActionMessageSink(&sink);
  }
  void TearDown() override {
    SetActionMessageSink(nullptr);
    SaveTriggers();
    SetPrefsStores(nullptr);
  }

  RecordingSink sink;
  TestDocument doc;
};

TEST_F(PktProc1Test, TriggerCodesFireTheirTriggerOncePerPacket) {
  PktProc1 own(&doc, doc.buffer);
  doc.CatchUp();
  ASSERT_TRUE(doc.IsActive(&own));
  const FilterResultCode codes[] = {0x4003, 0x3005, 0x2001, kFilterMatchAny, kFilterNoMatch, 0x1003, 0x0007, 0xC002};
  for (FilterResultCode code : codes) doc.Add(0, 0, code);
  doc.DispatchNew();
  // 0xC002: bit 15 is kept when the trigger bits are cleared.
  EXPECT_EQ(sink.shown, (std::vector<std::string>{"start", "stop", "stop", "start"}));
  const FilterResultCode left[] = {0x0003, 0x0005, 0x0001, kFilterMatchAny, kFilterNoMatch, 0x1003, 0x0007, 0x8002};
  for (std::uint32_t i = 0; i < std::size(left); ++i) EXPECT_EQ(doc.buffer.FilterResult(i), left[i]) << i;

  // Seen again (the packet list dispatches it once more): nothing fires.
  sink.shown.clear();
  Packet again(*doc.buffer.GetRecord(0), 0, doc.buffer.FilterResult(0), 0);
  doc.DispatchPacket(again);
  EXPECT_TRUE(sink.shown.empty());

  // The Packet's own code is cleared too.
  doc.Add(0, 0, 0x4009);
  Packet fresh(*doc.buffer.GetRecord(8), 8, doc.buffer.FilterResult(8), 0);
  doc.DispatchPacket(fresh);
  EXPECT_EQ(fresh.FilterResult(), 0x0009);
  EXPECT_EQ(sink.shown, std::vector<std::string>{"start"});
}

TEST_F(PktProc1Test, WithoutTriggerObjectsNothingFiresOrChanges) {
  SaveTriggers();
  PktProc1 own(&doc, doc.buffer);
  doc.CatchUp();
  doc.Add(0, 0, 0x4003);
  doc.DispatchNew();
  EXPECT_EQ(doc.buffer.FilterResult(0), 0x4003);
}

TEST_F(PktProc1Test, CatchUpCountsErrorsButNeverFires) {
  doc.Add(PacketRecord::kFlagRunt | PacketRecord::kFlagCrcError, 0, 0x4003);
  doc.Add(PacketRecord::kFlagOversize | PacketRecord::kFlagAlignmentError, 0, 0x3001);
  doc.Add(0x80 | PacketRecord::kFlagTrigger);  // no error bits
  PktProc1 own(&doc, doc.buffer);
  doc.CatchUp();
  EXPECT_TRUE(sink.shown.empty());
  EXPECT_EQ(doc.buffer.FilterResult(0), 0x4003);
  EXPECT_EQ(own.runts, 1u);
  EXPECT_EQ(own.crcErrors, 1u);
  EXPECT_EQ(own.oversize, 1u);
  EXPECT_EQ(own.alignmentErrors, 1u);
  EXPECT_EQ(own.spare, 0u);
  EXPECT_EQ(own.totalErrors, 4u);

  own.Reset(false);
  EXPECT_EQ(own.Count(), 0u);
  EXPECT_EQ(own.totalErrors, 4u);
  own.Reset(true);
  EXPECT_EQ(own.runts + own.crcErrors + own.oversize + own.alignmentErrors + own.totalErrors, 0u);
}

TEST_F(PktProc1Test, TheRingCountsNoStatusErrors) {
  const Edition& previous = CurrentEdition();
  SelectEdition(TokenRingEdition());
  doc.Add(PacketRecord::kFlagRunt | PacketRecord::kFlagCrcError, 0, 0x4003);
  doc.Add(PacketRecord::kFlagOversize | PacketRecord::kFlagRouted);
  PktProc1 own(&doc, doc.buffer);
  doc.CatchUp();
  SelectEdition(previous);
  EXPECT_EQ(own.runts + own.crcErrors + own.oversize + own.alignmentErrors + own.totalErrors, 0u);
  EXPECT_EQ(doc.buffer.FilterResult(0), 0x4003);
}

TEST_F(PktProc1Test, EchoOnCaptureFollowsThePreference) {
  PktProc1 own(&doc, doc.buffer);
  EXPECT_EQ(own.echoOnCapture, 0);
  PutPrefInt("Send", "EchoOnCapture", 1);
  EXPECT_EQ(own.echoOnCapture, 1);
  // Another value's change does not re-read it.
  PutPrefInt("Send", "SomethingElse", 3);
  EXPECT_EQ(own.echoOnCapture, 1);
  PutPrefInt("Send", "EchoOnCapture", 0);
  EXPECT_EQ(own.echoOnCapture, 0);

  PutPrefInt("Send", "EchoOnCapture", 1);
  PktProc1 later(&doc, doc.buffer);
  EXPECT_EQ(later.echoOnCapture, 1);
}

}  // namespace
}  // namespace zx
