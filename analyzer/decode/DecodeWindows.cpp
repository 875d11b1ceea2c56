#include "analyzer/decode/DecodeWindows.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/capture/CaptureViewModel.h"
#include "analyzer/decode/DecodeState.h"
#include "analyzer/decode/DecoderNames.h"
#include "analyzer/decode/PacketList.h"

namespace zx {

namespace {

std::vector<PacketViewModel*>& Views() {
  static std::vector<PacketViewModel*> views;
  return views;
}

}  // namespace

// ---- PktWinModel -----------------------------------------------------------------------------

PktWinModel::PktWinModel() : decoder_(DecoderNamesFor(CurrentEdition()).main) { AddPrefsListener(this); }

PktWinModel::~PktWinModel() { RemovePrefsListener(this); }

void PktWinModel::SetPacket(Packet* packet) {
  // The decode of the old packet goes before the packet it may point into.
  if (packet != owned_.get()) {
    decoded_.reset();
    owned_.reset();
  }
  packet_ = packet;
  Redecode();
}

void PktWinModel::SetPacketRecord(const PacketRecord& record, std::int32_t number) {
  auto packet = std::make_unique<Packet>(record, number, 0, kSummaryNotAsked);
  Packet* raw = packet.get();
  decoded_.reset();
  owned_ = std::move(packet);
  packet_ = raw;
  Redecode();
}

void PktWinModel::SetDecoder(std::string name) {
  decoder_ = std::move(name);
  Redecode();
}

void PktWinModel::Redecode(bool askUnknownTypes) {
  if (packet_ == nullptr) return;
  packet_->Rewind();
  if (askUnknownTypes) DecodeState().queryUnknownTypes = true;
  auto next = std::make_unique<DecodedPacket>(*packet_, decoder_, true, true);
  decoded_ = std::move(next);
  ++decodes_;
  if (decoded) decoded();
}

void PktWinModel::Notify(std::int32_t code, std::intptr_t param) {
  if (code != PrefChangedCode) return;
  const std::string_view name = PrefNameFromParam(param);
  if (name == "EBCDIC" || name == "ShowOffsets" || name == "QueryUnknownTypes") Redecode();
}

// ---- PacketViewModel ---------------------------------------------------------------------------

std::string_view PacketViewModel::DecodedEntry() { return DecoderNamesFor(CurrentEdition()).main; }
std::string_view PacketViewModel::RawEntry() { return DecoderNamesFor(CurrentEdition()).generic; }

PacketViewModel::PacketViewModel(PktList& list, TBroadcaster& captureWindow, PacketViewUi& ui)
    : list_(&list), captureWindow_(&captureWindow), ui_(ui) {
  Views().push_back(this);
  text_.decoded = [this] { UpdateSummaryButton(); };
}

PacketViewModel::~PacketViewModel() {
  std::erase(Views(), this);
  RemovePrefsListener(this);
  if (captureWindow_ != nullptr) captureWindow_->RemoveListener(this);
}

void PacketViewModel::Setup(bool ctrlHeld) {
  const bool raw = GetPrefInt("Decode", "DecodeRaw", 0) != 0;
  SetRawMode(raw != ctrlHeld);
  ApplyDecoder();
  AddPrefsListener(this);
  if (captureWindow_ != nullptr) captureWindow_->AddListener(this);
}

void PacketViewModel::SetRawMode(bool raw) {
  raw_ = raw;
  ui_.SetRawCaption(raw ? "&Decode" : "&Raw");
}

void PacketViewModel::ApplyDecoder() {
  text_.SetDecoder(std::string(raw_ ? RawEntry() : DecodedEntry()));
  UpdateSummaryButton();
}

void PacketViewModel::UpdateSummaryButton() {
  if (const DecodedPacket* decoded = text_.Decoded()) ui_.SetSummary(decoded->Summary(), !decoded->Summary().empty());
}

void PacketViewModel::SummaryPressed() {
  text_.Redecode(true);
  UpdateSummaryButton();
}

void PacketViewModel::ToggleTrace() {
  SetDecodeTrace(!GetDecodeTrace());
  ApplyDecoder();
}

std::string PacketViewModel::Caption() const {
  char text[32];
  std::snprintf(text, sizeof text, "Packet #%lld", static_cast<long long>(row_ + 1));
  return text;
}

void PacketViewModel::ShowPacket(std::int64_t row) {
  if (list_ == nullptr) return;
  const std::uint32_t rows = list_->RowCount();
  if (rows == 0) return;
  row = std::clamp<std::int64_t>(row, 0, rows - 1);
  if (row != row_) {
    row_ = row;
    if (const PacketRecord* record = list_->GetRowPacket(static_cast<std::uint32_t>(row))) {
      text_.SetPacketRecord(*record, static_cast<std::int32_t>(row));
    }
    ui_.SetCaption(Caption());
  }
  UpdateSummaryButton();
}

std::optional<std::uint32_t> PacketViewModel::SelectedAfter(std::uint32_t row) const {
  for (const RowRange& r : list_->Ranges()) {
    if (r.last > static_cast<int>(row)) return static_cast<std::uint32_t>(std::max(r.first, static_cast<int>(row) + 1));
  }
  return std::nullopt;
}

std::optional<std::uint32_t> PacketViewModel::SelectedBefore(std::uint32_t row) const {
  const std::vector<RowRange>& ranges = list_->Ranges();
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
    if (it->first < static_cast<int>(row)) return static_cast<std::uint32_t>(std::min(it->last, static_cast<int>(row) - 1));
  }
  return std::nullopt;
}

