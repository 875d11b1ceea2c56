// What the network tools read from servers and the user: an FTP folder listing line by line, an
// HTML page's references, a throughput URL with its password masks, the reply cleaning of Finger
// and Who Is, and the message of a second start.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "linkbench/AppShell.h"
#include "linkbench/TextQueryTests.h"
#include "linkbench/ThroughputTest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = zw::fuzz::AsText({data, size});
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    zwl::FtpListEntry entry;
    if (zwl::ParseFtpListLine(rest.substr(0, lf), entry)) ZW_FUZZ_CHECK(!entry.name.empty());
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
  }
  for (const std::string& reference : zwl::PageReferences(text)) {
    ZW_FUZZ_CHECK(!reference.empty());
    ZW_FUZZ_CHECK(reference.find('"') == std::string::npos && reference.find(' ') == std::string::npos);
  }
  const zwl::ThroughputUrl url = zwl::ParseThroughputUrl(text);
  if (url.scheme != zwl::ThroughputUrl::Scheme::None) ZW_FUZZ_CHECK(!url.path.empty() && url.path.front() == '/');
  const std::string masked = zwl::UrlWithMaskedPassword(text);
  ZW_FUZZ_CHECK(masked.size() == text.size());
  if (url.hasPassword && !url.password.empty()) {
    ZW_FUZZ_CHECK(zwl::UrlWithoutPassword(text).size() == text.size() - url.password.size() - 1);
  }
  std::string cleaned;
  zwl::AppendReplyText(text, cleaned);
  ZW_FUZZ_CHECK(cleaned.find('\t') == std::string::npos && cleaned.find('\0') == std::string::npos);
  (void)zwl::ParseInstanceMessage(text);
  return 0;
}
