#pragma once
// What the packet list, the statistics windows and the capture window ask of the filter windows
// (analyzer/filters/ui fills it: InstallFilterWindows). An empty entry is a window the program
// does not have: the command that needs it is then not offered.
#include <cstdint>
#include <functional>
#include <span>

#include "analyzer/base/TaxonId.h"

namespace zx {

class Filter;

struct FilterWindowHooks {
  // The filter editor over a new filter; true on OK (the caller then adds the filter).
  std::function<bool(Filter& filter)> editFilter;
  // The protocol descriptions of packets: their protocol ids and list rows.
  std::function<void(std::span<const TaxonId> protocols, std::span<const std::uint32_t> rows)> protocolInfoDialog;
  // Edit > Select: opens the select window or brings it to the front.
  std::function<void()> showSelectWindow;
};

// The process's one set.
FilterWindowHooks& FilterWindows();

}  // namespace zx
