"""Corpus builder: real footage through real encoders, with defects planted at known frames.

Each clip of corpus.py is assembled from segments (a clip of real footage, a photograph panned or
zoomed, an ffmpeg test-signal source), each decoded by ffmpeg to raw planes of the clip's format.
Defects are planted on those planes in numpy (exact frames), the clip is encoded with libx264 or
mpeg2video, and defects of the "post" stage are planted on the decoded pictures and kept
losslessly (FFV1). Every clip gets a manifest entry with the planted ranges in frames.

Clips are cached under the output folder: a clip is rebuilt only when its description, this
builder, the ffmpeg version or a source file changed.
"""

import concurrent.futures
import hashlib
import json
import os
import subprocess
import sys
import time

import numpy as np

import corpus

IMAGEIO = "/usr/lib/python3/dist-packages/imageio/resources/images"
SKIMAGE = "/usr/lib/python3/dist-packages/skimage/data"
VIDEOS = {  # name: (file, frames it holds, loops seamlessly, Y'CbCr matrix of the file; None: RGB)
    "cockatoo": (IMAGEIO + "/cockatoo.mp4", 280, False, "bt709"),  # untagged 1280x720: HD practice
    "realshort": (IMAGEIO + "/realshort.mp4", 36, False, "bt601"),  # untagged 320x240
    "cradle": (IMAGEIO + "/newtonscradle.gif", 36, True, None),
}
SIZES = {"sd": (720, 576), "hd": (1920, 1080)}
RATES = {"25": (25, 1), "50": (50, 1), "29.97": (30000, 1001), "23.976": (24000, 1001)}
# Bit rates in kbit/s by (codec, size, class). "starved" is a low but plausible rate.
BITRATES = {
    ("x264", "sd", "normal"): 4000,
    ("x264", "sd", "starved"): 500,
    ("x264", "hd", "normal"): 15000,
    ("x264", "hd", "starved"): 2000,
    ("mpeg2", "sd", "normal"): 8000,
    ("mpeg2", "sd", "starved"): 2000,
    ("mpeg2", "hd", "normal"): 35000,
    ("mpeg2", "hd", "starved"): 8000,
}


def ffmpeg_version():
    out = subprocess.run(["ffmpeg", "-version"], capture_output=True, text=True, check=True).stdout
    return out.splitlines()[0]


class Clip:
    """Geometry and format of one clip, and the raw-plane layout of its pictures."""

    def __init__(self, desc):
        self.desc = desc
        self.id = desc["id"]
        self.width, self.height = SIZES[desc["size"]]
        self.fmt = desc["fmt"]
        self.rate = RATES[desc["rate"]]
        self.bits = 10 if "p10" in self.fmt else 8
        self.cw = self.width // 2
        self.ch = self.height // 2 if self.fmt.startswith("yuv420") else self.height
        self.dtype = np.uint16 if self.bits > 8 else np.uint8
        self.luma = self.width * self.height
        self.chroma = self.cw * self.ch
        self.frame_bytes = (self.luma + 2 * self.chroma) * (2 if self.bits > 8 else 1)

    def frames_of(self, seconds):
        return int(seconds * self.rate[0] / self.rate[1] + 0.5)  # half up, not to even

    def level(self, v8):
        """An 8-bit code value at this clip's depth."""
        return v8 << (self.bits - 8)

    def planes(self, buf):
        a = np.frombuffer(buf, dtype=self.dtype).copy()
        y = a[: self.luma].reshape(self.height, self.width)
        u = a[self.luma : self.luma + self.chroma].reshape(self.ch, self.cw)
        v = a[self.luma + self.chroma :].reshape(self.ch, self.cw)
        return [y, u, v]

    @staticmethod
    def pack(planes):
        return b"".join(p.tobytes() for p in planes)


def matrix_of(clip):
    """The Y'CbCr matrix of a clip: BT.709 from 720 lines up, BT.601 below (what a reader of an
    untagged file assumes). Sources are converted to it, so an HD clip made from a photograph is
    not coded with ffmpeg's default BT.601 matrix."""
    return "bt709" if clip.height >= 720 else "bt601"


def colorspace_flag(clip):
    return ["-colorspace", "bt709" if matrix_of(clip) == "bt709" else "smpte170m"]


def rate_text(num, den):
    return f"{num}/{den}"


