#pragma once
// Where the programs find their files: the program folder (executables and read-only data
// beside them: CONFIG/, DECODES/, PLUGINS/) and the per-user XDG folders for what the user
// changes (settings, data files, caches, sockets).

#include <filesystem>
#include <string_view>

namespace zw {

// The folder of the running program file (resolved through /proc/self/exe), without a
// trailing separator. Tests may replace it with SetProgramFolder.
std::filesystem::path ProgramFolder();
void SetProgramFolder(const std::filesystem::path& folder);

// The XDG base folders, each from its environment variable when that holds an absolute path,
// otherwise the standard default under $HOME.
std::filesystem::path ConfigHome();   // $XDG_CONFIG_HOME or ~/.config
std::filesystem::path DataHome();     // $XDG_DATA_HOME or ~/.local/share
std::filesystem::path CacheHome();    // $XDG_CACHE_HOME or ~/.cache
// $XDG_RUNTIME_DIR; else a private folder of this user under /tmp, or, where another user took its
// name there first, one in the user's cache folder (the same for every start of the user).
std::filesystem::path RuntimeFolder();
// The folder where every start of this user meets the others (the programs' single-copy
// sockets), as "/proc/self/fd/<n>": a descriptor this process keeps open on it. A socket's address
// holds at most 107 bytes of path, and this one is short whatever the folder's own path. It is
// $XDG_RUNTIME_DIR, else "zw-runtime-<uid>" in the temporary folder when that is a private folder
// of ours, else "zw-runtime-<host>" in the user's cache folder, made private and checked through
// its descriptor, so that it serves also where the cache folder is one others may write to (a
// folder put in its place afterwards is not the one the descriptor holds). Only when none of these
// can be had, RuntimeFolder() itself (a folder of this start alone).
std::filesystem::path MeetingFolder();

// The settings file of one product: ConfigHome()/<vendor>/<product>.conf.
std::filesystem::path SettingsFileFor(std::string_view vendor, std::string_view product);

// Turns a stored relative path in the old style ("CONFIG\ZX.FLT") into a real path: "\" is
// read as "/"; an absolute path is kept; a relative one is looked for first under
// `userFolder`, then under the program folder; when it exists in neither, the path under
// `userFolder` is returned (where a new file of the user's belongs).
std::filesystem::path ResolveDataPath(std::string_view stored, const std::filesystem::path& userFolder);

}  // namespace zw
