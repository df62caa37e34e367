#include "core/bridge/commands.hpp"

#include <algorithm>
#include <exception>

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

std::string unknownCommandText(std::string_view name) {
    return "unknown command: " + std::string(name);
}

std::string badArgumentsText(std::string_view name) {
    return "command " + std::string(name) + ": arguments must be an object";
}

std::string missingArgumentText(std::string_view command, std::string_view arg) {
    return "command " + std::string(command) + " missing required key " + std::string(arg);
}

std::string wrongArgumentTypeText(std::string_view command, std::string_view arg, ArgType expected) {
    return "command " + std::string(command) + ": argument " + std::string(arg) + " must be " +
           typeName(expected);
}

void CommandTable::add(Command command) {
    auto it = std::find_if(commands_.begin(), commands_.end(),
                           [&](const Command& c) { return c.name == command.name; });
    if (it != commands_.end())
        *it = std::move(command);
    else
        commands_.push_back(std::move(command));
}

CommandResult CommandTable::dispatch(std::string_view name, const Json& args) const {
    auto it = std::find_if(commands_.begin(), commands_.end(),
                           [&](const Command& c) { return c.name == name; });
    if (it == commands_.end()) return CommandError{unknownCommandText(name)};
    const Json empty = Json::object();
    const Json& a = args.is_null() ? empty : args;
    if (!a.is_object()) return CommandError{badArgumentsText(name)};
    for (const ArgSpec& spec : it->args) {
        auto v = a.find(spec.name);
        if (v == a.end()) return CommandError{missingArgumentText(name, spec.name)};
        if (!hasType(*v, spec.type)) return CommandError{wrongArgumentTypeText(name, spec.name, spec.type)};
    }
    try {
        return it->run(a);
    } catch (const std::exception& e) {
        return CommandError{std::string("command ") + std::string(name) + " failed: " + e.what()};
    } catch (...) {
        return CommandError{std::string("command ") + std::string(name) + " failed"};
    }
}

}  // namespace tracelux
