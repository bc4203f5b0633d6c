// usblink: list FX2 devices, load firmware, read and write registers, read
// FIFO words and the revision, on real hardware or on the simulated bus.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "firmware.h"
#include "link.h"
#include "measlink/measlink.h"
#include "usbkit/kit.h"
#include "usbkit/sim.h"
#include "usbkit/sync.h"

namespace sim = usbkit::sim;

namespace {

// Exit status: 0 success, 1 the command failed, 2 the command line is wrong.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// measlink's own longest wait for the hardware at start-up, which --wait can
// only shorten.
constexpr int kLinkWaitMs = 20000;
// sensorlink's own longest wait for the sensor (the library is loaded, not
// linked, so --wait does not reach it).
constexpr int kSensorWaitMs = 5000;

// Parses a 32-bit number given in decimal, 0x hex or 0 octal. With
// `negative`, values down to INT32_MIN are taken as their two's complement;
// without, a minus sign is refused (strtoull would wrap it).
bool parse_word(const std::string& text, std::uint32_t* out, bool negative) {
    if (text.empty() || (!negative && text.find('-') != std::string::npos)) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0' || v < INT32_MIN ||
        v > static_cast<long long>(UINT32_MAX))
        return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}

// Says on standard error what the tool waits for once a wait lasts longer
// than a moment; silent when the device answers at once.
class WaitNotice {
public:
    explicit WaitNotice(std::string text) : text_(std::move(text)), thread_([this] { run(); }) {}
    ~WaitNotice() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    WaitNotice(const WaitNotice&) = delete;
    WaitNotice& operator=(const WaitNotice&) = delete;

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return done_; }))
            std::fprintf(stderr, "usblink: %s\n", text_.c_str());
    }

    std::string text_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

std::string seconds(int ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g s", ms / 1000.0);
    return buf;
}

int report(const char* what, int code) {
    if (code == MEASLINK_OK) return 0;
    const char* name = measlink::result_name(code);
    std::fprintf(stderr, "usblink: %s failed: %d (%s)\n", what, code, name != nullptr ? name : "unknown");
    return kFailed;
}

bool readable_file(const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::access(file.c_str(), R_OK) == 0;
}

int start_link(int wait_ms) {
    // An FX2 without firmware needs the file; say so before the wait, not after it.
    std::string notice = "waiting up to " + seconds(std::min(wait_ms, kLinkWaitMs)) +
                         " for the measurement hardware (--wait sets the limit)";
    const std::string fw = measlink::firmware_path();
    if (!readable_file(fw))
        notice +=
            "; no readable firmware file '" + fw + "' to load into an FX2 without firmware (see --firmware)";
    WaitNotice waiting(notice);
    const int code = magInitLib();
    if (code != MEASLINK_OK) {
        report("start-up", code);
        if (measlink::download_diagnostic()[0] != '\0') {
            // An FX2 was found, but its firmware could not be loaded.
            std::fprintf(stderr, "%s", measlink::download_diagnostic());
            std::fprintf(stderr, "usblink: the firmware could not be loaded into the FX2 (see --firmware)\n");
        } else {
            std::fprintf(
                stderr,
                "usblink: no measurement hardware found (is it plugged in, and may this user open it?)\n");
        }
    }
    return code;
}

// A firmware file named on the command line must be a readable file; the
// loader's own messages would otherwise speak of a missing end record.
bool check_firmware_file(const std::string& file) {
    struct stat st {};
    const char* why = nullptr;
    if (::stat(file.c_str(), &st) != 0 || (!S_ISDIR(st.st_mode) && ::access(file.c_str(), R_OK) != 0))
        why = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        why = "it is a directory";
    if (why == nullptr) return true;
    std::fprintf(stderr, "usblink: cannot read the firmware file '%s': %s\n", file.c_str(), why);
    return false;
}

struct Seen {
    std::mutex mutex;
    std::vector<std::pair<usbkit::DeviceHandle, usbkit::DeviceInfo>> devices;
    usbkit::Event arrived{false, false};
};

int on_attach(usbkit::DeviceHandle h, const usbkit::DeviceInfo* info, void* user) {
    auto* seen = static_cast<Seen*>(user);
    {
        std::lock_guard<std::mutex> lock(seen->mutex);
        seen->devices.emplace_back(h, *info);
    }
    seen->arrived.set();
    return 1;
}

