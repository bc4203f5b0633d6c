// libFuzzer target of the vector-file reader: any input must read without a
// crash, out-of-bounds access or outsized allocation, and every vector that
// reads successfully must survive a binary and a text round trip.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "dsp/vecfile.h"

namespace {

// Writes v in the given form into memory and reads it back into back.
bool round_trip(const dsp_vector &v, int form, dsp_vector *back) {
    char *buf = nullptr;
    std::size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    if (out == nullptr) return true;
    const bool written = dspf_fwrite2(&v, out, form) == 0;
    std::fclose(out);
    bool ok = true;
    if (written && len > 0) {
        FILE *in = fmemopen(buf, len, "rb");
        if (in != nullptr) {
            ok = dspf_fread(back, in) == 1;
            std::fclose(in);
        }
    }
    std::free(buf);
    return ok;
}

bool same(double a, double b, bool exact) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (exact) return std::memcmp(&a, &b, sizeof a) == 0;
    return a == b || std::fabs(a - b) <= 1e-15 * std::fabs(a);
}

void check_round_trips(const dsp_vector &v) {
    for (int form : {DSPF_BINARY, DSPF_TEXT}) {
        dsp_vector back;
        dsp_init(&back);
        if (!round_trip(v, form, &back) || back.points != v.points || (back.complex != 0) != (v.complex != 0))
            std::abort();
        const bool exact = form == DSPF_BINARY;
        const std::size_t n = static_cast<std::size_t>(v.points) * (v.complex != 0 ? 2 : 1);
        for (std::size_t i = 0; i < n; ++i)
            if (!same(v.data[i], back.data[i], exact)) std::abort();
        if (!same(v.delta, back.delta, exact)) std::abort();
        dsp_destroy(&back);
    }
    FILE *sink = std::fopen("/dev/null", "w");
    if (sink != nullptr) {
        dspf_fwrite2(&v, sink, DSPF_SUMMARY);
        std::fclose(sink);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    FILE *f = fmemopen(const_cast<std::uint8_t *>(data), size, "rb");
    if (f == nullptr) return 0;
    dsp_vector v;
    dsp_init(&v);
    for (int i = 0; i < 64; ++i) {
        const int r = dspf_fread(&v, f);
        if (r != 1) break;
        // Storage follows the data: never more than the input could fill, plus one growth step.
        if (static_cast<std::size_t>(v.allocated) > 2 * size + 4096) std::abort();
        check_round_trips(v);
    }
    dsp_destroy(&v);
    std::fclose(f);
    return 0;
}
