"""Checks that what was planted survives in the delivered file, and that clean stays clean.

Each clip's final file is decoded and the planted ranges are measured (luma on the 8-bit scale):
the mean level of black and white stretches, the largest picture-to-picture change inside a freeze
(against the usual change of the clip), the share of the picture above nominal white in a level
excursion, the contrast of a dropout streak and of a stuck pixel against their surroundings, and
the pictures of the clip that repeat their predecessor outside every planted range. The figures go
into each planted entry as "measured", so a reader of the table can see the ground truth held.

Levels the footage itself breaks are ground truth too: outside the planted ranges, every run of
pictures with more than 1 % of the picture outside the EBU R 103 limits (luma 5..246 of 8-bit;
R', G' or B' outside -5 % .. 105 %, from Y'CbCr with the clip's matrix at chroma resolution) is added
to the clip's ranges as a measured source excursion (kind "range" or "gamut", stage "measured"). A
tool that reports it is right; one that does not misses it.
"""

import hashlib
import json
import os

import numpy as np

import build

REPEAT_DIFF = 0.05  # mean absolute luma change (8-bit steps) below which a picture repeats
# A stuck pixel stands out of its surroundings by 15 % of full scale (8-bit steps), the contrast
# the record's stuck-pixel check asks for.
VISIBLE_CONTRAST = 0.15 * 255
# EBU R 103 (v2.0 2016, v3.0 2020): luma and R', G', B' within -5 % .. 105 % of the nominal range
# (5..246 of 8-bit), 1 % of the picture area may lie outside.
LUMA_LOW, LUMA_HIGH = 5.0, 246.0
RGB_LOW, RGB_HIGH = -0.05, 1.05
EXCURSION_AREA = 0.01


def verify_key(entry):
    with open(__file__, "rb") as f:
        return entry["key"] + ":" + hashlib.sha256(f.read()).hexdigest()[:12]


class Decoded:
    """The luma of every picture of a clip, on the 8-bit scale (float32), one at a time."""

    def __init__(self, entry, corpus_dir):
        desc = {"id": entry["id"], "size": "hd" if entry["width"] == 1920 else "sd", "fmt": entry["format"],
                "rate": next(k for k, v in build.RATES.items() if list(v) == entry["rate"])}
        self.clip = build.Clip(desc)
        self.path = os.path.join(corpus_dir, entry["file"])
        self.frames = entry["frames"]
        self.scale = 1.0 / (1 << (self.clip.bits - 8))

    def __iter__(self):
        """Luma, and the luma at chroma resolution with both chroma planes."""
        for planes in build.read_pictures(self.clip, [build.decoder_argv(self.clip, self.path)], self.frames):
            y, u, v = (p.astype(np.float32) * self.scale for p in planes)
            sy = y.shape[0] // u.shape[0]
            yield y, (y[::sy, ::2], u, v)


def outside_shares(y, chroma, hd):
    """Shares of the picture with luma outside LUMA_LOW..LUMA_HIGH, and with R', G' or B' outside
    RGB_LOW..RGB_HIGH (ITU-R BT.709 or BT.601 Y'CbCr, narrow range, 8-bit scale)."""
    luma = float(np.mean((y < LUMA_LOW) | (y > LUMA_HIGH)))
    ys, u, v = chroma
    kr, kb = (0.2126, 0.0722) if hd else (0.299, 0.114)
    e = (ys - 16.0) / 219.0
    pb, pr = (u - 128.0) / 224.0, (v - 128.0) / 224.0
    r = e + 2.0 * (1.0 - kr) * pr
    b = e + 2.0 * (1.0 - kb) * pb
    g = (e - kr * r - kb * b) / (1.0 - kr - kb)
    lo = np.minimum(np.minimum(r, g), b) < RGB_LOW
    hi = np.maximum(np.maximum(r, g), b) > RGB_HIGH
    return luma, float(np.mean(lo | hi))


def excursions(shares, planted):
    """Runs of pictures outside every planted range whose share exceeds EXCURSION_AREA."""
    inside = set()
    for p in planted:
        inside.update(range(p["first"], p["last"] + 1))
    out = []
    for kind, col in (("range", 0), ("gamut", 1)):
        run = None
        for n, s in enumerate(shares):
            on = n not in inside and s[col] > EXCURSION_AREA
            if on and run and run["last"] == n - 1:
                run["last"], run["peak"] = n, max(run["peak"], round(s[col], 4))
            elif on:
                run = {"kind": kind, "first": n, "last": n, "stage": "measured", "peak": round(s[col], 4)}
                out.append(run)
    return out


