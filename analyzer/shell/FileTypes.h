#pragma once
// The program's file types as the desktop knows them: a desktop entry that opens packet files
// with the program (applications/<product>.desktop) and a shared-mime-info package that names
// the three kinds of file (mime/packages/<product>.xml: packet files, filter files, name files),
// both under the user's data folder. Only packet files get an open command.
//
// The files are rewritten only when their content differs, so that a start with nothing
// changed touches nothing; the desktop's caches are refreshed by the caller (in the
// background) when something changed.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/DesktopFiles.h"

namespace zx {

struct Edition;

struct FileTypeFiles {
  std::filesystem::path desktopFile, mimePackage;
  std::string desktopText, mimeXml;
};

// The MIME type of one kind of file: "application/x-cablevane-packets", "-filters", "-names".
std::string FileTypeMime(const Edition& edition, std::string_view kind);

// The two files for `exe` (the program file's full path) under `dataHome` (the XDG data folder).
FileTypeFiles MakeFileTypeFiles(const Edition& edition, const std::filesystem::path& exe,
                                const std::filesystem::path& dataHome);

// Writes each file whose content differs from `f` (atomically, folders made when missing).
// Returns true when a file was written.
bool WriteFileTypes(const FileTypeFiles& f);
// Removes both files; true when one was there.
bool RemoveFileTypes(const FileTypeFiles& f);

// One argument of a desktop entry's Exec line (platform/DesktopFiles.h).
using zw::DesktopExecArgument;

}  // namespace zx
