"""The type stubs of the extension module: in step with the built module (every class and
member, the same parameters), and usable by a type checker on the examples.
stubs/_vornukit_core.pyi is written by scripts/generate_stubs.py; rerun it when this fails."""
import ast
import inspect
import os
import subprocess
import sys
import types
from pathlib import Path

import pytest

import _vornukit_core

ROOT = Path(__file__).resolve().parent.parent
STUB = ROOT / "stubs" / "_vornukit_core.pyi"
REGENERATE = "stubs out of date: run PYTHONPATH=build/dev python scripts/generate_stubs.py"

# pybind11's own plumbing, which the stubs leave out on purpose.
INTERNAL = {"__doc__", "__module__", "__dict__", "__weakref__", "_pybind11_conduit_v1_", "__entries"}


def _split_top_level(text):
    """Splits a parameter list at the commas outside brackets."""
    parts, depth, start = [], 0, 0
    for i, ch in enumerate(text):
        depth += ch in "[(" and 1 or ch in "])" and -1 or 0
        if ch == "," and depth == 0:
            parts.append(text[start:i])
            start = i + 1
    parts.append(text[start:])
    return [p.strip() for p in parts if p.strip()]


def _runtime_overloads(name, member):
    """(name, has default) per parameter, per overload, from the generated signature lines."""
    overloads = []
    lines = [line.strip() for line in (member.__doc__ or "").splitlines()]
    numbered = [line.split(". ", 1)[1] for line in lines if line[:1].isdigit() and ". " in line]
    for line in numbered or lines:  # an overloaded function lists each signature numbered
        if not line.startswith(f"{name}("):
            continue
        inside = line[len(name) + 1:line.rindex(") -> ")] if ") -> " in line else line[len(name) + 1:-1]
        params = [(p.split(":")[0].strip(), " = " in p) for p in _split_top_level(inside)]
        overloads.append(tuple(p for p in params if p[0] != "self"))
    return sorted(overloads)


def _stub_overloads(functions):
    result = []
    for function in functions:
        args = function.args
        positional = args.posonlyargs + args.args
        defaults = [False] * (len(positional) - len(args.defaults)) + [True] * len(args.defaults)
        params = [(a.arg, d) for a, d in zip(positional, defaults)]
        params += [(a.arg, d is not None) for a, d in zip(args.kwonlyargs, args.kw_defaults)]
        result.append(tuple(p for p in params if p[0] != "self"))
    return sorted(result)


def _stub_classes():
    tree = ast.parse(STUB.read_text(encoding="utf-8"))
    classes = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            members = {}
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    members.setdefault(item.name, []).append(item)
                elif isinstance(item, ast.AnnAssign) and isinstance(item.target, ast.Name):
                    members.setdefault(item.target.id, [])
            classes[node.name] = members
    return classes


def test_every_class_and_member_is_in_the_stubs_with_the_same_parameters():
    stub = _stub_classes()
    classes = [n for n, v in vars(_vornukit_core).items() if inspect.isclass(v)]
    assert sorted(classes) == sorted(stub), REGENERATE
    for class_name in classes:
        cls = getattr(_vornukit_core, class_name)
        for name, member in vars(cls).items():
            if name in INTERNAL or isinstance(member, types.WrapperDescriptorType):
                continue  # plumbing, or the constructor of a class that has none
            where = f"{class_name}.{name}"
            assert name in stub[class_name], f"{where} missing; {REGENERATE}"
            function = member.__func__ if isinstance(member, staticmethod) else member
            if callable(function) and not isinstance(function, (property, cls)):
                assert _stub_overloads(stub[class_name][name]) == _runtime_overloads(name, function), \
                    f"{where} parameters differ; {REGENERATE}"
        extra = {n for n in stub[class_name] if n not in vars(cls) or n in INTERNAL}
        assert not extra, f"{class_name} in the stubs has {sorted(extra)}, the module not; {REGENERATE}"


def test_every_module_function_is_in_the_stubs_with_the_same_parameters():
    tree = ast.parse(STUB.read_text(encoding="utf-8"))
    stub = {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            stub.setdefault(node.name, []).append(node)
    functions = {n: v for n, v in vars(_vornukit_core).items()
                 if callable(v) and not inspect.isclass(v) and not n.startswith("_")}
    assert sorted(functions) == sorted(stub), REGENERATE
    for name, function in functions.items():
        assert _stub_overloads(stub[name]) == _runtime_overloads(name, function), f"{name} parameters differ; {REGENERATE}"


MISUSE = """
import _vornukit_core as vk
solver = vk.Solver()
solver.set_substeps(2.5)
vk.Particle([0.0, 1.0, 2.0]).get_velocity(dt=0.1)
cloth: vk.Cloth = vk.World().get_cloths()[0]
name: int = cloth.get_name()
"""


def test_mypy_checks_the_examples_against_the_stubs(tmp_path):
    pytest.importorskip("mypy")
    env = dict(os.environ, MYPYPATH=str(ROOT / "stubs"))
    command = [sys.executable, "-m", "mypy", "--no-incremental", "--check-untyped-defs"]
    run = subprocess.run([*command, "examples", "vornukit"], cwd=ROOT, env=env, capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
    # The stubs are really read: misuse of the module is caught.
    misuse = tmp_path / "misuse.py"
    misuse.write_text(MISUSE)
    run = subprocess.run([*command, str(misuse)], cwd=ROOT, env=env, capture_output=True, text=True)
    errors = [line for line in run.stdout.splitlines() if ": error:" in line]
    assert [int(line.split(":")[1]) for line in errors] == [4, 5, 7], run.stdout
