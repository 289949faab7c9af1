"""Logger: one coloured, tagged line per call, on standard output only."""
import pytest

ESC = "\x1b"
LEVELS = [("info", "[32m", "INFO"), ("warn", "[33m", "WARN"), ("error", "[31m", "ERROR")]


@pytest.mark.parametrize("method, colour, label", LEVELS)
@pytest.mark.parametrize("message", ["low memory", "", "two\nlines", "  padded  ", "naïve ✓"])
def test_line_layout(vk, capfd, method, colour, label, message):
    getattr(vk.Logger, method)(message)
    out, err = capfd.readouterr()
    assert out == f"{ESC}{colour}[Vornu][{label}] {message}{ESC}[0m\n"
    assert err == ""


def test_lines_are_flushed_in_call_order(vk, capfd):
    vk.Logger.error("first")
    print("between", flush=True)
    vk.Logger.info("second")
    out, _ = capfd.readouterr()
    assert out.splitlines() == [f"{ESC}[31m[Vornu][ERROR] first{ESC}[0m", "between",
                                f"{ESC}[32m[Vornu][INFO] second{ESC}[0m"]


def test_static_only(vk):
    with pytest.raises(TypeError):
        vk.Logger()
    with pytest.raises(TypeError):
        vk.Logger.warn(message=None)
    vk.Logger.warn(message="by keyword")
