#include "synthcell/host/SynthcellMain.h"

int main(int argc, char** argv) { return synthcellMain(argc, argv); }
