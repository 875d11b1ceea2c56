#include "analyzer/shell/ui/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPointer>
#include <QPrinterInfo>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <algorithm>

#include "analyzer/shell/App.h"
#include "analyzer/shell/ui/ChildAccessKeys.h"
#include "analyzer/shell/AppCommands.h"
#include "analyzer/base/CommandIds.h"
#include "analyzer/base/DocView.h"
#include "analyzer/base/Edition.h"
#include "analyzer/shell/MenuTables.h"
#include "analyzer/shell/ui/CustomizeToolsDialog.h"
#include "analyzer/base/Messages.h"
#include "platform/MessageBox.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ui/LayoutDialog.h"
#include "analyzer/base/ui/Placement.h"
#include "analyzer/shell/ui/PrintOut.h"
#include "analyzer/shell/ui/RecentFilesMenu.h"
#include "analyzer/shell/ui/ToolBarIcons.h"
#include "platform/ui/PrintJobName.h"
#include "platform/ui/QtText.h"
#include "platform/ui/ScreenFit.h"

namespace zx {
namespace {

constexpr const char* kMainFramePlacement = "Main Frame Placement";
constexpr const char* kBaseTextProperty = "zxBaseText";

std::function<bool()>& PrinterCheck() {
  static std::function<bool()> check;
  return check;
}

using zw::Q;

// A child window's icon: a small coloured tile with the initials of its caption.
QIcon GlyphIcon(int glyph, const QString& label) {
  QPixmap pixmap(20, 20);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const int hue = (glyph * 37) % 360;
  p.setBrush(QColor::fromHsv(hue, 120, 200));
  p.setPen(QColor::fromHsv(hue, 200, 110));
  p.drawRoundedRect(QRectF(1.5, 1.5, 17, 17), 3, 3);
  QFont font = p.font();
  font.setPixelSize(9);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::black);
  QString initials;
  for (const QString& word : label.split(' ', Qt::SkipEmptyParts)) {
    if (initials.size() < 2 && word.at(0).isLetter()) initials += word.at(0).toUpper();
  }
  p.drawText(pixmap.rect(), Qt::AlignCenter, initials);
  return QIcon(pixmap);
}

// One image of a status-bar gadget's strip: off (grey), on (green), attention (red).
QPixmap GadgetPixmap(int strip, int image) {
  static const QColor colours[] = {QColor(160, 160, 160), QColor(40, 170, 60), QColor(210, 50, 40)};
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(colours[std::clamp(image, 0, 2)]);
  p.setPen(Qt::darkGray);
  p.drawEllipse(QRectF(2, 2, 12, 12));
  QFont font = p.font();
  font.setPixelSize(8);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  const char* letter = strip == 304 ? "C" : strip == 305 ? "S" : "F";
  p.drawText(pixmap.rect(), Qt::AlignCenter, letter);
  return pixmap;
}

QString ToolText(int command) {
  if (command == cmd::DecodeSelected) return "Decode";
  if (command == cmd::FiltersButton) return "Filters";
  for (const MenuItemDef& top : MainMenu(CurrentEdition())) {
    std::vector<const MenuItemDef*> stack{&top};
    while (!stack.empty()) {
      const MenuItemDef* item = stack.back();
      stack.pop_back();
      if (item->id == command && item->popup.empty()) return Q(PlainMenuText(item->text)).remove("...");
      for (const MenuItemDef& sub : item->popup) stack.push_back(&sub);
    }
  }
  return QString::number(command);
}

int ActionId(const QAction* action) {
  bool ok = false;
  int id = action->data().toInt(&ok);
  return ok ? id : 0;
}

// The application object as the frame sees it.
class AppHost : public FrameHost {
 public:
  explicit AppHost(zxApp& app) : app_(app) {}
  bool Find(int id) override { return app_.Find(id); }
  CommandState Query(int id) override { return app_.Query(id); }
  bool& PrintingFlag() override { return app_.Printing; }
  bool CanClose() override { return app_.CanClose(); }
  void SaveWorkspace() override { app_.SaveWorkspace(); }
  void FilesDropped(const std::vector<std::string>& paths) override {
    if (AppCommands* commands = TheAppCommands()) commands->FilesDropped(paths);
  }

