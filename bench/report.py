"""Runs the benchmarks and prints each figure as a ratio to its reference;
exits with 1 when a figure misses its goal. With --short, only the figures
that take seconds: the frames, warm start-up, memory, the clock and key to
screen (about a minute), as CI runs them."""
import contextlib, json, os, platform, shutil, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import key_to_sound

build, clock_seconds = os.path.abspath(sys.argv[1]), float(sys.argv[2])
short_form = "--short" in sys.argv[3:]
key_to_sound.end_on_sigterm()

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
    out = subprocess.run([f"{build}/bench/bench_frames", f"--after-games={10 if short_form else 100}",
                          "--benchmark_format=json", f"--benchmark_min_time={0.2 if short_form else 0.5}",
                          f"--benchmark_repetitions={3 if short_form else 5}",
                          "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    decoder, at, runs = json.JSONDecoder(), 0, []
    while out[at:].strip():
        doc, end = decoder.raw_decode(out[at:].lstrip())
        at += len(out[at:]) - len(out[at:].lstrip()) + end
        runs.append({b["run_name"]: b for b in doc["benchmarks"] if b["aggregate_name"] == "median"})
    return runs


@contextlib.contextmanager
def fresh_data(where=None):
    """A fresh copy of the data directory, as a player's would be, in a
    temporary folder (under `where` if given); removed afterwards."""
    play = tempfile.mkdtemp(dir=where)
    try:
        shutil.copytree(f"{build}/data", f"{play}/data")
        yield f"{play}/data"
    finally:
        shutil.rmtree(play)


def startup(*args):
    with fresh_data() as data:
        out = subprocess.run([f"{build}/bench/bench_startup", *args], check=True, cwd=data,
                             capture_output=True, text=True).stdout
    return dict(line.split() for line in out.splitlines())


def drop_from_cache(path):
    """Leaves a file on disk only, as after a reboot: written out, then its
    pages dropped from the page cache."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def first_lit(program, cold=False):
    """Milliseconds from starting a program in a fresh copy of the data
    directory to its first lit frame on the X server, as the player sees it.
    The game is the copy's own binary; cold, the copy and the program are
    first dropped from the page cache. The copy lives in the build folder,
    on disk, as a player's data does (a tmpfs keeps no other copy to drop
    to)."""
    with fresh_data(build) as data:
        program = [a.replace("DATA", data) for a in program]
        if cold:
            for name in os.listdir(data):
                drop_from_cache(f"{data}/{name}")
            drop_from_cache(program[0])
        out = subprocess.run([f"{build}/bench/bench_first_frame", data, *program], check=True,
                             capture_output=True, text=True).stdout
    return float(dict(line.split() for line in out.splitlines())["first_lit_ms"])


def x_server_threads():
    """The threads of the X server this run was started under (xvfb-run
    starts it beside this script)."""
    parent = os.getppid()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        if name == "Xvfb" and int(fields[1]) == parent:
            return [int(t) for t in os.listdir(f"/proc/{pid}/task")]
    sys.exit("no X server of this run's own to pin to one core")


@contextlib.contextmanager
def one_core():
    """The watcher, the programs it starts and the X server, all on one
    core, as on a small machine busy with nothing else."""
    core = {min(os.sched_getaffinity(0))}
    threads = x_server_threads()
    kept = {t: os.sched_getaffinity(t) for t in threads}
    mine = os.sched_getaffinity(0)
    try:
        for t in threads:
            os.sched_setaffinity(t, core)
        os.sched_setaffinity(0, core)
        yield
    finally:
        os.sched_setaffinity(0, mine)
        for t, mask in kept.items():
            with contextlib.suppress(OSError):
                os.sched_setaffinity(t, mask)


def start_ups(pairs, cold=False):
    """Medians of the game's and the minimal program's first lit frames,
    started alternately so that drift hits both alike."""
    game, minimal = [], []
    for _ in range(pairs):
        game.append(first_lit(["DATA/morvath"], cold))
        minimal.append(first_lit([f"{build}/bench/bench_startup", "minimal", "stay"], cold))
    return statistics.median(game), statistics.median(minimal)


def key_to_screen(presses):
    """Milliseconds from an XTest Down to the first changed frame, for the
    game at its menu and for a minimal loop of the same shape."""
    out = {}
    for name, program in (("game", ["DATA/morvath"]), ("loop", [f"{build}/bench/bench_key_to_screen", "loop"])):
        with fresh_data() as data:
            program = [a.replace("DATA", data) for a in program]
            text = subprocess.run([f"{build}/bench/bench_key_to_screen", "measure", data, str(presses), *program],
                                  check=True, capture_output=True, text=True).stdout
        values = sorted(float(l.split()[1]) for l in text.splitlines() if l.startswith("latency_ms"))
        missed = int(next(l.split()[1] for l in text.splitlines() if l.startswith("missed")))
        out[name] = dict(median=statistics.median(values), p95=values[max(0, int(0.95 * len(values)) - 1)],
                         n=len(values), missed=missed)
    return out


def clock():
    out = subprocess.run([f"{build}/bench/bench_startup", "clock", str(clock_seconds)],
                         check=True, capture_output=True, text=True).stdout
    return dict(line.split() for line in out.splitlines())


# Each frame and text figure: its benchmark, the goal, its name, its
# reference, whether its own work outweighs the presentation, and a short
# name. The light screens' frames are mostly the presentation, which the X
# server here times unsteadily (a tenth or two between runs of the same build).
FIGURES = [("BM_BoardFrame", 1.4, "board frame, busy board", "its background alone", True, "board"),
           ("BM_MenuFrame", 1.3, "menu frame", "its text alone", False, "menu"),
           ("BM_EntriesFrame", 1.3, "entry-coin frame", "its text alone", False, "entry coins"),
           ("BM_GameOverFrame", 1.3, "game-over frame", "its text alone", False, "game over"),
           ("BM_FinishedFrame", 1.3, "finished frame", "its text alone", False, "finished"),
           ("BM_TextLine", 1.5, "text line at size 70", "cached glyphs drawn directly", True, "text"),
           ("BM_TextLineAfterSizeChanges", 1.05, "same, after three size changes", "the line without them", True,
            "size changes")]

fresh, later = frames()
# The X server's first client pays for its warming up: one start of each is
# left out.
first_lit(["DATA/morvath"]), first_lit([f"{build}/bench/bench_startup", "minimal", "stay"])
pairs = 9 if short_form else 15
starts = [("warm", start_ups(pairs), "its files in the page cache")]
if not short_form:
    starts.append(("cold", start_ups(pairs, cold=True),
                   "the data files and both programs dropped from the page cache first"))
    with one_core():
        starts.append(("on one core", start_ups(pairs), "the watcher, the program and the X server on one core"))
game = [startup("game", "1") for _ in range(3)]
minimal = [startup("minimal") for _ in range(3)]
# The minimal program opens the sound as the game does: without it, its
# start-up would be the lighter for it.
if any(v.get("sound") != "yes" for v in minimal):
    sys.exit("the minimal program opened no sound device")
c = clock()
games_played = 10 if short_form else 100
many = startup("game", str(games_played), *([] if short_form else [str(clock_seconds)]))
screen = key_to_screen(100)
# Key to sound, each through a private server of its own: beside two busy
# loops, and again with everything on one core. 60 s of takes in the game
# and in the minimal program through the game's output, 20 s through
# Allegro's driver.
sound = {}
for name, server in () if short_form else (("PulseAudio", "pulse"), ("PipeWire", "pipewire")):
    sound[(name, "beside two busy loops")] = key_to_sound.measure(build, server, 60, 20)
    with one_core():
        sound[(name, "on one core")] = key_to_sound.measure(build, server, 60, 20, load=0)

rows = []  # (figure, ratio, goal, what was measured, whether the goal is a band around 1)
for name, goal, what, ref, *_ in FIGURES:
    b = fresh[name]
    unit, scale = ("ms", 1e6) if ref.endswith("alone") else ("µs", 1e3)
    rows.append((what, b["ratio"], goal, f"{b['figure_ns'] / scale:.2f} {unit} vs {ref} "
                 f"{b['reference_ns'] / scale:.2f} {unit}" + (", presented" if unit == "ms" else ""), False))
for what, (g_ms, m_ms), how in starts:
    # The game does more than the minimal program (its data, the font, the
    # saves): 7 ms here, 1.27 times; a 10 ms slowdown reads 1.63.
    rows.append((f"start-up to the first lit frame, {what}", g_ms / m_ms, 1.5,
                 f"{g_ms:.0f} ms vs minimal Allegro program with the same window and sound {m_ms:.0f} ms "
                 f"(medians of {pairs} alternating pairs, watched from another X client; {how})", False))
# Memory, one figure read one way (the kernel's peak, VmHWM): the game's
# over its games against the minimal program's, plus what the game must
# hold of its data decoded, plus 2 MB for all the rest.
held_kb = int(game[0]["held_kb"])
m_peak = min(int(v["peak_kb"]) for v in minimal)
g_peak = max([int(v["peak_kb"]) for v in game] + [int(many["peak_kb"])])  # the game at its most, the reference at its least
allowed = m_peak + held_kb + 2048
rows.append((f"peak memory over {games_played} games", g_peak / allowed, 1.0,
             f"{g_peak / 1024:.1f} MB vs {allowed / 1024:.1f} MB: minimal program {m_peak / 1024:.1f} MB + the game's "
             f"data as held {held_kb / 1024:.1f} MB (asset objects decoded, font, patch set) + 2 MB", False))
tps = float(c["ticks_per_second"])
rows.append(("clock rate", tps / 60, 1.002, f"{tps:.3f} ticks/s over {clock_seconds:.0f} s (goal 60 ± 0.2 %)", True))
rows.append(("ticks after a stall of 12.5 periods", int(c["ticks_after_stall"]) / 12.5, 1.08,
             f"{c['ticks_after_stall']} pending (12 or 13, as the stall fell within a period)", True))
g, ref = screen["game"], screen["loop"]
seen = f"{g['n']} presses of Down at the menu, {g['missed']} unseen; XTest key event to the first changed frame on the X server"
# A key waits for the next tick (0 to 16.7 ms), so the median of 100
# presses moves by about 0.08 of the loop's from run to run; the game's
# frame costs a millisecond more than the loop's rectangle. A game that
# left the events to Allegro's own thread (every 10 ms) reads 1.6.
rows.append(("key to screen, median", g["median"] / ref["median"], 1.4,
             f"{g['median']:.1f} ms vs minimal loop of the same shape {ref['median']:.1f} ms; {seen}", False))
rows.append(("key to screen, p95", g["p95"] / ref["p95"], 1.2,
             f"{g['p95']:.1f} ms vs the minimal loop's {ref['p95']:.1f} ms", False))
rows.append(("key to screen, p95 against 30 ms", g["p95"] / 30, 1.0, f"{g['p95']:.1f} ms", False))

# Growth: the same figures after 100 whole games in one process.
growth = {name: later[name]["ratio"] / fresh[name]["ratio"] for name, *_ in FIGURES}
steady = [name for name, _, _, _, own_work, _ in FIGURES if own_work]
worst = max(steady, key=growth.get)
within = all(later[name]["ratio"] <= goal for name, goal, *_ in FIGURES)
rows.append((f"board frame and text after {games_played} games, against fresh", growth[worst], 1.05,
             "each figure after/fresh: " + ", ".join(f"{short} {growth[n]:.2f}" for n, *_, short in FIGURES) +
             f"; all still within their goals: {'yes' if within else 'no'}", False))
rows.append((f"resident memory after {games_played} games, against after one",
             int(many["resident_kb"]) / int(many["resident_kb_first_game"]), 1.05,
             f"{int(many['resident_kb']) / 1024:.1f} MB vs {int(many['resident_kb_first_game']) / 1024:.1f} MB; "
             f"peak {int(many['peak_kb']) / 1024:.1f} MB; asset file loaded "
             f"{many['datafile_loads_after_games']} time(s)", False))
if not short_form:
    tps100 = float(many["ticks_per_second"])
    rows.append((f"clock rate after {games_played} games", tps100 / 60, 1.002, f"{tps100:.3f} ticks/s over {clock_seconds:.0f} s", True))

# Key to clink, median and p95 in ms. PipeWire's graph runs in larger steps
# than PulseAudio's and adds about 6 ms; through PulseAudio the goal is tight
# enough that one period (5.8 ms) mixed ahead and held fails it.
CLINK_GOALS = {"PulseAudio": (25, 35), "PipeWire": (30, 40)}
for (name, how), r in sound.items():
    g, own, ref = r["game"], r["own"], r["allegro"]
    median_goal, p95_goal = CLINK_GOALS[name]
    rows.append((f"key to clink, {name}, {how}", max(g["median"] / median_goal, g["p95"] / p95_goal), 1.0,
                 f"median {g['median']:.1f} ms, p95 {g['p95']:.1f} ms (goal ≤ {median_goal} ms, ≤ {p95_goal} ms) over {len(g['latency'])} "
                 f"takes; the minimal program through the game's output {own['median']:.1f} ms, p95 "
                 f"{own['p95']:.1f} ms, through Allegro's ALSA driver with 4 periods of 512 frames "
                 f"{ref['median']:.1f} ms, p95 {ref['p95']:.1f} ms; the device granted periods of "
                 f"{own.get('period_frames')} frames in a buffer of {own.get('buffer_frames')}; XTest key event "
                 f"to the onset in the null sink's monitor; presses without a detected take sound: {g['missed']} "
                 f"in the game, {own['missed']} and {ref['missed']} in the minimal program", False))
    counted = [f"{g['gaps']} gaps in the game's capture",
               f"{own.get('writer_underruns')} met by the minimal program's writer"] + (
        [f"{int(g['underruns']) + int(own['underruns'])} logged by the server"] if g["underruns"] is not None else [])
    rows.append((f"underruns, {name}, {how}",
                 int(g["gaps"]) + int(own.get("writer_underruns") or 0) + int(g["underruns"] or 0) +
                 int(own["underruns"] or 0), 0,
                 f"{', '.join(counted)} over {float(g['captured_s']):.0f} + {float(own['captured_s']):.0f} s of takes",
                 False))
    cpu_share = float(g.get("sound_thread_cpu_percent", "nan"))
    rows.append((f"the sound thread at the menu, {name}, {how}", cpu_share, 1.0,
                 f"{cpu_share:.2f} % of a core over 10 s of the menu's music", False))

cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
print(f"Measured on {cpu}, {os.cpu_count()} cores, {platform.system()} {platform.release()}, under Xvfb.\n")
print("| figure | ratio | goal | measured |")
print("|---|---|---|---|")
missed = []
for what, r, goal, detail, band in rows:
    ok = abs(r - 1) <= goal - 1 or r == 1 if band else r <= goal
    if not ok:
        missed.append(what)
    shown = f"{r}" if goal == 0 else f"{r:.3f}"
    print(f"| {what} | {shown} | {'within ' + f'{goal - 1:.1%}'.replace('.0%', '%') + ' of 1' if band and goal > 1 else '= 1' if band else f'≤ {goal}'} | {detail}{'' if ok else ' — **goal not met**'} |")

shutil.rmtree(alsa)
if missed:
    print(f"\n{len(missed)} goal(s) not met: " + "; ".join(missed), file=sys.stderr)
    sys.exit(1)
