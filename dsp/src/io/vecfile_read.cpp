// Vector files, the reading side: the binary forms (three magics in either
// byte order, doubles or floats) and the text form with its header lines.
// Storage grows with the samples actually read, so a file that claims more
// than it holds costs no more memory than its contents.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp/vecfile.h"
#include "io/vecfile_format.h"

namespace {

using namespace dsp::detail;

constexpr std::int64_t kTextGrowStep = 1024;  // doubles
constexpr int kLineChars = 256;               // read of a header line; the rest is skipped
constexpr int kTokenChars = 256;              // longest number token

std::uint32_t bswap32(std::uint32_t x) {
    return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24);
}

std::uint64_t bswap64(std::uint64_t x) {
    return (static_cast<std::uint64_t>(bswap32(static_cast<std::uint32_t>(x))) << 32) |
           bswap32(static_cast<std::uint32_t>(x >> 32));
}

// One number of `size` bytes (4: float, 8: double) from raw bytes, widened.
double decode_number(const unsigned char *p, int size, bool swap) {
    if (size == 8) {
        std::uint64_t u;
        std::memcpy(&u, p, 8);
        if (swap) u = bswap64(u);
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    std::uint32_t u;
    std::memcpy(&u, p, 4);
    if (swap) u = bswap32(u);
    float fl;
    std::memcpy(&fl, &u, 4);
    return static_cast<double>(fl);
}

bool read_u32(std::FILE *f, bool swap, std::uint32_t &out) {
    unsigned char b[4];
    if (std::fread(b, 1, 4, f) != 4) return false;
    std::memcpy(&out, b, 4);
    if (swap) out = bswap32(out);
    return true;
}

int read_binary(dsp_vector *v, std::FILE *f) {
    std::uint32_t magic;
    if (!read_u32(f, false, magic)) return -1;
    bool swap = false;
    int size = 8;
    bool type_word = false;
    switch (magic) {
        case kMagicDoubles:
            break;
        case kMagicFloats:
            size = 4;
            break;
        case kMagicCurrent:
            type_word = true;
            break;
        case kMagicDoublesSwapped:
            swap = true;
            break;
        case kMagicFloatsSwapped:
            swap = true;
            size = 4;
            break;
        case kMagicCurrentSwapped:
            swap = true;
            type_word = true;
            break;
        default:
            return -1;
    }
    if (type_word) {
        std::uint32_t type;
        if (!read_u32(f, swap, type)) return -1;
        size = static_cast<int>(type & 0xFFu);
        if (size != 8 && size != 4) return -1;
    }
    std::uint32_t points_word;
    std::uint32_t complex_word;
    if (!read_u32(f, swap, points_word) || !read_u32(f, swap, complex_word)) return -1;
    unsigned char raw[8];
    if (std::fread(raw, 1, static_cast<std::size_t>(size), f) != static_cast<std::size_t>(size)) return -1;
    const auto points = static_cast<std::int32_t>(points_word);
    if (points < 0) return -1;
    const int width = complex_word != 0 ? 2 : 1;
    if (static_cast<std::int64_t>(points) * width > kMaxDoubles) return -1;
    v->delta = decode_number(raw, size, swap);
    v->complex = width == 2 ? 1 : 0;

    // Grow geometrically with what arrives; the claimed count is only a limit.
    unsigned char buf[4096];
    const std::int32_t per_chunk = static_cast<std::int32_t>(sizeof buf) / (size * width);  // whole samples
    std::int32_t have = 0;
    while (have < points) {
        const std::int32_t grow = std::max<std::int32_t>(have, 512);
        const std::int32_t target = points - have > grow ? have + grow : points;
        v->points = target;
        if (dsp_realloc(v, have, v->complex) != 0) {
            v->points = 0;  // the failed growth freed the samples read so far
            return -1;
        }
        while (have < target) {
            const std::int32_t want = std::min(per_chunk, target - have);
            const std::size_t bytes = static_cast<std::size_t>(want) * width * size;
            const std::size_t got = std::fread(buf, 1, bytes, f);
            const std::size_t whole = got / (static_cast<std::size_t>(width) * size);
            double *to = v->data + static_cast<std::size_t>(have) * width;
            for (std::size_t i = 0; i < whole * width; ++i) to[i] = decode_number(buf + i * size, size, swap);
            have += static_cast<std::int32_t>(whole);
            if (got != bytes) {
                v->points = have;
                return -1;
            }
        }
    }
    v->points = points;
    return 1;
}

// Reads the rest of a line that began with '#' into line (NUL-terminated,
// at most kLineChars characters counting the '#'); the rest is skipped. The
// line end stays in the stream, so that after an error the stream stands on
// the line at fault.
void read_comment_line(std::FILE *f, char (&line)[kLineChars + 1]) {
    int len = 0;
    line[len++] = '#';
    int c;
    while ((c = std::getc(f)) != EOF && c != '\n') {
        if (len < kLineChars) line[len++] = static_cast<char>(c);
    }
    if (c != EOF) std::ungetc(c, f);
    line[len] = '\0';
}

// Value after a header prefix; false when the line is not that header or has
// no number.
bool header_long(const char *line, const char *prefix, long long &out) {
    const std::size_t n = std::strlen(prefix);
    if (std::strncmp(line, prefix, n) != 0) return false;
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(line + n, &end, 10);
    if (end == line + n) return false;
    out = value;  // saturated by strtoll on overflow
    return true;
}

bool rounded_largest(const char *token);

// As header_long; a value beyond the range of a double sets out_of_range
// (the largest double rounded up to its digits reads as that).
bool header_double(const char *line, const char *prefix, double &out, bool &out_of_range) {
    const std::size_t n = std::strlen(prefix);
    if (std::strncmp(line, prefix, n) != 0) return false;
    char *end = nullptr;
    errno = 0;
    const double value = std::strtod(line + n, &end);
    if (end == line + n) return false;
    out = value;
    if (errno == ERANGE && std::isinf(value)) {
        char number[kLineChars + 1];
        const auto len = static_cast<std::size_t>(end - (line + n));
        std::memcpy(number, line + n, len);
        number[len] = '\0';
        if (rounded_largest(number))
            out = std::copysign(DBL_MAX, value);
        else
            out_of_range = true;
    }
    return true;
}

// Whether a decimal token that overflowed a double is the largest double
// rounded up to the ten or more digits it was written with: "%.16g" writes
// DBL_MAX as 1.797693134862316e+308, which strtod takes for infinity.
bool rounded_largest(const char *token) {
    if (std::strpbrk(token, "xX") != nullptr) return false;
    const char *e = std::strpbrk(token, "eE");
    if (e == nullptr) return false;
    int digits = 0;
    for (const char *p = token; p < e; ++p) {
        if (std::isdigit(static_cast<unsigned char>(*p)) && (digits > 0 || *p != '0')) ++digits;
    }
    char *end = nullptr;
    const long exponent = std::strtol(e + 1, &end, 10);
    if (digits == 0 || *end != '\0') return false;
    char head[kTokenChars + 1];
    const auto head_len = static_cast<std::size_t>(e - token);
    std::memcpy(head, token, head_len);
    head[head_len] = '\0';
    const double mantissa = std::fabs(std::strtod(head, nullptr));
    if (!std::isfinite(mantissa) || mantissa == 0.0) return false;
    // mantissa * 10^exponent as t * 10^scale with t in [1, 10).
    const double shift = std::floor(std::log10(mantissa));
    const long scale = exponent + static_cast<long>(shift);
    const double t = mantissa / std::pow(10.0, shift);
    constexpr double kLargest = DBL_MAX / 1e308;
    // Half a unit of the last written digit, plus the error of t and kLargest.
    return digits >= 10 && scale == DBL_MAX_10_EXP &&
           t - kLargest <= 0.5 * std::pow(10.0, 1 - digits) + 4e-16;
}

// A whole token as a number: "0x" followed by hexadecimal digits is a
// hexadecimal integer (a leading '-' negates it); otherwise as strtod reads it.
// A finite number too large for a double is refused rather than taken for
// infinity; "inf" and "nan" as written for such samples still read.
bool parse_number(const char *token, double &out) {
    const char *p = token;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) {
        char *end = nullptr;
        const unsigned long long u = std::strtoull(p + 2, &end, 16);
        if (*end == '\0') {
            out = negative ? -static_cast<double>(u) : static_cast<double>(u);
            return true;
        }
    }
    char *end = nullptr;
    errno = 0;
    const double d = std::strtod(token, &end);
    if (end == token || *end != '\0') return false;
    if (errno == ERANGE && std::isinf(d)) {
        if (!rounded_largest(token)) return false;
        out = std::copysign(DBL_MAX, d);
        return true;
    }
    out = d;
    return true;
}

