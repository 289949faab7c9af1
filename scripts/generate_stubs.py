"""Writes the type stubs of the extension module, stubs/_vornukit_core.pyi, from the built
module. Rerun it whenever the module's surface changes (tests/test_stubs.py fails until then):

    PYTHONPATH=build/dev python scripts/generate_stubs.py

Needs pybind11-stubgen (the project's `dev` extra). The module's generated signatures are
turned into annotations a type checker can use:

- a type that appears in a signature before its own registration shows its engine name
  (``Vornu::Cloth``, ``Vornu::SceneHeader::FabricInfo``): it becomes the module's name for it;
- array arguments (the 3-vector and 4-vector, the float and index arrays) accept any
  array-like (lists, tuples, arrays), so they are ``numpy.typing.ArrayLike``; array results
  are ``numpy.typing.NDArray`` of their element type (float64, int32);
- a fixed array of three ints accepts any sequence of three ints;
- an argument without a keyword name (pybind11's argN) is positional-only.
"""
from __future__ import annotations

import argparse
import importlib
import re
import sys
import tempfile
from pathlib import Path

MODULE = "_vornukit_core"
ROOT = Path(__file__).resolve().parent.parent
STUB = ROOT / "stubs" / f"{MODULE}.pyi"

ENGINE_NAME = re.compile(r"Vornu::(?:\w+::)*(\w+)")
ARRAY = r"typing\.Annotated\[numpy\.ndarray, numpy\.(float64|int32|int64)(?:, pybind11_stubgen\.typing_ext\.FixedSize\([\d, ]+\))?\]"
FIXED_INTS = r"typing\.Annotated\[list\[int\], pybind11_stubgen\.typing_ext\.FixedSize\(3\)\]"


def _parser():
    from pybind11_stubgen import CLIArgs, arg_parser, stub_parser_from_args
    from pybind11_stubgen.parser.interface import IParser

    module = importlib.import_module(MODULE)

    class EnginePythonNames(IParser):
        """Reads ``Vornu::...::Name`` in a signature as the module's ``Name``."""

        def parse_annotation_str(self, annotation_str):
            def python_name(match: re.Match) -> str:
                name = match.group(1)
                return f"{MODULE}.{name}" if hasattr(module, name) else match.group(0)
            return super().parse_annotation_str(ENGINE_NAME.sub(python_name, annotation_str))

    args = arg_parser().parse_args([MODULE, "--numpy-array-wrap-with-annotated", "--exit-code"],
                                   namespace=CLIArgs())
    base = type(stub_parser_from_args(args))
    parser_class = type("Parser", (EnginePythonNames, base), {})
    return parser_class(), args


def _generate(out_dir: Path) -> str:
    from pybind11_stubgen import Printer, Writer, run

    parser, args = _parser()
    run(parser, Printer(invalid_expr_as_ellipses=False), [MODULE], str(out_dir), root_suffix=None,
        dry_run=False, writer=Writer(stub_ext="pyi"))
    return (out_dir / f"{MODULE}.pyi").read_text(encoding="utf-8")


def _typed_signature(line: str) -> str:
    """Array arguments as array-likes, array results as arrays of their element type."""
    typed = r"numpy.typing.NDArray[numpy.\1]"
    head, arrow, result = line.rpartition(") -> ")
    if not arrow:
        return re.sub(ARRAY, typed, line)
    head = re.sub(ARRAY, "numpy.typing.ArrayLike", head)
    head = re.sub(FIXED_INTS, "typing.Sequence[int]", head)
    # pybind11 names an argument without a keyword argN: it can only be passed by position.
    head = re.sub(r"(.*\barg\d+: [^,]+)", r"\1, /", head, count=1)
    result = re.sub(ARRAY, typed, result)
    return head + arrow + result


def stub_text() -> str:
    with tempfile.TemporaryDirectory() as scratch:
        text = _generate(Path(scratch))
    lines = [_typed_signature(line) for line in text.splitlines()]
    lines = ["import numpy.typing" if line == "import pybind11_stubgen.typing_ext" else line for line in lines]
    text = "\n".join(lines) + "\n"
    leftover = re.search(r"pybind11_stubgen|Vornu::", text)
    if leftover:
        raise SystemExit(f"generate_stubs: an annotation was not translated near {text[leftover.start():][:80]!r}")
    return text


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description="Write stubs/_vornukit_core.pyi from the built module.")
    parser.add_argument("--check", action="store_true", help="only report whether the stubs are current")
    args = parser.parse_args(argv)
    text = stub_text()
    if args.check:
        current = STUB.exists() and STUB.read_text(encoding="utf-8") == text
        print(f"{STUB.relative_to(ROOT)} is {'current' if current else 'out of date'}")
        return 0 if current else 1
    STUB.parent.mkdir(exist_ok=True)
    STUB.write_text(text, encoding="utf-8")
    print(f"wrote {STUB.relative_to(ROOT)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