 private:
  zxApp& app_;
};

}  // namespace

void SetPrinterCheck(std::function<bool()> check) { PrinterCheck() = std::move(check); }

bool DefaultPrinterUsable() {
  if (PrinterCheck()) return PrinterCheck()();
  return !QPrinterInfo::defaultPrinter().isNull();
}

// ---------------------------------------------------------------------------------------------
// TVaneMDIFrame

// The last link of the chain: the application object.
class TVaneMDIFrame::AppTarget : public CommandTarget {
 public:
  explicit AppTarget(FrameHost& host) : host_(host) {}
  bool DoCommand(int id) override { return host_.Find(id); }
  bool QueryCommand(int id, CommandState& state) override {
    state = host_.Query(id);
    return true;
  }

 private:
  FrameHost& host_;
};

TVaneMDIFrame::TVaneMDIFrame(const Edition& edition, zxApp& app)
    : TVaneMDIFrame(edition, *new AppHost(app)) {
  ownedHost_.reset(&host_);
}

TVaneMDIFrame::TVaneMDIFrame(const Edition& edition, FrameHost& host)
    : edition_(edition), caption_(Q(edition.productTitle)), host_(host), appTarget_(std::make_unique<AppTarget>(host)) {
  setWindowTitle(caption_);
  setObjectName(Q(edition_.productTitle));
  setAcceptDrops(true);

  client_ = new zxMDIClient(GetPrefInt("Display", "ShowMainFrameScrollbars", 0) != 0, this);
  client_->setObjectName("MDICLIENT");
  client_->SetPrintHandlers([this] { return PrintCommandEnabled(); }, [this] { PrintActiveChild(); },
                            [this] { PageSetup(); });
  setCentralWidget(client_);
  // A child window's own access keys come before the main menu's.
  new ChildAccessKeys(*client_);

  table_.Add(cmd::Exit, [this](int) { close(); });
  table_.Add(
      cmd::StatusBarToggle, [this](int) { statusBar()->setVisible(statusBar()->isHidden()); },
      [this](int, CommandState& s) {
        s.enabled = true;
        s.checked = !statusBar()->isHidden();
      });
  table_.Add(
      cmd::ToolBarToggle, [this](int) { toolBar_->setVisible(toolBar_->isHidden()); },
      [this](int, CommandState& s) {
        s.enabled = true;
        s.checked = !toolBar_->isHidden();
      });
  // The user tools: Customize edits the list, the items after it run the tools.
  userTools_ = LoadUserTools();
  table_.Add(
      cmd::CustomizeTools,
      [this](int) {
        TCustomizeToolsDialog dialog(this, userTools_);
        dialog.exec();
      },
      [](int, CommandState& s) { s.enabled = true; });
  table_.AddRange(
      kFirstUserToolId, kFirstUserToolId + kMaxUserTools - 1,
      [this](int id) {
        const auto i = static_cast<std::size_t>(id - kFirstUserToolId);
        if (i >= userTools_.size()) return;
        std::string error;
        if (!userTools_[i].Run(&error)) {
          ShowMessageTitled(error, "Application Error", zw::mb::Ok | zw::mb::IconExclamation);
        }
      },
      [this](int id, CommandState& s) {
        const auto i = static_cast<std::size_t>(id - kFirstUserToolId);
        if (i < userTools_.size()) s.enabled = userTools_[i].CanRun();
      });

  BuildMenus();
  // The "Recent Files" pop-up follows the recent-files list from now on (the items are routed
  // by the menu bar like every other item).
  InstallRecentFilesMenu(menuBar());
  BuildToolBar();
  BuildStatusBar();
  BuildShortcuts();

  toolTimer_ = new QTimer(this);
  toolTimer_->setInterval(200);
  connect(toolTimer_, &QTimer::timeout, this, [this] {
    for (QAction* action : toolBar_->actions()) {
      if (int id = ActionId(action)) ApplyState(action, Query(id));
    }
    for (auto& [id, label] : gadgets_) {
      CommandState s = Query(id);
      if (s.text) label->setToolTip(Q(*s.text));
    }
  });
  toolTimer_->start();

  // Idle time: the children's idle work runs from a short timer; the count grows while some child
  // wants more and starts again at 0 when none does.
  auto* idleTimer = new QTimer(this);
  idleTimer->setInterval(50);
  connect(idleTimer, &QTimer::timeout, this, [this] {
    idleCount_ = client_->IdleAction(idleCount_) ? idleCount_ + 1 : 0;
  });
  idleTimer->start();
}

