#pragma once
// The one QApplication of the capture window tests.
#include "platform/testing/QtTestApp.h"

namespace zx::test {

inline QApplication& CaptureUiTestApp() { return zw::test::QtTestApp(); }

}  // namespace zx::test
