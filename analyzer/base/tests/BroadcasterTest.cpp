// Tests of the broadcaster/listener pair: attachment rules, order and flags, destruction in
// either order, and broadcasts during which listeners detach, attach, die or nest further
// broadcasts (these run under AddressSanitizer in the sanitizer build).

#include "analyzer/base/Broadcaster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zx {
namespace {

struct Call {
  std::string who;
  std::int32_t code;
  std::intptr_t param;
};
using Log = std::vector<Call>;

// "A1" for listener A hearing code 1: enough to compare orders compactly.
std::vector<std::string> Calls(const Log& log) {
  std::vector<std::string> out;
  for (const Call& call : log) out.push_back(call.who + std::to_string(call.code));
  return out;
}

class ScriptedListener : public TListener {
 public:
  ScriptedListener(std::string name, Log* log) : name_(std::move(name)), log_(log) {}

  void Notify(std::int32_t code, std::intptr_t param) override {
    log_->push_back({name_, code, param});
    if (onNotify) {
      // The action may destroy this object; run a copy so nothing of ours is touched after it.
      auto action = onNotify;
      action(code, param);
    }
  }

  std::function<void(std::int32_t, std::intptr_t)> onNotify;

 private:
  std::string name_;
  Log* log_;
};

bool Lists(const TBroadcaster& b, const TListener* l) {
  const auto& v = b.Listeners();
  return std::find(v.begin(), v.end(), l) != v.end();
}
bool Lists(const TListener& l, const TBroadcaster* b) {
  const auto& v = l.Broadcasters();
  return std::find(v.begin(), v.end(), b) != v.end();
}

TEST(TBroadcaster, CodesInUseAreKnownAndNewOnesCanBeChecked) {
  static_assert(BroadcastCodeInUse(BroadcasterGoneCode));
  static_assert(BroadcastCodeInUse(PrefChangedCode));
  static_assert(BroadcastCodeInUse(24003) && BroadcastCodeInUse(24006) && !BroadcastCodeInUse(24007));
  for (std::int32_t code : {67, 16718, 16723, 25678, 29262}) EXPECT_TRUE(BroadcastCodeInUse(code)) << code;
  EXPECT_FALSE(BroadcastCodeInUse(0));
  EXPECT_FALSE(BroadcastCodeInUse(2000));
}

TEST(TBroadcaster, AttachingTwiceGivesOneEntryOnEachSideAndOneCall) {
  Log log;
  ScriptedListener a("A", &log);
  TBroadcaster b;
  b.AddListener(&a);
  b.AddListener(&a);
  b.AddListener(nullptr);
  EXPECT_EQ(b.Listeners().size(), 1u);
  EXPECT_EQ(a.Broadcasters().size(), 1u);
  b.Broadcast(5, 77);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].code, 5);
  EXPECT_EQ(log[0].param, 77);
}

TEST(TBroadcaster, NotifiesInAttachmentOrderAndKeepsItAfterARemoval) {
  Log log;
  ScriptedListener a("A", &log), b("B", &log), c("C", &log), d("D", &log);
  TBroadcaster br;
  for (TListener* l : {static_cast<TListener*>(&c), static_cast<TListener*>(&a), static_cast<TListener*>(&d),
                       static_cast<TListener*>(&b)}) {
    br.AddListener(l);
  }
  br.Broadcast(1, 0);
  br.RemoveListener(&a);
  EXPECT_FALSE(Lists(br, &a));
  EXPECT_FALSE(Lists(a, &br));
  br.Broadcast(2, 0);
  EXPECT_EQ(Calls(log), (std::vector<std::string>{"C1", "A1", "D1", "B1", "C2", "D2", "B2"}));
}

TEST(TBroadcaster, DisabledListenerIsSkippedAndLaterOnesStillHear) {
  Log log;
  ScriptedListener a("A", &log), b("B", &log), c("C", &log);
  TBroadcaster br;
  br.AddListener(&a);
  br.AddListener(&b);
  br.AddListener(&c);
  b.enabled = false;
  br.Broadcast(1, 0);
  b.enabled = true;
  br.Broadcast(2, 0);
  EXPECT_EQ(Calls(log), (std::vector<std::string>{"A1", "C1", "A2", "B2", "C2"}));
}

TEST(TBroadcaster, DisabledBroadcasterDeliversNothing) {
  Log log;
  ScriptedListener a("A", &log);
  TBroadcaster br;
  br.AddListener(&a);
  br.enabled = false;
  br.Broadcast(1, 0);
  EXPECT_TRUE(log.empty());
  br.enabled = true;
  br.Broadcast(2, 0);
  EXPECT_EQ(Calls(log), std::vector<std::string>{"A2"});
}

