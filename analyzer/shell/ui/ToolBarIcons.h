#pragma once
// The tool bar's icons. Each button takes the icon its freedesktop name has in the desktop's icon
// theme (or its "-symbolic" form, which is all some themes carry), with Adwaita behind the
// desktop's theme; commands that no standard name stands for (the filters, the statistics
// windows) have small icons of our own, bundled as Qt resources under ":/zx/icons/".
#include <QIcon>
#include <QString>

namespace zx {

// Where a button's icon comes from: a freedesktop name, or one of our own icons.
struct ToolIconSource {
  const char* themeName;  // null: our own icon only
  const char* bundled;    // the bundled icon's file name, null: none
};

// The source of the icon of tool-bar image `glyph` (400-420); both null for an unknown glyph.
ToolIconSource ToolIconSourceFor(int glyph);

// Makes Adwaita the theme looked at after the desktop's own, or the theme where the desktop
// names none.
void UseFallbackIconTheme();

// The icon of tool-bar image `glyph`; null for an unknown glyph.
QIcon ToolBarIcon(int glyph);

}  // namespace zx
