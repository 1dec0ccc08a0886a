"""Runs the benchmarks and prints each figure as a ratio to its reference."""
import json, os, platform, shutil, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import key_to_sound

build, clock_seconds = os.path.abspath(sys.argv[1]), float(sys.argv[2])

# Every program measured opens the same sound device, one that takes what it
# is given and plays nothing: the figures do not depend on the machine's
# sound server.
alsa = tempfile.mkdtemp()
with open(f"{alsa}/asound.conf", "w") as conf:
    conf.write("pcm.!default { type plug; slave.pcm { type null } }\n")
os.environ["ALSA_CONFIG_PATH"] = f"{alsa}/asound.conf"


def frames():
    """Each figure against its reference fresh, and again after 100 games in the
    same process: medians over repetitions of the ratio and of both costs."""
    out = subprocess.run([f"{build}/bench/bench_frames", "--after-games=100", "--benchmark_format=json",
                          "--benchmark_min_time=0.5", "--benchmark_repetitions=5",
                          "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    decoder, at, runs = json.JSONDecoder(), 0, []
    while out[at:].strip():
        doc, end = decoder.raw_decode(out[at:].lstrip())
        at += len(out[at:]) - len(out[at:].lstrip()) + end
        runs.append({b["run_name"]: b for b in doc["benchmarks"] if b["aggregate_name"] == "median"})
    return runs


def startup(*args):
    # The game runs in a fresh copy of the data directory, as a player's would.
    play = tempfile.mkdtemp()
    shutil.copytree(f"{build}/data", f"{play}/data")
    start = time.time_ns()
    out = subprocess.run([f"{build}/bench/bench_startup", *args], check=True, cwd=f"{play}/data",
                         capture_output=True, text=True).stdout
    shutil.rmtree(play)
    values = dict(line.split() for line in out.splitlines())
    values["ms"] = (int(values["first_frame_ns"]) - start) / 1e6
    return values


def first_lit(*program):
    """Milliseconds from starting a program in a fresh copy of the data
    directory to its first lit frame on the X server, as the player sees it."""
    play = tempfile.mkdtemp()
    shutil.copytree(f"{build}/data", f"{play}/data")
    out = subprocess.run([f"{build}/bench/bench_first_frame", f"{play}/data", *program], check=True,
                         capture_output=True, text=True).stdout
    shutil.rmtree(play)
    return float(dict(line.split() for line in out.splitlines())["first_lit_ms"])


def clock():
    out = subprocess.run([f"{build}/bench/bench_startup", "clock", str(clock_seconds)],
                         check=True, capture_output=True, text=True).stdout
    return dict(line.split() for line in out.splitlines())


# Each frame and text figure: its benchmark, the goal, its name, its
# reference, whether its own work outweighs the presentation, and a short
# name. The light screens' frames are mostly the presentation, which the X
# server here times unsteadily (a tenth or two between runs of the same build).
FIGURES = [("BM_BoardFrame", 1.3, "board frame, busy board", "bare frame", True, "board"),
           ("BM_MenuFrame", 1.3, "menu frame", "bare frame", False, "menu"),
           ("BM_EntriesFrame", 1.3, "entry-coin frame", "bare frame", False, "entry coins"),
           ("BM_GameOverFrame", 1.3, "game-over frame", "bare frame", False, "game over"),
           ("BM_FinishedFrame", 1.3, "finished frame", "bare frame", False, "finished"),
           ("BM_TextLine", 1.5, "text line at size 70", "cached glyphs drawn directly", True, "text"),
           ("BM_TextLineAfterSizeChanges", 1.05, "same, after three size changes", "the line without them", True,
            "size changes")]

fresh, later = frames()
# The X server's first client pays for its warming up: one start of each is
# left out, and the two kinds alternate so that drift hits both alike.
game_program = [f"{build}/data/morvath"]
minimal_program = [f"{build}/bench/bench_startup", "minimal", "stay"]
first_lit(*game_program), first_lit(*minimal_program)
lit_game, lit_minimal = [], []
for _ in range(7):
    lit_game.append(first_lit(*game_program))
    lit_minimal.append(first_lit(*minimal_program))
game, minimal = [], []
for _ in range(3):
    game.append(startup("game", "1"))
    minimal.append(startup("minimal"))
# The minimal program opens the sound as the game does: without it, its
# start-up would be the lighter for it.
if any(v.get("sound") != "yes" for v in minimal):
    sys.exit("the minimal program opened no sound device")
c = clock()
many = startup("game", "100", str(clock_seconds))
# Key to sound, each through a private server of its own, beside two busy
# loops: 60 s of takes in the game, then the reference's presses.
sound = {name: key_to_sound.measure(build, server, 60, 20) for name, server in
         (("PulseAudio", "pulse"), ("PipeWire", "pipewire"))}
size_kb = lambda name: os.path.getsize(f"{build}/data/{name}") / 1024

rows = []  # (figure, ratio, goal, what was measured, whether the goal is a band around 1)
for name, goal, what, ref, *_ in FIGURES:
    b = fresh[name]
    unit, scale = ("ms", 1e6) if ref == "bare frame" else ("µs", 1e3)
    rows.append((what, b["ratio"], goal, f"{b['figure_ns'] / scale:.2f} {unit} vs {ref} "
                 f"{b['reference_ns'] / scale:.2f} {unit}", False))
g_ms = statistics.median(lit_game)
m_ms = statistics.median(lit_minimal)
rows.append(("start-up to the first lit frame on the X server", g_ms / m_ms, 1.3,
             f"{g_ms:.0f} ms vs minimal Allegro program {m_ms:.0f} ms (medians of 7, the game's own binary, "
             f"watched from another X client); asset file loaded {game[0]['datafile_loads']} time(s)", False))
g_kb = max(int(v["peak_kb"]) for v in game)
m_kb = max(int(v["peak_kb"]) for v in minimal)
budget = m_kb + size_kb("mrv_main.dat") + size_kb("patches.dat") + 8 * 1024
rows.append(("peak memory of a whole game", g_kb / budget, 1.0,
             f"{g_kb / 1024:.1f} MB vs budget {budget / 1024:.1f} MB (minimal {m_kb / 1024:.1f} MB "
             f"+ asset file + patch set + 8 MB)", False))
tps = float(c["ticks_per_second"])
rows.append(("clock rate", tps / 60, 1.002, f"{tps:.3f} ticks/s over {clock_seconds:.0f} s (goal 60 ± 0.2 %)", True))
rows.append(("ticks after a 200 ms stall", int(c["ticks_after_stall"]) / 12, 1.0,
             f"{c['ticks_after_stall']} pending (12 expected)", True))

# Growth: the same figures after 100 whole games in one process.
growth = {name: later[name]["ratio"] / fresh[name]["ratio"] for name, *_ in FIGURES}
steady = [name for name, _, _, _, own_work, _ in FIGURES if own_work]
worst = max(steady, key=growth.get)
within = all(later[name]["ratio"] <= goal for name, goal, *_ in FIGURES)
rows.append(("board frame and text after 100 games, against fresh", growth[worst], 1.05,
             "each figure after/fresh: " + ", ".join(f"{short} {growth[n]:.2f}" for n, *_, short in FIGURES) +
             f"; all still within their goals: {'yes' if within else 'no'}", False))
rows.append(("resident memory after 100 games, against after one",
             int(many["resident_kb"]) / int(many["resident_kb_first_game"]), 1.05,
             f"{int(many['resident_kb']) / 1024:.1f} MB vs {int(many['resident_kb_first_game']) / 1024:.1f} MB; "
             f"peak {int(many['peak_kb']) / 1024:.1f} MB; asset file loaded "
             f"{many['datafile_loads_after_games']} time(s)", False))
tps100 = float(many["ticks_per_second"])
rows.append(("clock rate after 100 games", tps100 / 60, 1.002, f"{tps100:.3f} ticks/s over {clock_seconds:.0f} s", True))

for name, (g, ref) in sound.items():
    rows.append((f"key to clink, {name}", max(g["median"] / 40, g["p95"] / 60), 1.0,
                 f"median {g['median']:.1f} ms, p95 {g['p95']:.1f} ms (goal ≤ 40 ms, ≤ 60 ms) over {len(g['latency'])} "
                 f"takes vs minimal Allegro program with ALSA's defaults {ref['median']:.1f} ms, p95 {ref['p95']:.1f} ms; "
                 f"XTest key event to the onset in the null sink's monitor, beside two busy loops; presses without a "
                 f"detected take sound: {g['missed']} in the game, {ref['missed']} in the reference", False))
    counted = [f"{g['gaps']} gaps in the capture"] + ([f"{g['underruns']} logged by the server"]
                                                       if g["underruns"] is not None else [])
    rows.append((f"underruns under load, {name}", int(g["gaps"]) + int(g["underruns"] or 0), 0,
                 f"{', '.join(counted)} over {float(g['captured_s']):.0f} s of takes beside two busy loops", False))

cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
print(f"Measured on {cpu}, {os.cpu_count()} cores, {platform.system()} {platform.release()}, under Xvfb.\n")
print("| figure | ratio | goal | measured |")
print("|---|---|---|---|")
for what, r, goal, detail, band in rows:
    ok = abs(r - 1) <= goal - 1 or r == 1 if band else r <= goal
    shown = f"{r}" if goal == 0 else f"{r:.3f}"
    print(f"| {what} | {shown} | {'within ' + f'{goal - 1:.1%}'.replace('.0%', '%') + ' of 1' if band and goal > 1 else '= 1' if band else f'≤ {goal}'} | {detail}{'' if ok else ' — **goal not met**'} |")

shutil.rmtree(alsa)
