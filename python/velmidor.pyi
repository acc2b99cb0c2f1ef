"""Read, check, build, edit, compare and repair FFF synthesizer banks, as the command line velmidor does."""
import os
from typing import Any, Union

Source = Union[str, os.PathLike[str], bytes, bytearray, memoryview]

class Refused(ValueError):
    """A document the builder refuses, or a file the repair cannot take as an FFF file.

    args: (path, message, line)."""

class AsGiven(UserWarning):
    """A size or count of a document written as given, which is not what the document holds."""

class Told:
    status: int
    output: bytes
    lines: str

class Finding:
    offset: int
    level: str
    row: int
    text: str

class Checked:
    status: int
    errors: int
    warnings: int
    findings: list[Finding]
    output: bytes
    lines: str

class Repaired:
    bytes: bytes
    lines: list[str]

def read(source: Source, *, name: str | None = None) -> dict[str, Any]: ...
def write(doc: dict[str, Any], fit: bool = False) -> bytes: ...
def set(source: Source, values: dict[str, Any], *, name: str | None = None) -> bytes: ...
def diff(a: Source, b: Source, *, json: bool = False) -> Told: ...
def dump(source: Source, *, name: str | None = None) -> Told: ...
def check(source: Source, *, name: str | None = None) -> Checked: ...
def repair(source: Source, *, name: str | None = None) -> Repaired: ...
