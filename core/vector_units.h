#pragma once
// Whether the processor has the 256-bit vector units (AVX2) that the engine's vector kernels
// are built for; asked once, at the first call. Those kernels give the scalar code's results
// to the bit, so the answer changes speed only.

namespace Vornu {

bool has_vector_units();

}  // namespace Vornu