TVaneMDIFrame::~TVaneMDIFrame() { toolTimer_->stop(); }

QStatusBar* TVaneMDIFrame::StatusBar() const { return const_cast<TVaneMDIFrame*>(this)->statusBar(); }

void TVaneMDIFrame::BuildMenus() {
  std::function<void(QMenu*, const std::vector<MenuItemDef>&)> fill = [&](QMenu* menu,
                                                                          const std::vector<MenuItemDef>& items) {
    for (const MenuItemDef& item : items) {
      if (item.separator) {
        menu->addSeparator();
      } else if (!item.popup.empty()) {
        QMenu* sub = menu->addMenu(Q(item.text));
        fill(sub, item.popup);
        if (!item.popup.empty() && item.popup.front().id == cmd::RecentFileFirst) recentFiles_ = sub;
        connect(sub, &QMenu::aboutToShow, this, [this, sub] { RefreshMenu(sub); });
      } else {
        AddMenuItem(menu, item);
      }
    }
  };
  for (const MenuItemDef& top : MainMenu(edition_)) {
    QMenu* menu = menuBar()->addMenu(Q(top.text));
    fill(menu, top.popup);
    const bool tools = std::any_of(top.popup.begin(), top.popup.end(),
                                   [](const MenuItemDef& item) { return item.id == cmd::CustomizeTools; });
    if (tools) connect(menu, &QMenu::aboutToShow, this, [this, menu] { RebuildToolsMenu(menu); });
    const bool windows = std::any_of(top.popup.begin(), top.popup.end(),
                                     [](const MenuItemDef& item) { return item.id == cmd::Cascade; });
    if (windows) connect(menu, &QMenu::aboutToShow, this, [this, menu] { RebuildWindowList(menu); });
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { RefreshMenu(menu); });
  }
  // Every menu item, wherever its menu is, runs through the chain.
  connect(menuBar(), &QMenuBar::triggered, this, [this](QAction* action) {
    if (int id = ActionId(action)) Route(id);
  });
}

void TVaneMDIFrame::BuildToolBar() {
  toolBar_ = new QToolBar("Standard", this);
  toolBar_->setObjectName("Standard");
  toolBar_->setProperty("controlId", cmd::ToolBarToggle);
  toolBar_->setContentsMargins(4, 4, 3, 3);
  toolBar_->setIconSize(QSize(20, 20));
  for (const ToolButtonDef& button : ToolBarButtons()) {
    if (button.glyph == 0) {
      toolBar_->addSeparator();
      continue;
    }
    const QString text = ToolText(button.command);
    QAction* action = toolBar_->addAction(ToolBarIcon(button.glyph), text);
    action->setData(button.command);
    action->setEnabled(false);  // the enablers of whichever window handles it enable it
    action->setToolTip(text);
    if (std::optional<std::string> hint = CommandHint(button.command)) action->setStatusTip(Q(*hint));
    connect(action, &QAction::triggered, this, [this, id = button.command] { Route(id); });
  }
  addToolBar(Qt::TopToolBarArea, toolBar_);
  toolBar_->hide();  // shown by start-up at its stored place
}

void TVaneMDIFrame::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setSizeGripEnabled(true);
  bar->setProperty("controlId", cmd::StatusBarToggle);
  bar->setContentsMargins(0, 2, 0, 0);
  for (const StatusGadgetDef& gadget : StatusGadgets()) {
    auto* label = new QLabel(bar);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setPixmap(GadgetPixmap(gadget.strip, 0));
    label->setProperty("controlId", gadget.id);
    label->setProperty("strip", gadget.strip);
    bar->addPermanentWidget(label);
    auto* gap = new QWidget(bar);
    gap->setFixedWidth(2);
    bar->addPermanentWidget(gap);
    gadgets_[gadget.id] = label;
    gadgetImages_[gadget.id] = 0;
  }
  bar->hide();  // shown by start-up when the settings say so
}

