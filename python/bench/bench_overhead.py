"""Cost of the Python calls over the C calls on 1080p frames, side by side in one process.

Each operation runs through the package and through the same export of libkxvideo.so called by
ctypes on the same arrays (ctypes adds about a microsecond per call, shown on the first line), in
alternating blocks; the medians per call and their ratio are printed.

    PYTHONPATH=build/release/python KXVIDEO_LIBRARY=build/release/src/libkxvideo.so \\
        /usr/bin/python3 python/bench/bench_overhead.py [--rounds 15] [--only python|c --op qc --calls N]

With --only the script runs one side of one operation N times and exits (for timing whole
processes with an outside tool).
"""

from __future__ import annotations

import argparse
import ctypes
import os
import statistics
import sys
import time

import numpy as np

import kxvideo

W, H = 1920, 1080


def load_c() -> ctypes.CDLL:
    path = os.environ.get("KXVIDEO_LIBRARY") or os.path.join(os.path.dirname(kxvideo._core.__file__),
                                                             "libkxvideo.so.1")
    lib = ctypes.CDLL(path)
    p, u32, i32 = ctypes.c_void_p, ctypes.c_uint32, ctypes.c_int32
    lib.kxCreateSurface.restype = p
    lib.kxCreateSurface.argtypes = [u32, u32, u32, u32, p]
    lib.kxReleaseSurface.argtypes = [p]
    lib.kxqcVideoFrame.argtypes = [p, p, p, u32, u32]
    lib.kxqcThreadedOpen.restype = p
    lib.kxqcThreadedVideoFrame.argtypes = [p, p, p, p, u32, u32]
    for name in ("vqPSNR_8", "vqSSIM_8"):
        getattr(lib, name).argtypes = [p, p, u32, u32, u32, ctypes.POINTER(ctypes.c_double)]
    lib.ConvertUYVY8_SDR709_to_UYVY8_HLG2020.argtypes = [p, i32, p, i32, i32, i32, ctypes.c_float, ctypes.c_float]
    lib.kxGetCPUFeatureFlags.restype = u32
    return lib


def addr(a: np.ndarray) -> int:
    return a.__array_interface__["data"][0]


def operations(lib: ctypes.CDLL) -> dict[str, tuple]:
    """name -> (python call, C call) on the same 1080p inputs."""
    rng = np.random.default_rng(1)
    bars = kxvideo.generate("bars75", W, H, "uyvy")
    noisy = np.clip(bars.astype(np.int16) + rng.integers(-8, 9, bars.shape), 0, 255).astype(np.uint8)
    y_ref = np.ascontiguousarray(bars[:, 1::2])
    y_test = np.ascontiguousarray(noisy[:, 1::2])
    out = np.empty_like(bars)
    tiny_ref, tiny_test = np.ascontiguousarray(y_ref[:16, :16]), np.ascontiguousarray(y_test[:16, :16])
    frame, prev = kxvideo.uyvy(noisy), kxvideo.uyvy(bars)
    rec = ctypes.create_string_buffer(kxvideo.RECORD_DTYPE.itemsize)
    s_cur = lib.kxCreateSurface(11, W, H, 2 * W, addr(noisy))
    s_prev = lib.kxCreateSurface(11, W, H, 2 * W, addr(bars))
    seq = kxvideo.Sequence()
    ctx = lib.kxqcThreadedOpen()
    result = ctypes.c_double()

    def c_qc_with_surfaces():
        cur = lib.kxCreateSurface(11, W, H, 2 * W, addr(noisy))
        before = lib.kxCreateSurface(11, W, H, 2 * W, addr(bars))
        lib.kxqcVideoFrame(cur, before, rec, 0, 0)
        lib.kxReleaseSurface(cur)
        lib.kxReleaseSurface(before)

    def py_sequence():
        seq.push(frame)

    def c_sequence():
        lib.kxqcThreadedVideoFrame(ctx, s_cur, s_prev, rec, 0, 0)

    return {
        "qc (frames built once)": (lambda: kxvideo.qc(frame, prev),
                                   lambda: lib.kxqcVideoFrame(s_cur, s_prev, rec, 0, 0)),
        "qc (frames built per call)": (lambda: kxvideo.qc(kxvideo.uyvy(noisy), kxvideo.uyvy(bars)),
                                       c_qc_with_surfaces),
        "Sequence.push": (py_sequence, c_sequence),
        "psnr (Y plane)": (lambda: kxvideo.psnr(y_ref, y_test),
                           lambda: lib.vqPSNR_8(addr(y_ref), addr(y_test), W, H, W, ctypes.byref(result))),
        "psnr (16x16: fixed cost)": (lambda: kxvideo.psnr(tiny_ref, tiny_test),
                                     lambda: lib.vqPSNR_8(addr(tiny_ref), addr(tiny_test), 16, 16, 16,
                                                          ctypes.byref(result))),
        "ssim (Y plane)": (lambda: kxvideo.ssim(y_ref, y_test),
                           lambda: lib.vqSSIM_8(addr(y_ref), addr(y_test), W, H, W, ctypes.byref(result))),
        "sdr_to_hdr (HLG)": (lambda: kxvideo.sdr_to_hdr(bars, "hlg", out=out),
                             lambda: lib.ConvertUYVY8_SDR709_to_UYVY8_HLG2020(addr(bars), 2 * W, addr(out), 2 * W,
                                                                              W, H, 100.0, 203.0)),
    }


