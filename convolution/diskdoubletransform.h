// Disk transforms of the double-precision primes (doubletransform.h): the transforms of a pass
// record in its scratch file, for the lengths those primes serve (2^k and 3 * 2^k up to
// DOUBLEMAXLENGTH), in two passes over the file that each hold one block of at most B words
// (B: the largest power of two not above Maxblocksize).
//
// The n words are a matrix of k rows of l words (k = n / l, both at least DOUBLEMINLENGTH; the
// rows take the length's factor 3 where they can, so that the columns are a power of two long).
// Forward: a column pass (the words of each column, limbs on entry, become residues and their
// transform of length k), then a row pass (row i, which holds the column outputs of frequency
// f(i), is multiplied by w^(f(i) col) at column col, w the root of order n,
// and transformed). The result is the transform of length n in an order of its own, the same for
// every vector of that length and prime, which only the inverse reads: it undoes the row pass,
// then the column pass, and leaves n times the cyclic convolution for doubletocolumns, as the
// in-memory inverse does. The products are exact, so the columns, and the limbs, are those of
// the in-memory transforms.
//
// The stream is a store's (datastore::openfile); word i of the file is at byte 8 * i.
#pragma once

#include "storage/datastore.h"
#include "storage/scratchstream.h"

#include <cstdint>

namespace vastreal_internal {

// Whether the matrix of these transforms exists for length n under the present block sizes.
bool diskdoubleserves(uint64_t n);
// Forward transform modulo prime (0 .. 3) of the words 0 .. n - 1 of the file, of which only
// the first count may be non-zero; requires diskdoubleserves(n).
void diskdoubletransform(scratchstream fs, int prime, uint64_t count, uint64_t n);
// Its inverse, without the factor 1/n.
void inversediskdoubletransform(scratchstream fs, int prime, uint64_t n);

// A product in fewer sweeps: the column passes of both operands (diskdoublecolumns, which reads
// the first count words of the operand's store, zeros after them, and writes all n words of the
// pass record's file fs, which need hold nothing before); one sweep that reads the rows of both,
// completes their forward transforms, multiplies them (a = a b, or a = a a for square, fb then
// unused) and takes a's rows back through the inverse row pass (diskdoubleproductrows); the
// inverse column pass of a (inversediskdoublecolumns). a then holds what
// inversediskdoubletransform would leave after the product of the two transforms.
void diskdoublecolumns(datastore* source, uint32_t count, scratchstream fs, int prime,
                       uint64_t n);
void diskdoubleproductrows(scratchstream fa, scratchstream fb, bool square, int prime,
                           uint64_t n);
void inversediskdoublecolumns(scratchstream fs, int prime, uint64_t n);

} // namespace vastreal_internal
