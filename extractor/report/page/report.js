// The pages of orvanta-extract's reports: a recording's bands as
// dygraphs plots on one time axis with its audio, and the corpus index.
"use strict";
var OrvantaReport = (function () {
  function element(tag, attributes, parent) {
    var e = document.createElement(tag);
    Object.keys(attributes || {}).forEach(function (k) { e.setAttribute(k, attributes[k]); });
    if (parent) parent.appendChild(e);
    return e;
  }

  // Little-endian float32 values from base64, as the pages write them.
  function float32s(text) {
    var bytes = atob(text), view = new DataView(new ArrayBuffer(bytes.length)), values = [];
    for (var i = 0; i < bytes.length; ++i) view.setUint8(i, bytes.charCodeAt(i));
    for (var k = 0; k + 4 <= bytes.length; k += 4) values.push(view.getFloat32(k, true));
    return values;
  }

  function bandData(band, data) {
    if (band.kind === "waveform") {
      var low = float32s(band.low), high = float32s(band.high), points = [];
      for (var i = 0; i < band.columns; ++i) {
        points.push([band.start + (i + 0.5) * band.duration / band.columns, low[i], high[i]]);
      }
      return points;
    }
    if (band.kind === "onsets") {
      var points = band.times.map(function (t) { return [t, 1]; });
      return points.length ? points : [[data.start, null], [data.end, null]];
    }
    if (band.kind === "grid") return [[data.start, null], [data.end, null]];
    return band.times.map(function (t, i) { return [t, band.values[i]]; });
  }

  function bandOptions(band, data, audio, report) {
    var options = {
      labels: band.kind === "waveform" ? ["time", "lowest", "highest"] : ["time", band.name],
      dateWindow: [data.start, data.end], height: band.kind === "grid" ? 260 : band.kind === "onsets" ? 70 : 130,
      xlabel: "", ylabel: band.unit || (band.kind === "waveform" ? "amplitude" : band.kind === "onsets" ? "onsets" : "value"), labelsSeparateLines: false, legend: "follow", axisLabelWidth: 60,
      interactionModel: Dygraph.defaultInteractionModel, animatedZooms: false,
      clickCallback: function (e, x) { report.seek(x); },
      drawCallback: function (g, initial) { report.drawn(g, initial); },
      axes: { x: { valueFormatter: function (t) { return t.toFixed(3) + " s"; } } }
    };
    if (band.kind === "waveform") { options.valueRange = [-1, 1]; options.colors = ["#2e5a99", "#2e5a99"]; }
    if (band.kind === "onsets") {
      options.drawPoints = true; options.strokeWidth = 0; options.pointSize = 3; options.valueRange = [0, 1.3];
      options.colors = ["#c01a1a"];
      options.axes.y = { axisLabelFormatter: function () { return ""; }, drawGrid: false };
    }
    if (band.kind === "pitch") { options.logscale = true; options.drawPoints = true; options.strokeWidth = 0; options.pointSize = 1.5; }
    if (band.axis) {
      // The overview's value axis and ticks while the plot shows all of it;
      // dygraphs' own, closer than its default, once zoomed in values.
      var axis = band.axis;
      options.valueRange = [axis.low, axis.high];
      options.axes.y = { pixelsPerLabel: 20, ticker: function (low, high, pixels, opts, g, values) {
        var whole = Math.abs(low - axis.low) <= 1e-9 * Math.abs(axis.high - axis.low) &&
                    Math.abs(high - axis.high) <= 1e-9 * Math.abs(axis.high - axis.low);
        if (!whole) return Dygraph.numericTicks(low, high, pixels, opts, g, values);
        return axis.ticks.map(function (t) { return { v: t[0], label: t[1] }; });
      } };
    }
    if (band.kind === "grid") {
      options.logscale = band.scale.log; options.valueRange = [band.scale.low, band.scale.high];
      var image = new Image();
      image.src = band.image;
      image.onload = function () { if (report.graphs) report.graphs.forEach(function (g) { g.updateOptions({}); }); };
      options.underlayCallback = function (ctx, area, g) {
        if (!image.complete) return;
        var x0 = g.toDomXCoord(data.start), x1 = g.toDomXCoord(data.end);
        ctx.save();
        ctx.beginPath(); ctx.rect(area.x, area.y, area.w, area.h); ctx.clip();
        ctx.imageSmoothingEnabled = false;
        ctx.drawImage(image, x0, area.y, x1 - x0, area.h);
        ctx.restore();
      };
    }
    return options;
  }

  // A grid's colour scale right of its plot: the colour map from the
  // range's low (at the foot) to its high, ticks and the unit.
  function colourScale(colours, plot) {
    var scale = element("div", { "class": "colour-scale", "data-low": String(colours.low),
                                 "data-high": String(colours.high), "data-unit": colours.unit }, plot);
    element("div", { "class": "colour-unit" }, scale).textContent = colours.unit;
    element("div", { "class": "colour-bar", style: "background: " + colours.gradient }, scale);
    colours.ticks.forEach(function (t) {
      var at = 100 * (t[0] - colours.low) / (colours.high - colours.low);
      var tick = element("div", { "class": "colour-tick", "data-value": String(t[0]) }, scale);
      tick.style.bottom = at + "%";
      tick.textContent = t[1];
    });
    return scale;
  }

  function page(data) {
    var audio = document.getElementById("audio");
    var host = document.getElementById("bands");
    var report = { graphs: [], cursors: [], markers: [], scales: [], syncing: false };
    report.seek = function (t) {
      audio.currentTime = Math.max(0, t);
      report.place();
    };
    report.place = function () {
      report.graphs.forEach(function (g, i) {
        var x = g.toDomXCoord(audio.currentTime), area = g.getArea();
        var c = report.cursors[i];
        c.style.display = x >= area.x && x <= area.x + area.w ? "block" : "none";
        c.style.left = x + "px"; c.style.top = area.y + "px"; c.style.height = area.h + "px";
      });
    };
    report.drawn = function (g, initial) {
      var i = report.graphs.indexOf(g);
      if (i >= 0 && report.markers[i]) {
        var area = g.getArea();
        report.markers[i].forEach(function (m) {
          var x = g.toDomXCoord(Number(m.dataset.time));
          m.style.display = x >= area.x && x <= area.x + area.w ? "block" : "none";
          m.style.left = x + "px"; m.style.top = area.y + "px"; m.style.height = area.h + "px";
        });
      }
      if (i >= 0 && report.scales[i]) {
        var plotArea = g.getArea();
        report.scales[i].style.left = (plotArea.x + plotArea.w + 12) + "px";
        report.scales[i].style.top = plotArea.y + "px";
        report.scales[i].style.height = plotArea.h + "px";
      }
      if (initial || report.syncing || report.graphs.length < data.bands.length) return;
      report.syncing = true;
      var range = g.xAxisRange();
      report.graphs.forEach(function (other) {
        if (other === g) return;
        var r = other.xAxisRange();
        if (r[0] !== range[0] || r[1] !== range[1]) other.updateOptions({ dateWindow: range });
      });
      report.syncing = false;
      report.place();
    };
    data.bands.forEach(function (band, i) {
      var box = element("div", { "class": "band band-" + band.kind, "data-band": band.name }, host);
      element("div", { "class": "band-title" }, box).textContent = band.name + (band.unit ? " (" + band.unit + ")" : "");
      var plot = element("div", { "class": "plot" }, box);
      var cursor = element("div", { "class": "cursor" }, plot);
      report.cursors[i] = cursor;
      if (band.kind === "onsets") {
        report.markers[i] = band.times.map(function (t, k) {
          var m = element("div", { "class": "onset-marker", "data-time": String(t), "data-output": band.name }, plot);
          m.title = t.toFixed(3) + " s" + (band.labels && band.labels[k] ? " (" + band.labels[k] + ")" : "");
          return m;
        });
      }
      if (band.colours) report.scales[i] = colourScale(band.colours, plot);
      var chart = element("div", { "class": "chart" }, plot);
      report.graphs.push(new Dygraph(chart, bandData(band, data), bandOptions(band, data, audio, report)));
    });
    report.graphs.forEach(function (g) { report.drawn(g, false); });
    var playing = false;
    function follow() { report.place(); if (playing) window.requestAnimationFrame(follow); }
    audio.addEventListener("play", function () { playing = true; follow(); });
    audio.addEventListener("pause", function () { playing = false; report.place(); });
    audio.addEventListener("seeked", report.place);
    audio.addEventListener("timeupdate", report.place);
    document.getElementById("unzoom").addEventListener("click", function () {
      report.graphs[0].updateOptions({ dateWindow: [data.start, data.end] });
    });
    report.place();
    window.orvantaReport = report;
    return report;
  }

  function cell(row, text, value) {
    var td = element("td", {}, row);
    td.textContent = text;
    td.dataset.value = value === undefined ? text : value;
    return td;
  }

  function number(v, digits) { return v === null || v === undefined ? "" : Number(v).toFixed(digits); }

  // A heading that may wrap between the words of its text and after the
  // colon of "transform:output", never inside a word.
  function heading(th, text) {
    var parts = text.split(":");
    parts.forEach(function (part, i) {
      th.appendChild(document.createTextNode(i + 1 < parts.length ? part + ":" : part));
      if (i + 1 < parts.length) element("wbr", {}, th);
    });
  }

  // The rows shown at once: a corpus of any size opens as fast as one page.
  var pageRows = 100;

  // Per output the figure its column shows: a count, a decibel curve's
  // median (its mean would follow the codec's noise floor) or a mean;
  // and for decibel outputs a column of the values below -120 dB.
  function indexFigures(rows) {
    var seen = {}, outputs = [];
    rows.forEach(function (r) {
      Object.keys(r.outputs).forEach(function (k) {
        var s = r.outputs[k], f = seen[k];
        if (!f) { f = seen[k] = {}; outputs.push(k); }
        if ("count" in s) f.count = true;
        if ("median" in s) f.median = true;
        if ("below" in s) f.below = true;
      });
    });
    var figures = [];
    outputs.forEach(function (o) {
      var f = seen[o];
      if (f.count) figures.push({ output: o, figure: "count", title: " (count)", digits: -1 });
      else if (f.median) figures.push({ output: o, figure: "median", title: " (median, dB)", digits: 2 });
      else figures.push({ output: o, figure: "mean", title: " (mean)", digits: 4 });
      if (f.below) figures.push({ output: o, figure: "below", title: " (values below -120 dB)", digits: -1 });
    });
    return figures;
  }

  // A column's values across the recordings, in their order (null where a
  // recording has none).
  function columnValues(rows, key) {
    return rows.map(key);
  }

  // The corpus at a glance: a histogram of each output's figure across the
  // recordings, in twenty bins from the lowest value to the highest.
  function histogram(parent, title, values) {
    var finite = values.filter(function (v) { return v !== null && isFinite(v); });
    var box = element("figure", { "class": "histogram" }, parent);
    element("figcaption", {}, box).textContent = title;
    if (!finite.length) return;
    var low = Infinity, high = -Infinity;
    finite.forEach(function (v) { if (v < low) low = v; if (v > high) high = v; });
    var bins = 20, counts = [];
    for (var b = 0; b < bins; ++b) counts.push(0);
    finite.forEach(function (v) {
      counts[high > low ? Math.min(bins - 1, Math.floor((v - low) / (high - low) * bins)) : 0] += 1;
    });
    var most = Math.max.apply(null, counts);
    var bars = element("div", { "class": "bars", "data-low": String(low), "data-high": String(high),
                                "data-counts": counts.join(",") }, box);
    counts.forEach(function (c, i) {
      var from = low + (high - low) * i / bins, to = low + (high - low) * (i + 1) / bins;
      element("span", { style: "height:" + (100 * c / most) + "%",
                        title: c + " recordings from " + from.toPrecision(4) + " to " + to.toPrecision(4) }, bars);
    });
    element("div", { "class": "range" }, box).textContent = low.toPrecision(4) + " … " + high.toPrecision(4);
  }

  function index(data) {
    var rows = data.rows, figures = indexFigures(rows);
    var keys = [function (r) { return r.recording; }, null, function (r) { return r.duration; },
                function (r) { return r.rate; }, function (r) { return r.channels; }];
    figures.forEach(function (f) {
      keys.push(function (r) {
        var s = r.outputs[f.output];
        return s && f.figure in s ? s[f.figure] : null;
      });
    });
    var columns = ["recording", "overview", "duration (s)", "rate (Hz)", "channels"].concat(figures.map(function (f) {
      return f.output + f.title;
    }));
    var glance = document.getElementById("glance");
    figures.forEach(function (f, i) {
      if (f.figure !== "below") histogram(glance, columns[5 + i], columnValues(rows, keys[5 + i]));
    });

    var names = rows.map(function (r) { return String(r.recording).toLowerCase(); });
    var state = { search: "", filter: null, column: -1, up: true, page: 0, shown: rows.map(function (r, i) { return i; }) };
    var controls = document.getElementById("controls");
    var search = element("input", { id: "search", type: "search", placeholder: "search by name" }, controls);
    var filterColumn = element("select", { id: "filter-column" }, controls);
    element("option", { value: "" }, filterColumn).textContent = "filter by a column";
    columns.forEach(function (c, i) {
      if (i >= 2) element("option", { value: String(i) }, filterColumn).textContent = c;
    });
    var filterLow = element("input", { id: "filter-low", type: "number", step: "any", placeholder: "from" }, controls);
    var filterHigh = element("input", { id: "filter-high", type: "number", step: "any", placeholder: "to" }, controls);
    var count = element("span", { id: "shown" }, controls);

    var table = document.getElementById("recordings");
    var head = element("tr", {}, element("thead", {}, table));
    columns.forEach(function (c, i) {
      var th = element("th", { "data-column": String(i) }, head);
      heading(th, c);
      th.addEventListener("click", function () { sort(i); });
    });
    var body = element("tbody", {}, table);
    var pages = document.getElementById("pages");
    var previous = element("button", { id: "previous", type: "button" }, pages);
    previous.textContent = "previous";
    var where = element("span", { id: "page" }, pages);
    var next = element("button", { id: "next", type: "button" }, pages);
    next.textContent = "next";
    previous.addEventListener("click", function () { show(state.page - 1); });
    next.addEventListener("click", function () { show(state.page + 1); });

    function rowOf(r) {
      var row = element("tr", {});
      var link = element("a", { href: r.page }, cell(row, "", r.recording));
      link.textContent = r.recording;
      var thumb = cell(row, "", "");
      if (r.overview) {
        var a = element("a", { href: r.page }, thumb);
        element("img", { src: r.overview, loading: "lazy", "class": "thumbnail", alt: "overview of " + r.recording }, a);
      }
      cell(row, number(r.duration, 3), r.duration);
      cell(row, String(r.rate), r.rate);
      cell(row, String(r.channels), r.channels);
      figures.forEach(function (f, i) {
        var v = keys[5 + i](r);
        if (v === null) cell(row, "", "");
        else cell(row, f.digits < 0 ? String(v) : number(v, f.digits), v);
      });
      return row;
    }

    // Only the page's rows are in the document.
    function show(page) {
      var last = Math.max(0, Math.ceil(state.shown.length / pageRows) - 1);
      state.page = Math.max(0, Math.min(page, last));
      var from = state.page * pageRows, to = Math.min(state.shown.length, from + pageRows);
      var rowsHere = document.createDocumentFragment();
      for (var k = from; k < to; ++k) rowsHere.appendChild(rowOf(rows[state.shown[k]]));
      body.textContent = "";
      body.appendChild(rowsHere);
      where.textContent = state.shown.length ? (from + 1) + "–" + to + " of " + state.shown.length : "none";
      previous.disabled = state.page === 0;
      next.disabled = state.page === last;
      count.textContent = state.shown.length + " of " + rows.length + " recordings";
    }

    function compare(column) {
      var key = keys[column];
      return function (i, j) {
        var x = key(rows[i]), y = key(rows[j]);
        // Recordings without the value go last either way.
        if (x === null || y === null) return x === null ? (y === null ? i - j : 1) : -1;
        var c = typeof x === "number" && typeof y === "number" ? x - y : String(x) < String(y) ? -1 : String(x) > String(y) ? 1 : 0;
        return (state.up ? c : -c) || i - j;
      };
    }

    // The recordings that the search and the filter keep, in the order chosen.
    function refresh() {
      var wanted = state.search.toLowerCase(), filter = state.filter;
      var kept = [];
      for (var i = 0; i < rows.length; ++i) {
        if (wanted && names[i].indexOf(wanted) < 0) continue;
        if (filter) {
          var v = keys[filter.column](rows[i]);
          if (v === null || !(v >= filter.low) || !(v <= filter.high)) continue;
        }
        kept.push(i);
      }
      if (state.column >= 0) kept.sort(compare(state.column));
      state.shown = kept;
      show(0);
    }

    function sort(column) {
      if (!keys[column]) return;
      state.up = state.column === column ? !state.up : true;
      state.column = column;
      refresh();
    }
    function find(text) { state.search = text; refresh(); }
    function filter(column, low, high) {
      state.filter = column === null ? null : { column: column, low: low === null ? -Infinity : low,
                                                 high: high === null ? Infinity : high };
      refresh();
    }
    function filterFromControls() {
      var column = filterColumn.value === "" ? null : Number(filterColumn.value);
      var low = filterLow.value === "" ? null : Number(filterLow.value);
      var high = filterHigh.value === "" ? null : Number(filterHigh.value);
      filter(column, low, high);
    }
    search.addEventListener("input", function () { find(search.value); });
    [filterColumn, filterLow, filterHigh].forEach(function (e) { e.addEventListener("change", filterFromControls); });
    show(0);

    var failed = document.getElementById("failed");
    data.failed.forEach(function (f) {
      var row = element("tr", {}, failed);
      cell(row, f.path); cell(row, f.reason);
    });
    var summary = document.getElementById("summary");
    if (summary && data.summary) {
      summary.addEventListener("toggle", function () {
        if (!summary.open || summary.dataset.built) return;
        summary.dataset.built = "1";
        var t = element("table", { "class": "summary" }, summary);
        data.summary.split("\n").filter(function (l) { return l.length; }).forEach(function (line, i) {
          var row = element(i ? "tr" : "tr", { "class": i ? "" : "header" }, t);
          line.split(",").forEach(function (v) { element(i ? "td" : "th", {}, row).textContent = v; });
        });
      });
    }
    window.orvantaIndex = { sort: sort, find: find, filter: filter, show: show, state: state, pageRows: pageRows };
  }

  return { page: page, index: index };
})();
