/* End-to-end check of the sequencer written as a C host against the public
 * header: complete sweeps of synthetic scenes through the request protocol.
 * Exits 0 when every check holds; prints each failure. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "specproc/specproc.h"

#define MAX_POINTS 2048
#define PI 3.14159265358979323846

/* Levels of a tone on a bucket centre agree with 20*log10(amplitude) to
 * this many dB (measured: within 0.01 dB for peak, sample, negative peak
 * and normal). The average detector spreads the lobe over the bucket and
 * reads lower (measured: 0.70 to 0.72 dB with 30 kHz RBW, 25 kHz buckets). */
#define LEVEL_TOLERANCE_DB 0.1
#define AVERAGE_LEVEL_TOLERANCE_DB 1.0
/* Peak >= sample >= negative peak point by point, to this many dB. */
#define ORDER_TOLERANCE_DB 0.01

static int failures = 0;

static void check(int ok, const char *what, double got, double want) {
    if (!ok) {
        ++failures;
        printf("FAIL %s: got %.6g, want %.6g\n", what, got, want);
    }
}

typedef struct {
    double freq[4]; /* Hz from the span centre */
    double amp[4];  /* complex amplitude */
    int tones;
    double noise;   /* standard deviation of each part */
    uint64_t state; /* fixed width: the multiplier needs all 64 bits on every target */
} Scene;

static double uniform(Scene *s) {
    s->state = s->state * UINT64_C(6364136223846793005) + UINT64_C(1442695040888963407);
    return ((double)(s->state >> 11) + 0.5) / 9007199254740992.0;
}

static double gauss(Scene *s) {
    const double u = uniform(s), v = uniform(s);
    return sqrt(-2.0 * log(u)) * cos(2.0 * PI * v);
}

static void synthesise(Scene *s, double tuned, double rate, int n, double *out) {
    int i, k;
    for (i = 0; i < 2 * n; ++i) out[i] = s->noise > 0.0 ? s->noise * gauss(s) : 0.0;
    for (k = 0; k < s->tones; ++k) {
        const double f = s->freq[k] - tuned;
        if (fabs(f) >= rate / 2) continue;
        for (i = 0; i < n; ++i) {
            out[2 * i] += s->amp[k] * cos(2.0 * PI * f * i / rate);
            out[2 * i + 1] += s->amp[k] * sin(2.0 * PI * f * i / rate);
        }
    }
}

typedef struct {
    float trace[MAX_POINTS + 5];
    double lock[64]; /* new values arrive at their own indices */
    int lockCount;
    int complete;
} Sweep;

typedef struct {
    int32_t words[6];
    double offsets[2];
} Header;

static void run(Scene *scene, Sweep *out) {
    static double a[2 * 1000000], b[2 * 1000000];
    double tuneA = 0.0, tuneB = 0.0;
    int two = 0, guard;
    Header header;
    memset(out, 0, sizeof *out);
    memset(&header, 0, sizeof header);
    for (guard = 0; guard < 100000; ++guard) {
        int32_t number = 0, length = 0, request, ack;
        double v1 = 0.0, v2 = 0.0;
        uint8_t flag = 0;
        if (clickSeqMo(-1, NULL) != 2) break;
        request = todoSeqMo(&number, &v1, &v2, &length, &flag);
        if (request == 2) {
            tuneA = v1;
            tuneB = v2;
            two = flag != 0;
        } else if (request == 3) {
            synthesise(scene, tuneA, v1, length, a);
            if (two) synthesise(scene, tuneB, v1, length, b);
        } else if (request == 5) {
            header.words[4] = two;
            depositAcquisition(a, &header, b);
        } else if (request == 6) {
            getNewTraceData(out->trace);
            out->lockCount += getLatestSiglockData(out->lock, 64);
        }
        ack = clickSeqMo(number, NULL);
        if (ack == 3) {
            out->complete = 1;
            break;
        }
    }
}

static void settings(double span, double rbw, int points, int detector, int avgType, int avgs, int acqs,
                     int lock) {
    uint8_t changed = 0;
    stopSeqMo();
    updateSeqMo(span, rbw, points, detector, avgType, 2.5e6, acqs, avgs, 40.8, 0, 0, 0, (uint8_t)lock,
                &changed);
}

