#include "analyzer/shell/ui/ToolBarIcons.h"

#include <QDir>
#include <QStandardPaths>
#include <QStringList>

#include <array>

namespace zx {
namespace {

struct ToolIcon {
  int glyph;
  ToolIconSource source;
};

// In the order of the tool bar's images.
constexpr std::array kToolIcons{
    ToolIcon{400, {"document-open", nullptr}},          // Load Packets
    ToolIcon{401, {"document-save", nullptr}},          // Save All Packets
    ToolIcon{402, {"media-record", nullptr}},           // Start/Stop Capture
    ToolIcon{403, {"mail-send", nullptr}},              // Send packets
    ToolIcon{404, {"document-properties", nullptr}},    // Decode the selected packet
    ToolIcon{405, {"go-bottom", nullptr}},              // Scroll during capture
    ToolIcon{406, {nullptr, "filter.svg"}},             // Filters
    ToolIcon{407, {nullptr, "make-filter.svg"}},        // Make Filter
    ToolIcon{408, {nullptr, "stats-source.svg"}},       // Source statistics
    ToolIcon{409, {nullptr, "stats-destination.svg"}},  // Destination statistics
    ToolIcon{410, {nullptr, "stats-dual.svg"}},         // Dual statistics
    ToolIcon{411, {nullptr, "stats-protocol.svg"}},     // Protocol statistics
    ToolIcon{412, {nullptr, "stats-network.svg"}},      // Network statistics
    ToolIcon{413, {"dialog-warning", nullptr}},         // Error statistics
    ToolIcon{414, {nullptr, "stats-size.svg"}},         // Size statistics
    ToolIcon{415, {nullptr, "stats-summary.svg"}},      // Summary statistics
    ToolIcon{416, {"document-open-recent", nullptr}},   // History statistics
    ToolIcon{418, {"x-office-address-book", nullptr}},  // Name Table
    ToolIcon{419, {"contact-new", nullptr}},            // Insert into Name Table
    ToolIcon{420, {"edit-find-replace", nullptr}},      // Resolve Names
};

}  // namespace

ToolIconSource ToolIconSourceFor(int glyph) {
  for (const ToolIcon& icon : kToolIcons) {
    if (icon.glyph == glyph) return icon.source;
  }
  return {nullptr, nullptr};
}

void UseFallbackIconTheme() {
  // The desktop's theme comes first, with Adwaita (installed with the suite) behind it; where
  // no desktop names a theme (a bare X server, a virtual display) Adwaita is the theme.
  const QString adwaita = QStringLiteral("Adwaita");
  // Platforms without a desktop theme (offscreen, minimal) search only Qt's own resources:
  // the XDG data folders' icon folders are added.
  QStringList paths = QIcon::themeSearchPaths();
  const QStringList system =
      QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory);
  bool added = false;
  for (const QString& folder : system) {
    if (!paths.contains(folder) && !paths.contains(QDir::cleanPath(folder))) {
      paths << folder;
      added = true;
    }
  }
  if (added) QIcon::setThemeSearchPaths(paths);
  const QString theme = QIcon::themeName();
  if (theme.isEmpty() || theme == QLatin1String("hicolor")) {
    QIcon::setThemeName(adwaita);
  } else if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor")) {
    QIcon::setFallbackThemeName(adwaita);
  }
}

QIcon ToolBarIcon(int glyph) {
  const ToolIconSource source = ToolIconSourceFor(glyph);
  QIcon bundled;
  if (source.bundled != nullptr) bundled = QIcon(QStringLiteral(":/zx/icons/") + QLatin1String(source.bundled));
  if (source.themeName == nullptr) return bundled;
  UseFallbackIconTheme();
  const QString name = QLatin1String(source.themeName);
  return QIcon::fromTheme(name, QIcon::fromTheme(name + QStringLiteral("-symbolic"), bundled));
}

}  // namespace zx
