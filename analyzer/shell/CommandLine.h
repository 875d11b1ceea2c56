#pragma once
// The analyzer's command line: the packet files to open at start-up and the word that removes
// the program's file types from the desktop instead of registering them.
//
// Tokens are read in order. A token that starts with "-" followed by at least one character is
// an option; every other token is a name (an absolute path such as "/home/u/x.pkt" is a name,
// not an option). A name of more than 3 characters is a file to open; shorter names are
// ignored. An option that is, ignoring case, the beginning of "unregister" ("-u", "-UnReg",
// "-unregister") ends the walk: the file types are removed, later tokens are not looked at.
// Other options are ignored.
#include <span>
#include <string>
#include <vector>

namespace zx {

struct CommandLineAction {
  std::vector<std::string> files;  // in command-line order
  bool unregister = false;         // remove the file types (and do not register them)
};

// `args` without the program's own name.
CommandLineAction ParseCommandLine(std::span<const std::string> args);

}  // namespace zx
