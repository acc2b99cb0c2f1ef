"""The module velmidor held to the command line: every function against its mode's output, kept
or made here by the program, on the example, the fuzzer's seeds and regressions and every cut
of the example; refusals; hostile inputs; sources of every kind; threads."""
import json
import os
import pathlib
import random
import re
import subprocess
import threading
import time

import pytest

import velmidor

SOURCE = pathlib.Path(os.environ["VELMIDOR_SOURCE"])
PROGRAM = os.environ["VELMIDOR_PROGRAM"]
DEMO = (SOURCE / "examples" / "demo.fff").read_bytes()
KEPT = sorted((SOURCE / "fuzz" / "seeds").glob("*.fff")) + sorted((SOURCE / "fuzz" / "regressions").glob("*.fff"))
CUTS = [(f"cut-{n:03d}.fff", DEMO[:n]) for n in range(len(DEMO) + 1)]


def kept_blocks(name):
    """The blocks of a kept file of the cuts: {file: (header, text)}, split at '== cut-NNN.fff: ... =='."""
    text = (SOURCE / "examples" / name).read_bytes()
    blocks = {}
    pieces = re.split(rb"^== (cut-\d{3}\.fff): ([^\n]*) ==\n", text, flags=re.M)
    for at in range(1, len(pieces), 3):
        blocks[pieces[at].decode()] = (pieces[at + 1].decode(), pieces[at + 2])
    return blocks


def run(*args, stdin=b""):
    return subprocess.run([PROGRAM, *args], input=stdin, capture_output=True, check=False)


def cli_written(args, stdin=b""):
    """What a mode that writes OUT gives as standard output: its status, its bytes, its lines."""
    told = run(*args, stdin=stdin)
    return told.returncode, told.stdout if told.returncode == 0 else b"", told.stderr.decode()


def test_dump_is_the_kept_dump_of_every_cut_and_kept_input():
    blocks = kept_blocks("demo-cuts.txt")
    assert len(blocks) == len(CUTS)
    for name, data in CUTS:
        header, text = blocks[name]
        told = velmidor.dump(data, name=name)
        assert (told.output, f"status {told.status}") == (text, header), name
    for path in KEPT:
        told = velmidor.dump(path.read_bytes(), name=path.name)
        assert told.output == path.with_suffix(".txt").read_bytes(), path.name
        assert told.status == int(path.with_suffix(".status").read_text()), path.name


def test_read_is_the_document_of_json_for_every_cut_and_kept_input():
    kept = [json.loads(line) for line in (SOURCE / "examples" / "demo-cuts.json").read_text().splitlines()]
    for (name, data), document in zip(CUTS, kept, strict=True):
        assert velmidor.read(data, name=name) == document, name
    for path in KEPT:
        assert velmidor.read(path.read_bytes(), name=path.name) == json.loads(path.with_suffix(".json").read_text()), path.name


def test_check_is_the_kept_check_of_every_cut():
    lines = (SOURCE / "examples" / "demo-cuts.check").read_bytes().splitlines(keepends=True)[:-1]
    told = b"".join(velmidor.check(data, name=name).output for name, data in CUTS)
    assert told == b"".join(lines)


def test_check_findings_are_those_of_check_json():
    for path in KEPT + [SOURCE / "examples" / "demo.fff"]:
        checked = velmidor.check(path)
        lines = [json.loads(line) for line in run("--check", "--json", str(path)).stdout.splitlines()]
        last = lines.pop()
        assert [(f.offset, f.level, f.row, f.text) for f in checked.findings] == [
            (d["offset"], d["level"], d["row"], d["text"]) for d in lines], path.name
        assert (checked.status, checked.errors, checked.warnings) == (last["status"], last["errors"], last["warnings"])
        assert checked.output == run("--check", str(path)).stdout


