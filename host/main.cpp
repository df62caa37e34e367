// tracelux: the analyzer's host program. Options: --toggle, --show, --hide, --help, --version.
#include "app.hpp"

int main(int argc, char** argv) { return tracelux::runHost(argc, argv); }
