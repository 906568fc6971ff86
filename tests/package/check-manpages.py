#!/usr/bin/python3
"""The manual pages as a user meets them: each renders with man -l and groff -ww without a
warning; every example they mark (a comment line `.\\" example` before its .nf block) runs as
written on a demonstration practice, with the prefix of the example replaced by the
practice's; the JSON report's schema and example, between `.\\" json-schema begin/end` and
`.\\" json-example begin/end`, agree, and real reports of purgeval-batch match the schema.

    check-manpages.py SOURCE_DIR BUILD_DIR
"""

import json
import os
import shlex
import shutil
import sqlite3
import subprocess
import sys
import tempfile

import jsonschema

SOURCE, BUILD = sys.argv[1], sys.argv[2]
PAGES = [os.path.join(SOURCE, "packaging", name)
         for name in ("purgeval-batch.1", "purgeval.1", "purgeval-demo.1")]
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def unescape(line):
    return line.replace("\\-", "-").replace("\\e", "\\")


def blocks(page, begin):
    """The no-fill blocks that follow the comment line begin, unescaped."""
    lines = open(page, encoding="utf-8").read().split("\n")
    found = []
    for i, line in enumerate(lines):
        if line.strip() != begin:
            continue
        j = i + 1
        while lines[j] != ".nf":
            j += 1
        block = []
        j += 1
        while lines[j] != ".fi":
            block.append(unescape(lines[j]))
            j += 1
        found.append(block)
    return found


# Rendering, without a warning.
for page in PAGES:
    env = dict(os.environ, LC_ALL="C.UTF-8", MANPAGER="cat", PAGER="cat", MANWIDTH="80")
    for command in (["groff", "-ww", "-man", "-Tutf8", "-z", page],
                    ["man", "--warnings=w", "-l", page]):
        done = subprocess.run(command, env=env, capture_output=True, text=True)
        if done.returncode != 0 or done.stderr:
            fail("%s: %s\n%s" % (" ".join(command), done.returncode, done.stderr))

