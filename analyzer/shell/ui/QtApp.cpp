#include "analyzer/shell/ui/QtApp.h"

#include <cctype>

#include <QApplication>
#include <QDesktopServices>
#include <QFont>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QSplashScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Messages.h"
#include "analyzer/shell/ui/MainFrame.h"
#include "analyzer/base/ui/Placement.h"
#include "platform/ui/EntryFields.h"
#include "platform/ui/QtMessageSink.h"
#include "platform/AppPaths.h"
#include "platform/ui/QtText.h"

namespace zx {
namespace {

constexpr int kSplashMs = 2000;

using zw::Q;

Qt::ToolBarArea AreaForSide(int side) {
  switch (side) {
    case 2: return Qt::BottomToolBarArea;
    case 3: return Qt::LeftToolBarArea;
    case 4: return Qt::RightToolBarArea;
    default: return Qt::TopToolBarArea;
  }
}

int SideForArea(Qt::ToolBarArea area) {
  switch (area) {
    case Qt::TopToolBarArea: return 1;
    case Qt::BottomToolBarArea: return 2;
    case Qt::LeftToolBarArea: return 3;
    case Qt::RightToolBarArea: return 4;
    default: return 0;
  }
}

// Our own splash picture: the product title on a plain card.
QPixmap SplashPicture(const Edition& edition) {
  QPixmap picture(420, 180);
  picture.fill(QColor(0x1F, 0x3A, 0x5F));
  QPainter painter(&picture);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPointSize(28);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(picture.rect().adjusted(0, 0, 0, -40), Qt::AlignCenter, Q(edition.productTitle));
  font.setPointSize(10);
  font.setBold(false);
  painter.setFont(font);
  painter.drawText(picture.rect().adjusted(0, 80, 0, 0), Qt::AlignCenter, QStringLiteral("Version %1").arg(Q(edition.version)));
  return picture;
}

}  // namespace

QtApp::QtApp(const Edition& edition, zw::MessageSink* messages)
    : edition_(edition), ownerless_(messages), given_(messages) {
  if (ownerless_ == nullptr) {
    ownedSink_ = std::make_unique<zw::QtMessageSink>(nullptr);
    ownerless_ = ownedSink_.get();
  }
  if (qApp != nullptr) qApp->installEventFilter(this);
  zw::AltKeysNeverType();
}

QtApp::~QtApp() {
  if (qApp != nullptr) qApp->removeEventFilter(this);
  DestroyMainFrame();
  SetMessageOwner(nullptr, std::string(edition_.productTitle));
}

void QtApp::SetViewWindow(TView& view, QWidget* window) { viewWindows_[&view] = window; }

TVaneMDIChild* QtApp::CreateChildFrame(QWidget* window, int iconId, const char* placement) {
  if (!Frame() || window == nullptr) return nullptr;
  return Frame()->AddChild(window, nullptr, iconId, placement, true);
}

void QtApp::DestroyMainFrame() {
  // What the shut-down still has to say (a settings save that fails at Exit, a plug-in that
  // cannot store its settings) goes to boxes without an owner: with the windows gone it is the
  // user's last word on what was lost.
  SetMessageOwner(ownerless_, std::string(edition_.productTitle));
  if (TVaneMDIFrame* frame = Frame()) {
    frame->removeEventFilter(this);
    frameGuard_ = nullptr;
    delete frame;
  }
  frame_ = nullptr;
  frameSink_.reset();
}

void QtApp::BringForward() {
  if (!Frame()) return;
  if (Frame()->isHidden()) Frame()->show();
  if (Frame()->isMinimized()) Frame()->showNormal();
  Frame()->raise();
  Frame()->activateWindow();
}

std::filesystem::path QtApp::HelpPage() const {
  std::string name = std::filesystem::path(std::string(edition_.helpFile)).stem().string();
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return zw::ProgramFolder() / "HELP" / (name + ".html");
}

void QtApp::ShowMessageNoOwner(std::string_view text, unsigned flags) {
  ownerless_->Show(text, edition_.productTitle, flags);
}

// The context help needs no library here: it is the help page itself.
bool QtApp::InitContextHelp() { return true; }

void QtApp::Beep() { QApplication::beep(); }

void QtApp::ShowSplash() {
  auto* splash = new QSplashScreen(SplashPicture(edition_));
  splash->setAttribute(Qt::WA_DeleteOnClose);
  splash->show();
  QTimer::singleShot(kSplashMs, splash, &QWidget::close);
}

bool QtApp::CreateMainFrame() {
  if (app_ == nullptr) return false;
  frame_ = new TVaneMDIFrame(edition_, *app_);
  frameGuard_ = frame_;
  frame_->installEventFilter(this);
  // The bars are made hidden; the start shows them as the workspace says.
  frame_->ToolBar()->hide();
  frame_->StatusBar()->hide();
  if (given_ == nullptr) frameSink_ = std::make_unique<zw::QtMessageSink>(frame_);
  SetMessageOwner(given_ != nullptr ? given_ : frameSink_.get(), std::string(edition_.productTitle));
  return true;
}

ToolBarPlace QtApp::GetToolBarPlace() {
  ToolBarPlace place;
  if (!Frame()) return place;
  QToolBar* bar = Frame()->ToolBar();
  place.side = bar->isFloating() ? 0 : SideForArea(Frame()->toolBarArea(bar));
  const QPoint corner = bar->isWindow() ? bar->pos() : bar->mapToGlobal(QPoint(0, 0));
  place.left = corner.x();
  place.top = corner.y();
  return place;
}

void QtApp::DockToolBar(const ToolBarPlace& place) {
  if (!Frame()) return;
  QToolBar* bar = Frame()->ToolBar();
  Frame()->addToolBar(AreaForSide(place.side), bar);
  bar->show();
}

void QtApp::UndockToolBar() {
  if (Frame()) Frame()->ToolBar()->hide();
}

bool QtApp::ToolBarVisible() { return Frame() && !Frame()->ToolBar()->isHidden(); }
bool QtApp::StatusBarVisible() { return Frame() && !Frame()->StatusBar()->isHidden(); }

void QtApp::ToggleStatusBar() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (TVaneMDIFrame* frame = Frame()) frame->StatusBar()->setVisible(frame->StatusBar()->isHidden());
      },
      Qt::QueuedConnection);
}

