// dspvec: inspect, convert and generate DSP vector files.
//
//   dspvec                      demo: generate, write, read back, summarise
//   dspvec show FILE...         one summary line per vector
//   dspvec stats FILE...        statistics of each vector
//   dspvec convert IN OUT       binary to text (--to text) or back (--to binary)
//   dspvec gen OUT              write a tone, noise or line test vector
//
// FILE "-" is standard input, OUT "-" standard output.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dsp/zudivi.h"

namespace {

// A vector that releases its storage with the scope.
struct Vector {
    dsp_vector v;
    Vector() { dsp_init(&v); }
    Vector(const Vector &) = delete;
    Vector &operator=(const Vector &) = delete;
    ~Vector() { dsp_destroy(&v); }
};

// A stream from dspf_fopen, closed with the scope.
struct Stream {
    FILE *f = nullptr;
    Stream() = default;
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    ~Stream() {
        if (f != nullptr) dspf_fclose(f);
    }
};

void fail(const std::string &message) { std::fprintf(stderr, "dspvec: %s\n", message.c_str()); }

bool open_stream(Stream &s, const std::string &name, const char *mode) {
    errno = 0;
    s.f = dspf_fopen(name.c_str(), mode);
    if (s.f == nullptr) {
        const char *why = errno != 0 ? std::strerror(errno) : "cannot be opened";
        fail("cannot open '" + name + "' for " + (mode[0] == 'r' ? "reading" : "writing") + ": " + why);
        return false;
    }
    // A directory opens for reading on Linux and then reads as an empty file.
    struct stat st {};
    if (::fstat(::fileno(s.f), &st) == 0 && S_ISDIR(st.st_mode)) {
        fail("'" + name + "' is a directory, not a vector file");
        return false;
    }
    return true;
}

// Standard input copied into a temporary file, so that a fault in it can be
// located by line like one in a named file.
bool open_input(Stream &s, const std::string &name) {
    if (name != "-") return open_stream(s, name, "rb");
    s.f = std::tmpfile();
    if (s.f == nullptr) {
        fail(std::string("cannot create a temporary file: ") + std::strerror(errno));
        return false;
    }
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) {
        if (std::fwrite(buf, 1, n, s.f) != n) {
            fail(std::string("cannot copy standard input: ") + std::strerror(errno));
            return false;
        }
    }
    if (std::ferror(stdin) != 0) {
        fail(std::string("cannot read standard input: ") + std::strerror(errno));
        return false;
    }
    std::rewind(s.f);
    return true;
}

// Why a text vector failed, told from where the reader stopped: on a sample
// beyond the header's count, just after the token or header line at fault,
// or at the end of a vector cut short. Empty when the stream cannot be read
// again.
std::string text_fault(FILE *f, long stop, int points_read) {
    std::string all;
    if (stop < 0 || std::fseek(f, 0, SEEK_SET) != 0) return "";
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
    const auto at = static_cast<std::size_t>(stop);
    if (at > all.size()) return "";
    const auto space = [&](std::size_t i) { return std::isspace(static_cast<unsigned char>(all[i])) != 0; };
    const auto line_of = [&](std::size_t i) {
        return "line " +
               std::to_string(1 + std::count(all.begin(), all.begin() + static_cast<long>(i), '\n'));
    };
    const auto token_end = [&](std::size_t i) {
        while (i < all.size() && !space(i) && all[i] != '#') ++i;
        return i;
    };
    // A number standing after white space: a sample the header did not declare.
    if (at < all.size() && !space(at) && all[at] != '#' && (at == 0 || space(at - 1)))
        return line_of(at) + ": '" + all.substr(at, token_end(at) - at) + "' is a sample beyond the " +
               std::to_string(points_read) + " its header declares";
    std::size_t end = at;
    while (end > 0 && space(end - 1)) --end;
    std::size_t begin = end;
    while (begin > 0 && !space(begin - 1)) --begin;
    const std::string where = line_of(begin);
    const std::size_t line_start = begin == 0 ? 0 : all.rfind('\n', begin - 1) + 1;
    const bool header = all[line_start] == '#';
    const std::string token = all.substr(begin, token_end(begin) - begin);
    errno = 0;
    char *stopped = nullptr;
    const double value = std::strtod(token.c_str(), &stopped);
    const bool number = !token.empty() && *stopped == '\0';
    const bool at_end = all.find_first_not_of(" \t\r\n\v\f", at) == std::string::npos;
    if (!header && token.size() > 256) return where + ": a token too long to be a number";
    if (!header && !number) return where + ": '" + token + "' is not a number";
    if (!header && errno == ERANGE && std::isinf(value))
        return where + ": '" + token + "' is beyond the range of a double";
    if (at_end)
        return where + ": the file ends after " + std::to_string(points_read) +
               " samples, fewer than its header declares";
    if (header && all.compare(line_start, 13, "#DSP delta = ") == 0)
        return where + ": the header's delta is beyond the range of a double";
    if (header) return where + ": the header declares more samples than a vector can hold";
    return "";
}