void on_detach(usbkit::DeviceHandle h, void* user) {
    auto* seen = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> lock(seen->mutex);
    for (auto it = seen->devices.begin(); it != seen->devices.end(); ++it)
        if (it->first == h) {
            seen->devices.erase(it);
            break;
        }
}

// A kit session of our own, for the commands that work below the link.
class Session {
public:
    explicit Session(Seen& seen) {
        static const usbkit::MatchEntry kMatch[2] = {{0x04B4, 0x8613, 0, 0, 0, 0, 0},
                                                     {0x04B4, 0x1004, 0, 0, 0, 0, 0}};
        const usbkit::EventTable events{on_attach, on_detach, nullptr, &seen};
        status_ = usbkit::WDU_Init(&driver_, kMatch, 2, &events, usbkit::KIT_ACKNOWLEDGE);
    }
    ~Session() {
        if (driver_ != nullptr) usbkit::WDU_Uninit(driver_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    std::uint32_t status() const { return status_; }

private:
    usbkit::DriverHandle driver_ = nullptr;
    std::uint32_t status_ = 0;
};

int cmd_list(int wait_ms) {
    Seen seen;
    Session session(seen);
    if (session.status() != 0) {
        std::fprintf(stderr, "usblink: USB access failed: 0x%" PRIx32 " - %s\n", session.status(),
                     usbkit::status_text(session.status()));
        return 1;
    }
    {
        WaitNotice waiting("waiting up to " + seconds(wait_ms) +
                           " for a matching device (--wait sets the limit)");
        seen.arrived.wait(std::chrono::milliseconds(wait_ms));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the rest of the bus report in
    std::lock_guard<std::mutex> lock(seen.mutex);
    if (seen.devices.empty()) {
        std::fprintf(stderr, "usblink: no matching device (04b4:8613 or 04b4:1004)\n");
        return kFailed;
    }
    for (const auto& [h, info] : seen.devices)
        std::printf("%04x:%04x  interface %u alternate %u  %s\n", info.vendor, info.product,
                    info.interface_number, info.alternate_setting,
                    info.product == 0x8613 ? "FX2 without firmware" : "FX2 running the measurement firmware");
    return 0;
}

int cmd_load(const std::string& file, int wait_ms) {
    Seen seen;
    Session session(seen);
    if (session.status() != 0) {
        std::fprintf(stderr, "usblink: USB access failed: 0x%" PRIx32 " - %s\n", session.status(),
                     usbkit::status_text(session.status()));
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    usbkit::DeviceHandle target = nullptr;
    {
        WaitNotice waiting("waiting up to " + seconds(wait_ms) +
                           " for an FX2 without firmware (04b4:8613; --wait sets the limit)");
        while (target == nullptr && std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> lock(seen.mutex);
                for (const auto& [h, info] : seen.devices)
                    if (info.product == 0x8613) target = h;
            }
            if (target == nullptr) seen.arrived.wait(std::chrono::milliseconds(50));
        }
    }
    if (target == nullptr) {
        std::fprintf(stderr, "usblink: no FX2 without firmware (04b4:8613) found\n");
        return 1;
    }
    if (!measlink::download_firmware(target, file, true)) {
        std::fprintf(stderr, "usblink: download failed: %s", measlink::download_diagnostic());
        return 1;
    }
    std::printf("firmware loaded; the device re-enumerates as 04b4:1004\n");
    return 0;
}

std::string exe_dir() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    std::string path(buffer, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/'));
}

// Loads sensorlink: the given file, else beside usblink (build tree or an
// installed prefix), else through the dynamic loader's search path.
void* load_sensorlink(const std::string& library) {
    std::vector<std::string> candidates;
    if (!library.empty()) {
        candidates.push_back(library);
    } else {
        const std::string dir = exe_dir();
        candidates = {dir + "/../sensorlink/libsensorlink.so", dir + "/../lib/libsensorlink.so.0",
                      dir + "/../" + std::string(CMAKE_INSTALL_LIBDIR_NAME) + "/libsensorlink.so.0",
                      "libsensorlink.so.0"};
    }
    std::string errors;
    for (const std::string& c : candidates) {
        if (void* handle = ::dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
        errors += std::string("  ") + ::dlerror() + "\n";
    }
    std::fprintf(stderr, "usblink: cannot load the sensorlink library:\n%s", errors.c_str());
    return nullptr;
}

// With --sim-sensor: a registry folder with the sensor's registration and a
// simulated sensor, both handed to the library through its environment.
bool prepare_simulated_sensor(std::string* root) {
    char dir[] = "/tmp/usblink_registry_XXXXXX";
    if (::mkdtemp(dir) == nullptr) return false;
    *root = dir;
    std::string path = *root;
    for (const char* part : {"Drivers", "USB", "LoadClients"}) {
        path += "/";
        path += part;
        ::mkdir(path.c_str(), 0700);
    }
    path += "/" + std::to_string(SENSORLINK_VENDOR_ID) + "_7";
    if (::mkdir(path.c_str(), 0700) != 0) return false;
    ::setenv("RFMEAS_REGISTRY_ROOT", root->c_str(), 1);
    ::setenv("RFMEAS_USB_BACKEND", "sim", 1);
    const std::string devices = "sensor:" + std::to_string(SENSORLINK_VENDOR_ID) + ":7";
    ::setenv("RFMEAS_USB_SIM_DEVICES", devices.c_str(), 1);
    return true;
}

void remove_registry(const std::string& root) {
    if (root.empty()) return;
    const std::string base = root + "/Drivers/USB/LoadClients";
    ::rmdir((base + "/" + std::to_string(SENSORLINK_VENDOR_ID) + "_7").c_str());
    ::rmdir(base.c_str());
    ::rmdir((root + "/Drivers/USB").c_str());
    ::rmdir((root + "/Drivers").c_str());
    ::rmdir(root.c_str());
}

int cmd_scpi(const std::vector<std::string>& commands, const std::string& library, bool simulated) {
    std::string root;
    if (simulated && !prepare_simulated_sensor(&root)) {
        std::fprintf(stderr, "usblink: cannot prepare the simulated sensor\n");
        remove_registry(root);
        return 1;
    }
    void* lib = load_sensorlink(library);
    if (lib == nullptr) {
        remove_registry(root);
        return 1;
    }
    using Init = int (*)();
    using Exe = int (*)(const std::uint16_t*, std::uint16_t*);
    auto init = reinterpret_cast<Init>(::dlsym(lib, "magInitLib"));
    auto close = reinterpret_cast<Init>(::dlsym(lib, "magCloseLib"));
    auto exe = reinterpret_cast<Exe>(::dlsym(lib, "exeScpiCmd"));
    int rc = 0;
    if (init == nullptr || close == nullptr || exe == nullptr) {
        std::fprintf(stderr, "usblink: the sensorlink library lacks its exports\n");
        rc = 1;
    } else if (const int status =
                   [&] {
                       WaitNotice waiting("waiting up to " + seconds(kSensorWaitMs) +
                                          " for the power sensor");
                       return init();
                   }();
               status != 0) {
        if (status == 1) {
            const char* env = std::getenv("RFMEAS_REGISTRY_ROOT");
            const std::string registry = env != nullptr && env[0] != '\0' ? env : "/etc/rfmeas/registry";
            std::fprintf(stderr,
                         "usblink: no power-sensor registrations: create the folder "
                         "%s/Drivers/USB/LoadClients/%d_<product id in decimal> (the registry is "
                         "RFMEAS_REGISTRY_ROOT, default /etc/rfmeas/registry; scpi --sim-sensor talks to a "
                         "simulated sensor)\n",
                         registry.c_str(), SENSORLINK_VENDOR_ID);
        } else
            std::fprintf(stderr, "usblink: no power sensor: 0x%x - %s\n", static_cast<unsigned>(status),
                         usbkit::status_text(static_cast<std::uint32_t>(status)));
        rc = 1;
    } else {
        for (const std::string& c : commands) {
            if (c.size() > 1023) {
                std::fprintf(stderr, "usblink: command longer than 1023 characters\n");
                rc = 1;
                break;
            }
            // Each byte becomes one character; through plain char, bytes above 0x7F
            // would widen to 0xFFxx and be refused.
            std::vector<std::uint16_t> command;
            for (unsigned char b : c) command.push_back(b);
            command.push_back(0);
            std::vector<std::uint16_t> response(1001, 0);
            if (exe(command.data(), response.data()) != 1) {
                std::fprintf(stderr, "usblink: %s: the exchange with the sensor failed\n", c.c_str());
                rc = 1;
                break;
            }
            std::string text;
            for (std::size_t i = 0; i < response.size() && response[i] != 0; ++i)
                text += response[i] < 0x80 ? static_cast<char>(response[i]) : '?';
            if (c.find('?') == std::string::npos) continue;
            if (text.empty()) {
                std::fflush(stdout);
                std::fprintf(stderr, "usblink: %s: the sensor gave no answer (an unknown query?)\n",
                             c.c_str());
                rc = kFailed;
                break;
            }
            std::printf("%s\n", text.c_str());
        }
    }
    if (close != nullptr) close();
    // The library stays loaded until the tool exits, moments later: unloading
    // it gains nothing, and under the sanitizers the runtime's records of an
    // unloaded module are reported as leaks.
    remove_registry(root);
    return rc;
}

}  // namespace

int run_tool(int argc, char** argv) {
    CLI::App app{"usblink: access to the FX2 measurement hardware and the USBTMC power sensor", "usblink"};
    app.set_version_flag("--version", std::string("usblink ") + RFMEAS_VERSION);
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return std::string("usblink: ") + e.what() + " (see --help)\n";
    });
    app.require_subcommand(1);
    bool use_sim = false;
    bool use_sim_fx2 = false;
    std::string firmware;
    int wait_ms = 20000;
    app.add_flag("--sim", use_sim, "use the simulated bus with a device running the measurement firmware");
    app.add_flag("--sim-fx2", use_sim_fx2, "use the simulated bus with an FX2 without firmware");
    app.add_option("--firmware", firmware,
                   "firmware file loaded at start-up (default: fw.hex beside usblink)");
    auto* wait_option =
        app.add_option("--wait", wait_ms, "longest wait for a device, in ms (default 20000; list: 2000)")
            ->check(CLI::Range(1, 600000));

    auto* list = app.add_subcommand("list", "list matching devices");
    std::string load_file;
    auto* load = app.add_subcommand("load", "load a firmware file into an FX2 without firmware");
    load->add_option("file", load_file, "Intel HEX file")->required();
    std::string address_text, value_text;
    auto* write = app.add_subcommand("write", "write a 32-bit register");
    write->add_option("address", address_text, "register address")->required();
    write->add_option("value", value_text, "value")->required();
    auto* read = app.add_subcommand("read", "read a 32-bit register");
    read->add_option("address", address_text, "register address")->required();
    int count = 0;
    auto* fifo = app.add_subcommand("fifo", "read sample words from the FIFO");
    fifo->add_option("count", count, "number of words (1 to 4096)")->required()->check(CLI::Range(1, 4096));
    auto* revision = app.add_subcommand("revision", "print the firmware revision");
    auto* clear = app.add_subcommand("clear", "clear the register and FIFO pipes");
    std::vector<std::string> scpi_commands;
    std::string sensor_library;
    bool sim_sensor = false;
    auto* scpi =
        app.add_subcommand("scpi", "send SCPI commands to the power sensor (answers of queries are printed)");
    scpi->add_option("commands", scpi_commands, "SCPI commands, e.g. \"*IDN?\" \"FREQ 1E9\" \"MEAS?\"")
        ->required();
    scpi->add_option("--library", sensor_library, "the sensorlink library to load");
    scpi->add_flag("--sim-sensor", sim_sensor, "talk to a simulated sensor instead of the USB bus");

    // After the subcommands, which would otherwise inherit it.
    app.footer(
        "Examples:\n"
        "  usblink list                         # devices on the bus\n"
        "  usblink --wait 5000 read 0x20        # a register, waiting at most 5 s for the hardware\n"
        "  usblink --firmware fw.hex revision   # load the firmware if needed, print the revision\n"
        "  usblink --sim fifo 4                 # the simulated bus\n"
        "  usblink scpi --sim-sensor \"*IDN?\" \"MEAS?\"\n"
        "\n"
        "Environment: RFMEAS_USB_BACKEND=libusb|sim|none chooses the USB backend (libusb by default);\n"
        "RFMEAS_REGISTRY_ROOT is the folder holding Drivers/USB/LoadClients/<vendor>_<product> for the\n"
        "power sensor (default /etc/rfmeas/registry).\n"
        "\n"
        "Exit status: 0 success, 1 failure (no device, a failed transfer, an unreadable firmware file,\n"
        "a query without answer), 2 usage error (unknown option, bad number or address).");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end here with 0; every parse error is a usage error.
        return app.exit(e) == 0 ? 0 : kUsage;
    }

