#pragma once
// The logic of the decode windows:
//
// - PktWinModel: the decode text of one packet. It decodes its packet from a named entry
//   decoder into rich text (prologue and epilogue included) whenever the packet, the decoder or
//   one of the decode settings EBCDIC, ShowOffsets and QueryUnknownTypes changes, and remembers
//   the first line the user scrolled to, so that stepping from packet to packet keeps the same
//   part of the text in view. A packet given by SetPacket stays the caller's; one made by
//   SetPacketRecord is the window's until the next packet or the end.
// - PacketViewModel: the single-packet window over one row of a packet list: next and previous
//   row (or, with Ctrl, the next and previous selected row), go to a row, the raw and decoded
//   views (DecodeRaw, inverted when Ctrl is held as the window opens), the summary button that
//   decodes again asking about unknown types, decode tracing, and closing itself when its row
//   is gone. Every open one is in a process-wide list (FindPacketView).
// - DecoderChoice: the "Select Decoder" list: the candidates, the item selected, the answer.
//
// No Qt here; the windows in ui/ paint these and route their commands to them. Window thread
// only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/base/Broadcaster.h"
#include "analyzer/capture/Packet.h"
#include "analyzer/decode/DecodedPacket.h"

namespace zx {

class PktList;

class PktWinModel : public TListener {
 public:
  // Decoder: the edition's main entry decoder; no packet. Listens to the preferences.
  PktWinModel();
  ~PktWinModel() override;
  PktWinModel(const PktWinModel&) = delete;
  PktWinModel& operator=(const PktWinModel&) = delete;

  // Takes `packet` without owning it (null: none) and decodes.
  void SetPacket(Packet* packet);
  // Makes a Packet over `record` with that number (filter result 0, summary word not asked),
  // owns it, and decodes.
  void SetPacketRecord(const PacketRecord& record, std::int32_t number);
  // Stores the entry decoder and decodes.
  void SetDecoder(std::string name);
  // Decodes again (nothing without a packet). With `askUnknownTypes` the decode may ask which
  // decoder to use even when the preference says not to.
  void Redecode(bool askUnknownTypes = false);

  const std::string& DecoderName() const { return decoder_; }
  Packet* CurrentPacket() const { return packet_; }
  bool OwnsPacket() const { return static_cast<bool>(owned_); }
  // The latest decode; null before the first.
  const DecodedPacket* Decoded() const { return decoded_.get(); }
  int DecodeCount() const { return decodes_; }

  // The first line to show after a decode; the window sets it when the user scrolls.
  int TopLine() const { return topLine_; }
  void SetTopLine(int line) { topLine_ = line < 0 ? 0 : line; }

  void Notify(std::int32_t code, std::intptr_t param) override;

  // Told after each decode.
  std::function<void()> decoded;

 private:
  std::string decoder_;
  Packet* packet_ = nullptr;
  std::unique_ptr<Packet> owned_;
  std::unique_ptr<DecodedPacket> decoded_;
  int topLine_ = 0;
  int decodes_ = 0;
};

// What the packet view's model asks of its window.
class PacketViewUi {
 public:
  virtual ~PacketViewUi() = default;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void SetRawCaption(const std::string& caption) = 0;
  virtual void SetSummary(const std::string& text, bool enabled) = 0;
  // The window closes (its row is gone, or its list).
  virtual void CloseView() = 0;
};

class PacketViewModel : public TListener {
 public:
  // Entry decoders of the two views, by edition.
  static std::string_view DecodedEntry();
  static std::string_view RawEntry();

  // `list` is the capture window's packet list; `captureWindow` the broadcaster that announces
  // its rows (ListUpdatedCode). Joins the open views.
  PacketViewModel(PktList& list, TBroadcaster& captureWindow, PacketViewUi& ui);
  ~PacketViewModel() override;
  PacketViewModel(const PacketViewModel&) = delete;
  PacketViewModel& operator=(const PacketViewModel&) = delete;

  // The raw view from Decode/DecodeRaw, inverted with `ctrlHeld`; then the entry decoder.
  void Setup(bool ctrlHeld);

  // Shows `row`, clamped to the list's rows (nothing without rows); decodes only when it
  // differs from the row shown.
  void ShowPacket(std::int64_t row);
  // "&Next"/"&Prev": without Ctrl the neighbouring row, which then becomes the list's only
  // selection; with Ctrl the next (previous) selected row, the selection left alone.
  void Next(bool ctrl);
  void Prev(bool ctrl);
  // "G&o To Next Selected": the first selected row after the shown one, with Shift the last
  // before it; nothing when there is none.
  void GoToNextSelected(bool shift);
  // The row the go-to dialog proposes: the first selected row, else 1.
  std::uint32_t GotoProposal() const;
  // The row an entry of the go-to dialog names (decimal 1 to the row count, less 1); none when
  // the entry is not such a number.
  std::optional<std::uint32_t> GotoEntry(std::string_view text) const;

  void SetRawMode(bool raw);
  // Gives the decode window the current view's entry decoder and updates the summary button.
  void ApplyDecoder();
  // The summary button: decode again, asking about unknown types.
  void SummaryPressed();
  // Decode tracing on or off (Ctrl+F12).
  void ToggleTrace();
  void UpdateSummaryButton();

  std::int64_t Row() const { return row_; }
  bool Raw() const { return raw_; }
  PktWinModel& DecodeWindow() { return text_; }
  PktList* List() const { return list_; }
  // "Packet #n" of the row shown.
  std::string Caption() const;

  void Notify(std::int32_t code, std::intptr_t param) override;

 private:
  std::optional<std::uint32_t> SelectedAfter(std::uint32_t row) const;
  std::optional<std::uint32_t> SelectedBefore(std::uint32_t row) const;
  void Step(int direction, bool ctrl);
  void Close();

  PktList* list_;
  TBroadcaster* captureWindow_;
  PacketViewUi& ui_;
  PktWinModel text_;
  std::int64_t row_ = -1;
  bool raw_ = false;
  bool closing_ = false;
};

// The first open packet view that shows `row`; null when none does.
PacketViewModel* FindPacketView(std::int64_t row);
// The open packet views, oldest first.
const std::vector<PacketViewModel*>& OpenPacketViews();

// The "Select Decoder" list.
class DecoderChoice {
 public:
  // `preselected` (0-based) outside the list selects nothing.
  DecoderChoice(std::vector<std::string> candidates, int preselected);
  const std::vector<std::string>& Candidates() const { return candidates_; }
  int Selected() const { return selected_; }
  void Select(int item) { selected_ = item >= 0 && static_cast<std::size_t>(item) < candidates_.size() ? item : -1; }
  // "&Use Decoder" needs a selected item.
  bool CanUse() const { return selected_ >= 0; }
  // The answer: the selected item after "&Use Decoder" (`used`), else none.
  std::optional<int> Answer(bool used) const;

 private:
  std::vector<std::string> candidates_;
  int selected_ = -1;
};

}  // namespace zx
