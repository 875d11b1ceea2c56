#pragma once
// Installs into Neighbours() the functions of the neighbouring subsystems this build has: the
// notification log and its window, the plug-in manager, the paging settings, the summary
// statistics and the HTML output.
namespace zx {

void InstallNeighbours();

}  // namespace zx
