#pragma once
// The engine's one message channel: a coloured, tagged line per call on standard output.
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
