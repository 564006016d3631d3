"""Headless Chromium driven through its DevTools protocol over a pipe, so
that a test can click, type and press keys as a person does and read back
what the page made of it.

    with Browser(program, scratch, 1000, 750) as browser:
        page = browser.open("file:///.../survey.html#find=3")
        page.wait("document.getElementById('stats').dataset.ready === 'yes'")
        page.click(200, 300)
        page.key("m")
        value = page.evaluate("location.hash")

Chromium reads the protocol's messages, JSON each ended by a NUL byte, on
its file 3 and writes its answers and events on its file 4.
"""

import base64
import fcntl
import json
import os
import shutil
import subprocess
import tempfile
import time


class Failure(Exception):
    pass


class Browser:
    def __init__(self, program, scratch, width, height):
        self.profile = tempfile.mkdtemp(prefix="profile-", dir=scratch)
        self.width, self.height = width, height
        command = [program, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--hide-scrollbars", "--remote-debugging-pipe", "--user-data-dir=" + self.profile,
                   "--window-size=%d,%d" % (width, height)]
        if os.geteuid() == 0:
            command.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        command.append("about:blank")
        commands_read, self.commands = os.pipe()
        self.answers, answers_written = os.pipe()
        # Above 4, so that putting them at 3 and 4 overwrites neither.
        commands_read, answers_written = (self.above_four(fd) for fd in (commands_read, answers_written))
        # The shell hands the two pipes to Chromium as its files 3 and 4.
        shell = 'exec "$@" 3<&%d 4>&%d %d<&- %d>&-' % (commands_read, answers_written, commands_read, answers_written)
        self.process = subprocess.Popen(["/bin/sh", "-c", shell, "sh"] + command,
                                        pass_fds=(commands_read, answers_written),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(commands_read)
        os.close(answers_written)
        self.buffer = b""
        self.next_id = 0
        self.events = []

    @staticmethod
    def above_four(fd):
        moved = fcntl.fcntl(fd, fcntl.F_DUPFD, 5)
        os.close(fd)
        return moved

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        try:
            self.send("Browser.close")
        except (Failure, OSError):
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.commands)
        os.close(self.answers)
        shutil.rmtree(self.profile, ignore_errors=True)

    def message(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\0" not in self.buffer:
            if time.monotonic() > deadline:
                raise Failure("Chromium did not answer within %d s" % timeout)
            chunk = os.read(self.answers, 1 << 20)
            if not chunk:
                raise Failure("Chromium ended")
            self.buffer += chunk
        text, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(text)

    def send(self, method, session=None, timeout=60, **params):
        """Sends one command; returns its result, keeping the events that
        came before it."""
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        while True:
            answer = self.message(timeout)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise Failure("%s: %s" % (method, answer["error"].get("message")))
                return answer.get("result", {})
            if "method" in answer:
                self.events.append(answer)

    def open(self, url):
        target = self.send("Target.createTarget", url="about:blank")["targetId"]
        session = self.send("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        page = Page(self, session)
        page.send("Page.enable")
        page.send("Emulation.setDeviceMetricsOverride", width=self.width, height=self.height, deviceScaleFactor=1,
                  mobile=False)
        page.send("Page.navigate", url=url)
        return page

    def downloads_to(self, folder):
        self.send("Browser.setDownloadBehavior", behavior="allow", downloadPath=folder, eventsEnabled=True)


class Page:
    def __init__(self, browser, session):
        self.browser = browser
        self.session = session

    def send(self, method, **params):
        return self.browser.send(method, self.session, **params)

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise Failure("%s: %s" % (expression, result["exceptionDetails"].get("text")))
        return result["result"].get("value")

    def wait(self, condition, timeout=30):
        """Waits until the expression condition is true in the page."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                if self.evaluate(condition):
                    return
            except Failure:
                pass
            time.sleep(0.05)
        raise Failure("the page did not come to %s within %d s" % (condition, timeout))

    def ready(self):
        self.wait("document.getElementById('stats') && document.getElementById('stats').dataset.ready === 'yes'")

    def stats(self):
        return self.evaluate("Object.assign({}, document.getElementById('stats').dataset)")

    def settled(self):
        """Waits for the frame asked for and for the page to write its view."""
        self.evaluate("new Promise(function (done) { requestAnimationFrame(function () { setTimeout(done, 400); }); })")

    def click(self, x, y):
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left" if kind != "mouseMoved" else "none",
                      clickCount=1)
        self.settled()

    def key(self, key, shift=False):
        modifiers = 8 if shift else 0
        self.send("Input.dispatchKeyEvent", type="keyDown", key=key, text=key if len(key) == 1 else "",
                  modifiers=modifiers)
        self.send("Input.dispatchKeyEvent", type="keyUp", key=key, modifiers=modifiers)
        self.settled()

    def type(self, text):
        self.send("Input.insertText", text=text)

    def enter(self, shift=False):
        modifiers = 8 if shift else 0
        self.send("Input.dispatchKeyEvent", type="keyDown", key="Enter", code="Enter", windowsVirtualKeyCode=13,
                  text="\r", modifiers=modifiers)
        self.send("Input.dispatchKeyEvent", type="keyUp", key="Enter", code="Enter", windowsVirtualKeyCode=13,
                  modifiers=modifiers)
        self.settled()

    def screenshot(self, path):
        data = self.send("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))
        return path
