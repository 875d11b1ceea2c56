// tracewise: the expert trace-analysis program.

#include "expert/ui/TracewiseApp.h"

int main(int argc, char** argv) { return tw::ui::RunTracewise(argc, argv); }
