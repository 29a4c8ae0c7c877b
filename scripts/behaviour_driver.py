#!/usr/bin/env python3
"""Runs a headless station of one set of programs on a fresh register and sends it a fixed
list of requests of every kind; writes the replies, the day files and the trace, with the
time of day masked, into --out. Used by behaviour-diff.sh on the old and the new programs, and
on one set of programs through both backends (--client-library: the station reaches the
register through the client library's stand-in, tests/oracle/fakeoci)."""
import argparse
import os
import re
import socket
import sqlite3
import subprocess
import sys
import time

CONFIRM = ['S4720.K_OVOSLAGTNING_2.TEST', 'S4720.K_OVOSLAGTNING_BU_2.TEST']


def free_ports(n):
    socks, ports = [], []
    for _ in range(n):
        s = socket.socket()
        s.bind(('127.0.0.1', 0))
        socks.append(s)
        ports.append(s.getsockname()[1])
    for s in socks:
        s.close()
    return ports


def reply_complete(port_kind, data):
    if data.startswith(b'Fejl i data fra klient.'):
        return data.endswith(b')')
    need = {'V': 49, 'O': 7, 'VO': 52}[port_kind]
    return data.count(b';') >= need


def demo_requests():
    """The demo register's animals (see register.md) in every kind of request."""
    animals = [('1234500678', '12345'), ('1234500679', '12345'), ('2345600101', '23456'),
               ('3456700200', '34567'), ('1234500680', '12345'), ('2345600102', '23456'),
               ('4567800300', '45678'), ('9999900001', '99999')]
    return animals


