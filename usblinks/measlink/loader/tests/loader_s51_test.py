#!/usr/bin/env python3
"""The loader firmware, as committed for the library, run in the s51 8051 simulator.

Each run loads one image, lets the start-up code reach the main loop, then
plays the USB core's part through a command script: it presets SETUPDAT, the
EP0 buffer and byte count and raises a request flag, steps the CPU and reads
memory back. The chip clears a request flag when 1 is written to it; s51's
memory keeps whatever is written, so a write breakpoint on each flag register
stops the CPU at the firmware's clearing write and the script zeroes the flag
there. Every run also checks that no code byte outside the image was ever read.

    loader_s51_test.py --s51 PATH --images DIR   (DIR holds loader_<variant>.inc)
"""

import argparse
import collections
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

FILL = 0x5A  # external memory contents before the run, to tell written bytes from untouched ones

# The registers the loader uses, per family, from the chips' register maps.
VARIANTS = {
    "fx2": dict(
        usbirq=0xE65D, out_irq=0xE65F, out_bit=0x02, usbcs=0xE680, ep0cs=0xE6A0, setupdat=0xE6B8,
        in_buf=0xE740, out_buf=0xE740, in_count=0xE68B, in_count_high=0xE68A, out_count=0xE68B,
        ack=0x80, stall=0x81, writable=[(0x2000, 0xE200)],
        strings=["Cypress", "EZ-USB FX2"], ids=(0x04B4, 0x8613), bcd_usb=0x0200),
    "ezusb": dict(
        usbirq=0x7FAB, out_irq=0x7FAA, out_bit=0x01, usbcs=0x7FD6, ep0cs=0x7FB4, setupdat=0x7FE8,
        in_buf=0x7F00, out_buf=0x7EC0, in_count=0x7FB5, in_count_high=None, out_count=0x7FC5,
        ack=0x02, stall=0x03, writable=[(0x2000, 0x7B40), (0x8000, 0x10000)],
        strings=["Anchor Chips", "EZ-USB Device"], ids=(0x0547, 0x2131), bcd_usb=0x0110),
}
SUDAV = 0x01
URES = 0x10
RENUM = 0x02
UNSET = 0xEE  # byte counts before a request, to see whether the firmware armed the endpoint


def read_records(path):
    """The image bytes of the first record of a loader_<variant>.inc file, checked for form."""
    with open(path) as f:
        text = "\n".join(line for line in f if not line.lstrip().startswith("//"))
    records = re.findall(r"\{\s*(0x[0-9a-fA-F]+),\s*(0x[0-9a-fA-F]+),\s*(\d+),\s*\{([^}]*)\}\s*\}", text)
    if len(records) != 2:
        raise ValueError(f"{path}: expected a data record and the closing record")
    (length, address, end, data), closing = records
    image = bytes(int(b, 16) for b in re.findall(r"0x[0-9a-fA-F]+", data))
    if int(address, 16) != 0 or end != "0" or int(length, 16) != len(image) or closing[2] == "0":
        raise ValueError(f"{path}: malformed records")
    return image


def write_ihx(image, path):
    with open(path, "w") as f:
        for at in range(0, len(image), 16):
            chunk = image[at:at + 16]
            fields = bytes([len(chunk), at >> 8, at & 0xFF, 0]) + chunk
            f.write(":" + fields.hex().upper() + f"{(-sum(fields)) & 0xFF:02X}\n")
        f.write(":00000001FF\n")


def setup_packet(request_type, request, value=0, index=0, length=0):
    return [request_type, request, value & 0xFF, value >> 8, index & 0xFF, index >> 8,
            length & 0xFF, length >> 8]


