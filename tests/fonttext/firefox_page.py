#!/usr/bin/env python3
"""Lays HTML pages out in headless Firefox and prints what each page's own
script left in its element with id "result", one page after the other.

Usage: firefox_page.py SECONDS PAGE.html [PAGE.html ...]

Firefox starts once, with a fresh profile in a temporary folder, and is driven
over its remote-control socket on the loopback interface; the port is chosen
by Firefox itself and read back from the profile. Each page's output is
preceded by a line "page N" (counting from 0).

Exit 2 when firefox-esr is not installed, 124 when the run overran SECONDS,
1 on any other failure.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import pathlib

# Everything Firefox might fetch on its own is switched off: the run must not
# leave the machine, and must not wait for anything that would.
PREFS = {
    "marionette.port": 0,
    "app.update.disabledForTesting": True,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.page": 0,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.aboutwelcome.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.enabled": False,
    "network.proxy.type": 0,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "network.dns.disablePrefetch": True,
    "extensions.update.enabled": False,
    "browser.safebrowsing.update.enabled": False,
    "services.settings.server": "http://127.0.0.1:9/",
    # One CSS pixel is one device pixel, as on a desktop at 100 %.
    "layout.css.devPixelsPerPx": "1.0",
}


class Failure(Exception):
    pass


class Overrun(Exception):
    pass


def write_prefs(profile):
    with open(os.path.join(profile, "user.js"), "w", encoding="utf-8") as out:
        for name, value in PREFS.items():
            out.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))


class Connection:
    """The remote-control protocol: each message is its JSON text's length in
    bytes, a colon, then the JSON text. Commands are [0, id, name, parameters],
    answers [1, id, error, result]."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.buffer = b""
        self.next_id = 1
        hello = self.receive()
        if not isinstance(hello, dict) or "marionetteProtocol" not in hello:
            raise Failure("unexpected greeting: %r" % (hello,))

    def receive(self):
        while b":" not in self.buffer:
            self.fill()
        length_text, _, rest = self.buffer.partition(b":")
        length = int(length_text)
        self.buffer = rest
        while len(self.buffer) < length:
            self.fill()
        message, self.buffer = self.buffer[:length], self.buffer[length:]
        return json.loads(message.decode("utf-8"))

    def fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise Failure("firefox closed the connection")
        self.buffer += chunk

    def command(self, name, parameters=None):
        message_id = self.next_id
        self.next_id += 1
        text = json.dumps([0, message_id, name, parameters or {}]).encode("utf-8")
        self.sock.sendall(str(len(text)).encode("ascii") + b":" + text)
        while True:
            answer = self.receive()
            if isinstance(answer, list) and len(answer) == 4 and answer[0] == 1 and answer[1] == message_id:
                break
        if answer[2]:
            raise Failure("%s failed: %s" % (name, answer[2]))
        return answer[3]


READ_RESULT = """
const result = document.getElementById('result');
return result ? result.textContent : null;
"""


def wait_for_port(profile, browser, deadline):
    port_file = os.path.join(profile, "MarionetteActivePort")
    while time.monotonic() < deadline:
        if browser.poll() is not None:
            raise Failure("firefox ended early with status %d" % browser.returncode)
        try:
            with open(port_file, encoding="ascii") as f:
                text = f.read().strip()
            if text:
                return int(text)
        except (FileNotFoundError, ValueError):
            pass
        time.sleep(0.05)
    raise Overrun()


def run(seconds, pages, work):
    executable = shutil.which("firefox-esr") or shutil.which("firefox")
    if executable is None:
        print("firefox_page: firefox-esr is not installed (scripts/setup installs it)", file=sys.stderr)
        return 2
    deadline = time.monotonic() + seconds
    profile = os.path.join(work, "profile")
    os.makedirs(profile)
    write_prefs(profile)
    env = dict(os.environ, HOME=work, MOZ_HEADLESS="1", MOZ_CRASHREPORTER_DISABLE="1",
               XDG_CACHE_HOME=os.path.join(work, "cache"), XDG_CONFIG_HOME=os.path.join(work, "config"))
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    browser = subprocess.Popen(
        [executable, "--headless", "--marionette", "--no-remote", "--profile", profile],
        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)
    try:
        port = wait_for_port(profile, browser, deadline)
        connection = Connection(port)
        connection.command("WebDriver:NewSession", {"capabilities": {"alwaysMatch": {"pageLoadStrategy": "normal"}}})
        for index, page in enumerate(pages):
            connection.command("WebDriver:Navigate", {"url": pathlib.Path(page).resolve().as_uri()})
            # Navigate returns once the page has loaded, its inline scripts
            # run; a script still busy gets a little longer.
            grace = min(deadline, time.monotonic() + 5)
            text = None
            while text is None:
                text = connection.command("WebDriver:ExecuteScript", {"script": READ_RESULT, "args": []})["value"]
                if text is None:
                    if time.monotonic() > grace:
                        raise Failure("%s left no element with id \"result\"" % page)
                    time.sleep(0.05)
            sys.stdout.write("page %d\n%s\n" % (index, text))
        sys.stdout.flush()
        try:
            connection.command("Marionette:Quit", {"flags": ["eForceQuit"]})
        except (Failure, OSError):
            pass
        try:
            browser.wait(timeout=max(1.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            pass
        return 0
    finally:
        if browser.poll() is None:
            os.killpg(browser.pid, signal.SIGKILL)
            browser.wait()


def main():
    if len(sys.argv) < 3:
        print("usage: firefox_page.py SECONDS PAGE.html [PAGE.html ...]", file=sys.stderr)
        return 64
    seconds = float(sys.argv[1])
    pages = sys.argv[2:]

    def overran(signum, frame):
        raise Overrun(signum)

    # The outer `timeout` (or ctest) ends us with SIGTERM: still take Firefox down.
    signal.signal(signal.SIGTERM, overran)
    signal.signal(signal.SIGALRM, overran)
    signal.alarm(int(seconds) + 1)
    work = tempfile.mkdtemp(prefix="textoril-firefox-")
    try:
        return run(seconds, pages, work)
    except Overrun as overrun:
        if overrun.args and overrun.args[0] == signal.SIGTERM:
            print("firefox_page: stopped from outside; firefox ended", file=sys.stderr)
        else:
            print("firefox_page: firefox did not finish in %g s" % seconds, file=sys.stderr)
        return 124
    except (Failure, OSError) as error:
        print("firefox_page: %s" % error, file=sys.stderr)
        return 1
    finally:
        signal.alarm(0)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