// After the last declared value only white space, a further vector (a '#'
// line or a binary magic) or the end may follow. Anything else is an extra
// sample, not a vector of its own; the stream is left standing on it.
bool only_next_vector_follows(std::FILE *f) {
    int c;
    do c = std::getc(f);
    while (c != EOF && std::isspace(c));
    if (c == EOF) return true;
    std::ungetc(c, f);
    return c == '#' || c == 0xEB || c == 0xBE;
}

int read_text(dsp_vector *v, std::FILE *f) {
    v->delta = 1.0;
    v->complex = 0;
    v->points = 0;
    bool complex_data = false;
    bool have_points = false;
    long long header_points = 0;
    std::int64_t count = 0;     // values read
    std::int64_t capacity = 0;  // values the storage holds for sure
    bool anything = false;      // a header line or a value was seen
    int status = 1;

    auto expected = [&]() -> std::int64_t { return complex_data ? 2 * header_points : header_points; };
    auto done = [&]() { return have_points && count >= expected(); };

    for (;;) {
        int c;
        do c = std::getc(f);
        while (c != EOF && std::isspace(c));
        if (c == EOF) break;
        anything = true;
        if (c == '#') {
            char line[kLineChars + 1];
            read_comment_line(f, line);
            long long value = 0;
            double delta = 0.0;
            bool out_of_range = false;
            if (header_long(line, "#DSP points = ", value)) {
                have_points = true;
                // Beyond what a vector can hold is caught below; the cap keeps 2 * points finite.
                header_points = std::clamp<long long>(value, 0, kMaxDoubles + 1);
            } else if (header_long(line, "#DSP complex = ", value)) {
                complex_data = value != 0;
            } else if (header_double(line, "#DSP delta = ", delta, out_of_range)) {
                if (out_of_range) {
                    status = -1;
                    break;
                }
                v->delta = delta;
                // The delta line ends the header as written: an empty vector ends here.
                if (done()) {
                    if (!only_next_vector_follows(f)) status = -1;
                    break;
                }
            }
            if (have_points && expected() > kMaxDoubles) {
                status = -1;  // more than any vector can hold
                break;
            }
            continue;
        }
        char token[kTokenChars + 1];
        int len = 0;
        while (c != EOF && !std::isspace(c) && c != '#') {
            if (len == kTokenChars) {
                len = -1;  // too long to be a number
                break;
            }
            token[len++] = static_cast<char>(c);
            c = std::getc(f);
        }
        // The end of the token stays in the stream: after an error the stream
        // stands just after the token at fault.
        if (c != EOF) std::ungetc(c, f);
        double value = 0.0;
        bool number = len >= 0;
        if (number) {
            token[len] = '\0';
            number = parse_number(token, value);
        }
        if (!number) {
            status = -1;  // a character that does not start a number
            break;
        }
        if (count == capacity) {
            const std::int64_t grown = std::min<std::int64_t>(
                kMaxDoubles,
                capacity + std::max(kTextGrowStep, capacity / 2 / kTextGrowStep * kTextGrowStep));
            if (grown == capacity) {
                status = -1;
                break;
            }
            v->points = static_cast<std::int32_t>(grown);
            if (dsp_realloc(v, static_cast<int>(count), 0) != 0) {
                v->points = 0;
                return -1;
            }
            capacity = grown;
        }
        v->data[count++] = value;
        if (done()) {
            if (!only_next_vector_follows(f)) status = -1;
            break;
        }
    }
    if (!anything) {
        v->points = 0;
        return 0;  // only white space up to the end: no further vector
    }
    if (complex_data) {
        if (count % 2 != 0) {
            if (count == capacity) {
                v->points = static_cast<std::int32_t>(count + 1);
                if (dsp_realloc(v, static_cast<int>(count), 0) != 0) {
                    v->points = 0;
                    return -1;
                }
            }
            v->data[count] = 0.0;
        }
        v->complex = 1;
        v->points = static_cast<std::int32_t>((count + 1) / 2);
    } else {
        v->points = static_cast<std::int32_t>(count);
    }
    if (status < 0) return -1;
    // A header count must be met exactly, the last imaginary part included.
    if (have_points && count != expected()) return -1;
    return 1;
}

}  // namespace

extern "C" {

DSP_API int dspf_fread(dsp_vector *v, FILE *f) {
    if (v == nullptr || f == nullptr) return -1;
    v->points = 0;
    const int c = std::getc(f);
    if (c == EOF) return 0;
    if (std::ungetc(c, f) == EOF) return -1;
    if (c == 0xEB || c == 0xBE) return read_binary(v, f);
    return read_text(v, f);
}

}  // extern "C"
