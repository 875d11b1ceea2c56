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

// The temporary file a save of `file` writes first, as a mkstemp template in the same folder:
// ".<name>.zw-tmp-<pid>-XXXXXX", the writer's process id and mkstemp's six letters.
std::string TemporaryFileTemplate(const std::filesystem::path& file);
// Makes the temporary file for a save of `file` (its name in `temp`) and locks it (flock) for as
// long as the returned descriptor is open: while the writer lives its temporary is locked, and
// one whose lock can be taken was left by a writer that is gone. -1 with errno on failure. Every
// save of the suite that writes a temporary makes it here and closes it only after the rename.
int CreateTemporaryFile(const std::filesystem::path& file, std::string& temp);

// Which kind of temporary `name` is: one of this suite's saves (the form above), one of the form
// earlier versions wrote (".<name>.tmp-XXXXXX", which carries no writer), or neither.
enum class TemporaryName { None, Own, Earlier };
TemporaryName TemporaryNameKind(std::string_view name);
// Whether `name` is a temporary of either form.
bool IsTemporaryFileName(std::string_view name);

// Removes the temporaries that saves cut short (a kill, a crash, a power cut) left in `folder`:
// regular files of this user of this suite's form whose writer is gone (their lock can be
// taken). A save's own folder is cleaned so at each save (WriteFileAtomically and the packet
// file writers): only files plainly ours go from a user's folder. Returns how many went.
std::size_t RemoveAbandonedTemporaryFiles(const std::filesystem::path& folder);

// As above, and also the earlier form's, which carry no lock: those only once not changed for
// `minimumAge` (a save of an earlier version under way keeps its file). Sub-folders are not
// searched. Returns how many went.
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
