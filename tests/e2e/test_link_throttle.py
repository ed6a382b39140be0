"""What the probe tells about why a reading may be low, under Wine: the USB link of every mouse
(Wine has no USB hub to ask, so it is unknown: null, never an error) and Windows' background
throttling values under HKCU\\Control Panel\\Mouse, read from the prefix's registry."""
import re

import corvelle_e2e as e2e
from corvelle_e2e import Tools

MOUSE_KEY = r"HKCU\Control Panel\Mouse"
THROTTLE_VALUES = ("RawMouseThrottleEnabled", "RawMouseThrottleForced", "RawMouseThrottleDuration",
                   "RawMouseThrottleLeeway")


def device_line(desktop, procs):
    done = desktop.wine(procs, Tools.probe, "--seconds", "1")
    assert done.code == 0 and done.out, "probe: exit code %s, stderr: %s" % (done.code, done.err[:300])
    rows = e2e.json_lines(done.out.splitlines()[0])
    assert rows and "devices" in rows[0], done.out.splitlines()[0]
    return rows[0]


def throttle_values(desktop, procs):
    """The throttling values present in the prefix, as (name, type, data) triples."""
    out = desktop.wine(procs, "reg", "query", MOUSE_KEY, name="reg").out
    found = []
    for name in THROTTLE_VALUES:
        match = re.search(r"^\s*%s\s+(REG_\w+)\s+(\S+)" % name, out, re.M)
        if match:
            found.append((name, match.group(1), match.group(2)))
    return found


def set_throttle_values(desktop, procs, values):
    for name in THROTTLE_VALUES:
        desktop.wine(procs, "reg", "delete", MOUSE_KEY, "/v", name, "/f", name="reg")
    for name, kind, data in values:
        desktop.wine(procs, "reg", "add", MOUSE_KEY, "/v", name, "/t", kind, "/d", data, "/f", name="reg")


def test_probe_link_unknown_under_wine(desktop, procs):
    """Every listed mouse carries the link fields, all null: nothing is known, nothing fails."""
    e2e.require(Tools.probe)
    line = device_line(desktop, procs)
    assert line["devices"], line
    for device in line["devices"]:
        for key in ("linkSpeed", "bInterval", "ceilingHz"):
            assert key in device and device[key] is None, device
    assert "backgroundThrottle" in line, line


def test_probe_reads_throttle_values(desktop, procs):
    """The values as the registry holds them (a number, or a number written as text); null when
    none is there."""
    e2e.require(Tools.probe)
    before = throttle_values(desktop, procs)
    try:
        set_throttle_values(desktop, procs, [("RawMouseThrottleForced", "REG_DWORD", "1"),
                                             ("RawMouseThrottleDuration", "REG_SZ", "4")])
        assert device_line(desktop, procs)["backgroundThrottle"] == {
            "enabled": None, "forced": 1, "durationMs": 4, "leewayMs": None}
        set_throttle_values(desktop, procs, [])
        assert device_line(desktop, procs)["backgroundThrottle"] is None
    finally:
        set_throttle_values(desktop, procs, before)