def segment_argv(clip, seg):
    """ffmpeg commands (a pipeline) writing the segment's pictures as raw planes of the clip."""
    w, h = clip.width, clip.height
    num, den = clip.rate
    n = seg["frames"]
    mod = seg.get("mod")
    if mod == "interlace":  # fields from pictures at twice the rate
        src_num, src_den, src_n = 2 * num, den, 2 * n
    elif mod == "telecine":  # film at 23.976 spread over 29.97 interlaced frames
        assert clip.rate == (30000, 1001), "telecine segments belong in 29.97 clips"
        src_num, src_den, src_n = 24000, 1001, (n * 4) // 5 + 2
    else:
        src_num, src_den, src_n = num, den, n
    src_rate = rate_text(src_num, src_den)
    out_matrix = matrix_of(clip)
    cover = f"scale={{w}}:{{h}}:force_original_aspect_ratio=increase{{m}},crop={{w}}:{{h}}"
    src = seg["src"]
    inputs, chain = [], []
    if src in VIDEOS:
        path, held, loops, in_matrix = VIDEOS[src]
        start = seg.get("start", 0)
        if not loops:
            assert start + src_n <= held, f"{clip.id}: {src} holds {held} frames"
        inputs = ["-i", path]
        if loops:
            chain.append(f"loop=loop=-1:size={held}")
        chain += [
            f"trim=start_frame={start}:end_frame={start + src_n}",
            f"setpts=N*{src_den}/({src_num}*TB)",
            cover.format(w=w, h=h, m=f":in_color_matrix={in_matrix}:out_color_matrix={out_matrix}"
                         if in_matrix else f":out_color_matrix={out_matrix}"),
        ]
    elif src.startswith("photo:"):
        _, name, move = src.split(":")
        path = f"{SKIMAGE}/{name}"
        if move == "pan":  # a diagonal pan across a picture half again as wide
            pw, ph = (w * 3 // 2) & ~1, (h * 13 // 10) & ~1
            inputs = ["-loop", "1", "-framerate", src_rate, "-i", path]
            chain += [
                cover.format(w=pw, h=ph, m=""),
                f"crop={w}:{h}:x='({pw - w})*n/{src_n - 1}':y='({ph - h})*n/{src_n - 1}'",
            ]
        else:  # a slow zoom into the middle
            inputs = ["-i", path]
            chain += [
                cover.format(w=2 * w, h=2 * h, m=""),
                f"zoompan=z='1+0.5*on/{src_n}':x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2'"
                f":d={src_n}:s={w}x{h}:fps={src_rate}",
            ]
        chain += [f"scale=out_color_matrix={out_matrix}", "format=yuv444p", "noise=alls=3:allf=t"]  # sensor noise: a still is never static
    elif src.startswith("bars:"):
        pattern = src.split(":")[1]
        inputs = ["-f", "lavfi", "-i", f"{pattern}=size={w}x{h}:rate={src_rate}"]
    else:
        raise ValueError(f"{clip.id}: unknown source {src}")
    if mod == "interlace":
        chain.append("tinterlace=mode=interleave_top:flags=cvlpf")
    elif mod == "telecine":
        chain.append("telecine=first_field=top:pattern=23")
    interl = 1 if mod in ("interlace", "telecine") else 0
    head = ["ffmpeg", "-nostdin", "-v", "error"]
    raw = ["-f", "rawvideo", "-pix_fmt", clip.fmt, "-fps_mode", "passthrough", "-"]
    if mod == "starve":
        # The segment through MPEG-2 at the coarsest quantiser ffmpeg's encoder allows on the
        # non-linear scale (code 28), then back to the clip's format.
        first = head + inputs + ["-vf", ",".join(chain + ["format=yuv420p"]), "-frames:v", str(n)]
        first += ["-c:v", "mpeg2video", "-non_linear_quant", "1", "-qmin", "28", "-qmax", "28", "-q:v", "28"]
        first += ["-g", "12"]
        # At the clip's rate (the source's own would drop pictures); NUT keeps the timestamps.
        first += ["-bf", "2", "-r", rate_text(num, den), "-f", "nut", "-"]
        second = head + ["-f", "nut", "-i", "-", "-vf", f"format={clip.fmt}"] + raw
        return [first, second]
    chain.append(f"scale=interl={interl},format={clip.fmt}")
    return [head + inputs + ["-vf", ",".join(chain), "-frames:v", str(n)] + raw]


def read_pictures(clip, argvs, count):
    """Yields `count` raw pictures from an ffmpeg pipeline; fails when it gives fewer."""
    procs = []
    stdin = subprocess.DEVNULL
    for i, argv in enumerate(argvs):
        p = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if i:
            procs[-1].stdout.close()
        stdin = p.stdout
        procs.append(p)
    got = 0
    try:
        while got < count:
            buf = procs[-1].stdout.read(clip.frame_bytes)
            if len(buf) < clip.frame_bytes:
                break
            yield clip.planes(buf)
            got += 1
    finally:
        for p in procs:
            p.kill() if got < count else None
            p.wait()
    if got < count:
        err = b"".join(p.stderr.read() for p in procs).decode(errors="replace")
        raise RuntimeError(f"{clip.id}: {' '.join(argvs[0])} gave {got} of {count} pictures\n{err}")


# ---------------------------------------------------------------------------------------------
# Defects. Each planted defect is a frame range and a function applied to the pictures in it.


def fill(clip, planes, y8, c8=128, rows=None, cols=None):
    """Sets a region (rows, cols as luma slices) to one colour."""
    rows = rows or slice(0, clip.height)
    cols = cols or slice(0, clip.width)
    planes[0][rows, cols] = clip.level(y8)
    sy = 2 if clip.ch != clip.height else 1
    crow = slice(rows.start // sy, max(rows.start // sy + 1, rows.stop // sy))
    ccol = slice(cols.start // 2, max(cols.start // 2 + 1, cols.stop // 2))
    planes[1][crow, ccol] = clip.level(c8)
    planes[2][crow, ccol] = clip.level(c8)


def plan_defect(clip, d):
    """Turns a defect description (times in seconds) into a planted record and its painter."""
    kind = d["kind"]
    first = clip.frames_of(d["at"])
    n = max(1, clip.frames_of(d.get("dur", 0))) if "frames" not in d else d["frames"]
    last = first + n - 1
    rec = {"kind": kind, "first": first, "last": last, "stage": d.get("stage", "pre")}
    w, h = clip.width, clip.height
    if kind in ("black", "white"):
        y8 = 16 if kind == "black" else 235
        paint = lambda p, i: fill(clip, p, y8)
    elif kind == "frozen":
        held = {}

        def paint(p, i):
            if i == first - 1 or "p" not in held:
                held["p"] = [q.copy() for q in p]
            if i >= first:
                for q, r in zip(p, held["p"]):
                    q[...] = r

        first_hold = first - 1  # the held picture itself is not a defect, its repeats are
        rec["painter_first"] = first_hold
    elif kind == "flash":
        hz = d.get("hz", 5)
        num, den = clip.rate

        def paint(p, i):
            phase = ((i - first) * den * 2 * hz) // num  # half periods since the burst began
            fill(clip, p, 235 if phase % 2 == 0 else 16)

        rec["hz"] = hz
    elif kind == "singleflash":
        paint = lambda p, i: fill(clip, p, 235)
    elif kind == "range":
        area = d["area"]  # fraction of the picture pushed above the nominal white level
        rw = int(round(w * area**0.5)) & ~1
        rh = int(round(h * area**0.5)) & ~1
        x0, y0 = (w - rw) * 3 // 4 & ~1, (h - rh) // 3 & ~1
        lo, hi = clip.level(246), clip.level(254)  # beyond 105 % of the nominal range

        def paint(p, i):
            y = p[0][y0 : y0 + rh, x0 : x0 + rw].astype(np.int32)
            y = lo + (np.clip(y - clip.level(16), 0, None) * (hi - lo)) // clip.level(219)
            p[0][y0 : y0 + rh, x0 : x0 + rw] = y.astype(clip.dtype)

        rec.update(area=round(rw * rh / (w * h), 4), region=[x0, y0, rw, rh])
    elif kind == "borders":
        if d["shape"] == "letterbox":  # a 2.39:1 picture inside a 16:9 frame
            bar = (h - int(round(h * (16 / 9) / 2.39))) // 2 & ~1
            region = [(slice(0, bar), None), (slice(h - bar, h), None)]
        else:  # 4:3 picture inside a 16:9 frame
            bar = (w - int(round(w * 0.75))) // 2 & ~1
            region = [(None, slice(0, bar)), (None, slice(w - bar, w))]
        paint = lambda p, i: [fill(clip, p, 16, rows=r, cols=c) for r, c in region]
        rec.update(shape=d["shape"], bar=bar)
    elif kind == "dropout":
        y0 = int(h * d["y"]) & ~1
        lines = d.get("lines", 1)
        length = w if d.get("length") == "full" else d.get("length", 300)
        x0 = 0 if length >= w else int((w - length) * d.get("x", 0.3)) & ~1
        y8 = d.get("level", 235)
        paint = lambda p, i: fill(clip, p, y8, rows=slice(y0, y0 + lines), cols=slice(x0, x0 + length))
        rec.update(line=y0, lines=lines, x=x0, length=length)
    elif kind == "stuck":
        x, y = int(w * d["x"]), int(h * d["y"])

        def paint(p, i):
            p[0][y, x] = clip.level(235)

        rec.update(x=x, y=y)
    elif kind == "fieldorder":

        def paint(p, i):  # one line down: the later field becomes the upper one
            for q in p:
                q[1:] = q[:-1].copy()

    else:
        raise ValueError(f"{clip.id}: unknown defect {kind}")
    rec["seconds"] = round(n * clip.rate[1] / clip.rate[0], 3)
    return rec, paint


def segment_records(clip):
    """Planted ranges that come from the segments themselves: cuts, bars, interlace, blocking."""
    recs, at = [], 0
    for k, seg in enumerate(clip.desc["segments"]):
        first, last = at, at + seg["frames"] - 1
        if k and seg.get("cut", True):
            recs.append({"kind": "cut", "first": first, "last": first, "stage": "source"})
        if seg["src"].startswith("bars:"):
            recs.append({"kind": "bars", "first": first, "last": last, "stage": "source",
                         "pattern": seg["src"].split(":")[1]})
        mod = seg.get("mod")
        kind = {"interlace": "interlaced", "telecine": "telecine", "starve": "blocky"}.get(mod)
        if kind:
            recs.append({"kind": kind, "first": first, "last": last, "stage": "source"})
        at = last + 1
    return recs, at


def encoder_argv(clip, out):
    s = clip.desc
    kbit = BITRATES[(s["codec"], s["size"], s["bitrate"])]
    num, den = clip.rate
    argv = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", clip.fmt]
    argv += ["-s", f"{clip.width}x{clip.height}", "-framerate", rate_text(num, den), "-i", "-"]
    gop = str(max(12, num // den // 2))
    if s["codec"] == "x264":
        argv += ["-c:v", "libx264", "-preset", "veryfast", "-threads", "3"]
    else:
        assert clip.bits == 8, "mpeg2video codes 8-bit pictures"
        argv += ["-c:v", "mpeg2video", "-bf", "2", "-threads", "3"]
    argv += colorspace_flag(clip)
    argv += ["-b:v", f"{kbit}k", "-maxrate", f"{kbit * 3 // 2}k", "-bufsize", f"{kbit * 2}k", "-g", gop]
    if s.get("interlaced"):
        argv += ["-flags", "+ildct+ilme", "-top", "1"]
    return argv + ["-fps_mode", "passthrough", "-f", "matroska", out]


def lossless_argv(clip, out):
    num, den = clip.rate
    argv = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", clip.fmt]
    argv += ["-s", f"{clip.width}x{clip.height}", "-framerate", rate_text(num, den), "-i", "-"]
    argv += ["-c:v", "ffv1", "-level", "3", "-slices", "4", "-threads", "3"] + colorspace_flag(clip)
    if clip.desc.get("interlaced"):
        argv += ["-field_order", "tt"]
    return argv + ["-fps_mode", "passthrough", "-f", "matroska", out]


def decoder_argv(clip, path):
    return ["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", clip.fmt,
            "-fps_mode", "passthrough", "-"]


def count_packets(path):
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
         "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path],
        capture_output=True, text=True, check=True).stdout
    return int(out.strip().split(",")[0])


def write_pictures(argv, pictures):
    p = subprocess.Popen(argv, stdin=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        for planes in pictures:
            p.stdin.write(Clip.pack(planes))
        p.stdin.close()
    except BrokenPipeError:
        pass
    err = p.stderr.read().decode(errors="replace")
    if p.wait() != 0:
        raise RuntimeError(f"{' '.join(argv)} failed:\n{err}")


def painted(pictures, plans, stage):
    for i, planes in enumerate(pictures):
        for rec, paint in plans:
            if rec["stage"] == stage and rec.get("painter_first", rec["first"]) <= i <= rec["last"]:
                paint(planes, i)
        yield planes


def source_files(descs):
    """The footage files the clips are made from."""
    paths = []
    for desc in descs:
        for seg in desc["segments"]:
            name = seg["src"]
            path = VIDEOS[name][0] if name in VIDEOS else (
                f"{SKIMAGE}/{name.split(':')[1]}" if name.startswith("photo:") else None)
            if path and path not in paths:
                paths.append(path)
    return paths


def clip_key(desc, version):
    h = hashlib.sha256()
    h.update(json.dumps(desc, sort_keys=True).encode())
    with open(__file__, "rb") as f:
        h.update(f.read())
    h.update(version.encode())
    for path in source_files([desc]):
        st = os.stat(path)
        h.update(f"{path}:{st.st_size}:{int(st.st_mtime)}".encode())
    return h.hexdigest()[:16]


def build_clip(desc, outdir, version):
    """Builds one clip unless its cached copy is current; returns its manifest entry."""
    clip = Clip(desc)
    key = clip_key(desc, version)
    entry_path = os.path.join(outdir, clip.id + ".json")
    if os.path.exists(entry_path):
        with open(entry_path) as f:
            entry = json.load(f)
        if entry.get("key") == key and os.path.exists(os.path.join(outdir, entry["file"])):
            entry["cached"] = True
            return entry
    t0 = time.time()
    seg_recs, total = segment_records(clip)
    plans = [plan_defect(clip, d) for d in desc.get("defects", [])]
    for rec, _ in plans:
        assert rec.get("painter_first", rec["first"]) >= 0 and rec["last"] < total, (clip.id, rec)

    def source():
        for seg in desc["segments"]:
            yield from read_pictures(clip, segment_argv(clip, seg), seg["frames"])

    encoded = os.path.join(outdir, clip.id + ".enc.mkv")
    write_pictures(encoder_argv(clip, encoded + ".part"), painted(source(), plans, "pre"))
    os.replace(encoded + ".part", encoded)
    final = encoded
    if any(rec["stage"] == "post" for rec, _ in plans):
        final = os.path.join(outdir, clip.id + ".ffv1.mkv")
        decoded = read_pictures(clip, [decoder_argv(clip, encoded)], total)
        write_pictures(lossless_argv(clip, final + ".part"), painted(decoded, plans, "post"))
        os.replace(final + ".part", final)
    got = count_packets(final)
    if got != total:
        raise RuntimeError(f"{clip.id}: {final} holds {got} pictures, {total} were written")
    planted = seg_recs + [{k: v for k, v in rec.items() if k != "painter_first"} for rec, _ in plans]
    planted.sort(key=lambda r: (r["first"], r["kind"]))
    entry = {
        "id": clip.id, "key": key, "file": os.path.basename(final),
        "width": clip.width, "height": clip.height, "format": clip.fmt,
        "rate": list(clip.rate), "frames": total, "codec": desc["codec"],
        "bitrate": desc["bitrate"], "kbits": BITRATES[(desc["codec"], desc["size"], desc["bitrate"])],
        "interlaced": bool(desc.get("interlaced")),
        "sources": [s["src"] for s in desc["segments"]],
        "tolerate": desc.get("tolerate", []),
        "planted": planted,
        "buildSeconds": round(time.time() - t0, 1),
    }
    with open(entry_path + ".part", "w") as f:
        json.dump(entry, f, indent=1)
    os.replace(entry_path + ".part", entry_path)
    return entry


def build(descs, outdir, jobs, log=sys.stderr):
    """Builds every clip (in parallel) and writes manifest.json; returns the manifest."""
    os.makedirs(outdir, exist_ok=True)
    version = ffmpeg_version()
    t0 = time.time()
    entries, failed = {}, []
    with concurrent.futures.ProcessPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(build_clip, s, outdir, version): s["id"] for s in descs}
        for fut in concurrent.futures.as_completed(futures):
            try:
                e = fut.result()
            except Exception as err:  # one broken clip must not hide the others' results
                failed.append(futures[fut])
                print(f"  corpus: {futures[fut]}: FAILED: {err}", file=log)
                continue
            entries[e["id"]] = e
            how = "cached" if e.get("cached") else f"built in {e['buildSeconds']} s"
            print(f"  corpus: {e['id']}: {e['frames']} frames, {how}", file=log)
    manifest = {"ffmpeg": version, "clips": [entries[s["id"]] for s in descs if s["id"] in entries],
                "failed": failed}
    for e in manifest["clips"]:
        e.pop("cached", None)
    with open(os.path.join(outdir, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1)
    frames = sum(e["frames"] for e in manifest["clips"])
    print(f"  corpus: {len(descs)} clips, {frames} frames in {time.time() - t0:.0f} s", file=log)
    return manifest


if __name__ == "__main__":
    import argparse

    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--set", default="full", choices=sorted(corpus.SETS))
    ap.add_argument("--out", default="build/accuracy/corpus")
    ap.add_argument("-j", "--jobs", type=int, default=len(os.sched_getaffinity(0)))
    a = ap.parse_args()
    build(corpus.SETS[a.set], a.out, a.jobs)
