#include "analyzer/stats/ui/StatsWindows.h"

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

QWidget* StatsWindows::OpenNew(int command, zxCapDoc& doc) {
  StatsWindowHost host;
  host.openDetails = [this, &doc](const MediaSpec& subject) { OpenDetails(doc, subject); };
  host.appClosing = hooks_.appClosing;
  QWidget* window = nullptr;
  TView* view = nullptr;
  const char* placement = nullptr;
  int icon = 1006;
  zxCapDoc* cap = &doc;
  switch (command) {
    case cmd::StatsSource:
    case cmd::StatsDestination:
    case cmd::StatsDual: {
      const StatViewKind kind = command == cmd::StatsSource ? kSourceView : command == cmd::StatsDestination ? kDestView : kDualView;
      auto model = std::make_unique<TNodeStatsViewModel>(docs_->Find(docs_->nodes, doc), kind);
      view = model.get();
      placement = model->GetPlacementName();
      auto* w = new TStatView(std::move(model), nullptr, host);
      QObject::connect(w, &QObject::destroyed, [this, cap] { docs_->Release(docs_->nodes, cap); });
      window = w;
      break;
    }
    case cmd::StatsProtocol: {
      auto model = std::make_unique<TProtoStatsViewModel>(docs_->Find(docs_->protocols, doc));
      view = model.get();
      placement = model->GetPlacementName();
      auto* w = new TStatView(std::move(model), nullptr, host);
      QObject::connect(w, &QObject::destroyed, [this, cap] { docs_->Release(docs_->protocols, cap); });
      window = w;
      break;
    }
    case cmd::StatsNetwork:
    case cmd::StatsError: {
      LayoutDialog* w = nullptr;
      if (command == cmd::StatsNetwork) {
        auto* net = new TNetworkStatsView(std::make_unique<CaptureCounters>(doc), nullptr);
        w = net;
      } else {
        w = new TErrorStatsView(std::make_unique<CaptureCounters>(doc), &doc, nullptr);
      }
      w->setProperty("controlId", command == cmd::StatsNetwork ? 1008 : 1009);
      placement = w->GetPlacementName();
      window = w;
      break;
    }
    case cmd::StatsSummary: {
      auto model = std::make_unique<TSummaryStatsModel>(doc);
      view = model.get();
      placement = model->GetPlacementName();
      window = new TSummaryStatsView(std::move(model), nullptr, hooks_.appClosing);
      break;
    }
    default:
      return nullptr;
  }
  return Framed(window, view, icon, placement);
}

QWidget* StatsWindows::Framed(QWidget* window, TView* view, int icon, const char* placement) {
  const QSize wanted = window->size();
  QWidget* frame = hooks_.frame ? hooks_.frame(window, view, icon, placement) : window;
  // A window without a stored placement opens at its own size, not the frame's default.
  if (frame != window && frame != nullptr && (frame->height() < wanted.height() || frame->width() < wanted.width())) {
    frame->resize(wanted + (frame->size() - window->size()));
  }
  return frame;
}

QWidget* StatsWindows::OpenDetails(zxCapDoc& doc, const MediaSpec& subject) {
  StatsWindowHost host;
  host.openDetails = [this, &doc](const MediaSpec& s) { OpenDetails(doc, s); };
  host.appClosing = hooks_.appClosing;
  auto* window = new TDetailStatsView(doc, subject, nullptr, host);
  return Framed(window, nullptr, 1006, nullptr);
}

}  // namespace zx
