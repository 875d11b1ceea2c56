#include "analyzer/base/Commands.h"

#include <utility>

namespace zx {

void CommandTable::Add(int id, Handler handler, Enabler enabler) {
  entries_[id] = Entry{std::move(handler), std::move(enabler)};
}

void CommandTable::AddRange(int first, int last, Handler handler, Enabler enabler) {
  for (int id = first; id <= last; ++id) entries_[id] = Entry{handler, enabler};
}

void CommandTable::Remove(int id) { entries_.erase(id); }

bool CommandTable::Has(int id) const { return entries_.count(id) != 0; }

bool CommandTable::DoCommand(int id) {
  auto it = entries_.find(id);
  if (it == entries_.end() || !it->second.handler) return false;
  if (it->second.enabler) {
    CommandState state;
    state.enabled = true;
    it->second.enabler(id, state);
    if (!state.enabled) return true;  // a disabled command is swallowed, as a greyed item is
  }
  // Copy: the handler may change the table (remove or replace its own entry).
  Handler handler = it->second.handler;
  handler(id);
  return true;
}

bool CommandTable::QueryCommand(int id, CommandState& state) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return false;
  state.enabled = static_cast<bool>(it->second.handler);
  if (it->second.enabler) it->second.enabler(id, state);
  return true;
}

bool RouteCommand(std::span<CommandTarget* const> chain, int id) {
  for (CommandTarget* target : chain) {
    if (target != nullptr && target->DoCommand(id)) return true;
  }
  return false;
}

CommandState QueryRoute(std::span<CommandTarget* const> chain, int id) {
  for (CommandTarget* target : chain) {
    CommandState state;
    if (target != nullptr && target->QueryCommand(id, state)) return state;
  }
  return CommandState{};
}

}  // namespace zx
