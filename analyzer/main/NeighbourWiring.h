#pragma once
// Installs into Neighbours() the functions of the neighbouring subsystems this build has: the
// decoder index and the plug-ins' decode text, the notification log and its window, the plug-in manager, the paging settings, the summary
// statistics and the HTML output.
namespace zx {

void InstallNeighbours();

}  // namespace zx
