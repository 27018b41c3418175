# SPDX-License-Identifier: GPL-2.0-or-later
"""The HTML reports in a real browser: headless Chromium, driven through
its WebDriver, opens a recording's page and the corpus index from file://
with the network off. What the browser needs of the machine is checked
first (abilities.require_browser)."""

import csv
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
    run = subprocess.run([EXTRACT, "-q", "-o", str(out), "-t", "ovspectralflux:spectralfluxonsets",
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
