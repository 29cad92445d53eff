#!/usr/bin/env python3
"""Reads the address headers of a message as a mail reader does.

address_readback.py MESSAGE EXPECTED

MESSAGE is parsed with email.policy.strict; EXPECTED (UTF-8) holds one line
per address, "HEADER<TAB>display name<TAB>address", in header order. Each
header named in EXPECTED must be there once, without defects, and its
addresses (email.headerregistry: display_name and addr_spec) must be those
lines, in order. Prints "ok", or a "FAIL: ..." line per fault (exit 1).
"""
import email.policy
import sys
from email.parser import BytesParser


def main():
    with open(sys.argv[1], "rb") as f:
        message = BytesParser(policy=email.policy.strict).parse(f)
    expected = {}
    with open(sys.argv[2], encoding="utf-8") as f:
        for line in f.read().split("\n"):
            if line:
                header, name, address = line.split("\t")
                expected.setdefault(header, []).append((name, address))
    faults = []
    for header, addresses in expected.items():
        values = message.get_all(header) or []
        if len(values) != 1:
            faults.append("%d %s headers" % (len(values), header))
            continue
        value = values[0]
        if value.defects:
            faults.append("%s: defects %r" % (header, value.defects))
        found = [(a.display_name, a.addr_spec) for a in value.addresses]
        if found != addresses:
            raw = [v for n, v in message.raw_items() if n.lower() == header.lower()]
            faults.append("%s reads %r, not %r (written %r)" % (header, found, addresses, raw))
    for fault in faults:
        print("FAIL: " + fault)
    if not faults:
        print("ok")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
