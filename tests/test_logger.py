"""Logger: one tagged line per call, on standard output only, coloured by level only when
standard output is a terminal."""
import os
import pty
import subprocess
import sys

import pytest

ESC = "\x1b"
LEVELS = [("info", "INFO"), ("warn", "WARN"), ("error", "ERROR")]


@pytest.mark.parametrize("method, label", LEVELS)
@pytest.mark.parametrize("message", ["low memory", "", "two\nlines", "  padded  ", "naïve ✓"])
def test_line_layout_off_a_terminal(vk, capfd, method, label, message):
    getattr(vk.Logger, method)(message)
    out, err = capfd.readouterr()
    assert out == f"[Vornu][{label}] {message}\n"
    assert err == ""


def test_lines_are_coloured_on_a_terminal():
    """The same calls with standard output on a pseudo-terminal: each line in its level's
    colour, reset at its end; the interpreter's own print stays plain."""
    script = ("import _vornukit_core as vk\n"
              "vk.Logger.info('ready'); print('between', flush=True)\n"
              "vk.Logger.warn('low memory'); vk.Logger.error('two\\nlines')\n")
    leader, follower = pty.openpty()
    child = subprocess.Popen([sys.executable, "-c", script], stdout=follower, stderr=subprocess.PIPE,
                             env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    os.close(follower)
    output = b""
    while True:
        try:
            chunk = os.read(leader, 4096)
        except OSError:  # the child has gone and closed the terminal
            break
        if not chunk:
            break
        output += chunk
    os.close(leader)
    assert child.wait(timeout=60) == 0, child.stderr.read()
    lines = output.decode().replace("\r\n", "\n")
    assert lines == (f"{ESC}[32m[Vornu][INFO] ready{ESC}[0m\nbetween\n"
                     f"{ESC}[33m[Vornu][WARN] low memory{ESC}[0m\n{ESC}[31m[Vornu][ERROR] two\nlines{ESC}[0m\n")


def test_lines_are_flushed_in_call_order(vk, capfd):
    vk.Logger.error("first")
    print("between", flush=True)
    vk.Logger.info("second")
    out, _ = capfd.readouterr()
    assert out.splitlines() == ["[Vornu][ERROR] first", "between", "[Vornu][INFO] second"]


def test_static_only(vk):
    with pytest.raises(TypeError):
        vk.Logger()
    with pytest.raises(TypeError):
        vk.Logger.warn(message=None)
    vk.Logger.warn(message="by keyword")
