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

  function index(data) {
    var outputs = [];
    data.rows.forEach(function (r) {
      Object.keys(r.outputs).forEach(function (k) { if (outputs.indexOf(k) < 0) outputs.push(k); });
    });
    function some(o, figure) {
      return data.rows.some(function (r) { return r.outputs[o] && figure in r.outputs[o]; });
    }
    // Per output the figure its column shows: a count, a decibel curve's
    // median (its mean would follow the codec's noise floor) or a mean;
    // and for decibel outputs a column of the values below -120 dB.
    var figures = [];
    outputs.forEach(function (o) {
      if (some(o, "count")) figures.push({ output: o, figure: "count", title: " (count)", digits: -1 });
      else if (some(o, "median")) figures.push({ output: o, figure: "median", title: " (median, dB)", digits: 2 });
      else figures.push({ output: o, figure: "mean", title: " (mean)", digits: 4 });
      if (some(o, "below")) figures.push({ output: o, figure: "below", title: " (values below -120 dB)", digits: -1 });
    });
    var table = document.getElementById("recordings");
    var head = element("tr", {}, element("thead", {}, table));
    var columns = ["recording", "overview", "duration (s)", "rate (Hz)", "channels"].concat(figures.map(function (f) {
      return f.output + f.title;
    }));
    columns.forEach(function (c, i) {
      var th = element("th", { "data-column": String(i) }, head);
      heading(th, c);
      th.addEventListener("click", function () { sort(i); });
    });
    var body = element("tbody", {}, table);
    data.rows.forEach(function (r) {
      var row = element("tr", {}, body);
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
      figures.forEach(function (f) {
        var s = r.outputs[f.output];
        var v = s && f.figure in s ? s[f.figure] : null;
        if (v === null) cell(row, "", "");
        else cell(row, f.digits < 0 ? String(v) : number(v, f.digits), v);
      });
    });
    var order = { column: -1, up: true };
    function sort(column) {
      order.up = order.column === column ? !order.up : true;
      order.column = column;
      var rows = Array.prototype.slice.call(body.rows);
      rows.sort(function (a, b) {
        var x = a.cells[column].dataset.value, y = b.cells[column].dataset.value;
        var nx = parseFloat(x), ny = parseFloat(y);
        var c = !isNaN(nx) && !isNaN(ny) ? nx - ny : String(x).localeCompare(String(y));
        return order.up ? c : -c;
      });
      rows.forEach(function (r) { body.appendChild(r); });
    }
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
    window.orvantaIndex = { sort: sort };
  }

  return { page: page, index: index };
})();
