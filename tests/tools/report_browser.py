"""Checks the HTML reports of `kxvideo qc` and `kxvideo compare` against the JSON of the same
run, and in a headless chromium: no script or console errors, every graph drawn (no blank
canvas), one timeline bar per event. Screenshots are kept in the scratch folder.

usage: report_browser.py KXVIDEO SCRATCH_DIR
"""
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

KX, DIR = sys.argv[1], sys.argv[2]
CHROMIUM = "/usr/bin/chromium"
W, H = 320, 180
failures = []


def fail(msg):
    failures.append(msg)
    print("FAIL:", msg)


def run(*args, ok=(0,)):
    p = subprocess.run([KX, *args], capture_output=True, text=True, env={**os.environ, "KXVIDEO_NO_PROGRESS": "1"})
    if p.returncode not in ok:
        print(p.stderr)
        raise SystemExit(f"FAIL: kxvideo {' '.join(args)} exited {p.returncode}")
    return p.stdout


def page_data(path):
    text = open(path, encoding="utf-8").read()
    m = re.search(r'<script type="application/json" id="kx-data">(.*?)</script>', text, re.S)
    if not m:
        raise SystemExit(f"FAIL: {path} holds no data element")
    # Everything the page needs is inside it: no script, style, picture or font from elsewhere.
    for pattern in (r'\ssrc="(?!data:)', r'\shref="(?!#)', r'url\((?!data:)', r'@import'):
        if re.search(pattern, text):
            fail(f"{path}: refers to an outside resource ({pattern})")
    return json.loads(m.group(1)), text


def chromium(url, *extra, budget=10000):
    """Runs chromium headless on `url`; returns (stdout, stderr)."""
    profile = tempfile.mkdtemp(prefix="kxv-chromium-")
    args = [CHROMIUM, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}",
            "--enable-logging=stderr", "--v=0", f"--virtual-time-budget={budget}", *extra, url]
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    try:
        p = subprocess.run(args, capture_output=True, text=True, timeout=120)
        return p.stdout, p.stderr
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def browse(path, shot):
    """What the page drew (its data-kx-ready record) and the dumped DOM; keeps a screenshot."""
    url = "file://" + os.path.abspath(path)
    dom, log = chromium(url, "--dump-dom")
    if 'data-kx-ready="' not in dom:
        # A browser starved of processor time (a loaded machine running the suite in parallel) can
        # dump the page before its scripts ran; a second, longer look tells that from a page that
        # never draws.
        dom, log = chromium(url, "--dump-dom", budget=60000)
    for line in log.splitlines():
        if "CONSOLE" in line and ("ERROR" in line or "Uncaught" in line):
            fail(f"{path}: console: {line}")
    m = re.search(r'data-kx-ready="([^"]*)"', dom)
    if not m:
        fail(f"{path}: the page never finished drawing")
        return None, dom
    ready = json.loads(html.unescape(m.group(1)))
    if ready["errors"]:
        fail(f"{path}: script errors {ready['errors']}")
    if ready["blankCanvases"]:
        fail(f"{path}: {ready['blankCanvases']} of {ready['canvases']} canvases are blank")
    chromium(url, f"--screenshot={shot}", "--window-size=1400,2400", "--hide-scrollbars")
    if not os.path.exists(shot) or os.path.getsize(shot) < 10000:
        fail(f"{path}: no screenshot at {shot}")
    return ready, dom


def cells(dom, table_class):
    m = re.search(rf'<table class="{table_class}">(.*?)</table>', dom, re.S)
    rows = re.findall(r"<tr>(.*?)</tr>", m.group(1), re.S) if m else []
    return [[html.unescape(c) for c in re.findall(r"<t[dh][^>]*>(.*?)</t[dh]>", r, re.S)] for r in rows]


def gen(name, frames, path):
    run("gen", name, "--size", f"{W}x{H}", "--format", "uyvy", "--frames", str(frames), "-o", path)
    return open(path, "rb").read()


os.makedirs(DIR, exist_ok=True)
have_browser = os.access(CHROMIUM, os.X_OK)
if not have_browser:
    print("SKIP (browser part): /usr/bin/chromium is not installed (make deps installs it)")

# A sequence with known events: bars, 1.2 s of black, noise, a frozen grey, colour noise.
seq = b"".join(gen(n, c, os.path.join(DIR, n + ".raw"))
               for n, c in [("bars75", 8), ("black", 30), ("noise", 10), ("midgrey", 6), ("colournoise", 10)])
raw = os.path.join(DIR, "seq.uyvy")
open(raw, "wb").write(seq)
geometry = ["--size", f"{W}x{H}", "--format", "uyvy"]

