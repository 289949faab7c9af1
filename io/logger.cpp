#include "io/logger.h"

#include <iostream>

namespace Vornu {

namespace {
// colour, "[Vornu]", "[", label, "] ", message, reset, newline; then flush.
void write_line(const char* colour, const char* label, const std::string& message) {
    std::cout << colour << "[Vornu]" << '[' << label << "] " << message << "\x1b[0m" << '\n';
    std::cout.flush();
}
}  // namespace

void Logger::info(const std::string& message) { write_line("\x1b[32m", "INFO", message); }
void Logger::warn(const std::string& message) { write_line("\x1b[33m", "WARN", message); }
void Logger::error(const std::string& message) { write_line("\x1b[31m", "ERROR", message); }

}  // namespace Vornu
