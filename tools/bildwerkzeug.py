#!/usr/bin/env python3
"""Host tool of the firmware build.

  seal IN.bin OUT.bin     pad the boot block to 252 bytes and append its CRC-32/MPEG-2
  uf2 IN.bin OUT.uf2      write a UF2 file for drag-and-drop flashing (RP2040 family)
  unuf2 IN.uf2 OUT.bin    decode a UF2 file back into a flat image
  check-vectors IN.bin    check the vector table of a flat image at 0x10000100
  selftest                check the CRC routine against its published check value

Every command checks the CRC routine first, so a broken build tool cannot seal
a boot block the boot ROM would refuse.
"""
import struct
import sys

FLASH_BASE = 0x10000000
BOOT2_CODE = 252
UF2_MAGIC0, UF2_MAGIC1, UF2_MAGIC_END = 0x0A324655, 0x9E5D5157, 0x0AB16F30
UF2_FLAG_FAMILY = 0x00002000
RP2040_FAMILY = 0xE48BFF56
UF2_PAYLOAD = 256
VECTORS = 42
VECTOR_OFFSET = 0x100
SRAM_END = 0x20042000
SRAM_BASE = 0x20000000
SRAM_VARIABLES_END = 0x20041C00  # the stack block above holds no code


def crc32_mpeg2(data: bytes) -> int:
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else (crc << 1)
            crc &= 0xFFFFFFFF
    return crc


def selftest() -> None:
    got = crc32_mpeg2(b"123456789")
    if got != 0x0376E6E7:
        raise SystemExit(f"CRC-32/MPEG-2 self-test failed: 0x{got:08X} instead of 0x0376E6E7")


def seal(code: bytes) -> bytes:
    if len(code) > BOOT2_CODE:
        raise SystemExit(f"boot block is {len(code)} bytes, at most {BOOT2_CODE} fit")
    body = code + bytes(BOOT2_CODE - len(code))
    return body + struct.pack("<I", crc32_mpeg2(body))


def to_uf2(image: bytes, base: int = FLASH_BASE) -> bytes:
    blocks = [image[i:i + UF2_PAYLOAD] for i in range(0, len(image), UF2_PAYLOAD)]
    out = bytearray()
    for number, chunk in enumerate(blocks):
        chunk = chunk + bytes(UF2_PAYLOAD - len(chunk))
        data = chunk + bytes(476 - len(chunk))
        out += struct.pack("<8I", UF2_MAGIC0, UF2_MAGIC1, UF2_FLAG_FAMILY, base + number * UF2_PAYLOAD,
                           UF2_PAYLOAD, number, len(blocks), RP2040_FAMILY)
        out += data + struct.pack("<I", UF2_MAGIC_END)
    return bytes(out)


def from_uf2(uf2: bytes, base: int = FLASH_BASE) -> bytes:
    if len(uf2) % 512:
        raise SystemExit("UF2 length is not a multiple of 512")
    image = bytearray()
    for offset in range(0, len(uf2), 512):
        block = uf2[offset:offset + 512]
        m0, m1, flags, addr, size, number, total, family = struct.unpack("<8I", block[:32])
        (m_end,) = struct.unpack("<I", block[508:])
        if (m0, m1, m_end) != (UF2_MAGIC0, UF2_MAGIC1, UF2_MAGIC_END):
            raise SystemExit(f"block {offset // 512}: bad magic")
        if not flags & UF2_FLAG_FAMILY or family != RP2040_FAMILY:
            raise SystemExit(f"block {offset // 512}: not an RP2040 block")
        end = addr - base + size
        if len(image) < end:
            image += bytes(end - len(image))
        image[addr - base:end] = block[32:32 + size]
    return bytes(image)


def check_vectors(image: bytes) -> None:
    table = struct.unpack_from(f"<{VECTORS}I", image, VECTOR_OFFSET)
    errors = []
    if table[0] != SRAM_END:
        errors.append(f"entry 0 is 0x{table[0]:08X}, not the stack top 0x{SRAM_END:08X}")
    reserved = {4, 5, 6, 7, 8, 9, 10, 13}
    handlers = {}
    for index, entry in enumerate(table[1:], start=1):
        if index in reserved:
            if entry != 0:
                errors.append(f"reserved entry {index} is not 0")
            continue
        if not entry & 1:
            errors.append(f"entry {index} (0x{entry:08X}) lacks the Thumb bit")
        in_code = FLASH_BASE + 0x1A8 <= entry < FLASH_BASE + len(image)
        in_ram = SRAM_BASE <= entry < SRAM_VARIABLES_END  # handlers run from RAM
        if not (in_code or in_ram):
            errors.append(f"entry {index} (0x{entry:08X}) points outside the code")
        handlers.setdefault(entry, []).append(index)
    shared = [idx for idx in handlers.values() if len(idx) > 1]
    if shared:
        errors.append(f"entries share one handler: {shared}")
    if errors:
        raise SystemExit("vector table: " + "; ".join(errors))


def main(argv) -> int:
    selftest()
    if len(argv) < 2:
        print(__doc__)
        return 2
    cmd, args = argv[1], argv[2:]
    if cmd == "selftest":
        print("CRC-32/MPEG-2 of \"123456789\" = 0x0376E6E7: ok")
    elif cmd == "seal":
        open(args[1], "wb").write(seal(open(args[0], "rb").read()))
    elif cmd == "uf2":
        image = open(args[0], "rb").read()
        uf2 = to_uf2(image)
        # the last block is padded with zeros to a full 256-byte payload
        if from_uf2(uf2).rstrip(b"\0") != image.rstrip(b"\0"):
            raise SystemExit("UF2 does not decode back to the image")
        open(args[1], "wb").write(uf2)
    elif cmd == "unuf2":
        open(args[1], "wb").write(from_uf2(open(args[0], "rb").read()))
    elif cmd == "check-vectors":
        check_vectors(open(args[0], "rb").read())
        print("vector table: 42 entries, Thumb handlers, distinct default handlers")
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
