// No exception leaves an export: a typical host session (registry read,
// start-up, a command and a query, close) with each of its allocations
// failing in turn gives result codes, and every allocation made is released.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "link.h"
#include "sensorlink/sensorlink.h"
#include "testsupport.h"
#include "usbkit/registry.h"
#include "usbkit/sim.h"
#include "usbkit/sync.h"

namespace sim = usbkit::sim;
namespace reg = usbkit::registry;

namespace {

bool hostSession() {
    const int started = magInitLib();
    const std::uint16_t command[] = {'*', 'R', 'S', 'T', 0};
    const std::uint16_t query[] = {'*', 'I', 'D', 'N', '?', 0};
    std::uint16_t response[SENSORLINK_RESPONSE_CHARS] = {};
    (void)exeScpiCmd(command, response);
    (void)exeScpiCmd(query, response);
    (void)isPwrSensorConnected();
    EXPECT_EQ(magCloseLib(), 0);
    return started == 0;
}

TEST(SensorLinkBoundary, EachFailingAllocationGivesAResultAndLeavesNothing) {
    usbkit::select_backend(usbkit::BackendKind::Sim);
    sim::reset();
    reg::use_memory();
    reg::memory_clear();
    const std::string client = std::to_string(sensorlink::kSensorVendorId) + "_257";
    reg::memory_add_key("\\Drivers\\USB\\LoadClients\\" + client);
    usbkit::set_wait_cap(std::chrono::milliseconds(100));
    sim::plug(std::make_shared<sim::SensorDevice>(sensorlink::kSensorVendorId, 257));
    ASSERT_TRUE(hostSession());  // first-use storage of the bus and the runtime
    sim::clear_transfers();
    int failedStarts = 0;
    for (long k = 1; k < 2000; ++k) {
        long allocations = 0, frees = 0;
        bool started = false;
        {
            dsptest::HeapCounter heap(k);
            started = hostSession();
            sim::clear_transfers();  // the bus's log of the session's transfers
            allocations = heap.allocations();
            frees = heap.frees();
        }
        if (allocations < k) break;  // nothing left to fail
        if (!started) ++failedStarts;
        EXPECT_EQ(frees, allocations - 1) << "allocation " << k;
    }
    EXPECT_GT(failedStarts, 0);
    EXPECT_TRUE(hostSession());
    sim::reset();
    reg::memory_clear();
    reg::use_directory("");
    usbkit::set_wait_cap(std::chrono::milliseconds(0));
}

}  // namespace
