// The DSP vector record: storage sizing under the replaceable hooks, copying,
// appending, comparison and the release of the library's caches.
#include "dsp/vector.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/caches.h"
#include "core/storage.h"
#include "dsp/elementwise.h"

namespace {

dsp_alloc_hook g_alloc_hook = nullptr;
dsp_realloc_hook g_realloc_hook = nullptr;
dsp_free_hook g_free_hook = nullptr;

void release_block(dsp_vector *v) {
    if (v->allocated > 0) {
        if (g_free_hook != nullptr) {
            g_free_hook(v);
        } else {
            std::free(v->data);
        }
    }
}

void clear_record(dsp_vector *v) {
    v->delta = 1.0;
    v->data = nullptr;
    v->allocated = 0;
    v->points = 0;
    v->complex = 0;
    v->reserved = 0;
}

void mark_failed(dsp_vector *v) {
    v->data = nullptr;
    v->allocated = 0;
}

}  // namespace

namespace dsp::detail {

std::int64_t needed_count(const dsp_vector &v) {
    const std::int64_t points = v.points < 0 ? 0 : v.points;
    return v.complex != 0 ? 2 * points : points;
}

}  // namespace dsp::detail

extern "C" {

DSP_API int dsp_lib_init(void) { return 0; }

DSP_API int dsp_version(void) { return 205; }

DSP_API int dsp_init(dsp_vector *v) {
    if (v == nullptr) return -1;
    clear_record(v);
    return 0;
}

DSP_API int dsp_destroy(dsp_vector *v) {
    if (v == nullptr) return -1;
    release_block(v);
    clear_record(v);
    return 0;
}

DSP_API int dsp_alloc(dsp_vector *v) {
    if (v == nullptr || v->points < 0) return -1;
    const std::int64_t needed = dsp::detail::needed_count(*v);
    if (needed <= v->allocated) return 0;
    if (needed > dsp::detail::kMaxDoubles) {
        // Too large to count in the record: fail as a failed allocation does.
        release_block(v);
        mark_failed(v);
        return -1;
    }
    if (g_alloc_hook != nullptr) {
        g_alloc_hook(v);
    } else {
        // The heap path pairs with the heap: the old block goes back to free()
        // even when a free hook is installed.
        if (v->allocated > 0) std::free(v->data);
        v->data = static_cast<double *>(std::malloc(static_cast<std::size_t>(needed) * sizeof(double)));
    }
    if (v->data == nullptr) {
        mark_failed(v);
        return -1;
    }
    v->allocated = static_cast<std::int32_t>(needed);
    return 0;
}

DSP_API int dsp_realloc(dsp_vector *v, int old_points, int old_complex) {
    if (v == nullptr || v->points < 0) return -1;
    const std::int64_t needed = dsp::detail::needed_count(*v);
    if (needed <= v->allocated) return 0;
    double *borrowed = nullptr;
    if (v->allocated <= 0 && v->data != nullptr) {
        borrowed = v->data;
        v->data = nullptr;
        v->allocated = 0;
    }
    if (needed > dsp::detail::kMaxDoubles) {
        release_block(v);
        mark_failed(v);
        return -1;
    }
    if (g_realloc_hook != nullptr) {
        g_realloc_hook(v, old_points, old_complex);
    } else {
        void *grown = std::realloc(v->data, static_cast<std::size_t>(needed) * sizeof(double));
        if (grown == nullptr) std::free(v->data);  // realloc keeps the old block on failure
        v->data = static_cast<double *>(grown);
    }
    if (v->data == nullptr) {
        mark_failed(v);
        return -1;
    }
    if (borrowed != nullptr) {
        std::int64_t old_count = old_points < 0 ? 0 : old_points;
        if (old_complex != 0) old_count *= 2;
        const std::int64_t n = old_count < needed ? old_count : needed;
        std::memcpy(v->data, borrowed, static_cast<std::size_t>(n) * sizeof(double));
    }
    v->allocated = static_cast<std::int32_t>(needed);
    return 0;
}

DSP_API int dsp_append(dsp_vector *dst, const dsp_vector *src) {
    if (dst == nullptr || src == nullptr || dst->points < 0 || src->points < 0) return -1;
    const int src_points = src->points;
    const bool src_complex = src->complex != 0;
    // src may be dst itself or a view into dst's owned block; growing dst can
    // move that block, so remember where src starts in it.
    std::int64_t src_offset = -1;
    if (src == dst) {
        src_offset = 0;
    } else if (dst->allocated > 0 && src->data != nullptr) {
        const auto at = reinterpret_cast<std::uintptr_t>(src->data);
        const auto base = reinterpret_cast<std::uintptr_t>(dst->data);
        if (at >= base && at < base + static_cast<std::uintptr_t>(dst->allocated) * sizeof(double)) {
            src_offset = static_cast<std::int64_t>((at - base) / sizeof(double));
        }
    }
    if (src_complex && dst->complex == 0) {
        if (dspi_rtoc(dst) != 0) return -1;
    }
    const int old = dst->points;
    if (static_cast<std::int64_t>(old) + src_points > INT32_MAX) return -1;
    dst->points = old + src_points;
    if (dsp_realloc(dst, old, dst->complex) != 0) return -1;
    // Read the source only now: when it lives in dst's block that may have moved.
    const double *from = src_offset >= 0 ? dst->data + src_offset : src->data;
    if (src_points == 0) return 0;
    if (dst->complex != 0) {
        double *to = dst->data + 2 * static_cast<std::size_t>(old);
        if (src_complex) {
            std::memmove(to, from, 2 * static_cast<std::size_t>(src_points) * sizeof(double));
        } else {
            for (int i = src_points - 1; i >= 0; --i) {
                to[2 * i + 1] = 0.0;
                to[2 * i] = from[i];
            }
        }
    } else {
        std::memmove(dst->data + old, from, static_cast<std::size_t>(src_points) * sizeof(double));
    }
    return 0;
}

DSP_API int dspu_subvec(const dsp_vector *src, dsp_vector *dst, int start, int count) {
    if (src == nullptr || dst == nullptr || src->points < 0) return -1;
    if (start < 0) start = 0;
    if (count < 0) count = 0;
    if (start > src->points) start = src->points;
    if (count > src->points - start) count = src->points - start;
    const double *from_block = src->data;
    const bool same_block = (src == dst) || (from_block != nullptr && from_block == dst->data);
    const int width = src->complex != 0 ? 2 : 1;
    const int complex_flag = src->complex != 0 ? 1 : 0;
    const double delta = src->delta;
    dst->points = count;
    dst->complex = complex_flag;
    dst->delta = delta;
    if (dsp_alloc(dst) != 0) return -1;
    if (count == 0) return 0;
    const std::size_t bytes = static_cast<std::size_t>(count) * width * sizeof(double);
    // A borrowed block that had to move into storage of its own is still the
    // caller's and still holds the samples: copy from it.
    if (same_block && dst->data == from_block) {
        if (start != 0) std::memmove(dst->data, dst->data + static_cast<std::size_t>(start) * width, bytes);
    } else {
        // memmove: src may be a view at an offset into dst's own block.
        std::memmove(dst->data, from_block + static_cast<std::size_t>(start) * width, bytes);
    }
    return 0;
}

DSP_API int dsp_copy(dsp_vector *dst, const dsp_vector *src) {
    if (src == nullptr) return -1;
    return dspu_subvec(src, dst, 0, src->points);
}

DSP_API int dsp_copy_at_most(dsp_vector *dst, const dsp_vector *src, int n) {
    return dspu_subvec(src, dst, 0, n);
}

DSP_API int dsp_cmp(const dsp_vector *a, const dsp_vector *b, double tol, int *result) {
    if (a == nullptr || b == nullptr || result == nullptr) return -1;
    if (a->points != b->points || a->points < 0) return -1;
    // A difference beyond +tol means a is larger; below -tol (or NaN) that b is.
    auto order = [tol](double d) -> int {
        if (d > tol) return 1;
        if (d < -tol || std::isnan(d)) return -1;
        return 0;
    };
    const int by_delta = order(a->delta - b->delta);
    if (by_delta != 0) {
        *result = by_delta;
        return 0;
    }
    const int n = a->points;
    const bool ac = a->complex != 0;
    const bool bc = b->complex != 0;
    int r = 0;
    if (ac == bc) {
        const std::size_t count = static_cast<std::size_t>(n) * (ac ? 2 : 1);
        for (std::size_t i = 0; i < count && r == 0; ++i) r = order(a->data[i] - b->data[i]);
    } else {
        for (int i = 0; i < n && r == 0; ++i) {
            const double are = ac ? a->data[2 * i] : a->data[i];
            const double bre = bc ? b->data[2 * i] : b->data[i];
            r = order(are - bre);
            if (r == 0) r = ac ? order(a->data[2 * i + 1]) : order(-b->data[2 * i + 1]);
        }
    }
    *result = r;
    return 0;
}

DSP_API int dsp_lib_alloc(dsp_alloc_hook new_hook, dsp_alloc_hook *old_hook) {
    if (old_hook != nullptr) *old_hook = g_alloc_hook;
    g_alloc_hook = new_hook;
    return 0;
}

DSP_API int dsp_lib_realloc(dsp_realloc_hook new_hook, dsp_realloc_hook *old_hook) {
    if (old_hook != nullptr) *old_hook = g_realloc_hook;
    g_realloc_hook = new_hook;
    return 0;
}

DSP_API int dsp_lib_free(dsp_free_hook new_hook, dsp_free_hook *old_hook) {
    if (old_hook != nullptr) *old_hook = g_free_hook;
    g_free_hook = new_hook;
    return 0;
}

DSP_API int dsp_free_internal(void) {
    using namespace dsp::detail;
    // The order is fixed: filter scratch first, the window cache last.
    int (*const releases[])() = {
        release_fir_design_scratch, release_sfir_scratch,  release_bitrev_tables,  release_dct_tables,
        release_chirp_cache,        release_input_scratch, release_twiddle_tables, release_window_cache,
    };
    for (auto release : releases) {
        if (release() != 0) return -1;
    }
    return 0;
}

}  // extern "C"
