/* The registers of the two EZ-USB families that the loader touches, taken
 * from the chips' published register maps. Exactly one of LOADER_FX2 and
 * LOADER_EZUSB selects the family. Interrupt request flags are cleared by
 * writing 1 to them; the loader polls them instead of taking the interrupts. */
#ifndef LOADER_EZUSB_H
#define LOADER_EZUSB_H

#if defined(LOADER_FX2) == defined(LOADER_EZUSB)
#error "define exactly one of LOADER_FX2 and LOADER_EZUSB"
#endif

#define SUDAV 0x01 /* USBIRQ: a setup packet is in SETUPDAT */
#define URES 0x10  /* USBIRQ: bus reset */
#define RENUM 0x02 /* USBCS: the firmware, not the core, answers device requests */

#if defined(LOADER_FX2)

__xdata __at(0xE65D) volatile unsigned char USBIRQ;
__xdata __at(0xE65F) volatile unsigned char EPIRQ; /* bit 1: EP0 OUT data arrived */
__xdata __at(0xE680) volatile unsigned char USBCS;
__xdata __at(0xE68A) volatile unsigned char EP0BCH;
__xdata __at(0xE68B) volatile unsigned char EP0BCL;
__xdata __at(0xE6A0) volatile unsigned char EP0CS; /* bit 0 STALL, bit 7 HSNAK */
__xdata __at(0xE6B8) volatile unsigned char SETUPDAT[8];
__xdata __at(0xE740) volatile unsigned char EP0BUF[64]; /* EP0 data, both directions */

#define EP0OUT_PENDING() (EPIRQ & 0x02)
#define EP0OUT_CLEAR() (EPIRQ = 0x02)
#define EP0_IN_BUFFER EP0BUF
#define EP0_OUT_BUFFER EP0BUF
#define EP0_IN_ARM(n) (EP0BCH = 0, EP0BCL = (n))
#define EP0_OUT_ARM() (EP0BCL = 0) /* any write to the byte count arms OUT */
#define EP0_OUT_COUNT() EP0BCL
#define EP0_ACK() (EP0CS = 0x80)   /* clearing HSNAK lets the status stage complete */
#define EP0_STALL() (EP0CS = 0x81) /* the core clears the stall at the next setup */

/* Memory the 0xA3 request may write: external and internal RAM above the
 * first 8 KB, up to the end of the scratch RAM (registers and endpoint
 * buffers follow at 0xE200). */
#define WRITABLE_LOW 0x2000u
#define WRITABLE_SIZE 0xC200u

#else /* the earlier EZ-USB family */

__xdata __at(0x7EC0) volatile unsigned char OUT0BUF[64];
__xdata __at(0x7F00) volatile unsigned char IN0BUF[64];
__xdata __at(0x7FAA) volatile unsigned char OUT07IRQ; /* bit 0: EP0 OUT data arrived */
__xdata __at(0x7FAB) volatile unsigned char USBIRQ;
__xdata __at(0x7FB4) volatile unsigned char EP0CS; /* bit 0 EP0STALL, bit 1 HSNAK */
__xdata __at(0x7FB5) volatile unsigned char IN0BC;
__xdata __at(0x7FC5) volatile unsigned char OUT0BC;
__xdata __at(0x7FD6) volatile unsigned char USBCS;
__xdata __at(0x7FE8) volatile unsigned char SETUPDAT[8];

#define EP0OUT_PENDING() (OUT07IRQ & 0x01)
#define EP0OUT_CLEAR() (OUT07IRQ = 0x01)
#define EP0_IN_BUFFER IN0BUF
#define EP0_OUT_BUFFER OUT0BUF
#define EP0_IN_ARM(n) (IN0BC = (n))
#define EP0_OUT_ARM() (OUT0BC = 0)
#define EP0_OUT_COUNT() OUT0BC
#define EP0_ACK() (EP0CS = 0x02)
#define EP0_STALL() (EP0CS = 0x03)

/* Memory the 0xA3 request may write: above the 8 KB of internal RAM up to
 * the registers and endpoint buffers at 0x7B40, and the upper 32 KB. */
#define WRITABLE_LOW 0x2000u
#define WRITABLE_SIZE 0x5B40u
#define WRITABLE_HIGH_LOW 0x8000u
#define WRITABLE_HIGH_SIZE 0x8000u

#endif

#endif
