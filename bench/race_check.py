#!/usr/bin/env python3
"""A run of the launcher that hands one file to a gvim busy with its own
client's hand-over: whether the file reaches gvim, and what the run said.

    python3 bench/race_check.py OUT.json [--rounds 60] [--workers 2] [--exe EXE]
                                [--versions 9.0] [--delays 60,70,80,90,100]

Each round, in a Wine environment of its own (prefix, display, wineserver
and openbox, as the Wine tests' workers have): gvim (64-bit, of the
round's version) is started by a run of the launcher and holds one file;
then gvim's own client `gvim.exe --remote-tab-silent` with 8 new files is
started, and a delay later (the round's, taken in turn from `--delays`, in
ms between the two starts from Python) the launcher (build/win32/Lumbra.exe,
debug=1) with one new file. Once both have ended, gvim itself is asked what
it holds, for up to 25 s more until it holds all 9 files: a hand-over that
waits in gvim has had its time.

Per round: whether the launcher's file is held (and whether only after
the run had ended and the first read of gvim had missed it), the run's exit
code, its log lines for a hand-over made again (再送:), one that waits in
gvim (処理待ち:), files not delivered (未着), a hand-over that gvim never
answered about (受け渡し未確認) and one it refused (受け渡し拒否), and how
many of the client's files are lost. A round whose run ended with 0
while gvim never holds its file is the fault looked for: a false exit
code. The client's own losses are gvim's (9.0 drops keys that come while
it carries out others), not the launcher's.

The rounds are shared out among `--workers` environments side by side (two
at most where others share the machine). `--exe` runs another Lumbra.exe
(a build with more log lines, say). Builds nothing: build first (cmake
--build --preset win32 and win64, for the test helpers; tools/build_gvim.sh
for the gvims). Uses its own Wine roots under build/bench/race, one per
worker and set of versions, so that a run for 9.0 and one for 9.2 can go
side by side. Writes every round, its log included, to OUT.json, then
prints the table per gvim and delay.
"""
import argparse
import json
import os
import subprocess
import sys
import threading
import time
import traceback
from pathlib import Path

# The delivery bench's round (a case's name and its cleanups), imported
# before this bench names its own root, which then holds.
from delivery_bench import Round

REPO = Path(__file__).resolve().parent.parent
ROOTS = REPO / "build" / "bench" / "race"
# Each environment has a root of its own, set before the harness is
# imported (it reads it then); a clone of the Wine tests' template prefix
# when run.py has made one.
os.environ["LUMBRA_WINE_ROOT"] = str(ROOTS / ("worker-" + os.environ.get("LUMBRA_RACE_WORKER",
                                                                         "main")))
if (REPO / "build" / "wine" / "template").is_dir():
    os.environ.setdefault("LUMBRA_WINE_TEMPLATE", str(REPO / "build" / "wine" / "template"))
sys.path.insert(0, str(REPO / "tests" / "wine"))

CLIENT_FILES = 8
LATE_S = 25  # how long gvim is given after both have ended
MARKS = {"again": "再送:", "waiting": "処理待ち:", "not_arrived": "未着",
         "unconfirmed": "受け渡し未確認", "refused": "受け渡し拒否"}


def one_round(harness, version, number, delay_ms):
    import delivery_scenarios as scenarios

    round_ = Round("race-%s-%d" % (version, number), version)
    row = {"version": version, "round": number, "delay_ms": delay_ms}
    try:
        case = harness.new_case(round_)
        case.install_gvim(64, version)
        case.configure(editor=harness.gvim_paths(version)[64].encode("cp932"),
                       extra=b"debug=1\r\n")
        scenarios.warm_up(case, version)
        case.log.unlink(missing_ok=True)
        client_files = scenarios.files(case, "client", CLIENT_FILES)
        [mine] = scenarios.files(case, "mine", 1)
        client = harness._gvim_client(version)
        outcome = {}

        def client_run():
            outcome["client"] = harness.run_wine(
                [client, "--remote-tab-silent"] + [case.win_wide(p) for p in client_files],
                timeout=60)[0]

        thread = threading.Thread(target=client_run)
        started = time.monotonic()
        thread.start()
        time.sleep(max(0.0, delay_ms / 1000 - (time.monotonic() - started)))
        run = harness.run_launcher(case, scenarios.quoted(case, mine), timeout=60)
        # From the client's start to the run's end.
        row["run_s"] = round(time.monotonic() - started, 2)
        thread.join()
        row["exit"] = run.exit_code
        row["client_exit"] = outcome.get("client")
        log = case.read(case.log).decode("cp932", "replace") if case.log.exists() else ""
        row["log"] = log
        for key, mark in MARKS.items():
            row[key] = sum(mark in line for line in log.splitlines())
        names = [case.win_wide(p) for p in client_files]
        name = case.win_wide(mine)
        first = scenarios.held(version, [], timeout=0).get("GVIM", [])
        held = scenarios.held(version, names + [name], timeout=LATE_S)
        buffers = [b for buffers in held.values() for b in buffers]
        row["held"] = name in buffers
        row["held_late"] = row["held"] and name not in first
        row["twice"] = buffers.count(name) > 1
        row["client_lost"] = sum(n not in buffers for n in names)
        row["editors"] = len(held)
    except Exception:
        row["error"] = traceback.format_exc()
    finally:
        try:
            round_.cleanup()
        except Exception:
            row.setdefault("error", traceback.format_exc())
    return row