# ---- qc: one run writes both the JSON and the report ------------------------------------------
qc_json, qc_html = os.path.join(DIR, "qc.json"), os.path.join(DIR, "qc.html")
run("qc", raw, *geometry, "--json", "-o", qc_json, "--report", qc_html, "--report-frames", "8,40", "--fail-on",
    "black", "--expect", "width=320,height=200", ok=(2,))
J = json.load(open(qc_json))
# The event layer's own measures (gamut share, photosensitivity curves) are a list of their own,
# frame by frame; the report draws them beside the record's.
if [m["frame"] for m in J["frameMeasures"]] != [f["frame"] for f in J["frames"]]:
    fail("qc: frameMeasures do not follow the frames")
for f, m in zip(J["frames"], J["frameMeasures"]):
    f["gamut"], f["pse"] = m["gamut"], m["pse"]
D, _ = page_data(qc_html)

def event_view(e):
    return (e["check"], e["first"], e["last"], e["firstTimecode"], e["lastTimecode"], e["detail"])

if [event_view(e) for e in D["events"]][:len(J["events"])] != [event_view(e) for e in J["events"]]:
    fail("qc: the report's events differ from the JSON's")
for e in D["events"]:
    for k in ("severity", "value", "limit", "where"):
        match = [j for j in J["events"] if event_view(j) == event_view(e)]
        if match and k in match[0] and match[0][k] != e[k]:
            fail(f"qc: event {event_view(e)} {k} {e[k]} != JSON {match[0][k]}")
if D["frames"] != J["summary"]["frames"]:
    fail(f"qc: {D['frames']} frames in the report, {J['summary']['frames']} in the JSON")
# Every plotted value is the JSON's value of that frame (the series is short: not reduced).
checked = 0
for g in D["graphs"]:
    for name, values in zip(g["names"], g["data"]["series"]):
        obj, key = name.split(".")
        want = [f.get(obj, {}).get(key) for f in J["frames"]]
        if values != want:
            fail(f"qc: graph {g['title']}: {name} differs from the JSON")
        checked += 1
    if g["data"]["x"] != [f["frame"] for f in J["frames"]]:
        fail(f"qc: graph {g['title']}: frames differ from the JSON")
if checked < 10:
    fail(f"qc: only {checked} series checked")
# The gamut share, computed here from the frames: R'G'B' (BT.601 below 720 lines, narrow range)
# of every 4th pixel of every 4th line outside -5 .. 105 %. Black and bar pictures are not measured.
try:
    import numpy as np
except ImportError:
    np = None
    print("SKIP (gamut share check): numpy is not installed")
if np is not None:
    planes = np.frombuffer(seq, np.uint8).reshape(-1, H, W * 2).astype(float)[:, ::4]
    y = (planes[:, :, 1::8] * 4 - 64) / 876
    pb, pr = (planes[:, :, 0::8] * 4 - 512) / 896, (planes[:, :, 2::8] * 4 - 512) / 896
    kr, kb = 0.299, 0.114
    r, b = y + 2 * (1 - kr) * pr, y + 2 * (1 - kb) * pb
    g = (y - kr * r - kb * b) / (1 - kr - kb)
    rgb = np.stack([r, g, b])
    share = ((rgb.min(axis=0) < -0.05) | (rgb.max(axis=0) > 1.05)).mean(axis=(1, 2))
    got = [f["gamut"]["share"] for f in J["frames"]]
    measured = [i for i, v in enumerate(got) if v is not None]
    if any(got[i] != share[i] for i in measured) or max(got[i] for i in measured) < 0.5:
        fail(f"qc: gamut share {got} != computed {list(share)}")
    if any(got[i] is None for i in range(38, len(got))):
        fail(f"qc: gamut share of a noise picture not measured: {got}")
# The limits drawn are those the run judged by: the record's thresholds as --list-thresholds
# gives them, the event rules' limits as the events of the JSON report them.
listing = run("qc", "--list-thresholds")
limits = {lim["label"]: lim["value"] for g in D["graphs"] for lim in g["limits"]}
m = re.search(r"^\s*changeSpike\s+([0-9.eE+-]+)", listing, re.M)
if not m or limits.get("changeSpike") != float(m.group(1)):
    fail(f"qc: changeSpike limit {limits.get('changeSpike')} != listed {m and m.group(1)}")
combing = [e["limit"] for e in J["events"] if e["check"] == "combing"]
if not combing or limits.get("combing.limit") != combing[0]:
    fail(f"qc: combing limit {limits.get('combing.limit')} != the events' {combing}")
