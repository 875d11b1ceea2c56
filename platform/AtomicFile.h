#pragma once
// Writing a file so that a crash or a full disk never leaves it half-written: the new content
// goes to a temporary file in the same folder, is flushed to disk and then renamed over the
// old file. On failure the old file is untouched and the temporary file is removed.

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace zw {

struct AtomicWriteOptions {
  mode_t mode = 0644;        // permissions of the new file
  bool createFolders = false; // make missing parent folders (mode 0700)
};

// Returns true on success; on failure `error` (when given) says what went wrong, with the path.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view contents,
                         const AtomicWriteOptions& options = {}, std::string* error = nullptr);

}  // namespace zw
