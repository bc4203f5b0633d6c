// libFuzzer target of the simulated signal's data files: the input (after a
// few bytes choosing the waveform kind and length) becomes a file under
// "runtime/" in a scratch folder, and the generator must read it without a
// crash and give the file's values (as a plain fscanf reading sees them,
// capped at the cache's size) once or repeated, zeros behind them.
#include <unistd.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/simsignal_generator.h"

namespace {

using specproc::SignalDescriptor;

std::vector<double> reference(const std::uint8_t *data, std::size_t size, bool pairs) {
    std::vector<double> v;
    std::FILE *f = fmemopen(const_cast<std::uint8_t *>(data), size, "r");
    if (f == nullptr) std::abort();
    double x, y;
    const std::size_t cap = specproc::SignalFileCache::kMaxValues;
    if (pairs) {
        while (v.size() < 2 * cap && std::fscanf(f, "%lf %lf", &x, &y) == 2) {
            v.push_back(x);
            v.push_back(y);
        }
    } else {
        while (v.size() < cap && std::fscanf(f, "%lf", &x) == 1) v.push_back(x);
    }
    std::fclose(f);
    return v;
}

bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// In memory where the system has it: a file is written for every input.
char g_folder[64] = "/tmp/simfiles_fuzz_XXXXXX";

void remove_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (std::filesystem::is_directory("/dev/shm")) std::strcpy(g_folder, "/dev/shm/simfiles_fuzz_XXXXXX");
    if (mkdtemp(g_folder) == nullptr || chdir(g_folder) != 0) std::abort();
    std::atexit(remove_folder);
    if (!std::filesystem::create_directory("runtime")) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 3) return 0;
    SignalDescriptor d;
    d.kind = SignalDescriptor::kFileRepeated + data[0] % 4;
    d.length = 1 + (data[1] | data[2] << 8) % 20000;
    data += 3;
    size -= 3;
    // A new name for every input: the cache keeps a name it has read.
    static unsigned serial = 0;
    const std::string name = "signal" + std::to_string(serial++ % 2) + ".dat";
    {
        std::FILE *f = std::fopen(("runtime/" + name).c_str(), "wb");
        if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
    }
    d.name = name.c_str();
    specproc::SignalGenerator g;
    const int r = g.generate(d);
    const bool pairs = d.kind >= SignalDescriptor::kPairsRepeated;
    const std::vector<double> want = reference(data, size, pairs);
    if (want.empty()) {
        if (r != -1) std::abort();
        return 0;
    }
    if (r != 0 || g.points() != d.length || g.isComplex() != pairs) std::abort();
    const bool repeated =
        d.kind == SignalDescriptor::kFileRepeated || d.kind == SignalDescriptor::kPairsRepeated;
    const std::size_t n = static_cast<std::size_t>(d.length) * (pairs ? 2 : 1);
    const double *v = g.data();
    for (std::size_t i = 0; i < n; ++i) {
        const double expect = repeated ? want[i % want.size()] : (i < want.size() ? want[i] : 0.0);
        if (!same(v[i], expect)) std::abort();
    }
    return 0;
}