def measure(entry, corpus_dir):
    planted = entry["planted"]
    inside = set()  # pictures of a planted range, and the one after it (its change is planted too)
    for p in planted:
        inside.update(range(p["first"], p["last"] + 2))
    diffs, stats, prev, shares = [], {i: {} for i in range(len(planted))}, None, []
    hd = entry["height"] >= 720
    for n, (y, chroma) in enumerate(Decoded(entry, corpus_dir)):
        shares.append(outside_shares(y, chroma, hd))
        d = float(np.mean(np.abs(y - prev))) if prev is not None else None
        diffs.append(d)
        for i, p in enumerate(planted):
            if not p["first"] <= n <= p["last"]:
                continue
            s, kind = stats[i], p["kind"]
            if kind in ("black", "white", "flash", "singleflash"):
                s.setdefault("luma", []).append(float(y.mean()))
            elif kind == "range":
                s.setdefault("above235", []).append(float(np.mean(y > 235.5)))
            elif kind == "dropout":
                r, x0, ln = p["line"], p["x"], p["length"]
                streak = y[r : r + p["lines"], x0 : x0 + ln]
                around = (y[max(r - 2, 0), x0 : x0 + ln] + y[min(r + p["lines"] + 1, y.shape[0] - 1), x0 : x0 + ln]) / 2
                s.setdefault("contrast", []).append(float(np.mean(np.abs(streak - around))))
            elif kind == "stuck":
                px, py = p["x"], p["y"]
                ring = y[py - 2 : py + 3 : 2, px - 2 : px + 3 : 2].ravel()
                s.setdefault("contrast", []).append(float(y[py, px] - np.median(np.delete(ring, 4))))
                # Told apart from its surroundings: VISIBLE_CONTRAST above the mean of the 5 x 5
                # ring around it.
                w = y[py - 2 : py + 3, px - 2 : px + 3]
                ring = (float(w.sum()) - float(w[1:4, 1:4].sum())) / 16.0
                if y[py, px] - ring >= VISIBLE_CONTRAST:
                    s.setdefault("visible", []).append(n)
                if prev is not None:
                    win = np.abs(y - prev)[py - 16 : py + 16, px - 16 : px + 16]
                    s.setdefault("motionAround", []).append(float(win.mean()))
            elif kind == "borders":
                s.setdefault("luma", []).append(float(y[:, :8].mean() if p["shape"] == "pillarbox" else y[:8].mean()))
            if kind in ("frozen", "cut", "flash") and d is not None:
                s.setdefault("change", []).append(d)
        prev = y
    outside = [d for n, d in enumerate(diffs) if d is not None and n not in inside]
    usual = float(np.median(outside)) if outside else 0.0
    for i, p in enumerate(planted):
        s = stats[i]
        m = {}
        for k, v in s.items():
            if k == "visible":  # the first and last picture where the stuck pixel shows
                m["visibleFirst"], m["visibleLast"] = int(min(v)), int(max(v))
            elif k == "change" and p["kind"] == "frozen":  # a lossy coder refines a held picture for a while
                m["largestChange"] = round(max(v), 4)
                m["medianChange"] = round(float(np.median(v)), 4)
            else:
                m["meanChange" if k == "change" else k] = round(float(np.mean(v)), 4)
        if m:
            m["usualChange"] = round(usual, 3)
        p["measured"] = m
    repeats = [n for n, d in enumerate(diffs) if d is not None and d < REPEAT_DIFF and n not in inside]
    return {"usualChange": round(usual, 3), "repeatedPictures": repeats[:50], "repeatedCount": len(repeats),
            "sourceExcursions": excursions(shares, planted)}


def verify(manifest, corpus_dir, jobs):
    """Adds the measured figures to the manifest's entries (cached per clip)."""
    import concurrent.futures

    def one(entry):
        path = os.path.join(corpus_dir, entry["id"] + ".verify.json")
        key = verify_key(entry)
        if os.path.exists(path):
            with open(path) as f:
                data = json.load(f)
            if data.get("key") == key:
                return data
        summary = measure(entry, corpus_dir)
        data = {"key": key, "summary": summary, "measured": [p["measured"] for p in entry["planted"]]}
        with open(path + ".part", "w") as f:
            json.dump(data, f)
        os.replace(path + ".part", path)
        return data

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for entry, data in zip(manifest["clips"], pool.map(one, manifest["clips"])):
            entry["verified"] = data["summary"]
            for p, m in zip(entry["planted"], data["measured"]):
                p["measured"] = m
            # Excursions of the footage itself join the ground truth.
            entry["planted"] = sorted(entry["planted"] + data["summary"]["sourceExcursions"],
                                      key=lambda r: (r["first"], r["kind"]))
    return manifest


# What a planted range must still show in the delivered file (8-bit luma steps, picture shares).
def doubts(manifest):
    """Planted ranges whose measured figures say the defect did not survive, and clean clips
    with repeated pictures; an empty list when the ground truth held."""
    out = []
    for e in manifest["clips"]:
        for p in e["planted"]:
            if p.get("stage") == "measured":  # measured, not planted: nothing to survive
                continue
            m, k = p.get("measured", {}), p["kind"]
            where = f"{e['id']}: {k} {p['first']}-{p['last']}"
            if k == "black" and m.get("luma", 0) > 20:
                out.append(f"{where}: mean luma {m['luma']}")
            elif k == "white" and m.get("luma", 255) < 230:
                out.append(f"{where}: mean luma {m['luma']}")
            elif k == "frozen" and m.get("medianChange", 0) > 0.1 * max(m.get("usualChange", 0), 0.01):
                out.append(f"{where}: changes by {m['medianChange']} (usual {m['usualChange']})")
            elif k == "range" and m.get("above235", 1) < 0.8 * p["area"]:
                out.append(f"{where}: {m['above235']:.4f} of the picture above 235, planted {p['area']}")
            elif k in ("dropout", "stuck") and m.get("contrast", 255) < 20:
                out.append(f"{where}: contrast {m['contrast']}")
        if not e["planted"] and e.get("verified", {}).get("repeatedCount"):
            out.append(f"{e['id']}: {e['verified']['repeatedCount']} repeated pictures in a clean clip")
    return out
