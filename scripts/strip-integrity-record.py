#!/usr/bin/env python3
"""Writes a copy of an installer without its integrity record, as installers were written before
it existed: the record's block (47 bytes after the main header of the first volume) is taken out;
block positions are relative, so the rest reads as before.

    scripts/strip-integrity-record.py IN OUT
"""
import sys

data = open(sys.argv[1], 'rb').read()
# The record: a service block (type 0x7A) of 47 bytes named "SUM", the name 32 bytes in.
at, i = None, data.find(b'SUM', 32)
while i >= 0 and at is None:
    if data[i - 30] == 0x7A and data[i - 27] == 47:
        at = i - 32
    i = data.find(b'SUM', i + 1)
if at is None:
    sys.exit('no integrity record in ' + sys.argv[1])
open(sys.argv[2], 'wb').write(data[:at] + data[at + 47:])
