# SPDX-License-Identifier: GPL-2.0-or-later
"""The HTML reports in a real browser: headless Chromium, driven through
its WebDriver, opens a recording's page and the corpus index from file://
with the network off. What the browser needs of the machine is checked
first (abilities.require_browser)."""

import csv
import json
import os
import shutil
import signal
import socket
import subprocess
import time

import numpy as np
import pytest

from abilities import missing, require_browser
from test_orvanta import EXTRACT, RATE, write_wav

# A browser that has not given a session by then is not going to.
SESSION_START_SECONDS = 30

CLICKS = [0.5, 1.25, 2.0, 2.75, 3.5]


def _click_train(path):
    samples = np.zeros(int(4.0 * RATE))
    for t in CLICKS:
        at = int(t * RATE)
        samples[at:at + 64] = 0.8 * np.hanning(64)
    write_wav(path, samples[np.newaxis, :])


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture(scope="module", autouse=True)
def machine():
    """What the browser needs of the machine, checked before anything is made for it."""
    require_browser()


@pytest.fixture(scope="module")
def report(tmp_path_factory):
    folder = tmp_path_factory.mktemp("report")
    _click_train(folder / "clicks.wav")
    out = folder / "results"
    run = subprocess.run([EXTRACT, "-q", "-o", str(out), "--formats", "csv,png,json,h5,overview,html",
                          "-t", "ovspectralflux:spectralfluxonsets",
                          "-t", "ovpowercurve:smoothpower", "-t", "ovspectrogramfftw", str(folder / "clicks.wav")],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return out


@pytest.fixture(scope="module")
def browser(tmp_path_factory):
    """A headless Chromium behind chromedriver, both started and stopped by pid."""
    from selenium import webdriver
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.remote.remote_connection import RemoteConnection
    port = _free_port()
    folder = tmp_path_factory.mktemp("chromium")
    log = folder / "chromedriver.log"
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}
    driver_process = subprocess.Popen([shutil.which("chromedriver"), f"--port={port}", f"--log-path={log}"], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    # Through a pipe, chromedriver reaches the browser without a DevTools
    # port: that port it would reach as "localhost", a name that a root
    # without /etc/hosts (a fresh debootstrap chroot, some containers)
    # cannot resolve, and the session fails with "unable to connect to
    # renderer" while Chromium itself runs well.
    for flag in ["--headless", "--remote-debugging-pipe", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--proxy-server=http://127.0.0.1:9", "--autoplay-policy=no-user-gesture-required",
                 "--window-size=1400,1800", f"--user-data-dir={folder / 'profile'}"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = None
    try:
        deadline = time.monotonic() + 20
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                if driver_process.poll() is not None:
                    missing(f"chromedriver exited with status {driver_process.returncode} (its log: {log})")
                assert time.monotonic() < deadline, "chromedriver did not start"
                time.sleep(0.1)
        RemoteConnection.set_timeout(SESSION_START_SECONDS)
        try:
            driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{port}", options=options)
        except (WebDriverException, OSError) as error:
            refused = str(error).strip().splitlines()[0] if str(error).strip() else type(error).__name__
        finally:
            RemoteConnection.reset_timeout()
        if driver is None:
            missing(f"chromium gave chromedriver no session: {refused} (its log: {log})")
        # The network off, through chromedriver's own command for it.
        driver.command_executor._commands["setNetworkConditions"] = (
            "POST", "/session/$sessionId/chromium/network_conditions")
        driver.execute("setNetworkConditions", {"network_conditions": {
            "offline": True, "latency": 0, "download_throughput": 0, "upload_throughput": 0}})
        yield driver
    finally:
        if driver is not None:
            driver.quit()
        os.kill(driver_process.pid, signal.SIGTERM)
        driver_process.wait(timeout=10)


def _errors(browser):
    return [entry for entry in browser.get_log("browser") if entry["level"] == "SEVERE"]


def _open(browser, path):
    browser.get(path.as_uri())
    deadline = time.monotonic() + 10
    while browser.execute_script("return document.readyState") != "complete" and time.monotonic() < deadline:
        time.sleep(0.05)


def test_a_page_shows_every_onset_and_a_click_moves_the_audio(report, browser, tmp_path):
    _open(browser, report / "clicks.html")
    assert _errors(browser) == []
    with open(report / "clicks_ovspectralflux_spectralfluxonsets.csv") as f:
        onsets = list(csv.reader(f))
    assert len(onsets) == len(CLICKS)
    markers = browser.find_elements("css selector", '.onset-marker[data-output="ovspectralflux:spectralfluxonsets"]')
    assert len(markers) == len(onsets)
    # Each marker stands at its onset's time, as the CSV gives it.
    assert sorted(float(m.get_attribute("data-time")) for m in markers) == pytest.approx(
        sorted(float(row[0]) for row in onsets), abs=1e-6)

    deadline = time.monotonic() + 10
    while browser.execute_script("return document.getElementById('audio').readyState") < 1:
        assert time.monotonic() < deadline, "the audio did not load"
        time.sleep(0.05)
    # A click a quarter of the way across the plot of the whole recording.
    from selenium.webdriver.common.action_chains import ActionChains
    chart = browser.find_elements("css selector", ".band-curve .chart")[0]
    area = browser.execute_script("var g = window.orvantaReport.graphs[2]; return g.getArea();")
    size = chart.size
    x = area["x"] + 0.25 * area["w"]
    y = area["y"] + area["h"] / 2
    ActionChains(browser).move_to_element_with_offset(chart, x - size["width"] / 2, y - size["height"] / 2).click().perform()
    seconds = 4.0
    pixel = seconds / area["w"]
    current = browser.execute_script("return document.getElementById('audio').currentTime")
    assert current == pytest.approx(0.25 * seconds, abs=2 * pixel)
    cursor = browser.execute_script("return document.querySelectorAll('.cursor')[2].style.display")
    assert cursor == "block"
    browser.save_screenshot(str(tmp_path / "report.png"))
    assert (tmp_path / "report.png").stat().st_size > 0
    assert _errors(browser) == []


def test_a_page_draws_its_waveform_from_its_columns(report, browser):
    _open(browser, report / "clicks.html")
    assert _errors(browser) == []
    names = [b.get_attribute("data-band") for b in browser.find_elements("css selector", ".band")]
    graph = f"window.orvantaReport.graphs[{names.index('waveform')}]"
    columns = browser.execute_script(f"var g = {graph}; var rows = [];"
                                     "for (var i = 0; i < g.numRows(); ++i)"
                                     " rows.push([g.getValue(i, 0), g.getValue(i, 1), g.getValue(i, 2)]);"
                                     "return rows;")
    # 2000 columns over the 4 s, each at its middle, lowest then highest.
    assert len(columns) == 2000
    assert [c[0] for c in columns] == pytest.approx([(i + 0.5) * 4.0 / 2000 for i in range(2000)], abs=1e-9)
    assert all(c[1] <= c[2] for c in columns)
    # The loudest sample of the clicks, as 16-bit PCM decodes it, and silence between.
    loudest = np.round(0.8 * np.hanning(64).max() * 32767) / 32768
    assert max(c[2] for c in columns) == pytest.approx(loudest, abs=1e-7)
    assert min(c[1] for c in columns) == 0 and columns[0][2] == 0


def test_the_index_lists_the_recordings_and_sorts(report, browser, tmp_path):
    _open(browser, report / "index.html")
    assert _errors(browser) == []
    rows = browser.find_elements("css selector", "#recordings tbody tr")
    assert len(rows) == 1
    link = rows[0].find_element("css selector", "a")
    assert link.get_attribute("href").endswith("/clicks.html")
    assert rows[0].find_element("css selector", "img.thumbnail").get_attribute("src").endswith("clicks_overview.png")
    headings = [th.text for th in browser.find_elements("css selector", "#recordings th")]
    onsets = headings.index("ovspectralflux:spectralfluxonsets (count)")
    assert rows[0].find_elements("css selector", "td")[onsets].text == str(len(CLICKS))
    browser.save_screenshot(str(tmp_path / "index.png"))
    assert _errors(browser) == []


# Where each heading's lines break: the characters on either side of every
# break, found from the rendered boxes of its characters.
_HEADING_BREAKS = """
return Array.prototype.map.call(document.querySelectorAll(arguments[0]), function (th) {
  var chars = [], walker = document.createTreeWalker(th, NodeFilter.SHOW_TEXT), node;
  while ((node = walker.nextNode())) {
    for (var i = 0; i < node.length; i++) {
      var range = document.createRange();
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      var rects = range.getClientRects();
      chars.push({ c: node.data[i], top: rects.length ? rects[0].top : null });
    }
  }
  var breaks = [], last = null, gap = "";
  chars.forEach(function (ch) {
    if (ch.top === null || /\\s/.test(ch.c)) { gap += ch.c; return; }
    if (last && ch.top > last.top + 1) breaks.push(last.c + gap + ch.c);
    last = ch;
    gap = "";
  });
  return { text: th.textContent, breaks: breaks };
});
"""


def test_the_index_headings_wrap_between_words_never_inside_one(report, browser):
    try:
        # Wide enough for every heading, and narrow enough to squeeze the table.
        for width in (1400, 500):
            browser.set_window_size(width, 1800)
            _open(browser, report / "index.html")
            headings = browser.execute_script(_HEADING_BREAKS, "#recordings th")
            assert len(headings) > 5
            for h in headings:
                # A line may end after a space or the colon of "transform:output".
                inside = [b for b in h["breaks"] if not (b[0] == ":" or any(c.isspace() for c in b))]
                assert inside == [], (width, h)
            # Each heading fits its column: a long word (a plugin's name,
            # such as ovharmonicspectrum, put into the last heading) widens
            # the column instead of running over the next heading.
            overflowing = browser.execute_script(
                "var all = document.querySelectorAll('#recordings th');"
                "all[all.length - 1].textContent = 'ovharmonicspectrum:spectralpower (mean)';"
                "return Array.prototype.filter.call(document.querySelectorAll('#recordings th'),"
                " function (th) { return th.scrollWidth > th.clientWidth; }).map(function (th) {"
                " return th.textContent; });")
            assert overflowing == [], (width, overflowing)
        assert any(h["breaks"] for h in headings), "at 500 pixels some heading wraps"
    finally:
        browser.set_window_size(1400, 1800)


def test_the_index_shows_a_decibel_curves_median_and_count_below_the_floor(report, browser):
    _open(browser, report / "index.html")
    headings = [th.text.replace("\n", " ") for th in browser.find_elements("css selector", "#recordings th")]
    assert "ovpowercurve:smoothpower (mean)" not in headings
    cells = browser.find_elements("css selector", "#recordings tbody tr")[0].find_elements("css selector", "td")
    median = cells[headings.index("ovpowercurve:smoothpower (median, dB)")]
    below = cells[headings.index("ovpowercurve:smoothpower (values below -120 dB)")]
    with open(report / "clicks_ovpowercurve_smoothpower.csv") as f:
        # The CSV holds each float by its shortest text.
        levels = np.array([float(row[1]) for row in csv.reader(f)], dtype=np.float32).astype(np.float64)
    assert float(median.get_attribute("data-value")) == pytest.approx(np.median(levels[np.isfinite(levels)]), abs=1e-9)
    assert int(below.text) == int(np.sum(levels < -120))
    # Grids in decibels: their count of features, and their count below the floor.
    assert "ovspectrogramfftw:magnitude (values below -120 dB)" in headings
    assert _errors(browser) == []


def test_every_grid_has_a_colour_scale_beside_it(report, browser):
    _open(browser, report / "clicks.html")
    assert _errors(browser) == []
    grids = browser.find_elements("css selector", ".band-grid")
    assert len(grids) == 1
    for grid in grids:
        scales = grid.find_elements("css selector", ".colour-scale")
        assert len(scales) == 1
        scale = scales[0]
        low, high = float(scale.get_attribute("data-low")), float(scale.get_attribute("data-high"))
        # Decibels: the 100 dB below the greatest value.
        assert scale.get_attribute("data-unit") == "dB"
        assert high - low == pytest.approx(100)
        ticks = [float(t.get_attribute("data-value")) for t in scale.find_elements("css selector", ".colour-tick")]
        assert len(ticks) >= 3 and all(low <= t <= high for t in ticks)
        assert ticks[0] - low < (high - low) / 3 and high - ticks[-1] < (high - low) / 3
        # Right of the plot, as tall as it, and drawn in the colour map.
        index = [b.get_attribute("data-band") for b in browser.find_elements("css selector", ".band")].index(
            grid.get_attribute("data-band"))
        area = browser.execute_script(f"return window.orvantaReport.graphs[{index}].getArea();")
        box = browser.execute_script(
            "var s = arguments[0].getBoundingClientRect(), p = arguments[1].getBoundingClientRect();"
            "return {left: s.left - p.left, top: s.top - p.top, height: s.height};",
            scale, grid.find_element("css selector", ".plot"))
        assert box["left"] >= area["x"] + area["w"]
        assert box["top"] == pytest.approx(area["y"], abs=1)
        assert box["height"] == pytest.approx(area["h"], abs=1)
        bar = scale.find_element("css selector", ".colour-bar")
        assert "linear-gradient" in bar.value_of_css_property("background-image")


def test_value_axes_tick_across_their_range_and_the_length_is_rounded(report, browser):
    _open(browser, report / "clicks.html")
    names = [b.get_attribute("data-band") for b in browser.find_elements("css selector", ".band")]
    index = names.index("ovpowercurve:smoothpower")
    low, high = browser.execute_script(f"return window.orvantaReport.graphs[{index}].yAxisRange();")
    labels = browser.find_elements("css selector", f".band:nth-child({index + 1}) .dygraph-axis-label-y")
    ticks = sorted(float(label.text.replace("\u2212", "-")) for label in labels if label.text)
    assert len(ticks) >= 2
    # The ticks reach within a third of the span of both ends.
    assert ticks[0] - low < (high - low) / 3
    assert high - ticks[-1] < (high - low) / 3
    # Zoomed in values, dygraphs ticks the axis itself.
    browser.execute_script(f"var g = window.orvantaReport.graphs[{index}];"
                           f"g.updateOptions({{valueRange: [{low + (high - low) / 4}, {high - (high - low) / 4}]}});")
    zoomed = [label.text for label in browser.find_elements(
        "css selector", f".band:nth-child({index + 1}) .dygraph-axis-label-y") if label.text]
    assert len(zoomed) >= 2 and zoomed != [str(t) for t in ticks]
    assert _errors(browser) == []
    # 176400 frames at 44100 Hz.
    assert "1 channel, 4.00 s." in browser.find_element("css selector", "p.note").text


# A corpus of this many recordings, generated as the run writes its index's data.
GENERATED = 100_000


def _generated_rows(count):
    rows = []
    for i in range(count):
        name = f"set{i % 10}/take{i:06d}.wav"
        rows.append({"channels": 1 + i % 2, "duration": round(1 + (i * 7919 % 100_000) / 100, 2),
                     "outputs": {"ovpowercurve:smoothpower": {"below": i % 3, "median": -60 + (i * 31 % 400) / 10},
                                 "ovspectralflux:spectralfluxonsets": {"count": i % 50}},
                     "page": name.replace(".wav", ".html"), "rate": 44100, "recording": name})
    return rows


@pytest.fixture(scope="module")
def generated(report, tmp_path_factory):
    """The run's index page over a data file of GENERATED recordings, written
    as the run writes it: JSON in a JavaScript string, \\ and ' escaped."""
    folder = tmp_path_factory.mktemp("generated")
    shutil.copytree(report / ".orvanta-report", folder / ".orvanta-report")
    shutil.copy(report / "index.html", folder / "index.html")
    rows = _generated_rows(GENERATED)
    text = json.dumps({"failed": [], "rows": rows, "summary": None}, separators=(",", ":"))
    (folder / "index-data.js").write_text("// generated\nwindow.orvantaIndexData = JSON.parse('"
                                          + text.replace("\\", "\\\\").replace("'", "\\'") + "');\n")
    return folder, rows


def _shown(browser, column):
    return [row.find_elements("css selector", "td")[column].get_attribute("data-value")
            for row in browser.find_elements("css selector", "#recordings tbody tr")]


def _timed(browser, script):
    """Milliseconds the browser takes to run the script (its rows drawn)."""
    return browser.execute_script("var t = performance.now();" + script +
                                  "document.body.offsetHeight; return performance.now() - t;")


def test_the_index_of_a_large_corpus_pages_searches_sorts_and_filters(generated, browser):
    folder, rows = generated
    started = time.monotonic()
    _open(browser, folder / "index.html")
    opened = time.monotonic() - started
    assert _errors(browser) == []
    headings = [th.text.replace("\n", " ") for th in browser.find_elements("css selector", "#recordings th")]
    duration, onsets = headings.index("duration (s)"), headings.index("ovspectralflux:spectralfluxonsets (count)")
    # A page of rows at a time, in the data's order.
    assert _shown(browser, 0) == [r["recording"] for r in rows[:100]]
    assert browser.find_element("css selector", "#page").text == f"1–100 of {GENERATED}"
    browser.find_element("css selector", "#next").click()
    assert _shown(browser, 0) == [r["recording"] for r in rows[100:200]]
    assert browser.find_element("css selector", "#page").text == f"101–200 of {GENERATED}"

    # Sorted by duration, up, then down; ties in the data's order.
    sort_ms = _timed(browser, f"window.orvantaIndex.sort({duration});")
    up = sorted(range(GENERATED), key=lambda i: (rows[i]["duration"], i))
    assert _shown(browser, 0) == [rows[i]["recording"] for i in up[:100]]
    _timed(browser, f"window.orvantaIndex.sort({duration});")
    down = sorted(range(GENERATED), key=lambda i: (-rows[i]["duration"], i))
    assert _shown(browser, 0) == [rows[i]["recording"] for i in down[:100]]

    # The search keeps the names that hold its text, in the order chosen.
    box = browser.find_element("css selector", "#search")
    box.send_keys("TAKE01234")
    wanted = [i for i in down if "take01234" in rows[i]["recording"]]
    assert len(wanted) == 10
    assert _shown(browser, 0) == [rows[i]["recording"] for i in wanted]
    assert browser.find_element("css selector", "#shown").text == f"10 of {GENERATED} recordings"
    box.clear()
    search_ms = _timed(browser, "window.orvantaIndex.find('set3/');")
    assert browser.find_element("css selector", "#shown").text == f"{GENERATED // 10} of {GENERATED} recordings"

    # The filter keeps a column's values in its range, ends included.
    filter_ms = _timed(browser, f"window.orvantaIndex.find(''); window.orvantaIndex.filter({onsets}, 10, 12);")
    kept = [i for i in down if 10 <= rows[i]["outputs"]["ovspectralflux:spectralfluxonsets"]["count"] <= 12]
    assert browser.find_element("css selector", "#shown").text == f"{len(kept)} of {GENERATED} recordings"
    assert _shown(browser, 0) == [rows[i]["recording"] for i in kept[:100]]

    # At a glance: the onsets' counts 0 ... 49, each 2000 times, in twenty bins.
    figures = {f.find_element("css selector", "figcaption").text: f
               for f in browser.find_elements("css selector", "#glance .histogram")}
    assert sorted(figures) == ["ovpowercurve:smoothpower (median, dB)", "ovspectralflux:spectralfluxonsets (count)"]
    bars = figures["ovspectralflux:spectralfluxonsets (count)"].find_element("css selector", ".bars")
    counts = [int(c) for c in bars.get_attribute("data-counts").split(",")]
    expected = [0] * 20
    for v in range(50):
        expected[min(19, int(v / 49 * 20))] += GENERATED // 50
    assert counts == expected
    assert _errors(browser) == []
    load = browser.execute_script("var n = performance.getEntriesByType('navigation')[0];"
                                  "return [n.domContentLoadedEventEnd, n.loadEventEnd];")
    print(f"\n{GENERATED} recordings, index-data.js {(folder / 'index-data.js').stat().st_size / 1e6:.1f} MB: "
          f"open {opened:.2f} s (loaded {load[1] / 1000:.2f} s), sort {sort_ms:.0f} ms, search {search_ms:.0f} ms, "
          f"filter {filter_ms:.0f} ms")
