#include "platform/ui/DesktopOpener.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace zw {

void OpenWithDesktop(const QString& target, QObject* context, std::function<void(int outcome)> done) {
  auto report = std::make_shared<std::function<void(int)>>(std::move(done));
  const auto finish = [report](int outcome) {
    if (!*report) return;
    const auto call = std::move(*report);
    *report = nullptr;
    call(outcome);
  };
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) {
    // Reported from the event loop, as a started opener's result would be.
    QTimer::singleShot(0, context, [finish] { finish(kOpenerNotStarted); });
    return;
  }
  // An address goes as it is; a local path whole from the root, so that it is never taken for an
  // option or an address.
  const QUrl url(target);
  const bool address = url.scheme().size() > 1 && !url.isLocalFile();
  auto* process = new QProcess(context);
  process->setProgram(opener);
  process->setArguments({address ? url.toString(QUrl::FullyEncoded) : QFileInfo(target).absoluteFilePath()});
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    finish(kOpenerNotStarted);
    process->deleteLater();
  });
  QObject::connect(process, &QProcess::finished, process, [process, finish](int code, QProcess::ExitStatus status) {
    finish(status == QProcess::NormalExit ? code : 4);
    process->deleteLater();
  });
  process->start();
}

QString DesktopOpenerProblem(int outcome) {
  switch (outcome) {
    case 0: return {};
    case kOpenerNotStarted: return QStringLiteral("No desktop opener (xdg-open) could be started.");
    case 1: return QStringLiteral("The desktop opener refused the file name.");
    case 2: return QStringLiteral("The file was not found.");
    case 3: return QStringLiteral("The desktop has no program for this kind of file.");
    default: return QStringLiteral("No program of the desktop could open the file.");
  }
}

}  // namespace zw
