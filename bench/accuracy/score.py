"""Scorer: `kxvideo qc` and ffmpeg's own detectors on the same clips, against the planted ranges.

Rules of the count (kinds.py holds the table they use):
  - A planted range is found when an event of one of its detecting keys overlaps it (within
    HIT_SLACK frames). Recall = found ranges / planted ranges.
  - Boundary error of a found range: the larger of |first - planted first| and |last - planted
    last|, where first/last span every detecting event that overlaps it (those within the slack
    only when none overlaps it directly).
  - An event that neither detects an overlapping planted range nor is tolerated by one (within
    TOLERATE_SLACK frames; a clip may also tolerate keys, such as blocking on starved encodes) is
    a false alarm, counted under the row of its key. False alarms per 1000 clean frames divide
    by the frames outside every planted range.
ffmpeg's detectors, with their default limits unless stated: blackdetect (d=2, pix_th=0.10,
pic_th=0.98) for black; the same after negate for white; freezedetect (n=-60 dB, d=2) for
frozen; scdet (threshold 10) for cuts; signalstats BRNG above 1 % of the picture (the area
EBU R 103 lets lie outside the range) for levels; idet's multiple-frame verdict for interlaced
pictures (tff or bff), for the field order (pictures of the clip's minority order) and its
repeated-field verdict for 3:2 pulldown (repeats less than 5 pictures apart join).
"""

import concurrent.futures
import hashlib
import json
import os
import subprocess
import sys
import tempfile

import kinds

BRNG_AREA = 0.01
BLACK_SECONDS = 2.0
CADENCE_JOIN = 5
PEER_VERSION = "2"  # bump when the ffmpeg pass or its event rules change


