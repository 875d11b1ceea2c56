#pragma once
// What the capture window holds of its packet list: the list's logic behind PktListPort, the
// header and list widgets it places in its list layout window, and the single-packet windows
// that open over the list's rows. The program's main installs the factory of the decoding
// subsystem's list (columns, names, colours, packet views); without one the window shows the
// plain list (BasicPktList) and opens no packet windows.
#include <QPoint>
#include <cstdint>
#include <functional>
#include <memory>

#include "analyzer/capture/PktListPort.h"

class QAbstractItemView;
class QHeaderView;
class QWidget;

namespace zx {

class zxCapDoc;
class TBroadcaster;

class CapturePacketList {
 public:
  virtual ~CapturePacketList() = default;

  virtual PktListPort& Port() = 0;
  // The widgets, made without a parent; the capture window places them (ids 200 and 201).
  virtual QHeaderView* Header() const = 0;
  virtual QAbstractItemView* View() const = 0;
  // Rows were appended (once per batch); the list must be painted again; keep the last row in
  // sight.
  virtual void RowsAdded() = 0;
  virtual void Repaint() = 0;
  virtual void ScrollToEnd() = 0;

  // The capture window's broadcaster (it announces ListUpdatedCode); set once it exists.
  virtual void SetCaptureWindow(TBroadcaster* /*window*/) {}
  // The single-packet windows over rows.
  virtual bool PacketViewsAvailable() const { return false; }
  virtual bool BringPacketViewToTop(std::uint32_t /*row*/) { return false; }
  virtual void OpenPacketView(std::uint32_t /*row*/) {}
  // Printing: the text window of a single-packet window that shows `row` (one window, made on
  // the first call and reused; null without packet windows), and its end.
  virtual QWidget* PrintWindowForRow(std::uint32_t /*row*/) { return nullptr; }
  virtual void EndPrintWindows() {}

  // Told by the list: the user changed the selection; a row was double-clicked; a context
  // menu is to open at a global point over a row.
  std::function<void()> selectionChanged;
  std::function<void()> doubleClicked;
  std::function<void(const QPoint& global)> contextMenu;
};

using CapturePacketListFactory = std::function<std::unique_ptr<CapturePacketList>(zxCapDoc& doc)>;
// Installs the factory every later capture window uses (empty: the plain list).
void SetCapturePacketListFactory(CapturePacketListFactory factory);
// The list a new capture window gets.
std::unique_ptr<CapturePacketList> MakeCapturePacketList(zxCapDoc& doc);

}  // namespace zx
