"""The one table that ties planted defects to event keys.

Each planted kind names the event keys that detect it (an event of one of those keys overlapping
the planted range is a hit) and the keys it tolerates (events a correct tool may also raise over
that range, such as a scene change at the edges of a black stretch: neither hit nor false alarm).
Event keys are those `kxvideo qc --json` writes in `events[].check`; the ffmpeg detectors are
mapped onto the same keys by score.py. A key not in this table is scored as its own row, with
false alarms only. "range" and "gamut" ranges are also measured in the footage itself (verify.py).
"""

# planted kind: (detecting keys, tolerated keys, ffmpeg detector that reports it, description)
PLANTED = {
    "black": (["black"], ["scene"], "blackdetect", "black stretch"),
    "white": (["white"], ["scene"], "negate+blackdetect", "white stretch"),
    "bars": (["bars"], ["scene", "pattern", "range", "gamut"], None, "colour bars"),
    "frozen": (["frozen"], ["scene"], "freezedetect", "held picture"),
    "cut": (["scene"], [], "scdet", "cut between sources"),
    "flash": (["flash"], ["scene", "black", "white"], None, "5 Hz full-screen flashing for 1 s"),
    "singleflash": ([], ["scene", "white"], None, "one flash (not a hazard)"),
    "range": (["range", "gamut"], ["scene"], "signalstats BRNG", "levels above 235/940 over a known area"),
    # Measured in the footage (verify.py), not planted: RGB outside -5..105 % over more than 1 %.
    "gamut": (["gamut"], ["range", "scene"], None, "R'G'B' out of gamut (measured source excursion)"),
    "borders": (["borders"], ["scene"], None, "letterbox or pillarbox"),
    "dropout": (["dropout"], [], None, "dropped line streak"),
    "stuck": (["stuck"], [], None, "fixed bright pixel on moving content"),
    "blocky": (["blocky"], ["scene"], None, "heavy blocking (starved MPEG-2)"),
    "interlaced": (["combing", "cadence", "fieldorder"], ["scene"], "idet", "interlaced material"),
    "telecine": (["cadence"], ["combing", "fieldorder", "scene"], "idet repeated fields", "3:2 pulldown"),
    "fieldorder": (["fieldorder"], ["combing", "cadence"], "idet", "field order swapped"),
}

# The row a false alarm of an event key is counted under.
KEY_ROW = {
    "bars": "bars",
    "black": "black",
    "white": "white",
    "frozen": "frozen",
    "scene": "cut",
    "flash": "flash",
    "range": "range",
    "borders": "borders",
    "dropout": "dropout",
    "stuck": "stuck",
    "blocky": "blocky",
    "combing": "interlaced",
    "cadence": "telecine",
    "fieldorder": "fieldorder",
    "pattern": "pattern",
}

# Frames of slack when matching: a detecting event within this many frames of a planted range
# counts as overlapping it; tolerated events get a wider margin (edges of a stretch).
HIT_SLACK = 1
TOLERATE_SLACK = 2


def detects(kind):
    return PLANTED[kind][0]


def tolerates(kind):
    return PLANTED[kind][1]


def row_of(key):
    return KEY_ROW.get(key, key)


def rows():
    """Rows of the table in print order: every planted kind that is a defect, then the rest."""
    order = [k for k in PLANTED if PLANTED[k][0]]
    for key, row in KEY_ROW.items():
        if row not in order:
            order.append(row)
    return order
