#include "io/logger.h"

#include <iostream>

#include <unistd.h>

namespace Vornu {

namespace {
// "[Vornu]", "[", label, "] ", message, newline; then flush. The line carries its colour
// and the reset sequence only when standard output is a terminal: in a file or a pipe
// they are bytes nobody reads as colour. Asked at every line, since the output may be
// redirected in between.
void write_line(const char* colour, const char* label, const std::string& message) {
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    if (terminal) std::cout << colour;
    std::cout << "[Vornu]" << '[' << label << "] " << message;
    if (terminal) std::cout << "\x1b[0m";
    std::cout << '\n';
    std::cout.flush();
}
}  // namespace

void Logger::info(const std::string& message) { write_line("\x1b[32m", "INFO", message); }
void Logger::warn(const std::string& message) { write_line("\x1b[33m", "WARN", message); }
void Logger::error(const std::string& message) { write_line("\x1b[31m", "ERROR", message); }

}  // namespace Vornu
