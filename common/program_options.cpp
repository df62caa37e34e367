/*
 * Decides from the first argument alone whether the program runs or prints an answer and exits,
 * sending requested text to standard output and refusals to standard error.
 */
#include "common/program_options.hpp"

#include <cstdio>
#include <cstring>

namespace tracelux {

int answerProgramOptions(int argc, char** argv, const ProgramText& text) {
    if (argc < 2) return -1;
    const char* arg = argv[1];
    if (std::strcmp(arg, "--help") == 0) {
        std::fputs(text.usage, stdout);
        std::fputs(text.help, stdout);
        return 0;
    }
    if (std::strcmp(arg, "--version") == 0) {
        std::printf("%s %s\n", text.name, text.version);
        return 0;
    }
    // A lone "-" is reported as an argument, not as an option.
    if (arg[0] == '-' && arg[1] != '\0')
        std::fprintf(stderr, "%s: unknown option '%s'\n", text.name, arg);
    else
        std::fprintf(stderr, "%s: unexpected argument '%s'\n", text.name, arg);
    std::fputs(text.usage, stderr);
    return 2;
}

}  // namespace tracelux
