/*
 * Shortens echoed text to a byte limit by cutting out its middle without splitting UTF-8
 * characters, and writes doubles as the shortest decimal text that reads back to the same value.
 */
#include "scene/message_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Vornu {

namespace {

constexpr std::string_view kEllipsis = "...";

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string elide_middle(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    // With limit 10 and a 20-byte text, kept is 7, head is 4 and tail_start is 17: 4 + 3 + 3 bytes
    // make 10. Backing off at a character boundary can only make the result shorter.
    const std::size_t kept = limit > kEllipsis.size() ? limit - kEllipsis.size() : 0;
    std::size_t head = kept - kept / 2;
    std::size_t tail_start = text.size() - kept / 2;
    // Back off to the first byte of a character at both cuts.
    while (head > 0 && continuation_byte(text[head])) --head;
    while (tail_start < text.size() && continuation_byte(text[tail_start])) ++tail_start;
    std::string out(text.substr(0, head));
    out += kEllipsis;
    out += text.substr(tail_start);
    return out;
}

std::string format_number(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[32];
    if (value == std::trunc(value) && std::fabs(value) < 1e16) {
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
        // "%.0f" writes negative zero as "-0", so it is returned as "0".
        return buffer[0] == '-' && value == 0.0 ? "0" : buffer;
    }
    // Precision rises from 1 until the text reads back exactly; 17 significant digits always
    // round-trip a double, so 0.1 stops at "0.1".
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value) break;
    }
    return buffer;
}

}  // namespace Vornu
