#!/usr/bin/python3
"""Tests the page, dump_resources-VERSION.html, in a real browser: Debian's
Chromium, headless, driven by selenium through chromedriver.

    page_test.py PAGE TOOL SUITE [unittest options]
    page_test.py --report PAGE DUMP          prints the page's report for DUMP
    page_test.py --time PAGE DUMP...         prints, for each DUMP, the time in
                                             ms from the file chosen to its
                                             report shown
    page_test.py --screenshot PAGE OUT.png [--dark]
    page_test.py --check                     exits 0 when a browser can be
                                             driven here, else says what is
                                             missing

PAGE is the page; TOOL the console tool, whose stdout for a dump is what the
page must show for it, byte for byte; SUITE the test suite's binary, which
writes the dumps of its table of cases (--write-fixtures DIR). The page is
opened from disk (file://) and, for the sample, from a static web server on
loopback. Throughout, the page may request nothing but itself and the
report it saves, and the console may show no error.

The other modes serve scripts/check-install, bench/page,
scripts/screenshot-page (the picture of the page with the sample's report
that the README shows) and tests/run-lanes.

Needs the Debian packages chromium, chromium-driver and python3-selenium,
for /usr/bin/python3.
"""

import base64
import functools
import http.server
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
except ImportError:
    webdriver = None

CHROMIUM = os.environ.get('CHROMIUM', '/usr/bin/chromium')
CHROMEDRIVER = os.environ.get('CHROMEDRIVER', '/usr/bin/chromedriver')
PACKAGES = 'chromium chromium-driver python3-selenium'
SEED = 20261218
NO_RESOURCES = b'Did not find any resources in the file\n'


def browser_missing():
    """Why no browser can be driven here, or None."""
    if webdriver is None:
        return 'selenium is not installed for ' + sys.executable
    for path in (CHROMIUM, CHROMEDRIVER):
        if not os.access(path, os.X_OK):
            return path + ' not found'
    return None


def start_browser(profile, downloads, dark=False):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    # Without the network flags Chromium calls home at every start, which
    # this test would count as the page's requests.
    for arg in ('--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--disable-default-apps',
                '--window-size=900,1100', '--user-data-dir=' + profile):
        options.add_argument(arg)
    if dark:
        options.add_argument('--force-dark-mode')
        options.add_argument('--blink-settings=preferredColorScheme=0')
    # Chromium refuses to start as root with its sandbox; users are not root.
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')
    options.add_experimental_option('prefs', {'download.default_directory': downloads,
                                              'download.prompt_for_download': False})
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL', 'performance': 'ALL'})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.execute_cdp_cmd('Browser.setDownloadBehavior', {'behavior': 'allow', 'downloadPath': downloads})
    driver.execute_cdp_cmd('Browser.grantPermissions',
                           {'permissions': ['clipboardReadWrite', 'clipboardSanitizedWrite']})
    return driver


class Browser:
    """A headless Chromium with a private profile and downloads directory
    under tmp, on one page at a time."""

    def __init__(self, tmp, dark=False):
        self.downloads = os.path.join(tmp, 'downloads')
        os.makedirs(self.downloads, exist_ok=True)
        self.driver = start_browser(os.path.join(tmp, 'profile'), self.downloads, dark)
        self.runs = 0

    def open(self, url):
        self.driver.get(url)
        self.runs = 0

    def wait_report(self):
        """Waits until the page has dealt with one more file."""
        self.runs += 1
        deadline = time.monotonic() + 20
        while self.driver.execute_script('return document.body.dataset.runs') != str(self.runs):
            if time.monotonic() > deadline:
                raise AssertionError('no report after 20 s; status: ' +
                                     self.driver.find_element(By.ID, 'status').text)
            time.sleep(0.005)

    def choose(self, path):
        """Picks the file at path, as a user does, and returns the report."""
        field = self.driver.find_element(By.ID, 'file')
        self.driver.execute_script('arguments[0].value = ""', field)
        field.send_keys(os.path.abspath(path))
        self.wait_report()
        return self.shown()

    def shown(self):
        return self.driver.execute_script('return document.getElementById("report").textContent')

    def times(self):
        """Each report's time in ms, from the file chosen to its report shown."""
        return self.driver.execute_script(
            'return performance.getEntriesByName("report").map((e) => e.duration)')

    def quit(self):
        self.driver.quit()


def encode_slot(path, mq=0, owner=0, path_len=0):
    """One slot as the target stores it: 16 path words and three more, each
    big-endian, so every group of four path characters stands reversed."""
    raw = path.ljust(64, b'\0')[:64]
    words = b''.join(raw[i:i + 4][::-1] for i in range(0, 64, 4))
    return words + b''.join(w.to_bytes(4, 'big') for w in (path_len, mq, owner))


