"""Runs the benchmarks and prints each figure as a ratio to its reference."""
import json, os, platform, shutil, statistics, subprocess, sys, tempfile, time

build, clock_seconds = sys.argv[1], float(sys.argv[2])
quiet = {"stderr": subprocess.DEVNULL}


def frames():
    out = subprocess.run([f"{build}/bench/bench_frames", "--benchmark_format=json",
                          "--benchmark_min_time=1", "--benchmark_repetitions=3",
                          "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    runs = json.loads(out)["benchmarks"]
    return {b["run_name"]: b["real_time"] for b in runs if b["aggregate_name"] == "median"}


def startup(kind):
    # The game runs in a fresh copy of the data directory, as a player's would.
    play = tempfile.mkdtemp()
    shutil.copytree(f"{build}/data", f"{play}/data")
    start = time.time_ns()
    out = subprocess.run([f"{build}/bench/bench_startup", kind], check=True, cwd=f"{play}/data",
                         capture_output=True, text=True).stdout
    shutil.rmtree(play)
    values = dict(line.split() for line in out.splitlines())
    values["ms"] = (int(values["first_frame_ns"]) - start) / 1e6
    return values


def clock():
    out = subprocess.run([f"{build}/bench/bench_startup", "clock", str(clock_seconds)],
                         check=True, capture_output=True, text=True).stdout
    return dict(line.split() for line in out.splitlines())


f = frames()
game = [startup("game") for _ in range(5)]
minimal = [startup("minimal") for _ in range(5)]
c = clock()
size_kb = lambda name: os.path.getsize(f"{build}/data/{name}") / 1024

bare = f["BM_BareFrame"]
rows = []
for name, what in [("BM_BoardFrame", "board frame, busy board"), ("BM_MenuFrame", "menu frame"),
                   ("BM_EntriesFrame", "entry-coin frame"), ("BM_GameOverFrame", "game-over frame"),
                   ("BM_FinishedFrame", "finished frame")]:
    rows.append((what, f[name] / bare, 1.3, f"{f[name] / 1e6:.2f} ms vs bare frame {bare / 1e6:.2f} ms"))
ref = f["BM_TextReference"]
rows.append(("text line at size 70", f["BM_TextLine"] / ref, 1.5,
             f"{f['BM_TextLine'] / 1e3:.1f} µs vs cached glyphs drawn directly {ref / 1e3:.1f} µs"))
rows.append(("same, after three size changes", f["BM_TextLineAfterSizeChanges"] / f["BM_TextLine"], 1.05,
             "against the line without them"))
g_ms = statistics.median(v["ms"] for v in game)
m_ms = statistics.median(v["ms"] for v in minimal)
rows.append(("start-up to first menu frame", g_ms / m_ms, 1.5,
             f"{g_ms:.0f} ms vs minimal Allegro program {m_ms:.0f} ms; asset file loaded "
             f"{game[0]['datafile_loads']} time(s)"))
g_kb = max(int(v["peak_kb"]) for v in game)
m_kb = max(int(v["peak_kb"]) for v in minimal)
budget = m_kb + size_kb("mrv_main.dat") + size_kb("patches.dat") + 8 * 1024
rows.append(("peak memory of a whole game", g_kb / budget, 1.0,
             f"{g_kb / 1024:.1f} MB vs budget {budget / 1024:.1f} MB (minimal {m_kb / 1024:.1f} MB "
             f"+ asset file + patch set + 8 MB)"))
tps = float(c["ticks_per_second"])
rows.append(("clock rate", tps / 60, 1.002, f"{tps:.3f} ticks/s over {clock_seconds:.0f} s (goal 60 ± 0.2 %)"))
rows.append(("ticks after a 200 ms stall", int(c["ticks_after_stall"]) / 12, 1.0,
             f"{c['ticks_after_stall']} pending (12 expected)"))

cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
print(f"Measured on {cpu}, {os.cpu_count()} cores, {platform.system()} {platform.release()}, under Xvfb.\n")
print("| figure | ratio | goal | measured |")
print("|---|---|---|---|")
for what, ratio, goal, detail in rows:
    ok = ratio <= goal if "clock" not in what and "stall" not in what else abs(ratio - 1) <= goal - 1 or ratio == 1
    print(f"| {what} | {ratio:.3f} | ≤ {goal} | {detail}{'' if ok else ' — **goal not met**'} |")
