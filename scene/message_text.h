#pragma once
// Values echoed in the engine's messages. A path or a name can be any length (a mutated
// scene, a generated folder), and one echoed whole makes a line nobody can read; it is cut
// in the middle, keeping its start and its end, which tell most about it. Numbers are written
// in the shortest form that reads back to the same double.
#include <cstddef>
#include <string>
#include <string_view>

namespace Vornu {

// The longest value a message echoes whole, in bytes.
inline constexpr std::size_t kEchoLimit = 200;

// `text` when it is at most `limit` bytes long; otherwise its start and its end around
// "...", `limit` bytes in all. Cuts fall between UTF-8 characters, never inside one.
std::string elide_middle(std::string_view text, std::size_t limit = kEchoLimit);

// Shortest decimal text that reads back to `value`: whole numbers below 1e16 as integers
// (20000, -3), others in %g form (0.1, 1e+19, -1e+308); "nan", "inf", "-inf".
std::string format_number(double value);

}  // namespace Vornu
