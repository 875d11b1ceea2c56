#pragma once
// The program's own small windows: the splash shown at a start without a tool, the About box and
// its hyperlink labels.

#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <functional>

class QTimer;

namespace zw {
class MessageSink;
}

namespace zwl::ui {

// A beep and the box that says why an address could not be opened (`code` as HyperlinkErrorText
// takes it).
void ReportHyperlinkFailure(zw::MessageSink& messages, int code);

// A hyperlink label: underlined, blue until visited and purple after, the highlight colour while
// the pointer is over it, a hand cursor and the address as its tooltip. A click opens the address
// (`open` says whether that worked; without one, the desktop's opener, whose result comes later);
// a link that cannot be opened beeps and says why.
class LinkLabel final : public QLabel {
 public:
  using Opener = std::function<bool(const QString& url)>;
  LinkLabel(const QString& url, zw::MessageSink& messages, QWidget* parent = nullptr, Opener open = {});

  bool Visited() const { return visited_; }
  bool Hovering() const { return hovering_; }
  QColor TextColour() const;
  // What a click does (also reachable from the keyboard through the label's buddy).
  void Activate();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void Repaint();

  QString url_;
  zw::MessageSink& messages_;
  Opener open_;
  bool visited_ = false;
  bool hovering_ = false;
};

// The "About ZWLinkbench" box: the program's picture, "Version 2.0", the maker's web and mail
// addresses as hyperlinks, OK.
class AboutBox final : public QDialog {
 public:
  explicit AboutBox(zw::MessageSink& messages, QWidget* parent = nullptr, LinkLabel::Opener open = {});
  LinkLabel* WebLink() const { return web_; }
  LinkLabel* MailLink() const { return mail_; }

 private:
  LinkLabel* web_ = nullptr;
  LinkLabel* mail_ = nullptr;
};

// The splash: the program's picture for 5 seconds, or until the first key or mouse button
// anywhere in the program (which it takes). When it goes it calls `done` once and deletes itself.
class SplashWindow final : public QWidget {
 public:
  explicit SplashWindow(std::function<void()> done, int milliseconds = 5000);
  ~SplashWindow() override;
  // The splash going now (the timer, a key, a click).
  void Finish();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPixmap picture_;
  std::function<void()> done_;
  QTimer* timer_ = nullptr;
  bool finished_ = false;
};

// The program's picture for the splash and the About box, drawn (no image file needed).
QPixmap ProgramPicture(int width, int height, bool withTitle);

}  // namespace zwl::ui
