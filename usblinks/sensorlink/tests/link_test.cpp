// The power sensor link against the simulated bus: registry matching, endpoint
// discovery, the exact USBTMC bytes, tags, response parsing and malformed replies.
#include "link.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sensorlink/sensorlink.h"
#include "usbkit/registry.h"
#include "usbkit/sim.h"
#include "usbkit/sync.h"

namespace sim = usbkit::sim;
namespace reg = usbkit::registry;
using sensorlink::kSensorVendorId;

namespace {

const std::string kClients = "\\Drivers\\USB\\LoadClients\\";

std::vector<std::uint16_t> wide(const std::string& s) {
    std::vector<std::uint16_t> w(s.begin(), s.end());
    w.push_back(0);
    return w;
}

std::string narrow(const std::uint16_t* w) {
    std::string s;
    for (; *w != 0; ++w) s += static_cast<char>(*w);
    return s;
}

std::string client(unsigned product) {
    return std::to_string(kSensorVendorId) + "_" + std::to_string(product);
}

std::vector<std::uint8_t> bytes(std::initializer_list<int> list) {
    std::vector<std::uint8_t> v;
    for (int b : list) v.push_back(static_cast<std::uint8_t>(b));
    return v;
}

class SensorLink : public ::testing::Test {
protected:
    void SetUp() override {
        usbkit::select_backend(usbkit::BackendKind::Sim);
        sim::reset();
        reg::use_memory();
        reg::memory_clear();
        reg::memory_add_key(kClients);
        usbkit::set_wait_cap(std::chrono::milliseconds(2000));
        sensorlink::reset_tag();
    }
    void TearDown() override {
        magCloseLib();
        sim::reset();
        reg::memory_clear();
        reg::use_directory("");
        usbkit::set_wait_cap(std::chrono::milliseconds(0));
    }

    void start_with_sensor(unsigned product = 0x0101) {
        reg::memory_add_key(kClients + client(product));
        sensor_ = std::make_shared<sim::SensorDevice>(kSensorVendorId, product);
        id_ = sim::plug(sensor_);
        ASSERT_EQ(magInitLib(), 0);
        sim::clear_transfers();
    }

    // Runs one command; the response buffer starts filled with 'Z'.
    int run(const std::string& command, std::string* response = nullptr) {
        std::vector<std::uint16_t> out(SENSORLINK_RESPONSE_CHARS, 'Z');
        out.back() = 0;
        const int r = exeScpiCmd(wide(command).data(), out.data());
        if (response != nullptr) *response = narrow(out.data());
        return r;
    }

