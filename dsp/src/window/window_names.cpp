// Names of the window kinds, in the order in which they are searched.
#include <cctype>
#include <cstring>

#include "dsp/window.h"

namespace {

// Several rows may carry the same kind. Both lookups scan from the top, so the first row of a kind
// supplies the name that dsp_window_to_str gives back, and reordering the rows of a kind changes
// that output.
struct WindowName {
    const char *name;
    int kind;
};

// All short names kind by kind, then all enumerator names in the same order.
constexpr WindowName kNames[] = {
    {"Uniform", 0},
    {"Rectangular", 0},
    {"None", 0},
    {"P000", 0},
    {"Bartlett", 1},
    {"Triangular", 1},
    {"Hann", 2},
    {"P110", 2},
    {"Hamming", 3},
    {"P100", 3},
    {"Blackman", 4},
    {"Blackman_Harris3", 5},
    {"P200", 5},
    {"Blackman_Harris4", 6},
    {"P310", 6},
    {"Lowleak", 6},
    {"Gausstop", 7},
    {"P400", 7},
    {"Flat4", 8},
    {"P301", 8},
    {"Flattop", 9},
    {"Flat5", 9},
    {"P401", 9},
    {"Flat6", 10},
    {"P511", 10},
    {"Flat7", 11},
    {"P611", 11},
    {"P501", 12},
    {"P601", 13},
    {"Kaiser70", 14},
    {"Kaiser80", 15},
    {"Kaiser90", 16},
    {"Kaiser100", 17},
    {"Kaiser110", 18},
    {"Kaiser120", 19},
    {"Gauss60", 20},
    {"Gauss70", 21},
    {"Gauss80", 22},
    {"Riemann", 23},
    {"Sinc_Lobe", 23},
    {"DSP_WINDOW_UNIFORM", 0},
    {"DSP_WINDOW_RECTANGULAR", 0},
    {"DSP_WINDOW_NONE", 0},
    {"DSP_WINDOW_P000", 0},
    {"DSP_WINDOW_BARTLETT", 1},
    {"DSP_WINDOW_TRIANGULAR", 1},
    {"DSP_WINDOW_HANN", 2},
    {"DSP_WINDOW_P110", 2},
    {"DSP_WINDOW_HAMMING", 3},
    {"DSP_WINDOW_P100", 3},
    {"DSP_WINDOW_BLACKMAN", 4},
    {"DSP_WINDOW_BLACKMAN_HARRIS3", 5},
    {"DSP_WINDOW_P200", 5},
    {"DSP_WINDOW_BLACKMAN_HARRIS4", 6},
    {"DSP_WINDOW_P310", 6},
    {"DSP_WINDOW_LOWLEAK", 6},
    {"DSP_WINDOW_GAUSSTOP", 7},
    {"DSP_WINDOW_P400", 7},
    {"DSP_WINDOW_FLAT4", 8},
    {"DSP_WINDOW_P301", 8},
    {"DSP_WINDOW_FLATTOP", 9},
    {"DSP_WINDOW_FLAT5", 9},
    {"DSP_WINDOW_P401", 9},
    {"DSP_WINDOW_FLAT6", 10},
    {"DSP_WINDOW_P511", 10},
    {"DSP_WINDOW_FLAT7", 11},
    {"DSP_WINDOW_P611", 11},
    {"DSP_WINDOW_P501", 12},
    {"DSP_WINDOW_P601", 13},
    {"DSP_WINDOW_KAISER70", 14},
    {"DSP_WINDOW_KAISER80", 15},
    {"DSP_WINDOW_KAISER90", 16},
    {"DSP_WINDOW_KAISER100", 17},
    {"DSP_WINDOW_KAISER110", 18},
    {"DSP_WINDOW_KAISER120", 19},
    {"DSP_WINDOW_GAUSS60", 20},
    {"DSP_WINDOW_GAUSS70", 21},
    {"DSP_WINDOW_GAUSS80", 22},
    {"DSP_WINDOW_RIEMANN", 23},
    {"DSP_WINDOW_SINC_LOBE", 23},
};
// A name added to the table must also be counted here: 40 short names plus their 40 enumerator
// spellings.
static_assert(sizeof kNames / sizeof kNames[0] == 80);

// Compares whole strings: a mere prefix fails because its terminating zero differs from the other
// string's next character, so neither string is read past its end.
bool same_ignoring_case(const char *a, const char *b) {
    for (;; ++a, ++b) {
        // The cast matters: toupper is undefined for negative values other than EOF, and a plain
        // char can be negative for bytes above 127.
        const int ca = std::toupper(static_cast<unsigned char>(*a));
        const int cb = std::toupper(static_cast<unsigned char>(*b));
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

}  // namespace

extern "C" {

DSP_API int dsp_window_to_str(int kind, char *buf, int len) {
    if (buf == nullptr || len <= 0) return -1;
    for (const WindowName &entry : kNames) {
        if (entry.kind == kind) {
            // strncpy leaves no terminator when the name fills the buffer, hence the forced zero
            // after it. With len 5, "Hamming" becomes "Hamm" and the call still returns 0.
            std::strncpy(buf, entry.name, static_cast<std::size_t>(len));
            buf[len - 1] = '\0';
            return 0;
        }
    }
    buf[0] = '\0';
    return -1;
}

// Accepts short and enumerator names in any letter case. An unknown text sets kind to 0, the same
// value as "Uniform", so only the return code tells them apart. "flat5" gives 9, which
// dsp_window_to_str turns into "Flattop".
DSP_API int dsp_window_from_str(const char *text, int *kind) {
    if (text == nullptr || kind == nullptr) return -1;
    for (const WindowName &entry : kNames) {
        if (same_ignoring_case(text, entry.name)) {
            *kind = entry.kind;
            return 0;
        }
    }
    *kind = 0;
    return -1;
}

}  // extern "C"
