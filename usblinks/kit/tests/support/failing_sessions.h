// A link's host session run with each of its allocations failing in turn
// (dsp's test support counts them): every run must end with the session's
// allocations released, and some start-ups must have failed.
#pragma once

#include <gtest/gtest.h>

#include "testsupport.h"
#include "usbkit/sim.h"

namespace linktest {

// hostSession: the host's calls; true when its start-up succeeded.
inline void ExpectEachFailingAllocationHandled(bool (*hostSession)()) {
    int failedStarts = 0;
    const int failed = dsptest::RunWithEachAllocationFailing(
        [&] {
            if (!hostSession()) ++failedStarts;
            usbkit::sim::clear_transfers();  // the bus's log of the session's transfers
        },
        true);
    EXPECT_GT(failed, 0);
    EXPECT_GT(failedStarts, 0);
}

}  // namespace linktest
