"""Checks RFC 822 date texts against Python's reading of them and the
time zone database.

Each line of the input file is "EPOCH ZONE TEXT": TEXT must parse with
email.utils.parsedate_to_datetime to the instant EPOCH (whole seconds) at
the offset that zoneinfo gives ZONE for that instant, and must be written
as RFC 5322 writes it: "Ddd, DD Mmm YYYY HH:MM:SS +HHMM" with the day of
the month padded with a blank. Prints "ok", or one "FAIL" line per fault.
"""
import email.utils
import sys
from datetime import datetime, timezone
from zoneinfo import ZoneInfo

DAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def expected(epoch, zone):
    local = datetime.fromtimestamp(epoch, tz=timezone.utc).astimezone(ZoneInfo(zone))
    offset = int(local.utcoffset().total_seconds()) // 60
    sign = "-" if offset < 0 else "+"
    return "%s, %2d %s %4d %02d:%02d:%02d %s%02d%02d" % (
        DAYS[local.weekday()], local.day, MONTHS[local.month - 1], local.year, local.hour, local.minute,
        local.second, sign, abs(offset) // 60, abs(offset) % 60), local.utcoffset()


def main():
    faults = []
    with open(sys.argv[1], encoding="ascii") as f:
        for line in f:
            epoch, zone, text = line.rstrip("\n").split(" ", 2)
            epoch = int(epoch)
            want, offset = expected(epoch, zone)
            if text != want:
                faults.append("FAIL %s %d: %r != %r" % (zone, epoch, text, want))
            try:
                when = email.utils.parsedate_to_datetime(text)
            except (TypeError, ValueError) as e:
                faults.append("FAIL %s %d: %r does not parse: %s" % (zone, epoch, text, e))
                continue
            if when.tzinfo is None or int(when.timestamp()) != epoch or when.utcoffset() != offset:
                faults.append("FAIL %s %d: %r reads as %s" % (zone, epoch, text, when.isoformat()))
    print("\n".join(faults) if faults else "ok")


main()
