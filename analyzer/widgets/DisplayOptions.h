#pragma once
// The logic of the "Display Options" sheet: five pages (Format, Packet Flags, Packet List, List
// Views, Workspace), each reading its values from the preferences when it is first shown and
// writing them on Apply or OK; Cancel writes back what the shown pages read, so an applied change
// is undone everywhere (the recent-files length excepted). Every write broadcasts, so every open
// list follows at once. A page never shown is neither applied nor reset.
//
// The window (ui/DisplayOptionsSheet) only shows the page models and passes the user's changes
// to their setters; each setter marks the page changed, which enables Apply. Reading a page at
// its first showing marks nothing.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/widgets/PacketColumns.h"

namespace zx {

// What the Workspace page changes outside the preferences.
struct DisplayOptionsHost {
  std::function<void(bool shown)> showToolBar;
  std::function<void(bool shown)> showStatusBar;
  std::function<void(int limit)> setRecentFilesLimit;
};

class TDisplayOptionsPage {
 public:
  virtual ~TDisplayOptionsPage() = default;
  virtual std::string_view Title() const = 0;
  // Reads the values (first showing); keeps what was read for Reset.
  virtual void Setup() = 0;
  virtual void Apply() = 0;
  virtual void Reset() = 0;

  // Told when the user changed a control (enables Apply).
  std::function<void()> pageChanged;

 protected:
  void Changed() {
    if (pageChanged) pageChanged();
  }
  // A control changed one value of the page.
  template <class T>
  void Set(T& field, T value) {
    field = value;
    Changed();
  }
};

// --- Format ------------------------------------------------------------------------------

inline constexpr std::array<std::string_view, 3> kTimeStampFormatItems = {"Absolute", "Session", "Relative"};
inline constexpr std::array<std::string_view, 2> kTimeStampPrecisionItems = {"Milliseconds", "Microseconds"};
inline constexpr std::array<std::string_view, 7> kColorFormatItems = {
    "Source", "Destination", "Protocol", "Filter", "Trigger & Error", "Independent", "None"};

class TDisplayFormatPropertyPage : public TDisplayOptionsPage {
 public:
  std::string_view Title() const override { return "Format"; }
  void Setup() override;
  void Apply() override;
  void Reset() override;

  bool NameTable() const { return nameTable_; }
  bool LogicalAddress() const { return logical_; }
  // The drop-downs' selections; -1 when the stored value is not one of the items.
  int TimeStampFormat() const { return timeStampFormat_; }
  int TimeStampPrecision() const { return timeStampPrecision_; }
  int ColorFormat() const { return colorFormat_; }

  void SetNameTable(bool on);
  void SetLogicalAddress(bool on);
  void SetTimeStampFormat(int index);
  void SetTimeStampPrecision(int index);
  void SetColorFormat(int index);

 private:
  bool nameTable_ = false, logical_ = false;
  int timeStampFormat_ = -1, timeStampPrecision_ = -1, colorFormat_ = -1;
  int readNodeFormat_ = 3, readTimeStampFormat_ = 0, readTimeStampPrecision_ = 1, readColorFormat_ = 0;
};

// --- Packet Flags ------------------------------------------------------------------------

struct PacketFlagField {
  std::string_view label;
};
// The edition's flag fields and default text: five for Ethernet ("*CFRT"), three for Token Ring
// ("*ST").
std::vector<PacketFlagField> PacketFlagFields(Medium medium);
std::string_view DefaultPacketFlags(Medium medium);

class TPacketFlagsPropertyPage : public TDisplayOptionsPage {
 public:
  explicit TPacketFlagsPropertyPage(Medium medium) : medium_(medium) {}
  std::string_view Title() const override { return "Packet Flags"; }
  void Setup() override;
  void Apply() override;
  void Reset() override;

  Medium EditionMedium() const { return medium_; }
  int FieldCount() const { return int(fields_.size()); }
  const std::string& Field(int i) const { return fields_[std::size_t(i)]; }
  std::string_view Label(int i) const;
  void SetField(int i, std::string text);
  // The text Apply writes: the first character of each field, ending at the first empty one.
  std::string Composed() const;

 private:
  Medium medium_;
  std::vector<std::string> fields_;
  std::string read_;
};

// --- Packet List -------------------------------------------------------------------------

class TPacketListColumnsPropertyPage : public TDisplayOptionsPage {
 public:
  TPacketListColumnsPropertyPage();
  std::string_view Title() const override { return "Packet List"; }
  void Setup() override;
  void Apply() override;
  void Reset() override;

  // The list over the working copy.
  TPacketColumnListModel& List() { return list_; }
  const PacketColumnArray& Working() const { return working_; }

 private:
  PacketColumnArray saved_{};
  PacketColumnArray working_{};
  TPacketColumnListModel list_;
};

// --- List Views --------------------------------------------------------------------------

inline constexpr int kStripeWidthMin = 1, kStripeWidthMax = 10;

class TListViewsPropertyPage : public TDisplayOptionsPage {
 public:
  std::string_view Title() const override { return "List Views"; }
  void Setup() override;
  void Apply() override;
  void Reset() override;

