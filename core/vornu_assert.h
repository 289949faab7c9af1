#pragma once
// VORNU_ASSERT(condition, message): states an invariant that the code after it relies on.
// Checked when NDEBUG is not defined (debug builds, and the sanitizer build of
// scripts/sanitize.sh); a failure prints the condition, the message and the place, then
// aborts. Release builds compile it out: the condition is not evaluated.
#ifdef NDEBUG
#define VORNU_ASSERT(condition, message) static_cast<void>(sizeof(static_cast<bool>(condition)))
#else
#include <cstdio>
#include <cstdlib>

namespace Vornu {
[[noreturn]] inline void assertion_failed(const char* condition, const char* message, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s (%s)\n", file, line, message, condition);
    std::abort();
}
}  // namespace Vornu

#define VORNU_ASSERT(condition, message) \
    ((condition) ? static_cast<void>(0) : ::Vornu::assertion_failed(#condition, message, __FILE__, __LINE__))
#endif
