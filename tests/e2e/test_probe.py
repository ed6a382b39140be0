"""corvelle-probe under Wine: its command line and its device list. Its figures are checked
against exact injected streams in test_accuracy.py."""
import re

import corvelle_e2e as e2e
from corvelle_e2e import Tools


def test_probe_bad_arguments(desktop, procs):
    """Bad arguments: a usage line on standard error, exit code 2, nothing on standard output."""
    e2e.require(Tools.probe)
    done = desktop.wine(procs, Tools.probe, "--seconds", "zero")
    assert done.code == 2 and re.search(r"^usage: corvelle-probe", done.err, re.M) and done.out == "", (
        "exit code %s, stderr: %s" % (done.code, done.err[:300]))


def test_probe_device_label(desktop, procs):
    """The device line names the mouse readably (not only by its ids) and chooses a listed device."""
    e2e.require(Tools.probe)
    done = desktop.wine(procs, Tools.probe, "--seconds", "1")
    assert done.out, "no probe output"
    first = e2e.json_lines(done.out.splitlines()[0])
    devices = first[0].get("devices", []) if first else []
    label = devices[0].get("label", "") if devices else ""
    selected = first[0].get("selected", -1) if first else -1
    assert label and not label.startswith("VID:") and label.endswith(" [USB]") and selected >= 0, done.out.splitlines()[0]
    print("label:", label)
