"""brumkeyctl --json devices must print one JSON document that says which
configured model is connected in which mode, and for every model that is
not, why (the state of its most telling interface) and what to do."""
import json
import os
import subprocess
import sys
import tempfile

exe, config = sys.argv[1], sys.argv[2]
cases = [
    # (extra options, {device type: connection mode or None},
    #  {device type: reason when not connected})
    (["--simulate"], {201: 0, 101: 0}, {}),
    (["--simulate=201:1,201:2"], {201: 2, 101: None}, {101: "not-present"}),
    (["--simulate=101:0"], {201: None, 101: 0}, {201: "not-present"}),
    ([], {201: None, 101: None}, {201: "not-present", 101: "not-present"}),
    (["--simulate=201", "--access-fault", "denied"], {201: None, 101: None},
     {201: "access-denied", 101: "not-present"}),
    (["--simulate=201:1", "--access-fault", "busy"], {201: None, 101: None},
     {201: "busy", 101: "not-present"}),
    (["--simulate=101", "--access-fault", "unbound"], {201: None, 101: None},
     {201: "not-present", 101: "no-driver"}),
]
FIXES = {"opened": "none", "access-denied": "install-rule", "busy": "close-other",
         "no-driver": "replug", "not-present": "plug-in"}
failed = False


def fail(message):
    global failed
    print(message, file=sys.stderr)
    failed = True


with tempfile.TemporaryDirectory() as rules:
    # No rule anywhere: a refused keyboard is told to install it.
    env = dict(os.environ, BRUMKEY_UDEV_RULE_DIRS=rules)
    for extra, expected, reasons in cases:
        out = subprocess.run([exe, "--config", config, "--json", *extra, "devices"],
                             check=True, capture_output=True, text=True, env=env).stdout
        doc = json.loads(out)
        got = {d["deviceType"]: d["connectionMode"] for d in doc["devices"]}
        for d in doc["devices"]:
            if d["connected"] != (d["connectionMode"] is not None):
                fail(f"{extra}: {d['name']}: connected and connectionMode disagree")
            if d["connected"] != any(m["present"] for m in d["modes"]):
                fail(f"{extra}: {d['name']}: connected and the modes' present disagree")
            for m in d["modes"]:
                access = m["access"]
                if m["present"] != (access["state"] == "opened"):
                    fail(f"{extra}: {d['name']} mode {m['mode']}: present {m['present']}, access {access['state']}")
                if FIXES[access["state"]] != access["fix"]:
                    fail(f"{extra}: {d['name']} mode {m['mode']}: {access['state']} with fix {access['fix']}")
                if (access["fix"] == "none") != (access["advice"] == ""):
                    fail(f"{extra}: {d['name']} mode {m['mode']}: advice '{access['advice']}' for {access['fix']}")
                if access["state"] == "access-denied" and (
                        access["errno"] != 13 or access["mode"] != "rw-------" or access["owner"] != "root"):
                    fail(f"{extra}: {d['name']}: a refused node without its errno, owner and mode: {access}")
            reason = None if d["connected"] else d["reason"]
            if reason != reasons.get(d["deviceType"]):
                fail(f"{extra}: {d['name']}: reason {reason}, expected {reasons.get(d['deviceType'])}")
            if d["connected"] != (d["advice"] is None):
                fail(f"{extra}: {d['name']}: advice {d['advice']!r} while connected is {d['connected']}")
            if reason == "access-denied" and rules not in d["advice"]:
                fail(f"{extra}: {d['name']}: the advice does not name the rule folders: {d['advice']}")
        if got != expected:
            fail(f"{extra}: expected {expected}, got {got}")
sys.exit(1 if failed else 0)
