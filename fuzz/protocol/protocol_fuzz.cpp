// libFuzzer target of the host protocol: the input is decoded into a sequence
// of calls against one sequencer through the library's exports (settings,
// clicks with right and wrong numbers, request reads, deposits, trace and
// signal-lock reads, stops, IF-response plants), with runs of a well-behaved
// host in between so that sweeps get deep. Nothing may crash, leak or trip a
// sanitizer, and each call's result must be one it documents.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../input.h"
#include "specproc/specproc.h"

namespace {

// Drives the library as a host that may break the protocol, one operation per loop pass, chosen by
// an input byte modulo 12. Host keeps the buffers and the last fetched request number between
// operations, so a number read in one pass can be clicked in a later one, by then possibly stale.
// Results outside the accepted ranges abort, which the fuzzer reports as a crash. Once startupSA
// succeeds, the operations run and terminateSA closes the input's session.
constexpr std::int32_t kMaxAcquisition = 16384;
constexpr std::int32_t kMaxPoints = 4096;
// Counts over a whole input, not one operation: 200 operations of up to 256 rounds could otherwise
// reach 51200 rounds.
constexpr int kMaxHostSteps = 3000;

struct Host {
    // Two doubles per sample plus 16 spare, so an acquisition of the largest accepted length fits.
    std::vector<double> a = std::vector<double>(2 * kMaxAcquisition + 16);
    std::vector<double> b = std::vector<double>(2 * kMaxAcquisition + 16);
    std::vector<float> trace = std::vector<float>(kMaxPoints + 5);
    // Matches the largest length passed to getLatestSiglockData, 128.
    double lock[128] = {};
    unsigned char header[40] = {};
    std::int32_t number = 0;
    std::int32_t request = 0;
    int steps = 0;
};

// Uses two input bytes: the phase step runs from 0.001 to 2.551 radians per sample, the amplitude
// from 0 to 1.02. Buffer b holds the same pairs with their halves swapped.
void fill(Host &h, fuzzin::Input &in) {
    // A tone near the tuned frequency plus a little of the input as noise.
    const double step = 0.001 + in.byte() * 0.01;
    const double amp = in.byte() * 0.004;
    for (std::size_t i = 0; i + 1 < h.a.size(); i += 2) {
        const double p = step * static_cast<double>(i / 2);
        h.a[i] = amp * __builtin_cos(p) + 1e-6 * (static_cast<double>(i % 7) - 3);
        h.a[i + 1] = amp * __builtin_sin(p);
        h.b[i] = h.a[i + 1];
        h.b[i + 1] = h.a[i];
    }
}

// RFMEAS_FUZZ_TRACE set: each settings call is printed, to turn a crashing input into a test.
bool trace() {
    // The environment is looked up once per process, on the first call.
    static const bool on = std::getenv("RFMEAS_FUZZ_TRACE") != nullptr;
    return on;
}

void check_click(std::int32_t r) {
    if (r < 0 || r > 3) std::abort();
}

// One round of a well-behaved host: run, read the request, serve it, acknowledge.
bool host_round(Host &h) {
    // Once the cap is passed, later well-behaved runs in the same input end at once.
    if (++h.steps > kMaxHostSteps) return false;
    const std::int32_t r = clickSeqMo(-1, nullptr);
    check_click(r);
    // Only result 2 leads on to fetching a request; any other ends the run.
    if (r != 2) return false;
    std::int32_t number = 0, length = 0;
    double v1 = 0, v2 = 0;
    std::uint8_t flag = 0;
    const std::int32_t request = todoSeqMo(&number, &v1, &v2, &length, &flag);
    if (request == 3 && trace()) std::fprintf(stderr, "acquire %d samples at %a Hz\n", length, v1);
    if (request == 3 && (length < 0 || length > kMaxAcquisition)) std::abort();
    if (request == 5) (void)depositAcquisition(h.a.data(), h.header, h.b.data());
    if (request == 6) {
        if (getNewTraceData(h.trace.data()) > kMaxPoints + 5) std::abort();
        (void)getLatestSiglockData(h.lock, 128);
    }
    // Acknowledges the number just fetched. It stays local, so h.number keeps what case 4 last
    // stored, and case 2 may click an outdated number.
    const std::int32_t ack = clickSeqMo(number, nullptr);
    check_click(ack);
    return ack != 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzzin::Input in(data, size);
    // The first byte picks a second argument of 0 to 2. When startup returns null, nothing else is
    // called.
    if (startupSA(kMaxAcquisition, in.byte() % 3) == nullptr) return 0;
    Host h;
    fill(h, in);
    for (int op = 0; op < 200 && !in.empty(); ++op) {
        switch (in.byte() % 12) {
            case 0: {
                // Each value has its own declarator, which fixes the order in which the input is
                // read.
                const double span = in.value(), rbw = in.value();
                // The remainder keeps the sign, so counts run from -4096 to 4096: 0xFFFF becomes
                // -1, and -5000 becomes -903.
                const std::int32_t points = static_cast<std::int16_t>(in.u16()) % (kMaxPoints + 1);
                // Subtracting 1 brings in -1, just below the non-negative choices: detector runs
                // from -1 to 5, averageType from -1 to 2.
                const std::int32_t detector = in.byte() % 7 - 1, averageType = in.byte() % 4 - 1;
                const double rate = in.value();
                const std::int32_t acquisitions = in.byte() % 5 - 1, averages = in.byte() % 5 - 1;
                const double usable = in.value();
                const std::uint8_t f = in.byte();
                // Starts at a value the check below rejects, so a call that leaves it unwritten
                // aborts too.
                std::uint8_t changed = 7;
                if (trace())
                    std::fprintf(stderr, "updateSeqMo(%a, %a, %d, %d, %d, %a, %d, %d, %a, %d, %d, %d, %d)\n",
                                 span, rbw, points, detector, averageType, rate, acquisitions, averages,
                                 usable, f & 1, f & 2, f & 4, f & 8);
                const std::int32_t r =
                    updateSeqMo(span, rbw, points, detector, averageType, rate, acquisitions, averages,
                                usable, f & 1, f & 2, f & 4, f & 8, &changed);
                if (r < 0 || r > 1 || changed > 1) std::abort();
                break;
            }
            case 1:
                check_click(clickSeqMo(-1, nullptr));
                break;
            case 2: {
                std::uint8_t changed = 0;
                // Clicks with 0 until case 4 has fetched a request, and may click the same number
                // repeatedly.
                check_click(clickSeqMo(h.number, &changed));
                break;
            }
            case 3:
                // Covers -128 to 127, including the -1 that case 1 sends.
                check_click(clickSeqMo(static_cast<std::int8_t>(in.byte()), nullptr));
                break;
            case 4: {
                std::int32_t length = 0;
                double v1, v2;
                std::uint8_t flag;
                h.request = todoSeqMo(&h.number, &v1, &v2, &length, &flag);
                if (h.request == 3 && (length < 0 || length > kMaxAcquisition)) std::abort();
                break;
            }
            case 5:
                // A header byte is non-zero only if its first input byte is a multiple of 4 and
                // the next is not 0: 8 then 200 stores 200, while 5 stores 0 and reads no second
                // byte.
                for (unsigned char &c : h.header) c = in.byte() % 4 == 0 ? in.byte() : 0;
                (void)depositAcquisition(h.a.data(), h.header, in.byte() & 1 ? h.b.data() : nullptr);
                break;
            case 6:
                if (getNewTraceData(h.trace.data()) > kMaxPoints + 5) std::abort();
                break;
            case 7:
                // Lengths run from 0 to 128, so h.lock is never asked to hold more than it has.
                if (getLatestSiglockData(h.lock, in.byte() % 129) > 128) std::abort();
                break;
            case 8:
                (void)stopSeqMo();
                break;
            case 9: {
                // Zero to 63 values, each between -12.75 and 0; an empty list is passed on as
                // well.
                std::vector<double> values(in.byte() % 64);
                for (double &v : values) v = in.byte() * -0.05;
                const double spacing = in.value();
                if (in.byte() & 1)
                    (void)plantDifFRV(in.byte() % 4, values.data(), static_cast<std::int32_t>(values.size()),
                                      spacing);
                else
                    (void)plantAifFRV(in.byte() % 4, in.byte() % 4 - 1, in.byte() % 3 - 1, values.data(),
                                      static_cast<std::int32_t>(values.size()), spacing);
                break;
            }
            case 10: {
                // Gives -1 to 17.
                const std::int32_t index = in.byte() % 19 - 1;
                (void)directiveMiscDiagParm(index, in.value());
                break;
            }
            default: {
                const int rounds = in.byte() + 1;
                // The work happens in the condition, so the run stops at the first round that
                // returns false.
                for (int i = 0; i < rounds && host_round(h); ++i) {
                }
                break;
            }
        }
        // Runs after each operation, so a bad state is caught next to the call that caused it.
        if (diagCheckConfig(nullptr) < 0) std::abort();
    }
    (void)terminateSA();
    return 0;
}
