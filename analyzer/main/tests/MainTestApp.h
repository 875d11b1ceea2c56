#pragma once
// The one QApplication of the program tests.
#include "platform/testing/QtTestApp.h"

namespace zx::test {

inline QApplication& MainTestApp() { return zw::test::QtTestApp(); }

}  // namespace zx::test