// Calls each(vector, index) for every vector of the file; false after an
// error, which is reported. A file without any vector is an error too.
template <typename Each>
bool for_each_vector(const std::string &name, Each each) {
    Stream s;
    if (!open_input(s, name)) return false;
    for (int index = 1;; ++index) {
        auto vec = std::make_unique<Vector>();
        const int first = std::getc(s.f);
        if (first != EOF) std::ungetc(first, s.f);
        errno = 0;
        const int r = dspf_fread(&vec->v, s.f);
        if (std::ferror(s.f) != 0) {
            fail("cannot read '" + name + "': " + (errno != 0 ? std::strerror(errno) : "read error"));
            return false;
        }
        if (r == 0 && index == 1) {
            fail("'" + name + "' holds no vector (empty file)");
            return false;
        }
        if (r == 0) return true;
        if (r < 0 && first != 0xEB && first != 0xBE) {
            const std::string why = text_fault(s.f, std::ftell(s.f), vec->v.points);
            if (!why.empty()) {
                fail("'" + name + "' " + why);
                return false;
            }
        }
        if (r < 0) {
            fail("'" + name + "': vector " + std::to_string(index) +
                 " is malformed or truncated (bad magic, short data or a count that disagrees with its "
                 "header)");
            return false;
        }
        if (!each(std::move(vec), index)) return false;
    }
}

// An output file that appears only complete: the vectors go to a temporary
// file beside it, renamed over the name once everything is written, so a
// failure never leaves a truncated or half-written file behind. Standard
// output and existing non-regular files (devices, pipes) are written directly.
class Output {
public:
    Output() = default;
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    ~Output() {
        if (f_ != nullptr) dspf_fclose(f_);
        if (!temp_.empty()) ::unlink(temp_.c_str());
    }

    bool open(const std::string &name, const char *mode) {
        name_ = name;
        struct stat st {};
        const bool exists = name != "-" && ::stat(name.c_str(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode)) {
            fail("cannot write '" + name + "': it is a directory");
            return false;
        }
        if (name == "-" || (exists && !S_ISREG(st.st_mode))) {
            errno = 0;
            f_ = dspf_fopen(name.c_str(), mode);
            if (f_ == nullptr) return failed_to_open();
            return true;
        }
        std::string pattern = name + ".XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) return failed_to_open();
        temp_ = pattern;
        f_ = ::fdopen(fd, mode);
        if (f_ == nullptr) {
            ::close(fd);
            return failed_to_open();
        }
        // mkstemp creates the file private; give it the usual permissions.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, exists ? (st.st_mode & 07777) : (0666 & ~mask));
        return true;
    }

    FILE *stream() const { return f_; }

