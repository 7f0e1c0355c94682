#!/usr/bin/env python3
"""joint_grade's reports, read back as their readers read them: the JUnit XML with Python's
XML parser, the JSON with its JSON parser, the HTML page parsed by html5lib in its strict
mode, held to the characters the HTML standard lets a page's text hold and opened in headless
Chromium, its table read from the page's DOM. The client fails one case and writes on
standard error an empty line, then bytes that XML 1.0 or HTML cannot hold as they are, and a
carriage return. Each case's latency is read back from the JUnit testcase's properties and the
JSON alike. Then a search of --explore finds a client's hidden fault: its row, scenario and
timeline read back the same.

usage: check_reports.py JOINT_GRADE PLAYER PYTHON WRONG_CLIENT [CHROMIUM]
Exit status 0 when every check holds, 1 when one fails, 77 (skipped) without Chromium or
where it has no sandbox to start in, or without html5lib (Debian's python3-html5lib).
"""
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

FAILED_CASE = "values.edges"

# The noisy client's standard error, as JSON gives it: bytes of no UTF-8 as U+FFFD.
NOISY = ["", "bell \x07, escape \x1b[31mred\x1b[0m, bad UTF-8 \ufffd\ufffd, "
         "</system-err> ]]> &amp; <b>, DEL \x7f, C1 \x85\x9f, noncharacter \ufdd0, "
         "carriage\rreturn"]


def html_input_errors(text):
    """The characters the HTML standard makes a parse error of wherever they stand in a page
    (controls other than its whitespace, noncharacters), and references to controls."""
    bad = [c for c in text
           if (ord(c) < 0x20 and c not in "\t\n\f\r") or 0x7F <= ord(c) <= 0x9F
           or 0xFDD0 <= ord(c) <= 0xFDEF or (ord(c) & 0xFFFE) == 0xFFFE]
    for reference in re.findall(r"&#(x[0-9a-fA-F]+|[0-9]+);", text):
        code = int(reference[1:], 16) if reference[0] in "xX" else int(reference)
        if code < 0x20 or 0x7F <= code <= 0x9F:
            bad.append(f"&#{reference};")
    return bad


def html5_parse_errors(text):
    """What an HTML5 parser in strict mode stops at in the page, or "" when it takes it whole."""
    try:
        import html5lib  # pylint: disable=import-outside-toplevel
    except ImportError:
        print("check_reports: skipped: html5lib is not installed (Debian's python3-html5lib)")
        sys.exit(77)
    try:
        html5lib.HTMLParser(strict=True).parse(text)
    except html5lib.html5parser.ParseError as error:
        return str(error)
    return ""


def fail(message):
    print(f"check_reports: {message}", file=sys.stderr)
    sys.exit(1)


def same(what, expected, found):
    if expected != found:
        fail(f"{what}: expected {expected!r}, found {found!r}")


def properties(case):
    """A JUnit testcase's own properties, by name."""
    return {p.get("name"): p.get("value") for p in case.findall("properties/property")}


class FindingReader(html.parser.HTMLParser):
    """The sections of class "finding": each its id, its timeline's phases and its scenario."""

    def __init__(self):
        super().__init__()
        self.findings, self.phase, self.code = [], None, None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "section" and attrs.get("class") == "finding":
            self.findings.append({"id": attrs.get("id"), "phases": [], "scenario": ""})
        elif self.findings and tag == "div" and "phase" in (attrs.get("class") or "").split():
            self.phase = ""
        elif self.findings and tag == "code":
            self.code = ""

    def handle_endtag(self, tag):
        if tag == "div" and self.phase is not None:
            self.findings[-1]["phases"].append(self.phase)
            self.phase = None
        elif tag == "code" and self.code is not None:
            self.findings[-1]["scenario"] = self.code
            self.code = None

    def handle_data(self, data):
        if self.phase is not None:
            self.phase += data
        if self.code is not None:
            self.code += data


def dump_dom(chromium, folder, path):
    """Headless Chromium's run that makes the page's DOM, its stdout."""
    flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync",
             f"--user-data-dir={os.path.join(folder, 'profile')}"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
    return subprocess.run([chromium, *flags, "--dump-dom", "file://" + path],
                          capture_output=True, text=True, timeout=120)


def check_latency(cases, data):
    """Each case with a player has its latency in its JUnit properties, as the JSON has it."""
    by_id = {c["id"]: c for c in data["cases"]}
    for case in cases:
        name = case.get("name")
        own = properties(case)
        latency = by_id[name]["latency_ms"]
        if name == "ending.refused" or by_id[name]["lines"] == 0:
            same(f"{name}'s latency", None, latency)
            same(f"{name}'s latency properties", [], [k for k in own if k.startswith("latency")])
            continue
        median, p99, worst = (float(own[f"latency_{k}_ms"]) for k in ("median", "p99", "worst"))
        if not 0 <= median <= p99 <= worst:
            fail(f"{name}'s latency: {median} {p99} {worst}")
        same(f"{name}'s latency in the JSON",
             (round(median, 3), round(p99, 3), round(worst, 3), int(own["latency_lines"])),
             (round(latency["median"], 3), round(latency["p99"], 3), round(latency["worst"], 3),
              latency["lines"]))