def test_repair_is_the_kept_repair_of_every_cut():
    blocks = kept_blocks("demo-cuts.repair")
    for name, data in CUTS:
        header, text = blocks[name]
        status, written = re.fullmatch(r"status (\d+), (\d+) bytes written", header).groups()
        lines = text.decode().splitlines()
        if status == "1":
            with pytest.raises(velmidor.Refused) as refused:
                velmidor.repair(data, name=name)
            assert [refused.value.args[2]] == lines, name
            continue
        repaired = velmidor.repair(data, name=name)
        assert (len(repaired.bytes), repaired.lines) == (int(written), lines), name
        assert velmidor.check(repaired.bytes).errors == 0, name
    for path in KEPT:
        status, data, lines = cli_written(["--repair", "-", "-"], stdin=path.read_bytes())
        if status == 1:
            with pytest.raises(velmidor.Refused) as refused:
                velmidor.repair(path.read_bytes())
            assert refused.value.args[2] + "\n" == lines, path.name
        else:
            repaired = velmidor.repair(path.read_bytes())
            assert (status, repaired.bytes, "".join(line + "\n" for line in repaired.lines)) == (0, data, lines), path.name


@pytest.mark.filterwarnings("ignore::velmidor.AsGiven")
def test_write_of_read_is_the_file_for_every_file_the_tests_hold():
    for name, data in CUTS + [(p.name, p.read_bytes()) for p in KEPT]:
        assert velmidor.write(velmidor.read(data)) == data, name


def test_write_is_what_build_writes_and_refuses_as_build_refuses(tmp_path):
    doc = velmidor.read(DEMO)
    # A value edited and the sizes left out: built as --build builds it.
    doc["chunks"][0]["text"] = "A longer copyright text than before"
    for chunk in doc["chunks"]:
        chunk.pop("size")
    doc.pop("reported_size")
    text = json.dumps(doc, separators=(",", ":"))
    assert velmidor.write(doc) == run("--build", "-", "-", stdin=text.encode()).stdout
    # Refusals: the path and message of the command line's line, for one document each.
    refused = [
        dict(doc, version=3),
        dict(doc, chunks=[dict(doc["chunks"][0], text="\u0100")]),
        dict(doc, unknown=1),
        {"format": "velmidor"},
    ]
    for bad in refused:
        line = run("--build", "-", str(tmp_path / "out.fff"), stdin=json.dumps(bad, separators=(",", ":")).encode())
        assert line.returncode == 1
        with pytest.raises(velmidor.Refused) as caught:
            velmidor.write(bad)
        path, message, whole = caught.value.args
        assert whole == line.stderr.decode().rstrip("\n").replace("velmidor: -:", "velmidor: <document>:", 1)
        assert whole.endswith(f"{path}: {message}" if path else message)
    with pytest.raises(TypeError):
        velmidor.write({"chunks": {1, 2}})


def test_write_warns_of_a_size_written_as_given():
    doc = velmidor.read(DEMO)
    doc["reported_size"] = 600
    with pytest.warns(velmidor.AsGiven, match="reported_size: 600 written as given"):
        data = velmidor.write(doc)
    assert data[4:8] == (600).to_bytes(4, "little")


def test_every_kind_of_source_reads_the_same(tmp_path):
    bank = tmp_path / "bank.fff"
    bank.write_bytes(DEMO)
    by_path = velmidor.dump(str(bank))
    assert by_path.output == run(str(bank)).stdout
    assert velmidor.dump(bank).output == by_path.output  # os.PathLike
    for source in (DEMO, bytearray(DEMO), memoryview(DEMO), memoryview(b"xx" + DEMO)[2:]):
        assert velmidor.dump(source).output == run("-", stdin=DEMO).stdout
        assert velmidor.read(source) == velmidor.read(bank, name="-")
    with pytest.raises(FileNotFoundError):
        velmidor.read(tmp_path / "missing.fff")
    with pytest.raises(TypeError):
        velmidor.dump(12)
    with pytest.raises(BufferError):
        velmidor.read(memoryview(DEMO)[::2])
    # A folder opens but cannot be read: told as the dump tells it.
    told = velmidor.dump(tmp_path)
    assert (told.status, told.lines) == (255, run(str(tmp_path)).stderr.decode())
    assert velmidor.read(tmp_path)["failure"]["what"] == "read"


