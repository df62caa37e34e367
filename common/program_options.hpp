// The command line both programs share: --help, --version, nothing else.
#pragma once

namespace tracelux {

struct ProgramText {
    const char* name;     // "tracelux"
    const char* usage;    // the usage line, with its line feed
    const char* help;     // what follows it for --help
    const char* version;  // the version number
};

// Answers --help (usage and help on standard output) and --version ("name
// version"), the first argument deciding, with status 0; refuses any other
// argument on standard error, with the usage, with status 2. Gives -1 when
// there are no arguments and the program is to run.
int answerProgramOptions(int argc, char** argv, const ProgramText& text);

}  // namespace tracelux
