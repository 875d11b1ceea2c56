#pragma once
// What the kit's window tests share: the one test application and a fresh in-memory preference
// store per test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "platform/SettingsStore.h"
#include "platform/testing/QtTestApp.h"

namespace zx::test {

class UiPrefsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    zw::test::QtTestApp();
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
  }
  void TearDown() override { SetPrefsStores(nullptr); }
};

// The colour of a viewport pixel as the widget paints it now.
inline QColor PixelOf(QWidget* w, QPoint p) {
  QImage image(w->size(), QImage::Format_ARGB32);
  w->render(&image);
  return image.pixelColor(p);
}

}  // namespace zx::test
