/* Public interface of the measlink library: the path to the measurement
 * hardware behind the FX2 USB interface. Accepted by C and C++ compilers.
 *
 * Every export returns a small result code (enum measlink_result). The host
 * calls magInitLib once, then the other exports from one thread at a time.
 * Hosts that also use sensorlink (which exports magInitLib and magCloseLib as
 * well) load the links with dlopen and resolve each export with dlsym. */
#ifndef MEASLINK_MEASLINK_H
#define MEASLINK_MEASLINK_H

#include <stdint.h>

#include "measlink_api.h"

MEASLINK_BEGIN_DECLS

/* Result codes shared by all exports. */
enum measlink_result {
    MEASLINK_OK = 0,
    MEASLINK_FIFO_COUNT_INVALID = 50, /* GetFifoData: more than 4096 words, a negative count or no buffer */
    MEASLINK_FIFO_RECOVERED = 51,     /* GetFifoData: read failed, recovery ran, words zeroed */
    MEASLINK_READ_FAILED = 52,        /* ReadSharedMemAddr: request or reply transfer failed */
    MEASLINK_NOT_READY = 53,          /* no device attached */
    MEASLINK_TIMEOUT = 56,            /* USB time-out expired */
    MEASLINK_DEVICE_NOT_FOUND = 57,   /* USB device not found */
    MEASLINK_STALL = 58,              /* USB pipe stalled */
    MEASLINK_USB_FAILURE = 59         /* any other USB failure */
};

/* Starts the link: finds the device, loads fw.hex (from the folder of the
 * running executable) into an FX2 without firmware and waits for it to come
 * back with the firmware; each wait lasts up to 20 s.
 * Returns 0, or 56-59 for the first failing step (56 when no device came). */
MEASLINK_API int magInitLib(void);

/* Ends the link and releases everything; a second call does nothing. Returns 0. */
MEASLINK_API int magCloseLib(void);

/* Returns 1 while a device is attached, else 0. */
MEASLINK_API int isMeasHWReady(void);

/* Writes one 32-bit hardware register (8-byte message on pipe 2, 3000 ms).
 * Returns 0, 53 when no device is attached, 56-59 on a USB failure. */
MEASLINK_API int WriteSharedMemAddr(int address, int value);

/* Reads one 32-bit hardware register.
 * value: out, the register's contents; -1 on failure (must not be NULL).
 * Returns 0, 52 when a transfer failed (or value is NULL), 53 when no device is attached. */
MEASLINK_API int ReadSharedMemAddr(int address, int *value);

/* Sends count 32-bit words, as they are, in one transfer on pipe 2.
 * words: count words (may be NULL only when count is 0); count: 0 or more.
 * Returns 0, 53 when no device is attached, 56-59 on a USB failure
 * (59 as well for a negative count, a count whose byte size overflows 32 bits
 * or a NULL array). */
MEASLINK_API int WriteMultiple(const uint32_t *words, int count);

/* Reads count sample words from the hardware FIFO (pipe 0x86, 3000 ms).
 * count: 0 to 4096; words: out, count words (not written on 50 or 53).
 * Returns 0; 50 for a count outside 0..4096 or a NULL array; 51 when the read
 * failed and the recovery sequence ran (words zeroed); 53 when no device is
 * attached; 56-59 when the recovery failed too (words zeroed). */
MEASLINK_API int GetFifoData(int count, uint32_t *words);

/* Clears pipes 2 and 0x86 (halt, then reset) on the last device handle, even
 * when no device is attached. Returns the mapped status (0, 56-59) of the last reset. */
MEASLINK_API int ClearUSB(void);

/* Reads the firmware revision: seven characters widened to 16 bits, no
 * terminator. revision: out, room for 7 characters; "X.00.01" when the
 * device did not answer. Returns 0 (also after a time-out) or the raw USB
 * status of the failed read (0x20000001 when revision is NULL). */
MEASLINK_API int ReadCypressRevision(uint16_t *revision);

MEASLINK_END_DECLS

#endif
