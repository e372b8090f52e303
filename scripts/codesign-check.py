#!/usr/bin/env python3
"""Checks the code signature of a thin 64-bit Mach-O file the way the kernel
of an Apple silicon Mac checks each page it maps: the CodeDirectory's hash of
every page up to its code limit must match the file. Prints the signature's
identifier and page count; exits 1 on a missing or broken signature.
  usage: scripts/codesign-check.py FILE"""
import hashlib
import struct
import sys

LC_CODE_SIGNATURE = 0x1D
CSMAGIC_EMBEDDED_SIGNATURE = 0xFADE0CC0
CSMAGIC_CODEDIRECTORY = 0xFADE0C02
HASHES = {1: hashlib.sha1, 2: hashlib.sha256}


def fail(why):
    print(f"{sys.argv[1]}: {why}")
    sys.exit(1)


def main():
    data = open(sys.argv[1], "rb").read()
    magic, _, _, _, ncmds, _, _, _ = struct.unpack_from("<8I", data, 0)
    if magic != 0xFEEDFACF:
        fail("not a thin 64-bit Mach-O file")
    off, sig = 32, None
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<2I", data, off)
        if cmd == LC_CODE_SIGNATURE:
            sig = struct.unpack_from("<2I", data, off + 8)
        off += size
    if sig is None:
        fail("no code signature")
    base = sig[0]
    magic, _, count = struct.unpack_from(">3I", data, base)
    if magic != CSMAGIC_EMBEDDED_SIGNATURE:
        fail("no embedded signature where the load command points")
    for i in range(count):
        _, blob = struct.unpack_from(">2I", data, base + 12 + 8 * i)
        cd = base + blob
        if struct.unpack_from(">I", data, cd)[0] == CSMAGIC_CODEDIRECTORY:
            break
    else:
        fail("no CodeDirectory")
    (_, _, _, _, hash_off, ident_off, _, n_code, code_limit, hash_size, hash_type, _,
     page_log2) = struct.unpack_from(">9I4B", data, cd)
    if hash_type not in HASHES or page_log2 == 0:
        fail(f"hash type {hash_type}, page size 2^{page_log2}: not checked here")
    page = 1 << page_log2
    if n_code != (code_limit + page - 1) // page or code_limit > base:
        fail(f"{n_code} page hashes for a code limit of {code_limit}")
    for i in range(n_code):
        want = data[cd + hash_off + i * hash_size:cd + hash_off + (i + 1) * hash_size]
        got = HASHES[hash_type](data[i * page:min((i + 1) * page, code_limit)]).digest()
        if got[:hash_size] != want:
            fail(f"page {i} does not match its hash: the file changed after signing")
    ident = data[cd + ident_off:data.index(b"\0", cd + ident_off)].decode()
    print(f"signed as {ident}, {n_code} pages hashed")


main()
