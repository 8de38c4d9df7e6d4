// The style and script of the HTML reports. The script reads the page's JSON data element and
// draws the header, the event timeline, the graphs (with the vendored charting library), the
// pictures and, for comparisons, the pooled and worst-frame figures. When it has drawn, it sets
// data-kx-ready on the body with what it drew (event bars, graphs, blank canvases, errors) so that
// a headless browser can check the page.
#include <cstddef>

namespace kxtool {

extern const char *const kReportCss = R"kxcss(
body{font:14px/1.4 system-ui,sans-serif;margin:0;background:#15171a;color:#ddd}
#app{max-width:1400px;margin:0 auto;padding:12px 20px 40px}
h1{font-size:20px;margin:6px 0 10px;word-break:break-all}h2{font-size:16px;margin:22px 0 8px;color:#fff}
table{border-collapse:collapse;margin:4px 0}td,th{padding:3px 10px;border-bottom:1px solid #333;text-align:left}
th{color:#aaa;font-weight:600}td.num{text-align:right;font-variant-numeric:tabular-nums}
.verdict{display:inline-block;padding:3px 12px;border-radius:4px;font-weight:700;margin-left:8px}
.v-pass{background:#2c6e3a}.v-warnings{background:#8a6d1a}.v-fail{background:#8b2a2a}
.ok{color:#7c7}.bad{color:#f77}
.timeline{position:relative;border:1px solid #333;background:#1c1f23}
.lane{display:flex;align-items:center;height:22px;border-bottom:1px solid #2a2d31}
.lane .name{width:150px;flex:none;padding-left:6px;color:#bbb;font-size:12px;white-space:nowrap;overflow:hidden}
.lane .track{position:relative;flex:1;height:100%}
.bar{position:absolute;top:4px;bottom:4px;min-width:3px;border-radius:2px;cursor:pointer}
.bar.warning{background:#e0b030}.bar.failure{background:#e04040}.bar.sel{outline:2px solid #fff}
.detail{margin-top:8px;padding:8px 10px;background:#1f2328;border:1px solid #333;min-height:40px;display:flex;gap:16px}
.detail img{max-width:480px;border:1px solid #444}
.graph{margin:6px 0 12px;background:#1c1f23;border:1px solid #333;padding:4px}
.graph .title{font-weight:600;color:#ccc;padding:2px 4px}
.u-legend{font-size:12px;color:#ccc}
.pics{display:flex;flex-wrap:wrap;gap:8px}
figure{margin:0;text-align:center;font-size:12px;color:#aaa}figure img{display:block;border:1px solid #444;max-width:100%}
.worst{display:grid;grid-template-columns:repeat(3,1fr);gap:8px;margin-bottom:12px}
.hint{color:#888;font-size:12px}
.scoperow{display:flex;flex-wrap:wrap;gap:8px;align-items:flex-start;margin-bottom:10px}
#preview{position:fixed;right:12px;bottom:12px;background:#1f2328ee;border:1px solid #555;padding:4px;display:none;z-index:5}
#preview img{display:block;max-width:320px}#preview div{font-size:12px;color:#ccc;text-align:center}
figure img.zoom{image-rendering:pixelated}
)kxcss";

extern const char *const kReportJs = R"kxjs(
(function () {
'use strict';
var D = JSON.parse(document.getElementById('kx-data').textContent);
var app = document.getElementById('app');

function el(tag, attrs, kids) {
  var e = document.createElement(tag);
  if (attrs) for (var k in attrs) {
    if (k === 'text') e.textContent = attrs[k];
    else if (k === 'cls') e.className = attrs[k];
    else e.setAttribute(k, attrs[k]);
  }
  (kids || []).forEach(function (c) { if (c) e.appendChild(c); });
  app && 0;
  return e;
}
function show(v) {
  if (v === null || v === undefined) return '-';
  if (typeof v === 'object') return JSON.stringify(v);
  return String(v);
}
function esc(s) {
  return String(s).replace(/[&<>"]/g, function (c) { return {'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;'}[c]; });
}
function pad(n) { return (n < 10 ? '0' : '') + n; }
// Timecode of a frame index, counted as the tool counts it (drop-frame at 29.97 and 59.94).
var TC = D.timecode;
var nominal = Math.max(1, Math.round(TC.fps));
function timecode(index) {
  var n = TC.start + index;
  if (TC.drop) {
    var dropFrames = Math.floor(nominal / 15), per10 = nominal * 600 - dropFrames * 9,
        perMin = nominal * 60 - dropFrames, tens = Math.floor(n / per10), rem = n % per10;
    n += dropFrames * 9 * tens + (rem > dropFrames ? dropFrames * Math.floor((rem - dropFrames) / perMin) : 0);
  }
  var ff = n % nominal, s = Math.floor(n / nominal);
  return pad(Math.floor(s / 3600) % 24) + ':' + pad(Math.floor(s / 60) % 60) + ':' + pad(s % 60) +
         (TC.drop ? ';' : ':') + pad(ff);
}
function table(head, rows, cls) {
  var t = el('table', cls ? {cls: cls} : null);
  if (head) t.appendChild(el('tr', null, head.map(function (h) { return el('th', {text: h}); })));
  rows.forEach(function (r) {
    t.appendChild(el('tr', null, r.map(function (c) {
      if (c instanceof Node) return el('td', null, [c]);
      return el('td', {text: show(c), cls: typeof c === 'number' ? 'num' : ''});
    })));
  });
  return t;
}
function picture(p, maxw) {
  if (!p || !p.src) return null;
  var img = el('img', {src: p.src, alt: p.caption});
  if (maxw) img.style.maxWidth = maxw + 'px';
  return el('figure', {'data-frame': p.frame}, [img, el('figcaption', {text: p.caption})]);
}
// A picture and, where it has one, the magnified crop of its spot beside it.
function pictureWithZoom(p, maxw) {
  var f = picture(p, maxw);
  if (!f || !p.zoom) return f;
  var z = el('img', {src: p.zoom, alt: 'detail, 6 x', cls: 'zoom'});
  if (maxw) z.style.maxWidth = maxw + 'px';
  return el('div', {cls: 'pics'}, [f, el('figure', {'data-frame': p.frame, cls: 'zoomed'},
    [z, el('figcaption', {text: 'detail of the spot, 6 x'})])]);
}

// ---- the picture under the cursor: the nearest thumbnail or evidence frame ------------------
var previewBox = null, previewPics = [];
function previewAt(frame) {
  if (!previewBox) return;
  if (frame === null || frame === undefined || !previewPics.length) { previewBox.style.display = 'none'; return; }
  var lo = 0, hi = previewPics.length - 1;
  while (lo < hi) { var mid = (lo + hi) >> 1; if (previewPics[mid].frame < frame) lo = mid + 1; else hi = mid; }
  if (lo > 0 && frame - previewPics[lo - 1].frame < previewPics[lo].frame - frame) --lo;
  var p = previewPics[lo];
  if (previewBox.firstChild.getAttribute('src') !== p.src) previewBox.firstChild.setAttribute('src', p.src);
  previewBox.lastChild.textContent = 'frame ' + frame + ' ' + timecode(frame) + ' - nearest picture: ' + p.caption;
  previewBox.style.display = 'block';
}

// ---- graphs: one chart per graph, x in frames, zoom shared by every chart -----------------
var plots = [], syncing = false;
var palette = ['#4fc3f7', '#aed581', '#ffb74d', '#f06292', '#ba68c8', '#fff176'];
function xValues(u, splits) {
  return splits.map(function (v) { var f = Math.round(v); return f < 0 ? '' : f + '\n' + timecode(f); });
}
function limitHook(limits) {
  return function (u) {
    var ctx = u.ctx;
    ctx.save();
    ctx.setLineDash([6, 4]);
    ctx.lineWidth = 1.5;
    limits.forEach(function (l) {
      if (l.value === null) return;
      var y = u.valToPos(l.value, 'y', true);
      if (y < u.bbox.top || y > u.bbox.top + u.bbox.height) return;
      ctx.strokeStyle = '#e04040';
      ctx.beginPath(); ctx.moveTo(u.bbox.left, y); ctx.lineTo(u.bbox.left + u.bbox.width, y); ctx.stroke();
      ctx.fillStyle = '#e04040';
      ctx.font = (12 * devicePixelRatio) + 'px sans-serif';
      ctx.textAlign = 'right';
      ctx.fillText('limit ' + l.label + ' ' + l.value, u.bbox.left + u.bbox.width - 4, y - 4);
    });
    ctx.restore();
  };
}
function addGraph(parent, g) {
  var box = el('div', {cls: 'graph'}, [el('div', {cls: 'title', text: g.title})]);
  parent.appendChild(box);
  var data = [g.data.x], series = [{label: 'frame', value: function (u, v) { return v === null ? '-' : v + ' ' + timecode(v); }}];
  var reduced = !!g.data.min, bands = [];
  g.names.forEach(function (name, i) {
    var colour = palette[i % palette.length];
    var paths = g.steps ? uPlot.paths.stepped({align: 1}) : undefined;
    if (reduced) {
      data.push(g.data.max[i]); data.push(g.data.min[i]);
      series.push({label: name + ' max', stroke: colour, width: 1, paths: paths});
      series.push({label: name + ' min', stroke: colour, width: 1, paths: paths});
      bands.push({series: [data.length - 2, data.length - 1], fill: colour + '40'});
    } else {
      data.push(g.data.series[i]);
      series.push({label: name, stroke: colour, width: 1.25, paths: paths});
    }
  });
  var yMin = null, yMax = null;
  g.limits.forEach(function (l) {
    if (l.value === null) return;
    yMin = yMin === null ? l.value : Math.min(yMin, l.value);
    yMax = yMax === null ? l.value : Math.max(yMax, l.value);
  });
  var opts = {
    width: Math.max(300, box.clientWidth - 10), height: 170,
    series: series, bands: bands,
    scales: {x: {time: false}, y: {range: function (u, lo, hi) {
      if (yMin !== null) { lo = Math.min(lo, yMin); hi = Math.max(hi, yMax); }
      if (lo === hi || lo === null) { lo = (lo || 0) - 1; hi = (hi || 0) + 1; }
      var m = (hi - lo) * 0.05; return [lo - m, hi + m];
    }}},
    axes: [{stroke: '#aaa', grid: {stroke: '#2a2d31'}, values: xValues, size: 44, space: 90},
           {stroke: '#aaa', grid: {stroke: '#2a2d31'}, size: 60}],
    cursor: {sync: {key: 'kx'}, drag: {x: true, y: false}},
    hooks: {draw: [limitHook(g.limits)], setCursor: [function (u) {
      previewAt(u.cursor.idx === null || u.cursor.idx === undefined ? null : u.data[0][u.cursor.idx]);
    }], setScale: [function (u, key) {
      if (key !== 'x' || syncing) return;
      syncing = true;
      plots.forEach(function (p) { if (p !== u) p.setScale('x', {min: u.scales.x.min, max: u.scales.x.max}); });
      syncing = false;
    }]}
  };
  var plot = new uPlot(opts, data, box);
  plots.push(plot);
}
// Zooms every graph to an event and a margin around it, inside the analysed frames.
function zoomTo(first, last) {
  var margin = Math.max(10, Math.round((last - first + 1) * 2));
  var lo = Math.max(D.firstFrame, first - margin), hi = Math.min(D.firstFrame + D.frames - 1, last + margin);
  if (hi <= lo) hi = lo + 1;
  plots.forEach(function (p) { p.setScale('x', {min: lo, max: hi}); });
}

// ---- qc -----------------------------------------------------------------------------------
function qcPage() {
  app.appendChild(el('h1', null, [document.createTextNode('Quality control: ' + D.input),
    el('span', {cls: 'verdict v-' + D.verdict, id: 'verdict', text: D.verdict})]));
  app.appendChild(table(null, D.header.concat([['rule set', D.rules], ['events', D.events.length]])));
  if (D.checks) {
    app.appendChild(el('h2', {text: 'Delivery profile'}));
    app.appendChild(table(['field', 'expected', 'found', 'result'], D.checks.map(function (c) {
      return [c.field, c.expected, c.actual, el('span', {cls: c.pass ? 'ok' : 'bad', text: c.pass ? 'pass' : 'fail'})];
    }), 'checks'));
  }
  // Timeline: one lane per kind that occurred, over the whole duration.
  app.appendChild(el('h2', {text: 'Events'}));
  var tl = el('div', {cls: 'timeline', id: 'timeline'});
  var detail = el('div', {cls: 'detail', id: 'detail'}, [el('span', {cls: 'hint', text: D.events.length ?
    'Select an event bar to see its detail and evidence; the graphs zoom to it. Drag on a graph to zoom, double-click to reset.' :
    'No events.'})]);
  var lanes = {}, order = [];
  D.events.forEach(function (e) { if (!lanes[e.check]) { lanes[e.check] = e.label; order.push(e.check); } });
  var span = Math.max(1, D.frames), selected = null;
  // The bars of a lane are written as one piece of markup (a long file can hold thousands of
  // events); one listener on the timeline selects them.
  var byLane = {};
  D.events.forEach(function (e, i) { (byLane[e.check] = byLane[e.check] || []).push(i); });
  order.forEach(function (key) {
    var track = el('div', {cls: 'track'}), markup = [];
    byLane[key].forEach(function (i) {
      var e = D.events[i];
      markup.push('<div class="bar ' + esc(e.severity) + '" data-index="' + i + '" data-check="' + esc(e.check) +
        '" data-first="' + e.first + '" data-last="' + e.last + '" title="' + esc(e.label + ' ' + e.first + '-' + e.last) +
        '" style="left:' + (100 * (e.first - D.firstFrame) / span) + '%;width:' + (100 * (e.last - e.first + 1) / span) +
        '%"></div>');
    });
    track.innerHTML = markup.join('');
    tl.appendChild(el('div', {cls: 'lane'}, [el('div', {cls: 'name', text: lanes[key]}), track]));
  });
  tl.addEventListener('click', function (ev) {
    var bar = ev.target.closest('.bar');
    if (!bar) return;
    var e = D.events[+bar.getAttribute('data-index')];
    if (selected) selected.classList.remove('sel');
    selected = bar; bar.classList.add('sel');
    while (detail.firstChild) detail.removeChild(detail.firstChild);
    var rows = [['check', e.label], ['severity', e.severity],
                ['frames', e.first + ' - ' + e.last], ['timecode', e.firstTimecode + ' - ' + e.lastTimecode],
                ['value', e.value], ['limit', e.limit], ['where', e.where], ['detail', e.detail]];
    detail.appendChild(table(null, rows));
    if (e.evidence >= 0) detail.appendChild(pictureWithZoom(D.evidence[e.evidence], 480));
    zoomTo(e.first, e.last);
  });
  if (!order.length) tl.appendChild(el('div', {cls: 'lane'}, [el('div', {cls: 'name', text: 'no events'})]));
  app.appendChild(tl);
  app.appendChild(detail);
  app.appendChild(el('h2', {text: 'Per-frame graphs'}));
  app.appendChild(el('div', {cls: 'hint', text: 'The picture nearest the cursor is shown at the bottom right.'}));
  previewPics = (D.cursor || []).concat(D.strip, D.evidence).filter(function (p) { return p.frame >= 0 && p.src; })
    .sort(function (a, b) { return a.frame - b.frame; });
  previewBox = el('div', {id: 'preview'}, [el('img', {alt: 'picture under the cursor'}), el('div')]);
  document.body.appendChild(previewBox);
  var graphs = el('div', {id: 'graphs'});
  app.appendChild(graphs);
  D.graphs.forEach(function (g) { addGraph(graphs, g); });
  // "#event=N" in the address selects event N, so that a link can point at one.
  var wanted = /event=(\d+)/.exec(location.hash);
  if (wanted) {
    var bar = tl.querySelector('.bar[data-index="' + wanted[1] + '"]');
    if (bar) bar.click();
  }
  if (D.strip.length) {
    app.appendChild(el('h2', {text: 'Thumbnails'}));
    app.appendChild(el('div', {cls: 'pics', id: 'strip'}, D.strip.map(function (p) { return picture(p); })));
  }
  if (D.evidence.length) {
    app.appendChild(el('h2', {text: 'First frame of each event'}));
    app.appendChild(el('div', {cls: 'pics', id: 'evidence'}, D.evidence.map(function (p) { return pictureWithZoom(p, 320); })));
  }
  if (D.scopes.length) {
    // One row per frame: its picture, waveform and vectorscope.
    app.appendChild(el('h2', {text: 'Scopes'}));
    var box = el('div', {id: 'scopes'}), rows = {}, frames = [];
    D.scopes.forEach(function (p) {
      if (!rows[p.frame]) { rows[p.frame] = el('div', {cls: 'scoperow', 'data-frame': p.frame}); frames.push(p.frame); }
      rows[p.frame].appendChild(picture(p));
    });
    frames.forEach(function (f) { box.appendChild(rows[f]); });
    app.appendChild(box);
  }
}

// ---- compare ------------------------------------------------------------------------------
function comparePage() {
  app.appendChild(el('h1', {text: 'Comparison: ' + D.reference + ' / ' + D.test}));
  app.appendChild(table(null, D.header));
  app.appendChild(el('h2', {text: 'Pooled and worst-frame figures'}));
  app.appendChild(table(['metric', 'plane', 'pooled', 'mean', 'worst', 'worst frame'], D.figures.map(function (f) {
    return [f.metric, f.plane, f.pooled, f.mean, f.worst, f.worstFrame];
  }), 'figures'));
  app.appendChild(el('h2', {text: 'Per-frame graphs'}));
  var graphs = el('div', {id: 'graphs'});
  app.appendChild(graphs);
  D.graphs.forEach(function (g) { addGraph(graphs, g); });
  if (D.worst.length) {
    app.appendChild(el('h2', {text: 'Worst frames: reference, test, amplified difference'}));
    D.worst.forEach(function (w) {
      app.appendChild(el('div', {cls: 'hint', text: 'frame ' + w.frame + ' (' + timecode(w.frame) + '): ' + w.why}));
      app.appendChild(el('div', {cls: 'worst'}, [picture(w.reference), picture(w.test), picture(w.difference)]));
    });
  }
}

try {
  if (D.kind === 'qc') qcPage(); else comparePage();
} catch (err) {
  window.kxErrors.push(String(err && err.stack || err));
}
var drawnMs = performance.now();
// What was drawn, once the charts have painted: the first view is on screen at the second
// animation frame after the scripts (the charts draw before the first).
requestAnimationFrame(function () { requestAnimationFrame(function () {
var firstViewMs = performance.now();
setTimeout(function () {
  var canvases = document.querySelectorAll('canvas'), blank = 0;
  canvases.forEach(function (c) {
    var d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data, lit = false;
    for (var i = 3; i < d.length; i += 4) if (d[i]) { lit = true; break; }
    if (!lit) ++blank;
  });
  document.body.setAttribute('data-kx-ready', JSON.stringify({
    bars: document.querySelectorAll('.bar').length, graphs: plots.length, canvases: canvases.length,
    blankCanvases: blank, errors: window.kxErrors, drawnMs: Math.round(drawnMs),
    firstViewMs: Math.round(firstViewMs),
    firstPaintMs: (performance.getEntriesByName('first-contentful-paint')[0] || {startTime: null}).startTime}));
}, 100);
}); });
})();
)kxjs";

} // namespace kxtool