void TVaneMDIFrame::BuildShortcuts() {
  for (const AcceleratorDef& accel : MainAccelerators()) {
    auto* shortcut = new QShortcut(QKeySequence(Q(accel.keys)), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, id = accel.command] { Route(id); });
  }
}

void TVaneMDIFrame::SetGadgetImage(int gadgetId, int image) {
  auto it = gadgets_.find(gadgetId);
  if (it == gadgets_.end() || image < 0 || image > 2) return;
  gadgetImages_[gadgetId] = image;
  it->second->setPixmap(GadgetPixmap(it->second->property("strip").toInt(), image));
}

int TVaneMDIFrame::GadgetImage(int gadgetId) const {
  auto it = gadgetImages_.find(gadgetId);
  return it == gadgetImages_.end() ? -1 : it->second;
}

QWidget* TVaneMDIFrame::ActiveClientWindow() const {
  TVaneMDIChild* child = client_ != nullptr ? client_->ActiveChild() : nullptr;
  return child != nullptr ? child->ClientWindow() : nullptr;
}

TVaneMDIChild* TVaneMDIFrame::AddChild(QWidget* client, TView* view, int iconId, const char* placement,
                                       bool restoreMax) {
  int controlId = view != nullptr ? view->ControlId() : 0;
  if (controlId == 0 && client != nullptr) controlId = client->property("controlId").toInt();
  // The maximised test: the active child is maximised now.
  QMdiSubWindow* active = client_->activeSubWindow();
  const bool maximised = restoreMax && active != nullptr && active->isMaximized();

  // The size the window was made with (the frame would otherwise open it at its minimum).
  const QSize made = client != nullptr && client->testAttribute(Qt::WA_Resized) ? client->size() : QSize();
  auto* child = new TVaneMDIChild(client, view, controlId);
  child->setProperty("iconId", iconId);
  child->setWindowIcon(GlyphIcon(iconId, child->windowTitle()));
  client_->addSubWindow(child);
  // Restored from maximised, a window goes back to its normal place inside the client area (a
  // place kept from a larger main window would stand past its edge).
  connect(child, &QMdiSubWindow::windowStateChanged, client_,
          [client = client_, frame = QPointer<QMdiSubWindow>(child)](Qt::WindowStates, Qt::WindowStates now) {
            if ((now & (Qt::WindowMaximized | Qt::WindowMinimized)) != 0) return;
            QTimer::singleShot(0, client, [client, frame] {
              if (frame != nullptr) client->KeepInside(*frame);
            });
          });
  // Cascade gives the window this size back.
  if (made.isValid()) child->setProperty(kMadeSizeProperty, made.grownBy(child->contentsMargins()));
  bool placed = false;
  if (placement != nullptr) placed = RestoreWindowPlacement(placement, child, maximised ? kShowMaximized : -1);
  // One stored as a strip of a tiled layout comes back at its made size, beside the others.
  if (placed && child->property(kSizeHealedProperty).toBool()) client_->PlaceAsCascaded(*child);
  if (!placed) {
    // Without a stored placement a window opens at the size it was made with. One that opens
    // maximised takes that size first, as the normal place it restores to and saves (else it
    // would keep the title strip it was added as).
    // The area maximises a window shown while the active one is maximised, so the size is set
    // before the window is shown: the made size and the frame's margins around it.
    TrackNormalGeometry(child);
    if (made.isValid()) child->resize(made.grownBy(child->contentsMargins()).expandedTo(child->size()));
    if (growForFirstChild_ && !maximised) GrowFor(*child);
    KeepInsideClient(*child);
    if (maximised) {
      child->showMaximized();
    } else {
      child->show();
    }
  } else if (!child->isVisible()) {
    child->show();
  }
  // A window opens on the screen: a stored or made place past the client area is pulled in.
  KeepInsideClient(*child);
  client_->setActiveSubWindow(child);
  child->raise();
  return child;
}

void TVaneMDIFrame::ChildClosed(TVaneMDIChild& child) {
  if (child.View() != nullptr && viewClosed_) viewClosed_(*child.View());
}

