// Frequencies as users type and read them.
#pragma once

#include <string>

namespace sahost {

// Parses a number with an optional k, M or G suffix (10k, 1.2G, 5M, 2.5e6).
// False for anything else, trailing text included.
bool parseFrequency(const std::string &text, double *value);

// A frequency in the unit that suits its size (Hz, kHz, MHz; never GHz, so
// that 1 GHz reads "1000 MHz"), with up to `digits` significant digits.
std::string formatFrequency(double hz, int digits = 6);

}  // namespace sahost
