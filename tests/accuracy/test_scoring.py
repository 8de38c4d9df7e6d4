"""The accuracy benchmark's own rules: how events are matched to planted ranges, how the tools'
outputs are read, and that the painters plant what the manifest claims."""

import os
import sys
import unittest

import numpy as np

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bench", "accuracy"))

import build  # noqa: E402
import score  # noqa: E402
import verify  # noqa: E402

# A clip with a black stretch, a cut and a freeze; blocking is tolerated on the whole clip.
CLIP = {
    "id": "c", "frames": 400, "rate": [25, 1], "tolerate": ["blocky"],
    "planted": [
        {"kind": "black", "first": 10, "last": 20},
        {"kind": "cut", "first": 50, "last": 50},
        {"kind": "frozen", "first": 100, "last": 150},
    ],
}


class MatchingTest(unittest.TestCase):
    def test_each_event_is_a_hit_tolerated_or_a_false_alarm(self):
        # (event, False-alarm row or None when it is a hit or tolerated)
        cases = [
            (["black", 9, 9, ""], None),  # one frame before the range: within the hit slack
            (["black", 8, 8, ""], "black"),  # two frames before: outside it
            (["scene", 51, 51, ""], None),  # the cut, one frame late
            (["scene", 152, 152, ""], None),  # the end of a freeze may look like a cut (2 frames)
            (["scene", 153, 153, ""], "cut"),
            (["frozen", 10, 20, ""], "frozen"),  # black is not frozen: no tolerance
            (["blocky", 300, 300, ""], None),  # tolerated by the clip
            (["stuck", 300, 300, ""], "stuck"),
            (["combing", 5, 5, ""], "interlaced"),  # a key counts under its row
            (["gamut", 5, 5, ""], "gamut"),  # a key the table does not know gets its own row
        ]
        for event, row in cases:
            with self.subTest(event=event):
                _, fas = score.score_clip(CLIP, [event])
                self.assertEqual([fa["row"] for fa in fas], [row] if row else [])

    def test_found_ranges_and_boundary_error(self):
        events = [["black", 9, 12, ""], ["black", 15, 22, ""], ["frozen", 104, 150, ""]]
        found, fas = score.score_clip(CLIP, events)
        by_kind = {f["kind"]: f for f in found}
        self.assertEqual(fas, [])
        # The two black events span 9-22: one frame early, two frames late.
        self.assertEqual((by_kind["black"]["eventFirst"], by_kind["black"]["eventLast"]), (9, 22))
        self.assertEqual(by_kind["black"]["boundary"], 2)
        self.assertEqual(by_kind["frozen"]["boundary"], 4)
        self.assertFalse(by_kind["cut"]["found"])

    def test_the_event_of_a_range_next_door_does_not_widen_the_boundary(self):
        # Two stuck pixels one after the other: each event matches its own range exactly, and
        # touches the other one only within the matching slack.
        clip = {"id": "s", "frames": 300, "planted": [{"kind": "stuck", "first": 25, "last": 149},
                                                      {"kind": "stuck", "first": 150, "last": 274}]}
        found, fas = score.score_clip(clip, [["stuck", 25, 149, ""], ["stuck", 151, 274, ""]])
        self.assertEqual(fas, [])
        self.assertEqual([f["boundary"] for f in found], [0, 1])

    def test_a_stuck_range_is_judged_by_the_pictures_that_show_it(self):
        # Planted over 30-119, but from picture 63 on it lies on a patch of its own level.
        clip = {"id": "h", "frames": 300, "planted": [
            {"kind": "stuck", "first": 30, "last": 119, "measured": {"visibleFirst": 30, "visibleLast": 62}}]}
        for event, boundary in (([["stuck", 30, 62, ""]], 0), ([["stuck", 30, 119, ""]], 57),
                                ([["stuck", 33, 60, ""]], 3)):
            with self.subTest(event=event):
                found, fas = score.score_clip(clip, event)
                self.assertEqual(fas, [])
                self.assertEqual(found[0]["boundary"], boundary)
                self.assertEqual((found[0]["shownFirst"], found[0]["shownLast"]), (30, 62))

    def test_table_divides_false_alarms_by_clean_frames(self):
        clean = {"id": "k", "frames": 1000, "rate": [25, 1], "planted": []}
        manifest = {"clips": [CLIP, clean]}
        results = {
            "c": {"kxvideo": dict(zip(("found", "falseAlarms"), score.score_clip(CLIP, [["black", 10, 20, ""]]))),
                  "ffmpeg": dict(zip(("found", "falseAlarms"), score.score_clip(CLIP, [])))},
            "k": {"kxvideo": dict(zip(("found", "falseAlarms"), score.score_clip(clean, [["black", 5, 9, ""]]))),
                  "ffmpeg": dict(zip(("found", "falseAlarms"), score.score_clip(clean, [])))},
        }
        table = score.summarise(manifest, results)
        # Planted frames: 11 black + 1 cut + 51 frozen of 400; all 1000 of the clean clip.
        self.assertEqual(table["cleanFrames"], 400 - 63 + 1000)
        black = table["rows"]["black"]
        self.assertEqual(black["kxvideo"]["recall"], 1.0)
        self.assertEqual(black["ffmpeg"]["recall"], 0.0)
        self.assertEqual(black["kxvideo"]["falseAlarms"], 1)
        self.assertEqual(black["kxvideo"]["falseAlarmsOnCleanClips"], 1)
        self.assertAlmostEqual(black["kxvideo"]["falseAlarmsPer1000"], round(1000 / 1337, 2))
        self.assertIsNone(table["rows"]["bars"]["ffmpeg"])  # ffmpeg has no bar detector


