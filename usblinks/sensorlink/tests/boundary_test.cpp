// No exception leaves an export: a typical host session (registry read,
// start-up, a command and a query, close) with each of its allocations
// failing in turn gives result codes, and every allocation made is released.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "link.h"
#include "sensorlink/sensorlink.h"
#include "support/failing_sessions.h"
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
    linktest::ExpectEachFailingAllocationHandled(hostSession);
    EXPECT_TRUE(hostSession());
    sim::reset();
    reg::memory_clear();
    reg::use_directory("");
    usbkit::set_wait_cap(std::chrono::milliseconds(0));
}

}  // namespace