bool QtApp::RestoreMainPlacement() {
  if (!Frame() || !RestoreWindowPlacement("Main Frame Placement", Frame(), -1)) return false;
  if (Frame()->isHidden()) Frame()->show();
  return true;
}

void QtApp::ShowMainDefault() {
  if (Frame()) Frame()->ShowAtFirstStart();
}

void QtApp::PostCommand(int id) {
  QMetaObject::invokeMethod(
      this,
      [this, id] {
        if (TVaneMDIFrame* frame = Frame()) frame->Route(id);
      },
      Qt::QueuedConnection);
}

std::vector<int> QtApp::ChildControlIds() {
  std::vector<int> ids;
  if (!Frame()) return ids;
  for (TVaneMDIChild* child : Frame()->Client()->ChildrenActiveFirst()) {
    if (child->ClientWindow() != nullptr) ids.push_back(child->ControlId());
  }
  return ids;
}

void QtApp::WrapView(TView& view) {
  auto it = viewWindows_.find(&view);
  if (it == viewWindows_.end() || !it->second || !Frame()) return;
  QWidget* window = it->second;
  viewWindows_.erase(it);
  Frame()->AddChild(window, &view, view.IconId(), view.GetPlacementName(), true);
}

bool QtApp::WindowsCanClose() {
  if (Frame()) {
    for (TVaneMDIChild* child : Frame()->Client()->ChildrenActiveFirst()) {
      if (child->View() != nullptr && !child->View()->CanClose()) return false;
    }
  }
  if (app_ != nullptr) {
    for (const auto& doc : app_->DocManager().Documents()) {
      if (!doc->CanClose()) return false;
    }
  }
  return true;
}

bool QtApp::OpenHelp(int contextId) {
  const std::filesystem::path page = HelpPage();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(page, ec)) return false;  // no help installed
  QUrl url = QUrl::fromLocalFile(QString::fromStdString(page.string()));
  if (contextId >= 0) url.setFragment(QStringLiteral("topic%1").arg(contextId));
  return QDesktopServices::openUrl(url);
}

// The help pages open in the desktop's browser, which stays the user's to close.
void QtApp::CloseHelp() {}

void QtApp::FileTypesChanged(const std::filesystem::path& dataHome) {
  const struct {
    const char* tool;
    const char* folder;
  } refreshes[] = {{"update-mime-database", "mime"}, {"update-desktop-database", "applications"}};
  for (const auto& r : refreshes) {
    const QString tool = QStandardPaths::findExecutable(QString::fromLatin1(r.tool));
    if (tool.isEmpty()) continue;
    QProcess::startDetached(tool, {QString::fromStdString((dataHome / r.folder).string())});
  }
}

bool QtApp::eventFilter(QObject* watched, QEvent* event) {
  // The program ends when the main window agreed to close (the application's closing flag then
  // stays set) and has gone; a hidden main window does not end it. Watched on the window's hiding,
  // not on its close request: a check queued by the request ran inside the event loop of a
  // question the close asked ("Save the captured packets?"), found the closing flag set while the
  // answer was still awaited, and ended the program whatever the answer.
  if (watched == frameGuard_.data() && event->type() == QEvent::Hide) {
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (app_ != nullptr && app_->ClosingDown) QCoreApplication::quit();
        },
        Qt::QueuedConnection);
    return false;
  }
  if (event->type() != QEvent::KeyPress || app_ == nullptr) return QObject::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier) return QObject::eventFilter(watched, event);
  // F1 over an open menu: the highlighted item's topic, and the item does not run.
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  if (menu == nullptr) menu = qobject_cast<QMenu*>(watched);
  if (menu != nullptr) {
    QAction* action = menu->activeAction();
    bool ok = false;
    const int id = action != nullptr ? action->data().toInt(&ok) : 0;
    if (ok && id != 0) {
      // The menu and every pop-up above it close, as after a choice.
      for (QWidget* open = menu; open != nullptr;) {
        QWidget* above = qobject_cast<QMenu*>(open->parentWidget());
        open->close();
        open = above;
      }
      for (int i = 0; i < 16 && QApplication::activePopupWidget() != nullptr; ++i) QApplication::activePopupWidget()->close();
      app_->F1Pending = true;
      app_->InterceptForHelp(id, false);
      return true;
    }
  }
  app_->ShowHelp(-1);
  return true;
}

}  // namespace zx