def per_call(fn, calls: int) -> float:
    t0 = time.perf_counter_ns()
    for _ in range(calls):
        fn()
    return (time.perf_counter_ns() - t0) / calls / 1e3


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=15)
    ap.add_argument("--only", choices=["python", "c"])
    ap.add_argument("--op", default="qc", help="qc, qc-per-call, push, psnr, psnr-tiny, ssim, hdr")
    ap.add_argument("--calls", type=int, default=100)
    args = ap.parse_args()
    lib = load_c()
    ops = operations(lib)
    if args.only:
        short = dict(zip(["qc", "qc-per-call", "push", "psnr", "psnr-tiny", "ssim", "hdr"], ops))
        fn = ops[short[args.op]][0 if args.only == "python" else 1]
        for _ in range(args.calls):
            fn()
        return 0
    empty = per_call(lambda: lib.kxGetCPUFeatureFlags(), 20000)
    print(f"1920x1080, {args.rounds} alternating rounds; a ctypes call costs {empty:.2f} us")
    print(f"{'operation':28s} {'python us':>11s} {'C us':>11s} {'ratio':>7s}")
    for name, (py, c) in ops.items():
        single = per_call(c, 3)
        calls = max(3, int(20000 / max(single, 1.0)))  # blocks of about 20 ms
        py_t, c_t = [], []
        for _ in range(args.rounds):
            py_t.append(per_call(py, calls))
            c_t.append(per_call(c, calls))
        mp, mc = statistics.median(py_t), statistics.median(c_t)
        ratios = sorted(a / b for a, b in zip(py_t, c_t))
        print(f"{name:28s} {mp:11.1f} {mc:11.1f} {statistics.median(ratios):7.3f}")
    threads_scaling()
    return 0


def threads_scaling() -> None:
    """SSIM of 1080p planes from 1, 2 and 4 Python threads: the GIL is released during the call."""
    import threading

    rng = np.random.default_rng(2)
    ref = rng.integers(0, 256, (H, W), dtype=np.uint8)
    test = np.clip(ref.astype(np.int16) + rng.integers(-8, 9, ref.shape), 0, 255).astype(np.uint8)
    calls = 40
    base = None
    for n in (1, 2, 4):
        def work() -> None:
            for _ in range(calls):
                kxvideo.ssim(ref, test)

        threads = [threading.Thread(target=work) for _ in range(n)]
        t0 = time.perf_counter()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        rate = n * calls / (time.perf_counter() - t0)
        base = base or rate
        print(f"ssim from {n} thread(s): {rate:7.1f} calls/s ({rate / base:.2f} x one thread)")


if __name__ == "__main__":
    sys.exit(main())
