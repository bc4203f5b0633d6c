// Sensors come and go on the kit's thread while the host sends commands.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "link.h"
#include "sensorlink/sensorlink.h"
#include "usbkit/registry.h"
#include "usbkit/sim.h"
#include "usbkit/sync.h"

namespace sim = usbkit::sim;
namespace reg = usbkit::registry;

namespace {

TEST(SensorLinkThreaded, CommandsDuringHotplugEndInSuccessOrZero) {
    usbkit::select_backend(usbkit::BackendKind::Sim);
    sim::reset();
    reg::use_memory();
    reg::memory_clear();
    reg::memory_add_key("\\Drivers\\USB\\LoadClients\\" + std::to_string(sensorlink::kSensorVendorId) + "_7");
    usbkit::set_wait_cap(std::chrono::milliseconds(2000));
    sim::plug(std::make_shared<sim::SensorDevice>(sensorlink::kSensorVendorId, 7));
    ASSERT_EQ(magInitLib(), 0);

    std::atomic<bool> stop{false};
    std::thread churn([&] {
        sim::DeviceId current = 0;
        for (int i = 0; i < 1000 && !stop.load(); ++i) {
            if (current != 0) sim::unplug(current);
            current = sim::plug(std::make_shared<sim::SensorDevice>(sensorlink::kSensorVendorId, 7));
            std::this_thread::yield();
        }
    });
    const std::u16string idn = u"SIMULATED,POWER SENSOR,SN000123,1.02";
    std::uint16_t command[] = {'*', 'I', 'D', 'N', '?', 0};
    std::uint16_t response[SENSORLINK_RESPONSE_CHARS];
    for (int i = 0; i < 2000; ++i) {
        const int r = exeScpiCmd(command, response);
        ASSERT_TRUE(r == 0 || r == 1);
        if (r == 1) {
            // Whatever device answered, the text is whole: never a torn or foreign reply.
            const std::u16string got(reinterpret_cast<const char16_t*>(response));
            EXPECT_TRUE(got == idn || got.empty()) << i;
        }
        (void)isPwrSensorConnected();
    }
    stop.store(true);
    churn.join();
    sim::settle();
    EXPECT_EQ(sensorlink::device_count(), sim::devices().size());
    EXPECT_EQ(magCloseLib(), 0);
    sim::reset();
    reg::use_directory("");
    usbkit::set_wait_cap(std::chrono::milliseconds(0));
}

}  // namespace
