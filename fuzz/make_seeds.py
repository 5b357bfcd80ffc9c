#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: fuzz/corpus/host_actions, fuzz/corpus/midi_file and
fuzz/corpus/keyboard_graphic.

A host-action seed is a short host session in the script format that host_actions_fuzzer.cpp reads: an
action byte, then that action's operands. The MIDI seeds are small files, some valid, some broken in one
place each. The keyboard graphic seeds are small SVG drawings: keys, lit pictures, a style sheet,
references and the tricks a hostile file tries. Run it again after changing the script format.
"""
import os
import struct

MAKE, ANSWERS, OPEN, CLOSE, DISPATCH, DESCRIBE, OCTAVE, CONNECT, WIRE, MIDI, NOTE, PIN_STATUS, DEFERRED, \
    UNKNOWN_EVENT, BLOCK, REFILL, PROPERTIES = range(17)


def word(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def small_or_any(v):
    return bytes([v + 8]) if -8 <= v <= 119 else b"\x80" + word(v)


def make(index=0, type_=1, callback=True):
    how = (0 if (index, type_) == (0, 1) else 3) | (0 if callback else 4)
    out = bytes([MAKE, how])
    if how & 1:
        out += small_or_any(index) + small_or_any(type_)
    return out


def answers(slot, pin_count, clock_next=1000, clock_step=1):
    return bytes([ANSWERS, slot]) + small_or_any(pin_count) + word(clock_next) + small_or_any(clock_step)


def wire(slot, choice=3, shared_arena=None, stride=0):
    """Every output in its own arena, or all in arena 1, 3 or 5 at offsets key * stride."""
    assert shared_arena in (None, 1, 3, 5)
    return bytes([WIRE, slot, choice, shared_arena or 0, stride])


def note(slot, status, key, velocity=100, top=0, clock=0):
    return bytes([NOTE, slot, status, key + 2, velocity, top]) + small_or_any(clock)


def midi(slot, clock, message, pin_id=1):
    return bytes([MIDI, slot]) + word(clock) + word(message) + word(pin_id)


def block(slot, first, count):
    return bytes([BLOCK, slot, 0]) + word(first) + word(count - 1)


def edge_block(slot, low_key, high_key, delta):
    return bytes([BLOCK, slot, 2]) + word(0) + word(delta + 1) + bytes([low_key + 12 * high_key])


def empty_block(slot, first, count):
    return bytes([BLOCK, slot, 1]) + word(first) + word(count)


def dispatch(slot, opcode, index=0, value=0, opt_bits=0, ptr=0):
    selector = opcode if 0 <= opcode < 16 else 0xF0
    out = bytes([DISPATCH, slot, selector])
    if selector == 0xF0:
        out += word(opcode)
    out += small_or_any(index) + word(value) + word(opt_bits)
    if opcode == 6:
        return out + bytes([1, 0x5A])
    return out + bytes([ptr + 8])


SEEDS = {
    "one_note": make() + wire(0) + bytes([OPEN, 0]) + note(0, 0x90, 4) + block(0, 0, 64) * 11
    + note(0, 0x80, 4) + block(0, 8, 32) * 3 + bytes([CLOSE, 0]),
    "overlapping_outputs": make() + wire(0, 0, shared_arena=1, stride=5) + bytes([OPEN, 0])
    + note(0, 0x90, 0) + note(0, 0x90, 2) + note(0, 0x91, 5) + edge_block(0, 0, 1, 1) + edge_block(0, 1, 2, 0)
    + edge_block(0, 4, 5, 2) + block(0, 3, 40) + bytes([CLOSE, 0]),
    "interleaved_instances": make() + make() + make() + answers(1, 3) + answers(2, -1) + wire(0, 5) + wire(1, 0)
    + bytes([OPEN, 0, OPEN, 1, OPEN, 2]) + note(1, 0x9F, 1) + note(0, 0xB0, 121) + note(2, 0x90, 3)
    + block(0, 0, 16) + block(1, 1, 8) + bytes([CLOSE, 1]) + make() + answers(3, 0x7FFFFFFF)
    + bytes([OPEN, 3]) + answers(0, 20, -5, -3) + bytes([OPEN, 0]) + note(0, 0x80, 0) + bytes([CLOSE, 0, CLOSE, 2]),
    "no_callback": make(callback=False) + wire(0, 11) + bytes([OPEN, 0]) + note(0, 0x90, 2)
    + block(0, 0, 100) + dispatch(0, 3, 0, 256) + bytes([OPEN, 0, CLOSE, 0]),
    "events_and_opcodes": make() + wire(0, 10) + bytes([OPEN, 0]) + midi(0, -7, 0xFFFFFFF8)
    + midi(0, 0x7FFFFFFF, 0xAB7F3CE2, 0x12340002) + bytes([PIN_STATUS, 0, 14 + 8]) + small_or_any(1) + word(0) + word(0)
    + bytes([DEFERRED, 0, 1]) + word(0) + word(0) + bytes([DEFERRED, 0, 0]) + word(0) + word(0)
    + bytes([UNKNOWN_EVENT, 0]) + word(20) + word(1) + word(1) + bytes([0]) + word(0)
    + dispatch(0, 6, 14) + dispatch(0, 12, 1, 2, ptr=3) + dispatch(0, 0x7FFFFFFF) + dispatch(0, 2, 0, 0, 0x7FC00000)
    + bytes([DESCRIBE, 0]) + small_or_any(-1) + bytes([1]) + empty_block(0, -0x80000000, -5)
    + bytes([PROPERTIES]) + small_or_any(1) + bytes([0]) + bytes([PROPERTIES]) + small_or_any(0) + bytes([2]),
    "refused_instances": make(1, 1) + make(0, 0) + make(0, -1) + make() + bytes([REFILL, 3]) + word(17)
    + answers(0, 0) + bytes([OPEN, 0]) + note(0, 0xB4, 121, 0) + bytes([CLOSE, 0]),
}


def chunk(kind, body):
    return kind + struct.pack(">I", len(body)) + body


def header(fmt, tracks, division, extra=b""):
    return chunk(b"MThd", struct.pack(">HHH", fmt, tracks, division) + extra)


TEMPO_120 = b"\x00\xff\x51\x03\x07\xa1\x20"
END = b"\x00\xff\x2f\x00"
NOTES = b"\x00\x90\x28\x64" + b"\x60\x80\x28\x00" + b"\x00\x90\x2b\x50" + b"\x30\x2b\x00"  # running status

MIDI_SEEDS = {
    "format0.mid": header(0, 1, 96) + chunk(b"MTrk", TEMPO_120 + NOTES + b"\x00\xb0\x7b\x00" + END),
    "format1_smpte_sysex.mid": header(1, 2, 0xE728) + chunk(b"MTrk", TEMPO_120 + b"\x81\x00\xff\x51\x03\x0f\x42\x40" + END)
    + chunk(b"MTrk", b"\x00\xf0\x03\x43\x12\xf7" + b"\x10\xc5\x07" + NOTES + b"\x00\xf7\x01\x7f" + END),
    "unknown_chunk_long_header.mid": header(1, 1, 480, b"\x00\x00") + chunk(b"XFIH", b"abc")
    + chunk(b"MTrk", NOTES),
    "truncated_track.mid": header(0, 1, 96) + b"MTrk" + struct.pack(">I", 40) + NOTES,
    "data_without_status.mid": header(0, 1, 96) + chunk(b"MTrk", b"\x00\x28\x64" + END),
    "long_vlq.mid": header(0, 1, 96) + chunk(b"MTrk", b"\x81\x82\x83\x84\x05\x90\x28\x64" + END),
    "cut_in_chunk_header.mid": header(1, 3, 96) + chunk(b"MTrk", TEMPO_120 + NOTES + END) + b"MTr",
}


def riff(form, *chunks):
    """A RIFF file: little-endian lengths, each chunk padded to an even length."""
    body = form + b"".join(kind + struct.pack("<I", len(data)) + data + b"\x00" * (len(data) % 2) for kind, data in chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


MIDI_SEEDS["riff.rmi"] = riff(b"RMID", (b"LIST", b"INFOINAM\x03\x00\x00\x00ab\x00"), (b"data", MIDI_SEEDS["format0.mid"]))


SVG = b'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:e="urn:e" viewBox="0 0 9 9">'
GRAPHIC_SEEDS = {
    "keys.svg": SVG + b'<g id="keys"><rect id="note-60" width="2" height="9"/><path id="C#4" d="M2 0h1v5h-1z"/>'
    b'<rect e:label="Db4 lit" x="2" width="1" height="5"/></g><g style="display:none"><rect id="note-60-lit" width="2" height="9"/></g></svg>',
    "style.svg": SVG + b'<style>.k{fill:url(#g)} #a > rect, g{stroke:red !important} @import url(x.css); :root ~ p{}</style>'
    b'<defs><linearGradient id="g"><stop offset="0" stop-color="#fff"/></linearGradient></defs>'
    b'<rect id="a" class="k held" style="fill:url(&quot;#g&quot;);stroke-width:2;behavior:url(x)"/></svg>',
    "tricks.svg": b'<?xml-stylesheet href="http://x/a.css"?>' + SVG + b'<script>alert(1)</script><a href="javascript:alert(2)">'
    b'<rect onclick="alert(3)" fill="url(http://x/p#q)"/></a><image xlink:href="data:image/png;base64,iVBO" width="1" height="1"/>'
    b'<use href="other.svg#k"/><foreignObject><p xmlns="http://www.w3.org/1999/xhtml">x</p></foreignObject>'
    b'<set attributeName="href" to="javascript:alert(4)"/><text xml:space="preserve">a &amp; <tspan>b</tspan></text></svg>',
    "doctype.svg": b'<!DOCTYPE svg [<!ENTITY a "b">]><svg>&a;</svg>',
}


def write_all(folder, seeds):
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main():
    corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    write_all(os.path.join(corpus, "host_actions"), SEEDS)
    write_all(os.path.join(corpus, "midi_file"), MIDI_SEEDS)
    write_all(os.path.join(corpus, "keyboard_graphic"), GRAPHIC_SEEDS)


if __name__ == "__main__":
    main()