@pytest.mark.filterwarnings("ignore::velmidor.AsGiven")
def test_hostile_inputs_never_crash():
    rng = random.Random(44)
    inputs = [p.read_bytes() for p in KEPT]
    for data in list(inputs):
        for _ in range(20):
            mutated = bytearray(data)
            for _ in range(rng.randint(1, 8)):
                if mutated:
                    mutated[rng.randrange(len(mutated))] = rng.randrange(256)
            inputs.append(bytes(mutated))
    for data in inputs:
        doc = velmidor.read(data)
        assert velmidor.write(doc) == data
        assert velmidor.dump(data).status in (0, 255, 254)
        assert velmidor.check(data).status in (0, 1)
        try:
            assert velmidor.check(velmidor.repair(data).bytes).errors == 0
        except velmidor.Refused:
            pass


def test_threads_share_nothing():
    files = [p.read_bytes() for p in KEPT] + [DEMO]
    expected = [(velmidor.read(f), velmidor.dump(f).output, velmidor.check(f).output) for f in files]
    failures = []

    def work():
        for _ in range(5):
            for data, want in zip(files, expected):
                if (velmidor.read(data), velmidor.dump(data).output, velmidor.check(data).output) != want:
                    failures.append(want)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


def test_help_tells_every_function():
    text = velmidor.__doc__ + "".join(f.__doc__ for f in (velmidor.read, velmidor.write, velmidor.dump, velmidor.check, velmidor.repair))
    for word in ("read", "write", "dump", "check", "repair", "Refused"):
        assert word in text


def test_the_recipes_of_docs_python_md_run_as_written(tmp_path, monkeypatch, capsys):
    (tmp_path / "examples").mkdir()
    (tmp_path / "examples" / "demo.fff").write_bytes(DEMO)
    monkeypatch.chdir(tmp_path)
    recipes = re.findall(r"^```python\n(.*?)^```", (SOURCE / "docs" / "python.md").read_text(), flags=re.M | re.S)
    assert len(recipes) >= 7
    readme = re.findall(r"^```python\n(.*?)^```", (SOURCE / "README.md").read_text(), flags=re.M | re.S)
    assert len(readme) == 1
    recipes += readme
    for recipe in recipes:
        exec(compile(recipe, "docs/python.md", "exec"), {})
    written = sorted(p.name for p in tmp_path.glob("*.fff"))
    assert written == ["bank-48k.fff", "fitted.fff", "merged.fff", "new.fff", "program-0.fff", "repaired.fff", "set.fff", "text.fff",
                       "twice.fff", "value.fff"]
    for name in written:
        assert velmidor.check(name).errors == 0, name
    # What the jobs print: the waves found, the bank made, the records compared, the changes.
    told = capsys.readouterr().out
    assert "{'major': 1024, 'minor': 1} at 239" in told
    assert "Dump of file 'new.fff' reported size = " in told
    assert 'chunks[3].patches[0].layers[1]: only in A: a LAYR chunk, id {"major":768,"minor":2}, at 329\n' in told
    assert "only in A chunks[3].patches[0].layers[1]\n" in told
    assert "chunks[3].patches[0].layers[1].layer.pan - 300 is outside a char (0 to 255)\n" in told
    assert "cut.fff:300: repaired: the reported size 582 made 276" in told
    # The split holds the one program of the example and every other chunk.
    assert [c["chunk"] for c in velmidor.read("program-0.fff")["chunks"]] == ["CPRT", "DATA", "ENVP", "INFO", "PROG"]


