#include "analyzer/shell/ui/MDIChild.h"

#include <QCloseEvent>

#include <algorithm>

#include "analyzer/base/DocView.h"
#include "analyzer/base/ui/LayoutDialog.h"
#include "analyzer/shell/ui/MainFrame.h"
#include "analyzer/base/ui/Placement.h"
#include "platform/ui/QtText.h"
#include "platform/ui/ScreenFit.h"

namespace zx {
namespace {

using zw::Q;

}  // namespace

TVaneMDIChild::TVaneMDIChild(QWidget* client, TView* view, int controlId, QWidget* parent)
    : QMdiSubWindow(parent), view_(view), controlId_(controlId) {
  setAttribute(Qt::WA_DeleteOnClose);
  // The frame takes the client as its window (it follows the window's title, closes with it and
  // asks it first when it closes), then the client moves into a scrolling viewport in the
  // frame's place for it. The viewport asks for the window's whole size, so a frame with room
  // looks as the window alone; smaller than the window's least size, it scrolls.
  setWidget(client);
  if (client != nullptr && layout() != nullptr) {
    // The frame watches its window's showing (a window shown shows its frame); the move into the
    // viewport shows the window again, which must not show the frame, not yet in the client area
    // and so a window of its own on the desktop.
    client->removeEventFilter(this);
    scroller_ = new zw::ScrollingPage(client, Qt::Horizontal | Qt::Vertical, this);
    client->installEventFilter(this);
    scroller_->setFocusPolicy(Qt::NoFocus);
    // The viewport can be as small as the frame's share of a tiled area: the frame's least size
    // is its title bar and edges, so that the frame is never grown past its share when it is
    // made the active one.
    scroller_->setMinimumSize(1, 1);
    layout()->addWidget(scroller_);
  }
  setProperty(kScrollingFrameProperty, scroller_ != nullptr);
  UpdateCaption();
}

std::string TVaneMDIChild::Caption(const std::string& windowTitle, const std::string& docTitle, int viewIndex) {
  if (docTitle.empty()) return windowTitle;
  std::string caption = windowTitle.empty() ? docTitle : windowTitle + " - " + docTitle;
  if (viewIndex > 0) caption += ":" + std::to_string(viewIndex);
  return caption;
}

void TVaneMDIChild::UpdateCaption() {
  const std::string title = widget() != nullptr ? widget()->windowTitle().toStdString() : std::string();
  if (view_ == nullptr) {
    setWindowTitle(Q(title));
    return;
  }
  const TDocument& doc = view_->GetDocument();
  const auto& views = doc.Views();
  int index = 0;
  // A window that exists once per document (the summary statistics) carries no view number.
  const bool numbered = widget() == nullptr || widget()->property("unnumberedCaption").toBool() == false;
  if (numbered && views.size() > 1) {
    auto it = std::find(views.begin(), views.end(), view_);
    if (it != views.end()) index = static_cast<int>(it - views.begin()) + 1;
  }
  setWindowTitle(Q(Caption(title, doc.GetTitle(), index)));
}

void TVaneMDIChild::closeEvent(QCloseEvent* event) {
  // A LayoutDialog asks its own CanClose (and its view's) when it is closed; other windows that
  // frame a view ask the view here.
  if (view_ != nullptr && dynamic_cast<LayoutDialog*>(widget()) == nullptr && !view_->CanClose()) {
    event->ignore();
    return;
  }
  QMdiSubWindow::closeEvent(event);
  if (!event->isAccepted()) return;
  if (auto* frame = dynamic_cast<TVaneMDIFrame*>(window())) frame->ChildClosed(*this);
}

}  // namespace zx
