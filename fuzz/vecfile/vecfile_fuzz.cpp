// libFuzzer target of the vector-file reader: any input must read without a
// crash, out-of-bounds access or outsized allocation, every vector that reads
// successfully must survive a binary and a text round trip, and a pipe-like
// stream (no seeking, short reads) must read exactly what a memory file reads.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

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
    if (exact) return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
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

// A stream that cannot seek and hands out at most 7 bytes per read, as a pipe may.
struct Pipe {
    const std::uint8_t *data;
    std::size_t size;
    std::size_t pos;
};

ssize_t pipe_read(void *cookie, char *buf, std::size_t n) {
    auto *p = static_cast<Pipe *>(cookie);
    const std::size_t left = p->size - p->pos;
    const std::size_t k = n < left ? (n < 7 ? n : 7) : (left < 7 ? left : 7);
    std::memcpy(buf, p->data + p->pos, k);
    p->pos += k;
    return static_cast<ssize_t>(k);
}

// Results of reading every vector of a stream: each result code, then each
// vector's shape and bytes.
std::vector<unsigned char> read_all(FILE *f, std::size_t size, bool check) {
    std::vector<unsigned char> log;
    dsp_vector v;
    dsp_init(&v);
    for (int i = 0; i < 64; ++i) {
        const int r = dspf_fread(&v, f);
        log.push_back(static_cast<unsigned char>(r + 2));
        if (r != 1) break;
        // Storage follows the data: never more than the input could fill, plus one growth step.
        if (static_cast<std::size_t>(v.allocated) > 2 * size + 4096) std::abort();
        if (check) check_round_trips(v);
        const std::size_t n = static_cast<std::size_t>(v.points) * (v.complex != 0 ? 2 : 1);
        const auto *shape = reinterpret_cast<const unsigned char *>(&v.points);
        log.insert(log.end(), shape, shape + sizeof v.points);
        log.push_back(v.complex != 0 ? 1 : 0);
        const auto *bytes = reinterpret_cast<const unsigned char *>(v.data);
        log.insert(log.end(), bytes, bytes + n * sizeof(double));
        const auto *delta = reinterpret_cast<const unsigned char *>(&v.delta);
        log.insert(log.end(), delta, delta + sizeof v.delta);
    }
    dsp_destroy(&v);
    return log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    FILE *f = fmemopen(const_cast<std::uint8_t *>(data), size, "rb");
    if (f == nullptr) return 0;
    const std::vector<unsigned char> seekable = read_all(f, size, true);
    std::fclose(f);

    Pipe pipe{data, size, 0};
    cookie_io_functions_t io{};
    io.read = pipe_read;
    FILE *p = fopencookie(&pipe, "rb", io);
    if (p == nullptr) return 0;
    const std::vector<unsigned char> piped = read_all(p, size, false);
    std::fclose(p);
    if (piped != seekable) std::abort();
    return 0;
}