def random_dump(rng):
    """A dump of table-like slots or of any bytes, cut short or not."""
    if rng.random() < 0.3:
        return bytes(rng.randrange(256) for _ in range(rng.randrange(0, 2500)))
    dump = b''
    for _ in range(24):
        if rng.random() < 0.4:
            dump += bytes(76)
            continue
        path = bytes(rng.randrange(32, 127) if rng.random() < 0.8 else rng.randrange(256)
                     for _ in range(rng.randrange(1, 65)))
        dump += encode_slot(path, rng.randrange(2**32), rng.choice([rng.randrange(16), rng.randrange(2**32)]))
    return dump[:rng.choice([len(dump), rng.randrange(len(dump))])]


class Page(unittest.TestCase):
    page = tool = suite = current = None

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix='page_test.')
        cls.dumps = os.path.join(cls.tmp, 'dumps')
        os.mkdir(cls.dumps)
        cls.browser = Browser(cls.tmp)
        cls.driver = cls.browser.driver
        cls.downloads = cls.browser.downloads
        cls.url = 'file://' + os.path.abspath(cls.page)
        cls.requests = []
        cls.console = []
        cls.open(cls.url)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        shutil.rmtree(cls.tmp)

    @classmethod
    def open(cls, url):
        cls.collect_logs()
        cls.requests, cls.console = [], []
        cls.current = url
        cls.browser.open(url)

    @classmethod
    def collect_logs(cls):
        for entry in cls.driver.get_log('performance'):
            message = json.loads(entry['message'])['message']
            # Only the page's: the browser's own pages (its new tab page,
            # before the first navigation) log theirs here too.
            params = message['params']
            if message['method'] == 'Network.requestWillBeSent' and \
                    params.get('documentURL', '').split('#')[0] == cls.current:
                cls.requests.append(params['request']['url'])
        cls.console += [e for e in cls.driver.get_log('browser')
                        if e['level'] == 'SEVERE' and not e['message'].startswith('chrome://')]

    def setUp(self):
        self.addCleanup(self.check_quiet)

    def check_quiet(self):
        """The page requested only itself and its saved reports, and logged
        no error."""
        self.collect_logs()
        self.assertEqual([u for u in self.requests if u != self.current and not u.startswith('blob:')], [],
                         'the page made requests')
        self.assertEqual(self.console, [], 'the console shows errors')

    def write(self, name, data, size=None):
        path = os.path.join(self.dumps, name)
        with open(path, 'wb') as f:
            f.write(data)
            if size is not None:
                f.truncate(size)
        return path

    def console_report(self, path):
        return subprocess.run([self.tool, path], stdout=subprocess.PIPE, check=True).stdout

    def choose(self, path):
        return self.browser.choose(path)

    def shown(self):
        return self.browser.shown()

    def expect_as_console(self, path):
        self.assertEqual(self.choose(path), self.console_report(path).decode('latin-1'), path)

    def test_fixtures_and_random_dumps_as_the_console_tool(self):
        fixtures = os.path.join(self.tmp, 'fixtures')
        os.mkdir(fixtures)
        subprocess.run([self.suite, '--write-fixtures', fixtures], check=True)
        names = sorted(os.listdir(fixtures))
        self.assertGreater(len(names), 10)
        for name in names:
            with self.subTest(fixture=name):
                self.expect_as_console(os.path.join(fixtures, name))
        rng = random.Random(SEED)
        for n in range(40):
            with self.subTest(seed=SEED, dump=n):
                self.expect_as_console(self.write('random-%d' % n, random_dump(rng)))

    def test_a_short_dump_after_a_full_one_shows_only_its_own_slots(self):
        with open('examples/sample.dump', 'rb') as f:
            sample = f.read()
        self.expect_as_console(os.path.abspath('examples/sample.dump'))
        report = self.choose(self.write('one-slot', sample[:76]))
        self.assertEqual(report, self.console_report(os.path.join(self.dumps, 'one-slot')).decode())
        lines = report.splitlines()
        self.assertNotEqual(lines[0], 'Resource 0 : ()')
        for i in range(1, 24):
            self.assertIn('Resource %d : ()' % i, lines)

    def test_too_short_for_a_slot(self):
        for name, size in (('empty', 0), ('75-bytes', 75)):
            with self.subTest(name):
                self.assertEqual(self.choose(self.write(name, bytes(range(size)))), NO_RESOURCES.decode())

    def test_a_4_gib_sparse_file(self):
        with open('examples/sample.dump', 'rb') as f:
            path = self.write('sparse-4gib', f.read(), 4 << 30)
        self.expect_as_console(path)
        self.assertEqual(self.driver.find_element(By.ID, 'info').text, 'sparse-4gib, 4294967296 bytes')

    def test_a_dropped_file(self):
        with open('examples/sample.dump', 'rb') as f:
            data = f.read()
        self.driver.execute_script('''
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            const dt = new DataTransfer();
            dt.items.add(new File([bytes], 'dropped.dump'));
            document.body.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
            document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
        ''', base64.b64encode(data).decode())
        self.browser.wait_report()
        self.assertEqual(self.shown(), self.console_report('examples/sample.dump').decode())
        self.assertEqual(self.driver.find_element(By.ID, 'info').text, 'dropped.dump, 1824 bytes')

    def test_a_path_that_spells_html_is_text(self):
        markup = b'<img src=x onerror="document.title=\'pwned\'"><b>bold</b>'
        title = self.driver.title
        report = self.choose(self.write('html', encode_slot(markup, 0x20001000, 3)))
        self.assertIn('Resource 0 : (%s)' % markup.decode(), report)
        time.sleep(0.2)
        self.assertEqual(self.driver.execute_script('return document.querySelectorAll("#report *, img").length'), 0)
        self.assertEqual(self.driver.title, title)

    def test_save_and_copy_give_the_reports_bytes(self):
        path = os.path.abspath('examples/sample.dump')
        self.choose(path)
        expected = self.console_report(path)
        self.driver.find_element(By.ID, 'save').click()
        saved = os.path.join(self.downloads, 'sample.dump.txt')
        deadline = time.monotonic() + 20
        while not os.path.exists(saved) or os.path.getsize(saved) < len(expected):
            self.assertLess(time.monotonic(), deadline, 'Save wrote no ' + saved)
            time.sleep(0.05)
        with open(saved, 'rb') as f:
            self.assertEqual(f.read(), expected)
        self.driver.find_element(By.ID, 'copy').click()
        clipboard = self.driver.execute_async_script(
            'navigator.clipboard.readText().then(arguments[0], (e) => arguments[0]("error: " + e))')
        self.assertEqual(clipboard, expected.decode())

    def test_keyboard_alone_reaches_every_control(self):
        self.choose(os.path.abspath('examples/sample.dump'))
        self.driver.execute_script('document.activeElement.blur(); window.getSelection().removeAllRanges()')
        order = []
        for _ in range(4):
            ActionChains(self.driver).send_keys(Keys.TAB).perform()
            order.append(self.driver.switch_to.active_element.get_attribute('id'))
        self.assertEqual(order, ['file', 'save', 'copy', 'report'])

    def test_from_a_static_web_server(self):
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

        handler = functools.partial(Quiet, directory=os.path.dirname(os.path.abspath(self.page)))
        server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            self.open('http://127.0.0.1:%d/%s' % (server.server_port, os.path.basename(self.page)))
            self.expect_as_console(os.path.abspath('examples/sample.dump'))
            self.check_quiet()
        finally:
            self.open(self.url)
            server.shutdown()
            server.server_close()