def test_a_call_runs_without_the_gil():
    # The example's program chunk 16,000 times: a bank whose dump takes some tens of milliseconds,
    # nearly all of it in one call of the core.
    program = DEMO[143:143 + 8 + 410]
    assert program[:4] == b"PROG"
    bank = b"FFFF" + (len(program) * 16000).to_bytes(4, "little") + program * 16000
    start = time.perf_counter()
    velmidor.dump(bank)
    alone = time.perf_counter() - start
    done = threading.Event()
    worker = threading.Thread(target=lambda: (velmidor.dump(bank), done.set()))
    stamps = [time.perf_counter()]
    worker.start()
    while not done.is_set():
        stamps.append(time.perf_counter())
    worker.join()
    # Were the GIL held for the call, this thread would stand still for the whole of it.
    assert max(b - a for a, b in zip(stamps, stamps[1:])) < alone / 2


@pytest.mark.filterwarnings("ignore::velmidor.AsGiven")
def test_set_is_what_set_writes_and_refuses_for_the_example_its_cuts_and_the_kept_inputs():
    edits = [
        {"reported_size": 600},
        {"chunks[0].text": "(c) 2027 me\0", "chunks[3].patches[0].layers[0].waves[0].wave.sample_ratio": 48000},
        {"chunks[3].patches[0].layers[1].layer.pan": 300, "chunks[3].patches[2].patch.bank": 1},
        {"chunks[2].envelopes[0].attack.points": [[1, 2]]},
    ]
    banks = [(name, data) for name, data in CUTS[::5]] + [(p.name, p.read_bytes()) for p in KEPT]
    for name, data in banks:
        for values in edits:
            args = [f"{path}={json.dumps(value, separators=(',', ':'))}" for path, value in values.items()]
            status, data_out, lines = cli_written(["--set", "-", "-", *args], stdin=data)
            if status == 1:
                with pytest.raises(velmidor.Refused) as refused:
                    velmidor.set(data, values)
                assert refused.value.args[2] + "\n" == lines, (name, values)
            else:
                assert (status, velmidor.set(data, values)) == (0, data_out), (name, values)


def test_write_with_fit_is_what_build_fit_writes():
    doc = velmidor.read(DEMO)
    del doc["chunks"][3]["patches"][0]["layers"][1]
    doc["chunks"][2]["envelopes"][0]["hirange"] = 100
    built = velmidor.write(doc, fit=True)
    assert built == run("--build", "--fit", "-", "-", stdin=json.dumps(doc).encode()).stdout
    assert velmidor.check(built).errors == 0
    with pytest.warns(velmidor.AsGiven):
        stale = velmidor.write(doc)
    assert stale != built and velmidor.check(stale).errors > 0


def test_diff_is_what_diff_tells_for_the_example_its_cuts_and_the_kept_inputs(tmp_path):
    doc = velmidor.read(DEMO)
    del doc["chunks"][3]["patches"][0]["layers"][1]
    doc["chunks"][2]["envelopes"][0]["hirange"] = 100
    edited = velmidor.write(doc, fit=True)
    (tmp_path / "a.fff").write_bytes(DEMO)
    pairs = [(DEMO, edited), (DEMO, DEMO)] + [(data, DEMO) for _, data in CUTS[::5]] + [(p.read_bytes(), DEMO) for p in KEPT]
    for a, b in pairs:
        (tmp_path / "b.fff").write_bytes(b)
        (tmp_path / "a.fff").write_bytes(a)
        for form in ([], ["--json"]):
            told = run("--diff", *form, str(tmp_path / "a.fff"), str(tmp_path / "b.fff"))
            mine = velmidor.diff(a, b, json=bool(form))
            assert (mine.status, mine.output) == (told.returncode, told.stdout)
    assert velmidor.diff(DEMO, edited).output.decode().splitlines() == [
        "chunks[2].envelopes[0].hirange: 127 -> 100, at 97 in A and 97 in B",
        'chunks[3].patches[0].layers[1]: only in A: a LAYR chunk, id {"major":768,"minor":2}, at 329',
    ]
