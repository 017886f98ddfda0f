#!/usr/bin/env python3
"""Starts Linux lab servers for tests that run under Wine, which cannot start a Linux program.

    lab-launcher.py LABSERVER WINEPREFIX

Listens on a free loopback port and prints it. A test connects and sends one line: the lab
server's arguments, separated by TAB. Arguments that are Windows paths ("C:/...", "C:\\...", also
as the value of "name=C:/...") are turned into the Linux paths behind the prefix's drives. The server's standard output goes back over
the connection (its first line is its port); the server is stopped when the test closes the
connection or ends, and the connection is closed when the server ends.
"""
import os
import re
import socket
import subprocess
import sys
import threading

labserver, prefix = sys.argv[1], sys.argv[2]
# A Windows path, alone or as the value of "name=path".
drive_path = re.compile(r"^([^=]*=)?([A-Za-z]):[\\/](.*)$", re.S)


def host_path(argument):
    match = drive_path.match(argument)
    if not match:
        return argument
    drive = os.path.join(prefix, "dosdevices", match.group(2).lower() + ":")
    return (match.group(1) or "") + os.path.join(os.path.realpath(drive), match.group(3).replace("\\", "/"))


def serve(connection):
    with connection:
        line = b""
        while not line.endswith(b"\n"):
            chunk = connection.recv(4096)
            if not chunk:
                return
            line += chunk
        arguments = [host_path(a) for a in line.decode("utf-8").rstrip("\n").split("\t") if a]
        child = subprocess.Popen([labserver] + arguments, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)

        def relay():
            for out in iter(lambda: child.stdout.read1(4096), b""):
                try:
                    connection.sendall(out)
                except OSError:
                    break
            try:
                connection.shutdown(socket.SHUT_WR)
            except OSError:
                pass

        threading.Thread(target=relay, daemon=True).start()
        try:
            while connection.recv(4096):
                pass
        except OSError:
            pass
        child.terminate()
        try:
            child.wait(5)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()


listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
while True:
    client, _ = listener.accept()
    threading.Thread(target=serve, args=(client,), daemon=True).start()
