#!/usr/bin/env python3
"""Writes the benchmark table (Markdown) from the measurements of one run.

    python3 bench/report.py TEXT.json WINE.json OUT.md COMMAND
"""
import json
import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
LUMBRA = REPO / "build/win32/Lumbra.exe"
FLOOR = REPO / "build/bench-win32/bench/win/launch_floor.exe"


def imports(exe):
    out = subprocess.run(["i686-w64-mingw32-objdump", "-p", str(exe)], capture_output=True,
                         text=True, check=True).stdout
    return [line.split(":", 1)[1].strip() for line in out.splitlines() if "DLL Name:" in line]


def text_rows(text):
    rows = {}
    for b in text["benchmarks"]:
        name = b["name"]
        if b.get("aggregate_name") or name.endswith(("_BigO", "_RMS")):
            continue
        base, _, n = name.partition("/")
        rows.setdefault(base, []).append((n, b["real_time"], b["time_unit"]))
    fits = {b["name"][:-5]: b for b in text["benchmarks"] if b["name"].endswith("_BigO")}
    rms = {b["name"][:-4]: b for b in text["benchmarks"] if b["name"].endswith("_RMS")}
    return rows, fits, rms


def fmt_time(value, unit):
    ns = value * {"ns": 1, "us": 1e3, "ms": 1e6}[unit]
    return f"{ns / 1e3:.1f} µs" if ns >= 1000 else f"{ns:.0f} ns"


def main():
    text = json.loads(Path(sys.argv[1]).read_text())
    wine = json.loads(Path(sys.argv[2]).read_text())
    out = Path(sys.argv[3])
    command = sys.argv[4]
    lines = [f"Made by `{command}`.", ""]

    rows, fits, rms = text_rows(text)
    lines += ["## Text work (Linux, Google Benchmark, Release build)", "",
              "| routine | input size | time |", "|---|---|---|"]
    for base, items in rows.items():
        for n, value, unit in items:
            lines.append(f"| {base} | {n or '32,767-byte command line'} | {fmt_time(value, unit)} |")
        if base in fits:
            f = fits[base]
            lines.append(f"| {base} | fitted | {f['real_coefficient']:.2f} ns × {f['big_o']}, "
                         f"RMS error {100 * rms[base]['rms']:.0f} % |")
    lines.append("")

    launch = wine["launch"]
    med = launch["median_s"]
    lines += ["## Launch overhead under Wine (one file argument, usable configured path)", "",
              f"{launch['runs']} runs of each, interleaved, warm wineserver; wall time of the "
              "whole Wine process.", "",
              "| program | median | quartiles | peak resident memory (median) |",
              "|---|---|---|---|"]
    for name, value in med.items():
        q = launch["quartiles_s"][name]
        lines.append(f"| {name} | {1000 * value:.1f} ms | {1000 * q[0]:.1f}–{1000 * q[2]:.1f} ms"
                     f" | {launch['peak_kib'][name] / 1024:.1f} MiB |")
    low, high = launch["ratio_95"]
    lines += ["", f"Ratio of medians: **{launch['ratio']:.3f}** (95 % interval {low:.3f}–"
              f"{high:.3f}); target at most 1.05.", ""]

    lines += scan_lines(wine["scan"]) if "scan" in wine else []
    lines += many_lines(wine.get("many"))
    lines += gather_lines(wine.get("gather"))

    lines += ["## Size", "", "| file | bytes | imports |", "|---|---|---|"]
    for exe in (LUMBRA, FLOOR):
        lines.append(f"| {exe.relative_to(REPO)} | {exe.stat().st_size:,} | "
                     f"{', '.join(imports(exe))} |")
    lines += ["", "Target: Lumbra.exe at most 160 KiB (163,840 bytes), no DLL beyond the system's.", ""]
    out.write_text("\n".join(lines))
    print(out.read_text())


def scan_lines(scan):
    lines = ["## Window scan under Wine (no arguments, an editor main window on the desktop)", "",
             "| windows | Lumbra.exe median | scan_floor.exe median | ratio (95 % interval) |",
             "|---|---|---|---|"]
    wine = {"scan": scan}
    sizes = sorted(wine["scan"], key=int)
    for size in sizes:
        s = wine["scan"][size]
        m = s["median_s"]
        lines.append(f"| {int(size):,} | {1000 * m['Lumbra.exe']:.0f} ms | "
                     f"{1000 * m['scan_floor.exe']:.0f} ms | **{s['ratio']:.3f}** "
                     f"({s['ratio_95'][0]:.3f}–{s['ratio_95'][1]:.3f}) |")
    if len(sizes) >= 2:
        lines += ["", "Time per window (difference of medians between sizes, over the "
                  "windows added):", "", "| between | Lumbra.exe | scan_floor.exe |",
                  "|---|---|---|"]
        for a, b in zip(sizes, sizes[1:]):
            per = {}
            for name in ("Lumbra.exe", "scan_floor.exe"):
                delta = wine["scan"][b]["median_s"][name] - wine["scan"][a]["median_s"][name]
                per[name] = 1e6 * delta / (int(b) - int(a))
            lines.append(f"| {a} and {b} | {per['Lumbra.exe']:.0f} µs | "
                         f"{per['scan_floor.exe']:.0f} µs |")
    lines += ["", "Target: ratio at most 1.10 at every size, linear growth.", ""]
    return lines


def many_lines(many):
    lines = []
    if many:
        lines += [f"## {many['runs_at_once']} runs at once under Wine (a file each, no editor "
                  "running, until one editor holds all)", "",
                  f"{many['rounds']} rounds of each, interleaved; the editor is the stand-in in "
                  "gvim's single-server mode (400 ms start-up).", "",
                  "| program | rounds with one editor | median time | editors per round |",
                  "|---|---|---|---|"]
        for name, counts in many["editors"].items():
            median = many["median_s"].get(name)
            shown = f"{1000 * median:.0f} ms" if median is not None else "-"
            lines.append(f"| {name} | {many['reached'][name]} of {many['rounds']} | {shown} | "
                         f"{', '.join(str(c) for c in counts)} |")
        if "ratio" in many:
            low, high = many["ratio_95"]
            lines += ["", f"Ratio of medians: **{many['ratio']:.3f}** (95 % interval "
                      f"{low:.3f}–{high:.3f}); target at most 1.10.", ""]
        else:
            lines += ["", "No ratio: in some rounds the files ended up in several editors "
                      "(target: one editor, ratio at most 1.10).", ""]
    return lines


def gather_lines(gather):
    if not gather:
        return []
    lines = ["## 15 runs at once against one run holding the 15 files (Wine)", "",
             "Lumbra.exe both ways, until the one editor (the stand-in in gvim's single-server "
             "mode, 400 ms start-up) holds all 15 files; interleaved rounds.", "",
             "| editor | rounds | 15 runs at once | one run, 15 files | ratio (95 % interval) |",
             "|---|---|---|---|---|"]
    for kind in ("cold", "warm"):
        g = gather.get(kind)
        if not g:
            continue
        m = g["median_s"]
        what = "none running" if kind == "cold" else "one running"
        lines.append(f"| {what} | {g['rounds']} | {1000 * m['15 runs at once']:.0f} ms | "
                     f"{1000 * m['one run, 15 files']:.0f} ms | **{g['ratio']:.3f}** "
                     f"({g['ratio_95'][0]:.3f}–{g['ratio_95'][1]:.3f}) |")
    lines += ["", "Target: at most 1.5 each.", ""]
    return lines


if __name__ == "__main__":
    main()