std::vector<CommandTarget*> TVaneMDIFrame::CommandChain() const {
  std::vector<CommandTarget*> chain;
  auto addUnique = [&chain](CommandTarget* t) {
    if (t != nullptr && std::find(chain.begin(), chain.end(), t) == chain.end()) chain.push_back(t);
  };
  // Commands go to the active child window: from the focused widget up when the focus lies in
  // that window, else from the window's own last focus widget, else from the window itself. A
  // window that takes no focus (a chart) is asked all the same, and so is one whose frame, not
  // its client window, holds the focus.
  TVaneMDIChild* active = client_->ActiveChild();
  QWidget* start = QApplication::focusWidget();
  auto inside = [](QWidget* w, QWidget* ancestor) {
    if (ancestor == nullptr) return false;
    for (; w != nullptr; w = w->parentWidget()) {
      if (w == ancestor) return true;
    }
    return false;
  };
  if (active != nullptr && active->widget() != nullptr && !inside(start, active->widget())) {
    start = inside(active->focusWidget(), active->widget()) ? active->focusWidget() : active->widget();
  } else if (active != nullptr && active->widget() == nullptr && !inside(start, active)) {
    start = active;
  }
  for (QWidget* w = start; w != nullptr && w != client_ && w != this; w = w->parentWidget()) {
    addUnique(dynamic_cast<CommandTarget*>(w));
    if (auto* child = dynamic_cast<TVaneMDIChild*>(w); child != nullptr && child->View() != nullptr) {
      addUnique(child->View()->Commands());
    }
  }
  addUnique(client_);
  addUnique(const_cast<TVaneMDIFrame*>(this));
  addUnique(appTarget_.get());
  return chain;
}

bool TVaneMDIFrame::Route(int id) {
  std::vector<CommandTarget*> chain = CommandChain();
  return RouteCommand(chain, id);
}

CommandState TVaneMDIFrame::Query(int id) const {
  std::vector<CommandTarget*> chain = CommandChain();
  return QueryRoute(chain, id);
}

