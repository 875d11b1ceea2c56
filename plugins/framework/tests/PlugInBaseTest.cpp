// The framework's side of the contract: the load message (version check, binding of the host's
// callbacks by name, name/caps/actions), the routing of every message code to its handler with
// the base results, and the standard name and About forms.
#include "plugins/framework/PlugInBase.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "plugins/framework/PlugInPresenter.h"
#include "plugins/framework/testing/FakeHost.h"

extern "C" std::int32_t PlugInMain(std::uint16_t message, void* block);

namespace zxp {
namespace {

using testing::FakeHost;

const std::string kLongName(300, 'n');
const std::string kLongAbout(1100, 'a');

constexpr std::array<PlugInString, 3> kStrings = {{
    {kStringName, "Test Plug-In"},
    {kStringAboutCaption, "Test Plug-In About"},
    {kStringAboutText, "Tests the framework."},
}};

// A plug-in that is only its description: every handler keeps the base behaviour.
class PlainPlugIn : public PlugInBase {
 public:
  explicit PlainPlugIn(std::span<const PlugInString> strings = kStrings) : PlugInBase({strings, 0x19, 0x0E, 0x02}) {}

  std::int32_t About() { return StandardAbout(); }
  void* Module() const { return module; }
  // The bound callbacks as addresses, in field order.
  std::vector<void*> Bound() const {
    return {Addr(IsDescendentOfCallback),      Addr(LogActionStringCallback), Addr(PagingActionStringCallback),
            Addr(EMailActionStringCallback),   Addr(LookupNameCallback),      Addr(LookupEntryCallback),
            Addr(AddNameEntryCallback),        Addr(SendPacketCallback),      Addr(GetPacketDecodeTextCallback),
            Addr(SummaryModifyEntryCallback), Addr(SummaryGetEntryCallback)};
  }

 private:
  template <typename Fn>
  static void* Addr(Fn fn) {
    void* p = nullptr;
    std::memcpy(&p, &fn, sizeof p);
    return p;
  }
};

// Records which handler each message reached and with which block; answers 40 + slot.
class RecordingPlugIn : public PlainPlugIn {
 public:
  struct Call {
    int slot;
    void* block;
  };
  std::vector<Call> calls;

  std::int32_t OnLoad(zx::PlugInLoadParams* p) override { return Record(7, p); }
  std::int32_t OnUnload() override { return Record(8, nullptr); }
  std::int32_t OnPacket(zx::PlugInPacketParams* p) override { return Record(9, p); }
  std::int32_t OnPacketText(zx::PlugInTextParams* p) override { return Record(10, p); }
  std::int32_t OnApply(zx::PlugInApplyParams* p) override { return Record(11, p); }
  std::int32_t OnSelect(zx::PlugInApplyParams* p) override { return Record(12, p); }
  std::int32_t OnMessage7(void* p) override { return Record(13, p); }
  std::int32_t OnReset() override { return Record(14, nullptr); }
  std::int32_t OnCaptureStart() override { return Record(15, nullptr); }
  std::int32_t OnCaptureStop() override { return Record(16, nullptr); }
  std::int32_t OnFileLoaded() override { return Record(17, nullptr); }
  std::int32_t OnAbout() override { return Record(18, nullptr); }
  std::int32_t OnOptions() override { return Record(19, nullptr); }
  std::int32_t OnReadPrefs(zx::PlugInPrefsParams* p) override { return Record(20, p); }
  std::int32_t OnWritePrefs(zx::PlugInPrefsParams* p) override { return Record(21, p); }
  std::int32_t OnSummary() override { return Record(22, nullptr); }
  std::int32_t OnMessage17(void* p) override { return Record(23, p); }

