// Windowing of a vector by the named kinds, and the cache of computed windows.
#include "dsp/window.h"

#include "core/caches.h"
#include "core/tolerance.h"
#include "window/window_gen.h"

namespace {

using namespace dsp::detail;

constexpr int kSlots = 16;

struct Slot {
    dsp_vector window;  // real, `points` samples
    int kind;
    int flags;  // bits 0-3 of the request
    double length;
    bool used;
};

Slot g_slots[kSlots] = {};
int g_next_replaced = 0;  // round robin once every slot is used

bool slot_matches(const Slot &s, int n, int kind, int flags, double length) {
    if (!s.used || s.window.points != n || s.kind != kind || s.flags != flags) return false;
    return (flags & kFlagLength) == 0 || tolerant_equal(length, s.length);
}

// The cached window for the request, computed into a free or the next
// replaced slot when absent; null on failure (the slot is then left unused).
dsp_vector *cached_window(const WindowSpec &spec, int n, int flags, double length) {
    const int key_flags = flags & 0x0f;
    const double key_length = (key_flags & kFlagLength) != 0 ? length : 0.0;
    for (Slot &s : g_slots) {
        if (slot_matches(s, n, spec.kind, key_flags, key_length)) return &s.window;
    }
    Slot *slot = nullptr;
    for (Slot &s : g_slots) {
        if (!s.used) {
            slot = &s;
            break;
        }
    }
    if (slot == nullptr) {
        slot = &g_slots[g_next_replaced];
        g_next_replaced = (g_next_replaced + 1) % kSlots;
    }
    slot->used = false;
    if (slot->window.data == nullptr && slot->window.allocated == 0) dsp_init(&slot->window);
    slot->window.points = n;
    slot->window.complex = 0;
    if (dsp_alloc(&slot->window) != 0) return nullptr;
    if (compute_window(spec, key_flags, key_length, slot->window.data, n) != 0) return nullptr;
    slot->kind = spec.kind;
    slot->flags = key_flags;
    slot->length = key_length;
    slot->used = true;
    return &slot->window;
}

}  // namespace

namespace dsp::detail {

int release_window_cache() {
    for (Slot &s : g_slots) {
        if (s.used || s.window.allocated > 0) dsp_destroy(&s.window);
        s.used = false;
    }
    g_next_replaced = 0;
    return 0;
}

int window_cache_slot(int n, int kind, int flags, double length) {
    const int key_flags = flags & 0x0f;
    const double key_length = (key_flags & kFlagLength) != 0 ? length : 0.0;
    for (int i = 0; i < kSlots; ++i) {
        if (slot_matches(g_slots[i], n, kind, key_flags, key_length)) return i;
    }
    return -1;
}

}  // namespace dsp::detail

extern "C" {

DSP_API int dspi_window2(dsp_vector *v, int kind, int flags, double length) {
    if (v == nullptr || v->points < 0) return -1;
    if ((flags & kNormMask) == 3) return -1;
    WindowSpec spec;
    if (!window_spec_of_kind(kind, spec)) return -1;
    const int n = v->points;
    // An empty vector has nothing to window, whatever its window length.
    if (!window_request_valid(spec, flags, n > 0 ? length : 1.0)) return -1;
    if (n > 0 && v->data == nullptr) return -1;
    if (kind == 0 && (flags & kFlagLength) == 0) {
        // All ones: only the rotation can change anything.
        if ((flags & kFlagZeroPhase) != 0) rotate_to_zero_phase(*v);
        return 0;
    }
    if (n < 1) return 0;
    dsp_vector *w = cached_window(spec, n, flags, length);
    if (w == nullptr) return -1;
    w->delta = v->delta;
    multiply_by_window(*v, w->data);
    const bool rotate = kind == 0 ? (flags & kFlagZeroPhase) != 0 : (flags & kFlagNatural) == 0;
    if (rotate) rotate_to_zero_phase(*v);
    return 0;
}

DSP_API int dspi_window(dsp_vector *v, int kind, int flags) {
    if ((flags & kFlagLength) != 0) return -1;
    return dspi_window2(v, kind, flags, 0.0);
}

}  // extern "C"
