// The result-shaping rule shared by the binary operations and the dspu_
// members of the element-wise family.
#pragma once

#include "dsp/vector.h"

namespace dsp::detail {

// Where the operands' samples are to be read after the result was shaped
// (the block of an operand that shares the result's storage may have moved).
struct OperandReads {
    const double *a;
    const double *b;
};

// Gives r the shape (points, complex, delta); its storage grows with
// dsp_realloc when it shares a block with a or b, else with dsp_alloc.
// Reads a and b before touching r, so r may be either operand. Returns 0 or -1.
int shape_result(const dsp_vector *a, const dsp_vector *b, dsp_vector *r, int points, bool complex,
                 double delta, OperandReads &reads);

}  // namespace dsp::detail
