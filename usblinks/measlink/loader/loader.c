/* EZ-USB loader firmware: runs from internal RAM after the host releases the
 * CPU, answers the device requests of its own enumeration and vendor request
 * 0xA3, which writes the data stage to memory at wValue. Every other request
 * stalls EP0. Built twice, for the FX2 (LOADER_FX2) and for the earlier
 * EZ-USB family (LOADER_EZUSB); see ezusb.h.
 *
 * The main loop polls the request flags rather than taking the USB
 * interrupts: the chip sets the flags either way, and polling keeps the
 * firmware free of vectors and runnable in a plain 8051 simulator. */
#include "ezusb.h"

#define REQUEST_WRITE 0xA3 /* vendor, host to device */

#define GET_STATUS 0x00
#define SET_ADDRESS 0x05
#define GET_DESCRIPTOR 0x06
#define GET_CONFIGURATION 0x08
#define SET_CONFIGURATION 0x09
#define GET_INTERFACE 0x0A
#define SET_INTERFACE 0x0B

#if defined(LOADER_FX2)
#define BCD_USB 0x00, 0x02
#define ID_VENDOR 0xB4, 0x04
#define ID_PRODUCT 0x13, 0x86
#else
#define BCD_USB 0x10, 0x01
#define ID_VENDOR 0x47, 0x05
#define ID_PRODUCT 0x31, 0x21
#endif

/* clang-format off */
static __code const unsigned char device_descriptor[18] = {
    18, 1, BCD_USB,
    0xFF, 0xFF, 0xFF, 64,          /* vendor-specific class; EP0 packets of 64 bytes */
    ID_VENDOR, ID_PRODUCT, 0x01, 0x00,
    1, 2, 0,                       /* manufacturer and product strings, no serial number */
    1};

/* One configuration with one vendor-specific interface and no endpoints but EP0. */
static __code const unsigned char configuration_descriptor[18] = {
    9, 2, 18, 0, 1, 1, 0, 0x80, 50, /* bus powered, 100 mA */
    9, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};

#if defined(LOADER_FX2)
/* A high-speed capable device must describe its other speed. */
static __code const unsigned char qualifier_descriptor[10] = {
    10, 6, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64, 1, 0};
#endif

static __code const unsigned char language_descriptor[4] = {4, 3, 0x09, 0x04}; /* US English */

#if defined(LOADER_FX2)
static __code const unsigned char manufacturer_descriptor[] = {
    16, 3, 'C', 0, 'y', 0, 'p', 0, 'r', 0, 'e', 0, 's', 0, 's', 0};
static __code const unsigned char product_descriptor[] = {
    22, 3, 'E', 0, 'Z', 0, '-', 0, 'U', 0, 'S', 0, 'B', 0, ' ', 0, 'F', 0, 'X', 0, '2', 0};
#else
static __code const unsigned char manufacturer_descriptor[] = {
    26, 3, 'A', 0, 'n', 0, 'c', 0, 'h', 0, 'o', 0, 'r', 0, ' ', 0, 'C', 0, 'h', 0, 'i', 0, 'p', 0, 's', 0};
static __code const unsigned char product_descriptor[] = {
    28, 3, 'E', 0, 'Z', 0, '-', 0, 'U', 0, 'S', 0, 'B', 0, ' ', 0, 'D', 0, 'e', 0, 'v', 0, 'i', 0, 'c', 0,
    'e', 0};
#endif
/* clang-format on */

static __data unsigned char configuration;
static __data unsigned char empty[2]; /* status words and the alternate setting: all zero */
static __xdata unsigned char *__data write_at;
static __data unsigned int write_left; /* bytes still expected in the 0xA3 data stage */

/* The setup packet's wLength, capped at what one EP0 packet holds. */
static unsigned char requested(void) {
    if (SETUPDAT[7] != 0 || SETUPDAT[6] > 64) return 64;
    return SETUPDAT[6];
}

/* Answers an IN request with one packet (every reply here fits in 64 bytes).
 * `data` is a generic pointer: descriptors live in code memory, the status
 * and configuration bytes in internal RAM. */
static void reply(const unsigned char *data, unsigned char length) {
    unsigned char i;
    unsigned char wanted = requested();
    if (length > wanted) length = wanted;
    for (i = 0; i < length; ++i) EP0_IN_BUFFER[i] = data[i];
    EP0_IN_ARM(length);
    EP0_ACK();
}