    if (use_sim && use_sim_fx2) {
        std::fprintf(stderr, "usblink: --sim and --sim-fx2 exclude each other\n");
        return kUsage;
    }
    // The kit falls back to its default for a value it does not know.
    if (const char* env = std::getenv("RFMEAS_USB_BACKEND");
        env != nullptr && env[0] != '\0' && !use_sim && !use_sim_fx2 && !(*scpi && sim_sensor) &&
        std::strcmp(env, "libusb") != 0 && std::strcmp(env, "sim") != 0 && std::strcmp(env, "none") != 0)
        std::fprintf(stderr,
                     "usblink: warning: RFMEAS_USB_BACKEND=%s is not libusb, sim or none; using the default "
                     "backend\n",
                     env);
    if (use_sim || use_sim_fx2) {
        usbkit::select_backend(usbkit::BackendKind::Sim);
        if (use_sim) {
            auto device = std::make_shared<sim::MeasDevice>();
            std::vector<std::uint32_t> ramp(4096);
            for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint32_t>(i);
            device->push_fifo(ramp);
            sim::plug(device);
        } else {
            sim::plug(std::make_shared<sim::Fx2Device>());
        }
    }
    usbkit::set_wait_cap(std::chrono::milliseconds(wait_ms));
    if (!firmware.empty()) measlink::set_firmware_path_override(firmware);

