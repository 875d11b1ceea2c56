// zx: the analyzer, Ethernet edition.
#include "analyzer/main/AnalyzerMain.h"

int main(int argc, char** argv) { return zx::RunAnalyzer(zx::EthernetEdition(), argc, argv); }
