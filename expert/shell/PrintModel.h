#pragma once
// The printing dialogs and the chart properties dialog without their widgets: the windows that
// can be printed, when OK is enabled, margin steps, where an image goes on the page, the status
// texts, and the chart dialog's Apply button.

#include <array>
#include <string>
#include <vector>

#include "expert/shell/MainShell.h"

namespace tw {

// ---- Print selection ----------------------------------------------------------------------------

struct PrintPart {
  int code;
  const char* name;
  bool checked = true;
  bool enabled = false;  // its window is visible (the main window's always is)
};

class PrintSelectionModel {
 public:
  PrintSelectionModel();
  // Codes 1, 3, 4, 5, 6, 7, 8, 10 in this order.
  std::array<PrintPart, 8>& Parts() { return parts_; }
  const std::array<PrintPart, 8>& Parts() const { return parts_; }
  PrintPart* Part(int code);
  // "&OK" is enabled while any box is checked, enabled or not.
  bool OkEnabled() const;
  // The parts to print, in order: checked and enabled.
  std::vector<int> PartsToPrint() const;

 private:
  std::array<PrintPart, 8> parts_;
};

// The status window's text for a part code ("Printing Main Window..."); "" for code 0 and unknown codes.
std::string PrintStatusText(int code);
const char* PrintPartName(int code);

// One step of a margin spinner in tenths of an inch: up while below 2.0, down while above 0
// (the top margin: above 0.5).
int StepMargin(int tenths, bool up, bool topMargin);
// The margin panel's text: " %2.1f" and an inch mark.
std::string MarginPanelText(int tenths);

struct PageGeometry {
  int pageWidth = 0, pageHeight = 0;      // printable area in printer pixels
  double dpiX = 0, dpiY = 0;              // printer pixels per inch
  int offsetX = 0, offsetY = 0;           // physical offsets of the printable area
  double screenDpi = 96;                  // pixels per inch of the window's image
};

struct ImagePlacement {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const ImagePlacement&) const = default;
};

// Where an image of imageWidth x imageHeight pixels goes: inside the margins, proportional to
// its screen size (cut to the space) or scaled to fit with its aspect kept.
ImagePlacement PlaceImage(int imageWidth, int imageHeight, const PageGeometry& page, const PrintSettings& settings);

// ---- Chart properties -----------------------------------------------------------------------------

class ChartPropertiesModel {
 public:
  explicit ChartPropertiesModel(const ChartProperties& applied) : current(applied), snapshot_(applied) {}
  ChartProperties current;
  // After any change of the controls.
  void Changed() { applyEnabled_ = !(current == snapshot_); }
  bool ApplyEnabled() const { return applyEnabled_; }
  bool ColorsEnabled() const { return current.backgroundOn; }
  // Apply: takes the snapshot and disables itself. Cancel: the controls back to the snapshot.
  void Apply() {
    snapshot_ = current;
    applyEnabled_ = false;
  }
  void Cancel() {
    current = snapshot_;
    applyEnabled_ = false;
  }
  const ChartProperties& Snapshot() const { return snapshot_; }

 private:
  ChartProperties snapshot_;
  bool applyEnabled_ = false;
};

}  // namespace tw