def check_explore(grade, player, python, wrong_client, folder):
    """A search's JSON and JUnit: the failure's row and its scenario inline. Its page, with
    the scenario and its timeline, and the scenario's steps, for check_explore_page."""
    paths = {kind: os.path.join(folder, f"explore.{kind}") for kind in ("json", "xml", "html")}
    out = os.path.join(folder, "out")
    run = subprocess.run([grade, "--player", player, "--quiet", "--explore", "--runs", "10",
                          "--seed", "0", "--explore-out", out, "--json", paths["json"],
                          "--junit", paths["xml"], "--html", paths["html"], "--",
                          python, wrong_client, "damaged-late", "{host}", "{port}", "{count}",
                          "{timeout}"], capture_output=True, timeout=240)
    same("the search's status", 1, run.returncode)
    scenario = open(os.path.join(out, "failure-1.scenario"), encoding="utf-8").read()
    steps = [line for line in scenario.splitlines() if line.startswith("from ")]
    with open(paths["json"], encoding="utf-8") as report:
        data = json.load(report)
    same("the search's runs", 10, data["explore"]["runs"])
    same("the search's rows", ["explore.1"], [c["id"] for c in data["cases"]])
    found = data["cases"][0]["explore"]
    same("the row's scenario", scenario, found["scenario"])
    same("the row's steps", "; ".join(steps), found["steps"])
    suite = ET.parse(paths["xml"]).getroot().find("testsuite")
    same("the suite's runs", "10", {p.get("name"): p.get("value")
                                    for p in suite.findall("properties/property")}["explore_runs"])
    case = suite.find("testcase")
    same("the testcase", "explore.1", case.get("name"))
    own = properties(case)
    same("its run", str(found["run"]), own["run"])
    same("its steps", found["steps"], own["steps"])
    if f"scenario:\n{scenario}" not in case.find("failure").text:
        fail(f"the failure's text lacks its scenario: {case.find('failure').text!r}")
    with open(paths["html"], encoding="utf-8") as page:
        strict_html_errors = html5_parse_errors(page.read())
    if strict_html_errors:
        fail(f"html5lib's strict parser stops at the search's page: {strict_html_errors}")
    return paths["html"], scenario, steps


def check_explore_page(dom, scenario, steps):
    """The search's page as a browser shows it: the finding's scenario and its timeline."""
    findings = FindingReader()
    findings.feed(dom)
    same("the page's findings", ["explore.1"], [f["id"] for f in findings.findings])
    same("the page's scenario", scenario, findings.findings[0]["scenario"])
    same("the timeline's phases", len(steps), len(findings.findings[0]["phases"]))
    for phase, step in zip(findings.findings[0]["phases"], steps):
        if not phase.endswith(step.split(None, 2)[2]):
            fail(f"the timeline's phase {phase!r} is not the step {step!r}")


class TableReader(html.parser.HTMLParser):
    """The rows of the table with id "cases": each its class and its cells' text."""

    def __init__(self):
        super().__init__()
        self.rows, self.in_table, self.in_body, self.cell = [], False, False, None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "table" and attrs.get("id") == "cases":
            self.in_table = True
        elif self.in_table and tag == "tbody":
            self.in_body = True
        elif self.in_body and tag == "tr":
            self.rows.append({"class": attrs.get("class"), "cells": []})
        elif self.in_body and tag == "td":
            self.cell = ""

    def handle_endtag(self, tag):
        if tag == "td" and self.cell is not None:
            self.rows[-1]["cells"].append(self.cell)
            self.cell = None
        elif tag == "tbody":
            self.in_body = False
        elif tag == "table":
            self.in_table = False

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def browser_failed(run):
    """Chromium's run that did not open the page, in its own words: a skip (77) where it has
    no sandbox to start in (no user namespaces, as in a chroot, and no setuid helper that can
    run), else a failure."""
    said = run.stderr.strip() or "nothing"
    sandbox = re.search(r"No usable sandbox![^.]*\.?", said)
    if not sandbox:
        fail(f"chromium's status: expected 0, found {run.returncode}; it said: {said}")
    print(f"check_reports: chromium said: {said}", file=sys.stderr)
    helper = "/usr/lib/chromium/chrome-sandbox"
    where = (f"{helper} is there but cannot run setuid here" if os.path.exists(helper) else
             "chromium-sandbox is not installed (tools/install_deps.sh installs it)")
    print("check_reports: the JUnit and JSON reports read back as they should")
    print(f"skipped: the HTML report in Chromium, which cannot start without user namespaces, "
          f"and {where}; it said: {sandbox.group(0)}")
    return 77


