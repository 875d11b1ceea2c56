#pragma once
// Command routing: every menu item, accelerator and tool-bar button sends a numeric command id.
// A window, the main frame or the application object answers it through a CommandTarget: it
// either runs the command (DoCommand) or tells how the command looks right now (QueryCommand:
// enabled, checked, the menu text). The Qt layer builds the chain from the focused window up to
// the frame and ends it with the application; logic code and tests route through the same chain
// without a display.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace zx {

// How a command looks at the moment. `checked` and `text` stay empty when the enabler leaves them
// alone (the item keeps its text and shows no check mark).
struct CommandState {
  bool enabled = false;
  std::optional<bool> checked;
  std::optional<std::string> text;
};

class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  // Runs `id` when this target handles it; true when it did.
  virtual bool DoCommand(int id) = 0;
  // Fills `state` when this target has a handler or an enabler for `id`; true when it did.
  virtual bool QueryCommand(int id, CommandState& state) = 0;
};

// A target built from a table: id → handler and optional enabler. A handler without an enabler
// is always enabled; an enabler without a handler (Add with an empty handler) only shapes the
// item (a disabled placeholder).
class CommandTable : public CommandTarget {
 public:
  using Handler = std::function<void(int id)>;
  using Enabler = std::function<void(int id, CommandState&)>;

  void Add(int id, Handler handler, Enabler enabler = {});
  void AddRange(int first, int last, Handler handler, Enabler enabler = {});
  void Remove(int id);
  bool Has(int id) const;

  bool DoCommand(int id) override;
  bool QueryCommand(int id, CommandState& state) override;

 private:
  struct Entry {
    Handler handler;
    Enabler enabler;
  };
  std::map<int, Entry> entries_;
};

// Runs `id` on the first target of the chain that handles it; false when none did.
bool RouteCommand(std::span<CommandTarget* const> chain, int id);
// The state the first target that knows `id` gives; disabled when no target knows it.
CommandState QueryRoute(std::span<CommandTarget* const> chain, int id);

}  // namespace zx
