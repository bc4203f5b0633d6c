// Vector files, the writing side: opening and closing streams, and the
// binary, text and summary forms of a vector.
#include "dsp/vecfile.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "io/vecfile_format.h"

namespace {

using namespace dsp::detail;

// Opens and closes stdio streams and writes one vector to a stream in binary, text or summary
// form. The public writers all end in dspf_fwrite2, which checks the vector and the flags before
// any output and then calls one of the three helpers. A helper writes an optional header, then
// optional samples, and returns 0, or -1 when stdio reports an error; what was written before the
// error stays in the stream.
int write_binary(const dsp_vector &v, std::FILE *f, bool header, bool samples, std::int64_t count) {
    if (header) {
        unsigned char h[kBinaryHeaderBytes];
        const std::uint32_t magic = kMagicCurrent;
        const std::uint32_t type = kTypeDoubles;
        const std::int32_t points = v.points;
        const std::int32_t cx = v.complex != 0 ? 1 : 0;
        // The fields go out in the machine's byte order, and a reader of the other order
        // recognises them by the swapped magic. Four fields of 4 bytes take offsets 0 to 15 and
        // delta takes 16 to 23, 24 bytes in all.
        std::memcpy(h + 0, &magic, 4);
        std::memcpy(h + 4, &type, 4);
        std::memcpy(h + 8, &points, 4);
        std::memcpy(h + 12, &cx, 4);
        std::memcpy(h + 16, &v.delta, 8);
        if (std::fwrite(h, 1, sizeof h, f) != sizeof h) return -1;
    }
    if (samples && count > 0) {
        const auto n = static_cast<std::size_t>(count);
        if (std::fwrite(v.data, sizeof(double), n, f) != n) return -1;
    }
    return 0;
}

int write_text(const dsp_vector &v, std::FILE *f, bool header, bool samples) {
    if (header) {
        // The delta line has to stay last: read_text takes it as the end of the header and, for 0
        // points, stops there.
        if (std::fprintf(f,
                         "#DSP ASCII data from zudivi package\n#DSP points = %d\n#DSP complex = %d\n"
                         "#DSP type = 8\n#DSP delta = %.16g\n",
                         v.points, v.complex != 0 ? 1 : 0, v.delta) < 0)
            return -1;
    }
    if (samples) {
        const double *d = v.data;
        for (std::int64_t i = 0; i < v.points; ++i) {
            const int r = v.complex != 0 ? std::fprintf(f, "%.16g %.16g\n", d[2 * i], d[2 * i + 1])
                                         : std::fprintf(f, "%.16g\n", d[i]);
            if (r < 0) return -1;
        }
    }
    return 0;
}

// Numbers of the summary: whole numbers of a readable size without decimals.
int put_summary_number(std::FILE *f, double x) {
    // 12345.6 prints as 12346 and 0.5 as 0.5, while 2e9 lies above the range and prints as 2e+09.
    // NaN fails both comparisons and takes the %.4g form.
    const double a = std::fabs(x);
    return (a >= 9999.0 && a <= 999999999.0) ? std::fprintf(f, "%.0f", x) : std::fprintf(f, "%.4g", x);
}

int write_summary(const dsp_vector &v, std::FILE *f, bool header, bool samples) {
    constexpr int kShown = 32;
    // Failures are collected and output goes on after one, so the result is known only at the end.
    bool bad = false;
    if (header) {
        bad |= std::fputc('[', f) == EOF;
        bad |= put_summary_number(f, v.points) < 0;
        bad |= std::fputc('/', f) == EOF;
        bad |= put_summary_number(f, v.delta) < 0;
        bad |= std::fputc(']', f) == EOF;
    }
    if (samples) {
        const int shown = v.points < kShown ? v.points : kShown;
        for (int i = 0; i < shown; ++i) {
            // Without a header the first sample starts the line and gets no space before it.
            if (header || i > 0) bad |= std::fputc(' ', f) == EOF;
            if (v.complex != 0) {
                bad |= put_summary_number(f, v.data[2 * i]) < 0;
                bad |= std::fputc(',', f) == EOF;
                bad |= put_summary_number(f, v.data[2 * i + 1]) < 0;
            } else {
                bad |= put_summary_number(f, v.data[i]) < 0;
            }
        }
        if (v.points > kShown) bad |= std::fputs(" ...", f) == EOF;
    }
    bad |= std::fputc('\n', f) == EOF;
    return bad ? -1 : 0;
}

}  // namespace

extern "C" {

DSP_API FILE *dspf_fopen(const char *name, const char *mode) {
    if (name == nullptr || mode == nullptr) return nullptr;
    // "-" stands for a standard stream chosen by the first letter of mode; append has none and
    // gives null.
    if (std::strcmp(name, "-") == 0) {
        if (mode[0] == 'r') return stdin;
        if (mode[0] == 'w') return stdout;
        return nullptr;
    }
    return std::fopen(name, mode);
}

DSP_API int dspf_fclose(FILE *f) {
    if (f == nullptr) return -1;
    // The standard streams are left open, so a caller can close whatever dspf_fopen returned.
    if (f == stdin || f == stdout) return 0;
    return std::fclose(f);
}

DSP_API int dspf_fwrite2(const dsp_vector *v, FILE *f, int flags) {
    if (v == nullptr || f == nullptr || v->points < 0) return -1;
    const int format = flags & 0xFF;
    if (format != DSPF_BINARY && format != DSPF_TEXT && format != DSPF_SUMMARY) return -1;
    const bool header = (flags & DSPF_NO_HEADER) == 0;
    const bool samples = (flags & DSPF_HEADER_ONLY) == 0;
    const std::int64_t count = needed_count(*v);
    // Missing sample storage is an error only if samples are to be written; a header alone needs
    // just the fields.
    if (samples && count > 0 && v->data == nullptr) return -1;
    switch (format) {
        case DSPF_BINARY:
            return write_binary(*v, f, header, samples, count);
        case DSPF_TEXT:
            return write_text(*v, f, header, samples);
        default:
            return write_summary(*v, f, header, samples);
    }
}

DSP_API int dspf_fwrite(const dsp_vector *v, FILE *f) { return dspf_fwrite2(v, f, DSPF_BINARY); }

DSP_API int dspf_fwrite_ascii(const dsp_vector *v, FILE *f) { return dspf_fwrite2(v, f, DSPF_TEXT); }

}  // extern "C"