 private:
  std::int32_t Record(int slot, void* block) {
    calls.push_back({slot, block});
    return 40 + slot;
  }
};

class RecordingPresenter : public PlugInPresenter {
 public:
  void ShowAbout(std::string_view caption, std::string_view text) override {
    shown.emplace_back(std::string(caption), std::string(text));
  }
  std::vector<std::pair<std::string, std::string>> shown;
};

zx::PlugInLoadParams LoadParams(std::int32_t version, char* name) {
  zx::PlugInLoadParams params{};
  params.version = version;
  params.name = name;
  return params;
}

std::vector<std::string> AllNames() { return {zx::kHostCallbackNames.begin(), zx::kHostCallbackNames.end()}; }

TEST(PlugInLoad, AcceptsOnlyVersionTwoAndFillsTheBlock) {
  FakeHost host;
  struct Case {
    std::int32_t version;
    std::int32_t result;
    std::int32_t versionAfter;
  };
  for (Case c : {Case{2, 0, 2}, Case{3, -1, 3}, Case{1, -1, 1}, Case{0, -1, 0}}) {
    SCOPED_TRACE(c.version);
    host.asked.clear();
    PlainPlugIn plugin;
    char name[zx::kPlugInTextSize];
    std::memset(name, 'x', sizeof name);
    auto params = LoadParams(c.version, name);
    EXPECT_EQ(plugin.Dispatch(zx::PlugInMsgLoad, &params), c.result);
    EXPECT_EQ(params.version, c.versionAfter);
    if (c.result == 0) {
      EXPECT_STREQ(name, "Test Plug-In");
      EXPECT_EQ(params.caps, 0x19);
      EXPECT_EQ(params.supportedActions, 0x0E);
      EXPECT_EQ(params.defaultActions, 0x02);
      for (void* bound : plugin.Bound()) EXPECT_NE(bound, nullptr);
    } else {
      // A refused version changes nothing: no lookups, no name, no flag words.
      EXPECT_TRUE(host.asked.empty());
      EXPECT_EQ(name[0], 'x');
      EXPECT_EQ(params.caps, 0);
      for (void* bound : plugin.Bound()) EXPECT_EQ(bound, nullptr);
    }
  }
}

TEST(PlugInLoad, BindsByNameInFieldOrderWithTheSummaryGetterFirst) {
  FakeHost host;
  PlainPlugIn plugin;
  char name[zx::kPlugInTextSize] = {};
  auto params = LoadParams(2, name);
  ASSERT_EQ(plugin.Dispatch(zx::PlugInMsgLoad, &params), 0);
  std::vector<std::string> expected = AllNames();
  std::swap(expected[9], expected[10]);
  EXPECT_EQ(host.asked, expected);
  // Every field holds the callback of its own name.
  std::vector<void*> bound = plugin.Bound();
  for (std::size_t i = 0; i < zx::kHostCallbackNames.size(); ++i) {
    EXPECT_EQ(bound[i], FakeHost::Symbol(zx::kHostCallbackNames[i])) << zx::kHostCallbackNames[i];
  }
}

TEST(PlugInLoad, AMissingCallbackFailsTheLoadAndKeepsWhatWasBound) {
  struct Case {
    const char* missing;
    std::size_t askedCount;          // lookups made before giving up
    std::vector<bool> boundAfter;    // per field, in field order
  };
  const std::vector<Case> cases = {
      {"SummaryModifyEntryCallback", 11, {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1}},
      {"SummaryGetEntryCallback", 10, {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}},
      {"IsDescendentOfCallback", 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"SendPacketCallback", 8, {1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    FakeHost host;
    host.missing.insert(c.missing);
    PlainPlugIn plugin;
    char name[zx::kPlugInTextSize];
    std::memset(name, 'x', sizeof name);
    auto params = LoadParams(2, name);
    EXPECT_EQ(plugin.Dispatch(zx::PlugInMsgLoad, &params), -1);
    EXPECT_EQ(host.asked.size(), c.askedCount);
    EXPECT_EQ(host.asked.back(), c.missing);
    std::vector<void*> bound = plugin.Bound();
    for (std::size_t i = 0; i < bound.size(); ++i) EXPECT_EQ(bound[i] != nullptr, c.boundAfter[i]) << i;
    // The name is not written by a failed load.
    EXPECT_EQ(name[0], 'x');
  }
}

TEST(PlugInDispatch, EveryMessageReachesItsHandlerWithItsBlock) {
  // message -> slot; handlers of 2, 8-13 and 16 take no block.
  struct Case {
    std::uint16_t message;
    int slot;
    bool takesBlock;
  };
  const std::vector<Case> cases = {
      {1, 7, true},   {2, 8, false},   {3, 9, true},    {4, 10, true},   {5, 11, true},  {6, 12, true},
      {7, 13, true},  {8, 14, false},  {9, 15, false},  {10, 16, false}, {11, 17, false}, {12, 18, false},
      {13, 19, false}, {14, 20, true}, {15, 21, true},  {16, 22, false}, {17, 23, true},
  };
  int block = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    RecordingPlugIn plugin;
    EXPECT_EQ(plugin.Dispatch(c.message, &block), 40 + c.slot);
    ASSERT_EQ(plugin.calls.size(), 1u);
    EXPECT_EQ(plugin.calls[0].slot, c.slot);
    EXPECT_EQ(plugin.calls[0].block, c.takesBlock ? &block : nullptr);
  }
}

TEST(PlugInDispatch, CodesOutsideOneToSeventeenAreNotHandled) {
  int block = 0;
  for (int code : {0, 18, 100, 0x7FFF, 0x8000, 0x8001, 0xFFFF}) {
    auto message = static_cast<std::uint16_t>(code);
    SCOPED_TRACE(message);
    RecordingPlugIn plugin;
    EXPECT_EQ(plugin.Dispatch(message, &block), -1);
    EXPECT_TRUE(plugin.calls.empty());
  }
}

TEST(PlugInDispatch, BaseHandlersGiveTheirStandardResults) {
  // Messages 2-17 to a plug-in that overrides none of them (message 1 is covered above): 12 shows
  // the standard About, 8 and 16 reset and push its (here no) summary counters.
  const std::vector<std::pair<std::uint16_t, std::int32_t>> expected = {
      {2, 0},  {3, -1}, {4, -1}, {5, -1},  {6, -1}, {7, -1}, {8, 0},  {9, 0},
      {10, 0}, {11, 0}, {12, 0}, {13, -1}, {14, 0}, {15, 0}, {16, 0}, {17, -1},
  };
  PlainPlugIn plugin;
  zx::PlugInPacketParams packet{};
  zx::PlugInPrefsParams prefs{};
  for (auto [message, result] : expected) {
    void* block = nullptr;
    if (message == 3 || message == 4 || message == 5 || message == 6) block = &packet;
    if (message == 14 || message == 15) block = &prefs;
    EXPECT_EQ(plugin.Dispatch(message, block), result) << "message " << message;
  }
}

TEST(PlugInStandardForms, NameIsCutTo255CharactersAndTerminated) {
  struct Case {
    std::string_view name;
    std::string expected;
  };
  const std::string exactly255(255, 'e');
  for (const Case& c : {Case{"Short", "Short"}, Case{kLongName, kLongName.substr(0, 255)},
                        Case{exactly255, exactly255}, Case{"", ""}}) {
    SCOPED_TRACE(c.name.size());
    const std::array<PlugInString, 1> strings = {{{kStringName, c.name}}};
    PlainPlugIn plugin(strings);
    char buffer[zx::kPlugInTextSize + 8];
    std::memset(buffer, 'x', sizeof buffer);
    plugin.GetName(buffer);
    EXPECT_EQ(std::string(buffer), c.expected);
    EXPECT_EQ(buffer[zx::kPlugInTextSize], 'x');  // nothing written past the 256-byte buffer
  }
  // A plug-in without string 1000 names itself "".
  PlainPlugIn unnamed(std::span<const PlugInString>{});
  char buffer[zx::kPlugInTextSize] = "old";
  unnamed.GetName(buffer);
  EXPECT_STREQ(buffer, "");
}

TEST(PlugInStandardForms, AboutShowsCaptionAndTextThroughThePresenter) {
  const std::array<PlugInString, 2> strings = {{{kStringAboutCaption, kLongName}, {kStringAboutText, kLongAbout}}};
  PlainPlugIn plugin(strings);
  RecordingPresenter presenter;
  PlugInPresenter* previous = SetPlugInPresenter(&presenter);
  EXPECT_EQ(plugin.About(), 0);
  SetPlugInPresenter(previous);
  ASSERT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(presenter.shown[0].first, kLongName.substr(0, 255));
  EXPECT_EQ(presenter.shown[0].second, kLongAbout.substr(0, 1023));
}

TEST(PlugInStandardForms, AboutWithoutAPresenterShowsNothing) {
  PlainPlugIn plugin;
  PlugInPresenter* previous = SetPlugInPresenter(nullptr);
  PlugInPresenter* fallback = CurrentPlugInPresenter();
  SetDefaultPlugInPresenter(nullptr);
  EXPECT_EQ(plugin.About(), 0);
  SetDefaultPlugInPresenter(fallback);
  SetPlugInPresenter(previous);
}

// A described plug-in's summary counters: a pair and a count that goes up and down, under both
// reset policies. Each step is one counter change or message; `pushed` is the names message 8 or
// 16 pushes, in order.
class CountingPlugIn : public PlugInBase {
 public:
  static constexpr std::array<SummaryCounters::Entry, 2> kEntries = {{{"Pairs", true}, {"Open", false}}};
  explicit CountingPlugIn(SummaryCounters::ResetPush resetPush)
      : PlugInBase({kStrings, zx::PlugInCaps::kSummary, 0, 0, kEntries, resetPush}) {}
  void AddPair(std::uint64_t bytes) { counters.AddPacket(0, bytes); }
  void Open() { counters.Increment(1); }
  void Close() { counters.DecrementIfAbove0(1); }
};

TEST(PlugInSummaryCounters, MessagesPushWhatChangedAndResetByThePlugInsPolicy) {
  using Policy = SummaryCounters::ResetPush;
  enum Step { kPair, kOpen, kClose, kSummary, kReset };
  struct Case {
    const char* what;
    Policy policy;
    std::vector<Step> steps;
    std::vector<std::string> pushed;
  };
  const std::vector<Case> cases = {
      {"nothing counted: nothing pushed", Policy::kHeld, {kSummary, kReset}, {}},
      {"nothing counted, every count reset", Policy::kEvery, {kSummary, kReset}, {"Pairs", "Open"}},
      {"counted entries pushed in order", Policy::kHeld, {kOpen, kPair, kSummary}, {"Pairs", "Open"}},
      {"a count back to 0 is pushed once",
       Policy::kHeld,
       {kOpen, kSummary, kClose, kSummary, kSummary},
       {"Open", "Open"}},
      {"a count back to 0 is pushed under either policy",
       Policy::kEvery,
       {kOpen, kSummary, kClose, kSummary, kSummary},
       {"Open", "Open"}},
      {"never below 0", Policy::kHeld, {kClose, kSummary}, {}},
      {"reset pushes only what is held", Policy::kHeld, {kPair, kSummary, kReset, kReset}, {"Pairs", "Pairs"}},
      {"reset pushes a count never pushed", Policy::kHeld, {kOpen, kReset, kSummary}, {"Open"}},
      {"every count reset each time", Policy::kEvery, {kPair, kReset, kReset}, {"Pairs", "Open", "Pairs", "Open"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost host;
    CountingPlugIn plugin(c.policy);
    char name[zx::kPlugInTextSize] = {};
    auto params = LoadParams(2, name);
    ASSERT_EQ(plugin.Dispatch(zx::PlugInMsgLoad, &params), 0);
    for (Step step : c.steps) {
      switch (step) {
        case kPair:
          plugin.AddPair(60);
          break;
        case kOpen:
          plugin.Open();
          break;
        case kClose:
          plugin.Close();
          break;
        case kSummary:
          EXPECT_EQ(plugin.Dispatch(zx::PlugInMsgSummary, nullptr), 0);
          break;
        case kReset:
          EXPECT_EQ(plugin.Dispatch(zx::PlugInMsgReset, nullptr), 0);
          break;
      }
    }
    std::vector<std::string> pushed;
    for (const auto& write : host.summaryWrites) pushed.push_back(write.name);
    EXPECT_EQ(pushed, c.pushed);
  }
}

TEST(PlugInSummaryCounters, ValuesArePushedAsTheirTypeAndResetToZero) {
  FakeHost host;
  CountingPlugIn plugin(SummaryCounters::ResetPush::kHeld);
  char name[zx::kPlugInTextSize] = {};
  auto params = LoadParams(2, name);
  ASSERT_EQ(plugin.Dispatch(zx::PlugInMsgLoad, &params), 0);
  plugin.AddPair(60);
  plugin.AddPair(1514);
  plugin.Open();
  EXPECT_EQ(plugin.Count(0), 2u);
  EXPECT_EQ(plugin.Counters().Bytes(0), 1574u);
  EXPECT_EQ(plugin.Count(1), 1u);
  EXPECT_EQ(plugin.Count(2), 0u);  // no such entry
  plugin.Dispatch(zx::PlugInMsgSummary, nullptr);
  ASSERT_EQ(host.summaryWrites.size(), 2u);
  const std::uint64_t pair[2] = {1574, 2};
  const std::uint64_t count = 1;
  EXPECT_EQ(host.summaryWrites[0].type, zx::PlugInSummaryType::kPair);
  EXPECT_EQ(host.summaryWrites[0].value, std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(pair),
                                                                   reinterpret_cast<const std::uint8_t*>(pair) + 16));
  EXPECT_EQ(host.summaryWrites[1].type, zx::PlugInSummaryType::kCount64);
  EXPECT_EQ(host.summaryWrites[1].value, std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&count),
                                                                   reinterpret_cast<const std::uint8_t*>(&count) + 8));
  plugin.Dispatch(zx::PlugInMsgReset, nullptr);
  EXPECT_EQ(plugin.Count(0), 0u);
  EXPECT_EQ(plugin.Counters().Bytes(0), 0u);
  EXPECT_EQ(plugin.Count(1), 0u);
  ASSERT_EQ(host.summaryWrites.size(), 4u);
  EXPECT_EQ(host.summaryWrites[2].value, std::vector<std::uint8_t>(16, 0));
  EXPECT_EQ(host.summaryWrites[3].value, std::vector<std::uint8_t>(8, 0));
}

TEST(PlugInStandardForms, AboutMessageShowsTheDescriptionsAbout) {
  PlainPlugIn plugin;
  RecordingPresenter presenter;
  PlugInPresenter* previous = SetPlugInPresenter(&presenter);
  EXPECT_EQ(plugin.Dispatch(zx::PlugInMsgAbout, nullptr), 0);
  SetPlugInPresenter(previous);
  ASSERT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(presenter.shown[0], std::make_pair(std::string("Test Plug-In About"), std::string("Tests the framework.")));
}

// The library's export hands every message to the one plug-in, which heard of the attach first.
class LibraryPlugIn : public RecordingPlugIn {};

TEST(PlugInLibrary, PlugInMainReachesThePlugInAttachedAtLoad) {
  auto& plugin = static_cast<LibraryPlugIn&>(ThePlugIn());
  EXPECT_NE(plugin.Module(), nullptr);
  plugin.calls.clear();
  EXPECT_EQ(PlugInMain(zx::PlugInMsgReset, nullptr), 40 + 14);
  EXPECT_EQ(PlugInMain(0xFFFF, nullptr), -1);
  ASSERT_EQ(plugin.calls.size(), 1u);
  EXPECT_EQ(plugin.calls[0].slot, 14);
}

TEST(PlugInLibrary, OnAttachStoresTheModuleOnlyOnAttach) {
  PlainPlugIn plugin;
  int a = 0;
  int b = 0;
  EXPECT_EQ(plugin.OnAttach(&a, 1), 1);
  EXPECT_EQ(plugin.Module(), &a);
  EXPECT_EQ(plugin.OnAttach(&b, 0), 1);  // detach
  EXPECT_EQ(plugin.OnAttach(&b, 2), 1);  // thread attach
  EXPECT_EQ(plugin.Module(), &a);
}

}  // namespace

PlugInBase& ThePlugIn() {
  static LibraryPlugIn instance;
  return instance;
}

}  // namespace zxp
