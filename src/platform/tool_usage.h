#pragma once

// How every command-line tool of ours answers -h, --help and an option it does not know.

#include <optional>
#include <span>
#include <string_view>

namespace nimbara {

// An option a tool reads; one that takes a value swallows the argument after it ("--name=value"
// counts as the option too).
struct ToolOption {
    std::string_view name;
    bool takesValue = false;
};

// Whether -h or --help is among the arguments (not as the value of an option).
bool asksForHelp(int argc, char** argv, std::span<const ToolOption> options = {});

// Answers the command line before the tool reads it: -h or --help prints `usage` on standard
// output and gives exit status 0; an argument starting with '-' that none of `options` names
// prints "PROGRAM: unknown option ARG" and the usage on standard error and gives 2. Nothing
// (the tool goes on) otherwise.
std::optional<int> answerToolUsage(std::string_view program, int argc, char** argv,
                                   std::span<const ToolOption> options, std::string_view usage);

}  // namespace nimbara
