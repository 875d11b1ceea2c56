// HTML output's settings and running flag.
#include <gtest/gtest.h>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/stats/HtmlOutput.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

TEST(HtmlOutput, RunsOnlyWhenSwitchedOnAndKeepsItsSettings) {
  SetPrefsStores(zw::SettingsStore::InMemory());
  InitPrefs(EthernetEdition());
  StartHtmlOutput();
  EXPECT_FALSE(HtmlOutputRunning());
  EXPECT_EQ(CurrentHtmlOutputSettings().outputFreq, 60);  // the default

  PutPrefInt("HtmlOutput", "OutputStats", 1);
  PutPrefInt("HtmlOutput", "OutputFreq", 15);
  PutPrefString("HtmlOutput", "TemplatePath", "/srv/templates");
  PutPrefString("HtmlOutput", "OutputPath", "/srv/www");
  StartHtmlOutput();
  EXPECT_TRUE(HtmlOutputRunning());
  const HtmlOutputSettings& s = CurrentHtmlOutputSettings();
  EXPECT_TRUE(s.outputStats);
  EXPECT_FALSE(s.logOutput);
  EXPECT_EQ(s.outputFreq, 15);
  EXPECT_EQ(s.templatePath, "/srv/templates");
  EXPECT_EQ(s.outputPath, "/srv/www");
  StopHtmlOutput();
  EXPECT_FALSE(HtmlOutputRunning());
  StopHtmlOutput();  // again: nothing
  EXPECT_FALSE(HtmlOutputRunning());
}

}  // namespace
}  // namespace zx