def main(grade, player, python, wrong_client, chromium=None):
    chromium = chromium or shutil.which("chromium")
    if not chromium:
        print("check_reports: skipped: no chromium to open the page (tools/install_deps.sh)")
        return 77
    ids = [line.split()[0] for line in
           subprocess.run([grade, "--list"], check=True, capture_output=True,
                          text=True).stdout.splitlines()]
    same("the number of cases", 16, len(ids))
    with tempfile.TemporaryDirectory() as folder:
        paths = {kind: os.path.join(folder, f"report.{kind}") for kind in ("json", "xml", "html")}
        run = subprocess.run([grade, "--player", player, "--quiet", "--client-timeout", "0.5",
                              "--json", paths["json"], "--junit", paths["xml"],
                              "--html", paths["html"], "--",
                              python, wrong_client, "noisy", "{host}", "{port}", "{count}",
                              "{timeout}"], capture_output=True, timeout=240)
        same("joint_grade's status", 1, run.returncode)
        same("its summary", b"15 passed, 1 failed\n", run.stdout)

        # JUnit, as a CI server reads it.
        root = ET.parse(paths["xml"]).getroot()
        same("the root", "testsuites", root.tag)
        suites = root.findall("testsuite")
        same("testsuites", 1, len(suites))
        suite = suites[0]
        same("tests", "16", suite.get("tests"))
        same("failures", "1", suite.get("failures"))
        cases = suite.findall("testcase")
        same("the testcases' names", ids, [c.get("name") for c in cases])
        same("their classname", {"joint_grade"}, {c.get("classname") for c in cases})
        failed = [c for c in cases if c.find("failure") is not None]
        same("the failed testcases", [FAILED_CASE], [c.get("name") for c in failed])
        message = failed[0].find("failure").get("message")
        if "expected 'nan', printed '0'" not in message:
            fail(f"the failure's message: {message!r}")
        for case in cases:
            float(case.get("time"))
            err = case.find("system-err")
            if err is None:
                fail(f"{case.get('name')} has no system-err")
            # The empty first line, and the carriage return (written &#13;) as itself.
            if not err.text.startswith("\nbell \\x07"):
                fail(f"system-err of {case.get('name')} does not start with an empty line")
            for shown in ("bell \\x07", "escape \\x1b[31mred", "bad UTF-8 \\xff\\xfe",
                          "</system-err> ]]> &amp; <b>", "DEL \x7f, C1 \x85\x9f",
                          "noncharacter \ufdd0", "carriage\rreturn"):
                if shown not in err.text:
                    fail(f"system-err of {case.get('name')} lacks {shown!r}: {err.text!r}")

        # The JSON, as a script reads it.
        with open(paths["json"], encoding="utf-8") as report:
            data = json.load(report)
        same("the JSON's counts", (15, 1), (data["passed"], data["failed"]))
        same("the JSON's cases", ids, [c["id"] for c in data["cases"]])
        same("the JSON's failed case", [FAILED_CASE],
             [c["id"] for c in data["cases"] if not c["passed"]])
        for case in data["cases"]:
            for key in ("expected", "happened", "seconds", "message", "stderr"):
                if key not in case:
                    fail(f"the JSON's {case['id']} has no {key}")
        # Bytes that are no UTF-8 come as U+FFFD; the others as they were.
        same("the JSON's stderr", NOISY, data["cases"][0]["stderr"])
        check_latency(cases, data)
        explore_page, scenario, steps = check_explore(grade, player, python, wrong_client,
                                                      folder)
        rate = [c for c in data["cases"] if c["id"] == "stream.long"][0]["frames_per_second"]
        if not rate > 0:
            fail(f"stream.long's frames per second: {rate!r}")

        # The page, as a strict HTML parser reads it: nothing it would stop at.
        with open(paths["html"], encoding="utf-8") as page:
            text = page.read()
        same("what HTML forbids in the page", [], html_input_errors(text))
        strict_html_errors = html5_parse_errors(text)
        if strict_html_errors:
            fail(f"html5lib's strict parser stops at the page: {strict_html_errors}")
        for shown in ("DEL \\x7f, C1 \\xc2\\x85\\xc2\\x9f", "noncharacter \\xef\\xb7\\x90"):
            if shown not in text:
                fail(f"the page does not show {shown!r}")

        # The page, as a browser shows it.
        dom = dump_dom(chromium, folder, paths["html"])
        if dom.returncode != 0:
            return browser_failed(dom)
        table = TableReader()
        table.feed(dom.stdout)
        same("the page's rows", ids, [row["cells"][0] for row in table.rows])
        for row in table.rows:
            passed = row["cells"][0] != FAILED_CASE
            same(f"the class of {row['cells'][0]}", "passed" if passed else "failed", row["class"])
            same(f"the result of {row['cells'][0]}", "passed" if passed else "FAILED",
                 row["cells"][1])
            if "</system-err> ]]> &amp; <b>" not in row["cells"][6]:
                fail(f"the page's standard error of {row['cells'][0]}: {row['cells'][5]!r}")
        if "expected 'nan', printed '0'" not in [r for r in table.rows
                                                 if r["cells"][0] == FAILED_CASE][0]["cells"][4]:
            fail("the page does not show the failure's first difference")
        dom = dump_dom(chromium, folder, explore_page)
        if dom.returncode != 0:
            return browser_failed(dom)
        check_explore_page(dom.stdout, scenario, steps)
    print("check_reports: the JUnit, JSON and HTML reports read back as they should")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
