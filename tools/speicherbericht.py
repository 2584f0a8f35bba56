#!/usr/bin/env python3
"""Static figures of a firmware build: flash and RAM use, the largest
symbols, and the deepest call path by the compiler's stack-usage data.

  speicherbericht.py BUILD_DIR [ELF]
  speicherbericht.py --kurz BUILD_DIR [ELF]    two lines, printed after each build

Uses the .ci call-graph files that -fcallgraph-info=su writes next to each
object. Library functions (C library, soft-float, division helpers) come
without stack data; a path through them is marked with '+lib'.
"""
import glob
import os
import re
import subprocess
import sys

FLASH = (0x10000000, 0x10200000)
RAM = (0x20000000, 0x20041C00)
STACK_BLOCK = (0x20041C00, 0x20042000)


def nm(elf):
    out = subprocess.run(["arm-none-eabi-nm", "-S", "-C", "--size-sort", elf], check=True,
                         capture_output=True, text=True).stdout
    symbols = []
    for line in out.splitlines():
        parts = line.split(None, 3)
        if len(parts) == 4:
            addr, size, kind, name = parts
            symbols.append((int(addr, 16), int(size, 16), kind, name))
    return symbols


def sections(elf):
    out = subprocess.run(["arm-none-eabi-readelf", "-S", "-W", elf], check=True, capture_output=True,
                         text=True).stdout
    result = {}
    for m in re.finditer(r"\]\s+(\S+)\s+\S+\s+([0-9a-f]{8})\s+[0-9a-f]+\s+([0-9a-f]+)\s+\S+\s+(\S*)", out):
        name, addr, size, flags = m.group(1), int(m.group(2), 16), int(m.group(3), 16), m.group(4)
        result[name] = (addr, size, flags)
    return result


def call_graph(build_dir, elf):
    # only the objects linked into this image: the build directory also holds
    # test images with a main of their own
    stem = os.path.splitext(os.path.basename(elf))[0]
    own = os.path.join(build_dir, "CMakeFiles", stem + ".dir")
    top = own if os.path.isdir(own) else build_dir
    nodes, edges = {}, {}
    for path in glob.glob(os.path.join(top, "**", "*.ci"), recursive=True):
        text = open(path, encoding="utf-8", errors="replace").read()
        for m in re.finditer(r'node: \{ title: "([^"]+)" label: "([^"]*)"', text):
            title, label = m.group(1), m.group(2)
            su = re.search(r"(\d+) bytes \((static|dynamic[^)]*)\)", label)
            pretty = label.split("\\n")[0]
            if su:
                nodes[title] = (int(su.group(1)), pretty)
            else:
                nodes.setdefault(title, (None, pretty))
        for m in re.finditer(r'edge: \{ sourcename: "([^"]+)" targetname: "([^"]+)"', text):
            edges.setdefault(m.group(1), set()).add(m.group(2))
    return nodes, edges


def deepest(title, nodes, edges, seen=()):
    own, _ = nodes.get(title, (None, title))
    if title in seen:
        return (0, [title + " (recursion)"], True)
    best = (0, [], False)
    for callee in edges.get(title, ()):
        depth = deepest(callee, nodes, edges, seen + (title,))
        if depth[0] > best[0] or (depth[0] == best[0] and not best[1]):
            best = depth
    lib = own is None or best[2]
    return ((own or 0) + best[0], [title] + best[1], lib)


def short(nodes, title):
    """Function name without return type and parameters."""
    label = nodes.get(title, (None, title))[1].split("(")[0]
    return label.split()[-1] if label.split() else title


def main(argv):
    kurz = len(argv) > 1 and argv[1] == "--kurz"
    if kurz:
        argv = argv[:1] + argv[2:]
    build_dir = argv[1]
    elf = argv[2] if len(argv) > 2 else os.path.join(build_dir, "frequenzzaehler.elf")
    secs = sections(elf)
    flash = sum(size for name, (addr, size, flags) in secs.items()
                if FLASH[0] <= addr < FLASH[1] and "A" in flags)
    data = secs.get(".data", (0, 0, ""))[1]
    flash += data  # initial values of the variables are stored in flash too
    ram = sum(size for name, (addr, size, flags) in secs.items()
              if RAM[0] <= addr < RAM[1] and "A" in flags)
    if kurz:
        nodes, edges = call_graph(build_dir, elf)
        depth = deepest("starte_firmware" if "starte_firmware" in nodes else "main", nodes, edges)[0]
        stack = STACK_BLOCK[1] - STACK_BLOCK[0]
        print(f"memory: flash {flash} bytes ({flash / 1024:.1f} KB of 2 MB), static RAM {ram} bytes, "
              f"stack block {stack} bytes")
        print(f"stack: deepest path of our own code {depth} bytes, library calls not counted "
              f"(static figure; scripts/measure.sh measures the high-water)")
        return
    print(f"flash used: {flash} bytes ({flash / 1024:.1f} KB)")
    print(f"static RAM: {ram} bytes (variables; the 1024-byte stack block apart)")
    symbols = nm(elf)
    ram_code = sum(size for addr, size, kind, name in symbols if RAM[0] <= addr < RAM[1] and kind in "Tt")
    vektoren = secs.get(".ram_vektoren", (0, 0, ""))[1]
    print(f"  of it: {ram_code} bytes of code run from RAM (handlers and flash writing), "
          f"{vektoren} bytes of RAM vector table (used while the flash is written)")
    print("largest symbols in flash:")
    for addr, size, kind, name in sorted((s for s in symbols if FLASH[0] <= s[0] < FLASH[1]),
                                         key=lambda s: -s[1])[:12]:
        print(f"  {size:6d}  {name}")
    print("largest symbols in RAM:")
    for addr, size, kind, name in sorted((s for s in symbols if RAM[0] <= s[0] < RAM[1]),
                                         key=lambda s: -s[1])[:8]:
        print(f"  {size:6d}  {name}")

    nodes, edges = call_graph(build_dir, elf)
    roots = [t for t in nodes if t in ("main", "TIMER_IRQ_0_IRQHandler", "PWM_IRQ_WRAP_IRQHandler",
                                       "DMA_IRQ_0_IRQHandler", "reset_handler", "starte_firmware")]
    print("static stack use, deepest path from each entry (-fstack-usage, own code):")
    for root in sorted(roots):
        depth, path, lib = deepest(root, nodes, edges)
        names = " > ".join(f"{short(nodes, p)} {nodes.get(p, (0, ''))[0] or 0}" for p in path)
        libs = sorted({short(nodes, c) for p in path for c in edges.get(p, ()) if nodes.get(c, (None,))[0] is None})
        print(f"  {root}: {depth} bytes{' +lib' if lib else ''}: {names}")
        if libs:
            print(f"    library calls on this path, not counted: {', '.join(libs)}")


if __name__ == "__main__":
    main(sys.argv)
