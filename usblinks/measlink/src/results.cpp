// Result codes of the measurement link and their names.
#include "link.h"
#include "measlink/measlink.h"
#include "usbkit/kit.h"

namespace measlink {

// Turns the link's result codes into names and the kit's statuses into result codes, both through
// plain switches that keep no state. The table holds the codes in increasing order and its count
// is computed from it, so the tests can walk every code. A new code therefore needs an entry here
// as well as a case in result_name.
const int kResultCodes[] = {MEASLINK_OK,
                            MEASLINK_FIFO_COUNT_INVALID,
                            MEASLINK_FIFO_RECOVERED,
                            MEASLINK_READ_FAILED,
                            MEASLINK_NOT_READY,
                            MEASLINK_TIMEOUT,
                            MEASLINK_DEVICE_NOT_FOUND,
                            MEASLINK_STALL,
                            MEASLINK_USB_FAILURE};
const int kResultCodeCount = sizeof kResultCodes / sizeof kResultCodes[0];

const char* result_name(int code) {
    switch (static_cast<measlink_result>(code)) {
        case MEASLINK_OK:
            return "MEASLINK_OK";
        case MEASLINK_FIFO_COUNT_INVALID:
            return "MEASLINK_FIFO_COUNT_INVALID";
        case MEASLINK_FIFO_RECOVERED:
            return "MEASLINK_FIFO_RECOVERED";
        case MEASLINK_READ_FAILED:
            return "MEASLINK_READ_FAILED";
        case MEASLINK_NOT_READY:
            return "MEASLINK_NOT_READY";
        case MEASLINK_TIMEOUT:
            return "MEASLINK_TIMEOUT";
        case MEASLINK_DEVICE_NOT_FOUND:
            return "MEASLINK_DEVICE_NOT_FOUND";
        case MEASLINK_STALL:
            return "MEASLINK_STALL";
        case MEASLINK_USB_FAILURE:
            return "MEASLINK_USB_FAILURE";
    }
    // Reached for a number that is no result code, such as 1; without a default, the compiler can
    // warn about a code that lacks a case.
    return nullptr;
}

int map_status(std::uint32_t status) {
    switch (status) {
        case usbkit::KIT_OK:
            return MEASLINK_OK;
        case usbkit::KIT_TIME_OUT:
            return MEASLINK_TIMEOUT;
        case usbkit::KIT_DEVICE_NOT_FOUND:
            return MEASLINK_DEVICE_NOT_FOUND;
        case usbkit::KIT_STALL:
            return MEASLINK_STALL;
        // A status without its own case, such as KIT_IO_ERROR, ends here.
        default:
            return MEASLINK_USB_FAILURE;
    }
}

}  // namespace measlink