TEST(TBroadcaster, RemovingAnUnattachedListenerChangesNothing) {
  Log log;
  ScriptedListener a("A", &log), stranger("S", &log);
  TBroadcaster br, other;
  br.AddListener(&a);
  other.AddListener(&stranger);
  br.RemoveListener(&stranger);
  br.RemoveListener(nullptr);
  EXPECT_EQ(br.Listeners(), std::vector<TListener*>{&a});
  EXPECT_EQ(stranger.Broadcasters(), std::vector<TBroadcaster*>{&other});
  br.Broadcast(1, 0);
  EXPECT_EQ(Calls(log), std::vector<std::string>{"A1"});
}

TEST(TBroadcaster, DestroyingEitherWithEmptyListsIsHarmless) {
  Log log;
  { TBroadcaster br; }
  { ScriptedListener a("A", &log); }
  EXPECT_TRUE(log.empty());
}

TEST(TBroadcaster, CopiesHaveNoAttachmentsAndTheSourcesEnabledFlag) {
  Log log;
  for (bool flag : {true, false}) {
    ScriptedListener a("A", &log);
    TBroadcaster br;
    br.AddListener(&a);
    br.enabled = flag;
    a.enabled = flag;

    TBroadcaster brCopy(br);
    ScriptedListener aCopy(a);
    EXPECT_TRUE(brCopy.Listeners().empty());
    EXPECT_TRUE(aCopy.Broadcasters().empty());
    EXPECT_EQ(brCopy.enabled, flag);
    EXPECT_EQ(aCopy.enabled, flag);
    EXPECT_EQ(br.Listeners(), std::vector<TListener*>{&a});  // the source is untouched

    // Assignment takes the flag and leaves both sides' links as they were.
    ScriptedListener other("O", &log);
    TBroadcaster assigned;
    assigned.AddListener(&other);
    assigned = br;
    other = a;
    EXPECT_EQ(assigned.enabled, flag);
    EXPECT_EQ(other.enabled, flag);
    EXPECT_EQ(assigned.Listeners(), std::vector<TListener*>{&other});
    EXPECT_EQ(other.Broadcasters(), std::vector<TBroadcaster*>{&assigned});
    EXPECT_EQ(br.Listeners(), std::vector<TListener*>{&a});
  }
}

TEST(TBroadcaster, DestroyedListenerIsGoneFromEveryBroadcaster) {
  Log log;
  TBroadcaster b1, b2, b3;
  ScriptedListener keep("K", &log);
  {
    ScriptedListener gone("G", &log);
    for (TBroadcaster* b : {&b1, &b2, &b3}) {
      b->AddListener(&gone);
      b->AddListener(&keep);
    }
    EXPECT_EQ(gone.Broadcasters().size(), 3u);
  }
  for (TBroadcaster* b : {&b1, &b2, &b3}) {
    EXPECT_EQ(b->Listeners(), std::vector<TListener*>{&keep});
    b->Broadcast(9, 0);
  }
  EXPECT_EQ(Calls(log), (std::vector<std::string>{"K9", "K9", "K9"}));
}

// --- Destruction of a broadcaster ---------------------------------------------------------

struct DestructionCase {
  const char* name;
  bool broadcasterEnabled;
  std::vector<bool> listenerEnabled;
  std::vector<std::string> expected;  // the code-32 calls
};
void PrintTo(const DestructionCase& tc, std::ostream* os) { *os << tc.name; }

class BroadcasterDestruction : public ::testing::TestWithParam<DestructionCase> {};