def worker_main():
    import harness
    import wine_setup

    task = json.loads(sys.stdin.read())
    if task["exe"]:
        harness.LUMBRA_EXE = Path(task["exe"])
    harness.build_gvim()
    env = harness.environment()
    manager = wine_setup.start_window_manager(env.session.display)
    rows = []
    try:
        for version, number, delay_ms in task["jobs"]:
            row = one_round(harness, version, number, delay_ms)
            rows.append(row)
            print("%s %d (%d ms): %s" % (version, number, delay_ms,
                                         "error" if "error" in row else
                                         {k: v for k, v in row.items() if k != "log"}),
                  file=sys.stderr, flush=True)
    finally:
        wine_setup.stop_window_manager(manager)
        harness.stop()
    json.dump(rows, sys.stdout)


def summary(rows):
    """Per gvim and delay (and all delays): the counts of the table."""
    table = {}
    for row in rows:
        for key in ((row["version"], row["delay_ms"]), (row["version"], "all")):
            cell = table.setdefault(key, dict.fromkeys(
                ("rounds", "errors", "held", "held_late", "not_held", "false_exit_0", "exit_not_0")
                + tuple(MARKS) + ("twice", "client_lost_rounds", "client_lost"), 0))
            cell["rounds"] += 1
            if "error" in row:
                cell["errors"] += 1
                continue
            cell["held"] += row["held"]
            cell["held_late"] += row["held_late"]
            cell["not_held"] += not row["held"]
            cell["false_exit_0"] += row["exit"] == 0 and not row["held"]
            cell["exit_not_0"] += row["exit"] != 0
            for mark in MARKS:
                cell[mark] += row[mark] > 0
            cell["twice"] += row["twice"]
            cell["client_lost_rounds"] += row["client_lost"] > 0
            cell["client_lost"] += row["client_lost"]
    return table


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out", type=Path)
    parser.add_argument("--rounds", type=int, default=60)
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--versions", default="9.0")
    parser.add_argument("--delays", default="60,70,80,90,100")
    parser.add_argument("--exe", help="another Lumbra.exe than build/win32's")
    args = parser.parse_args()
    delays = [int(d) for d in args.delays.split(",")]
    jobs = [(version, n, delays[n % len(delays)]) for version in args.versions.split(",")
            for n in range(args.rounds)]
    began = time.monotonic()
    processes = []
    for w in range(args.workers):
        # Runs for other gvims go side by side, each in roots of its own.
        env = dict(os.environ, LUMBRA_RACE_WORKER="%s-%d" % (args.versions.replace(",", "+"), w))
        env.pop("LUMBRA_WINE_ROOT")
        process = subprocess.Popen([sys.executable, __file__, "--worker"], env=env,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        process.stdin.write(json.dumps({"jobs": jobs[w::args.workers], "exe": args.exe}))
        process.stdin.close()
        processes.append(process)
    rows = []
    for process in processes:
        output = process.stdout.read()
        process.wait()
        rows += json.loads(output) if output.strip() else []
    args.out.write_text(json.dumps({"rows": rows, "seconds": round(time.monotonic() - began)},
                                   ensure_ascii=False, indent=1))
    table = summary(rows)
    columns = list(next(iter(table.values()))) if table else []
    print("| gvim | delay | " + " | ".join(columns) + " |")
    print("|---" * (len(columns) + 2) + "|")
    for (version, delay), cell in sorted(table.items(), key=lambda kv: (kv[0][0], str(kv[0][1]))):
        print("| %s | %s | %s |" % (version, delay, " | ".join(str(cell[c]) for c in columns)))
    print("%d rounds in %d s" % (len(rows), time.monotonic() - began))


if __name__ == "__main__":
    if sys.argv[1:] == ["--worker"]:
        worker_main()
    else:
        main()
