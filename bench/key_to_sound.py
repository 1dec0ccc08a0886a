"""Key to take sound through a private sound server, for the game and for a
minimal Allegro program (bench_key_to_sound clink) through the game's own
sound output and through Allegro's ALSA driver with the game's former
periods (4 of 512 frames), its fallback.
Each server is started in a temporary folder of its own, with a null sink
whose monitor is captured in real time, and ended with everything it made.
Run alone (under X) for one server:
    python3 bench/key_to_sound.py BUILD pulse|pipewire [SECONDS] [REFERENCE_SECONDS] [one-core]
"""
import contextlib, glob, os, shutil, signal, statistics, subprocess, sys, tempfile, time


def _wait(what, test, seconds=5.0):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        if test():
            return
        time.sleep(0.05)
    raise RuntimeError(f"{what} did not come up within {seconds:.0f} s")


def _end(procs):
    for p in reversed(procs):
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(3)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def _quiet(env, *cmd):
    return subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=5).returncode == 0


def _base_env(top):
    env = dict(os.environ)
    for d in ("run", "config", "home", "state"):
        os.makedirs(f"{top}/{d}", mode=0o700, exist_ok=True)
    env.update(XDG_RUNTIME_DIR=f"{top}/run", XDG_CONFIG_HOME=f"{top}/config", HOME=f"{top}/home",
               XDG_STATE_HOME=f"{top}/state",
               # No bus at all: neither the machine's nor one started for the display.
               DBUS_SESSION_BUS_ADDRESS=f"unix:path={top}/no-bus", DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={top}/no-bus",
               ALSA_CONFIG_PATH=f"{top}/asound.conf")
    return env


@contextlib.contextmanager
def pulse():
    """PulseAudio with only a null sink and a socket of its own, its debug
    log kept to count underruns. Yields (environment, capture command, log)."""
    top = tempfile.mkdtemp(prefix="mrv-pulse-")
    procs = []
    try:
        env = _base_env(top)
        sock = f"{top}/run/native"
        with open(f"{top}/client.conf", "w") as f:
            f.write("autospawn = no\n")
        with open(f"{top}/asound.conf", "w") as f:
            f.write("pcm.!default { type pulse }\nctl.!default { type pulse }\n")
        env.update(PULSE_SERVER=f"unix:{sock}", PULSE_CLIENTCONFIG=f"{top}/client.conf", PULSE_SINK="bench",
                   PULSE_RUNTIME_PATH=f"{top}/run", PULSE_STATE_PATH=f"{top}/state")
        log = f"{top}/server.log"
        procs.append(subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--log-level=debug",
             f"--log-target=file:{log}", "--disable-shm=yes",
             "-L", f"module-native-protocol-unix socket={sock} auth-anonymous=1",
             "-L", "module-null-sink sink_name=bench rate=44100 channels=2"],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        _wait("PulseAudio", lambda: os.path.exists(sock) and _quiet(env, "pactl", "info"))
        capture = ["parec", "-d", "bench.monitor", "--raw", "--format=s16ne", "--rate=44100", "--channels=2",
                   "--latency-msec=2", "--process-time-msec=2"]
        yield env, capture, log
    finally:
        _end(procs)
        shutil.rmtree(top, ignore_errors=True)


def _pipewire_alsa_plugin(top):
    """PipeWire's ALSA plugin. Debian's pipewire-alsa conflicts with
    pulseaudio, which the other measurement needs installed, so where it is
    not installed the package of the installed PipeWire's version is
    unpacked into TOP instead."""
    pulse_plugin = glob.glob("/usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so")  # libasound2-plugins
    lib = os.path.dirname(pulse_plugin[0]) + "/libasound_module_pcm_pipewire.so"
    if os.path.exists(lib):
        return lib
    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libpipewire-0.3-0"], capture_output=True,
                             text=True, check=True).stdout.strip()
    subprocess.run(["apt-get", "download", "-qq", f"pipewire-alsa={version}"], cwd=top, check=True, timeout=120,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deb = next(f for f in os.listdir(top) if f.startswith("pipewire-alsa_") and f.endswith(".deb"))
    subprocess.run(["dpkg-deb", "-x", f"{top}/{deb}", f"{top}/pipewire-alsa"], check=True, timeout=30)
    return f"{top}/pipewire-alsa{lib}"


@contextlib.contextmanager
def pipewire():
    """PipeWire and WirePlumber with a null sink and nothing else (no device
    monitors, no bus), the game through PipeWire's ALSA plugin."""
    top = tempfile.mkdtemp(prefix="mrv-pipewire-")
    procs = []
    try:
        env = _base_env(top)
        env.update(PIPEWIRE_RUNTIME_DIR=f"{top}/run")
        os.makedirs(f"{top}/config/pipewire/pipewire.conf.d")
        with open(f"{top}/config/pipewire/pipewire.conf.d/bench.conf", "w") as f:
            f.write("context.objects = [\n  { factory = adapter args = { factory.name = support.null-audio-sink\n"
                    "    node.name = bench media.class = Audio/Sink audio.position = [ FL FR ]\n"
                    "    object.linger = true } }\n]\n")
        for part, text in (("main", "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\n"
                                    "libcamera_monitor.enabled = false\n"),
                           ("bluetooth", "bluez_monitor.enabled = false\n")):
            os.makedirs(f"{top}/config/wireplumber/{part}.lua.d")
            with open(f"{top}/config/wireplumber/{part}.lua.d/95-bench.lua", "w") as f:
                f.write(text)
        with open(f"{top}/asound.conf", "w") as f:
            lib = _pipewire_alsa_plugin(top)
            f.write(f'pcm_type.pipewire {{ lib "{lib}" }}\nctl_type.pipewire {{ lib "{lib.replace("_pcm_", "_ctl_")}" }}\n'
                    "pcm.!default { type pipewire }\nctl.!default { type pipewire }\n")
        log = f"{top}/server.log"
        with open(log, "w") as out:
            # WirePlumber quits without a session bus: one of its own.
            bus = f"{top}/run/bus"
            env.update(DBUS_SESSION_BUS_ADDRESS=f"unix:path={bus}")
            procs.append(subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                           f"--address=unix:path={bus}"], env=env, stdin=subprocess.DEVNULL,
                                          stdout=out, stderr=out))
            _wait("the session bus", lambda: os.path.exists(bus))
            procs.append(subprocess.Popen(["pipewire"], env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=out))
            _wait("PipeWire", lambda: os.path.exists(f"{top}/run/pipewire-0"))
            procs.append(subprocess.Popen(["wireplumber"], env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=out))
            _wait("the null sink", lambda: "bench" in subprocess.run(
                ["pw-cli", "ls", "Node"], env=env, capture_output=True, text=True, timeout=5).stdout)
            _wait("WirePlumber", lambda: "WirePlumber" in subprocess.run(
                ["pw-cli", "ls", "Client"], env=env, capture_output=True, text=True, timeout=5).stdout, 10)
            capture = ["pw-record", "--target", "bench", "-P", "{ stream.capture.sink = true }", "--rate", "44100",
                       "--channels", "2", "--format", "s16", "--latency", "1024", "-"]
            yield env, capture, log
    finally:
        _end(procs)
        shutil.rmtree(top, ignore_errors=True)


