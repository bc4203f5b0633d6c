/* Chief header of the specproc library: the spectrum-analyzer sequencer's
 * exported control interface. Accepted by C and C++ compilers. */
#ifndef SPECPROC_SPECPROC_H
#define SPECPROC_SPECPROC_H

#include <stdint.h>

#include "buckets.h"
#include "curvefit.h"
#include "simsignal.h"
#include "specproc_api.h"

SPECPROC_BEGIN_DECLS

/* Sets the trace level of the sequencer's console output (0 = silent; 1 adds
 * settings, plans and corrections; 2 adds every frequency step and chunk
 * hand-over; 3 adds vector storage events). Any value is accepted, negative
 * ones act like 0. Returns level unchanged. */
SPECPROC_API int32_t setDebugLevelSA(int32_t level);

/* Returns the storage held by the sequencer's sample vectors, in KiB
 * (rounded to nearest), summed over the vectors of the allocation table
 * (the first 200 live storages). 0 when no vector exists. */
SPECPROC_API int32_t dumpDspVectorAllocInfo(void);

/* Probes how much memory could still be obtained, without keeping any of it.
 * maxKbytes: the largest vector worth probing for, in KiB (values <= 0 probe
 * nothing; the probe never asks for more than one vector can count, 16 GiB).
 * vectorKbytes: receives the size of the largest vector that could be made,
 * in KiB; may be null. Returns that size plus up to 8 MiB of 4 KiB blocks
 * that could be had on top of it, in KiB. */
SPECPROC_API int32_t testApproxKbytesAvailable(int32_t maxKbytes, int32_t *vectorKbytes);

/* ---- Sequencer life cycle and settings ---------------------------------- */

/* Creates the process's sequencer with the start-up settings (5 MHz span,
 * 50 kHz RBW, 137 points, peak detector, power averaging, 2.5 MHz sampling).
 * maxAcquisition: the longest acquisition in samples (<= 0: 1000000).
 * lastIfBand: index of the last IF band (>= 0); bands 0 ... lastIfBand get
 * their own IF-response curves. A sequencer that already exists is released
 * first. Returns an opaque non-null handle, or null when the sequencer could
 * not be created (it is then absent). */
SPECPROC_API void *startupSA(int32_t maxAcquisition, int32_t lastIfBand);

/* Releases the sequencer, its settings, the simulated-signal vectors and the
 * window tables. Safe without a sequencer. Returns 0. */
SPECPROC_API int32_t terminateSA(void);

/* Stores new measurement settings and applies them when the sequencer is
 * idle (nothing pending and no sweep under way: before the first click, or
 * after stopSeqMo). span, rbw, sampleRate in Hz (sampleRate <= 0: 2.5 MHz);
 * points: trace points (below 10: 10); detector 0 peak, 1 sample, 2 negative
 * peak, 3 average, 4 normal; averageType 0 dB, 1 power, 2 voltage;
 * acquisitionCount, averageCount: acquisitions taken and averaged per step;
 * usablePercent: usable part of the sample rate, outside (0, 100) or NaN
 * stores 40.8; the four flags are 0 or non-zero. settingsChanged (may be
 * null) receives 1 when the applied settings had to be corrected or IF
 * compensation was missing, else 0. Returns 0 when applied, 1 when only
 * stored (they apply with the next idle call). */
SPECPROC_API int32_t updateSeqMo(double span, double rbw, int32_t points, int32_t detector,
                                 int32_t averageType, double sampleRate, int32_t acquisitionCount,
                                 int32_t averageCount, double usablePercent, uint8_t ifCompensation,
                                 uint8_t oddSteps, uint8_t pairedSteps, uint8_t signalLock,
                                 uint8_t *settingsChanged);

/* Number of frequency steps of the applied settings, also written to *steps
 * (may be null). 0 without a sequencer. */
SPECPROC_API int32_t diagCheckConfig(int32_t *steps);

/* Sets diagnostic override index (0 ... 16) of the current FFT directive to
 * value (negative: not set); other indices, or no directive, are ignored.
 * Takes effect with the next application of settings. Returns index. */
SPECPROC_API int32_t directiveMiscDiagParm(int32_t index, double value);

/* ---- Request protocol ----------------------------------------------------- */

/* Advances or acknowledges. requestNumber -1 runs the sweep until the
 * sequencer needs the host; the number of the pending request acknowledges
 * it. Returns 2 when a new request is pending (read it with todoSeqMo), 0
 * when acknowledged (or the run ended without a request), 3 when
 * acknowledged and the sweep is complete, 1 for a wrong number or a number
 * other than -1 while nothing is pending (nothing changes).
 * settingsChanged (may be null): as for updateSeqMo. */
SPECPROC_API int32_t clickSeqMo(int32_t requestNumber, uint8_t *settingsChanged);

/* Reads the pending request: 0 none, 1 sweep started, 2 tune, 3 acquire, 5
 * deliver the acquisition (depositAcquisition), 6 read new trace points
 * (getNewTraceData). *requestNumber (may be null) always receives the
 * request number to acknowledge with. Tune: *value1 = step frequency A and,
 * when *flag is 1, *value2 = step frequency B (offsets from the span centre,
 * Hz). Acquire: *value1 = sample rate (Hz), *length = samples, *flag = 1 for
 * complex (I/Q) samples. Other outputs are left alone; each may be null. */
SPECPROC_API int32_t todoSeqMo(int32_t *requestNumber, double *value1, double *value2, int32_t *length,
                               uint8_t *flag);

/* Abandons the sweep: nothing is pending, a late acknowledgement no longer
 * matches, and the next clickSeqMo(-1) starts a new sweep. Returns 0. */
SPECPROC_API int32_t stopSeqMo(void);

/* ---- Data exchange -------------------------------------------------------- */

/* Copies an acquisition into the sequencer's current chunk. samplesA: the
 * acquisition of the length and kind of the last acquire request (length
 * doubles, or 2 * length interleaved re/im when complex); header: the
 * 40-byte acquisition header (int32 ifPathIndex, channelPairFlag,
 * ifCurveReversed, sidebandInverted, hasSecond, reserved; double ifOffsetA,
 * ifOffsetB; little-endian); samplesB: the second acquisition, read only
 * when hasSecond is non-zero (null then gives zeros). Returns non-zero when
 * copied, 0 (nothing read) when no chunk is waiting or samplesA or header
 * is null. */
SPECPROC_API int32_t depositAcquisition(const double *samplesA, const void *header, const double *samplesB);

/* Copies the trace points (dB) added since the last call into trace at
 * their own indices; trace must hold points + 5 floats. Returns their
 * number (0 for a null trace). */
SPECPROC_API int32_t getNewTraceData(float *trace);

/* Copies up to limit new signal-lock values of the running sweep into
 * values at their own indices below limit (at most 50 per sweep): pairs of
 * the signal's bin position within its step's bins and its frequency in Hz
 * from the span centre. Returns their number (0 without signal lock). */
SPECPROC_API int32_t getLatestSiglockData(double *values, int32_t limit);

/* Plants the digital IF response: count (> 0) values in dB spaced value Hz,
 * centred on 0 Hz, under version (> 0; the version already held is not
 * planted again). Otherwise nothing happens. The values are copied. Returns 0. */
SPECPROC_API int32_t plantDifFRV(int32_t version, const double *values, int32_t count, double value);

/* Plants the analog IF response of IF band band and path path, as
 * plantDifFRV. Returns 0. */
SPECPROC_API int32_t plantAifFRV(int32_t version, int32_t band, int32_t path, const double *values,
                                 int32_t count, double value);

SPECPROC_END_DECLS

#endif
