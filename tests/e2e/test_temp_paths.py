"""The recording's temporary files in a Temp folder whose name is Chinese, as on a PC whose user
name is Chinese. The prefix's TEMP and TMP (HKCU\\Environment, taken up once the wineserver is
restarted; Wine ignores the Unix TEMP) point at C:\\用户临时 for the case, created
first; both are restored and the folder removed after. The dashboard runs under Wine's default code
page (LC_ALL=C.UTF-8: 1252) and under code page 936 (LC_ALL=zh_CN.UTF-8: a Chinese Windows).

- While a test runs, its recording (corvelle-session-<pid>-0.spill) and its lock
  (corvelle-session-<pid>.lock) are in that folder, and the diagnostic log is written there.
- A dashboard killed mid-test leaves its recording behind; the next dashboard started removes it.
- Ctrl+S saves the three files; quitting removes the recording and the lock.

A running dashboard's recording survives a second start whatever its program file is called
("Corvelle (1).exe"): tests/app/session_files_win_test.cpp shows it with processes of its own (a
dashboard's closed segments need 64 MiB of reports, too many to inject here).
"""
import contextlib
import os
import re
import shutil
import signal
import subprocess

import pytest

import corvelle_e2e as e2e
from corvelle_e2e import Tools

FOLDER = "用户临时"
# Wine's ANSI code page follows the Unix locale of each process.
LOCALES = {"default": "C.UTF-8", "936": "zh_CN.UTF-8"}
ENVIRONMENT_KEY = r"HKCU\Environment"
SAVE_SECONDS = 60
FILES_SECONDS = 10  # the recording's files appear with the first reports the writer drains (every few ms)


def locale_installed(name):
    listed = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    wanted = name.lower().replace("utf-8", "utf8")
    return any(line.lower() == wanted for line in listed)


def environment_value(procs, name):
    """A value of HKCU\\Environment as (type, data), or None when it is not there."""
    out = procs.run(["wine", "reg", "query", ENVIRONMENT_KEY, "/v", name], 60, name="reg").out
    match = re.search(r"^\s*%s\s+(REG_\w+)\s+(.*)$" % name, out, re.M | re.I)
    return (match.group(1), match.group(2).strip()) if match else None


def set_environment_value(procs, name, value):
    if value is None:
        procs.run(["wine", "reg", "delete", ENVIRONMENT_KEY, "/v", name, "/f"], 60, name="reg")
    else:
        procs.run(["wine", "reg", "add", ENVIRONMENT_KEY, "/v", name, "/t", value[0], "/d", value[1], "/f"], 60,
                  name="reg")


def restart_wineserver(procs):
    """A new wineserver, so that the programs started from now on take the registry's environment."""
    procs.run(["wineserver", "-k"], 30, name="wineserver-k")
    procs.run(["wineserver", "-w"], 60, name="wineserver-w")
    procs.run(["wineserver", "-p"], 30, name="wineserver-p")
    procs.run(["wine", "wineboot"], 120, name="wineboot")


@contextlib.contextmanager
def chinese_temp(desktop, procs):
    """TEMP and TMP at C:\\用户临时 (its Unix path is yielded), restored after."""
    folder = desktop.prefix / "drive_c" / FOLDER
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir()
    saved = {name: environment_value(procs, name) for name in ("TEMP", "TMP")}
    try:
        for name in saved:
            set_environment_value(procs, name, ("REG_SZ", "C:\\" + FOLDER))
        restart_wineserver(procs)
        yield folder
    finally:
        for name, value in saved.items():
            set_environment_value(procs, name, value)
        restart_wineserver(procs)
        shutil.rmtree(folder, ignore_errors=True)


def documents(desktop):
    """The prefix's Documents folder (scripts/wine-env.sh gives the prefix one of its own)."""
    users = desktop.prefix / "drive_c" / "users"
    for user in sorted(users.iterdir()):
        if user.name != "Public" and not (user / "Documents").is_symlink():
            return user / "Documents"
    pytest.fail("no Documents folder of the prefix's own in %s" % users, pytrace=False)


