#include "analyzer/shell/ui/FrameCommandsUi.h"

#include <QDesktopServices>
#include <QLayout>
#include <QPointer>
#include <QUrl>

#include "analyzer/shell/App.h"
#include "analyzer/shell/ui/AboutDialog.h"
#include "analyzer/shell/ui/MainFrame.h"

namespace zx {

FrameCommandsUi::FrameCommandsUi(TVaneMDIFrame& frame, zxApp& app) : frame_(frame), app_(app) {}

bool FrameCommandsUi::HasCurrentDocument() { return app_.DocManager().GetCurrentDoc() != nullptr; }

std::vector<int> FrameCommandsUi::ChildControlIds() {
  std::vector<int> ids;
  for (TVaneMDIChild* child : frame_.Client()->ChildrenActiveFirst()) ids.push_back(child->ControlId());
  return ids;
}

void FrameCommandsUi::PostCommand(int id) {
  QPointer<TVaneMDIFrame> frame(&frame_);
  QMetaObject::invokeMethod(
      &frame_, [frame, id] { if (frame) frame->Route(id); }, Qt::QueuedConnection);
}

void FrameCommandsUi::CloseAllChildren() { frame_.Client()->CloseAll(); }

void FrameCommandsUi::BringCaptureWindowToTop() {
  for (TVaneMDIChild* child : frame_.Client()->ChildrenActiveFirst()) {
    if (child->ControlId() == kCaptureWindowControlId) {
      frame_.Client()->setActiveSubWindow(child);
      child->raise();
      return;
    }
  }
}

bool FrameCommandsUi::OpenHelpContents() { return app_.ShowHelp(-1); }

void FrameCommandsUi::SetHelpUsed(bool used) { app_.HelpUsed = used; }

void FrameCommandsUi::ShowAbout() {
  TVaneAboutDialog dialog(&frame_, frame_.GetEdition());
  dialog.exec();
}

void FrameCommandsUi::OpenUrl(const std::string& url) {
  const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
  const QString scheme = address.scheme().toLower();
  if (!address.isValid() || (scheme != "http" && scheme != "https")) return;
  QDesktopServices::openUrl(address);
}

void FrameCommandsUi::Relayout() {
  frame_.updateGeometry();
  if (QLayout* layout = frame_.layout()) layout->activate();
}

void FrameCommandsUi::ReplacePrinter() { frame_.ReplacePrinter(); }

}  // namespace zx