TEST_P(BroadcasterDestruction, SendsGoneOncePerEnabledListenerAndAlwaysUnlinks) {
  const DestructionCase& tc = GetParam();
  Log log;
  std::vector<std::unique_ptr<ScriptedListener>> listeners;
  auto br = std::make_unique<TBroadcaster>();
  TBroadcaster survivor;
  for (std::size_t i = 0; i < tc.listenerEnabled.size(); ++i) {
    listeners.push_back(std::make_unique<ScriptedListener>(std::string(1, char('A' + i)), &log));
    listeners.back()->enabled = tc.listenerEnabled[i];
    br->AddListener(listeners.back().get());
    survivor.AddListener(listeners.back().get());
  }
  br->enabled = tc.broadcasterEnabled;
  const auto address = reinterpret_cast<std::intptr_t>(br.get());
  br.reset();

  EXPECT_EQ(Calls(log), tc.expected);
  for (const Call& call : log) EXPECT_EQ(call.param, address);
  for (const auto& l : listeners) EXPECT_EQ(l->Broadcasters(), std::vector<TBroadcaster*>{&survivor});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BroadcasterDestruction,
    ::testing::Values(
        DestructionCase{"AllEnabled", true, {true, true, true}, {"A32", "B32", "C32"}},
        DestructionCase{"OneListenerDisabled", true, {true, false, true}, {"A32", "C32"}},
        DestructionCase{"BroadcasterDisabled", false, {true, true, true}, {}},
        DestructionCase{"NoListeners", true, {}, {}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(TBroadcaster, ListenersThatDetachOnGoneCodeAreEachToldOnce) {
  Log log;
  ScriptedListener a("A", &log), b("B", &log), c("C", &log);
  auto br = std::make_unique<TBroadcaster>();
  TBroadcaster* raw = br.get();
  for (ScriptedListener* l : {&a, &b, &c}) {
    br->AddListener(l);
    // What a well-behaved listener does on code 32: drop its link to that broadcaster.
    l->onNotify = [raw, l](std::int32_t code, std::intptr_t param) {
      if (code == BroadcasterGoneCode && param == reinterpret_cast<std::intptr_t>(raw)) raw->RemoveListener(l);
    };
  }
  br.reset();
  EXPECT_EQ(Calls(log), (std::vector<std::string>{"A32", "B32", "C32"}));
  for (ScriptedListener* l : {&a, &b, &c}) EXPECT_TRUE(l->Broadcasters().empty());
}

TEST(TBroadcaster, ListenerDestroyedByAnotherOnGoneCodeIsNotCalled) {
  Log log;
  ScriptedListener a("A", &log), c("C", &log);
  auto b = std::make_unique<ScriptedListener>("B", &log);
  auto br = std::make_unique<TBroadcaster>();
  br->AddListener(&a);
  br->AddListener(b.get());
  br->AddListener(&c);
  a.onNotify = [&b](std::int32_t, std::intptr_t) { b.reset(); };
  br.reset();
  EXPECT_EQ(Calls(log), (std::vector<std::string>{"A32", "C32"}));
  EXPECT_TRUE(a.Broadcasters().empty());
  EXPECT_TRUE(c.Broadcasters().empty());
}

// --- Re-entrancy ----------------------------------------------------------------------------
// Four listeners A, B, C, D; B acts when it hears code 1. Each case broadcasts 1, then 2.

class BroadcasterReentrancy : public ::testing::Test {
 protected:
  void SetUp() override {
    for (char name : {'A', 'B', 'C', 'D'}) Make(name);
    for (char name : {'A', 'B', 'C', 'D'}) broadcaster->AddListener(&*slots[name]);
  }

  // Listeners live in fixed slots so that a replacement can take the very address of the one
  // it replaces.
  ScriptedListener& Make(char name) {
    return slots[name].emplace(std::string(1, name), &log);
  }

  // Runs `action` when B hears code 1.
  void OnB(std::function<void()> action) {
    slots['B']->onNotify = [action](std::int32_t code, std::intptr_t) {
      if (code == 1) action();
    };
  }

  std::vector<std::string> BroadcastTwice() {
    broadcaster->Broadcast(1, 0);
    if (broadcaster) broadcaster->Broadcast(2, 0);
    return Calls(log);
  }

  // Every link is mirrored on the other side.
  void ExpectLinksAgree() {
    if (!broadcaster) return;
    for (auto& [name, slot] : slots) {
      if (!slot) continue;
      EXPECT_EQ(Lists(*broadcaster, &*slot), Lists(*slot, broadcaster.get())) << name;
    }
  }

  Log log;
  std::unique_ptr<TBroadcaster> broadcaster = std::make_unique<TBroadcaster>();
  std::map<char, std::optional<ScriptedListener>> slots;
};

TEST_F(BroadcasterReentrancy, ListenerRemovesItself) {
  OnB([this] { broadcaster->RemoveListener(&*slots['B']); });
  EXPECT_EQ(BroadcastTwice(), (std::vector<std::string>{"A1", "B1", "C1", "D1", "A2", "C2", "D2"}));
  ExpectLinksAgree();
}

TEST_F(BroadcasterReentrancy, ListenerRemovesTheNextListener) {
  OnB([this] { broadcaster->RemoveListener(&*slots['C']); });
  EXPECT_EQ(BroadcastTwice(), (std::vector<std::string>{"A1", "B1", "D1", "A2", "B2", "D2"}));
  ExpectLinksAgree();
}

TEST_F(BroadcasterReentrancy, ListenerRemovesAnEarlierListener) {
  OnB([this] { broadcaster->RemoveListener(&*slots['A']); });
  EXPECT_EQ(BroadcastTwice(), (std::vector<std::string>{"A1", "B1", "C1", "D1", "B2", "C2", "D2"}));
  ExpectLinksAgree();
}

TEST_F(BroadcasterReentrancy, ListenerDeletesTheNextListener) {
  OnB([this] { slots['C'].reset(); });
  EXPECT_EQ(BroadcastTwice(), (std::vector<std::string>{"A1", "B1", "D1", "A2", "B2", "D2"}));
  ExpectLinksAgree();
}

TEST_F(BroadcasterReentrancy, ListenerDeletesItself) {
  OnB([this] { slots['B'].reset(); });
  EXPECT_EQ(BroadcastTwice(), (std::vector<std::string>{"A1", "B1", "C1", "D1", "A2", "C2", "D2"}));
  ExpectLinksAgree();
}

TEST_F(BroadcasterReentrancy, ListenerDeletesAllTheOthers) {
  OnB([this] {
    slots['A'].reset();
    slots['C'].reset();
    slots['D'].reset();
  });
  EXPECT_EQ(BroadcastTwice(), (std::vector<std::string>{"A1", "B1", "B2"}));
  ExpectLinksAgree();
}

TEST_F(BroadcasterReentrancy, ListenerDetachesEveryone) {
  OnB([this] {
    for (char name : {'A', 'B', 'C', 'D'}) broadcaster->RemoveListener(&*slots[name]);
  });
  EXPECT_EQ(BroadcastTwice(), (std::vector<std::string>{"A1", "B1"}));
  ExpectLinksAgree();
}

TEST_F(BroadcasterReentrancy, ListenerAttachedDuringABroadcastHearsOnlyLaterOnes) {
  OnB([this] { broadcaster->AddListener(&Make('N')); });
  EXPECT_EQ(BroadcastTwice(), (std::vector<std::string>{"A1", "B1", "C1", "D1", "A2", "B2", "C2", "D2", "N2"}));
  ExpectLinksAgree();
}

TEST_F(BroadcasterReentrancy, ListenerReattachedDuringABroadcastIsNotCalledTwice) {
  OnB([this] {
    broadcaster->RemoveListener(&*slots['B']);
    broadcaster->AddListener(&*slots['B']);
  });
  EXPECT_EQ(BroadcastTwice(), (std::vector<std::string>{"A1", "B1", "C1", "D1", "A2", "C2", "D2", "B2"}));
  ExpectLinksAgree();
}

TEST_F(BroadcasterReentrancy, ListenerReplacedAtTheSameAddressIsNotCalledByTheRunningBroadcast) {
  // C is destroyed and a new listener is built in C's place and attached: same address, but
  // a new attachment, so only the next broadcast reaches it.
  OnB([this] {
    const TListener* before = &*slots['C'];
    slots['C'].reset();
    ScriptedListener& fresh = slots['C'].emplace("N", &log);
    ASSERT_EQ(before, &fresh);
    broadcaster->AddListener(&fresh);
  });
  EXPECT_EQ(BroadcastTwice(), (std::vector<std::string>{"A1", "B1", "D1", "A2", "B2", "D2", "N2"}));
  ExpectLinksAgree();
}

TEST_F(BroadcasterReentrancy, NestedBroadcastRunsToCompletionInsideNotify) {
  OnB([this] { broadcaster->Broadcast(7, 0); });
  EXPECT_EQ(BroadcastTwice(), (std::vector<std::string>{"A1", "B1", "A7", "B7", "C7", "D7", "C1", "D1", "A2",
                                                        "B2", "C2", "D2"}));
}

TEST_F(BroadcasterReentrancy, RemovalInsideANestedBroadcastIsSeenByTheOuterOne) {
  OnB([this] { broadcaster->Broadcast(7, 0); });
  slots['C']->onNotify = [this](std::int32_t code, std::intptr_t) {
    if (code == 7) broadcaster->RemoveListener(&*slots['C']);
  };
  EXPECT_EQ(BroadcastTwice(),
            (std::vector<std::string>{"A1", "B1", "A7", "B7", "C7", "D7", "D1", "A2", "B2", "D2"}));
  ExpectLinksAgree();
}

TEST_F(BroadcasterReentrancy, ListenerDeletesTheBroadcaster) {
  // The broadcaster says goodbye to everyone still attached; the interrupted broadcast ends.
  OnB([this] { broadcaster.reset(); });
  EXPECT_EQ(BroadcastTwice(), (std::vector<std::string>{"A1", "B1", "A32", "B32", "C32", "D32"}));
  for (auto& [name, slot] : slots) EXPECT_TRUE(slot->Broadcasters().empty()) << name;
}

TEST_F(BroadcasterReentrancy, ListenerDeletesTheBroadcasterFromANestedBroadcast) {
  OnB([this] { broadcaster->Broadcast(7, 0); });
  slots['C']->onNotify = [this](std::int32_t code, std::intptr_t) {
    if (code == 7) broadcaster.reset();
  };
  EXPECT_EQ(BroadcastTwice(),
            (std::vector<std::string>{"A1", "B1", "A7", "B7", "C7", "A32", "B32", "C32", "D32"}));
  for (auto& [name, slot] : slots) EXPECT_TRUE(slot->Broadcasters().empty()) << name;
}

}  // namespace
}  // namespace zx