def synthetic_requests(db, count):
    """Animals of the synthetic register: with their herd, with warnings, slaughtered."""
    con = sqlite3.connect(db)
    herd = {}
    for animal, to_herd in con.execute('SELECT animal, to_herd FROM movements ORDER BY animal, date, id'):
        herd[animal] = to_herd
    confirm = [a for (a,) in con.execute('SELECT DISTINCT animal FROM warnings WHERE kind = 1 ORDER BY animal')]
    info = [a for (a,) in con.execute('SELECT DISTINCT animal FROM warnings WHERE kind <> 1 ORDER BY animal')]
    plain = [a for (a,) in con.execute('SELECT nr FROM animals ORDER BY nr')]
    con.close()
    chosen = []
    for a in confirm[:6] + info[:6] + plain[::max(1, len(plain) // count)][:count]:
        if a not in chosen:
            chosen.append(a)
    return [(str(a), str(herd.get(a, 0))) for a in chosen]


def build_requests(animals):
    reqs = []
    # Column errors and odd input on every port.
    bad = [' ', 'x', '12345x', '1234500678', '1234500678,12345', '1234500678,12345 ,1,0,0',
           '1234500678,abc,1', '1234500678,12345,x', '1234500678,12345,1,y,0', '-1,12345,1',
           '1234500678,99999999999,1', '$1F,12345,1', '1234500678,0x3039,1,0,0',
           '1234500678,12345,1,0,0,extra,columns', 'æøå,ÆØÅ,1']
    for r in bad:
        reqs.append(('V', r))
    for r in bad[:6] + ['2345600101,23456,90001,,2026-12-1', '2345600101,23456,90001,,20261301',
                        '2345600101,23456,90001,,14-12-2026,x', '2345600101,23456,abc',
                        '2345600101,23456,90001,,,,7']:
        reqs.append(('O', r))
        reqs.append(('VO', r))
    for r in ['2345600101,23456,90001,,,,0,x', '2345600101,23456,90001,,,,0,1,q',
              '2345600101,23456,90001,,,,0,1,0,z']:
        reqs.append(('VO', r))
    for i, (a, h) in enumerate(animals):
        wrong = str(int(h) + 1)
        reqs += [('V', f'{a},{h},1,0,0'), ('V', f'{a},{h},0'), ('V', f'{a},{wrong},1'),
                 ('V', f'{a},{h},1,2,0'), ('V', f'{a},{h},1,0,2'), ('V', f'  {a},{h},1,,')]
        if i % 3 == 0:
            reqs += [('VO', f'{a},{h},90001'), ('VO', f'{a},{h},90001,,,,0,1,2,0'),
                     ('VO', f'{a},{h},90001'), ('O', f'{a},{h},90001'), ('V', f'{a},{h},1')]
        elif i % 3 == 1:
            reqs += [('O', f'{a},{h},,90002,20261214,,0'), ('O', f'{a},{h},90001,90002'),
                     ('O', f'{a},{h}'), ('O', f'{a},{wrong},90001'), ('V', f'{a},{h},1'),
                     ('VO', f'{a},{h},,90002,,,1,0,2,2')]
        else:
            reqs += [('VO', f'{a},{wrong},90001'), ('VO', f'{a},{h},90001,,20261214,20261215,1,0,0,0'),
                     ('VO', f'{a},{h},90003,,,,0,0'), ('O', f'{a},{h},90001,,2026-12-14,14-12-2026')]
    # Register faults: the main procedure and the backup, then a call that works again.
    a, h = animals[0]
    a2, h2 = animals[2]
    for proc in ['TEST', 'VALOMS', 'OMSAET']:
        reqs.append(('!', f'fault S4720.K_OVOSLAGTNING_2.{proc} 1 4068 existing state of packages has been discarded'))
        reqs.append(('!', f'fault S4720.K_OVOSLAGTNING_BU_2.{proc} 1 6550 PL/SQL: Statement ignored'))
        port = {'TEST': 'V', 'VALOMS': 'VO', 'OMSAET': 'O'}[proc]
        req = {'V': f'{a},{h},1,0,0', 'VO': f'{a2},{h2},90001', 'O': f'{a2},{h2},90002'}[port]
        reqs += [(port, req), (port, req)]
        reqs.append(('!', f'fault S4720.K_OVOSLAGTNING_2.{proc} 2 20001 Dyret er ukendt'))
        reqs += [(port, req), (port, req), (port, req)]
    return reqs


def mask(data):
    # The time of day of an answer (second field of a record) and of trace lines.
    data = re.sub(rb'(?m)^(\d{8});\d{6};', rb'\1;hhmmss;', data)
    data = re.sub(rb'\b\d{2}:\d{2}:\d{2}(\.\d{3})?\b', b'hh:mm:ss', data)
    return data


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--bin', required=True)
    ap.add_argument('--register', choices=['demo', 'synthetic'], required=True)
    ap.add_argument('--synthetic', type=int, default=400)
    ap.add_argument('--out', required=True)
    ap.add_argument('--client-library', help='the client library stand-in to reach the register through')
    args = ap.parse_args()

    out = os.path.abspath(args.out)
    home = out + '.home'
    for d in [out, home + '/config/Pelk', home + '/data', home + '/prog', home + '/reg', home + '/logs']:
        os.makedirs(d, exist_ok=True)
    env = dict(os.environ, XDG_CONFIG_HOME=home + '/config', XDG_DATA_HOME=home + '/data',
               TYRMO_PROGRAM_DIR=home + '/prog/', TYRMO_REGISTER_DIR=home + '/reg',
               TYRMO_ACCESS_CONF=home + '/access.conf', QT_QPA_PLATFORM='offscreen',
               LC_ALL='C.UTF-8', TZ=os.environ.get('TZ', 'Europe/Copenhagen'))
    env.pop('CREDENTIALS_DIRECTORY', None)
    for name in ['FAKEOCI_DRILLS', 'FAKEOCI_CONTROL', 'FAKEOCI_REGISTER_DIR', 'TYRMO_OCI_LIB', 'TNS_ADMIN']:
        env.pop(name, None)
    tool = os.path.join(args.bin, 'tyrmo-register')
    tool_env = dict(env)
    station_env = env
    if args.client_library:
        # The register stays where the admin command keeps it; the station finds no register
        # of its own and goes through the client library, whose stand-in serves that folder.
        os.makedirs(home + '/no-reg', exist_ok=True)
        os.makedirs(home + '/tns', exist_ok=True)
        station_env = dict(env, TYRMO_REGISTER_DIR=home + '/no-reg', FAKEOCI_REGISTER_DIR=home + '/reg',
                           TNS_ADMIN=home + '/tns', TYRMO_OCI_LIB=os.path.abspath(args.client_library))

    def register(*words):
        subprocess.run([tool, *words], env=tool_env, check=True, stdout=subprocess.DEVNULL)

    if args.register == 'demo':
        register('init', '--demo')
        alias, logon = 'DEMO', 'demo/demo1234@DEMO'
        animals = demo_requests()
    else:
        register('init', 'SYN', '--synthetic', str(args.synthetic), '--seed', '7')
        register('add-user', 'SYN', 'syn', 'syn12345')
        alias, logon = 'SYN', 'syn/syn12345@SYN'
        animals = synthetic_requests(home + '/reg/syn.db', 40)
    requests = build_requests(animals)
    with open(home + '/tns/tnsnames.ora' if args.client_library else os.devnull, 'w') as f:
        f.write('%s =\n  (DESCRIPTION =\n    (ADDRESS = (PROTOCOL = TCP)(HOST = 127.0.0.1)(PORT = 1521))\n'
                '    (CONNECT_DATA = (SERVICE_NAME = %s)))\n' % (alias, alias))

    ports = free_ports(3)
    with open(home + '/prog/DURARAVURERE.CFG', 'w') as f:
        f.write(home + '/logs/\r\n')
    store = home + '/config/Pelk/Duraravurere.json'
    with open(store, 'w') as f:
        f.write('{"ServerVport":%d,"ServerOport":%d,"ServerVOport":%d}' % tuple(ports))
    os.chmod(store, 0o600)

    trace = open(out + '/trace.txt', 'wb')
    station = subprocess.Popen([os.path.join(args.bin, 'tyrmo-kontrol'), '--headless', logon],
                               env=station_env, stdout=trace, stderr=subprocess.STDOUT)
    port_of = dict(zip(['V', 'O', 'VO'], ports))
    conns = {}
    deadline = time.time() + 15
    while len(conns) < 3:
        try:
            for kind, port in port_of.items():
                if kind not in conns:
                    conns[kind] = socket.create_connection(('127.0.0.1', port), timeout=0.2)
        except OSError:
            if time.time() > deadline or station.poll() is not None:
                station.kill()
                sys.exit('station did not listen')
            time.sleep(0.1)

    replies = open(out + '/replies.txt', 'wb')
    trace_size = os.path.getsize(out + '/trace.txt')
    for kind, text in requests:
        if kind == '!':
            words = text.split(' ', 4)
            register(words[0], alias, *words[1:])
            time.sleep(0.12)        # a session reads the faults again within 50 ms
            replies.write(b'! ' + text.encode() + b'\n')
            continue
        sock = conns[kind]
        sock.sendall(text.encode('cp1252'))
        data = b''
        sock.settimeout(5)
        try:
            while not reply_complete(kind, data):
                chunk = sock.recv(65536)
                if not chunk:
                    break
                data += chunk
            if kind == 'VO' and not data.startswith(b'Fejl'):
                sock.settimeout(0.05)   # the address after the 52nd ';' comes with it
                try:
                    data += sock.recv(65536)
                except socket.timeout:
                    pass
        except socket.timeout:
            data += b'<no reply>'
        replies.write(b'> ' + kind.encode() + b' ' + text.encode('cp1252') + b'\n')
        replies.write(mask(data) + b'\n')
        # A request that is traced ends in the trace line's nested loop after its reply has
        # left; a request sent meanwhile on a connection whose read handler is still on the
        # stack is not read until more bytes arrive. Let the station finish first.
        # (Repeated trace lines are suppressed on stderr, so the errors are told by the reply.)
        traced = os.path.getsize(out + '/trace.txt')
        if traced != trace_size or data[:4] in (b'Fejl', b'0;0;') or data[:1] in (b';', b''):
            trace_size = traced
            time.sleep(0.2)
    for sock in conns.values():
        sock.close()
    station.terminate()
    code = station.wait(timeout=15)
    trace.close()
    replies.write(b'exit %d\n' % code)
    replies.close()
    with open(out + '/trace.txt', 'rb') as f:
        masked = mask(f.read()).replace(str(ports[0]).encode(), b'<V>') \
            .replace(str(ports[1]).encode(), b'<O>').replace(str(ports[2]).encode(), b'<VO>')
    with open(out + '/trace.txt', 'wb') as f:
        f.write(masked)
    for name in sorted(os.listdir(home + '/logs')):
        with open(home + '/logs/' + name, 'rb') as f, open(out + '/day-' + name, 'wb') as g:
            g.write(mask(f.read()))


if __name__ == '__main__':
    main()