static void get_descriptor(void) {
    unsigned char index = SETUPDAT[2];
    switch (SETUPDAT[3]) {
        case 1:
            reply(device_descriptor, sizeof device_descriptor);
            return;
        case 2:
            reply(configuration_descriptor, sizeof configuration_descriptor);
            return;
        case 3:
            if (index == 0) {
                reply(language_descriptor, sizeof language_descriptor);
                return;
            }
            if (index == 1) {
                reply(manufacturer_descriptor, sizeof manufacturer_descriptor);
                return;
            }
            if (index == 2) {
                reply(product_descriptor, sizeof product_descriptor);
                return;
            }
            break;
#if defined(LOADER_FX2)
        case 6:
            reply(qualifier_descriptor, sizeof qualifier_descriptor);
            return;
#endif
    }
    EP0_STALL();
}

static __bit inside(unsigned int address, unsigned int length, unsigned int low, unsigned int size) {
    unsigned int offset = address - low;
    return address >= low && offset <= size && length <= size - offset;
}

/* Vendor request 0xA3: the data stage goes to memory at wValue. Writes that
 * would reach the loader's own RAM, the registers or the endpoint buffers
 * stall instead. */
static void start_write(void) {
    unsigned int address = SETUPDAT[2] | (unsigned int)SETUPDAT[3] << 8;
    unsigned int length = SETUPDAT[6] | (unsigned int)SETUPDAT[7] << 8;
    if (!inside(address, length, WRITABLE_LOW, WRITABLE_SIZE)
#if defined(WRITABLE_HIGH_LOW)
        && !inside(address, length, WRITABLE_HIGH_LOW, WRITABLE_HIGH_SIZE)
#endif
    ) {
        EP0_STALL();
        return;
    }
    if (length == 0) {
        EP0_ACK();
        return;
    }
    write_at = (__xdata unsigned char *)address;
    write_left = length;
    EP0_OUT_ARM();
}

/* One data packet of a 0xA3 request has arrived in the EP0 buffer. A short
 * packet ends the data stage early. */
static void take_write_data(void) {
    unsigned char count = EP0_OUT_COUNT();
    unsigned char i;
    if (count > 64) count = 64;
    if (count > write_left) count = (unsigned char)write_left;
    for (i = 0; i < count; ++i) *write_at++ = EP0_OUT_BUFFER[i];
    write_left -= count;
    if (write_left != 0 && count == 64) {
        EP0_OUT_ARM();
    } else {
        write_left = 0;
        EP0_ACK();
    }
}

static void handle_setup(void) {
    unsigned char type = SETUPDAT[0];
    unsigned char request = SETUPDAT[1];
    write_left = 0; /* a new setup abandons an unfinished data stage */
    if (type == 0x40 && request == REQUEST_WRITE) {
        start_write();
        return;
    }
    switch (request) {
        case GET_DESCRIPTOR:
            if (type == 0x80) {
                get_descriptor();
                return;
            }
            break;
        case SET_ADDRESS:
            /* The core takes the address itself; the request only needs its status stage. */
            if (type == 0x00) {
                EP0_ACK();
                return;
            }
            break;
        case SET_CONFIGURATION:
            if (type == 0x00 && SETUPDAT[2] <= 1) {
                configuration = SETUPDAT[2];
                EP0_ACK();
                return;
            }
            break;
        case GET_CONFIGURATION:
            if (type == 0x80) {
                reply(&configuration, 1);
                return;
            }
            break;
        case SET_INTERFACE:
            if (type == 0x01 && SETUPDAT[2] == 0 && SETUPDAT[4] == 0) {
                EP0_ACK();
                return;
            }
            break;
        case GET_INTERFACE:
            if (type == 0x81 && SETUPDAT[4] == 0) {
                reply(empty, 1);
                return;
            }
            break;
        case GET_STATUS:
            /* Bus powered, no remote wake-up, nothing halted: the device, interface 0
             * and endpoint 0 all answer two zero bytes. */
            if (type == 0x80 || (type == 0x81 && SETUPDAT[4] == 0) ||
                (type == 0x82 && (SETUPDAT[4] & 0x7F) == 0)) {
                reply(empty, 2);
                return;
            }
            break;
    }
    EP0_STALL();
}

void main(void) {
    USBCS |= RENUM;
    for (;;) {
        if (USBIRQ & SUDAV) {
            USBIRQ = SUDAV;
            handle_setup();
        }
        if (USBIRQ & URES) {
            USBIRQ = URES;
            configuration = 0;
            write_left = 0;
        }
        if (EP0OUT_PENDING()) {
            EP0OUT_CLEAR();
            if (write_left != 0) take_write_data();
        }
    }
}
