"""Command line: ``vornukit simulate SCENE.json``, ``vornukit validate SCENE.json``,
``vornukit info SCENE.json``, ``vornukit sweep SCENE.json --set PATH=VALUES``,
``vornukit examples [NAME...] [--copy DIR]`` and ``vornukit --version``.
``vornukit.__main__`` is its entry.

A user's mistake (a bad number on the command line, a scene that fails its check, a file the
engine cannot read, an output folder that cannot be written) is answered with one line per
problem on standard error and exit code 2, before anything is written. A run that blows up
is one line and exit code 1. No line is longer than about 300 characters, and none names a
temporary file.
"""
from __future__ import annotations

import argparse
import math
import os
import re
import sys
from typing import NoReturn, Sequence

import _vornukit_core as core
from vornukit import __version__, messages
from vornukit.atomic import OutputError, without_staging
from vornukit.interrupts import deferred_interrupts
from vornukit.limits import check_step_counts
from vornukit.preview import INSTALL_HINT, load_drawing, missing_preview_packages
from vornukit.progress import ProgressBar
from vornukit.scene_file import SceneFile
from vornukit.shipped import UnknownExample, copy_examples, examples, find_example, shipped_folders
from vornukit.simulation import Diverged, simulate_scene
from vornukit.sweeps import command as sweep_command
from vornukit.validation import validate, validate_scene

EXIT_FAILED = 1
EXIT_BAD_INPUT = 2
EXIT_INTERRUPTED = 130  # as a shell reports a command ended by SIGINT


class _Parser(argparse.ArgumentParser):
    """Reports a command-line mistake in one line, without the usage text."""

    def error(self, message: str) -> NoReturn:
        self.exit(EXIT_BAD_INPUT, f"{messages.line(f'{self.prog}: {message}')}\n")


def _integer(text: str, low: int, wording: str) -> int:
    try:
        value = int(text)
    except ValueError:
        value = None
    if value is None or value < low:
        raise argparse.ArgumentTypeError(f"must be {wording}, got {text!r}")
    return value


def _positive_integer(text: str) -> int:
    return _integer(text, 1, "a positive integer")


def _frame_count(text: str) -> int:
    return _integer(text, 0, "a whole number of frames, 0 or more")


def _pass_count(text: str) -> int:
    return _integer(text, 0, "a whole number of passes, 0 or more")


# A frame lasts at most this long: 1 / fps must reach the engine in (0, 10] seconds.
LONGEST_FRAME = 10.0


