#pragma once
// What an installer registered (commands, hooks, windows), undone in reverse order when the
// registration goes: each ui module's installer returns one, and the program's start-up keeps
// them in the order it made them, so the last installed is the first removed.
#include <functional>
#include <utility>
#include <vector>

namespace zx {

class Registration {
 public:
  Registration() = default;
  Registration(Registration&& other) noexcept : undo_(std::exchange(other.undo_, {})) {}
  Registration& operator=(Registration&& other) noexcept {
    if (this != &other) {
      Undo();
      undo_ = std::exchange(other.undo_, {});
    }
    return *this;
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() { Undo(); }

  // Adds a step to undo; steps are undone in the reverse order of their adding.
  void OnUndo(std::function<void()> undo) { undo_.push_back(std::move(undo)); }
  // Undoes every step, the last added first; afterwards the registration is empty.
  void Undo() {
    while (!undo_.empty()) {
      std::function<void()> step = std::move(undo_.back());
      undo_.pop_back();
      if (step) step();
    }
  }

 private:
  std::vector<std::function<void()>> undo_;
};

}  // namespace zx
