M = (1 << 64) - 1
def rotl(x, b): return ((x << b) | (x >> (64 - b))) & M
def sipround(v):
    v0, v1, v2, v3 = v
    v0 = (v0 + v1) & M; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32)
    v2 = (v2 + v3) & M; v3 = rotl(v3, 16); v3 ^= v2
    v0 = (v0 + v3) & M; v3 = rotl(v3, 21); v3 ^= v0
    v2 = (v2 + v1) & M; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32)
    return [v0, v1, v2, v3]
def siphash(c, d, k0, k1, msg, outlen):
    v = [0x736f6d6570736575 ^ k0, 0x646f72616e646f6d ^ k1, 0x6c7967656e657261 ^ k0, 0x7465646279746573 ^ k1]
    if outlen == 16: v[1] ^= 0xee
    n = len(msg) - len(msg) % 8
    for i in range(0, n, 8):
        m = int.from_bytes(msg[i:i+8], 'little')
        v[3] ^= m
        for _ in range(c): v = sipround(v)
        v[0] ^= m
    b = (len(msg) & 0xff) << 56 | int.from_bytes(msg[n:], 'little')
    v[3] ^= b
    for _ in range(c): v = sipround(v)
    v[0] ^= b
    v[2] ^= 0xee if outlen == 16 else 0xff
    for _ in range(d): v = sipround(v)
    h1 = v[0] ^ v[1] ^ v[2] ^ v[3]
    if outlen == 8: return h1
    v[1] ^= 0xdd
    for _ in range(d): v = sipround(v)
    return h1, v[0] ^ v[1] ^ v[2] ^ v[3]

# Published SipHash-2-4 vectors (key 00..0f, empty message).
k0 = int.from_bytes(bytes(range(8)), 'little'); k1 = int.from_bytes(bytes(range(8, 16)), 'little')
assert siphash(2, 4, k0, k1, b'', 8) == 0x726fdb47dd0e0e31
h1, h2 = siphash(2, 4, k0, k1, b'', 16)
assert h1.to_bytes(8, 'little') + h2.to_bytes(8, 'little') == bytes.fromhex('a3817f04ba25a8e66df67214c7550293')
# CPython's own str/bytes hash is SipHash-1-3 (64-bit) keyed with zeros under PYTHONHASHSEED=0.
import os, subprocess
for msg in [b'a', b'abc', b'abcdefgh', b'0123456789abcdefXYZ']:
    out = subprocess.run(['python3', '-c', 'import sys; print(hash(bytes.fromhex(sys.argv[1])))', msg.hex()],
                         env={**os.environ, 'PYTHONHASHSEED': '0'}, capture_output=True, text=True).stdout
    want = int(out) & M
    assert siphash(1, 3, 0, 0, msg, 8) == want, msg
print("reference checks ok")
for key, msg in [(0, b''), (0, b'/index.html'), (0x0123456789abcdef, b''), (0x0123456789abcdef, b'a'),
                 (0x0123456789abcdef, b'/index.html'), (0x0123456789abcdef, b'abcdefgh'),
                 (0x0123456789abcdef, b'/assets/index-YYLBMLe1.js'), (0xffffffffffffffff, bytes(range(64)))]:
    h1, h2 = siphash(1, 3, 0, key, msg, 16)
    print(f'{{0x{key:016x}ULL, "{msg.hex()}", 0x{h1:016x}ULL, 0x{h2:016x}ULL}},')
