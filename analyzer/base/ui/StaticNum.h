#pragma once
// TStaticNum: a label that shows one number, an unsigned integer or a floating-point value,
// with an optional printf-style format (otherwise the locale's number format: digit grouping
// for integers, 3 decimals for doubles). Any number of changes between two paints costs one
// repaint request. The alignment follows the label's (right, else centred, else left), always
// vertically centred on one line.

#include <cstdint>
#include <optional>
#include <string>

#include <QLabel>

namespace zx {

class TStaticNum : public QLabel {
 public:
  explicit TStaticNum(QWidget* parent, std::optional<std::string> format = {});

  void SetValue(std::uint32_t v);
  void SetDouble(double v);
  // Copy the stored value when `out` is not null.
  void GetValue(std::uint32_t* out) const;
  void GetDouble(double* out) const;
  bool IsDouble() const { return isDouble_; }

  // A repaint was requested (or the control was never painted) and has not happened yet.
  bool RepaintPending() const { return repaintPending_; }
  // The text the control shows.
  std::string Text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Asks for the one repaint (update()).
  virtual void RequestRepaint();

 private:
  void Changed();

  std::optional<std::string> format_;
  bool isDouble_ = false;
  bool repaintPending_ = true;
  std::uint32_t value_ = 0;
  double doubleValue_ = 0.0;
};

}  // namespace zx
