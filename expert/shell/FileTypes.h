#pragma once
// Tracewise's file types as the desktop knows them: a desktop entry that opens traces with the
// program (applications/tracewise.desktop) and a shared-mime-info package naming the trace
// formats whose extensions are their own (mime/packages/tracewise.xml), both under the user's
// data folder. The entry also takes the analyzer's packet files.

#include <filesystem>
#include <string>

namespace tw {

inline constexpr const char* kTraceMime = "application/x-tracewise-trace";

struct TracewiseFileTypes {
  std::filesystem::path desktopFile, mimePackage;
  std::string desktopText, mimeXml;
};

TracewiseFileTypes MakeTracewiseFileTypes(const std::filesystem::path& exe, const std::filesystem::path& dataHome);
// Writes each file whose content differs; true when one was written.
bool WriteTracewiseFileTypes(const TracewiseFileTypes& f);

}  // namespace tw