class Run:
    """One s51 session on one variant: requests and dumps queued, then run at once."""

    def __init__(self, case, variant):
        self.case = case
        self.variant = variant
        self.regs = VARIANTS[variant]
        self.image = case.images[variant]
        # s51 counts every write to a memory cell, its own commands' included; the firmware's writes
        # are what remains after the fill and the script's own.
        self.commands = [f"fill xram 0 0xffff {FILL:#x}"]
        self.host_writes = collections.Counter()
        for reg in ("usbirq", "out_irq", "usbcs", "ep0cs"):
            self.set(self.regs[reg], [0])
        self.commands += [f"break xram w {self.regs['usbirq']:#x}", f"break xram w {self.regs['out_irq']:#x}",
                          "step 20000"]
        self.flags_raised = 0
        self.dumps = []

    def set(self, address, data):
        for i in range(len(data)):
            self.host_writes[address + i] += 1
        for at in range(0, len(data), 16):
            values = " ".join(f"{b:#x}" for b in data[at:at + 16])
            self.commands.append(f"set memory xram {address + at:#x} {values}")

    def raise_flag(self, register, bit):
        # Runs to the clearing write, models the write-1-to-clear there, then lets the firmware finish.
        self.set(register, [bit])
        self.commands += ["step 5000"]
        self.set(register, [0])
        self.commands += ["step 5000"]
        self.flags_raised += 1

    def request(self, setup, packets=()):
        """One control request: the setup packet, then each OUT data packet in turn.
        Returns the dump handles of EP0CS and the byte-count registers after each stage."""
        r = self.regs
        self.set(r["ep0cs"], [0])
        self.set(r["in_count"], [UNSET])
        self.set(r["out_count"], [UNSET])
        self.set(r["setupdat"], setup)
        self.raise_flag(r["usbirq"], SUDAV)
        stages = [self.state()]
        for packet in packets:
            self.set(r["out_buf"], list(packet))
            self.set(r["out_count"], [len(packet)])
            self.raise_flag(r["out_irq"], r["out_bit"])
            stages.append(self.state())
        return stages

    def state(self):
        r = self.regs
        return dict(ep0cs=self.dump(r["ep0cs"], 1), in_count=self.dump(r["in_count"], 1),
                    out_count=self.dump(r["out_count"], 1))

    def dump(self, address, length):
        self.commands.append(f"dump /h xram {address:#x} {address + length - 1:#x} 16")
        self.dumps.append((address, length))
        return len(self.dumps) - 1

    def run(self):
        """Runs the script; returns the dumped bytes and the addresses the firmware wrote."""
        size = len(self.image)
        self.commands += [f"statistic rom {size:#x} 0xffff", "statistic xram 0 0xffff", "quit"]
        with tempfile.TemporaryDirectory() as tmp:
            ihx = os.path.join(tmp, f"loader_{self.variant}.ihx")
            write_ihx(self.image, ihx)
            # A script file rather than standard input: s51 echoes what it reads from a pipe while
            # the simulation prints, and the two interleave mid-line.
            script = os.path.join(tmp, "script")
            with open(script, "w") as f:
                f.write("\n".join([f'file "{ihx}"'] + self.commands) + "\n")
            done = subprocess.run([self.case.s51, "-b", "-t", "8052", "-C", script], stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, timeout=120)
        out = done.stdout + done.stderr
        lines = out.splitlines()
        results = []
        pos = 0
        for address, length in self.dumps:
            data = []
            while len(data) < length:
                if pos >= len(lines):
                    raise AssertionError(f"{self.variant}: s51 printed no dump of {address:#x}:\n{out[-2000:]}")
                line = lines[pos]
                pos += 1
                # "0xADDR" and 16 bytes a line, then their characters (which may look like hex too).
                m = re.match(r"^0x([0-9a-f]+)((?: [0-9a-f]{2})+)", line)
                if m and int(m.group(1), 16) == address + len(data):
                    data += [int(b, 16) for b in m.group(2).split()[:min(16, length - len(data))]]
            results.append(bytes(data))
        stat = re.compile(r"^(rom|xram)\[0x([0-9a-f]+)\] writes=\s*(\d+) .* reads=\s*(\d+)")
        fetched_outside, written = [], set()
        for line in lines[pos:]:
            m = stat.match(line)
            if not m:
                continue
            at, writes, reads = int(m.group(2), 16), int(m.group(3)), int(m.group(4))
            if m.group(1) == "rom" and reads:
                fetched_outside.append(at)
            if m.group(1) == "xram" and writes > 1 + self.host_writes[at]:
                written.add(at)
        if fetched_outside:
            self.case.fail(f"{self.variant}: {len(fetched_outside)} code bytes read outside the image "
                           f"(0..{size - 1:#x}), the first at {fetched_outside[0]:#x}")
        # Each raised flag is cleared by exactly one write, which stops the CPU once.
        self.case.assertEqual(out.count("Event break"), self.flags_raised, f"{self.variant}: flag clears")
        return results, written


