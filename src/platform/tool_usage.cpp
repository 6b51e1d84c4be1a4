#include "platform/tool_usage.h"

#include <algorithm>
#include <cstdio>

namespace nimbara {

namespace {

const ToolOption* findOption(std::string_view arg, std::span<const ToolOption> options) {
    const std::string_view name = arg.substr(0, arg.find('='));
    const auto it = std::find_if(options.begin(), options.end(),
                                 [name](const ToolOption& o) { return o.name == name; });
    return it == options.end() ? nullptr : &*it;
}

bool isHelp(std::string_view arg) {
    return arg == "-h" || arg == "--help";
}

void printUsage(std::FILE* out, std::string_view usage) {
    std::fprintf(out, "%.*s%s", static_cast<int>(usage.size()), usage.data(),
                 usage.empty() || usage.back() != '\n' ? "\n" : "");
}

}  // namespace

bool asksForHelp(int argc, char** argv, std::span<const ToolOption> options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (isHelp(arg)) {
            return true;
        }
        const ToolOption* option = findOption(arg, options);
        if (option != nullptr && option->takesValue && arg.find('=') == std::string_view::npos) {
            ++i;
        }
    }
    return false;
}

std::optional<int> answerToolUsage(std::string_view program, int argc, char** argv,
                                   std::span<const ToolOption> options, std::string_view usage) {
    if (asksForHelp(argc, argv, options)) {
        printUsage(stdout, usage);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const ToolOption* option = findOption(arg, options);
        if (option == nullptr) {
            if (arg.size() > 1 && arg.front() == '-') {
                std::fprintf(stderr, "%.*s: unknown option %.*s\n",
                             static_cast<int>(program.size()), program.data(),
                             static_cast<int>(arg.size()), arg.data());
                printUsage(stderr, usage);
                return 2;
            }
        } else if (option->takesValue && arg.find('=') == std::string_view::npos) {
            ++i;
        }
    }
    return std::nullopt;
}

}  // namespace nimbara
