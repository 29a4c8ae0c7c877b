#!/usr/bin/env python3
"""Hostile and unlucky clients against a real headless station on the demo register.

Not part of the test suite (it runs for minutes and needs root for the small filesystem).
Each run prints what it measured. Usage: bench/robustness.py BUILD_DIR RUN [RUN ...]
RUN: crashloop | kill9 | diskfull | descriptors | capidle | flood | stop | failingwrite | lfdayfile |
     powercut | fractional | registeroutage | registeroutage-oci
Only 127.0.0.1 is contacted.
"""
import json
import os
import random
import re
import resource
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1])
BIN = os.path.join(BUILD, "bin")


def free_ports(n):
    socks = [socket.socket() for _ in range(n)]
    for s in socks:
        s.bind(("0.0.0.0", 0))
    ports = tuple(s.getsockname()[1] for s in socks)
    for s in socks:
        s.close()
    return ports


PORTS = free_ports(3)


class Station:
    """A headless station in a fresh home with the demo register."""

    def __init__(self, root, data_dir=None, nofile=None, synthetic=0, settings=None):
        self.root = root
        self.alias = "BIG" if synthetic else "DEMO"
        self.env = dict(os.environ)
        home = os.path.join(root, "home")
        self.env.update(HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
                        TYRMO_PROGRAM_DIR=root + "/prog/", TMPDIR=root + "/tmp", QT_QPA_PLATFORM="offscreen")
        for d in (home, root + "/prog", root + "/tmp", home + "/.config/Pelk"):
            os.makedirs(d, exist_ok=True)
        self.data_dir = data_dir or os.path.join(root, "data")
        os.makedirs(self.data_dir, exist_ok=True)
        if not os.path.exists(home + "/.local/share/tyrmo-register/demo.db"):
            subprocess.run([BIN + "/tyrmo-register", "init", "--demo"], env=self.env, check=True,
                           stdout=subprocess.DEVNULL)
        if synthetic and not os.path.exists(home + "/.local/share/tyrmo-register/big.db"):
            subprocess.run([BIN + "/tyrmo-register", "init", "BIG", "--synthetic", str(synthetic), "--seed", "1"],
                           env=self.env, check=True, stdout=subprocess.DEVNULL)
            subprocess.run([BIN + "/tyrmo-register", "add-user", "BIG", "demo", "demo1234"], env=self.env,
                           check=True, stdout=subprocess.DEVNULL)
        stored = {"ServerVport": PORTS[0], "ServerOport": PORTS[1], "ServerVOport": PORTS[2], "ProgramRunAs": 3,
                  "DataFilPlacering": self.data_dir + "/"}
        stored.update(settings or {})
        with open(home + "/.config/Pelk/Duraravurere.json", "w") as f:
            json.dump(stored, f)
        self.nofile = nofile
        self.proc = None

    def start(self, credentials=None):
        def limits():
            if self.nofile:
                resource.setrlimit(resource.RLIMIT_NOFILE, (self.nofile, self.nofile))
        self.err = open(os.path.join(self.root, "station.err"), "ab")
        self.proc = subprocess.Popen([BIN + "/tyrmo-kontrol", "--headless",
                                      credentials or "demo/demo1234@" + self.alias], env=self.env,
                                     stdout=self.err, stderr=self.err, preexec_fn=limits)
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                socket.create_connection(("127.0.0.1", PORTS[2]), timeout=1).close()
                return
            except OSError:
                time.sleep(0.1)
        raise RuntimeError("station did not start")

    def alive(self):
        return self.proc.poll() is None

    def stop(self, sig=signal.SIGTERM):
        if self.proc and self.alive():
            self.proc.send_signal(sig)
            self.proc.wait(20)
        return self.proc.returncode

    def rss_mb(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
        return 0

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def request(port, text, timeout=10):
    """One request on its own connection; the reply text ('' when none came)."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(text.encode("cp1252"))
        return receive(s, timeout)


def receive(s, timeout):
    s.settimeout(timeout)
    data = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
            s.settimeout(0.2)   # a reply comes in one write; wait briefly for more
    except socket.timeout:
        pass
    return data.decode("cp1252")


def good_request_answered():
    reply = request(PORTS[0], "1234500678,12345,1,0,0")
    return reply.count(";") == 49


def day_lines(folder, ext):
    lines = []
    for name in sorted(os.listdir(folder)):
        if name.endswith(ext):
            with open(os.path.join(folder, name), "rb") as f:
                lines += f.read().decode("cp1252").split("\r\n")
    return [l for l in lines if l]


def crashloop(root):
    st = Station(root)
    st.start()
    triggers = [(PORTS[0], b"x", False), (PORTS[1], b"x", True), (PORTS[2], b"1e19,1", False),
                (PORTS[0], b"1e19,12345,1,0,0", True)]
    t0 = time.time()
    for i in range(1000):
        port, data, reset = triggers[i % len(triggers)]
        s = socket.create_connection(("127.0.0.1", port))
        s.send(data)
        if reset:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.close()
    elapsed = time.time() - t0
    time.sleep(1)
    ok = st.alive() and good_request_answered()
    print("crashloop: 1000 connections (column error, register error; close or reset) in %.0f s; "
          "station alive and answering: %s" % (elapsed, ok))
    print("crashloop: exit code on SIGTERM: %s" % st.stop())


def kill9(root):
    import threading
    st = Station(root)
    replied = {"V": [], "VO": []}
    counts = {"sent": 0}
    lock = threading.Lock()

    def client(kind, port, stop):
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=5)
        except OSError:
            return
        while not stop.is_set():
            animal = random.choice(["1234500678", "1234500679", "2345600101",
                                    "99999%05d" % random.randint(0, 99999)])
            text = "%s,12345,1,0,0" % animal if kind == "V" else "%s,12345,90001" % animal
            try:
                s.sendall(text.encode())
                with lock:
                    counts["sent"] += 1
                reply = receive(s, 5)
            except OSError:
                break
            if not reply:
                break
            with lock:
                replied[kind].append(reply)
        s.close()

    for round_no in range(10):
        st.start()
        stop = threading.Event()
        threads = [threading.Thread(target=client, args=(kind, port, stop))
                   for kind, port in (("V", PORTS[0]), ("VO", PORTS[2])) for _ in range(4)]
        for t in threads:
            t.start()
        time.sleep(random.uniform(1.0, 3.0))
        st.proc.send_signal(signal.SIGKILL)
        st.proc.wait()
        stop.set()
        for t in threads:
            t.join()
    v_lines = set(day_lines(st.data_dir, ".txt"))
    vo_lines = set(day_lines(st.data_dir, ".vot"))
    missing = [r for r in replied["V"] if r not in v_lines] + [r for r in replied["VO"] if r not in vo_lines]
    torn = [n for n in os.listdir(st.data_dir) if n.endswith(".torn")]
    print("kill9: 10 rounds of kill -9 under load (8 clients); %d requests sent, %d V and %d VO replies; "
          "replies without their log line: %d; .torn files: %d" %
          (counts["sent"], len(replied["V"]), len(replied["VO"]), len(missing), len(torn)))


def diskfull(root):
    mnt = os.path.join(root, "small")
    os.makedirs(mnt)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=32k,mode=0750", "tmpfs", mnt], check=True)
    try:
        with open(os.path.join(mnt, "ballast"), "wb") as f:
            f.write(b"\0" * 8192)
        st = Station(root, data_dir=mnt)
        st.start()
        answered = unanswered = vo_refused = 0
        replies = []
        for i in range(200):
            port = PORTS[0] if i % 4 else PORTS[2]
            text = "1234500678,12345,1,0,0" if port == PORTS[0] else "9999900%03d,12345,90001" % i
            r = request(port, text, timeout=1)
            if r:
                answered += 1
                replies.append((port, r))
            elif port == PORTS[2]:
                vo_refused += 1
            else:
                unanswered += 1
        # Free space again: the next records must be whole lines of their own.
        os.remove(os.path.join(mnt, "ballast"))
        after = request(PORTS[0], "1234500679,12345,1,0,0")
        lines = day_lines(mnt, ".txt")
        bad = [l for l in lines if l.count(";") != 49]
        missing = [r for p, r in replies if p == PORTS[0] and r not in lines]
        print("diskfull: 32 KiB log filesystem; %d replies, %d V requests unanswered once full, %d VO requests "
              "refused before the register; after freeing space a reply: %s; lines not of 49 fields: %d; "
              "replies without their line: %d" %
              (answered, unanswered, vo_refused, after.count(";") == 49, len(bad), len(missing)))
        st.stop()
    finally:
        subprocess.run(["umount", mnt])


def descriptors(root):
    st = Station(root, nofile=256)
    st.start()
    early = [socket.create_connection(("127.0.0.1", PORTS[0])) for _ in range(5)]
    flood = []
    for _ in range(400):
        try:
            s = socket.socket()
            s.settimeout(2)
            s.connect(("127.0.0.1", PORTS[0]))
            flood.append(s)
        except OSError:
            s.close()
    cpu0 = st.cpu_seconds()
    time.sleep(5)
    cpu = st.cpu_seconds() - cpu0
    answered = 0
    for s in early:
        s.sendall(b"1234500678,12345,1,0,0")
        answered += receive(s, 5).count(";") == 49
    for s in flood[:100]:
        s.close()
    time.sleep(0.5)
    late = good_request_answered()
    print("descriptors: open-files limit 256, %d connections made; station CPU over 5 s at the cap: %.2f s; "
          "earlier connections answered: %d of %d; new connection served after 100 closed: %s" %
          (len(early) + len(flood), cpu, answered, len(early), late))
    for s in flood + early:
        s.close()
    with open(os.path.join(root, "station.err")) as f:
        print("descriptors: station says:", [l.strip() for l in f if "connections open" in l][:1])
    st.stop()


def capidle(root, extra=30, idle_s=60):
    """The cap filled by clients sending one byte a second (never a whole request); after the
    idle time a new line system gets the place of one of them."""
    import threading
    st = Station(root, nofile=256)
    # A listen queue long enough that the slow clients are all connected within seconds (at
    # the default of 5 the rest come in with their SYN retries, over minutes).
    import json
    settings = os.path.join(st.env["XDG_CONFIG_HOME"], "Pelk", "Duraravurere.json")
    with open(settings) as f:
        values = json.load(f)
    values["ServerListenBacklog"] = 256
    with open(settings, "w") as f:
        json.dump(values, f)
    st.start()
    cap = 256 - 64     # the open-files limit less the descriptors the station keeps; read back below
    slow, lock, stop = [], threading.Lock(), threading.Event()

    def trickle():
        # Connected without waiting (those past the cap wait in the listener's queue), then one
        # byte a second on each; replies read and dropped.
        for _ in range(cap + extra):
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", PORTS[0]))
            with lock:
                slow.append(s)
        while not stop.is_set():
            with lock:
                socks = list(slow)
            for s in socks:
                try:
                    s.send(b"1")
                    s.recv(65536)
                except OSError:
                    pass
            stop.wait(1)

    def station_sockets():
        fd_dir = "/proc/%d/fd" % st.proc.pid
        n = 0
        for fd in os.listdir(fd_dir):
            try:
                n += os.readlink(os.path.join(fd_dir, fd)).startswith("socket:")
            except OSError:
                pass
        return n

    t = threading.Thread(target=trickle)
    t.start()
    # Filled when the station's sockets stop growing (those past the cap wait unaccepted).
    counts = []
    deadline = time.time() + 60
    while time.time() < deadline and (len(counts) < 4 or len(set(counts[-4:])) > 1):
        time.sleep(1)
        counts.append(station_sockets())
    filled = time.time()
    with open(os.path.join(root, "station.err"), errors="replace") as f:
        m = re.search(r"(\d+) client connections open", f.read())
    if m:
        cap = int(m.group(1))

    def line_system(timeout):
        t0 = time.time()
        try:
            reply = request(PORTS[0], "1234500678,12345,1,0,0", timeout=timeout)
        except OSError:
            reply = ""
        return reply.count(";") == 49, time.time() - t0

    before, _ = line_system(5)
    time.sleep(max(0, filled + idle_s + 5 - time.time()))
    after, took = line_system(30)
    stop.set()
    t.join()
    open_slow = 0
    for s in slow:
        # Open when the replies read to their end leave nothing but the wait for more.
        s.setblocking(False)
        try:
            while s.recv(65536):
                pass
        except BlockingIOError:
            open_slow += 1
        except OSError:
            pass
        s.close()
    with open(os.path.join(root, "station.err"), errors="replace") as f:
        err = f.read().splitlines()
    made_room = [l for l in err if "closed to make room" in l]
    print("capidle: open-files limit 256, cap %d (station sockets at the cap: %d); %d clients sending one byte "
          "a second; a line system served while the cap was new: %s; %.0f s later: %s (reply after %.1f s); "
          "connections closed to make room: %d; slow clients still open at the end: %d; station alive: %s" %
          (cap, counts[-1], len(slow), before, time.time() - filled, after, took, len(made_room), open_slow,
           st.alive()))
    print("capidle: station says:", made_room[:1])
    st.stop()


def flood(root, clients=200, seconds=20):
    """Many connections sending column errors and valid V requests without pause."""
    import threading
    st = Station(root)
    st.env.update(dict(e.split("=", 1) for e in os.environ.get("FLOOD_ENV", "").split() if "=" in e))
    st.start()
    before = st.rss_mb()
    stop = threading.Event()

    def flooder():
        # One thread drives every connection: small requests sent one segment each, replies
        # read as they come.
        socks = []
        for _ in range(clients):
            try:
                s = socket.create_connection(("127.0.0.1", PORTS[0]), timeout=5)
            except OSError:
                continue
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            s.setblocking(False)
            socks.append(s)
        requests = (b"x", b"1234500678,12345,1,0,0")
        i = 0
        while not stop.is_set():
            for s in socks:
                i += 1
                try:
                    s.send(requests[i % 2])
                except OSError:
                    pass
                try:
                    s.recv(65536)
                except OSError:
                    pass
        for s in socks:
            s.close()

    threads = [threading.Thread(target=flooder)]
    for t in threads:
        t.start()
    latencies = []
    peak = before
    t_end = time.time() + seconds
    while time.time() < t_end:
        # Timed until the whole record is there (a reply comes in one write).
        t0 = time.time()
        data = b""
        try:
            with socket.create_connection(("127.0.0.1", PORTS[0]), timeout=10) as c:
                c.sendall(b"1234500678,12345,1,0,0")
                while data.count(b";") < 49:
                    chunk = c.recv(65536)
                    if not chunk:
                        break
                    data += chunk
        except OSError:
            pass
        latencies.append((time.time() - t0) if data.count(b";") == 49 else float("inf"))
        peak = max(peak, st.rss_mb())
        time.sleep(0.05)
    stop.set()
    for t in threads:
        t.join()
    time.sleep(2)
    after = st.rss_mb()
    latencies.sort()
    p99 = latencies[min(len(latencies) - 1, int(len(latencies) * 0.99))]
    p50 = latencies[len(latencies) // 2]
    print("flood: %d connections sending column errors and V requests without pause for %d s; station RSS "
          "before %.0f MB, peak during %.0f MB, after %.0f MB; a normal client's V request: %d answered, "
          "p50 %.0f ms, p99 %.0f ms; alive: %s" %
          (clients, seconds, before, peak, after, len(latencies), p50 * 1000, p99 * 1000, st.alive()))
    print("flood: exit code on SIGTERM: %s" % st.stop())


def stop_timing(root):
    """SIGTERM with requests queued behind a slow register, and after a flood with no client."""
    import threading
    for count, delay in ((30, 400), (16, 1500)):
        st = Station(root)
        st.start()
        subprocess.run([BIN + "/tyrmo-register", "delay", "DEMO", str(delay)], env=st.env, check=True,
                       stdout=subprocess.DEVNULL)
        replies = []

        def client():
            try:
                replies.append(request(PORTS[0], "1234500678,12345,1,0,0", timeout=30))
            except OSError:
                replies.append("")

        threads = [threading.Thread(target=client) for _ in range(count)]
        for t in threads:
            t.start()
        time.sleep(1.0)
        t0 = time.time()
        rc = st.stop()
        took = time.time() - t0
        for t in threads:
            t.join()
        subprocess.run([BIN + "/tyrmo-register", "delay", "DEMO", "0"], env=st.env, check=True,
                       stdout=subprocess.DEVNULL)
        answered = sum(1 for r in replies if r.count(";") == 49)
        print("stop: %d requests queued at %d ms each: SIGTERM to exit %.1f s (exit code %s); %d answered, "
              "%d closed unanswered" % (count, delay, took, rc, answered, count - answered))
    st = Station(root)
    st.start()
    for i in range(200):
        s = socket.create_connection(("127.0.0.1", PORTS[i % 3]))
        s.send(b"x" if i % 2 else b"1234500678,12345,1,0,0")
        if i % 4 == 0:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.close()
    time.sleep(1)
    t0 = time.time()
    rc = st.stop()
    print("stop: after 200 connections came and went, no client: SIGTERM to exit %.2f s (exit code %s)" %
          (time.time() - t0, rc))


def today_file(folder, ext):
    return os.path.join(folder, time.strftime("%Y%m%d") + ext)


def failingwrite(root):
    """A VO whose day file refuses the write (the file is /dev/full): the movement is taken back."""
    st = Station(root)
    st.start()
    vot = today_file(st.data_dir, ".vot")
    os.symlink("/dev/full", vot)
    t0 = time.time()
    first = request(PORTS[2], "1234500680,12345,90001", timeout=3)
    took = time.time() - t0
    os.remove(vot)
    second = request(PORTS[2], "1234500680,12345,90001")
    with open(os.path.join(root, "station.err"), encoding="utf-8", errors="replace") as f:
        err = f.read()
    taken_back = [l.strip() for l in err.splitlines() if "taken back" in l or "not written" in l]
    fields = second.split(";")
    print("failingwrite: VO on a day file that takes no byte: reply %r (after %.1f s); station says: %s" %
          (first, took, taken_back))
    print("failingwrite: the same VO once the file is writable: %d fields, receipt %s, in the day file: %s" %
          (second.count(";"), fields[31] if len(fields) > 31 else "-", second in day_lines(st.data_dir, ".vot")))
    st.stop()


def lfdayfile(root):
    """A day file whose lines end in LF alone, and the unfinished-tail scan on large tails."""
    st = Station(root)
    txt = today_file(st.data_dir, ".txt")
    with open(txt, "wb") as f:
        for i in range(1000):
            f.write(b"%s;%06d;copied line\n" % (time.strftime("%Y%m%d").encode(), i))
    st.start()
    reply = request(PORTS[0], "1234500678,12345,1,0,0")
    with open(txt, "rb") as f:
        lines = f.read().count(b"\n")
    print("lfdayfile: 1000 LF-ended lines, then a V request: reply of %d fields; the day file holds %d lines; "
          ".torn files: %d" % (reply.count(";"), lines,
                               len([n for n in os.listdir(st.data_dir) if n.endswith(".torn")])))
    for mb in (1, 4, 16):
        # Someone else appends an unfinished record of this size: the next request moves it aside.
        with open(txt, "ab") as f:
            f.write(b"x" * (mb << 20))
        with socket.create_connection(("127.0.0.1", PORTS[0]), timeout=60) as c:
            t0 = time.time()
            c.sendall(b"1234500678,12345,1,0,0")
            reply = c.recv(65536)
            took = time.time() - t0
        print("lfdayfile: a %2d MB unfinished tail moved aside in the request that found it: reply after %.3f s "
              "(%d fields)" % (mb, took, reply.count(b";")))
        os.remove(txt + ".torn")
    st.stop()


def registeroutage(root, seconds=60, clients=16, bound_ms=10000, through="embedded"):
    """16 connections of V, O and VO for 60 s; the register's session lost for 15 s, then its calls
    hanging for 15 s. Every request must be answered within the bound plus 1 s, no movement may lack
    its day-file line, and every movement of unknown outcome must be named. through="oci": the
    station reaches the register through the client library's stand-in, whose drills (`lost
    after`: the call that meets it is committed first, `hang`) stand in for the embedded ones."""
    import sqlite3
    import threading
    st = Station(root, settings={"RegisterCallTimeout": bound_ms})
    alias = "OUTAGE"
    subprocess.run([BIN + "/tyrmo-register", "init", alias, "--synthetic", "30000"], env=st.env, check=True,
                   stdout=subprocess.DEVNULL)
    regdb = os.path.join(st.env["XDG_DATA_HOME"], "tyrmo-register", alias.lower() + ".db")

    def admin(*args):
        subprocess.run([BIN + "/tyrmo-register"] + list(args), env=admin_env, check=True, stdout=subprocess.DEVNULL)

    admin_env = st.env

    admin("add-user", alias, "demo", "demo1234")
    logon = "demo/demo1234@" + alias
    control = os.path.join(root, "fakeoci.control")
    admin_env = dict(st.env)
    if through == "oci":
        # The station's own register folder must not hold the alias: the stand-in serves it.
        tns = os.path.join(root, "tns")
        os.makedirs(tns, exist_ok=True)
        with open(os.path.join(tns, "tnsnames.ora"), "w") as f:
            f.write("%s_OCI = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST = 127.0.0.1)(PORT = 1521))"
                    " (CONNECT_DATA = (SERVICE_NAME = %s)))\n" % (alias, alias))
        open(control, "w").close()
        os.makedirs(os.path.join(root, "none"), exist_ok=True)
        st.env.update(TYRMO_REGISTER_DIR=os.path.join(root, "none"), TNS_ADMIN=tns, FAKEOCI_CONTROL=control,
                      FAKEOCI_REGISTER_DIR=os.path.dirname(regdb),
                      TYRMO_OCI_LIB=os.path.join(BUILD, "tests", "oracle", "libfakeclntsh.so"))
        logon += "_OCI"

    def drill(line):
        # The stand-in reads its control file again when it changes.
        with open(control + ".new", "w") as f:
            f.write(line + "\n" if line else "")
        os.replace(control + ".new", control)

    db = sqlite3.connect(regdb)
    # Animals at a farm, each used once: every movement is a new one.
    animals = []
    for (nr,) in db.execute("SELECT nr FROM animals ORDER BY nr"):
        row = db.execute("SELECT to_herd FROM movements WHERE animal = ? ORDER BY id DESC LIMIT 1", (nr,)).fetchone()
        herd = row[0] if row else nr // 100000
        if herd < 90000:
            animals.append((nr, herd))
    first_movement = db.execute("SELECT COALESCE(MAX(id), 0) FROM movements").fetchone()[0]
    db.close()
    st.start(logon)

    kinds = ("V", "O", "VO")
    ports = {"V": PORTS[0], "O": PORTS[1], "VO": PORTS[2]}
    targets = {"O": 90003, "VO": 90001}

    def text_of(kind, nr, herd):
        return "%d,%d,1,0,0" % (nr, herd) if kind == "V" else "%d,%d,%d" % (nr, herd, targets[kind])

    # A reply is one record of a known number of fields: read until it is whole.
    fields = {}
    pool = iter(animals)
    for kind in kinds:
        nr, herd = next(pool)
        fields[kind] = request(ports[kind], text_of(kind, nr, herd)).count(";")
    results = []        # (kind, sent, answered or None, reply, animal, herd)
    lock = threading.Lock()
    stop = threading.Event()

    def client(i):
        kind = kinds[i % 3]
        c = socket.create_connection(("127.0.0.1", ports[kind]), timeout=5)
        c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        while not stop.is_set():
            with lock:
                nr, herd = next(pool)
            t0 = time.time()
            c.settimeout(bound_ms / 1000.0 + 20)
            c.sendall(text_of(kind, nr, herd).encode("cp1252"))
            data = b""
            try:
                while data.count(b";") < fields[kind]:
                    chunk = c.recv(65536)
                    if not chunk:
                        break
                    data += chunk
                answered = time.time() if data.count(b";") >= fields[kind] else None
            except OSError:
                answered = None
            with lock:
                results.append((kind, t0, answered, data.decode("cp1252"), nr, herd))
            if answered is None:
                c.close()
                c = socket.create_connection(("127.0.0.1", ports[kind]), timeout=5)
            time.sleep(0.1)
        c.close()

    threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
    start = time.time()
    for t in threads:
        t.start()
    # The drills, on the clock: lost 15-30 s, hanging 35-50 s.
    events = {}
    for at, what in ((15, "lost"), (35, "hang"), (50, "hang over")):
        time.sleep(max(0, start + at - time.time()))
        if what == "lost":
            if through == "oci":
                drill("lost after")
            else:
                admin("outage", alias, "15")
            events["lost"] = time.time()
            events["lost over"] = events["lost"] + 15
        elif what == "hang":
            if through == "oci":
                drill("")
                drill("hang")
            else:
                admin("delay", alias, "600000")
            events["hang"] = time.time()
        else:
            if through == "oci":
                drill("")
            else:
                admin("delay", alias, "0")
            events["hang over"] = time.time()
        if through == "oci" and what == "lost":
            # The lost connection ends after 15 s.
            time.sleep(max(0, events["lost over"] - time.time()))
            drill("")
    time.sleep(max(0, start + seconds - time.time()))
    stop.set()
    for t in threads:
        t.join()
    time.sleep(1)
    st.stop()

    def normal(kind, reply):
        first = reply.split(";", 1)[0]
        return first not in ("", "0")

    limit = bound_ms / 1000.0 + 1
    late = [r for r in results if r[2] is None or r[2] - r[1] > limit]
    worst = max((r[2] - r[1]) for r in results if r[2] is not None)
    down = [r for r in results if r[2] is not None and not normal(r[0], r[3])]
    print("registeroutage (%s): %d connections (V, O, VO) for %d s, bound %d ms; %d requests, %d answered with the "
          "fixed values; answered later than the bound + 1 s or not at all: %d (slowest %.2f s)" %
          (through, clients, seconds, bound_ms, len(results), len(down), len(late), worst))

    # Movements made during the run against the day file's VO lines (O records are not logged).
    db = sqlite3.connect(regdb)
    moved = db.execute("SELECT to_herd, receipt, animal FROM movements WHERE id > ? AND code = 'S'",
                       (first_movement,)).fetchall()
    db.close()
    vo_receipts = set()
    for line in day_lines(st.data_dir, ".vot"):
        f = line.split(";")
        if len(f) > 31:
            vo_receipts.add(f[31])
    vo_moved = [m for m in moved if m[0] == targets["VO"]]
    missing = [m for m in vo_moved if str(m[1]) not in vo_receipts]
    with open(os.path.join(root, "station.err"), encoding="utf-8", errors="replace") as f:
        reported = f.read()
    named = [m for m in missing if "animal %d," % m[2] in reported]
    print("registeroutage: movements made: %d by VO, %d by O; VO movements without a day-file line: %d, of "
          "them named as of unknown outcome: %d" %
          (len(vo_moved), len([m for m in moved if m[0] == targets["O"]]), len(missing), len(named)))

    with open(os.path.join(root, "station.err"), encoding="utf-8", errors="replace") as f:
        err = f.read().splitlines()
    unknown = [l.split("Fejl: ", 1)[-1] for l in err if "Movement with unknown outcome (" in l]
    looked = [l.split("Fejl: ", 1)[-1] for l in err if "Movement with unknown outcome, looked up" in l]
    print("registeroutage: movements of unknown outcome: %d reported, %d looked up after the return" %
          (len(unknown), len(looked)))
    for l in unknown + looked:
        print("  " + l)
    for l in err:
        if "register session" in l:
            print("  station: " + l.strip())

    schedule = [1, 2, 5, 10]
    for name, lost_at, back_at in (("lost session", events["lost"], events["lost over"]),
                                   ("hang", events["hang"], events["hang over"])):
        first_down = min((r[2] for r in down if r[2] >= lost_at), default=None)
        first_normal = min((r[2] for r in results if r[2] is not None and r[1] >= back_at - 0.5
                            and normal(r[0], r[3]) and r[2] >= back_at), default=None)
        if first_normal is None:
            print("registeroutage: %s: no normal answer after the register's return" % name)
            continue
        # The backoff's tries, counted from the first answer with the fixed values.
        tries, t = [], first_down or lost_at
        for i in range(12):
            t += schedule[i] if i < len(schedule) else 30
            tries.append(t)
        next_try = min((x for x in tries if x >= back_at), default=back_at)
        if name == "hang":
            # The station logged on again while the calls hung (the logon's own calls waited
            # for the register too): the first normal answer follows the return itself.
            print("registeroutage: %s: register back at %.1f s; first normal answer %.2f s after that" %
                  (name, back_at - start, first_normal - back_at))
            continue
        # The tries are counted from the first answer with the fixed values, so the last figure
        # may be a little below 0.
        print("registeroutage: %s: register back at %.1f s; first normal answer %.2f s after that, %+.2f s from "
              "the backoff's next try (at %.1f s)" % (name, back_at - start, first_normal - back_at,
                                                      first_normal - next_try, next_try - start))


def movable_animals(register_file):
    """(animal, herd) of the living animals of a synthetic register, in a fixed shuffled order."""
    import sqlite3
    db = sqlite3.connect(register_file)
    out = []
    for nr, in db.execute("SELECT nr FROM animals ORDER BY nr"):
        moves = db.execute("SELECT to_herd, code FROM movements WHERE animal = ? ORDER BY date, id", (nr,)).fetchall()
        if moves and not any(code == "S" for _, code in moves):
            out.append((nr, moves[-1][0]))
    db.close()
    random.Random(7).shuffle(out)
    return out


def register_state(home):
    """animal: receipt of every movement in the register, and the receipt sequence, as SQLite recovers them."""
    import sqlite3
    folder = home + "/.local/share/tyrmo-register/"
    db = sqlite3.connect(folder + "big.db")
    moved = {a: r for a, r in db.execute("SELECT animal, receipt FROM movements WHERE receipt > 0")}
    db.close()
    seq = 0
    s = sqlite3.connect(folder + "big.auto")   # the side file, where the sequence lives
    row = s.execute("SELECT value FROM sequences WHERE name = 'receipt'").fetchone()
    seq = row[0] if row else 0
    s.close()
    return moved, seq


def powercut(root, runs=int(os.environ.get("POWERCUT_RUNS", "3")), clients=16):
    """A power cut under VO load: the station is frozen, what its disk holds is copied (a loop file
    system whose dirty pages never reached the image), and a station started on the copy. Every
    answered movement must be in the copied register with its receipt and day-file line, and the
    next receipts must be new."""
    import threading
    for run in range(runs):
        base = os.path.join(root, "run%d" % run)
        os.makedirs(base)
        image, mnt = base + "/disk.img", base + "/mnt"
        os.makedirs(mnt)
        subprocess.run(["truncate", "-s", "256M", image], check=True)
        subprocess.run(["mkfs.ext4", "-q", "-F", image], check=True)
        subprocess.run(["mount", "-o", "loop", image, mnt], check=True)
        try:
            st = Station(mnt, synthetic=20000)
            animals = movable_animals(mnt + "/home/.local/share/tyrmo-register/big.db")
            subprocess.run(["sync"], check=True)       # the set-up is on the disk before the load
            st.start()
            feed = iter(animals)
            lock = threading.Lock()
            stop = threading.Event()
            replied = []

            def client():
                try:
                    s = socket.create_connection(("127.0.0.1", PORTS[2]), timeout=5)
                except OSError:
                    return
                while not stop.is_set():
                    with lock:
                        animal, herd = next(feed)
                    try:
                        s.sendall(("%d,%d,90001" % (animal, herd)).encode())
                        reply = receive_vo(s, 5)
                    except OSError:
                        break
                    if not reply:
                        break
                    with lock:
                        if not stop.is_set():
                            replied.append((animal, reply))
                s.close()

            threads = [threading.Thread(target=client) for _ in range(clients)]
            for t in threads:
                t.start()
            time.sleep(random.uniform(4.0, 8.0))
            # The cut: nothing more leaves the station, and the disk holds what reached it.
            st.proc.send_signal(signal.SIGSTOP)
            with lock:
                stop.set()
                answered = list(replied)
            copy = base + "/copy.img"
            subprocess.run(["cp", "--sparse=always", image, copy], check=True)
            st.proc.send_signal(signal.SIGKILL)
            st.proc.wait()
            st.err.close()
            for t in threads:
                t.join()
        finally:
            subprocess.run(["umount", "-l", mnt])
        subprocess.run(["e2fsck", "-p", copy], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["mount", "-o", "loop", copy, mnt], check=True)
        try:
            home = mnt + "/home"
            moved, seq = register_state(home)
            vo_lines = set(day_lines(mnt + "/data", ".vot"))
            receipts = {}
            lost, lineless = [], []
            for animal, reply in answered:
                fields = reply.split(";")
                receipt = int(fields[31]) if len(fields) > 31 and fields[31].isdigit() else 0
                if receipt == 0:
                    continue
                receipts[receipt] = animal
                if moved.get(animal) != receipt:
                    lost.append((animal, receipt))
                if reply not in vo_lines:
                    lineless.append(animal)
            # The station again, on what the cut left: 200 more movements.
            after = Station(mnt, synthetic=20000)
            after.start()
            reused = 0
            for animal, herd in list(feed)[:200]:
                fields = request(PORTS[2], "%d,%d,90001" % (animal, herd)).split(";")
                receipt = int(fields[31]) if len(fields) > 31 and fields[31].isdigit() else 0
                reused += receipt in receipts
            after.stop()
            after.err.close()
            highest = max(receipts) if receipts else 0
            print("powercut: run %d: %d movements answered with a receipt; lost from the register: %d; without "
                  "their .vot line: %d; receipt sequence %s the highest answered (%d vs %d); of the next 200 VO, "
                  "receipts already held by a client: %d" %
                  (run + 1, len(receipts), len(lost), len(lineless), "at or past" if seq >= highest else "BEHIND",
                   seq, highest, reused))
        finally:
            subprocess.run(["umount", mnt])


def receive_vo(s, timeout):
    """One VO reply: whole at its 50th field (it has no closing ';'), or a column error."""
    s.settimeout(timeout)
    data = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            return data.decode("cp1252")
        data += chunk
        if data.count(b";") >= 49 or data.endswith(b")"):
            s.settimeout(0.05)
            try:
                data += s.recv(65536)
            except socket.timeout:
                pass
            return data.decode("cp1252")


def fractional(root):
    """Animal numbers that name no animal, or another one: each must be a column-1 error, and
    nothing may move."""
    st = Station(root)
    st.start()
    error = "Fejl i data fra klient. Kolonne=1 / MVO nr)"
    cases = [(PORTS[2], "1234500679.5,12345,90001"), (PORTS[1], "2345600100.6,23456,90001"),
             (PORTS[0], "1234500678.5,12345,1,0,0"), (PORTS[0], "-1234500678,12345,1,0,0"),
             (PORTS[0], "1e16,12345,1,0,0"), (PORTS[2], "1e15,12345,90001"), (PORTS[0], "0,12345,1,0,0"),
             (PORTS[1], "10000000000,12345,90001")]
    wrong = [(text, reply) for port, text in cases if (reply := request(port, text)) != error]
    whole = request(PORTS[0], "1234500678.0,12345,1,0,0")
    import sqlite3
    db = sqlite3.connect(st.env["XDG_DATA_HOME"] + "/tyrmo-register/demo.db")
    moved = db.execute("SELECT COUNT(*) FROM movements WHERE animal IN (1234500680, 2345600101) "
                       "AND to_herd = 90001").fetchone()[0]
    db.close()
    print("fractional: %d requests with a number that names no animal: column-1 errors %d, other replies %s; "
          "animals 1234500680 and 2345600101 moved into 90001: %d; \"1234500678.0\" answered as that animal: %s" %
          (len(cases), len(cases) - len(wrong), wrong, moved, whole.count(";") == 49 and ";1234500678;" in whole))
    st.stop()


RUNS = {"flood": flood, "stop": stop_timing, "failingwrite": failingwrite, "lfdayfile": lfdayfile, "crashloop": crashloop,
        "kill9": kill9, "diskfull": diskfull, "descriptors": descriptors, "capidle": capidle, "powercut": powercut,
        "fractional": fractional, "registeroutage": registeroutage,
        "registeroutage-oci": lambda root: registeroutage(root, through="oci")}

if __name__ == "__main__":
    for name in sys.argv[2:]:
        root = tempfile.mkdtemp(prefix="tyrmo-" + name + "-")
        try:
            RUNS[name](root)
        finally:
            shutil.rmtree(root, ignore_errors=True)