class ReadingTest(unittest.TestCase):
    def test_events_document_forms(self):
        event = '{"check": "black", "label": "black", "first": 3, "last": 9, "frames": 7, "detail": ""}'
        forms = {
            "one document": '{"stream": {}, "frames": [], "events": [' + event + '], "summary": {}}',
            "object per line": '{"stream": {}}\n' + event + "\n" + '{"summary": {}}\n',
            "list": "[" + event + "]",
        }
        for name, text in forms.items():
            with self.subTest(form=name):
                events = score.read_events_document(text)
                self.assertEqual([(e["check"], e["first"], e["last"]) for e in events], [("black", 3, 9)])

    def test_runs_join_gaps(self):
        flags = [False, True, True, False, False, True, False, True]
        self.assertEqual(score.runs(flags, "k"), [["k", 1, 2, ""], ["k", 5, 5, ""], ["k", 7, 7, ""]])
        self.assertEqual(score.runs(flags, "k", join=2), [["k", 1, 2, ""], ["k", 5, 7, ""]])

    def test_black_markers_keep_the_minimum_duration_and_close_at_the_end(self):
        meta = [(i / 25, {}) for i in range(100)]
        meta[10][1]["lavfi.black_start"] = "0.4"
        meta[30][1]["lavfi.black_end"] = "1.2"  # 20 frames: kept with 20, dropped with 21
        meta[80][1]["lavfi.black_start"] = "3.2"  # never ends: runs to the last frame
        self.assertEqual(score.marker_runs(meta, "lavfi.black_start", "lavfi.black_end", "black", 20),
                         [["black", 10, 29, ""], ["black", 80, 99, ""]])
        self.assertEqual(score.marker_runs(meta, "lavfi.black_start", "lavfi.black_end", "black", 21), [])