QAction* TVaneMDIFrame::ActionFor(int id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

bool TVaneMDIFrame::ReplacePopupItems(int holdingId, const std::vector<MenuItemDef>& items) {
  QAction* holding = ActionFor(holdingId);
  if (holding == nullptr) return false;
  QMenu* popup = qobject_cast<QMenu*>(holding->parent());
  if (popup == nullptr) return false;
  for (QAction* old : popup->actions()) {
    for (auto it = actions_.begin(); it != actions_.end();) {
      it = it->second == old ? actions_.erase(it) : std::next(it);
    }
    popup->removeAction(old);
    old->deleteLater();
  }
  for (const MenuItemDef& item : items) AddMenuItem(popup, item);
  return true;
}

void TVaneMDIFrame::AddMenuItem(QMenu* menu, const MenuItemDef& item) {
  QAction* action = menu->addAction(Q(item.text));
  action->setData(item.id);
  action->setProperty(kBaseTextProperty, Q(item.text));
  action->setEnabled(!item.grey);
  if (std::optional<std::string> hint = CommandHint(item.id)) action->setStatusTip(Q(*hint));
  // The recent files' items are remade whenever the list changes: they are found through their
  // pop-up, never kept.
  if (item.id < cmd::RecentFileFirst || item.id > cmd::RecentFileLast) actions_.emplace(item.id, action);
}

void TVaneMDIFrame::ApplyState(QAction* action, const CommandState& state) {
  action->setEnabled(state.enabled);
  if (state.checked.has_value()) {
    action->setCheckable(true);
    action->setChecked(*state.checked);
  } else if (action->isCheckable()) {
    action->setChecked(false);
  }
  if (state.text.has_value()) {
    QString text = Q(*state.text);
    const QString base = action->property(kBaseTextProperty).toString();
    const qsizetype tab = base.indexOf('\t');
    if (!text.contains('\t') && tab >= 0) text += base.mid(tab);
    action->setText(text);
  }
}

void TVaneMDIFrame::RebuildToolsMenu(QMenu* menu) {
  // The items from the first tool on are rebuilt from the list each time the menu opens.
  std::vector<ToolMenuItem> items;
  for (QAction* action : menu->actions()) items.push_back({action->isSeparator() ? 0 : ActionId(action), {}});
  const std::size_t keep = [&] {
    std::vector<ToolMenuItem> trimmed = items;
    BuildToolsMenu(trimmed, kFirstUserToolId, {});
    return trimmed.size();
  }();
  const QList<QAction*> actions = menu->actions();
  for (qsizetype i = static_cast<qsizetype>(keep); i < actions.size(); ++i) {
    menu->removeAction(actions[i]);
    for (auto it = actions_.begin(); it != actions_.end();) it = it->second == actions[i] ? actions_.erase(it) : std::next(it);
    actions[i]->deleteLater();
  }
  std::vector<ToolMenuItem> rebuilt(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(keep));
  BuildToolsMenu(rebuilt, kFirstUserToolId, userTools_);
  for (std::size_t i = keep; i < rebuilt.size(); ++i) {
    if (rebuilt[i].id == 0) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(Q(rebuilt[i].text));
    action->setData(rebuilt[i].id);
    action->setProperty(kBaseTextProperty, Q(rebuilt[i].text));
    actions_.emplace(rebuilt[i].id, action);
  }
}

void TVaneMDIFrame::RebuildWindowList(QMenu* menu) {
  // The open child windows follow the Window menu's commands, in the order they were opened,
  // the active one checked; choosing one brings it forward (and back from an icon).
  const char* const kListed = "windowListItem";
  for (QAction* action : menu->actions()) {
    if (!action->property(kListed).toBool()) continue;
    menu->removeAction(action);
    action->deleteLater();
  }
  const QList<QMdiSubWindow*> children = client_->subWindowList(QMdiArea::CreationOrder);
  int number = 0;
  for (QMdiSubWindow* child : children) {
    if (!child->isVisible() && !child->isMinimized()) continue;
    if (number == 0) menu->addSeparator()->setProperty(kListed, true);
    ++number;
    QString title = child->windowTitle();
    title.replace('&', QStringLiteral("&&"));
    QAction* action = menu->addAction(number <= 9 ? QStringLiteral("&%1 %2").arg(number).arg(title) : title);
    action->setProperty(kListed, true);
    action->setCheckable(true);
    action->setChecked(child == client_->activeSubWindow());
    connect(action, &QAction::triggered, this, [this, target = QPointer<QMdiSubWindow>(child)] {
      if (target == nullptr) return;
      if (target->isMinimized()) target->showNormal();
      client_->setActiveSubWindow(target);
    });
  }
}

void TVaneMDIFrame::KeepInsideClient(QMdiSubWindow& child) { client_->KeepInside(child); }

void TVaneMDIFrame::ShowAtFirstStart() {
  growForFirstChild_ = true;
  // The window manager's frame is known only a while after the show: the window, grown for the
  // capture window meanwhile, is kept on the work area with its title bar and edges then.
  zw::KeepOnScreenWhenShown(*this);
  show();
}

void TVaneMDIFrame::GrowFor(const QMdiSubWindow& child) {
  growForFirstChild_ = false;
  if (isMaximized() || isFullScreen()) return;
  const QSize shown = client_->viewport()->size();
  const QSize more(std::max(0, child.width() - shown.width()), std::max(0, child.height() - shown.height()));
  if (more.width() == 0 && more.height() == 0) return;
  const QScreen* on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (on == nullptr) return;
  // The window manager's frame (known once the window is shown) stays on the work area too.
  const QRect area = on->availableGeometry();
  const QSize frameEdges = frameGeometry().size() - geometry().size();
  const QSize room = area.size() - frameEdges;
  QSize wanted = size() + more;
  // On a screen too small for it the window takes the whole work area.
  if (wanted.width() > room.width() || wanted.height() > room.height()) wanted = room;
  resize(wanted);
  const QRect placed = zw::FitInside(QRect(frameGeometry().topLeft(), wanted + frameEdges), area);
  move(placed.topLeft());
  // The client area takes its new size now, before the child is fitted into it.
  if (layout() != nullptr) layout()->activate();
}

void TVaneMDIFrame::RefreshMenu(QMenu* menu) {
  for (QAction* action : menu->actions()) {
    if (action->menu() != nullptr || action->isSeparator()) continue;
    if (int id = ActionId(action)) ApplyState(action, Query(id));
  }
}

void TVaneMDIFrame::RefreshCommandStates() {
  for (auto& [id, action] : actions_) ApplyState(action, Query(id));
  for (QAction* action : toolBar_->actions()) {
    if (int id = ActionId(action)) ApplyState(action, Query(id));
  }
}

bool TVaneMDIFrame::DoCommand(int id) { return table_.DoCommand(id); }
bool TVaneMDIFrame::QueryCommand(int id, CommandState& state) { return table_.QueryCommand(id, state); }

bool TVaneMDIFrame::PrintCommandEnabled() {
  TVaneMDIChild* active = client_->ActiveChild();
  if (active == nullptr) return false;
  if (!printer_) {
    if (!DefaultPrinterUsable()) return false;
    printer_ = std::make_unique<QPrinter>(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
  }
  std::optional<int> pages;
  if (auto* dialog = dynamic_cast<LayoutDialog*>(active->widget())) pages = dialog->GetPrintPageCount();
  return PrintEnabled(true, printer_->isValid() || DefaultPrinterUsable(), pages);
}

void TVaneMDIFrame::PrintActiveChild() {
  TVaneMDIChild* active = client_->ActiveChild();
  if (active == nullptr || !printer_) return;
  APXPrintOut printout(*printer_, active->windowTitle().toStdString(), active->widget(), true);
  zw::NamePrintJob(*printer_, active->windowTitle());
  QPrintDialog dialog(printer_.get(), this);
  dialog.setMinMax(1, printout.MaxPage());
  if (dialog.exec() != QDialog::Accepted) return;
  printout.Print(host_.PrintingFlag());
}

void TVaneMDIFrame::PageSetup() {
  if (!printer_) return;
  QPageSetupDialog dialog(printer_.get(), this);
  dialog.exec();
}

void TVaneMDIFrame::ReplacePrinter() {
  if (host_.PrintingFlag()) return;  // the printer object is in use
  printer_.reset();
  if (DefaultPrinterUsable()) {
    printer_ = std::make_unique<QPrinter>(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
  }
}

void TVaneMDIFrame::closeEvent(QCloseEvent* event) {
  if (cleanedUp_) {
    event->accept();
    return;
  }
  if (!host_.CanClose()) {
    event->ignore();
    return;
  }
  // Clean-up: the user tools, the frame's placement and those of the windows still open, then
  // the workspace.
  cleanedUp_ = true;
  SaveUserTools(userTools_);
  SaveWindowPlacement(kMainFramePlacement, this);
  for (TVaneMDIChild* child : client_->ChildrenActiveFirst()) {
    if (auto* dialog = dynamic_cast<LayoutDialog*>(child->widget())) dialog->CleanupWindow();
  }
  host_.SaveWorkspace();
  event->accept();
}

void TVaneMDIFrame::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TVaneMDIFrame::dropEvent(QDropEvent* event) {
  event->acceptProposedAction();
  DropFiles(*event->mimeData());
}

void TVaneMDIFrame::DropFiles(const QMimeData& mime) {
  std::vector<std::string> paths;
  for (const QUrl& url : mime.urls()) {
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  }
  if (!paths.empty()) host_.FilesDropped(paths);
}

void TVaneMDIFrame::SetCaption(const std::string& caption) {
  caption_ = Q(caption);
  setWindowTitle(caption_);
}

bool TVaneMDIFrame::event(QEvent* event) {
  // The caption stays what SetCaption made it whatever child is maximised or active.
  if (event->type() == QEvent::WindowTitleChange && windowTitle() != caption_) {
    const bool result = QMainWindow::event(event);
    setWindowTitle(caption_);
    return result;
  }
  if (event->type() == QEvent::LocaleChange) {
    if (AppCommands* commands = TheAppCommands()) {
      std::optional<PrinterIdentity> entry;
      const QPrinterInfo info = QPrinterInfo::defaultPrinter();
      if (!info.isNull()) entry = PrinterIdentity{info.printerName().toStdString(), info.makeAndModel().toStdString(), {}, false};
      std::optional<PrinterIdentity> held;
      if (printer_) held = PrinterIdentity{printer_->printerName().toStdString(), entry ? entry->driver : std::string(), {}, !printer_->isValid()};
      commands->SettingsChanged(entry, held ? &*held : nullptr, host_.PrintingFlag());
    }
  }
  return QMainWindow::event(event);
}

}  // namespace zx