    std::shared_ptr<sim::SensorDevice> sensor_;
    sim::DeviceId id_ = 0;
};

TEST_F(SensorLink, StartUpMatchesOnlyWellFormedRegistrationsOfTheVendor) {
    for (const std::string& name :
         {client(100), client(200), std::string("1204_300"), std::to_string(kSensorVendorId) + "_abc",
          std::to_string(kSensorVendorId) + "_", std::to_string(kSensorVendorId) + "_70000",
          std::to_string(kSensorVendorId) + "0_5", client(1) + std::string(240, '0')})
        reg::memory_add_key(kClients + name);
    sim::plug(std::make_shared<sim::SensorDevice>(kSensorVendorId, 999));  // not registered
    auto sensor = std::make_shared<sim::SensorDevice>(kSensorVendorId, 200);
    sim::plug(sensor);

    ASSERT_EQ(magInitLib(), 0);
    ASSERT_EQ(sensorlink::match_count(), 2u);
    EXPECT_EQ(sensorlink::match_product(0), 100);
    EXPECT_EQ(sensorlink::match_product(1), 200);
    EXPECT_EQ(isPwrSensorConnected(), 1);
    sim::settle();
    EXPECT_EQ(sensorlink::device_count(), 1u);
}

TEST_F(SensorLink, RegistrationWithAReleaseNumberGivesTheProductBeforeIt) {
    // Client registrations may name vendor, product and release: "<vendor>_<product>_<release>".
    reg::memory_add_key(kClients + client(0x0456) + "_256");
    sim::plug(std::make_shared<sim::SensorDevice>(kSensorVendorId, 0x0456));
    ASSERT_EQ(magInitLib(), 0);
    ASSERT_EQ(sensorlink::match_count(), 1u);
    EXPECT_EQ(sensorlink::match_product(0), 0x0456);
    EXPECT_EQ(isPwrSensorConnected(), 1);
}

TEST_F(SensorLink, RegistrationsFromARegistryFolder) {
    char root[] = "/tmp/rfmeas_sensor_reg_XXXXXX";
    ASSERT_NE(::mkdtemp(root), nullptr);
    const std::string key = std::string(root) + "/Drivers/USB/LoadClients/" + client(321);
    ASSERT_EQ(std::system(("mkdir -p '" + key + "'").c_str()), 0);
    reg::use_directory(root);
    sim::plug(std::make_shared<sim::SensorDevice>(kSensorVendorId, 321));
    EXPECT_EQ(magInitLib(), 0);
    ASSERT_EQ(sensorlink::match_count(), 1u);
    EXPECT_EQ(sensorlink::match_product(0), 321);
    EXPECT_EQ(std::system(("rm -rf '" + std::string(root) + "'").c_str()), 0);
}

TEST_F(SensorLink, AtMostFiftyRegistrationsAreUsed) {
    for (unsigned p = 1; p <= 60; ++p) reg::memory_add_key(kClients + client(p));
    usbkit::set_wait_cap(std::chrono::milliseconds(10));
    EXPECT_EQ(static_cast<std::uint32_t>(magInitLib()), usbkit::KIT_TIME_OUT);
    EXPECT_EQ(sensorlink::match_count(), 50u);
}

TEST_F(SensorLink, StartUpFailures) {
    usbkit::set_wait_cap(std::chrono::milliseconds(20));
    EXPECT_EQ(static_cast<std::uint32_t>(magInitLib()), usbkit::KIT_TIME_OUT) << "no registration at all";
    EXPECT_EQ(sensorlink::match_count(), 0u);
    EXPECT_EQ(isPwrSensorConnected(), 0);

    reg::memory_clear();
    EXPECT_EQ(magInitLib(), 1) << "no LoadClients key";

    reg::memory_add_key(kClients + client(5));
    usbkit::fail_allocations(usbkit::AllocSite::SyncObject, 1);
    EXPECT_EQ(static_cast<std::uint32_t>(magInitLib()), usbkit::KIT_INSUFFICIENT_RESOURCES);

    usbkit::select_backend(usbkit::BackendKind::None);
    EXPECT_EQ(static_cast<std::uint32_t>(magInitLib()), usbkit::KIT_NOT_SUPPORTED);
    EXPECT_EQ(magCloseLib(), 0);
    EXPECT_EQ(magCloseLib(), 0);
    EXPECT_EQ(fnusbdll(), 42);
}

TEST_F(SensorLink, SensorPluggedAfterTheStartUpWaitIsStillTaken) {
    reg::memory_add_key(kClients + client(0x0101));
    usbkit::set_wait_cap(std::chrono::milliseconds(20));
    ASSERT_EQ(static_cast<std::uint32_t>(magInitLib()), usbkit::KIT_TIME_OUT);
    EXPECT_EQ(isPwrSensorConnected(), 0);

    // The driver session stays open after the time-out: a sensor plugged in later attaches.
    sim::plug(std::make_shared<sim::SensorDevice>(kSensorVendorId, 0x0101));
    sim::settle();
    EXPECT_EQ(isPwrSensorConnected(), 1);
    EXPECT_EQ(sensorlink::device_count(), 1u);
    std::string response;
    EXPECT_EQ(run("*IDN?", &response), 1);
    EXPECT_EQ(response, "SIMULATED,POWER SENSOR,SN000123,1.02");
}

TEST_F(SensorLink, EndpointsComeFromTheFirstAlternateSetting) {
    start_with_sensor();
    EXPECT_EQ(sensorlink::in_endpoint(), 0x82u) << "the interrupt pipe is not taken";
    EXPECT_EQ(sensorlink::out_endpoint(), 0x01u);
    EXPECT_EQ(setOutEndpoint(0x05), 0x05);
    EXPECT_EQ(run("*RST"), 0) << "the model has no pipe 5";
    EXPECT_EQ(sim::transfers().back().pipe, 0x05u);
    EXPECT_EQ(setOutEndpoint(0x01), 0x01);
    EXPECT_EQ(setInEndpoint(0x83), 0x83);
    EXPECT_EQ(run("*IDN?"), 0);
    EXPECT_EQ(sim::transfers().back().pipe, 0x83u);
}

TEST_F(SensorLink, CommandWithoutQuestionMarkIsOneSixteenByteMessage) {
    start_with_sensor();
    std::string response;
    ASSERT_EQ(run("*RST", &response), 1);
    EXPECT_EQ(response, "");
    const auto log = sim::transfers();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].pipe, 0x01u);
    EXPECT_EQ(log[0].data, bytes({1, 2, 0xFD, 0, 4, 0, 0, 0, 1, 0, 0, 0, '*', 'R', 'S', 'T'}));
    EXPECT_TRUE(sensor_->header_errors().empty());
}