def file_hash(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()[:16]


class Tool:
    """The kxvideo binary and the options it is run with."""

    def __init__(self, path, rules="auto", input_mode="y4m"):
        self.path = path
        help_text = subprocess.run([path, "qc", "--help"], capture_output=True, text=True).stdout
        if rules == "auto":
            rules = "broadcast" if "--rules" in help_text else None
        self.rules = rules
        self.input_mode = input_mode
        self.args = ["--rules", rules] if rules else []
        # The rules live in the library the binary loads: a new library is a new tool too.
        self.hash = file_hash(path)
        ldd = subprocess.run(["ldd", path], capture_output=True, text=True).stdout
        for line in ldd.splitlines():
            if "libkxvideo" in line and "=>" in line:
                lib = line.split("=>")[1].split("(")[0].strip()
                if os.path.exists(lib):
                    self.hash = file_hash(path) + file_hash(lib)[:8]

    def describe(self):
        return {"binary": self.path, "sha": self.hash, "rules": self.rules or "(tool default)",
                "input": self.input_mode}


def cached(path, key, compute):
    if os.path.exists(path):
        with open(path) as f:
            data = json.load(f)
        if data.get("key") == key:
            return data["events"], data.get("error")
    events, error = compute()
    if error is None:
        with open(path + ".part", "w") as f:
            json.dump({"key": key, "events": events}, f)
        os.replace(path + ".part", path)
    return events, error


def run_kxvideo(tool, clip_path, workdir):
    """Events of `kxvideo qc --json` on one clip, as [key, first, last, detail]."""
    out = os.path.join(workdir, "kx.json")
    qc = [tool.path, "qc"]
    env = dict(os.environ, KXVIDEO_NO_PROGRESS="1")
    if tool.input_mode == "container":
        p = subprocess.run(qc + [clip_path, "--json", "-o", out] + tool.args, capture_output=True, env=env)
        rc, err = p.returncode, p.stderr.decode(errors="replace")
    else:
        dec = subprocess.Popen(
            ["ffmpeg", "-nostdin", "-v", "error", "-i", clip_path, "-fps_mode", "passthrough",
             "-f", "yuv4mpegpipe", "-strict", "-1", "-"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        p = subprocess.run(qc + ["-", "--json", "-o", out] + tool.args, stdin=dec.stdout,
                           capture_output=True, env=env)
        dec.stdout.close()
        dec.wait()
        rc, err = p.returncode, p.stderr.decode(errors="replace")
    # Status 2 is a --fail-on verdict, not an error; the events are still written.
    if rc not in (0, 2) or not os.path.exists(out):
        return None, f"kxvideo qc exited {rc}: {err.strip()[-400:]}"
    with open(out) as f:
        doc = read_events_document(f.read())
    return [[e["check"], int(e["first"]), int(e["last"]), e.get("detail", "")] for e in doc], None


def read_events_document(text):
    """The `events` list of a `--json` document: one object, or one object per line."""
    try:
        doc = json.loads(text)
        if isinstance(doc, dict):
            return doc.get("events", [])
        if isinstance(doc, list):
            return doc
    except json.JSONDecodeError:
        pass
    events = []
    for line in text.splitlines():
        line = line.strip().rstrip(",")
        if not line.startswith("{"):
            continue
        try:
            obj = json.loads(line)
        except json.JSONDecodeError:
            continue
        if "events" in obj:
            events += obj["events"]
        elif "check" in obj and "first" in obj:
            events.append(obj)
    return events


def parse_metadata(path):
    """ffmpeg's metadata=print output: a list of (pts_time, {key: value}) per printed frame."""
    frames = []
    with open(path) as f:
        for line in f:
            if line.startswith("frame:"):
                t = line.split("pts_time:")[1].strip()
                frames.append((float(t) if t != "NOPTS" else None, {}))
            elif "=" in line and frames:
                k, v = line.rstrip("\n").split("=", 1)
                frames[-1][1][k] = v
    return frames


def runs(flags, key, join=1, detail=""):
    """Events over runs of True flags; runs less than `join` frames apart merge."""
    events, start, last = [], None, None
    for i, on in enumerate(flags):
        if not on:
            continue
        if start is not None and i - last <= join:
            last = i
            continue
        if start is not None:
            events.append([key, start, last, detail])
        start = last = i
    if start is not None:
        events.append([key, start, last, detail])
    return events


def marker_runs(meta, start_key, end_key, key, min_frames):
    """Events from start/end markers that ffmpeg's black detector sets on frames."""
    events, start = [], None
    for i, (_, m) in enumerate(meta):
        if start_key in m and start is None:
            start = i
        if end_key in m and start is not None:
            if i - start >= min_frames:
                events.append([key, start, i - 1, ""])
            start = None
    if start is not None and len(meta) - start >= min_frames:
        events.append([key, start, len(meta) - 1, ""])
    return events


def nearest_frame(meta, t):
    best, dist = 0, None
    for i, (pt, _) in enumerate(meta):
        if pt is not None and (dist is None or abs(pt - t) < dist):
            best, dist = i, abs(pt - t)
    return best


def run_ffmpeg(clip, clip_path, workdir):
    """Events of ffmpeg's detectors on one clip, mapped onto kxvideo's event keys."""
    main_meta = os.path.join(workdir, "main.txt")
    neg_meta = os.path.join(workdir, "negated.txt")
    graph = (
        f"[0:v]split=2[a][b];"
        f"[a]signalstats=stat=brng,idet,scdet,blackdetect=d={BLACK_SECONDS},freezedetect,"
        f"metadata=mode=print:file={main_meta}[oa];"
        f"[b]negate,blackdetect=d={BLACK_SECONDS},metadata=mode=print:file={neg_meta}[ob]")
    argv = ["ffmpeg", "-nostdin", "-v", "error", "-i", clip_path, "-filter_complex", graph,
            "-map", "[oa]", "-fps_mode", "passthrough", "-f", "null", "-",
            "-map", "[ob]", "-fps_mode", "passthrough", "-f", "null", "-"]
    p = subprocess.run(argv, capture_output=True)
    if p.returncode != 0:
        return None, "ffmpeg: " + p.stderr.decode(errors="replace").strip()[-400:]
    meta = parse_metadata(main_meta)
    # metadata=print writes only the frames that carry metadata: place the negated branch's by time.
    neg = [(t, {}) for t, _ in meta]
    for t, m in parse_metadata(neg_meta):
        neg[nearest_frame(meta, t)][1].update(m)
    num, den = clip["rate"]
    min_frames = int(BLACK_SECONDS * num / den + 0.999)
    events = marker_runs(meta, "lavfi.black_start", "lavfi.black_end", "black", min_frames)
    events += marker_runs(neg, "lavfi.black_start", "lavfi.black_end", "white", min_frames)
    start = None
    for i, (_, m) in enumerate(meta):
        if "lavfi.freezedetect.freeze_start" in m:
            start = nearest_frame(meta, float(m["lavfi.freezedetect.freeze_start"]))
        if "lavfi.freezedetect.freeze_end" in m and start is not None:
            events.append(["frozen", start, i - 1, ""])
            start = None
    if start is not None:
        events.append(["frozen", start, len(meta) - 1, ""])
    events += [["scene", i, i, m.get("lavfi.scd.score", "")] for i, (_, m) in enumerate(meta)
               if "lavfi.scd.time" in m]
    events += runs([float(m.get("lavfi.signalstats.BRNG", 0)) > BRNG_AREA for _, m in meta], "range")
    verdicts = [m.get("lavfi.idet.multiple.current_frame", "") for _, m in meta]
    events += runs([v in ("tff", "bff") for v in verdicts], "combing")
    tff, bff = verdicts.count("tff"), verdicts.count("bff")
    if tff and bff:
        minority = "bff" if tff >= bff else "tff"
        events += runs([v == minority for v in verdicts], "fieldorder", detail=minority)
    repeats = [m.get("lavfi.idet.repeated.current_frame", "neither") != "neither" for _, m in meta]
    events += runs(repeats, "cadence", join=CADENCE_JOIN)
    return events, None


def overlaps(e, p, slack):
    return e[1] <= p["last"] + slack and e[2] >= p["first"] - slack


def score_clip(clip, events):
    """Hits per planted range and false alarms per row for one tool on one clip."""
    planted = clip["planted"]
    found = []
    for p in planted:
        keys = kinds.detects(p["kind"])
        if not keys:
            continue
        hits = [e for e in events if e[0] in keys and overlaps(e, p, kinds.HIT_SLACK)]
        rec = {"kind": p["kind"], "first": p["first"], "last": p["last"], "found": bool(hits)}
        if hits:
            # The boundary spans the events that overlap the range itself; an event that only
            # touches it within the slack (the event of a range right next to it) does not widen it.
            inner = [e for e in hits if overlaps(e, p, 0)] or hits
            a, b = min(e[1] for e in inner), max(e[2] for e in inner)
            # A stuck pixel is there to be found only where it stands out of its surroundings: on
            # a patch of its own level it cannot be told apart, so its boundaries are those of
            # the pictures where the delivered file shows it (measured by verify.py).
            m = p.get("measured", {})
            first, last = p["first"], p["last"]
            if p["kind"] == "stuck" and "visibleFirst" in m:
                first, last = max(first, m["visibleFirst"]), min(last, m["visibleLast"])
                rec.update(shownFirst=first, shownLast=last)
            rec.update(eventFirst=a, eventLast=b, boundary=max(abs(a - first), abs(b - last)))
        found.append(rec)
    false_alarms = []
    for e in events:
        if any(e[0] in kinds.detects(p["kind"]) and overlaps(e, p, kinds.HIT_SLACK) for p in planted):
            continue
        if e[0] in clip.get("tolerate", []):
            continue
        if any(e[0] in kinds.tolerates(p["kind"]) and overlaps(e, p, kinds.TOLERATE_SLACK) for p in planted):
            continue
        false_alarms.append({"row": kinds.row_of(e[0]), "key": e[0], "first": e[1], "last": e[2],
                             "detail": e[3]})
    return found, false_alarms


def clean_frames(clip):
    covered = set()
    for p in clip["planted"]:
        covered.update(range(p["first"], p["last"] + 1))
    return clip["frames"] - len(covered)


def summarise(manifest, results):
    """The table: per row and per tool, recall, false alarms and boundary error."""
    total_clean = sum(clean_frames(c) for c in manifest["clips"])
    rows = {}
    for row in kinds.rows():
        rows[row] = {"planted": 0, "peer": kinds.PLANTED.get(row, (None, None, None))[2],
                     "kxvideo": None, "ffmpeg": None}
    for tool in ("kxvideo", "ffmpeg"):
        acc = {}
        for clip in manifest["clips"]:
            res = results[clip["id"]][tool]
            for f in res["found"]:
                a = acc.setdefault(f["kind"], {"planted": 0, "hits": 0, "bounds": [], "fa": 0, "faClean": 0})
                a["planted"] += 1
                if f["found"]:
                    a["hits"] += 1
                    a["bounds"].append(f["boundary"])
            for fa in res["falseAlarms"]:
                a = acc.setdefault(fa["row"], {"planted": 0, "hits": 0, "bounds": [], "fa": 0, "faClean": 0})
                a["fa"] += 1
                if not clip["planted"]:
                    a["faClean"] += 1
        for row, a in acc.items():
            r = rows.setdefault(row, {"planted": 0, "peer": None, "kxvideo": None, "ffmpeg": None})
            r["planted"] = max(r["planted"], a["planted"])
        for row, r in rows.items():
            if tool == "ffmpeg" and r["peer"] is None:
                continue  # ffmpeg has no detector of this kind
            a = acc.get(row, {"planted": 0, "hits": 0, "bounds": [], "fa": 0, "faClean": 0})
            b = a["bounds"]
            r[tool] = {
                "hits": a["hits"],
                "recall": round(a["hits"] / a["planted"], 3) if a["planted"] else None,
                "falseAlarms": a["fa"],
                "falseAlarmsOnCleanClips": a["faClean"],
                "falseAlarmsPer1000": round(1000 * a["fa"] / total_clean, 2) if total_clean else None,
                "boundaryMean": round(sum(b) / len(b), 2) if b else None,
                "boundaryMax": max(b) if b else None,
            }
    return {"frames": sum(c["frames"] for c in manifest["clips"]), "cleanFrames": total_clean,
            "clips": len(manifest["clips"]), "rows": rows}


def score(manifest, corpus_dir, out_dir, tool, jobs, log=sys.stderr):
    os.makedirs(out_dir, exist_ok=True)
    version = manifest.get("ffmpeg", "")

    def one(clip, which):
        path = os.path.join(corpus_dir, clip["file"])
        with tempfile.TemporaryDirectory(prefix="kxacc-") as tmp:
            if which == "kxvideo":
                key = f"{clip['key']}:{tool.hash}:{' '.join(tool.args)}:{tool.input_mode}"
                return cached(os.path.join(out_dir, clip["id"] + ".kxvideo.json"), key,
                              lambda: run_kxvideo(tool, path, tmp))
            key = f"{clip['key']}:{version}:{PEER_VERSION}"
            return cached(os.path.join(out_dir, clip["id"] + ".ffmpeg.json"), key,
                          lambda: run_ffmpeg(clip, path, tmp))

    results = {}
    errors = [f"{c}: the corpus build failed" for c in manifest.get("failed", [])]
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(one, c, w): (c, w) for c in manifest["clips"] for w in ("kxvideo", "ffmpeg")}
        for fut in concurrent.futures.as_completed(futures):
            clip, which = futures[fut]
            events, error = fut.result()
            if error:
                errors.append(f"{clip['id']}: {error}")
                events = []
            found, fas = score_clip(clip, events)
            results.setdefault(clip["id"], {})[which] = {"events": events, "found": found,
                                                         "falseAlarms": fas, "error": error}
    for e in errors:
        print("  score: " + e, file=log)
    table = summarise(manifest, results)
    table["tool"] = tool.describe()
    table["ffmpeg"] = version
    table["rules"] = {"hitSlack": kinds.HIT_SLACK, "tolerateSlack": kinds.TOLERATE_SLACK,
                      "brngArea": BRNG_AREA, "blackSeconds": BLACK_SECONDS}
    table["errors"] = errors
    table["perClip"] = {c["id"]: results[c["id"]] for c in manifest["clips"]}
    return table


def fmt(v, pattern="{:.2f}"):
    return "-" if v is None else pattern.format(v)


def print_table(table, out=sys.stdout):
    t = table["tool"]
    print(f"accuracy: {table['clips']} clips, {table['frames']} frames ({table['cleanFrames']} clean); "
          f"kxvideo rules {t['rules']}, input {t['input']}", file=out)
    head = (f"{'kind':<12}{'planted':>8}  {'recall kx/ff':>13}  {'false/1000 kx/ff':>17}  "
            f"{'on clean kx/ff':>15}  {'bound kx mean/max':>18}  {'bound ff mean/max':>18}  ffmpeg peer")
    print(head, file=out)
    print("-" * len(head), file=out)
    for row, r in table["rows"].items():
        kx, ff = r["kxvideo"] or {}, r["ffmpeg"]
        ffv = ff or {}
        rec = f"{fmt(kx.get('recall'))}/{fmt(ffv.get('recall')) if ff else 'n/a'}"
        fa = f"{fmt(kx.get('falseAlarmsPer1000'))}/{fmt(ffv.get('falseAlarmsPer1000')) if ff else 'n/a'}"
        onc = f"{kx.get('falseAlarmsOnCleanClips', 0)}/{ffv.get('falseAlarmsOnCleanClips', 0) if ff else 'n/a'}"
        bkx = f"{fmt(kx.get('boundaryMean'), '{:.1f}')}/{fmt(kx.get('boundaryMax'), '{}')}"
        bff = f"{fmt(ffv.get('boundaryMean'), '{:.1f}')}/{fmt(ffv.get('boundaryMax'), '{}')}" if ff else "n/a"
        print(f"{row:<12}{r['planted']:>8}  {rec:>13}  {fa:>17}  {onc:>15}  {bkx:>18}  {bff:>18}  "
              f"{r['peer'] or '-'}", file=out)
    if table["errors"]:
        print(f"{len(table['errors'])} runs failed (see the JSON 'errors')", file=out)


def print_details(table, out=sys.stdout):
    """Per clip: the planted ranges a tool missed and its false alarms, by key."""
    for cid, res in table["perClip"].items():
        lines = []
        for tool in ("kxvideo", "ffmpeg"):
            r = res[tool]
            missed = [f"{f['kind']} {f['first']}-{f['last']}" for f in r["found"] if not f["found"]
                      and (tool == "kxvideo" or table["rows"].get(f["kind"], {}).get("ffmpeg"))]
            fas = {}
            for fa in r["falseAlarms"]:
                fas.setdefault(fa["key"], []).append(f"{fa['first']}-{fa['last']}" if fa["last"] != fa["first"]
                                                     else str(fa["first"]))
            if r["error"]:
                lines.append(f"  {tool}: ERROR {r['error']}")
            if missed:
                lines.append(f"  {tool}: missed " + ", ".join(missed))
            for key, where in sorted(fas.items()):
                shown = ", ".join(where[:8]) + (f" (+{len(where) - 8})" if len(where) > 8 else "")
                lines.append(f"  {tool}: false {key} x{len(where)}: {shown}")
        if lines:
            print(cid, file=out)
            print("\n".join(lines), file=out)


def check_expectations(table, path, out=sys.stdout):
    """Compares the table with an expectations file; returns the list of failures."""
    with open(path) as f:
        exp = json.load(f)
    failures = list(table["errors"])
    default = exp.get("default", {})
    for row, r in table["rows"].items():
        e = dict(default, **exp.get("kinds", {}).get(row, {}))
        kx = r["kxvideo"] or {}
        if "minRecall" in e and r["planted"]:
            if (kx.get("recall") or 0) < e["minRecall"]:
                failures.append(f"{row}: recall {kx.get('recall')} below {e['minRecall']}")
        if "maxFalseAlarms" in e and kx.get("falseAlarms", 0) > e["maxFalseAlarms"]:
            failures.append(f"{row}: {kx.get('falseAlarms')} false alarms, at most {e['maxFalseAlarms']}")
        if "maxBoundary" in e and kx.get("boundaryMax") is not None and kx["boundaryMax"] > e["maxBoundary"]:
            failures.append(f"{row}: boundary error {kx['boundaryMax']} frames, at most {e['maxBoundary']}")
    for f_ in failures:
        print("FAIL: " + f_, file=out)
    return failures