    if (*load && !check_firmware_file(load_file)) return kFailed;
    if (!firmware.empty() && !check_firmware_file(firmware)) return kFailed;
    if (*scpi) return cmd_scpi(scpi_commands, sensor_library, sim_sensor);
    if (*list) return cmd_list(wait_option->count() > 0 ? wait_ms : 2000);
    if (*load) return cmd_load(load_file, wait_ms);

    std::uint32_t address = 0, value = 0;
    if ((*write || *read) && !parse_word(address_text, &address, false)) {
        std::fprintf(stderr,
                     "usblink: the address must be a number from 0 to 0xffffffff (decimal or 0x hex): %s\n",
                     address_text.c_str());
        return kUsage;
    }
    if (*write && !parse_word(value_text, &value, true)) {
        std::fprintf(stderr,
                     "usblink: the value must be a 32-bit number (decimal or 0x hex; negative as two's "
                     "complement): %s\n",
                     value_text.c_str());
        return kUsage;
    }

    if (start_link(wait_ms) != MEASLINK_OK) return kFailed;
    int rc = 0;
    if (*write) {
        rc = report("register write", WriteSharedMemAddr(static_cast<int>(address), static_cast<int>(value)));
    } else if (*read) {
        int reply = 0;
        if ((rc = report("register read", ReadSharedMemAddr(static_cast<int>(address), &reply))) == 0) {
            std::printf("0x%08" PRIx32 " = 0x%08" PRIx32 " (%d)\n", address,
                        static_cast<std::uint32_t>(reply), reply);
        }
    } else if (*fifo) {
        std::vector<std::uint32_t> words(static_cast<std::size_t>(count));
        rc = report("FIFO read", GetFifoData(count, words.data()));
        if (rc == 0)
            for (std::size_t i = 0; i < words.size(); ++i) std::printf("%5zu 0x%08" PRIx32 "\n", i, words[i]);
    } else if (*revision) {
        std::uint16_t rev[7];
        const int status = ReadCypressRevision(rev);
        std::string text;
        for (std::uint16_t c : rev) text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
        std::printf("%s\n", text.c_str());
        if (status != 0) {
            std::fprintf(stderr, "usblink: revision read failed: 0x%x - %s\n", static_cast<unsigned>(status),
                         usbkit::status_text(static_cast<std::uint32_t>(status)));
            rc = 1;
        }
    } else if (*clear) {
        rc = report("pipe reset", ClearUSB());
    }
    magCloseLib();
    return rc;
}

// Whatever escapes (out of memory, a failed write) is one line of message and an error status.
int main(int argc, char** argv) {
    try {
        return run_tool(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "usblink: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "usblink: unexpected failure\n");
    }
    return 1;
}
