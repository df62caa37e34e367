/*
 * Checks a call against the list of named commands and runs the matching handler, turning
 * rejections and handler exceptions into error texts. Both dispatch forms go through check and
 * then runChecked, so the same rules hold either way; they differ in the thread that runs the
 * handler. The command list has no lock of its own.
 */
#include "core/bridge/commands.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

namespace tracelux {

namespace {

const char* typeName(ArgType t) {
    switch (t) {
        case ArgType::String: return "a string";
        case ArgType::Number: return "a number";
        case ArgType::Boolean: return "a boolean";
        case ArgType::Object: return "an object";
        case ArgType::Array: return "an array";
    }
    return "a value";
}

bool hasType(const Json& v, ArgType t) {
    switch (t) {
        case ArgType::String: return v.is_string();
        case ArgType::Number: return v.is_number();
        case ArgType::Boolean: return v.is_boolean();
        case ArgType::Object: return v.is_object();
        case ArgType::Array: return v.is_array();
    }
    return false;
}

}  // namespace

std::string unknownCommandText(std::string_view name) { return "unknown command: " + std::string(name); }

std::string badArgumentsText(std::string_view name) {
    return "command " + std::string(name) + ": arguments must be an object";
}

std::string missingArgumentText(std::string_view command, std::string_view arg) {
    return "command " + std::string(command) + " missing required key " + std::string(arg);
}

std::string wrongArgumentTypeText(std::string_view command, std::string_view arg, ArgType expected) {
    return "command " + std::string(command) + ": argument " + std::string(arg) + " must be " + typeName(expected);
}

// Keeps names unique: a second command of the same name takes the place of the first, so check's
// linear search can stop at the first match.
void CommandTable::add(Command command) {
    auto it =
        std::find_if(commands_.begin(), commands_.end(), [&](const Command& c) { return c.name == command.name; });
    if (it != commands_.end())
        *it = std::move(command);
    else
        commands_.push_back(std::move(command));
}

std::variant<const Command*, CommandError> CommandTable::check(std::string_view name, const Json& args) const {
    auto it = std::find_if(commands_.begin(), commands_.end(), [&](const Command& c) { return c.name == name; });
    if (it == commands_.end()) return CommandError{unknownCommandText(name)};
    // Null passes here and counts as no arguments: it is fine for a command that declares none,
    // while set_always_on_top called with null is told that the key onTop is missing. Arguments
    // beyond the declared ones are not looked at.
    if (!args.is_null() && !args.is_object()) return CommandError{badArgumentsText(name)};
    for (const ArgSpec& spec : it->args) {
        if (args.is_null()) return CommandError{missingArgumentText(name, spec.name)};
        auto v = args.find(spec.name);
        if (v == args.end()) return CommandError{missingArgumentText(name, spec.name)};
        if (!hasType(*v, spec.type)) return CommandError{wrongArgumentTypeText(name, spec.name, spec.type)};
    }
    // Points into commands_, so it holds only until the next add, which may move or overwrite the
    // entries.
    return &*it;
}

namespace {

CommandResult runChecked(const std::function<CommandResult(const Json&)>& run, const std::string& name,
                         const Json& args) {
    try {
        // A null call reaches the handler as an empty object, so it can look keys up without
        // testing for null.
        return run(args.is_null() ? Json::object() : args);
    } catch (const std::exception& e) {
        return CommandError{"command " + name + " failed: " + e.what()};
    } catch (...) {
        return CommandError{"command " + name + " failed"};
    }
}

}  // namespace

CommandResult CommandTable::dispatch(std::string_view name, const Json& args) const {
    auto checked = check(name, args);
    if (auto* err = std::get_if<CommandError>(&checked)) return std::move(*err);
    const Command& c = *std::get<const Command*>(checked);
    return runChecked(c.run, c.name, args);
}

void CommandTable::dispatchLater(std::string_view name, const Json& args, CommandDone done) const {
    auto checked = check(name, args);
    if (auto* err = std::get_if<CommandError>(&checked)) return done(std::move(*err));
    const Command& c = *std::get<const Command*>(checked);
    if (!c.waits) return done(runChecked(c.run, c.name, args));
    // The thread owns copies of all it uses: the table may change or go meanwhile.
    try {
        // done is copied, not moved: if the thread cannot start, the catch below still needs it to
        // report the failure. The detached thread is not joined, and done runs on it.
        std::thread([run = c.run, name = c.name, args, done]() mutable { done(runChecked(run, name, args)); }).detach();
    } catch (const std::system_error& e) {
        done(CommandError{"command " + c.name + " failed: " + e.what()});
    }
}

}  // namespace tracelux