TEST_F(SensorLink, QueryIsPaddedThenRequestedAndRead) {
    start_with_sensor();
    std::string response;
    ASSERT_EQ(run("FREQ?", &response), 1);
    EXPECT_EQ(response, "50000000");
    const auto log = sim::transfers();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].data, bytes({1, 2, 0xFD, 0, 5, 0, 0, 0, 1, 0, 0, 0, 'F', 'R', 'E', 'Q', '?', 0, 0, 0}));
    EXPECT_EQ(log[1].pipe, 0x01u);
    EXPECT_EQ(log[1].data, bytes({2, 3, 0xFC, 0, 0x00, 0x04, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(log[2].pipe, 0x82u);
    EXPECT_TRUE(log[2].read);
    EXPECT_TRUE(sensor_->header_errors().empty());
}

TEST_F(SensorLink, SettingsAndMeasurementsRoundTrip) {
    start_with_sensor();
    sensor_->set_power_dbm(-7.25);
    std::string response;
    ASSERT_EQ(run("FREQ 1.5E9"), 1);
    ASSERT_EQ(run("FREQ?", &response), 1);
    EXPECT_EQ(response, "1.5E9");
    ASSERT_EQ(run("MEAS?", &response), 1);
    EXPECT_EQ(response, "-7.2500E+00");
    ASSERT_EQ(run("*IDN?", &response), 1);
    EXPECT_EQ(response, "SIMULATED,POWER SENSOR,SN000123,1.02");
    EXPECT_TRUE(sensor_->header_errors().empty());
}

TEST_F(SensorLink, TagsRunFromTwoToTwoHundredFiftyFiveAndWrapToTwo) {
    start_with_sensor();
    for (int i = 0; i < 255; ++i) ASSERT_EQ(run("*CLS"), 1);
    const auto log = sim::transfers();
    ASSERT_EQ(log.size(), 255u);
    for (int i = 0; i < 254; ++i) {
        EXPECT_EQ(log[i].data[1], i + 2);
        EXPECT_EQ(log[i].data[2], static_cast<std::uint8_t>(~(i + 2)));
    }
    EXPECT_EQ(log[254].data[1], 2);
    EXPECT_TRUE(sensor_->header_errors().empty());
}

TEST_F(SensorLink, TerminatorIsDroppedAndCarriageReturnKept) {
    start_with_sensor();
    sensor_->set_answer("ABCD\r\n");  // TransferSize 6
    std::string response;
    ASSERT_EQ(run("X?", &response), 1);
    EXPECT_EQ(response, "ABCD\r");
}

TEST_F(SensorLink, LongestResponseIsOneThousandCharacters) {
    start_with_sensor();
    sensor_->set_answer(std::string(1200, 'a'));
    std::string response;
    ASSERT_EQ(run("X?", &response), 1);
    EXPECT_EQ(response, std::string(1000, 'a')) << "1013 bytes read, less the header and the last byte";
}

TEST_F(SensorLink, CommandLengthIsBoundedByTheBuffer) {
    start_with_sensor();
    EXPECT_EQ(run(std::string(1024, 'A')), 0);
    EXPECT_TRUE(sim::transfers().empty()) << "refused, not truncated";
    EXPECT_EQ(run(std::string(1023, 'A')), 1);
    ASSERT_EQ(sim::transfers().size(), 1u);
    EXPECT_EQ(sim::transfers()[0].data.size(), 1036u);
    EXPECT_EQ(exeScpiCmd(nullptr, nullptr), 0);
    sim::clear_transfers();
    const std::uint16_t omega[] = {'R', 0x2126, 0};
    std::uint16_t response[SENSORLINK_RESPONSE_CHARS];
    EXPECT_EQ(exeScpiCmd(omega, response), 0) << "no 8-bit form";
    EXPECT_TRUE(sim::transfers().empty());
}

struct Malformed {
    const char* name;
    sim::SensorDevice::Reply reply;
    int result;
    const char* response;  // expected text when the result is 1; "Z..." untouched when 0
};

class SensorLinkMalformed : public SensorLink, public ::testing::WithParamInterface<Malformed> {};

TEST_P(SensorLinkMalformed, EndsInADefinedResult) {
    start_with_sensor();
    sensor_->set_reply(GetParam().reply);
    std::string response;
    EXPECT_EQ(run("FREQ?", &response), GetParam().result);
    if (GetParam().result == 1)
        EXPECT_EQ(response, GetParam().response);
    else
        EXPECT_EQ(response, std::string(SENSORLINK_RESPONSE_CHARS - 1, 'Z')) << "left untouched";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SensorLinkMalformed,
    ::testing::Values(Malformed{"ShorterThanHeader", sim::SensorDevice::Reply::Short, 0, ""},
                      // TransferSize beyond the bytes received: cut at what arrived (payload and fill).
                      Malformed{"OversizeTransferSize", sim::SensorDevice::Reply::OversizeTransferSize, 1,
                                "50000000\n"},
                      Malformed{"ZeroTransferSize", sim::SensorDevice::Reply::ZeroTransferSize, 1, ""},
                      Malformed{"WrongMsgId", sim::SensorDevice::Reply::WrongMsgId, 0, ""},
                      Malformed{"WrongTag", sim::SensorDevice::Reply::WrongTag, 0, ""}),
    [](const ::testing::TestParamInfo<Malformed>& param_info) { return std::string(param_info.param.name); });

TEST_F(SensorLink, FailedTransfersReturnZeroAndLeaveTheResponse) {
    start_with_sensor();
    std::string response;
    sim::inject({sim::FaultKind::Stall, 0x82, 0, 1, 0, 0});
    EXPECT_EQ(run("FREQ?", &response), 0);
    EXPECT_EQ(response, std::string(SENSORLINK_RESPONSE_CHARS - 1, 'Z'));
    sim::inject({sim::FaultKind::Timeout, 0x01, 1, 1, 0, 0});  // the response request
    EXPECT_EQ(run("FREQ?"), 0);
    sim::inject({sim::FaultKind::Timeout, 0x01, 0, 1, 0, 0});
    EXPECT_EQ(run("*RST"), 0);
    EXPECT_EQ(run("FREQ?", &response), 1) << "the link recovers with the next command";
}

TEST_F(SensorLink, DetachDuringACommand) {
    start_with_sensor();
    sim::inject({sim::FaultKind::DetachMidTransfer, 0x82, 0, 1, 0, 0});
    EXPECT_EQ(run("*IDN?"), 0);
    sim::settle();
    EXPECT_EQ(isPwrSensorConnected(), 0);
    EXPECT_EQ(sensorlink::device_count(), 0u);
    EXPECT_EQ(run("*IDN?"), 0) << "no sensor: the transfer fails";

    auto again = std::make_shared<sim::SensorDevice>(kSensorVendorId, 0x0101);
    sim::plug(again);
    sim::settle();
    EXPECT_EQ(isPwrSensorConnected(), 1);
    std::string response;
    EXPECT_EQ(run("*IDN?", &response), 1);
    EXPECT_EQ(response, "SIMULATED,POWER SENSOR,SN000123,1.02");
}

}  // namespace
