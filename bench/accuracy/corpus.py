"""The clips of the accuracy corpus, as data.

A clip: picture size ("sd" 720x576, "hd" 1920x1080), pixel format, frame rate, codec (libx264 or
mpeg2video), bit-rate class ("normal", or "starved": low but plausible), the segments it is made
of (consecutive; a segment after the first is a cut unless it says cut=False) and the defects
planted in it (times in seconds, turned into frames at the clip's rate). Stage "pre" plants a
defect before the encoder, "post" on the decoded pictures. Segment sources:
  cockatoo, realshort, cradle      the imageio clips (each source picture is one frame)
  photo:FILE:pan|zoom              a scikit-image photograph panned or zoomed, with sensor noise
  bars:smptebars|smptehdbars|pal75bars   ffmpeg's bar sources
Segment modifiers: mod=interlace (fields from pictures at twice the rate, tinterlace),
mod=telecine (23.976 film pulled down 3:2 to 29.97), mod=starve (through MPEG-2 at its coarsest quantiser).
"""


def V(src, frames, start=0, **kw):
    return dict(src=src, frames=frames, start=start, **kw)


def P(name, move, frames, **kw):
    return dict(src=f"photo:{name}:{move}", frames=frames, **kw)


def B(pattern, frames):
    return dict(src=f"bars:{pattern}", frames=frames)


def D(kind, at, dur=None, **kw):
    d = dict(kind=kind, at=at, **kw)
    if dur is not None:
        d["dur"] = dur
    return d


def C(id, size, fmt, rate, codec, bitrate, segments, defects=(), **kw):
    desc = dict(id=id, size=size, fmt=fmt, rate=rate, codec=codec, bitrate=bitrate,
                segments=list(segments), defects=list(defects), **kw)
    if bitrate == "starved":  # blocking is what a starved encode shows: neither hit nor false alarm
        desc.setdefault("tolerate", ["blocky"])
    return desc


def dropouts(stage, at=(1.0, 3.0, 5.0, 7.0, 9.0)):
    """Five line dropouts: partial streaks of 1-2 lines over 300-400 pixels, and full lines."""
    shapes = [
        dict(lines=1, length=300, y=0.3, x=0.2, level=235, frames=2),
        dict(lines=2, length=400, y=0.6, x=0.6, level=16, frames=1),
        dict(lines=1, length="full", y=0.45, level=235, frames=2),
        dict(lines=2, length=300, y=0.2, x=0.8, level=235, frames=1),
        dict(lines=2, length="full", y=0.8, level=16, frames=1),
    ]
    return [D("dropout", t, stage=stage, **s) for t, s in zip(at, shapes)]


CLEAN = [
    C("clean-sd25-cockatoo-x264", "sd", "yuv420p", "25", "x264", "normal", [V("cockatoo", 280)]),
    C("clean-sd25-cockatoo-mpeg2-starved", "sd", "yuv422p", "25", "mpeg2", "starved", [V("cockatoo", 280)]),
    C("clean-hd50-cockatoo-x264-10bit", "hd", "yuv422p10le", "50", "x264", "normal", [V("cockatoo", 280)]),
    C("clean-hd23-astronaut-pan-mpeg2", "hd", "yuv420p", "23.976", "mpeg2", "normal",
      [P("astronaut.png", "pan", 240)]),
    C("clean-sd29-coffee-zoom-x264-starved", "sd", "yuv420p10le", "29.97", "x264", "starved",
      [P("coffee.png", "zoom", 240)]),
    C("clean-sd25-cradle-mpeg2", "sd", "yuv420p", "25", "mpeg2", "normal", [V("cradle", 180)]),
    C("clean-hd25-chelsea-pan-x264-starved", "hd", "yuv420p10le", "25", "x264", "starved",
      [P("chelsea.png", "pan", 200)]),
    C("clean-sd50-rocket-zoom-x264", "sd", "yuv422p", "50", "x264", "normal", [P("rocket.jpg", "zoom", 250)]),
    C("clean-sd29-realshort-mpeg2", "sd", "yuv420p", "29.97", "mpeg2", "normal", [V("realshort", 36)]),
    C("clean-hd29-motorcycle-pan-mpeg2", "hd", "yuv422p", "29.97", "mpeg2", "normal",
      [P("motorcycle_left.png", "pan", 240)]),
    C("clean-sd25-camera-zoom-x264", "sd", "yuv420p", "25", "x264", "normal", [P("camera.png", "zoom", 200)]),
    C("clean-sd25-hubble-pan-mpeg2", "sd", "yuv420p", "25", "mpeg2", "normal",
      [P("hubble_deep_field.jpg", "pan", 200)]),
    C("clean-hd23-retina-zoom-x264", "hd", "yuv420p", "23.976", "x264", "normal", [P("retina.jpg", "zoom", 200)]),
]

