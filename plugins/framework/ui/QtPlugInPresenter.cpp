// The default About-box presenter of a plug-in when the user interface is built: a Qt message box
// owned by the active window, shown only when the program runs a QApplication, wide enough for the
// window manager to show its whole caption (the texts are often shorter than "About ... Plug-In").
#include <QApplication>
#include <QMessageBox>
#include <QString>

#include "platform/ui/QtMessageSink.h"
#include "plugins/framework/PlugInPresenter.h"

namespace zxp {
namespace {

class QtPlugInPresenter final : public PlugInPresenter {
 public:
  void ShowAbout(std::string_view caption, std::string_view text) override {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    QMessageBox box(QMessageBox::NoIcon,
                    QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())),
                    QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QMessageBox::Ok,
                    QApplication::activeWindow());
    zw::KeepCaptionVisible(box);
    box.exec();
  }
};

QtPlugInPresenter g_presenter;
const bool g_qtPresenterInstalled = (SetDefaultPlugInPresenter(&g_presenter), true);

}  // namespace
}  // namespace zxp