def recording(folder):
    """The recording's files in the folder: {"spill": [...], "lock": [...]}, sorted names."""
    names = sorted(p.name for p in folder.glob("corvelle-session-*"))
    return {"spill": [n for n in names if n.endswith(".spill")], "lock": [n for n in names if n.endswith(".lock")]}


@pytest.mark.parametrize("code_page", sorted(LOCALES))
def test_the_recording_lives_in_a_temp_folder_with_a_chinese_name(desktop, tmp_path, code_page):
    locale = LOCALES[code_page]
    if not locale_installed(locale):
        pytest.fail("the locale %s is not installed (run scripts/setup)" % locale, pytrace=False)
    e2e.require(Tools.program, Tools.window_probe, Tools.injector, Tools.layout)
    save_folder = documents(desktop) / "Corvelle"
    shutil.rmtree(save_folder, ignore_errors=True)
    procs = e2e.Processes(dict(desktop.env, LC_ALL=locale), tmp_path)
    v = e2e.Verdict()
    try:
        with chinese_temp(desktop, procs) as temp:
            log = e2e.DiagnosticLog(temp)
            log.on()

            # A dashboard killed mid-test: its recording stays behind, its lock goes with it.
            first = e2e.start_dashboard_test(desktop, procs, tmp_path)
            e2e.Injector(procs).run(1000, 2)
            v.check(e2e.poll(FILES_SECONDS, lambda: recording(temp)["spill"]),
                    "no recording in C:\\%s while the test ran: %s" % (FOLDER, recording(temp)))
            left = recording(temp)
            v.note("the first dashboard's files: %s" % left)
            v.check(len(left["lock"]) == 1, "no lock beside the recording: %s" % left)
            os.kill(first.pid, signal.SIGKILL)
            first.end(30)
            v.check(e2e.poll(FILES_SECONDS, lambda: not recording(temp)["lock"]),
                    "the killed dashboard's lock stayed: %s" % recording(temp))
            v.check(recording(temp)["spill"] == left["spill"],
                    "the killed dashboard's recording should stay until the next start: %s" % recording(temp))
            if not left["spill"]:
                v.done()  # nothing for the next start to clean up

            # The next dashboard removes it at its start, records there, saves and cleans up.
            log.mark("second")
            second = e2e.start_dashboard_test(desktop, procs, tmp_path)
            v.check(e2e.poll(FILES_SECONDS, lambda: not set(left["spill"]) & set(recording(temp)["spill"])),
                    "the killed dashboard's recording was not removed at the next start: %s" % recording(temp))
            e2e.Injector(procs).run(1000, 2)
            v.check(e2e.poll(FILES_SECONDS, lambda: recording(temp)["spill"] and recording(temp)["lock"]),
                    "no recording of the second dashboard: %s" % recording(temp))
            v.note("the second dashboard's files: %s" % recording(temp))
            second.key("ctrl+s")
            e2e.poll(SAVE_SECONDS, lambda: log.grep("session saved") or log.grep("session not saved"))
            code = second.quit()
            v.note(*log.grep("session"))
            v.check(code == 0, "exit code %s" % code)
            v.check(log.grep("session saved: "), "no 'session saved' line in the log in C:\\%s" % FOLDER)
            saved = sorted(p.suffix for p in save_folder.iterdir()) if save_folder.is_dir() else []
            v.check(saved == [".json", ".svg", ".trace"], "saved: %s" % saved)
            v.check(recording(temp) == {"spill": [], "lock": []}, "left after quitting: %s" % recording(temp))
            v.check(log.grep("fps="), "no diagnostic log in C:\\%s" % FOLDER)
            log.off()
    finally:
        procs.stop_all()
        shutil.rmtree(save_folder, ignore_errors=True)
    v.done()
