#pragma once
// The engine's one message channel: a tagged line per call on standard output, coloured
// by level when standard output is a terminal.
#include <string>

namespace Vornu {

class Logger {
public:
    Logger() = delete;
    static void info(const std::string& message);
    static void warn(const std::string& message);
    static void error(const std::string& message);
};

}  // namespace Vornu