    // Flushes, closes and puts the file in place; reports a failure.
    bool commit() {
        errno = 0;
        const bool flushed = std::fflush(f_) == 0 && std::ferror(f_) == 0;
        const bool closed = dspf_fclose(f_) == 0;
        f_ = nullptr;
        if (!flushed || !closed) {
            fail("cannot finish writing '" + name_ + "'" +
                 (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
            return false;
        }
        if (!temp_.empty()) {
            if (::rename(temp_.c_str(), name_.c_str()) != 0) {
                fail("cannot write '" + name_ + "': " + std::strerror(errno));
                return false;
            }
            temp_.clear();
        }
        return true;
    }

private:
    bool failed_to_open() {
        fail("cannot open '" + name_ +
             "' for writing: " + (errno != 0 ? std::strerror(errno) : "cannot be opened"));
        return false;
    }

    std::string name_;
    std::string temp_;
    FILE *f_ = nullptr;
};

std::string number(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", x);
    return buf;
}

// One statistic of v as text: "re" or "re,im" for complex results; "n/a"
// when it is undefined (no samples).
std::string statistic(int (*fn)(const dsp_vector *, dsp_vector *), const dsp_vector &v) {
    Vector out;
    if (v.points <= 0 || fn(&v, &out.v) != 0) return "n/a";
    if (out.v.complex != 0) return number(out.v.data[0]) + "," + number(out.v.data[1]);
    return number(out.v.data[0]);
}

void print_stats(const dsp_vector &v, int index) {
    std::printf("vector %d: points %d  %s  delta %s  mean %s  rms %s  min %s  max %s  stddev %s  median %s\n",
                index, v.points, v.complex != 0 ? "complex" : "real", number(v.delta).c_str(),
                statistic(dsps_mean, v).c_str(), statistic(dsps_rms, v).c_str(),
                statistic(dsps_min, v).c_str(), statistic(dsps_max, v).c_str(),
                statistic(dsps_pop_stddev, v).c_str(), statistic(dsps_median, v).c_str());
}

bool print_summary(const dsp_vector &v) {
    if (dspf_fwrite2(&v, stdout, DSPF_SUMMARY) != 0) {
        fail("cannot write to standard output");
        return false;
    }
    return true;
}

struct GenOptions {
    std::string kind = "tone";
    int points = 1024;
    double delta = 1.0;
    double frequency = 0.0625;  // cycles per unit of x (x = index * delta)
    double amplitude = 1.0;
    double offset = 0.0;
    double slope = 1.0;
    unsigned long long seed = 1;
    bool complex = false;
};

// Fills v with the test signal: tone A cos(2 pi f x) (complex: A e^{i 2 pi f x}),
// Gaussian noise of standard deviation A (complex: per part), or the line
// offset + slope x (complex: imaginary part 0).
bool generate(const GenOptions &o, dsp_vector *v) {
    v->points = o.points;
    v->complex = o.complex ? 1 : 0;
    v->delta = o.delta;
    if (dsp_alloc(v) != 0) return false;
    constexpr double kTwoPi = 6.283185307179586;
    std::mt19937_64 rng(o.seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (int i = 0; i < o.points; ++i) {
        const double x = i * o.delta;
        double re = 0.0;
        double im = 0.0;
        if (o.kind == "tone") {
            re = o.amplitude * std::cos(kTwoPi * o.frequency * x);
            im = o.amplitude * std::sin(kTwoPi * o.frequency * x);
        } else if (o.kind == "noise") {
            re = o.amplitude * gauss(rng);
            if (o.complex) im = o.amplitude * gauss(rng);
        } else {
            re = o.offset + o.slope * x;
        }
        if (o.complex) {
            v->data[2 * i] = re;
            v->data[2 * i + 1] = im;
        } else {
            v->data[i] = re;
        }
    }
    return true;
}

bool write_vector(const dsp_vector &v, FILE *f, bool text, const std::string &name) {
    if ((text ? dspf_fwrite_ascii(&v, f) : dspf_fwrite(&v, f)) != 0) {
        fail("cannot write to '" + name + "'");
        return false;
    }
    return true;
}

int run_gen(const GenOptions &o, const std::string &out, bool text) {
    Vector vec;
    if (!generate(o, &vec.v)) {
        fail("cannot allocate " + std::to_string(o.points) + " samples");
        return 1;
    }
    Output s;
    if (!s.open(out, text ? "w" : "wb")) return 1;
    if (!write_vector(vec.v, s.stream(), text, out) || !s.commit()) return 1;
    return 0;
}

// Reads the whole input before the output is opened, so that a bad input
// leaves the output untouched and IN may be OUT.
int run_convert(const std::string &in, const std::string &out, const std::string &to) {
    const bool text = to == "text";
    std::vector<std::unique_ptr<Vector>> vectors;
    if (!for_each_vector(in, [&](std::unique_ptr<Vector> v, int) {
            vectors.push_back(std::move(v));
            return true;
        }))
        return 1;
    Output s;
    if (!s.open(out, text ? "w" : "wb")) return 1;
    for (const auto &v : vectors) {
        if (!write_vector(v->v, s.stream(), text, out)) return 1;
    }
    return s.commit() ? 0 : 1;
}

int run_show(const std::vector<std::string> &files) {
    for (const auto &name : files) {
        if (!for_each_vector(name, [](std::unique_ptr<Vector> v, int) { return print_summary(v->v); }))
            return 1;
    }
    return 0;
}

// Samples that are nan or infinite; statistics over them mean nothing.
int non_finite_samples(const dsp_vector &v) {
    const int n = v.points * (v.complex != 0 ? 2 : 1);
    return static_cast<int>(std::count_if(v.data, v.data + n, [](double x) { return !std::isfinite(x); }));
}

// A vector with non-finite samples is reported instead of its statistics;
// the others are still printed, and the run fails.
int run_stats(const std::vector<std::string> &files) {
    int rc = 0;
    for (const auto &name : files) {
        if (files.size() > 1) std::printf("%s:\n", name.c_str());
        if (!for_each_vector(name, [&](std::unique_ptr<Vector> v, int index) {
                if (const int bad = non_finite_samples(v->v); bad > 0) {
                    std::fflush(stdout);
                    fail("'" + name + "': vector " + std::to_string(index) + " holds " + std::to_string(bad) +
                         " non-finite samples (nan or inf); it has no statistics");
                    rc = 1;
                    return true;
                }
                print_stats(v->v, index);
                return true;
            }))
            return 1;
    }
    return rc;
}

// Writes a vector to a temporary file in one form and reads it back.
bool round_trip(const dsp_vector &v, bool text, Vector &back) {
    FILE *f = std::tmpfile();
    if (f == nullptr) {
        fail(std::string("cannot create a temporary file: ") + std::strerror(errno));
        return false;
    }
    bool ok = (text ? dspf_fwrite_ascii(&v, f) : dspf_fwrite(&v, f)) == 0 && std::fflush(f) == 0;
    std::rewind(f);
    ok = ok && dspf_fread(&back.v, f) == 1;
    std::fclose(f);
    if (!ok)
        fail(std::string("the ") + (text ? "text" : "binary") +
             " round trip through a temporary file failed");
    return ok;
}

int run_demo() {
    GenOptions o;
    o.points = 1000;
    o.frequency = 0.01;
    Vector vec;
    if (!generate(o, &vec.v)) {
        fail("cannot allocate the demo vector");
        return 1;
    }
    std::printf(
        "dspvec demo: a %d-point tone of %s cycles per sample, written to a temporary file and read back\n",
        o.points, number(o.frequency).c_str());
    Vector bin;
    Vector txt;
    if (!round_trip(vec.v, false, bin) || !round_trip(vec.v, true, txt)) return 1;
    int same_bin = 1;
    int same_txt = 1;
    if (dsp_cmp(&vec.v, &bin.v, 0.0, &same_bin) != 0 || same_bin != 0 ||
        dsp_cmp(&vec.v, &txt.v, 1e-15, &same_txt) != 0 || same_txt != 0) {
        fail("the vector read back differs from the one written");
        return 1;
    }
    std::printf("binary form: read back exactly; text form: read back to 16 digits\n");
    if (!print_summary(bin.v)) return 1;
    print_stats(bin.v, 1);
    return 0;
}

}  // namespace

int run_tool(int argc, char **argv) {
    CLI::App app{
        "dspvec: inspect, convert and generate DSP vector files.\n"
        "Without a subcommand it runs a demo: it generates a tone, writes it to a temporary file,\n"
        "reads it back and prints its summary and statistics. FILE '-' is standard input,\n"
        "OUT '-' standard output.",
        "dspvec"};
    app.set_version_flag("--version", std::string("dspvec ") + RFMEAS_VERSION);
    app.failure_message([](const CLI::App *, const CLI::Error &e) {
        return std::string("dspvec: ") + e.what() + " (see --help)\n";
    });
    // CLI11 parses "nan" and "inf" as numbers; generated samples must be finite.
    const CLI::Validator finite(
        [](const std::string &text) {
            try {
                return std::isfinite(std::stod(text)) ? std::string()
                                                      : std::string("not a finite number: ") + text;
            } catch (const std::exception &) {
                return std::string("not a number: ") + text;
            }
        },
        "FINITE");
    app.require_subcommand(0, 1);

    std::vector<std::string> show_files;
    auto *show = app.add_subcommand("show", "print every vector of the files as a summary line");
    show->add_option("files", show_files, "vector files ('-' for standard input)")->required();

    std::vector<std::string> stats_files;
    auto *stats = app.add_subcommand("stats", "print the statistics of every vector of the files");
    stats->add_option("files", stats_files, "vector files ('-' for standard input)")->required();

    std::string conv_in;
    std::string conv_out;
    std::string conv_to = "text";
    auto *convert = app.add_subcommand(
        "convert",
        "rewrite every vector of IN into OUT in the text form (--to text, the default) or the binary form");
    convert->add_option("in", conv_in, "input vector file, binary or text ('-' for standard input)")
        ->required();
    convert->add_option("out", conv_out, "output vector file ('-' for standard output)")->required();
    convert->add_option("--to", conv_to, "form of the output: text or binary (default text)")
        ->check(CLI::IsMember({"text", "binary"}));

    GenOptions gen;
    std::string gen_out;
    bool gen_text = false;
    auto *gen_cmd = app.add_subcommand("gen", "write a test vector into a file");
    gen_cmd->add_option("out", gen_out, "output vector file ('-' for standard output)")->required();
    gen_cmd->add_option("--kind", gen.kind, "tone, noise or line (default tone)")
        ->check(CLI::IsMember({"tone", "noise", "line"}));
    gen_cmd->add_option("--points", gen.points, "number of samples (default 1024)")
        ->check(CLI::Range(0, 1 << 26));
    gen_cmd->add_option("--delta", gen.delta, "sample spacing, above 0 (default 1)")
        ->check(finite)
        ->check(CLI::Validator(
            [](const std::string &text) {
                return std::stod(text) > 0.0 ? std::string()
                                             : std::string("the sample spacing must be above 0");
            },
            "POSITIVE"));
    gen_cmd
        ->add_option("--frequency", gen.frequency,
                     "tone frequency in cycles per unit of x = index * delta (default 0.0625)")
        ->check(finite);
    gen_cmd
        ->add_option("--amplitude", gen.amplitude, "tone amplitude or noise standard deviation (default 1)")
        ->check(finite);
    gen_cmd->add_option("--offset", gen.offset, "line value at x = 0 (default 0)")->check(finite);
    gen_cmd->add_option("--slope", gen.slope, "line slope per unit of x (default 1)")->check(finite);
    gen_cmd->add_option("--seed", gen.seed, "noise seed (default 1)");
    gen_cmd->add_flag("--complex", gen.complex, "complex samples");
    gen_cmd->add_flag("--text", gen_text, "write the text form instead of the binary form");

    // After the subcommands, which would otherwise inherit it.
    app.footer(
        "Examples:\n"
        "  dspvec gen tone.bin --kind tone --points 256 --frequency 0.125 --complex\n"
        "  dspvec show tone.bin\n"
        "  dspvec convert tone.bin tone.txt --to text\n"
        "  dspvec gen - --kind noise --points 1000 | dspvec stats -\n"
        "\n"
        "Exit status: 0 success, 1 failure (unreadable, malformed or non-finite data, a\n"
        "file that cannot be written), 2 usage error (unknown option, bad value).");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // --help and --version end here with 0; every parse error is a usage error.
        return app.exit(e) == 0 ? 0 : 2;
    }

    if (*show) return run_show(show_files);
    if (*stats) return run_stats(stats_files);
    if (*convert) return run_convert(conv_in, conv_out, conv_to);
    if (*gen_cmd) return run_gen(gen, gen_out, gen_text);
    return run_demo();
}

// Whatever escapes (out of memory, a failed write) is one line of message and an error status.
int main(int argc, char **argv) {
    try {
        return run_tool(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "dspvec: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "dspvec: unexpected failure\n");
    }
    return 1;
}