SERVERS = {"pulse": pulse, "pipewire": pipewire}


@contextlib.contextmanager
def busy_loops(n):
    procs = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(n)]
    try:
        yield
    finally:
        for p in procs:
            p.kill()
            p.wait()


def _count_underruns(log, since):
    """PulseAudio's debug log names each playback stream that ran dry."""
    try:
        with open(log, errors="replace") as f:
            f.seek(since)
            return sum("Underrun on" in line for line in f)
    except FileNotFoundError:
        return None


def run_one(build, env, capture, log, what, seconds, periods=("own",)):
    play = tempfile.mkdtemp(prefix="mrv-play-")
    try:
        data = f"{play}/data"
        shutil.copytree(f"{build}/data", data)
        tool = f"{build}/bench/bench_key_to_sound"
        if what == "game":
            # The entry coins taken in turn, 8 6 4 7, make every turn's sum
            # a multiple of its core value within four takes.
            with open(f"{data}/mrv_misc.dat", "w") as f:
                f.write("8\n6\n7\n4\n")
            program = [f"{build}/data/morvath"]
        else:
            program = [tool, "clink", *periods]
        since = os.path.getsize(log) if os.path.exists(log) else 0
        out = subprocess.run([tool, "measure", "game" if what == "game" else "clink", data, str(seconds), *program,
                              "--", *capture], env=env,
                             capture_output=True, text=True, timeout=seconds + 120)
        if out.returncode != 0:
            raise RuntimeError(f"bench_key_to_sound {what} failed: {out.stderr.strip()}")
        lat, values = [], {}
        for line in out.stdout.splitlines():
            k, v = line.split()
            if k == "latency_ms":
                lat.append(float(v))
            else:
                values[k] = v
        values["latency"] = lat
        values["underruns"] = _count_underruns(log, since) if "pulse" in log else None
        return values
    finally:
        shutil.rmtree(play, ignore_errors=True)


def p95(values):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(0.95 * (len(s) - 1))))]


def measure(build, server, seconds=60, reference_seconds=20, load=2):
    """Through one private server, beside LOAD busy loops: the game for
    SECONDS, the minimal program through the game's own output as long, and
    through Allegro's driver for REFERENCE_SECONDS."""
    with SERVERS[server]() as (env, capture, log), busy_loops(load):
        results = {"game": run_one(build, env, capture, log, "game", seconds),
                   "own": run_one(build, env, capture, log, "clink", seconds),
                   "allegro": run_one(build, env, capture, log, "clink", reference_seconds, ("512", "4"))}
    for v in results.values():
        v["median"] = statistics.median(v["latency"]) if v["latency"] else float("nan")
        v["p95"] = p95(v["latency"]) if v["latency"] else float("nan")
    return results


def end_on_sigterm():
    """A SIGTERM ends the measurement as an error does: the servers and the
    folders it made go with it."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))


if __name__ == "__main__":
    end_on_sigterm()
    build, server = os.path.abspath(sys.argv[1]), sys.argv[2]
    secs = float(sys.argv[3]) if len(sys.argv) > 3 else 60
    ref_secs = float(sys.argv[4]) if len(sys.argv) > 4 else 20
    if "one-core" in sys.argv[5:]:
        os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
    for name, v in measure(build, server, secs, ref_secs).items():
        print(f"{server} {name}: median {v['median']:.1f} ms, p95 {v['p95']:.1f} ms, min "
              f"{min(v['latency'] or [0]):.1f}, max {max(v['latency'] or [0]):.1f}, takes {len(v['latency'])}, "
              f"missed {v['missed']}, gaps {v['gaps']}, server underruns {v['underruns']}, "
              f"writer underruns {v.get('writer_underruns')}, period {v.get('period_frames')}, "
              f"buffer {v.get('buffer_frames')}, sound thread {v.get('sound_thread_cpu_percent')} % of a core")
