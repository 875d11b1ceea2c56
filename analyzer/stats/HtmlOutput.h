#pragma once
// HTML output: the statistics published as web pages every OutputFreq seconds. This part keeps
// the settings of section "HtmlOutput" and whether the output runs; the pages themselves (tag
// definitions, templates, writing) are not made yet, so a running output writes nothing.
//
// The program's main owns the timer: while HtmlOutputRunning() it may run one every
// HtmlOutputSettings().outputFreq seconds.
#include <cstdint>
#include <string>

namespace zx {

struct HtmlOutputSettings {
  bool outputStats = false;  // OutputStats: output on
  bool logOutput = false;    // LogOutput: a log line after each output
  std::int32_t outputFreq = 60;  // OutputFreq: seconds between outputs
  std::string templatePath;      // TemplatePath
  std::string outputPath;        // OutputPath
};

// Reads section "HtmlOutput" (defaults as above).
HtmlOutputSettings ReadHtmlOutputSettings();

// Reads the settings; when OutputStats is on, the output runs.
void StartHtmlOutput();
// The output stops (nothing when it does not run).
void StopHtmlOutput();
bool HtmlOutputRunning();
// The settings read by the last StartHtmlOutput.
const HtmlOutputSettings& CurrentHtmlOutputSettings();

}  // namespace zx
