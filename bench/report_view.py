"""Size and first-view time of HTML reports in a headless chromium, in real time (no virtual
time): each page is opened RUNS times in a fresh tab, and the page's own record of when its first
view was on screen (data-kx-ready: firstViewMs, milliseconds of performance.now after navigation
start; drawnMs when its scripts had run) is read over the DevTools protocol.

usage: /usr/bin/python3 report_view.py [--runs N] REPORT.html ...
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time
import urllib.request

from tornado import ioloop, websocket

CHROMIUM = "/usr/bin/chromium"


async def measure(port, url):
    req = urllib.request.Request(f"http://127.0.0.1:{port}/json/new?about:blank", method="PUT")
    tab = json.loads(urllib.request.urlopen(req).read())
    ws = await websocket.websocket_connect(tab["webSocketDebuggerUrl"], max_message_size=1 << 30)
    ids = iter(range(1, 1 << 30))

    async def call(method, **params):
        n = next(ids)
        await ws.write_message(json.dumps({"id": n, "method": method, "params": params}))
        while True:
            msg = json.loads(await ws.read_message())
            if msg.get("id") == n:
                return msg.get("result", {})

    await call("Page.navigate", url=url)
    ready = None
    for _ in range(600):
        r = await call("Runtime.evaluate", expression="document.body && document.body.getAttribute('data-kx-ready')",
                       returnByValue=True)
        ready = r.get("result", {}).get("value")
        if ready:
            break
        await ioloop.IOLoop.current().run_in_executor(None, time.sleep, 0.05)
    ws.close()
    urllib.request.urlopen(f"http://127.0.0.1:{port}/json/close/{tab['id']}").read()
    return json.loads(ready) if ready else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("reports", nargs="+")
    a = ap.parse_args()
    profile = tempfile.mkdtemp(prefix="kxv-view-")
    args = [CHROMIUM, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}",
            "--remote-debugging-port=0", "--window-size=1400,900", "about:blank"]
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    proc = subprocess.Popen(args, stderr=subprocess.PIPE, text=True)
    try:
        port = None
        for line in proc.stderr:
            m = re.search(r"DevTools listening on ws://[^:]+:(\d+)/", line)
            if m:
                port = int(m.group(1))
                break
        loop = ioloop.IOLoop.current()
        print(f"{'report':40} {'MB':>7} {'first view ms (median, min-max)':>34} {'scripts ms':>11}")
        for path in a.reports:
            url = "file://" + os.path.abspath(path)
            views, scripts = [], []
            for _ in range(a.runs):
                r = loop.run_sync(lambda: measure(port, url))
                if not r or r["errors"]:
                    raise SystemExit(f"{path}: the page did not draw: {r}")
                views.append(r["firstViewMs"])
                scripts.append(r["drawnMs"])
            mb = os.path.getsize(path) / 1e6
            print(f"{os.path.basename(path):40} {mb:7.2f} {statistics.median(views):12.0f} ({min(views)}-{max(views)})"
                  f"{'':>12} {statistics.median(scripts):8.0f}")
    finally:
        proc.terminate()
        proc.wait()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
