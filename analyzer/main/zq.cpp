// zq: the analyzer, Token Ring edition.
#include "analyzer/main/AnalyzerMain.h"

int main(int argc, char** argv) { return zx::RunAnalyzer(zx::TokenRingEdition(), argc, argv); }
