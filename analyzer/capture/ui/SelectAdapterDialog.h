#pragma once
// The "Select Adapter" dialog: the adapters of the adapter list, one per row under the column
// "Adapter", and for the highlighted one its current address and link speed. When the dialog
// opens it asks the driver about every adapter not yet probed (medium, link speed, address: the
// probe), on a thread of its own so that a driver slow to answer never holds the window; one that
// cannot be probed shows "Not available until selected" and is asked again when highlighted.
// A row is marked as of another medium only once the driver has answered for it (the system's
// link type alone can be wrong: a Token Ring adapter the driver serves may look like Ethernet to
// the system); with no adapter in use, the first one the edition can use is preselected, also
// when the answers show it only later, until the user picks a row. OK with an adapter whose name
// says it is a dial-up adapter asks first. The dialog only returns the choice; the capture
// document rebuilds its board on it.
#include <QDialog>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyzer/capture/AdapterList.h"

class QLabel;
class QTreeWidget;

namespace zx {

inline constexpr std::string_view kNotAvailableUntilSelected = "Not available until selected";
inline constexpr std::string_view kDialupQuestion =
    "You must install the protocol driver in the Network\r\nControl Panel to capture with the Dialup "
    "Adapter.\r\n\r\nAre you sure you want to continue?";

// The address and link-speed texts of an adapter: "%2.2x:…" of its address (empty when the
// address cannot be read) and "%3.f Mbps" of its link speed (units of 100 bit/s); both "Not
// available until selected" when it has not been probed.
std::pair<std::string, std::string> AdapterPropertyTexts(const TAdapterInfo& adapter);
std::pair<std::string, std::string> AdapterPropertyTexts(bool probed, const std::optional<StationAddress>& address,
                                                         std::uint32_t linkSpeed);
// Whether OK must ask first: the name contains "Dialup" or "Dial-up" (exact case).
bool IsDialupAdapterName(std::string_view name);
// Whether the adapter's medium is known and is not the edition's: it is listed, marked.
bool IsOtherMediumAdapter(const TAdapterInfo& adapter);
// The adapter's row: its name, with " (not Ethernet)" or " (not Token Ring)" when it is of
// another medium.
std::string AdapterRowText(const TAdapterInfo& adapter);
// The row preselected when no adapter is in use: the first the edition can use, else 0.
int DefaultAdapterRow(const AdapterList& adapters);

class TSelectAdapterDialog : public QDialog {
 public:
  // `current` -1: the first adapter is preselected.
  TSelectAdapterDialog(QWidget* parent, AdapterList& adapters, int current);

  // After OK: the selected row (-1 when none).
  int CurrentIndex() const { return current_; }
  QTreeWidget* List() const { return list_; }
  QString AddressText() const;
  QString SpeedText() const;

  ~TSelectAdapterDialog() override;

  // OK: asks about a dial-up adapter (No keeps the dialog open), then closes with the choice.
  void CmOk();
  // Whether an answer of the driver is still awaited.
  bool Asking() const;

 private:
  struct Asker;
  // The highlighted row: asks again about an adapter not yet probed, shows its properties.
  void ShowAdapterInfo(int index);
  void ShowProperties(int index);
  void ShowRow(int index);
  int SelectedRow() const;
  // Asks the driver about the adapters of `rows` (copies of them) off the window's thread.
  void AskDriver(const std::vector<int>& rows);
  // The answer about the adapter of `row`: the copy the driver was asked with.
  void Answered(int row, const TAdapterInfo& asked);
  void SelectRow(int row);

  AdapterList& adapters_;
  int current_;
  bool preselect_;             // no adapter in use: the first usable one is picked
  bool userChose_ = false;     // the user moved the highlight
  bool selecting_ = false;     // the dialog moves it itself
  std::vector<bool> answered_; // per row: the driver answered (or could not be asked)
  std::vector<bool> inFlight_; // per row: a question is on its way
  std::shared_ptr<Asker> asker_;
  QTreeWidget* list_ = nullptr;
  QLabel* address_ = nullptr;
  QLabel* speed_ = nullptr;
};

}  // namespace zx
