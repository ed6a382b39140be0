"""The release zip (scripts/package): built twice from the same source in two folders it is the
same to the byte, holds what a release promises, and its programs start under Wine.

The first build goes to build/package (incremental from one run to the next); the second is a
copy of the source tree, built from scratch in a folder of its own, so that any path of the
build machine or time of the build left in a binary or in the zip shows as a difference."""
import hashlib
import os
import re
import shutil
import subprocess
import zipfile
from pathlib import Path

import pytest

import corvelle_e2e as e2e
from corvelle_e2e import ROOT, Tools

PACKAGE = ROOT / "scripts" / "package"
PROGRAMS = ["Corvelle.exe", "corvelle-probe.exe", "corvelle-replay.exe"]
CONTENTS = sorted(PROGRAMS + ["LICENSE", "README.md", "SHA256SUMS", "SMARTSCREEN.txt", "THIRD-PARTY-NOTICES.txt",
                              "notices/dear-imgui-LICENSE.txt", "notices/gcc-runtime-copyright.txt",
                              "notices/mingw-w64-copyright.txt"])
BUILD_SECONDS = 3600
FIRST_FRAME_SECONDS = 60


def source_files():
    """The files of the source tree as it is: tracked and new ones, not the ignored ones."""
    listed = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            capture_output=True, check=True).stdout.decode().split("\0")
    return [name for name in listed if name and (ROOT / name).is_file()]


def commit_time():
    return subprocess.run(["git", "-C", str(ROOT), "log", "-1", "--format=%ct"], capture_output=True, text=True,
                          check=True).stdout.strip()


def imgui_dir():
    return os.environ.get("IMGUI_DIR") or str(ROOT / "third_party" / "imgui")


def package(procs, root, build, dist, name):
    """Runs scripts/package of the tree at `root`: the zip's path."""
    env = {"SOURCE_DATE_EPOCH": commit_time(), "IMGUI_DIR": imgui_dir()}
    done = procs.run([root / "scripts" / "package", "--build-dir", build, "--dist-dir", dist], BUILD_SECONDS,
                     env=env, name=name)
    assert done.code == 0, "scripts/package in %s: exit code %s\n%s\n%s" % (root, done.code, done.out[-3000:],
                                                                              done.err[-3000:])
    return Path(done.out.strip().splitlines()[-1])


