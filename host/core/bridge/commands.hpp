// The command bridge's platform-neutral half: the table of commands the page
// may call, the checking of their arguments, and dispatch.
//
// A call names a command and passes one JSON object of named arguments. The
// table rejects, before any handler runs, a name it does not hold, arguments
// that are not an object, and a declared argument that is missing or of the
// wrong JSON type. Handlers run on the main thread, one at a time, except
// those that wait on other programs (see Command::waits).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace tracelux {

using Json = nlohmann::json;

// A command's failure: the text the page's promise is rejected with.
struct CommandError {
    std::string text;
    bool operator==(const CommandError&) const = default;
};

using CommandResult = std::variant<Json, CommandError>;

enum class ArgType { String, Number, Boolean, Object, Array };

struct ArgSpec {
    std::string name;
    ArgType type;
};

struct Command {
    std::string name;
    std::vector<ArgSpec> args;
    // Receives the call's argument object, already checked against `args`.
    std::function<CommandResult(const Json& args)> run;
    // The handler waits on other programs (an opener watched for a moment, a
    // file manager asked over the bus): dispatchLater runs it on a thread of
    // its own, so the window is never held up by it. Such a handler touches
    // nothing but its arguments and what it captured by value.
    bool waits = false;
};

using CommandDone = std::function<void(CommandResult)>;

class CommandTable {
public:
    // Adds or replaces the command of that name.
    void add(Command command);

    // Checks the call and runs the command. Never throws: an exception from a
    // handler becomes an error result.
    CommandResult dispatch(std::string_view name, const Json& args) const;

    // As dispatch, with the result handed to `done`: at once, on the calling
    // thread, unless the command waits; then later, on a thread of its own.
    void dispatchLater(std::string_view name, const Json& args, CommandDone done) const;

private:
    // The command, or the rejection of the call (unknown, malformed arguments).
    std::variant<const Command*, CommandError> check(std::string_view name, const Json& args) const;

    std::vector<Command> commands_;
};

// The bridge's own rejection texts, checked before any handler runs.
std::string unknownCommandText(std::string_view name);
std::string badArgumentsText(std::string_view name);
std::string missingArgumentText(std::string_view command, std::string_view arg);
std::string wrongArgumentTypeText(std::string_view command, std::string_view arg, ArgType expected);

}  // namespace tracelux
