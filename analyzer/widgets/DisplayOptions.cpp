#include "analyzer/widgets/DisplayOptions.h"

#include <algorithm>

#include "platform/Utf8.h"

namespace zx {
namespace {

constexpr std::string_view kDisplay = "Display";

// The index a drop-down of `items` items shows for a stored value: -1 when it is none of them.
int ItemIndex(int stored, std::size_t items) { return stored >= 0 && std::size_t(stored) < items ? stored : -1; }

// A text cut into characters (a byte outside a UTF-8 sequence counts as one).
std::vector<std::string> Characters(std::string_view text) {
  std::vector<std::string> chars;
  while (!text.empty()) {
    const std::string_view one = zw::Utf8Prefix(text, 1);
    chars.emplace_back(one);
    text.remove_prefix(one.size());
  }
  return chars;
}

}  // namespace

// --- Format ------------------------------------------------------------------------------

void TDisplayFormatPropertyPage::Setup() {
  readNodeFormat_ = GetPrefInt(kDisplay, "NodeFormat", 3);
  readTimeStampFormat_ = GetPrefInt(kDisplay, "TimeStampFormat", 0);
  readTimeStampPrecision_ = GetPrefInt(kDisplay, "TimeStampPrecision", 1);
  readColorFormat_ = GetPrefInt(kDisplay, "ColorFormat", 0);
  nameTable_ = (readNodeFormat_ & 2) != 0;
  logical_ = (readNodeFormat_ & 1) != 0;
  timeStampFormat_ = ItemIndex(readTimeStampFormat_, kTimeStampFormatItems.size());
  timeStampPrecision_ = ItemIndex(readTimeStampPrecision_, kTimeStampPrecisionItems.size());
  colorFormat_ = ItemIndex(readColorFormat_, kColorFormatItems.size());
}

void TDisplayFormatPropertyPage::Apply() {
  int node = GetPrefInt(kDisplay, "NodeFormat", 3);
  node = nameTable_ ? node | 2 : node & ~2;
  node = logical_ ? node | 1 : node & ~1;
  PutPrefInt(kDisplay, "NodeFormat", node);
  // A drop-down without a selection (its stored value is none of the items) writes nothing.
  if (timeStampFormat_ >= 0) PutPrefInt(kDisplay, "TimeStampFormat", timeStampFormat_);
  if (timeStampPrecision_ >= 0) PutPrefInt(kDisplay, "TimeStampPrecision", timeStampPrecision_);
  if (colorFormat_ >= 0) PutPrefInt(kDisplay, "ColorFormat", colorFormat_);
}

void TDisplayFormatPropertyPage::Reset() {
  PutPrefInt(kDisplay, "NodeFormat", readNodeFormat_);
  PutPrefInt(kDisplay, "TimeStampFormat", readTimeStampFormat_);
  PutPrefInt(kDisplay, "TimeStampPrecision", readTimeStampPrecision_);
  PutPrefInt(kDisplay, "ColorFormat", readColorFormat_);
}

void TDisplayFormatPropertyPage::SetNameTable(bool on) { Set(nameTable_, on); }
void TDisplayFormatPropertyPage::SetLogicalAddress(bool on) { Set(logical_, on); }
void TDisplayFormatPropertyPage::SetTimeStampFormat(int index) {
  Set(timeStampFormat_, ItemIndex(index, kTimeStampFormatItems.size()));
}
void TDisplayFormatPropertyPage::SetTimeStampPrecision(int index) {
  Set(timeStampPrecision_, ItemIndex(index, kTimeStampPrecisionItems.size()));
}
void TDisplayFormatPropertyPage::SetColorFormat(int index) {
  Set(colorFormat_, ItemIndex(index, kColorFormatItems.size()));
}

// --- Packet Flags ------------------------------------------------------------------------

std::vector<PacketFlagField> PacketFlagFields(Medium medium) {
  if (medium == Medium::TokenRing) {
    return {{"&MAC control packets:"}, {"&Source routing info:"}, {"&Trigger packets:"}};
  }
  return {{"802.3 &LLC packets:"},
          {"&CRC checksum error:"},
          {"&Frame alignment error:"},
          {"&Runt/Oversize packets:"},
          {"&Trigger packets:"}};
}

std::string_view DefaultPacketFlags(Medium medium) { return medium == Medium::TokenRing ? "*ST" : "*CFRT"; }

void TPacketFlagsPropertyPage::Setup() {
  const std::size_t n = PacketFlagFields(medium_).size();
  // Reset writes back the text as it was stored, also when it was too short to show.
  read_ = GetPrefString(kDisplay, "PacketFlags", DefaultPacketFlags(medium_));
  std::vector<std::string> chars = Characters(read_);
  if (chars.size() < n) chars = Characters(DefaultPacketFlags(medium_));
  fields_.assign(n, std::string());
  for (std::size_t i = 0; i < n; ++i) fields_[i] = chars[i];
}

std::string TPacketFlagsPropertyPage::Composed() const {
  std::string text;
  for (const std::string& field : fields_) {
    if (field.empty()) break;
    text += zw::Utf8Prefix(field, 1);
  }
  return text;
}

void TPacketFlagsPropertyPage::Apply() { PutPrefString(kDisplay, "PacketFlags", Composed()); }

void TPacketFlagsPropertyPage::Reset() { PutPrefString(kDisplay, "PacketFlags", read_); }

std::string_view TPacketFlagsPropertyPage::Label(int i) const {
  static const std::vector<PacketFlagField> ether = PacketFlagFields(Medium::Ethernet);
  static const std::vector<PacketFlagField> ring = PacketFlagFields(Medium::TokenRing);
  const auto& fields = medium_ == Medium::TokenRing ? ring : ether;
  return i >= 0 && std::size_t(i) < fields.size() ? fields[std::size_t(i)].label : std::string_view();
}

void TPacketFlagsPropertyPage::SetField(int i, std::string text) {
  if (i < 0 || i >= FieldCount()) return;
  fields_[std::size_t(i)] = std::move(text);
  Changed();
}

// --- Packet List -------------------------------------------------------------------------

TPacketListColumnsPropertyPage::TPacketListColumnsPropertyPage() : list_(working_) {
  list_.changed = [this] { Changed(); };
}

void TPacketListColumnsPropertyPage::Setup() {
  saved_ = PacketColumnTable();
  working_ = saved_;
}

void TPacketListColumnsPropertyPage::Apply() {
  PacketColumnTable() = working_;
  BroadcastPrefs(PrefChangedCode, kPacketListColumnsName);
}

void TPacketListColumnsPropertyPage::Reset() {
  PacketColumnTable() = saved_;
  BroadcastPrefs(PrefChangedCode, kPacketListColumnsName);
}

// --- List Views --------------------------------------------------------------------------

void TListViewsPropertyPage::Setup() {
  readShowStripes_ = GetPrefInt(kDisplay, "ShowStripes", 0);
  readStripeWidth_ = GetPrefInt(kDisplay, "StripeWidth", 1);
  readStriped_ = GetPrefColor(kDisplay, "StripedColor", 0xC0C0C0);
  readUnstriped_ = GetPrefColor(kDisplay, "UnstripedColor", 0xFFFFFF);
  readShowGrid_ = GetPrefInt(kDisplay, "ShowGridLines", 1);
  readGrid_ = GetPrefColor(kDisplay, "GridColor", 0x808080);
  showStripes_ = readShowStripes_ != 0;
  stripeWidth_ = std::clamp(readStripeWidth_, kStripeWidthMin, kStripeWidthMax);
  striped_ = readStriped_;
  unstriped_ = readUnstriped_;
  gridLines_ = readShowGrid_ != 0;
  grid_ = readGrid_;
}

void TListViewsPropertyPage::Apply() {
  PutPrefInt(kDisplay, "ShowStripes", showStripes_ ? 1 : 0);
  PutPrefInt(kDisplay, "StripeWidth", stripeWidth_);
  PutPrefColor(kDisplay, "StripedColor", striped_);
  PutPrefColor(kDisplay, "UnstripedColor", unstriped_);
  PutPrefInt(kDisplay, "ShowGridLines", gridLines_ ? 1 : 0);
  PutPrefColor(kDisplay, "GridColor", grid_);
}

void TListViewsPropertyPage::Reset() {
  PutPrefInt(kDisplay, "ShowStripes", readShowStripes_);
  PutPrefInt(kDisplay, "StripeWidth", readStripeWidth_);
  PutPrefColor(kDisplay, "StripedColor", readStriped_);
  PutPrefColor(kDisplay, "UnstripedColor", readUnstriped_);
  PutPrefInt(kDisplay, "ShowGridLines", readShowGrid_);
  PutPrefColor(kDisplay, "GridColor", readGrid_);
}

void TListViewsPropertyPage::SetShowStripes(bool on) { Set(showStripes_, on); }
void TListViewsPropertyPage::SetStripeWidth(int rows) {
  Set(stripeWidth_, std::clamp(rows, kStripeWidthMin, kStripeWidthMax));
}
void TListViewsPropertyPage::SetStripedColor(ColorRef c) { Set(striped_, c); }
void TListViewsPropertyPage::SetUnstripedColor(ColorRef c) { Set(unstriped_, c); }
void TListViewsPropertyPage::SetShowGridLines(bool on) { Set(gridLines_, on); }
void TListViewsPropertyPage::SetGridColor(ColorRef c) { Set(grid_, c); }

// --- Workspace ---------------------------------------------------------------------------

bool AskBeforeDiscardingPackets() { return GetPrefInt(kWorkspaceSection, "AskSave", kAskSaveDefault) != 0; }

void TWorkspacePropertyPage::Setup() {
  readToolBar_ = GetPrefInt(kWorkspaceSection, "ShowToolBar", 1);
  readStatusBar_ = GetPrefInt(kWorkspaceSection, "ShowStatusBar", 1);
  readRestore_ = GetPrefInt(kWorkspaceSection, "RestoreWindows", 1);
  readAskSave_ = GetPrefInt(kWorkspaceSection, "AskSave", kAskSaveDefault);
  toolBar_ = readToolBar_ != 0;
  statusBar_ = readStatusBar_ != 0;
  restore_ = readRestore_ != 0;
  askSave_ = readAskSave_ != 0;
  saveMru_ = std::clamp(GetPrefInt(kWorkspaceSection, "SaveMRU", 5), kSaveMruMin, kSaveMruMax);
}

void TWorkspacePropertyPage::Apply() {
  PutPrefInt(kWorkspaceSection, "ShowToolBar", toolBar_ ? 1 : 0);
  if (host_.showToolBar) host_.showToolBar(toolBar_);
  PutPrefInt(kWorkspaceSection, "ShowStatusBar", statusBar_ ? 1 : 0);
  if (host_.showStatusBar) host_.showStatusBar(statusBar_);
  PutPrefInt(kWorkspaceSection, "RestoreWindows", restore_ ? 1 : 0);
  PutPrefInt(kWorkspaceSection, "AskSave", askSave_ ? 1 : 0);
  PutPrefInt(kWorkspaceSection, "SaveMRU", saveMru_);
  if (host_.setRecentFilesLimit) host_.setRecentFilesLimit(saveMru_);
}

void TWorkspacePropertyPage::Reset() {
  // The recent-files length stays as applied.
  PutPrefInt(kWorkspaceSection, "ShowToolBar", readToolBar_);
  if (host_.showToolBar) host_.showToolBar(readToolBar_ != 0);
  PutPrefInt(kWorkspaceSection, "ShowStatusBar", readStatusBar_);
  if (host_.showStatusBar) host_.showStatusBar(readStatusBar_ != 0);
  PutPrefInt(kWorkspaceSection, "RestoreWindows", readRestore_);
  PutPrefInt(kWorkspaceSection, "AskSave", readAskSave_);
}

void TWorkspacePropertyPage::SetShowToolBar(bool on) { Set(toolBar_, on); }
void TWorkspacePropertyPage::SetShowStatusBar(bool on) { Set(statusBar_, on); }
void TWorkspacePropertyPage::SetRestoreWindows(bool on) { Set(restore_, on); }
void TWorkspacePropertyPage::SetAskSave(bool on) { Set(askSave_, on); }
void TWorkspacePropertyPage::SetSaveMru(int n) { Set(saveMru_, std::clamp(n, kSaveMruMin, kSaveMruMax)); }

// --- The sheet ---------------------------------------------------------------------------

int& DisplayOptionsLastPage() {
  static int last = 0;
  return last;
}

TDisplayOptionsSheetModel::TDisplayOptionsSheetModel(Medium medium, DisplayOptionsHost host) {
  auto format = std::make_unique<TDisplayFormatPropertyPage>();
  auto flags = std::make_unique<TPacketFlagsPropertyPage>(medium);
  auto columns = std::make_unique<TPacketListColumnsPropertyPage>();
  auto views = std::make_unique<TListViewsPropertyPage>();
  auto workspace = std::make_unique<TWorkspacePropertyPage>(std::move(host));
  format_ = format.get();
  flags_ = flags.get();
  columns_ = columns.get();
  listViews_ = views.get();
  workspace_ = workspace.get();
  pages_.push_back(std::move(format));
  pages_.push_back(std::move(flags));
  pages_.push_back(std::move(columns));
  pages_.push_back(std::move(views));
  pages_.push_back(std::move(workspace));
  shown_.assign(pages_.size(), false);
  for (auto& page : pages_) page->pageChanged = [this] { SetApplyEnabled(true); };
}

int TDisplayOptionsSheetModel::StartPage() const {
  const int last = DisplayOptionsLastPage();
  return last >= 0 && last < PageCount() ? last : 0;
}

void TDisplayOptionsSheetModel::ShowPage(int i) {
  if (i < 0 || i >= PageCount()) return;
  current_ = i;
  if (!shown_[std::size_t(i)]) {
    shown_[std::size_t(i)] = true;
    pages_[std::size_t(i)]->Setup();
  }
}

void TDisplayOptionsSheetModel::Apply() {
  for (int i = 0; i < PageCount(); ++i) {
    if (shown_[std::size_t(i)]) pages_[std::size_t(i)]->Apply();
  }
  SetApplyEnabled(false);
}

void TDisplayOptionsSheetModel::Ok() {
  Apply();
  Closed();
}

void TDisplayOptionsSheetModel::Cancel() {
  for (int i = 0; i < PageCount(); ++i) {
    if (shown_[std::size_t(i)]) pages_[std::size_t(i)]->Reset();
  }
  Closed();
}

void TDisplayOptionsSheetModel::Closed() {
  if (current_ >= 0) DisplayOptionsLastPage() = current_;
}

void TDisplayOptionsSheetModel::SetApplyEnabled(bool on) {
  if (on == applyEnabled_) return;
  applyEnabled_ = on;
  if (applyEnabledChanged) applyEnabledChanged();
}

}  // namespace zx