@pytest.fixture(scope="module")
def zips(tmp_path_factory):
    """The zip built in build/package and the one built in a copy of the tree elsewhere."""
    work = tmp_path_factory.mktemp("package")
    procs = e2e.Processes(work=work)
    try:
        first = package(procs, ROOT, ROOT / "build" / "package", work / "dist-1", "package-1")
        copy = work / "elsewhere" / "corvelle-source"
        for name in source_files():
            (copy / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(ROOT / name, copy / name)
        second = package(procs, copy, work / "elsewhere" / "build", work / "dist-2", "package-2")
        yield first, second, [ROOT, copy, work]
    finally:
        procs.stop_all()


def test_package_is_reproducible(zips):
    """Two builds in different folders give the same zip, byte for byte, without any folder of
    either build in it."""
    first, second, folders = zips
    assert first.name == second.name and re.fullmatch(r"corvelle-\d+\.\d+\.\d+-win64\.zip", first.name), (first, second)
    a, b = first.read_bytes(), second.read_bytes()
    if a != b:
        with zipfile.ZipFile(first) as za, zipfile.ZipFile(second) as zb:
            differ = [i.filename for i in za.infolist()
                      if i.filename not in zb.namelist() or za.read(i) != zb.read(i.filename)]
        pytest.fail("the zips differ (%s against %s); entries that differ: %s" % (
            hashlib.sha256(a).hexdigest(), hashlib.sha256(b).hexdigest(), differ), pytrace=False)
    for folder in folders + [Path(imgui_dir())]:
        assert str(folder).encode() not in a, "%s appears in the zip" % folder


def test_package_contents(zips):
    """Every file a release promises under one folder, entries sorted and stamped with one time,
    SHA256SUMS right for every other file, and the notices of the code linked in."""
    first = zips[0]
    top = first.name[:-len(".zip")] + "/"
    with zipfile.ZipFile(first) as z:
        infos = z.infolist()
        names = [i.filename for i in infos]
        assert names == sorted(names), names
        assert [n[len(top):] if n.startswith(top) else n for n in names] == CONTENTS, names
        assert len({i.date_time for i in infos}) == 1, {i.date_time for i in infos}
        sums = z.read(top + "SHA256SUMS").decode()
        listed = {name: digest for digest, name in (line.split("  ", 1) for line in sums.splitlines())}
        assert sorted(listed) == [n for n in CONTENTS if n != "SHA256SUMS"], sums
        for name, digest in listed.items():
            assert hashlib.sha256(z.read(top + name)).hexdigest() == digest, name
        assert b"Corvelle developers" in z.read(top + "LICENSE")
        notices = z.read(top + "THIRD-PARTY-NOTICES.txt").decode()
        for part in ("Dear ImGui", "winpthreads", "GCC Runtime Library Exception"):
            assert part in notices, part
        assert b"GCC RUNTIME LIBRARY EXCEPTION" in z.read(top + "notices/gcc-runtime-copyright.txt")
        assert b"winpthreads" in z.read(top + "notices/mingw-w64-copyright.txt")
        assert b"Run anyway" in z.read(top + "SMARTSCREEN.txt")


@pytest.fixture(scope="module")
def unpacked(zips, tmp_path_factory):
    folder = tmp_path_factory.mktemp("unpacked")
    with zipfile.ZipFile(zips[0]) as z:
        z.extractall(folder)
    return folder / zips[0].name[:-len(".zip")]


@pytest.mark.parametrize("program, usage", [
    ("corvelle-probe.exe", r"^usage: corvelle-probe"),
    ("corvelle-replay.exe", r"^usage: corvelle-replay"),
])
def test_zipped_console_program_helps(desktop, procs, unpacked, program, usage):
    """The zipped console programs start under Wine: --help prints the usage, exit code 0."""
    done = desktop.wine(procs, unpacked / program, "--help")
    assert done.code == 0 and re.search(usage, done.out, re.M), "exit code %s\n%s\n%s" % (
        done.code, done.out[:500], done.err[:500])


def test_zipped_replay_prints_what_the_host_replay_prints(desktop, procs, unpacked, tmp_path):
    """The Windows replay reads a trace with CRLF line ends as the host build reads it with LF,
    and prints the same bytes (no CRLF of its own)."""
    e2e.require(Tools.replay)
    lines = ["# corvelle-probe v1.0.1, started 2026-12-13T22:41:07Z, device: Test mouse [USB]"]
    for ms in range(1, 1201):
        if ms % 50 == 0:
            continue  # a missed report every 50 ms
        lines += ["clock %d" % (ms * 1000000), "report %d" % (ms * 1000000)]
        if ms % 16 == 0:
            lines += ["update", "snapshot"]
    lines.append("# background reports: 0 of 1176")
    unix_trace, windows_trace = tmp_path / "lf.trace", tmp_path / "crlf.trace"
    unix_trace.write_bytes(("\n".join(lines) + "\n").encode())
    windows_trace.write_bytes(("\r\n".join(lines) + "\r\n").encode())
    host_out, zipped_out = tmp_path / "host.out", tmp_path / "zipped.out"
    with open(unix_trace, "rb") as i, open(host_out, "wb") as o:
        assert subprocess.run([str(Tools.replay), "--summary"], stdin=i, stdout=o).returncode == 0
    with open(windows_trace, "rb") as i, open(zipped_out, "wb") as o:
        code = subprocess.run(["wine", str(unpacked / "corvelle-replay.exe"), "--summary"], stdin=i, stdout=o,
                              stderr=subprocess.DEVNULL, env=desktop.env, timeout=120).returncode
    expected, got = host_out.read_bytes(), zipped_out.read_bytes()
    assert code == 0 and got == expected and b'"missedReports":' in got, (
        "exit code %s; %d bytes against %d; last lines:\n%s\n%s" % (
            code, len(got), len(expected), got[-400:], expected[-400:]))


def test_zipped_dashboard_opens_and_quits_on_escape(desktop, procs, unpacked, tmp_path):
    """The zipped Corvelle.exe opens its window maximised, draws, and Escape ends it with exit
    code 0."""
    e2e.require(Tools.window_probe, Tools.layout)
    dashboard = e2e.Dashboard(desktop, procs, tmp_path, program=unpacked / "Corvelle.exe")
    # Started as Dashboard.start starts it, with more time for the first frame: a prefix's first
    # program and a busy machine can take longer than the dashboard cases allow.
    dashboard.proc = procs.start(["nice", "-n", "10", "wine", dashboard.program], env={"LP_NUM_THREADS": "0"})
    try:
        info = dashboard.find_window()
    except e2e.DashboardError as error:
        pytest.fail(str(error), pytrace=False)
    # Drawn: the dashboard's background covers most of the client area (before its first frame
    # the area is Wine's plain white or black).
    cx, cy, cr, cb = info.client
    area = (0, 0, cr - cx, cb - cy)

    def drawn_now():
        return dashboard.shot("frame").count(area, dashboard["BACKGROUND"], 2) > area[2] * area[3] // 10

    drawn = e2e.poll(FIRST_FRAME_SECONDS, drawn_now, 0.5)
    dashboard.activate()
    dashboard.key("Escape")
    code = dashboard.end(30)
    assert info.zoomed and drawn and code == 0, "maximised %s, drawn %s, exit code %s after Escape (load %s)" % (
        info.zoomed, drawn, code, e2e.load())
