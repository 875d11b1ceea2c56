#pragma once
// Colours and rectangles between the kit's models and Qt.
#include <QColor>
#include <QPoint>
#include <QRect>

#include "analyzer/base/Prefs.h"
#include "analyzer/widgets/ListGeometry.h"

namespace zx {

inline QColor ToQColor(ColorRef c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }
inline ColorRef FromQColor(const QColor& c) {
  return MakeColorRef(std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue()));
}
// A model rectangle (right and bottom exclusive) as a QRect and back.
inline QRect ToQRect(const ListRect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }
inline ListRect FromQRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
inline ListPoint FromQPoint(const QPoint& p) { return {p.x(), p.y()}; }
inline QPoint ToQPoint(const ListPoint& p) { return {p.x, p.y}; }

}  // namespace zx
