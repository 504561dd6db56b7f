#!/usr/bin/env python3
"""Turns a string-table text file into a C++ source defining a TamLib500::SResTable.

usage: gen_string_table.py INPUT OUTPUT SYMBOL
"""
import re
import sys

ENTRY = re.compile(r'^(\d+)\s+"((?:[^"\\]|\\.)*)"\s*$')
LANGUAGE = re.compile(r'^\[(\d+)\]$')


def fail(path, number, message):
    sys.exit(f"{path}:{number}: {message}")


def unescape(text, path, number):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            nxt = text[i + 1]
            if nxt not in '"\\':
                fail(path, number, f"unknown escape \\{nxt}")
            out.append(nxt)
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def cpp_literal(text):
    out = ['u"']
    data = text.encode("utf-16-le")
    for k in range(0, len(data), 2):
        unit = data[k] | (data[k + 1] << 8)
        ch = chr(unit)
        if ch in '"\\':
            out.append("\\" + ch)
        elif 0x20 <= unit < 0x7F:
            out.append(ch)
        else:
            out.append(f"\\x{unit:04x}\" u\"")  # a space, or u would be a literal suffix
    out.append('"')
    return "".join(out)


def main():
    source, target, symbol = sys.argv[1:4]
    entries = []
    seen = set()
    lcid = None
    with open(source, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            m = LANGUAGE.match(line)
            if m:
                lcid = int(m.group(1))
                continue
            m = ENTRY.match(line)
            if not m:
                fail(source, number, "expected: ID \"TEXT\"")
            if lcid is None:
                fail(source, number, "entry before the first [LCID] line")
            key = (lcid, int(m.group(1)))
            if key in seen:
                fail(source, number, f"id {key[1]} given twice for {lcid}")
            seen.add(key)
            entries.append((lcid, key[1], unescape(m.group(2), source, number)))
    lines = [
        f"// Generated from {source.split('/')[-1]} by gen_string_table.py; do not edit.",
        '#include <iterator>',
        '',
        '#include "tamlib/SResManager.h"',
        '',
        'namespace {',
        'constexpr TamLib500::SResEntry ENTRIES[] = {',
    ]
    for lcid, sid, text in entries:
        lines.append(f"    {{{lcid}, {sid}, {cpp_literal(text)}}},")
    lines += [
        '};',
        '}  // namespace',
        '',
        f'extern const TamLib500::SResTable {symbol};',
        f'constexpr TamLib500::SResTable {symbol} = {{ENTRIES, std::size(ENTRIES)}};',
        '',
    ]
    text = "\n".join(lines)
    try:
        with open(target, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(target, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
