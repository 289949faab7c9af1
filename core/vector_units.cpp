/*
 * Asks the processor once whether it supports AVX2, through the compiler's x86-64 builtins; other
 * targets answer no.
 */
#include "core/vector_units.h"

namespace Vornu {

namespace {
bool ask_processor() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}
}  // namespace

bool has_vector_units() {
    static const bool answer = ask_processor();
    return answer;
}

}  // namespace Vornu
