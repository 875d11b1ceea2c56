#include "analyzer/stats/HtmlOutput.h"

#include "analyzer/base/Prefs.h"

namespace zx {

namespace {

constexpr std::string_view kSection = "HtmlOutput";

HtmlOutputSettings gSettings;
bool gRunning = false;

}  // namespace

HtmlOutputSettings ReadHtmlOutputSettings() {
  HtmlOutputSettings s;
  s.outputStats = GetPrefInt(kSection, "OutputStats", 0) != 0;
  s.logOutput = GetPrefInt(kSection, "LogOutput", 0) != 0;
  s.outputFreq = GetPrefInt(kSection, "OutputFreq", 60);
  s.templatePath = GetPrefString(kSection, "TemplatePath", "");
  s.outputPath = GetPrefString(kSection, "OutputPath", "");
  return s;
}

void StartHtmlOutput() {
  gSettings = ReadHtmlOutputSettings();
  if (gSettings.outputStats) gRunning = true;
}

void StopHtmlOutput() { gRunning = false; }

bool HtmlOutputRunning() { return gRunning; }

const HtmlOutputSettings& CurrentHtmlOutputSettings() { return gSettings; }

}  // namespace zx
