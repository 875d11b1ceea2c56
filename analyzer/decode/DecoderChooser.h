#pragma once
// The "Select Decoder" question of the decoder choice: the candidate decoders of a string table
// are offered to the user, who picks one or cancels. The decode engine asks through this
// interface; the program installs the dialog, tests install a fake. With none installed the
// engine never asks and applies remembered choices only.
#include <optional>
#include <string>
#include <vector>

namespace zx {

class DecoderChooser {
 public:
  virtual ~DecoderChooser() = default;
  // Shows the caption "Select Decoder" over `candidates` in their order, with the item
  // `preselected` (0-based; -1 for none) selected. The chosen item (0-based), or nullopt for
  // Cancel, a closed window or no item selected.
  virtual std::optional<int> Choose(const std::vector<std::string>& candidates, int preselected) = 0;
};

// Installs the chooser (null: none). The caller keeps ownership.
void SetDecoderChooser(DecoderChooser* chooser);
DecoderChooser* CurrentDecoderChooser();

}  // namespace zx
