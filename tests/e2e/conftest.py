"""Fixtures of the end-to-end tests (the machinery is in corvelle_e2e.py), and the rule for
timing cases.

The Wine desktop: with CORVELLE_E2E_DISPLAY set (scripts/test sets it to its own X server,
whose prefix and wineserver it has started) the cases use that one; otherwise the session starts
a headless X server (on CORVELLE_XVFB_DISPLAY, e.g. ":43", or the first free number), prepares
the prefix in the windows build folder and starts its wineserver, and stops both at its end.

Timing cases (marked `timing`) judge figures that only an exactly held injected stream gives;
they skip, with the reason, when the injector did not hold it, after judging their checks that
do not depend on timing. A run in which more than half of the timing cases that ran skipped
fails, naming them: on such a machine the suite has not measured what it is there to measure.
"""
import os

import pytest

import corvelle_e2e as e2e


def pytest_configure(config):
    config.stash[_timing_key] = {"ran": [], "skipped": []}


_timing_key = pytest.StashKey[dict]()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if item.get_closest_marker("timing") is None:
        return
    seen = item.config.stash[_timing_key]
    # A case counts once: its call, or its set-up when that skipped or failed.
    if report.when == "call" or (report.when == "setup" and report.outcome != "passed"):
        seen["ran"].append(item.nodeid)
        if report.skipped:
            seen["skipped"].append(item.nodeid)


@pytest.hookimpl(tryfirst=True)
def pytest_sessionfinish(session, exitstatus):
    seen = session.config.stash[_timing_key]
    if seen["ran"] and 2 * len(seen["skipped"]) > len(seen["ran"]):
        seen["verdict"] = "more than half of the timing cases skipped (%d of %d): %s" % (
            len(seen["skipped"]), len(seen["ran"]), ", ".join(seen["skipped"]))
        if session.exitstatus == pytest.ExitCode.OK:
            session.exitstatus = pytest.ExitCode.TESTS_FAILED


def pytest_terminal_summary(terminalreporter, config):
    seen = config.stash[_timing_key]
    if seen["ran"]:
        terminalreporter.write_line("timing cases: %d ran, %d skipped; load %s" % (
            len(seen["ran"]), len(seen["skipped"]), e2e.load()))
    if "verdict" in seen:
        terminalreporter.write_line("FAILED: " + seen["verdict"], red=True, bold=True)


# --- fixtures --------------------------------------------------------------------------------

@pytest.fixture(scope="session")
def desktop():
    """The Wine desktop (a WineDesktop), started once for the session."""
    wine = e2e.WineDesktop(display=os.environ.get("CORVELLE_E2E_DISPLAY") or None,
                           xvfb_display=os.environ.get("CORVELLE_XVFB_DISPLAY") or None)
    try:
        wine.start()
    except RuntimeError as error:
        wine.stop()
        pytest.fail(str(error), pytrace=False)
    yield wine
    wine.stop()


@pytest.fixture
def procs(desktop, tmp_path):
    """Processes of one case, in the Wine environment, stopped by PID at its end."""
    procs = e2e.Processes(desktop.env, tmp_path)
    yield procs
    procs.stop_all()


@pytest.fixture(scope="module")
def module_procs(desktop, tmp_path_factory):
    """Processes shared by the cases of a module that run as one sequence on one program."""
    procs = e2e.Processes(desktop.env, tmp_path_factory.mktemp("module"))
    yield procs
    procs.stop_all()


@pytest.fixture
def diagnostic_log(desktop):
    """The dashboard's diagnostic log, switched on and empty; switched off and removed after."""
    temp = desktop.temp_dir()
    if temp is None:
        pytest.fail("no Temp folder in %s" % desktop.prefix, pytrace=False)
    log = e2e.DiagnosticLog(temp)
    log.clear()
    log.on()
    yield log
    log.off()
    log.clear()