def _frame_rate(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        value = math.nan
    if not (math.isfinite(value) and value > 0):
        raise argparse.ArgumentTypeError(f"must be a positive number of frames per second, got {text!r}")
    if 1.0 / value > LONGEST_FRAME:
        raise argparse.ArgumentTypeError(f"must be at least {1 / LONGEST_FRAME:g} frames per second "
                                         f"(a frame of at most {LONGEST_FRAME:g} s), got {text!r}")
    return value


def build_parser() -> argparse.ArgumentParser:
    parser = _Parser(prog="vornukit", description="Simulate cloth scenes with the Vornu engine.")
    parser.add_argument("--version", action="version", version=f"%(prog)s {__version__}")
    commands = parser.add_subparsers(dest="command", required=True)

    simulate = commands.add_parser("simulate", help="check a scene file, step it and write its outputs")
    simulate.add_argument("scene", help="scene file (JSON)")
    simulate.add_argument("--frames", type=_frame_count, default=120, help="frames to simulate (default 120)")
    simulate.add_argument("--fps", type=_frame_rate, default=60.0,
                          help="frames per second of simulated time (default 60)")
    simulate.add_argument("--out", default="out", help="output directory (default out)")
    simulate.add_argument("--substeps", type=_positive_integer, help="substeps per frame (default: the scene's)")
    simulate.add_argument("--iterations", type=_pass_count,
                          help="constraint passes per substep (default: the scene's)")
    simulate.add_argument("--no-wind", action="store_true", help="leave out the aerodynamic force")
    simulate.add_argument("--threads", type=_positive_integer, help="worker threads of the engine's parallel loops")
    simulate.add_argument("--abc", action="store_true", help="also record animation.abc with every frame")
    simulate.add_argument("--no-preview", action="store_true", help="skip preview.mp4 and preview.png")
    simulate.add_argument("--no-size-check", action="store_true",
                          help="run a scene even when its estimated memory exceeds what is available")

    validate = commands.add_parser("validate", help="check a scene file and the files it names, build nothing")
    validate.add_argument("scene", help="scene file (JSON)")
    validate.add_argument("--no-size-check", action="store_true",
                          help="accept a scene even when its estimated memory exceeds what is available")

    info = commands.add_parser("info", help="print a scene file's header")
    info.add_argument("scene", help="scene file (JSON)")

    sweep_command.add_arguments(commands.add_parser("sweep", help="run a scene with swept values on a Dask cluster"))

    shipped = commands.add_parser("examples", help="list the shipped scenes and example scripts, "
                                                   "print where one is, or copy them out")
    shipped.add_argument("names", nargs="*", metavar="NAME",
                         help="a shipped file, with or without its suffix: print where it is")
    shipped.add_argument("--copy", metavar="DIR",
                         help="copy the named files (every one, if none is named) into DIR; "
                              "an existing file is not replaced")
    return parser


def run(parser: argparse.ArgumentParser, argv: Sequence[str] | None = None) -> int:
    """Runs the command line on ``argv`` (default: the program's arguments); returns the exit
    code. Ctrl-C is left to the caller."""
    args = parser.parse_args(argv)
    if args.command == "examples":
        return _examples(args.names, args.copy)
    try:
        if args.command == "validate":
            return _validate(args.scene, not args.no_size_check)
        if args.command == "info":
            return _info(args.scene)
        if args.command == "sweep":
            return sweep_command.command(args)
        return _simulate(args)
    except OutputError as error:  # a sweep's table says what its cases wrote
        _say(f"vornukit: {error}" + ("; wrote nothing" if args.command == "simulate" else ""))
        return EXIT_BAD_INPUT
    except Diverged as error:
        _say(f"vornukit: {messages.value(args.scene)}: {error}; wrote nothing")
        return EXIT_FAILED
    except MemoryError:
        _say(f"vornukit: {messages.value(args.scene)}: ran out of memory while building or stepping the scene")
        return EXIT_BAD_INPUT
    except (OSError, RuntimeError, ValueError, IndexError, TypeError) as error:
        _say(f"vornukit: {messages.value(args.scene)}: {_describe(error)}")
        return EXIT_BAD_INPUT


def _say(text: str, stream=None) -> None:
    """One message line: no temporary names, no control characters, elided when long."""
    print(messages.line(without_staging(text)), file=stream or sys.stderr, flush=True)


# The JSON library prefixes its messages with its own error code, which tells a user nothing.
_LIBRARY_PREFIX = re.compile(r"^\[json\.exception\.[a-z_]+\.\d+\]\s*")


def _describe(error: Exception) -> str:
    text = str(error).strip().splitlines()
    return _LIBRARY_PREFIX.sub("", text[0]) if text else type(error).__name__


def _report(report) -> bool:
    """Prints the findings, warnings first; true when nothing stops a run."""
    for problem in report.warnings:
        _say(f"vornukit: warning: {problem}")
    for problem in report.errors:
        _say(f"vornukit: {problem}")
    return report.ok


def _validate(path: str, size_check: bool) -> int:
    report = validate_scene(path, size_check=size_check)
    if not _report(report):
        return EXIT_BAD_INPUT
    warnings = len(report.warnings)
    _say(f"{path}: ok" + (f" ({warnings} warning{'s' if warnings != 1 else ''})" if warnings else ""), sys.stdout)
    return 0


def _simulate(args: argparse.Namespace) -> int:
    if args.threads is not None:
        _set_threads(args.threads)
    check_step_counts(args.substeps, args.iterations)
    scene = SceneFile.read(args.scene)
    if not _report(validate(scene, size_check=not args.no_size_check)):
        return EXIT_BAD_INPUT
    with deferred_interrupts():  # the drawing modules load here, not half way through the outputs
        preview = not args.no_preview and _preview_available()
    bar = ProgressBar() if args.frames and sys.stderr.isatty() else None
    try:
        result = simulate_scene(scene, frames=args.frames, fps=args.fps, out_dir=args.out,
                                substeps=args.substeps, iterations=args.iterations, wind=not args.no_wind,
                                preview=preview, alembic=args.abc, progress=bar)
    finally:
        if bar:
            bar.end_line()
    if result.interrupted:
        _say(_interrupted_line(result.frames, result.outputs), sys.stdout)
        return EXIT_INTERRUPTED
    print(result.summary())
    for path in result.outputs:
        _say(f"wrote {path}", sys.stdout)
    return 0


def _interrupted_line(frames: int, outputs: list) -> str:
    """What an interrupted run wrote: every path, or where they are too long for one line,
    the folder once and the file names."""
    line = f"interrupted after {frames} frames; wrote {', '.join(str(path) for path in outputs)}"
    if len(line) <= messages.LINE_LIMIT or not outputs:
        return line
    folder = messages.value(str(outputs[0].parent), 80)
    return (f"interrupted after {frames} frames; wrote {len(outputs)} files in {folder}: "
            f"{', '.join(path.name for path in outputs)}")


def _preview_available() -> bool:
    """The previews need Pillow and imageio-ffmpeg: where either cannot be imported, the
    run goes on without them and says so once."""
    missing = missing_preview_packages()
    if missing:
        _say(f"vornukit: no preview: {' and '.join(missing)} not installed ({INSTALL_HINT}, or pass --no-preview)")
    else:
        load_drawing()
    return not missing


def _set_threads(threads: int) -> None:
    """The engine's parallel loops take their thread count from the OpenMP runtime, which
    reads it when it starts: re-run this process with OMP_NUM_THREADS set."""
    if os.environ.get("OMP_NUM_THREADS") != str(threads):
        os.environ["OMP_NUM_THREADS"] = str(threads)
        os.execv(sys.executable, [sys.executable, "-m", "vornukit", *sys.argv[1:]])


def _examples(names: list[str], copy_to: str | None) -> int:
    """Lists the shipped files (name, kind, what it is; one a line), prints the named ones'
    paths, or copies them out."""
    try:
        chosen = list(dict.fromkeys(find_example(name) for name in names)) if names else examples()
    except UnknownExample as error:
        _say(f"vornukit: examples: {error}")
        return EXIT_BAD_INPUT
    if not chosen:
        folders = " and ".join(str(folder) for folder in shipped_folders().values())
        _say(f"vornukit: examples: none are installed (looked in {folders})")
        return EXIT_FAILED
    if copy_to is not None:
        try:
            written = copy_examples(chosen, copy_to)
        except (FileExistsError, OutputError) as error:
            _say(f"vornukit: examples: {error}")
            return EXIT_BAD_INPUT
        for path in written:
            _say(f"wrote {path}", sys.stdout)
    elif names:
        for example in chosen:
            print(example.path)
    else:
        width = max(len(example.name) for example in chosen)
        for example in chosen:
            _say(f"{example.name:<{width}}  {example.kind:<6}  {example.summary}".rstrip(), sys.stdout)
    return 0


def _info(path: str) -> int:
    scene = SceneFile.read(path)
    if not _report(validate(scene, check_references=False)):
        return EXIT_BAD_INPUT
    header = core.SceneLoader.get_scene_header(path)
    print(f"scene: {header.name} (version {header.version:g})")
    print(f"physics preset: {header.physics_preset}")
    print(f"fabrics: {len(header.fabrics)}")
    for fabric in header.fabrics:
        shape = (f"{fabric.rows} x {fabric.cols} grid, spacing {fabric.spacing:g}" if fabric.type == "grid"
                 else f"{fabric.type} from {fabric.source}")
        print(f"  - {fabric.name}: {shape}, material {fabric.material}, pins {fabric.pin_mode}")
    print(f"colliders: {len(header.colliders)}")
    for collider in header.colliders:
        print(f"  - {collider.name}: {collider.type}  {collider.summary}".rstrip())
    _print_stitches(scene.value.get("stitches", []), [fabric.name for fabric in header.fabrics])
    return 0


def _print_stitches(stitches: list[dict], fabrics: list[str]) -> None:
    """The scene's seams: how many single stitches join each pair of fabrics, and each pair of
    vertex groups zipped together, in the order they first appear. A stitch names a fabric by
    name or by its place in the scene."""
    if not stitches:
        return

    def name(end: dict) -> str:
        fabric = end["fabric"]
        if isinstance(fabric, int):
            return fabrics[fabric] if fabric < len(fabrics) else f"fabric {fabric}"
        return fabric

    seams: dict[str, int] = {}
    for stitch in stitches:
        a, b = stitch["a"], stitch["b"]
        if "group" in a or "group" in b:
            ends = [f"{name(end)} group {end['group']}" if "group" in end else f"{name(end)} vertex {end.get('vertex')}"
                    for end in (a, b)]
            seams[" to ".join(ends)] = 0
        else:
            pair = f"{name(a)} to {name(b)}"
            seams[pair] = seams.get(pair, 0) + 1
    print(f"stitches: {len(stitches)}")
    for seam, count in seams.items():
        print(f"  - {seam}" + (f": {count}" if count else " (zipped)"))

