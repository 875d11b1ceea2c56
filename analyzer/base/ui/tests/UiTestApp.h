#pragma once
// The one QApplication the window tests share.
#include "platform/testing/QtTestApp.h"

namespace zx::test {

inline QApplication& UiTestApp() { return zw::test::QtTestApp(); }

}  // namespace zx::test