scratch = tempfile.mkdtemp(prefix="purgeval-man-")
try:
    demo = os.path.join(scratch, "demo")
    subprocess.run([os.path.join(BUILD, "tools", "demo", "purgeval-demo"), demo], check=True,
                   stdout=subprocess.DEVNULL)
    programs = os.path.join(scratch, "bin")
    os.mkdir(programs)
    for name, built in (("purgeval-batch", "purgeval-batch"), ("purgeval", "purgeval"),
                        ("purgeval-demo", os.path.join("tools", "demo", "purgeval-demo"))):
        if os.path.exists(os.path.join(BUILD, built)):
            os.symlink(os.path.join(BUILD, built), os.path.join(programs, name))
    data = os.path.join("dosdevices", "c:", "OrvaneMERLO", "Fichiers")

    def fresh(name):
        prefix = os.path.join(scratch, name)
        shutil.copytree(demo, prefix, symlinks=True)
        return prefix

    def run(words, prefix, cwd, timeout=None):
        env = dict(os.environ, PATH=programs + os.pathsep + os.environ["PATH"],
                   WINEPREFIX=prefix, QT_QPA_PLATFORM="offscreen")
        while "=" in words[0]:
            variable, value = words.pop(0).split("=", 1)
            env[variable] = prefix if variable == "WINEPREFIX" else value
        return subprocess.run(words, env=env, cwd=cwd, capture_output=True, text=True,
                              timeout=timeout)

    # Every example, each block on a practice of its own.
    reports = []
    for page in PAGES:
        for number, block in enumerate(blocks(page, '.\\" example')):
            prefix = fresh("%s-%d" % (os.path.basename(page), number))
            actes = os.path.join(prefix, data, "Actes.mdb")
            with sqlite3.connect(actes) as db:
                db.execute("INSERT INTO Actes (DateActe, CodeSecu, Validé) VALUES "
                           "('20241231', 'C', 0), ('20250101', 'C', 0)")
            for line in block:
                words = shlex.split(line)
                if words[:5] == ["0", "2", "*", "*", "*"]:
                    words = words[5:]  # a crontab line: its command
                label = "%s: %s" % (os.path.basename(page), line)
                if words[-1] == "purgeval":
                    # The window: started, it stays open until closed.
                    try:
                        done = run(words, prefix, prefix, timeout=3)
                        fail("%s ended with %d: %s" % (label, done.returncode, done.stderr))
                    except subprocess.TimeoutExpired:
                        pass
                    continue
                done = run(words, prefix, prefix)
                if done.returncode != 0:
                    fail("%s: status %d\n%s%s" % (label, done.returncode, done.stdout,
                                                  done.stderr))
                if "--report" in words:
                    reports.append(os.path.join(prefix, words[words.index("--report") + 1]))
                if "--date-validation" in words:
                    with sqlite3.connect(actes) as db:
                        got = db.execute("SELECT DateActe, Validé FROM Actes WHERE DateActe IN "
                                         "('20241231', '20250101') ORDER BY DateActe").fetchall()
                    if got != [("20241231", -1), ("20250101", 0)]:
                        fail("%s: the acts of 20241231 and 20250101 hold %r" % (label, got))

    # The report's schema, its example, and real reports.
    page = PAGES[0]
    schema = json.loads("\n".join(blocks(page, '.\\" json-schema begin')[0]))
    jsonschema.Draft7Validator.check_schema(schema)
    example = json.loads("\n".join(blocks(page, '.\\" json-example begin')[0]))
    jsonschema.validate(example, schema)

    prefix = fresh("reports")
    every = os.path.join(scratch, "every.json")
    done = run(["purgeval-batch", "--nb-patients", "25", "--date-validation", "20250101",
                "--report", every] + [line.split("\t")[0] for line in run(
                    ["purgeval-batch", "--list"], prefix, scratch).stdout.splitlines()
                    if not line.startswith("cmdFin")], prefix, scratch)
    if done.returncode != 0:
        fail("every command: status %d\n%s" % (done.returncode, done.stderr))
    refused = os.path.join(scratch, "refused.json")
    done = run(["purgeval-batch", "--nb-patients", "trois", "--report", refused,
                "RecupPatientMédaroque"], prefix, scratch)
    if done.returncode != 5:
        fail("refusal: status %d" % done.returncode)
    # A run that ends at its start-up (no path database in an empty prefix).
    empty = os.path.join(scratch, "empty-prefix")
    os.mkdir(empty)
    startup = os.path.join(scratch, "startup.json")
    done = run(["purgeval-batch", "--report", startup, "ValideHN"], empty, scratch)
    if done.returncode != 4:
        fail("start-up failure: status %d" % done.returncode)
    reports += [every, refused, startup]
    for path in reports:
        try:
            jsonschema.validate(json.load(open(path, encoding="utf-8")), schema)
        except (OSError, ValueError, jsonschema.ValidationError) as error:
            fail("%s does not match the manual page's schema: %s" % (path, error))

    report = json.load(open(every, encoding="utf-8"))
    kelvo = [c for c in report["commands"] if c["command"] == "cmd_RécupKelvo"][0]
    patients = [t for t in kelvo["tables"] if t["table"] == "TabPat"][0]
    if (patients["read"], patients["appended"]) != (0, 30):
        fail("Kelvo patients: read %d, appended %d" % (patients["read"], patients["appended"]))
    noted = [v for s in kelvo["sources"] for v in s["values_noted"]]
    if [(v["value"], v["message"]) for v in noted] != [("à voir", "Ce n'est pas un chiffre")]:
        fail("Kelvo values noted: %r" % noted)
    ended = json.load(open(startup, encoding="utf-8"))
    if (ended["exit_status"], ended["commands"]) != (4, []) or \
            not (ended["error"] or "").startswith("Fichier introuvable"):
        fail("start-up failure reported as %r" % ended)
    refusal = json.load(open(refused, encoding="utf-8"))["commands"][0]
    if (refusal["outcome"], refusal["exit_status"]) != ("refused", 5) or \
            "--nb-patients" not in (refusal["error"] or ""):
        fail("refusal reported as %r" % refusal)
finally:
    shutil.rmtree(scratch, ignore_errors=True)

if failures:
    sys.exit(1)
print("manual pages ok")
