// The least prime primitive root of the current modulus.
#pragma once

#include "convolution/modint.h"

// The least prime g of the small-prime table whose powers g^((m-1)/f) differ from 1 for every
// prime factor f of m - 1, m the current modulus (so g generates the multiplicative group).
// Requires m - 1 to factor over the table (true for every transform prime of the three forms).
modint primitiveroot();