int main(void) {
    const double span = 5.0e6;
    const int points = 201;
    const double spacing = span / (points - 1);
    Scene scene;
    static Sweep sweeps[5];
    int d, i;

    if (startupSA(0, 0) == NULL) {
        printf("FAIL startupSA\n");
        return 1;
    }
    memset(&scene, 0, sizeof scene);
    scene.tones = 3;
    scene.freq[0] = -80 * spacing;
    scene.amp[0] = 0.1; /* -20 dB */
    scene.freq[1] = 13 * spacing;
    scene.amp[1] = 0.01; /* -40 dB */
    scene.freq[2] = 71 * spacing;
    scene.amp[2] = 0.001; /* -60 dB */
    scene.noise = 1e-5;

    /* Every detector: each tone at the trace point nearest its frequency. */
    for (d = 0; d < 5; ++d) {
        int k;
        scene.state = 12345;
        settings(span, 30e3, points, d, 1, 1, 1, 0);
        run(&scene, &sweeps[d]);
        check(sweeps[d].complete, "sweep completes", 0, 1);
        for (k = 0; k < scene.tones; ++k) {
            const int at = (int)lround((scene.freq[k] + span / 2) / spacing);
            int best = at - 3;
            for (i = at - 3; i <= at + 3; ++i) {
                if (sweeps[d].trace[i] > sweeps[d].trace[best]) best = i;
            }
            check(best == at, "tone at its nearest point", best, at);
            check(fabs(sweeps[d].trace[at] - 20 * log10(scene.amp[k])) <=
                      (d == 3 ? AVERAGE_LEVEL_TOLERANCE_DB : LEVEL_TOLERANCE_DB),
                  "tone level", sweeps[d].trace[at], 20 * log10(scene.amp[k]));
        }
    }
    /* Same scene, same noise: peak >= sample >= negative peak everywhere. */
    for (i = 0; i < points; ++i) {
        check(sweeps[0].trace[i] + ORDER_TOLERANCE_DB >= sweeps[1].trace[i], "peak >= sample",
              sweeps[0].trace[i], sweeps[1].trace[i]);
        check(sweeps[1].trace[i] + ORDER_TOLERANCE_DB >= sweeps[2].trace[i], "sample >= negative peak",
              sweeps[1].trace[i], sweeps[2].trace[i]);
    }

    /* Every averaging scale: the tone keeps its level, and the noise floor
     * orders as averaging theory says. For complex Gaussian noise and four
     * averages the trace mean (in dB) of power averaging exceeds that of dB
     * averaging by 10/ln(10)*(psi(4) - ln 4) + 2.507 = 1.94 dB (measured
     * 1.99 dB); voltage averaging lies in between. */
    {
        Scene avg;
        double floorMean[3];
        int t;
        memset(&avg, 0, sizeof avg);
        avg.tones = 1;
        avg.freq[0] = 40 * spacing;
        avg.amp[0] = 0.1;
        avg.noise = 1e-4;
        for (t = 0; t < 3; ++t) {
            const int at = (int)lround((avg.freq[0] + span / 2) / spacing);
            int used = 0;
            avg.state = 777;
            floorMean[t] = 0.0;
            settings(span, 30e3, points, 1, t, 4, 4, 0);
            run(&avg, &sweeps[t]);
            check(sweeps[t].complete, "averaged sweep completes", 0, 1);
            check(fabs(sweeps[t].trace[at] + 20.0) <= LEVEL_TOLERANCE_DB, "averaged tone level",
                  sweeps[t].trace[at], -20.0);
            for (i = 0; i < points; ++i) {
                if (abs(i - at) > 10) {
                    floorMean[t] += sweeps[t].trace[i];
                    ++used;
                }
            }
            floorMean[t] /= used;
        }
        check(fabs(floorMean[1] - floorMean[0] - 1.94) < 0.5, "power over dB averaging",
              floorMean[1] - floorMean[0], 1.94);
        check(floorMean[2] > floorMean[0] && floorMean[2] < floorMean[1], "voltage between", floorMean[2],
              0.5 * (floorMean[0] + floorMean[1]));
    }

    /* Signal lock reports each tone's frequency. */
    scene.state = 99;
    settings(span, 30e3, points, 0, 1, 1, 1, 1);
    run(&scene, &sweeps[0]);
    {
        int k;
        for (k = 0; k < scene.tones; ++k) {
            double nearest = 1e300;
            for (i = 1; i < sweeps[0].lockCount; i += 2) {
                if (fabs(sweeps[0].lock[i] - scene.freq[k]) < fabs(nearest - scene.freq[k]))
                    nearest = sweeps[0].lock[i];
            }
            check(fabs(nearest - scene.freq[k]) < 0.05 * spacing, "locked frequency", nearest, scene.freq[k]);
        }
    }
    /* Noise alone: nothing locked. */
    scene.tones = 0;
    run(&scene, &sweeps[0]);
    check(sweeps[0].lockCount == 0, "noise-only scene locks nothing", sweeps[0].lockCount, 0);

    /* Settings given during a sweep apply only after stopSeqMo. */
    {
        int32_t steps = 0;
        uint8_t changed = 0;
        const int32_t before = diagCheckConfig(&steps);
        check(clickSeqMo(-1, NULL) == 2, "sweep starts", 0, 2);
        check(updateSeqMo(20e6, 30e3, points, 0, 1, 2.5e6, 1, 1, 40.8, 0, 0, 0, 0, &changed) == 1,
              "update refused while sweeping", 0, 1);
        check(diagCheckConfig(NULL) == before, "steps unchanged", diagCheckConfig(NULL), before);
        stopSeqMo();
        check(updateSeqMo(20e6, 30e3, points, 0, 1, 2.5e6, 1, 1, 40.8, 0, 0, 0, 0, &changed) == 0,
              "update applied after stop", 1, 0);
        check(diagCheckConfig(NULL) > before, "more steps for a wider span", diagCheckConfig(NULL), before);
    }
    terminateSA();
    if (failures == 0) printf("all checks passed\n");
    return failures == 0 ? 0 : 1;
}
