#include "linkbench/PortDescriptionsModel.h"

#include <algorithm>

#include "linkbench/Preferences.h"
#include "linkbench/ToolTest.h"
#include "linkbench/ToolViews.h"
#include "platform/MessageBox.h"

namespace zwl {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  return true;
}

bool LessNoCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

constexpr std::string_view kProgramName = "ZWLinkbench";

}  // namespace

std::optional<FieldProblem> ValidatePortEntry(const PortEntry& entry, int* port) {
  const auto value = ParseRangedInteger(entry.portText, 1, 65535);
  if (!value) return FieldProblem{RangeMessage(1, 65535), 1018};
  if (entry.shortDescription.empty()) return FieldProblem{"Please enter a short description.", 1019};
  if (entry.longDescription.empty()) return FieldProblem{"Please enter a long description.", 1020};
  if (port) *port = static_cast<int>(*value);
  return std::nullopt;
}

CPortDescriptionsModel::CPortDescriptionsModel(CPortDescriptionTable& table, std::filesystem::path file)
    : table_(table), file_(std::move(file)) {}

bool CPortDescriptionsModel::SaveChanges(zw::MessageSink& messages) {
  std::string error;
  if (table_.SaveIfChanged(file_, &error)) return true;
  messages.Show("The port descriptions could not be saved:\r\n" + error +
                    "\r\nThe file keeps its previous contents; your changes are kept and will be saved with the "
                    "next change or at exit.",
                "Internet Port Descriptions", zw::mb::Ok | zw::mb::IconStop);
  return false;
}

void CPortDescriptionsModel::Refill() {
  rows_ = table_.Records();
  selected_ = -1;
  top_ = 0;
}

void CPortDescriptionsModel::OnInitDialog(zw::MessageSink& messages) {
  Refill();
  if (rows_.empty())
    messages.Show("Unable to find and load port descriptions", "Setup Error", zw::mb::Ok | zw::mb::IconInformation);
}

void CPortDescriptionsModel::Select(int row) { selected_ = (row >= 0 && row < RowCount()) ? row : -1; }

void CPortDescriptionsModel::SortByColumn(int column) {
  const CPortDescription* selected = selected_ >= 0 ? rows_[static_cast<std::size_t>(selected_)] : nullptr;
  auto less = [column](const CPortDescription* a, const CPortDescription* b) {
    switch (column) {
      case 0: return a->Port16() < b->Port16();
      case 1: return LessNoCase(a->shortName, b->shortName);
      default: return LessNoCase(a->description, b->description);
    }
  };
  std::stable_sort(rows_.begin(), rows_.end(), less);
  if (selected) selected_ = static_cast<int>(std::find(rows_.begin(), rows_.end(), selected) - rows_.begin());
}

CPortDescriptionsModel::KeyAction CPortDescriptionsModel::OnKeyDown(Key key, char ch, bool shift) {
  switch (key) {
    case Key::Enter: return KeyAction::Ok;
    case Key::Escape: return KeyAction::Cancel;
    case Key::Navigation: return KeyAction::Default;
    case Key::Backspace:
    case Key::Delete:
      if (!typed_.empty()) typed_.pop_back();
      break;
    case Key::Character: {
      const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
      const bool other = (ch >= '0' && ch <= '9') || ch == ' ' || ch == '-';
      if (letter) typed_ += shift ? static_cast<char>(ch - (ch >= 'a' ? 'a' - 'A' : 0)) : Lower(ch);
      else if (other) typed_ += ch;
      break;
    }
    case Key::Other: break;
  }
  timerArmed_ = !typed_.empty();
  Search();
  return KeyAction::Consumed;
}

void CPortDescriptionsModel::OnSearchTimer() {
  typed_.clear();
  timerArmed_ = false;
}

int CPortDescriptionsModel::Search() {
  const int count = RowCount();
  if (count == 0 || typed_.empty()) return -1;
  const int start = (top_ >= 0 && top_ < count) ? top_ : 0;
  for (int i = 0; i < count; ++i) {
    const int row = (start + i) % count;
    const CPortDescription* r = rows_[static_cast<std::size_t>(row)];
    if (StartsWithNoCase(std::to_string(r->Port16()), typed_) || StartsWithNoCase(r->shortName, typed_) ||
        StartsWithNoCase(r->description, typed_)) {
      selected_ = row;
      return row;
    }
  }
  return -1;
}

CPortDescription* CPortDescriptionsModel::Add(int port, int protocol, std::string_view shortName,
                                              std::string_view description) {
  CPortDescription* record = table_.AddRecord(port, protocol, shortName, description);
  table_.SetChanged(true);
  rows_.insert(rows_.begin(), record);
  selected_ = 0;
  top_ = 0;
  return record;
}

bool CPortDescriptionsModel::EditSelected(int port, int protocol, std::string_view shortName,
                                          std::string_view description) {
  if (selected_ < 0) return false;
  table_.Update(*rows_[static_cast<std::size_t>(selected_)], port, protocol, shortName, description);
  return true;
}

bool CPortDescriptionsModel::RemoveSelected() {
  if (selected_ < 0) return false;
  CPortDescription* record = rows_[static_cast<std::size_t>(selected_)];
  if (chosen_ == record) chosen_ = nullptr;
  rows_.erase(rows_.begin() + selected_);
  table_.Remove(record);
  selected_ = -1;
  return true;
}

void CPortDescriptionsModel::OnOk() {
  chosen_ = nullptr;
  if (selected_ < 0) return;
  chosen_ = rows_[static_cast<std::size_t>(selected_)];
  if (requester_) {
    CommandTarget* requester = requester_;
    requester_ = nullptr;
    requester->PostCommand(kCmdServiceScanChoice);
  }
}

bool CPortDescriptionsModel::ConfirmDownload(zw::MessageSink& messages) {
  return messages.Show("This will download the latest port descriptions from the World Wide Web. This operation "
                       "may take a while.  Do you wish to continue?",
                       kProgramName, zw::mb::YesNo | zw::mb::IconQuestion) == zw::idb::Yes;
}

bool CPortDescriptionsModel::ApplyDownload(const PortListDownloadResult& download, zw::MessageSink& messages) {
  using Status = PortListDownloadResult::Status;
  if (download.status == Status::Cancelled) return false;
  if (download.status != Status::Ok) {
    messages.Show(download.message, kProgramName, zw::mb::Ok | zw::mb::IconStop);
    return false;
  }
  CPortDescriptionTable fetched;
  fetched.ImportPortNumbers(download.data);
  if (fetched.Count() == 0) {
    messages.Show("An error occurred while processing port descriptions!", kProgramName,
                  zw::mb::Ok | zw::mb::IconStop);
    return false;
  }
  chosen_ = nullptr;
  table_.ReplaceWith(fetched);  // the old records go with `fetched`
  Refill();
  return true;
}

}  // namespace zwl