void PacketViewModel::Step(int direction, bool ctrl) {
  if (list_ == nullptr) return;
  if (ctrl) {
    if (row_ < 0) return;
    const auto row = static_cast<std::uint32_t>(row_);
    if (const auto target = direction > 0 ? SelectedAfter(row) : SelectedBefore(row)) ShowPacket(*target);
    return;
  }
  ShowPacket(row_ + direction);
  if (row_ < 0) return;
  const int shown = static_cast<int>(row_);
  list_->SelectRanges({{shown, shown}});
  list_->SetCaretRow(shown);
  list_->SelectionChanged();
}

void PacketViewModel::Next(bool ctrl) { Step(1, ctrl); }
void PacketViewModel::Prev(bool ctrl) { Step(-1, ctrl); }

void PacketViewModel::GoToNextSelected(bool shift) { Step(shift ? -1 : 1, true); }

std::uint32_t PacketViewModel::GotoProposal() const {
  if (list_ != nullptr && !list_->Ranges().empty()) return static_cast<std::uint32_t>(list_->Ranges().front().first);
  return 1;
}

std::optional<std::uint32_t> PacketViewModel::GotoEntry(std::string_view text) const {
  if (list_ == nullptr) return std::nullopt;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty() || text.size() > 31) return std::nullopt;
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  if (value < 1 || value > list_->RowCount()) return std::nullopt;
  return static_cast<std::uint32_t>(value - 1);
}

void PacketViewModel::Close() {
  if (closing_) return;
  closing_ = true;
  ui_.CloseView();
}

void PacketViewModel::Notify(std::int32_t code, std::intptr_t param) {
  if (code == ListUpdatedCode) {
    if (list_ != nullptr && row_ >= static_cast<std::int64_t>(list_->RowCount())) Close();
  } else if (code == BroadcasterGoneCode) {
    if (reinterpret_cast<TBroadcaster*>(param) == captureWindow_) {
      // The capture window and its list are going: nothing of theirs may be used again.
      captureWindow_ = nullptr;
      list_ = nullptr;
      Close();
    }
  } else if (code == PrefChangedCode && PrefNameFromParam(param) == "DecodeRaw") {
    SetRawMode(GetPrefInt("Decode", "DecodeRaw", 0) != 0);
    ApplyDecoder();
  }
}

PacketViewModel* FindPacketView(std::int64_t row) {
  for (PacketViewModel* view : Views()) {
    if (view->Row() == row) return view;
  }
  return nullptr;
}

const std::vector<PacketViewModel*>& OpenPacketViews() { return Views(); }

// ---- DecoderChoice ------------------------------------------------------------------------------

DecoderChoice::DecoderChoice(std::vector<std::string> candidates, int preselected)
    : candidates_(std::move(candidates)) {
  Select(preselected);
}

std::optional<int> DecoderChoice::Answer(bool used) const {
  if (!used || selected_ < 0) return std::nullopt;
  return selected_;
}

}  // namespace zx
