#pragma once
// What the widget kit's model tests share: an in-memory preference store for each test and a
// listener that records every preference notice by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "platform/SettingsStore.h"

namespace zx::test {

struct PrefNoticeRecorder : TListener {
  std::vector<std::string> names;
  void Notify(std::int32_t code, std::intptr_t param) override {
    if (code == PrefChangedCode) names.emplace_back(PrefNameFromParam(param));
  }
};

class PrefsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPrefsStores(zw::SettingsStore::InMemory());
    InitPrefs(EthernetEdition());
    AddPrefsListener(&notices);
  }
  void TearDown() override {
    RemovePrefsListener(&notices);
    SetPrefsStores(nullptr);
  }

  PrefNoticeRecorder notices;
};

}  // namespace zx::test
