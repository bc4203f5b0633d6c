/* Public interface of the sensorlink library: SCPI commands to a USBTMC
 * power sensor. Accepted by C and C++ compilers.
 *
 * Commands and responses are strings of 16-bit characters (UTF-16 code
 * units, as on the instrument's platform), NUL-terminated. Commands are sent
 * as 8-bit text, so characters above 0xFF are refused; response bytes are
 * widened one to one.
 * Hosts that also use measlink (which exports magInitLib and magCloseLib as
 * well) load the links with dlopen and resolve each export with dlsym. */
#ifndef SENSORLINK_SENSORLINK_H
#define SENSORLINK_SENSORLINK_H

#include <stdint.h>

#include "sensorlink_api.h"

SENSORLINK_BEGIN_DECLS

/* Longest command, in characters (without the terminator). */
#define SENSORLINK_MAX_COMMAND 1023
/* Characters the response buffer of exeScpiCmd must hold (1000 and the terminator). */
#define SENSORLINK_RESPONSE_CHARS 1001

/* Starts the link: reads the sensor's product ids from the registry
 * registrations under \Drivers\USB\LoadClients (subkeys named
 * "<vendor id in decimal>_<product id in decimal>", optionally followed by
 * "_<release>") and waits up to 5 s for
 * a sensor. Returns 0; 1 when the registry key cannot be opened; otherwise a
 * USB status: 0x20000005 (resources), 0x20000015 (no sensor within 5 s),
 * 0x20000007 (wait failed) or the status of the USB start-up. After a failed
 * wait the link stays open: a sensor plugged in later is taken and
 * isPwrSensorConnected turns 1; magCloseLib ends it. */
SENSORLINK_API int magInitLib(void);

/* Ends the link and releases everything. Returns 0. */
SENSORLINK_API int magCloseLib(void);

/* Returns 1 while a sensor is attached, else 0. */
SENSORLINK_API int isPwrSensorConnected(void);

/* Sends one SCPI command; when it holds a '?' reads the sensor's answer.
 * command: NUL-terminated, at most SENSORLINK_MAX_COMMAND characters.
 * response: out, room for SENSORLINK_RESPONSE_CHARS characters; the answer
 * without its final terminator character, NUL-terminated; an empty string
 * for a command without '?'. Untouched when 0 is returned.
 * Returns 1 on success; 0 when a transfer failed, the reply was malformed
 * (shorter than its header, wrong message id or tag), the command was too
 * long or held a character above 0xFF, or an argument was NULL. */
SENSORLINK_API int exeScpiCmd(const uint16_t *command, uint16_t *response);

/* Replaces the bulk-in pipe (endpoint address) used until the next attach. Returns pipe. */
SENSORLINK_API int setInEndpoint(int pipe);

/* Replaces the bulk-out pipe (endpoint address) used until the next attach. Returns pipe. */
SENSORLINK_API int setOutEndpoint(int pipe);

/* Liveness probe of the library. Returns 42. */
SENSORLINK_API int fnusbdll(void);

SENSORLINK_END_DECLS

#endif
