// The residue of limbs modulo the check prime on eight lanes (AVX-512 F and IFMA): the same
// residue as the portable limbresidue (productcheck.h), used only where useavx2 and useavx512
// are set.
#pragma once

#include "convolution/productcheck.h"

#include <cstdint>

namespace vastreal_internal {

// The limbs the kernel takes in one block.
inline constexpr uint64_t RESIDUEBLOCK = 64;
// The limbs from which limbresidue takes the kernel (below, its table of powers costs more than
// it saves).
inline constexpr uint64_t VECTORRESIDUEFROM = 1024;

// Continues the residue r by count limbs from p (most significant first); requires count a
// multiple of RESIDUEBLOCK.
uint64_t avx512limbresidue(const checkcontext& c, uint64_t r, const uint64_t* p, uint64_t count);

} // namespace vastreal_internal