def with_page(page, work, dark=False):
    """Runs work(browser) on the page, opened from disk."""
    tmp = tempfile.mkdtemp(prefix='page.')
    browser = Browser(tmp, dark)
    try:
        browser.open('file://' + os.path.abspath(page))
        return work(browser)
    finally:
        browser.quit()
        shutil.rmtree(tmp)


def main():
    why = browser_missing()
    if why:
        sys.exit('page_test.py: %s; it needs the Debian packages %s (apt-get install %s)' % (why, PACKAGES, PACKAGES))
    mode, args = sys.argv[1] if len(sys.argv) > 1 else '', sys.argv[2:]
    if mode == '--check' and not args:
        return
    if mode == '--report' and len(args) == 2:
        sys.stdout.buffer.write(with_page(args[0], lambda b: b.choose(args[1])).encode('latin-1'))
        return
    if mode == '--time' and len(args) >= 2:
        def timed(browser):
            for dump in args[1:]:
                browser.choose(dump)
            return browser.times()
        for ms in with_page(args[0], timed):
            print('%.3f' % ms)
        return
    if mode == '--screenshot' and len(args) >= 2:
        def shoot(browser):
            browser.choose('examples/sample.dump')
            browser.driver.save_screenshot(args[1])
        with_page(args[0], shoot, '--dark' in args[2:])
        return
    if len(sys.argv) < 4 or mode.startswith('--'):
        sys.exit(__doc__)
    Page.page, Page.tool, Page.suite = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)


if __name__ == '__main__':
    main()