class LoaderTest(unittest.TestCase):
    s51 = None
    images = {}

    def registers_written(self, variant):
        r = VARIANTS[variant]
        regs = {r["usbirq"], r["out_irq"], r["usbcs"], r["ep0cs"], r["in_count"], r["out_count"]}
        if r["in_count_high"] is not None:
            regs.add(r["in_count_high"])
        return regs

    def test_write_lands_at_wvalue_over_several_chunks(self):
        rng = random.Random(1)
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                r = VARIANTS[variant]
                run = Run(self, variant)
                first = bytes(rng.randrange(256) for _ in range(150))
                second = bytes(rng.randrange(256) for _ in range(64))
                at = 0x3000
                one = run.request(setup_packet(0x40, 0xA3, at, 0, len(first)),
                                  [first[0:64], first[64:128], first[128:]])
                # A following request continues where the first ended, as a download does.
                two = run.request(setup_packet(0x40, 0xA3, at + len(first), 0, len(second)), [second])
                memory = run.dump(at - 16, len(first) + len(second) + 32)
                # A short packet ends the data stage before wLength.
                short_at = 0x5000
                short = bytes(rng.randrange(256) for _ in range(84))
                three = run.request(setup_packet(0x40, 0xA3, short_at, 0, 100), [short[:64], short[64:]])
                short_memory = run.dump(short_at, 100)
                usbcs = run.dump(r["usbcs"], 1)
                out, written = run.run()

                self.assertEqual(out[memory][16:-16], first + second)
                self.assertEqual(out[memory][:16] + out[memory][-16:], bytes([FILL]) * 32)
                self.assertEqual(out[short_memory], short + bytes([FILL]) * 16)
                self.assertEqual(written - self.registers_written(variant),
                                 set(range(at, at + len(first) + len(second))) | set(range(short_at, short_at + 84)))
                # After the setup and each full packet the endpoint is armed for more data (byte count
                # written 0) with the status stage held; the last packet releases the status stage.
                for stage in one[:-1] + two[:-1] + three[:-1]:
                    self.assertEqual(out[stage["ep0cs"]], b"\x00")
                    self.assertEqual(out[stage["out_count"]], b"\x00")
                self.assertEqual(out[one[-1]["ep0cs"]], bytes([r["ack"]]))
                self.assertEqual(out[one[-1]["out_count"]], bytes([22]))
                self.assertEqual(out[two[-1]["ep0cs"]], bytes([r["ack"]]))
                self.assertEqual(out[three[-1]["ep0cs"]], bytes([r["ack"]]))
                self.assertEqual(out[three[-1]["out_count"]], bytes([20]), "armed again after a short packet")
                self.assertEqual(out[usbcs][0] & RENUM, RENUM)

    def test_writes_at_the_ends_of_the_writable_range(self):
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                r = VARIANTS[variant]
                accepted, refused = [], []
                for low, high in r["writable"]:
                    accepted += [(low, 64), (high - 64, 64), (high - 1, 1)]
                    refused += [(low - 1, 2), (low - 64, 64), (high - 63, 64), (high, 1)]
                refused += [(0x0000, 16), (0xFFF0, 0x20), (r["ep0cs"], 1), (r["out_buf"], 64)]
                refused = [(a, n) for a, n in refused
                           if a <= 0xFFFF and not any(lo <= a and a + n <= hi for lo, hi in r["writable"])]
                run = Run(self, variant)
                results = []
                for at, length in accepted + refused:
                    data = bytes((at + i * 7) & 0xFF for i in range(length))
                    ok = (at, length) in accepted
                    stages = run.request(setup_packet(0x40, 0xA3, at, 0, length), [data] if ok else [])
                    results.append((at, length, data, ok, stages, run.dump(at, length) if ok else None))
                out, written = run.run()
                landed = set()
                for at, length, data, ok, stages, memory in results:
                    name = f"{length} bytes at {at:#06x}"
                    if ok:
                        self.assertEqual(out[stages[-1]["ep0cs"]], bytes([r["ack"]]), name)
                        self.assertEqual(out[memory], data, name)
                        landed |= set(range(at, at + length))
                    else:
                        self.assertEqual(out[stages[0]["ep0cs"]], bytes([r["stall"]]), name)
                        self.assertEqual(out[stages[0]["out_count"]], bytes([UNSET]), name + ": endpoint armed")
                # Refused requests write nothing.
                self.assertEqual(written - self.registers_written(variant), landed)

    def test_descriptors(self):
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                r = VARIANTS[variant]
                run = Run(self, variant)
                asked = {}
                for name, value, length in [("device", 0x0100, 64), ("configuration", 0x0200, 255),
                                            ("languages", 0x0300, 255), ("manufacturer", 0x0301, 255),
                                            ("product", 0x0302, 255), ("product cut", 0x0302, 6)]:
                    stage = run.request(setup_packet(0x80, 0x06, value, 0x0409 if value & 0xFF else 0, length))[0]
                    asked[name] = (stage, run.dump(r["in_buf"], 64))
                out, written = run.run()

                def reply(name):
                    stage, buffer = asked[name]
                    self.assertEqual(out[stage["ep0cs"]], bytes([r["ack"]]), name)
                    return out[buffer][:out[stage["in_count"]][0]]

                device = reply("device")
                self.assertEqual(len(device), 18)
                self.assertEqual(device[:2], b"\x12\x01")
                self.assertEqual(int.from_bytes(device[2:4], "little"), r["bcd_usb"])
                self.assertEqual(device[7], 64)  # EP0 packet size
                self.assertEqual((int.from_bytes(device[8:10], "little"), int.from_bytes(device[10:12], "little")),
                                 r["ids"])
                self.assertEqual((device[14], device[15], device[17]), (1, 2, 1))
                configuration = reply("configuration")
                self.assertEqual(int.from_bytes(configuration[2:4], "little"), len(configuration))
                self.assertEqual(configuration[1], 2)
                self.assertEqual(reply("languages"), b"\x04\x03\x09\x04")
                for name, text in zip(["manufacturer", "product"], r["strings"]):
                    descriptor = reply(name)
                    self.assertEqual(descriptor[:2], bytes([2 + 2 * len(text), 3]))
                    self.assertEqual(descriptor[2:].decode("utf-16-le"), text)
                self.assertEqual(reply("product cut"), bytes([2 + 2 * len(r["strings"][1]), 3]) + b"E\0Z\0")
                self.assertLessEqual(written - self.registers_written(variant), set(range(r["in_buf"], r["in_buf"] + 64)))

    def test_enumeration_requests(self):
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                r = VARIANTS[variant]
                run = Run(self, variant)
                steps = [
                    ("set address", setup_packet(0x00, 0x05, 7), None),
                    ("set configuration", setup_packet(0x00, 0x09, 1), None),
                    ("get configuration", setup_packet(0x80, 0x08, 0, 0, 1), b"\x01"),
                    ("set interface", setup_packet(0x01, 0x0B, 0, 0), None),
                    ("get interface", setup_packet(0x81, 0x0A, 0, 0, 1), b"\x00"),
                    ("device status", setup_packet(0x80, 0x00, 0, 0, 2), b"\x00\x00"),
                    ("endpoint 0 status", setup_packet(0x82, 0x00, 0, 0x80, 2), b"\x00\x00"),
                    ("unconfigure", setup_packet(0x00, 0x09, 0), None),
                    ("get configuration again", setup_packet(0x80, 0x08, 0, 0, 1), b"\x00"),
                    ("configure again", setup_packet(0x00, 0x09, 1), None),
                    ("bus reset", "reset", None),
                    ("get configuration after the reset", setup_packet(0x80, 0x08, 0, 0, 1), b"\x00"),
                ]
                handles = []
                for name, setup, expected in steps:
                    if setup == "reset":
                        run.raise_flag(r["usbirq"], URES)
                        continue
                    run.set(r["in_buf"], [0xCC] * 2)
                    handles.append((run.request(setup)[0], run.dump(r["in_buf"], 2)))
                out, _ = run.run()
                for (name, _, expected), (stage, buffer) in zip([s for s in steps if s[1] != "reset"], handles):
                    self.assertEqual(out[stage["ep0cs"]], bytes([r["ack"]]), name)
                    if expected is None:
                        self.assertEqual(out[stage["in_count"]], bytes([UNSET]), name)
                    else:
                        self.assertEqual(out[buffer][:out[stage["in_count"]][0]], expected, name)

    def test_other_requests_stall(self):
        cases = [
            ("unknown vendor request", setup_packet(0x40, 0x55, 0x3000, 0, 1)),
            ("0xA3 as an IN request", setup_packet(0xC0, 0xA3, 0x3000, 0, 1)),
            ("0xA3 to the interface", setup_packet(0x41, 0xA3, 0x3000, 0, 1)),
            ("internal write (the core's own request)", setup_packet(0x40, 0xA0, 0x3000, 0, 1)),
            ("string 3", setup_packet(0x80, 0x06, 0x0303, 0x0409, 255)),
            ("report descriptor", setup_packet(0x81, 0x06, 0x2200, 0, 64)),
            ("descriptor type 0", setup_packet(0x80, 0x06, 0x0000, 0, 64)),
            ("configuration 2", setup_packet(0x00, 0x09, 2)),
            ("alternate setting 1", setup_packet(0x01, 0x0B, 1, 0)),
            ("endpoint 1 status", setup_packet(0x82, 0x00, 0, 0x81, 2)),
            ("set feature", setup_packet(0x00, 0x03, 1)),
            ("class request", setup_packet(0x21, 0x09, 0, 0, 0)),
        ]
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                r = VARIANTS[variant]
                run = Run(self, variant)
                stages = [run.request(setup)[0] for _, setup in cases]
                out, written = run.run()
                for (name, _), stage in zip(cases, stages):
                    self.assertEqual(out[stage["ep0cs"]], bytes([r["stall"]]), name)
                    self.assertEqual(out[stage["in_count"]] + out[stage["out_count"]], bytes([UNSET] * 2), name)
                self.assertEqual(written - self.registers_written(variant), set())

    def test_random_requests_each_answered_and_code_stays_in_the_image(self):
        rng = random.Random(7)
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                r = VARIANTS[variant]
                run = Run(self, variant)
                stages = []
                for _ in range(60):
                    setup = [rng.randrange(256) for _ in range(8)]
                    if rng.random() < 0.5:
                        setup[0] = rng.choice([0x00, 0x01, 0x02, 0x40, 0x80, 0x81, 0x82, 0xC0])
                        setup[1] = rng.choice([0x00, 0x05, 0x06, 0x08, 0x09, 0x0A, 0x0B, 0xA3])
                    stages.append(run.request(setup)[0])
                out, _ = run.run()
                for stage in stages:
                    # Armed for OUT data (byte count written 0), acknowledged or stalled: never left hanging.
                    self.assertTrue(out[stage["ep0cs"]][0] in (r["ack"], r["stall"]) or out[stage["out_count"]] == b"\x00")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--s51", default=shutil.which("s51"))
    parser.add_argument("--images", required=True)
    args, rest = parser.parse_known_args()
    if not args.s51 or not os.path.exists(args.s51):
        print("SKIP: s51 (sdcc-ucsim) not found")
        return 77
    LoaderTest.s51 = args.s51
    LoaderTest.images = {v: read_records(os.path.join(args.images, f"loader_{v}.inc")) for v in VARIANTS}
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