# The fail-on kind is a failure; the verdict is fail; the height mismatch fails its row.
if [e["severity"] for e in D["events"] if e["check"] == "black"] != ["failure"]:
    fail("qc: the --fail-on event is not a failure")
if D["verdict"] != "fail":
    fail(f"qc: verdict {D['verdict']} with a --fail-on event")
rows = {c["field"]: c["pass"] for c in D.get("checks", [])}
if rows != {"width": True, "height": False}:
    fail(f"qc: delivery-profile rows {rows}")
if len(D["strip"]) < 5 or not all(p["src"].startswith("data:image/png;base64,") for p in D["strip"]):
    fail("qc: thumbnail strip missing")
# The pictures under the cursor: every frame of a short sequence.
if [p["frame"] for p in D["cursor"]] != [f["frame"] for f in J["frames"]]:
    fail(f"qc: cursor pictures of frames {[p['frame'] for p in D['cursor']]}")
picture_events = [e for e in D["events"] if e["check"] not in ("metadata", "truncated")]
if len(picture_events) < 3 or any(e["evidence"] < 0 for e in picture_events):
    fail("qc: a picture event has no evidence picture")
# The photosensitivity curves are those `kxvideo pse` gives for the same frames (it prints 6 decimals).
P = json.loads(run("pse", raw, *geometry, "--json"))
pse_frames = {f["frame"]: f for f in P["frames"]}
if not any(g["names"][0].startswith("pse.") for g in D["graphs"]):
    fail("qc: the report draws no photosensitivity curves")
for f in J["frames"]:
    want = pse_frames.get(f["frame"])
    for k, v in f["pse"].items():
        if want is None or v is None or (abs(v - want[k]) > 6e-7 * max(1, abs(want[k])) if k not in (
                "transitions", "redTransitions") else v != want[k]):
            fail(f"qc: frame {f['frame']} pse.{k} {v} != kxvideo pse {want and want[k]}")
            break
if "gamut.share" not in [n for g in D["graphs"] for n in g["names"]]:
    fail("qc: the report draws no gamut share")
# --report-frames: the picture, waveform and vectorscope of each chosen frame; the middle frame's
# only when it is an event's first frame.
kinds = {}
for p in D["scopes"]:
    kinds.setdefault(p["frame"], []).append(p["caption"].split(",")[0])
for f in (8, 40):
    if sorted(kinds.get(f, [])) != ["picture", "vectorscope", "waveform"]:
        fail(f"qc: scopes of chosen frame {f}: {kinds.get(f)}")
if 32 in kinds and 32 not in [e["first"] for e in D["events"]]:
    fail("qc: the middle frame's scopes are drawn although frames were chosen")

if have_browser:
    ready, dom = browse(qc_html, os.path.join(DIR, "qc-report.png"))
    if ready:
        # File findings with a frame are drawn too, unless the event list holds them already.
        bars = len(J["events"]) + sum(1 for f in J["fileEvents"] if "frame" in f and not any(
            e["first"] == f["frame"] and e["detail"] == f["detail"] for e in J["events"]))
        if ready["bars"] != bars:
            fail(f"qc: {ready['bars']} timeline bars for {bars} events")
        if ready["graphs"] != len(D["graphs"]) or ready["canvases"] < len(D["graphs"]):
            fail(f"qc: {ready['graphs']} graphs drawn of {len(D['graphs'])}")
        bar_frames = [(int(a), int(b)) for a, b in re.findall(r'class="bar [a-z]+" data-index="\d+" data-check="[a-z-]+" '
                                                               r'data-first="(\d+)" data-last="(\d+)"', dom)]
        if sorted(bar_frames) != sorted((e["first"], e["last"]) for e in D["events"]):
            fail(f"qc: bar frames {bar_frames} differ from the JSON events")
        for f in (8, 40):
            row = re.search(rf'<div class="scoperow" data-frame="{f}">(.*?)</div>', dom, re.S)
            if not row or row.group(1).count("<img") != 3:
                fail(f"qc: the page shows no picture and scopes of frame {f}")
        if f'id="verdict">fail<' not in dom:
            fail("qc: the verdict shown is not fail")
        # The detail of a selected event shows the JSON's figures.
        for i, e in enumerate(J["events"]):
            if e["check"] == "metadata":
                continue
            sel, _ = chromium("file://" + os.path.abspath(qc_html) + f"#event={i}", "--dump-dom")
            m = re.search(r'<div class="detail" id="detail">(.*?)</div>', sel, re.S)
            shown = dict((r[0], r[1]) for r in cells("<table class=\"d\">" + (m.group(1) if m else "") , "d") if len(r) == 2) if m else {}
            for k in ("value", "limit"):
                if k not in shown or float(shown[k]) != e[k]:
                    fail(f"qc: event {i} detail {k} {shown.get(k)} != JSON {e[k]}")
            if shown.get("frames") != f"{e['first']} - {e['last']}" or "<img" not in (m.group(1) if m else ""):
                fail(f"qc: event {i} detail {shown} has not its frames and evidence")
            break