  bool ShowStripes() const { return showStripes_; }
  int StripeWidth() const { return stripeWidth_; }
  ColorRef StripedColor() const { return striped_; }
  ColorRef UnstripedColor() const { return unstriped_; }
  bool ShowGridLines() const { return gridLines_; }
  ColorRef GridColor() const { return grid_; }

  void SetShowStripes(bool on);
  // Kept within 1-10.
  void SetStripeWidth(int rows);
  void SetStripedColor(ColorRef c);
  void SetUnstripedColor(ColorRef c);
  void SetShowGridLines(bool on);
  void SetGridColor(ColorRef c);

 private:
  bool showStripes_ = false, gridLines_ = true;
  int stripeWidth_ = 1;
  ColorRef striped_ = 0xC0C0C0, unstriped_ = 0xFFFFFF, grid_ = 0x808080;
  int readShowStripes_ = 0, readStripeWidth_ = 1, readShowGrid_ = 1;
  ColorRef readStriped_ = 0xC0C0C0, readUnstriped_ = 0xFFFFFF, readGrid_ = 0x808080;
};

// --- Workspace ---------------------------------------------------------------------------

inline constexpr std::string_view kWorkspaceSection = "Workspace";
inline constexpr int kSaveMruMin = 1, kSaveMruMax = 10;
// Workspace "AskSave": captured packets never saved are asked about before they go. On unless
// the user switches it off: without the question they would be lost without a word.
inline constexpr int kAskSaveDefault = 1;
bool AskBeforeDiscardingPackets();

class TWorkspacePropertyPage : public TDisplayOptionsPage {
 public:
  explicit TWorkspacePropertyPage(DisplayOptionsHost host) : host_(std::move(host)) {}
  std::string_view Title() const override { return "Workspace"; }
  void Setup() override;
  void Apply() override;
  void Reset() override;

  bool ShowToolBar() const { return toolBar_; }
  bool ShowStatusBar() const { return statusBar_; }
  bool RestoreWindows() const { return restore_; }
  bool AskSave() const { return askSave_; }
  int SaveMru() const { return saveMru_; }

  void SetShowToolBar(bool on);
  void SetShowStatusBar(bool on);
  void SetRestoreWindows(bool on);
  void SetAskSave(bool on);
  // Kept within 1-10.
  void SetSaveMru(int n);

 private:
  DisplayOptionsHost host_;
  bool toolBar_ = true, statusBar_ = true, restore_ = true, askSave_ = kAskSaveDefault != 0;
  int saveMru_ = 5;
  int readToolBar_ = 1, readStatusBar_ = 1, readRestore_ = 1, readAskSave_ = kAskSaveDefault;
};

// --- The sheet ---------------------------------------------------------------------------

// The page that was active when the sheet last closed, 0 at program start; never stored.
int& DisplayOptionsLastPage();

class TDisplayOptionsSheetModel {
 public:
  TDisplayOptionsSheetModel(Medium medium, DisplayOptionsHost host);

  int PageCount() const { return int(pages_.size()); }
  TDisplayOptionsPage& Page(int i) { return *pages_[std::size_t(i)]; }
  TDisplayFormatPropertyPage& Format() { return *format_; }
  TPacketFlagsPropertyPage& Flags() { return *flags_; }
  TPacketListColumnsPropertyPage& Columns() { return *columns_; }
  TListViewsPropertyPage& ListViews() { return *listViews_; }
  TWorkspacePropertyPage& Workspace() { return *workspace_; }

  // The page the sheet opens on (the last one of this run).
  int StartPage() const;
  // Page `i` becomes the active one; its first showing reads its values.
  void ShowPage(int i);
  int CurrentPage() const { return current_; }
  bool WasShown(int i) const { return shown_[std::size_t(i)]; }

  bool ApplyEnabled() const { return applyEnabled_; }
  // The Apply button: every shown page writes its values.
  void Apply();
  // OK: Apply, then the sheet closes.
  void Ok();
  // Cancel: every shown page writes back what it read; then the sheet closes.
  void Cancel();
  // The sheet closes: the active page is remembered for the next opening.
  void Closed();

  std::function<void()> applyEnabledChanged;

 private:
  void SetApplyEnabled(bool on);

  std::vector<std::unique_ptr<TDisplayOptionsPage>> pages_;
  TDisplayFormatPropertyPage* format_;
  TPacketFlagsPropertyPage* flags_;
  TPacketListColumnsPropertyPage* columns_;
  TListViewsPropertyPage* listViews_;
  TWorkspacePropertyPage* workspace_;
  std::vector<bool> shown_;
  int current_ = -1;
  bool applyEnabled_ = false;
};

}  // namespace zx
