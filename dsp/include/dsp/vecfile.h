/* Vector files: DSP vectors on standard I/O streams in a binary form (the
 * default for writing), a self-describing text form and a one-line summary
 * for logs. A stream may hold several vectors one after another.
 *
 * Binary form: magic 0xEB0330BE, type word 1032 (low 8 bits: 8, the size of
 * every following number), points (int32), complex flag (int32), delta
 * (double), then the samples as doubles (interleaved re, im for complex data),
 * all in the machine's byte order.
 *
 * Text form: five header lines "#DSP ASCII data from zudivi package",
 * "#DSP points = N", "#DSP complex = C", "#DSP type = 8", "#DSP delta = D"
 * (%.16g), then one sample a line, "%.16g" or "%.16g %.16g" (re im). */
#ifndef DSP_VECFILE_H
#define DSP_VECFILE_H

#include <stdio.h>

#include "vector.h"

/* Formats and flags of dspf_fwrite2. */
#define DSPF_BINARY 0
#define DSPF_TEXT 1
#define DSPF_SUMMARY 2
#define DSPF_NO_HEADER 0x100   /* omit the header (summary: the bracketed part) */
#define DSPF_HEADER_ONLY 0x200 /* write the header only */

DSP_BEGIN_DECLS

/* Opens a vector file; the name "-" is standard input for a mode beginning
 * with 'r' and standard output for one beginning with 'w' (other modes give
 * null). Other names are opened with fopen (use "rb"/"wb" for binary files on
 * systems that distinguish). Returns the stream, or null (also for a null
 * name or mode). */
DSP_API FILE *dspf_fopen(const char *name, const char *mode);

/* Closes a stream from dspf_fopen; standard input and output stay open and
 * give 0. Returns fclose's result, -1 for a null stream. */
DSP_API int dspf_fclose(FILE *f);

/* Writes v in the binary form: dspf_fwrite2(v, f, DSPF_BINARY). */
DSP_API int dspf_fwrite(const dsp_vector *v, FILE *f);

/* Writes v in the text form: dspf_fwrite2(v, f, DSPF_TEXT). */
DSP_API int dspf_fwrite_ascii(const dsp_vector *v, FILE *f);

/* Writes v to f. flags bits 0-7: DSPF_BINARY, DSPF_TEXT or DSPF_SUMMARY;
 * DSPF_NO_HEADER omits the header, DSPF_HEADER_ONLY writes only the header.
 * Summary: "[points/delta] " and the first 32 samples (complex as re,im),
 * " ..." when there are more, each number "%.0f" when 9999 <= |x| <= 999999999,
 * else "%.4g", then a line end. Returns 0, or -1 for an unknown format, a null
 * pointer, a negative points count, samples without storage, or a failed or
 * short write. */
DSP_API int dspf_fwrite2(const dsp_vector *v, FILE *f, int flags);

/* Reads the next vector of f into v (sized with dsp_alloc/dsp_realloc; the
 * storage grows with the samples actually read, never to a size a header only
 * claims). A first byte of 0xEB or 0xBE selects the binary reader, which
 * accepts the magics 0xEB0110BE (doubles, no type word), 0xEB0220BE (floats,
 * no type word), 0xEB0330BE (type word with element size 8 or 4) and their
 * byte-swapped forms, widening floats. Anything else is read as text: "#DSP
 * points = ", "#DSP complex = " and "#DSP delta = " header lines set the
 * shape, other lines starting with '#' are comments, numbers are read as with
 * %lg, "0x" numbers as hexadecimal integers; without a header the vector is
 * real and holds every number up to the end of the stream. After the count a
 * header declares, only a further vector (a '#' line or a binary magic) or
 * the end of the stream may follow. A number beyond the range of a double is
 * an error ("inf" and "nan" read as such), except the largest double rounded
 * up to ten or more written digits (as "%.16g" writes it), which reads as that.
 * Returns 1 when a vector was read, 0 at the end of the stream, -1 on error
 * (bad magic or element size, short data, a sample count that disagrees with
 * the header, a number after the declared count, an unreadable or
 * out-of-range number or token, a failed allocation); after an error v holds
 * the samples read so far. After a text error the stream stands on the first
 * character of a number after the declared count, else just after the token
 * or header line at fault (at its end when the stream ended early). */
DSP_API int dspf_fread(dsp_vector *v, FILE *f);

DSP_END_DECLS

#endif