# ---- compare ----------------------------------------------------------------------------------
# The test differs from the reference by +4 on every sample of frames 20-24.
frame_bytes = W * H * 2
test = bytearray(seq)
for i in range(20 * frame_bytes, 25 * frame_bytes):
    test[i] = min(255, test[i] + 4)
test_raw = os.path.join(DIR, "test.uyvy")
open(test_raw, "wb").write(bytes(test))
cmp_html = os.path.join(DIR, "compare.html")
C = json.loads(run("compare", raw, test_raw, *geometry, "--json", "--report", cmp_html))
E, _ = page_data(cmp_html)
planes = {"Y": "y", "Cb": "cb", "Cr": "cr"}
if sorted({f["key"] for f in E["figures"]}) != sorted(C["metrics"]):
    fail(f"compare: report metrics {[f['key'] for f in E['figures']]} != JSON {C['metrics']}")
for f in E["figures"]:
    m, p = f["key"], planes[f["plane"]]
    for fig in ("pooled", "mean"):
        if f[fig] != C[fig][m][p]:
            fail(f"compare: {fig} {m} {p} {f[fig]} != JSON {C[fig][m][p]}")
    per = [fr[m][p] for fr in C["perFrame"]]
    finite = [v for v in per if v is not None]
    frames = [fr["frame"] for fr in C["perFrame"]]
    if not finite:
        if f["worst"] is not None:
            fail(f"compare: worst {m} {p} {f['worst']} where the JSON has none")
    elif f["worst"] != min(finite) or per[frames.index(f["worstFrame"])] != f["worst"]:
        fail(f"compare: worst {m} {p} {f['worst']} at {f['worstFrame']}, JSON min {min(finite)}")
# PSNR Y of a frame off by 4 everywhere: 10 log10(255^2 / 16).
import math
psnr4 = 10 * math.log10(255 ** 2 / 16)
y_psnr = [fr["psnr"]["y"] for fr in C["perFrame"]]
if any(abs(y_psnr[i] - psnr4) > 0.2 for i in range(20, 25)):
    fail(f"compare: PSNR Y of the changed frames {y_psnr[20:25]}, expected about {psnr4:.2f}")
if not E["worst"] or not all(20 <= w["frame"] <= 24 for w in E["worst"]):
    fail(f"compare: worst frames {[w['frame'] for w in E['worst']]} are not the changed ones")
if have_browser:
    ready, dom = browse(cmp_html, os.path.join(DIR, "compare-report.png"))
    if ready:
        shown = cells(dom, "figures")[1:]
        if len(shown) != len(E["figures"]):
            fail(f"compare: {len(shown)} figure rows shown of {len(E['figures'])}")
        for row, f in zip(shown, E["figures"]):
            m, p = f["key"], planes[row[1]]
            want = C["pooled"][m][p]
            if (row[2] == "-") != (want is None) or (want is not None and float(row[2]) != want):
                fail(f"compare: shown pooled {row} != JSON {C['mean'][m][p]}")

# ---- scope pictures: the size asked for, and a clear refusal of a size out of range -----------
import struct
for kind, size, want in (("waveform", "300x160", (300, 160)), ("vector", "200", (200, 200)), ("waveform", None, (720, 400))):
    out = os.path.join(DIR, f"{kind}.png")
    run("scope", kind, raw, *geometry, "-o", out, *(["--output-size", size] if size else []))
    head = open(out, "rb").read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or struct.unpack(">II", head[16:24]) != want:
        fail(f"scope {kind} {size}: picture is {struct.unpack('>II', head[16:24])}, expected {want}")
p = subprocess.run([KX, "scope", "waveform", raw, *geometry, "-o", os.path.join(DIR, "x.png"), "--output-size", "10x10"],
                   capture_output=True, text=True)
if p.returncode != 1 or "--output-size" not in p.stderr:
    fail(f"scope --output-size 10x10: exit {p.returncode}, {p.stderr.strip()}")

if failures:
    sys.exit(1)
print("report checks passed" + ("" if have_browser else " (browser part skipped)"))
