#pragma once
// Writing a file so that a crash or a full disk never leaves it half-written: the new content
// goes to a temporary file in the same folder, is flushed to disk and then renamed over the
// old file. On failure the old file is untouched and the temporary file is removed.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace zw {

struct AtomicWriteOptions {
  mode_t mode = 0644;        // permissions of the new file
  bool createFolders = false; // make missing parent folders (mode 0700)
};

// Returns true on success; on failure `error` (when given) names the file being saved and the
// reason, e.g. `Cannot save "/home/u/.local/share/zw/ZX.NAM": No space left on device`.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view contents,
                         const AtomicWriteOptions& options = {}, std::string* error = nullptr);

// The temporary file a save of `file` writes first, as a mkstemp template: ".<name>.tmp-XXXXXX"
// in the same folder. Every atomic save of the suite uses this form.
std::string TemporaryFileTemplate(const std::filesystem::path& file);
// Whether `name` has that form.
bool IsTemporaryFileName(std::string_view name);

// Removes the temporary files that saves cut short (a crash, a power cut) left in `folder`:
// regular files of this user with exactly that form, not changed for `minimumAge` (a save
// under way elsewhere keeps its file). Sub-folders are not searched. Returns how many went.
std::size_t RemoveStaleTemporaryFiles(const std::filesystem::path& folder,
                                      std::chrono::seconds minimumAge = std::chrono::minutes(10));

// The one clean-up every program runs at start: the stale temporary files (as above) in each
// of `folders` and their sub-folders (links are not followed; four levels at most), and those
// of each file in `files`, which live in folders shared with other programs (desktop entries,
// MIME packages) where only our own files' temporaries may go. Returns how many went.
std::size_t RemoveInterruptedSaves(std::initializer_list<std::filesystem::path> folders,
                                   std::initializer_list<std::filesystem::path> files = {},
                                   std::chrono::seconds minimumAge = std::chrono::minutes(10));

}  // namespace zw
