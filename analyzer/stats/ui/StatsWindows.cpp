#include "analyzer/stats/ui/StatsWindows.h"

#include "analyzer/stats/ui/StatsWindowTable.h"
#include "analyzer/stats/ui/SummaryWindow.h"

#include <map>

#include "analyzer/base/CommandIds.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/CaptureNotify.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace zx {

// The node and protocol documents of each capture document, with the number of windows on each.
class StatsWindows::Docs {
 public:
  template <class Doc>
  Doc& Find(std::map<zxCapDoc*, std::pair<std::unique_ptr<Doc>, int>>& docs, zxCapDoc& cap) {
    auto& entry = docs[&cap];
    if (!entry.first) {
      entry.first = std::make_unique<Doc>();
      entry.first->SetCaptureDoc(&cap);
    }
    ++entry.second;
    return *entry.first;
  }
  template <class Doc>
  void Release(std::map<zxCapDoc*, std::pair<std::unique_ptr<Doc>, int>>& docs, zxCapDoc* cap) {
    auto it = docs.find(cap);
    if (it != docs.end() && --it->second.second <= 0) docs.erase(it);
  }
  std::map<zxCapDoc*, std::pair<std::unique_ptr<TNodeStatsDoc>, int>> nodes;
  std::map<zxCapDoc*, std::pair<std::unique_ptr<TProtoStatsDoc>, int>> protocols;
};

StatsWindows::StatsWindows(Hooks hooks) : hooks_(std::move(hooks)), docs_(std::make_unique<Docs>()) {}

StatsWindows::~StatsWindows() = default;

QWidget* StatsWindows::Open(int command, zxCapDoc& doc) {
  if (const QPointer<QWidget>& shown = open_[{command, &doc}]; !shown.isNull()) {
    QWidget* frame = shown.data();
    if (auto* child = qobject_cast<QMdiSubWindow*>(frame); child != nullptr && child->mdiArea() != nullptr) {
      if (child->isMinimized()) child->showNormal();
      child->mdiArea()->setActiveSubWindow(child);
    } else {
      frame->show();
      frame->raise();
      frame->activateWindow();
    }
    return frame;
  }
  QWidget* frame = OpenNew(command, doc);
  open_[{command, &doc}] = frame;
  return frame;
}

StatsWindowHost StatsWindows::HostFor(zxCapDoc& doc) {
  StatsWindowHost host;
  host.openDetails = [this, &doc](const MediaSpec& subject) { OpenDetails(doc, subject); };
  host.appClosing = hooks_.appClosing;
  return host;
}

QWidget* StatsWindows::OpenNew(int command, zxCapDoc& doc) {
  const StatsWindowRow* row = FindStatsWindow(command);
  if (row == nullptr || row->open == nullptr) return nullptr;
  const NewStatsWindow made = (this->*row->open)(command, doc);
  if (made.window == nullptr) return nullptr;
  return Framed(made.window, made.view, 1006, made.placement);
}

NewStatsWindow StatsWindows::OpenNodes(int command, zxCapDoc& doc) {
  const StatViewKind kind = command == cmd::StatsSource ? kSourceView : command == cmd::StatsDestination ? kDestView : kDualView;
  auto model = std::make_unique<TNodeStatsViewModel>(docs_->Find(docs_->nodes, doc), kind);
  NewStatsWindow made{nullptr, model.get(), model->GetPlacementName()};
  auto* w = new TStatView(std::move(model), nullptr, HostFor(doc));
  QObject::connect(w, &QObject::destroyed, [this, cap = &doc] { docs_->Release(docs_->nodes, cap); });
  made.window = w;
  return made;
}

NewStatsWindow StatsWindows::OpenProtocols(int, zxCapDoc& doc) {
  auto model = std::make_unique<TProtoStatsViewModel>(docs_->Find(docs_->protocols, doc));
  NewStatsWindow made{nullptr, model.get(), model->GetPlacementName()};
  auto* w = new TStatView(std::move(model), nullptr, HostFor(doc));
  QObject::connect(w, &QObject::destroyed, [this, cap = &doc] { docs_->Release(docs_->protocols, cap); });
  made.window = w;
  return made;
}

NewStatsWindow StatsWindows::OpenCounters(int command, zxCapDoc& doc) {
  LayoutDialog* w = nullptr;
  if (command == cmd::StatsNetwork) {
    auto* net = new TNetworkStatsView(std::make_unique<CaptureCounters>(doc), nullptr);
    net->ListenTo(doc);
    w = net;
  } else {
    auto* errors = new TErrorStatsView(std::make_unique<CaptureCounters>(doc), &doc, nullptr);
    errors->ListenTo(doc);
    w = errors;
  }
  w->setProperty("controlId", command == cmd::StatsNetwork ? 1008 : 1009);
  return {w, nullptr, w->GetPlacementName()};
}

NewStatsWindow StatsWindows::OpenSummary(int, zxCapDoc& doc) {
  auto model = std::make_unique<TSummaryStatsModel>(doc);
  NewStatsWindow made{nullptr, model.get(), model->GetPlacementName()};
  made.window = new TSummaryStatsView(std::move(model), nullptr, hooks_.appClosing);
  return made;
}

QWidget* StatsWindows::Framed(QWidget* window, TView* view, int icon, const char* placement) {
  // The frame takes the window's stored placement, or the size the window was made with, and
  // keeps it inside the client area: nothing is resized here after that.
  return hooks_.frame ? hooks_.frame(window, view, icon, placement) : window;
}

QWidget* StatsWindows::OpenDetails(zxCapDoc& doc, const MediaSpec& subject) {
  auto* window = new TDetailStatsView(doc, subject, nullptr, HostFor(doc));
  return Framed(window, nullptr, 1006, nullptr);
}

}  // namespace zx
