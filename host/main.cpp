// tracelux: the analyzer's host program. Takes no options.
#include "app.hpp"

int main() { return tracelux::runHost(); }