class PlantingTest(unittest.TestCase):
    """The painters change exactly what the manifest records, counted on a grey picture."""

    def setUp(self):
        self.clip = build.Clip({"id": "p", "size": "sd", "fmt": "yuv420p", "rate": "25"})

    def grey(self):
        c = self.clip
        return [np.full((c.height, c.width), 128, np.uint8), np.full((c.ch, c.cw), 128, np.uint8),
                np.full((c.ch, c.cw), 128, np.uint8)]

    def test_level_excursion_covers_its_area(self):
        for area in (0.02, 0.10):
            with self.subTest(area=area):
                rec, paint = build.plan_defect(self.clip, {"kind": "range", "at": 1.0, "dur": 2.0, "area": area})
                p = self.grey()
                paint(p, rec["first"])
                share = np.mean(p[0] > 235)
                self.assertAlmostEqual(share, area, delta=0.002)
                self.assertAlmostEqual(share, rec["area"], delta=1e-4)
                self.assertEqual((rec["first"], rec["last"]), (25, 74))

    def test_dropout_paints_its_lines_only(self):
        d = {"kind": "dropout", "at": 2.0, "frames": 2, "lines": 2, "length": 300, "y": 0.5, "x": 0.5, "level": 235}
        rec, paint = build.plan_defect(self.clip, d)
        p = self.grey()
        paint(p, rec["first"])
        rows, cols = np.nonzero(p[0] != 128)
        self.assertEqual(sorted(set(rows)), [rec["line"], rec["line"] + 1])
        self.assertEqual((cols.min(), cols.max() + 1), (rec["x"], rec["x"] + 300))
        self.assertEqual((rec["first"], rec["last"]), (50, 51))

    def test_freeze_repeats_the_picture_before_it(self):
        rec, paint = build.plan_defect(self.clip, {"kind": "frozen", "at": 1.0, "dur": 1.0})
        pictures = [[q + i for q in self.grey()] for i in range(60)]  # every picture different
        for i, p in enumerate(pictures):
            if rec["painter_first"] <= i <= rec["last"]:
                paint(p, i)
        held = pictures[rec["first"] - 1][0]
        for i in range(rec["first"], rec["last"] + 1):
            self.assertTrue(np.array_equal(pictures[i][0], held))
        self.assertFalse(np.array_equal(pictures[rec["last"] + 1][0], held))

    def test_flash_alternates_at_its_rate(self):
        rec, paint = build.plan_defect(self.clip, {"kind": "flash", "at": 0.0, "dur": 1.0, "hz": 5})
        levels = []
        for i in range(rec["first"], rec["last"] + 1):
            p = self.grey()
            paint(p, i)
            levels.append(int(p[0][0, 0]))
        flips = sum(1 for a, b in zip(levels, levels[1:]) if a != b)
        self.assertEqual(len(levels), 25)
        self.assertEqual(set(levels), {16, 235})
        self.assertEqual(flips, 9)  # 10 half periods of 5 Hz in one second: 9 changes inside it


class SourceExcursionTest(unittest.TestCase):
    """The levels the footage itself breaks (EBU R 103 limits), measured independently of the tool."""

    def test_shares_outside_the_limits(self):
        y = np.full((8, 8), 235.0, np.float32)
        y[:4, :4] = 250.0  # a quarter above 246
        ys = y[::2, ::2].copy()
        ys[:] = 126.0
        u = np.full((4, 4), 128.0, np.float32)
        v = u.copy()
        v[:2, :2] = 255.0  # R' = 0.502 + 1.402 * 127/224 = 1.30 on a quarter of the samples
        luma, gamut = verify.outside_shares(y, (ys, u, v), hd=False)
        self.assertAlmostEqual(luma, 0.25)
        self.assertAlmostEqual(gamut, 0.25)
        # Neutral grey at nominal black and white is inside both.
        self.assertEqual(verify.outside_shares(np.full((8, 8), 16.0), (np.full((4, 4), 235.0), u, u), True),
                         (0.0, 0.0))

    def test_runs_over_one_percent_outside_the_planted_ranges(self):
        shares = [(0.0, 0.0), (0.02, 0.0), (0.03, 0.0), (0.005, 0.0), (0.5, 0.5), (0.0, 0.2)]
        runs = verify.excursions(shares, [{"kind": "range", "first": 4, "last": 4}])
        self.assertEqual([(r["kind"], r["first"], r["last"], r["peak"]) for r in runs],
                         [("range", 1, 2, 0.03), ("gamut", 5, 5, 0.2)])


if __name__ == "__main__":
    unittest.main()