DEFECTS = [
    # Black and white stretches, freezes.
    C("blackwhite-sd25-cockatoo-x264", "sd", "yuv420p", "25", "x264", "normal", [V("cockatoo", 280)],
      [D("black", 1.0, 2.5), D("white", 6.0, 2.5)]),
    C("blackfrozen-hd50-astronaut-x264-10bit", "hd", "yuv422p10le", "50", "x264", "normal",
      [P("astronaut.png", "pan", 500)], [D("black", 0.0, 2.5), D("frozen", 5.0, 3.0)]),
    C("frozen-sd25-cockatoo-mpeg2", "sd", "yuv422p", "25", "mpeg2", "normal", [V("cockatoo", 280)],
      [D("frozen", 2.0, 2.5), D("frozen", 7.5, 3.0)]),
    C("blackfrozen-hd23-retina-mpeg2", "hd", "yuv420p", "23.976", "mpeg2", "normal",
      [P("retina.jpg", "pan", 240)], [D("black", 1.0, 2.5), D("frozen", 5.5, 3.0)]),
    C("whitefrozen-sd29-camera-x264-starved", "sd", "yuv420p", "29.97", "x264", "starved",
      [P("camera.png", "pan", 300)], [D("white", 0.5, 2.5), D("frozen", 5.0, 3.0)]),
    # Colour bars and cuts between sources.
    C("bars-hd29-smptehdbars-mpeg2", "hd", "yuv420p", "29.97", "mpeg2", "normal",
      [B("smptehdbars", 90), P("coffee.png", "pan", 210)], [D("white", 5.0, 2.5)]),
    C("bars-sd25-pal75bars-x264", "sd", "yuv420p", "25", "x264", "normal",
      [B("pal75bars", 75), V("cockatoo", 200)]),
    C("bars-sd29-smptebars-cuts-x264", "sd", "yuv420p", "29.97", "x264", "normal",
      [B("smptebars", 90), V("realshort", 36), V("cockatoo", 150), V("cradle", 90)]),
    C("cuts-hd25-mixed-x264-10bit", "hd", "yuv420p10le", "25", "x264", "normal",
      [V("cockatoo", 100), P("astronaut.png", "pan", 75), P("coffee.png", "zoom", 75),
       V("cockatoo", 100, start=150)]),
    C("cuts-sd25-photos-mpeg2", "sd", "yuv420p", "25", "mpeg2", "normal",
      [P("chelsea.png", "pan", 60), P("rocket.jpg", "zoom", 60), P("motorcycle_left.png", "pan", 60),
       P("camera.png", "zoom", 60), P("hubble_deep_field.jpg", "pan", 60)]),
    C("cuts-sd50-mixed-x264-starved", "sd", "yuv422p", "50", "x264", "starved",
      [P("retina.jpg", "zoom", 100), V("cockatoo", 150), P("chelsea.png", "zoom", 100)]),
    # Flashing: a 5 Hz full-screen burst for 1 s (a hazard), and a single flash (not one).
    C("flash-sd25-cockatoo-x264", "sd", "yuv420p", "25", "x264", "normal", [V("cockatoo", 280)],
      [D("flash", 3.0, 1.0), D("singleflash", 8.0, frames=2)]),
    C("flash-hd50-astronaut-x264-10bit", "hd", "yuv422p10le", "50", "x264", "normal",
      [P("astronaut.png", "zoom", 400)], [D("flash", 2.0, 1.0), D("singleflash", 6.0, frames=3)]),
    C("flash-sd29-coffee-mpeg2", "sd", "yuv420p", "29.97", "mpeg2", "normal", [P("coffee.png", "pan", 300)],
      [D("flash", 4.0, 1.0)]),
    # Levels above the nominal white over 2 % and 10 % of the picture.
    C("range-sd25-cockatoo-x264", "sd", "yuv420p", "25", "x264", "normal", [V("cockatoo", 280)],
      [D("range", 1.0, 2.0, area=0.02), D("range", 6.0, 2.0, area=0.10)]),
    C("range-hd23-motorcycle-x264-10bit", "hd", "yuv420p10le", "23.976", "x264", "normal",
      [P("motorcycle_left.png", "pan", 240)], [D("range", 1.0, 2.0, area=0.02), D("range", 5.5, 2.0, area=0.10)]),
    C("range-sd25-chelsea-mpeg2-starved", "sd", "yuv422p", "25", "mpeg2", "starved",
      [P("chelsea.png", "zoom", 250)], [D("range", 1.5, 2.0, area=0.02), D("range", 6.0, 2.0, area=0.10)]),
    # Letterbox and pillarbox.
    C("borders-hd25-cockatoo-x264", "hd", "yuv420p", "25", "x264", "normal", [V("cockatoo", 280)],
      [D("borders", 2.0, 4.0, shape="letterbox")]),
    C("borders-sd25-rocket-mpeg2", "sd", "yuv420p", "25", "mpeg2", "normal", [P("rocket.jpg", "pan", 250)],
      [D("borders", 0.0, 10.0, shape="pillarbox")]),
    C("borders-hd29-camera-mpeg2", "hd", "yuv422p", "29.97", "mpeg2", "normal", [P("camera.png", "zoom", 240)],
      [D("borders", 2.0, 4.0, shape="pillarbox")]),
    # Line dropouts before and after compression.
    C("dropout-sd25-cockatoo-x264-pre", "sd", "yuv420p", "25", "x264", "normal", [V("cockatoo", 280)],
      dropouts("pre")),
    C("dropout-sd25-astronaut-x264-post", "sd", "yuv420p", "25", "x264", "normal",
      [P("astronaut.png", "pan", 250)], dropouts("post")),
    C("dropout-hd25-coffee-mpeg2-mixed", "hd", "yuv420p", "25", "mpeg2", "normal", [P("coffee.png", "zoom", 250)],
      dropouts("pre", at=(1.0, 3.0)) + dropouts("post", at=(5.0, 7.0, 9.0))),
    # Stuck pixels on moving content.
    C("stuck-sd25-cockatoo-x264", "sd", "yuv420p", "25", "x264", "normal", [V("cockatoo", 280)],
      [D("stuck", 1.0, 3.0, x=0.3, y=0.4), D("stuck", 6.0, 3.0, x=0.7, y=0.6)]),
    C("stuck-hd50-cockatoo-x264-post", "hd", "yuv420p", "50", "x264", "normal", [V("cockatoo", 280)],
      [D("stuck", 0.5, 2.5, x=0.25, y=0.3, stage="post"), D("stuck", 3.0, 2.5, x=0.6, y=0.7)]),
    C("stuck-sd29-coffee-mpeg2", "sd", "yuv422p", "29.97", "mpeg2", "normal", [P("coffee.png", "pan", 300)],
      [D("stuck", 1.0, 3.0, x=0.4, y=0.5), D("stuck", 5.0, 3.0, x=0.8, y=0.2, stage="post")]),
    # Heavy blocking: a stretch through MPEG-2 at the coarsest quantiser.
    C("blocky-sd25-cockatoo-x264", "sd", "yuv420p", "25", "x264", "normal",
      [V("cockatoo", 100), V("cockatoo", 75, start=100, mod="starve", cut=False),
       V("cockatoo", 105, start=175, cut=False)]),
    C("blocky-hd25-cockatoo-x264", "hd", "yuv420p", "25", "x264", "normal",
      [V("cockatoo", 120), V("cockatoo", 60, start=120, mod="starve", cut=False),
       V("cockatoo", 100, start=180, cut=False)]),
    C("blocky-sd29-photos-mpeg2", "sd", "yuv420p", "29.97", "mpeg2", "normal",
      [P("chelsea.png", "zoom", 100), P("rocket.jpg", "pan", 90, mod="starve"), P("coffee.png", "zoom", 100)]),
    # Interlaced, telecined, and field order swapped.
    C("interlaced-sd25-cockatoo-mpeg2", "sd", "yuv420p", "25", "mpeg2", "normal",
      [V("cockatoo", 140, mod="interlace")], interlaced=True),
    C("interlaced-hd25-cockatoo-segment-x264-10bit", "hd", "yuv422p10le", "25", "x264", "normal",
      [V("cockatoo", 80), V("cockatoo", 60, start=80, mod="interlace", cut=False),
       V("cockatoo", 80, start=200, cut=False)], interlaced=True),
    C("interlaced-sd25-astronaut-x264", "sd", "yuv422p", "25", "x264", "normal",
      [P("astronaut.png", "pan", 200, mod="interlace")], interlaced=True),
    C("telecine-hd29-cockatoo-x264", "hd", "yuv420p", "29.97", "x264", "normal",
      [V("cockatoo", 300, mod="telecine")], interlaced=True),
    C("telecine-hd29-segment-mpeg2", "hd", "yuv422p", "29.97", "mpeg2", "normal",
      [P("coffee.png", "pan", 100), V("cockatoo", 150, mod="telecine"), P("coffee.png", "pan", 90)],
      interlaced=True),
    C("fieldorder-sd25-cockatoo-x264", "sd", "yuv420p", "25", "x264", "normal",
      [V("cockatoo", 140, mod="interlace")], [D("fieldorder", 2.0, 2.0)], interlaced=True),
    C("fieldorder-sd25-rocket-mpeg2", "sd", "yuv422p", "25", "mpeg2", "normal",
      [P("rocket.jpg", "zoom", 250, mod="interlace")], [D("fieldorder", 4.0, 3.0)], interlaced=True),
]

# The regression slice run by the test suite: a few seconds of clean footage and a few defects.
SLICE = [
    C("slice-clean-sd25-cockatoo", "sd", "yuv420p", "25", "x264", "normal", [V("cockatoo", 100)]),
    C("slice-blackfrozen-sd25-cockatoo", "sd", "yuv420p", "25", "x264", "normal", [V("cockatoo", 200)],
      [D("black", 0.5, 2.5), D("frozen", 4.0, 2.5)]),
    C("slice-bars-sd25-pal75bars", "sd", "yuv420p", "25", "x264", "normal", [B("pal75bars", 75), V("cockatoo", 50)]),
]

SETS = {"full": CLEAN + DEFECTS, "slice": SLICE, "clean": CLEAN}
