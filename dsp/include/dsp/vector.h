/* The DSP vector record, its storage rules and the library-wide conventions.
 *
 * Every dsp function returns 0 on success and -1 on failure; results travel
 * through the vectors and out-parameters passed in. A failing function leaves
 * its vectors in whatever state they reached and reports nothing else.
 * Where a result is infinite or undefined the library stores DSP_HUGE (1e100)
 * instead of an IEEE infinity or NaN.
 *
 * The library takes no locks: hooks and caches are process-wide, so callers
 * serialise their calls (the network-analyzer matrix cache is the exception).
 */
#ifndef DSP_VECTOR_H
#define DSP_VECTOR_H

#include <stdint.h>

#include "dsp_api.h"

#define DSP_HUGE 1e100

/* A run of real or complex double-precision samples with a sample spacing.
 *
 * Storage: the vector owns `data` exactly when `allocated` > 0 (the count of
 * doubles owned). `allocated` == 0 with `data` non-null is a borrowed block
 * that the library never frees; the first operation that must grow such a
 * vector moves it into storage of its own. Storage only grows: shortening a
 * vector lowers `points`, turning complex data real clears `complex`.
 *
 * Note for C callers: the field named `complex` clashes with the macro of
 * <complex.h>; include that header after this one and only where needed. */
typedef struct dsp_vector {
    double delta;      /* sample spacing (time step, or frequency step after a transform) */
    double *data;      /* real: points doubles; complex: 2*points, interleaved re, im */
    int32_t allocated; /* doubles owned at data; 0 = owns nothing */
    int32_t points;    /* number of samples */
    int32_t complex;   /* 0 real, non-zero complex (the library sets 1) */
    int32_t reserved;  /* cleared by dsp_init and dsp_destroy, otherwise untouched */
} dsp_vector;

/* Storage hooks. Each must leave `data` pointing at a block of at least the
 * needed count of doubles (points, doubled when complex), or null on failure;
 * the return value is ignored. The alloc hook sees the vector unchanged, so
 * `allocated` tells whether the present block is owned or borrowed. */
typedef int (*dsp_alloc_hook)(dsp_vector *v);
/* Like the alloc hook, but the block must keep the samples of the old shape. */
typedef int (*dsp_realloc_hook)(dsp_vector *v, int old_points, int old_complex);
/* Called only when `allocated` > 0; must release `data`. */
typedef int (*dsp_free_hook)(dsp_vector *v);

DSP_BEGIN_DECLS

/* Returns 0; the library needs no start-up call. */
DSP_API int dsp_lib_init(void);

/* Returns the library version number, 205. */
DSP_API int dsp_version(void);

/* Clears the record: data null, counts and flags 0, delta 1.0. Releases
 * nothing (the record may hold garbage). Returns 0; -1 for a null vector. */
DSP_API int dsp_init(dsp_vector *v);

/* Releases an owned block (free hook or free()) and clears the record as
 * dsp_init does. A borrowed block is not released. Returns 0. */
DSP_API int dsp_destroy(dsp_vector *v);

/* Makes the storage large enough for the current points/complex without
 * keeping the samples. After a failed allocation: data null, allocated 0,
 * points/complex as asked; returns -1. */
DSP_API int dsp_alloc(dsp_vector *v);

/* Makes the storage large enough for the current points/complex and keeps the
 * samples held for the old shape (old_points, old_complex). A borrowed block
 * is copied into storage of the vector's own. Failure as dsp_alloc. */
DSP_API int dsp_realloc(dsp_vector *v, int old_points, int old_complex);

/* Appends src's samples to dst; a real dst becomes complex first when src is
 * complex, a real src appended to a complex dst gets imaginary parts 0.
 * dst->delta is kept. src may be dst itself or a view into dst's block. */
DSP_API int dsp_append(dsp_vector *dst, const dsp_vector *src);

/* Copies `count` samples from sample `start` of src into dst (delta and
 * complex flag too). Negative start/count count as 0; both are limited to
 * what src holds. src and dst may be the same record or share a block. */
DSP_API int dspu_subvec(const dsp_vector *src, dsp_vector *dst, int start, int count);

/* dspu_subvec(src, dst, 0, src->points). Destination first. */
DSP_API int dsp_copy(dsp_vector *dst, const dsp_vector *src);

/* dspu_subvec(src, dst, 0, n): copies at most n samples. */
DSP_API int dsp_copy_at_most(dsp_vector *dst, const dsp_vector *src, int n);

/* Compares a and b within `tol`: delta first, then the samples in order.
 * *result = 1 when a is the larger at the first difference, -1 when b is,
 * 0 when equal. Returns -1 (result unwritten) when points differ. */
DSP_API int dsp_cmp(const dsp_vector *a, const dsp_vector *b, double tol, int *result);

/* Install a storage hook (null restores the heap); the previous hook is
 * written to *old_hook when old_hook is not null. Return 0. */
DSP_API int dsp_lib_alloc(dsp_alloc_hook new_hook, dsp_alloc_hook *old_hook);
DSP_API int dsp_lib_realloc(dsp_realloc_hook new_hook, dsp_realloc_hook *old_hook);
DSP_API int dsp_lib_free(dsp_free_hook new_hook, dsp_free_hook *old_hook);

/* Releases every internal cache (filter scratch, bit-reversal, DCT, chirp,
 * input scratch, twiddle and window caches, in that order). The next call
 * that needs a cache builds it again. Returns 0, or -1 when a release fails. */
DSP_API int dsp_free_internal(void);

DSP_END_DECLS

#endif
