#pragma once
// The shared fixed-pitch font of the packet, decode, statistics and log text views, made once
// from the face and character height that the preferences read at start-up.

#include <QFont>

#include "analyzer/base/Prefs.h"

namespace zx {

// A font for the given face and height. The height is a character height in pixels (a negative
// number, as the preferences give it); the face falls back to the system's monospace font when
// it is not installed ("Courier New" seldom is).
QFont MakeFixedFont(const FixedFontSpec& spec);

// The process-wide font, made from FixedFont() on first use; UI thread only.
const QFont& FixedQFont();

}  // namespace zx
