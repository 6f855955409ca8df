#!/usr/bin/python3
"""Tests the page, dump_resources-VERSION.html, in real browsers, one of
each engine: Chromium (Blink), headless, through chromedriver; WebKitGTK's
MiniBrowser (WebKit, Safari's engine), under a private X server, through
WebKitWebDriver; and Firefox ESR (Gecko), headless, through the WebDriver
BiDi protocol that it speaks itself. Every case runs in every engine.

    page_test.py PAGE TOOL SUITE [--engine E]...
    page_test.py --report PAGE DUMP [DUMP_B]  prints the page's report for
                                             DUMP (and for DUMP_B, after it)
    page_test.py --time PAGE DUMP...         prints, for each DUMP, the time in
                                             ms from the file chosen to its
                                             report shown; then, for pairs of
                                             them, to both reports compared
    page_test.py --screenshot PAGE OUT.png [--dark] [--compare DUMP_B]
    page_test.py --check                     exits 0 when every engine can be
                                             driven here, else says what is
                                             missing

--engine (chromium, webkit, gecko; default: all three) picks the engines,
for every mode. PAGE is the page; TOOL the console tool, whose stdout for a
dump is what the page must show for it, byte for byte; SUITE the test
suite's binary, which writes the dumps of its table of cases
(--write-fixtures DIR). The page is opened from disk (file://) and, for the
sample, from a static web server on loopback and under a name that is not
loopback. Throughout, the page may request nothing but itself and the
report it saves, and log no error.

The other modes serve scripts/check-install, bench/page,
scripts/screenshot-page and tests/run-lanes.

Needs, for /usr/bin/python3, the Debian packages chromium chromium-driver
python3-selenium (Chromium), webkit2gtk-driver xvfb xauth (WebKit), and
firefox-esr python3-websocket (Gecko).
"""

import base64
import functools
import http.server
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service as ChromeService
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
except ImportError:
    webdriver = None
try:
    import websocket
except ImportError:
    websocket = None

SEED = 20261218
NO_RESOURCES = b'Did not find any resources in the file\n'
SLOTS = 24


def first_of(*paths):
    return next((p for p in paths if os.access(p, os.X_OK)), paths[0])


# ---- The engines -------------------------------------------------------------
#
# Each engine is a small adapter: open a URL, choose a file in an input,
# run a script (a function body, with arguments, that returns a value),
# take a screenshot, and say what the page logged as errors and, where the
# engine can tell, which URLs it requested.

# Collects the page's errors where the engine has no log of its own, and in
# every engine the Content-Security-Policy's refusals, which a request that
# the page tried would cause.
WATCH = '''
if (!window.__watched) {
    window.__watched = { errors: [], refused: [] };
    window.addEventListener('error', (e) => window.__watched.errors.push(String(e.message)));
    window.addEventListener('unhandledrejection', (e) => window.__watched.errors.push(String(e.reason)));
    document.addEventListener('securitypolicyviolation', (e) =>
        window.__watched.refused.push(e.violatedDirective + ' ' + e.blockedURI));
    const error = console.error;
    console.error = (...args) => { window.__watched.errors.push(args.join(' ')); error.apply(console, args); };
}
'''


class Engine:
    name = packages = None
    # Where the engine has no log of requests, requests() gives None.
    logs_requests = True
    reads_clipboard = False

    def __init__(self, tmp, dark):
        self.tmp = tmp
        self.downloads = os.path.join(tmp, 'downloads')
        os.makedirs(self.downloads, exist_ok=True)
        self.dark = dark
        self.url = None

    def watched(self):
        """The page's own errors and the CSP's refusals since it was opened."""
        got = self.script('return window.__watched || {errors: [], refused: []}')
        return got['errors'], got['refused']


class Chromium(Engine):
    name = 'chromium'
    packages = 'chromium chromium-driver python3-selenium'
    reads_clipboard = True
    binary = os.environ.get('CHROMIUM', '/usr/bin/chromium')
    driver_binary = os.environ.get('CHROMEDRIVER', '/usr/bin/chromedriver')

    @classmethod
    def missing(cls):
        if webdriver is None:
            return 'selenium is not installed for ' + sys.executable
        for path in (cls.binary, cls.driver_binary):
            if not os.access(path, os.X_OK):
                return path + ' not found'
        return None

    def __init__(self, tmp, dark=False, host_rules=None):
        super().__init__(tmp, dark)
        options = webdriver.ChromeOptions()
        options.binary_location = self.binary
        # Without the network flags Chromium calls home at every start, which
        # this test would count as the page's requests.
        for arg in ('--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                    '--disable-component-update', '--disable-sync', '--disable-default-apps',
                    '--window-size=1280,1100', '--user-data-dir=' + os.path.join(tmp, 'profile')):
            options.add_argument(arg)
        if host_rules:
            options.add_argument('--host-resolver-rules=' + host_rules)
        if dark:
            options.add_argument('--force-dark-mode')
            options.add_argument('--blink-settings=preferredColorScheme=0')
        # Chromium refuses to start as root with its sandbox; users are not root.
        if os.geteuid() == 0:
            options.add_argument('--no-sandbox')
        options.add_experimental_option('prefs', {'download.default_directory': self.downloads,
                                                  'download.prompt_for_download': False})
        options.set_capability('goog:loggingPrefs', {'browser': 'ALL', 'performance': 'ALL'})
        self.driver = webdriver.Chrome(service=ChromeService(self.driver_binary), options=options)
        self.driver.execute_cdp_cmd('Browser.setDownloadBehavior', {'behavior': 'allow', 'downloadPath': self.downloads})
        self.driver.execute_cdp_cmd('Browser.grantPermissions',
                                    {'permissions': ['clipboardReadWrite', 'clipboardSanitizedWrite']})
        self.pending_requests, self.pending_errors = [], []

    def open(self, url):
        self.collect()
        self.pending_requests, self.pending_errors = [], []
        self.url = url
        self.driver.get(url)

    def collect(self):
        for entry in self.driver.get_log('performance'):
            message = json.loads(entry['message'])['message']
            # Only the page's: the browser's own pages (its new tab page,
            # before the first navigation) log theirs here too.
            params = message['params']
            if message['method'] == 'Network.requestWillBeSent' and \
                    params.get('documentURL', '').split('#')[0] == self.url:
                self.pending_requests.append(params['request']['url'])
        self.pending_errors += [e['message'] for e in self.driver.get_log('browser')
                                if e['level'] == 'SEVERE' and not e['message'].startswith('chrome://')]

    def requests(self):
        self.collect()
        got, self.pending_requests = self.pending_requests, []
        return got

    def errors(self):
        self.collect()
        got, self.pending_errors = self.pending_errors, []
        return got

    def script(self, body, *args):
        return self.driver.execute_script(body, *args)

    def clipboard(self):
        return self.driver.execute_async_script(
            'navigator.clipboard.readText().then(arguments[0], (e) => arguments[0]("error: " + e))')

    def choose(self, element_id, path):
        field = self.driver.find_element(By.ID, element_id)
        self.driver.execute_script('arguments[0].value = ""', field)
        field.send_keys(os.path.abspath(path))

    def click(self, element_id):
        self.driver.find_element(By.ID, element_id).click()

    def tab_order(self, first, n):
        """The ids of the n elements that Tab reaches in turn from first."""
        self.driver.execute_script('document.getElementById(arguments[0]).focus()', first)
        order = [self.driver.switch_to.active_element.get_attribute('id')]
        for _ in range(n - 1):
            ActionChains(self.driver).send_keys(Keys.TAB).perform()
            order.append(self.driver.switch_to.active_element.get_attribute('id'))
        return order

    def screenshot(self, path):
        self.driver.save_screenshot(path)

    def quit(self):
        self.driver.quit()


class XServer:
    """A private X server (Xvfb) for an engine that has no headless mode."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-nolisten', 'tcp', '-screen', '0',
                                         '1280x1100x24'], pass_fds=(write,), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ':' + f.readline().strip()
        if self.display == ':':
            self.stop()
            raise RuntimeError('Xvfb did not start')

    def stop(self):
        self.process.kill()
        self.process.wait()


class WebKit(Engine):
    """WebKitGTK's MiniBrowser through WebKitWebDriver. It has no log of the
    page's requests nor of its console, and gives no access to its
    clipboard: the page's errors and the CSP's refusals are collected by a
    script in the page (WATCH), and a request shows as such a refusal."""
    name = 'webkit'
    packages = 'webkit2gtk-driver xvfb xauth python3-selenium'
    logs_requests = False
    driver_binary = os.environ.get('WEBKITWEBDRIVER', '/usr/bin/WebKitWebDriver')
    binary = os.environ.get('MINIBROWSER', first_of(
        '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser', '/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1/MiniBrowser'))

    @classmethod
    def missing(cls):
        if webdriver is None:
            return 'selenium is not installed for ' + sys.executable
        for path in (cls.binary, cls.driver_binary, shutil.which('Xvfb') or 'Xvfb'):
            if not os.access(path, os.X_OK):
                return path + ' not found'
        return None

    def __init__(self, tmp, dark=False):
        super().__init__(tmp, dark)
        self.x = XServer()
        os.environ['DISPLAY'] = self.x.display
        # The MiniBrowser follows GTK's theme for prefers-color-scheme.
        os.environ['GTK_THEME'] = 'Adwaita:dark' if dark else 'Adwaita'
        # WebKit sandboxes its web processes with bubblewrap, in user
        # namespaces, which a kernel gives no process in a chroot (as in
        # scripts/fresh-machine): only there does this test run it without.
        if subprocess.run(['unshare', '--user', '--map-root-user', 'true'], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode != 0:
            os.environ['WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS'] = '1'
        try:
            options = webdriver.WebKitGTKOptions()
            options.binary_location = self.binary
            options.add_argument('--automation')
            self.driver = webdriver.WebKitGTK(executable_path=self.driver_binary, options=options)
            self.driver.set_window_size(1280, 1100)
        except Exception:
            self.x.stop()
            raise

    def open(self, url):
        self.url = url
        self.driver.get(url)

    def requests(self):
        return None

    def errors(self):
        return []

    script = Chromium.script
    choose = Chromium.choose
    click = Chromium.click
    tab_order = Chromium.tab_order
    screenshot = Chromium.screenshot

    def quit(self):
        try:
            self.driver.quit()
        finally:
            self.x.stop()


class Gecko(Engine):
    """Firefox ESR, headless, through the WebDriver BiDi protocol, which it
    speaks itself (Debian has no geckodriver): a websocket to 127.0.0.1. Its
    log.entryAdded events are the console's errors, and its
    network.beforeRequestSent events the page's requests. It gives no
    access to its clipboard."""
    name = 'gecko'
    packages = 'firefox-esr python3-websocket'
    binary = os.environ.get('FIREFOX', '/usr/bin/firefox-esr')

    @classmethod
    def missing(cls):
        if websocket is None:
            return 'websocket (python3-websocket) is not installed for ' + sys.executable
        if not os.access(cls.binary, os.X_OK):
            return cls.binary + ' not found'
        return None

    def __init__(self, tmp, dark=False):
        super().__init__(tmp, dark)
        profile = os.path.join(tmp, 'firefox-profile')
        os.makedirs(profile, exist_ok=True)
        prefs = {
            'remote.active-protocols': 1,
            # Nothing of its own on the network, so that every request is the page's.
            'app.update.enabled': False, 'browser.shell.checkDefaultBrowser': False,
            'datareporting.policy.dataSubmissionEnabled': False, 'toolkit.telemetry.enabled': False,
            'network.captive-portal-service.enabled': False, 'network.connectivity-service.enabled': False,
            'browser.safebrowsing.malware.enabled': False, 'browser.safebrowsing.phishing.enabled': False,
            'extensions.update.enabled': False, 'browser.startup.page': 0,
            'browser.download.folderList': 2, 'browser.download.dir': self.downloads,
            'browser.download.useDownloadDir': True, 'browser.download.always_ask_before_handling_new_types': False,
            'layout.css.prefers-color-scheme.content-override': 0 if dark else 1,
        }
        with open(os.path.join(profile, 'user.js'), 'w') as f:
            for name, value in prefs.items():
                f.write('user_pref(%s, %s);\n' % (json.dumps(name), json.dumps(value)))
        self.log = open(os.path.join(tmp, 'firefox.log'), 'w+')
        self.process = subprocess.Popen([self.binary, '--headless', '--no-remote', '--profile', profile,
                                         '--remote-debugging-port', '0', 'about:blank'],
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        try:
            address = self.wait_listening()
            self.ws = websocket.create_connection(address + '/session', suppress_origin=True, timeout=60)
            self.next_id = 0
            self.events = []
            self.call('session.new', capabilities={})
            self.context = self.call('browsingContext.getTree')['contexts'][0]['context']
            self.call('session.subscribe', events=['log.entryAdded', 'network.beforeRequestSent'])
            self.call('browsingContext.setViewport', context=self.context, viewport={'width': 1280, 'height': 1100})
        except Exception:
            self.quit()
            raise

    def wait_listening(self):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            self.log.seek(0)
            m = re.search(r'WebDriver BiDi listening on (ws://127\.0\.0\.1:\d+)', self.log.read())
            if m:
                return m.group(1)
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        self.log.seek(0)
        raise RuntimeError('Firefox did not start its WebDriver BiDi server:\n' + self.log.read()[-2000:])

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({'id': self.next_id, 'method': method, 'params': params}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get('id') == self.next_id:
                if message.get('type') == 'error':
                    raise RuntimeError('%s: %s: %s' % (method, message.get('error'), message.get('message')))
                return message['result']
            if message.get('type') == 'event':
                self.events.append(message)

    def open(self, url):
        self.url = url
        self.call('browsingContext.navigate', context=self.context, url=url, wait='complete')

    def value(self, remote):
        """A BiDi remote value as Python's."""
        kind = remote['type']
        if kind in ('undefined', 'null'):
            return None
        if kind in ('string', 'number', 'boolean'):
            return remote['value']
        if kind == 'array':
            return [self.value(v) for v in remote['value']]
        if kind == 'object':
            return {k: self.value(v) for k, v in remote['value']}
        return remote

    def script(self, body, *args):
        result = self.call('script.callFunction', functionDeclaration='function() {\n%s\n}' % body,
                           arguments=[self.argument(a) for a in args], target={'context': self.context},
                           awaitPromise=True, resultOwnership='none',
                           serializationOptions={'maxObjectDepth': 4})
        if result['type'] == 'exception':
            raise RuntimeError('script: ' + result['exceptionDetails']['text'])
        return self.value(result['result'])

    @staticmethod
    def argument(a):
        if isinstance(a, str):
            return {'type': 'string', 'value': a}
        if isinstance(a, bool):
            return {'type': 'boolean', 'value': a}
        return {'type': 'number', 'value': a}

    def element(self, element_id):
        result = self.call('script.evaluate', expression='document.getElementById(%s)' % json.dumps(element_id),
                           target={'context': self.context}, awaitPromise=False, resultOwnership='root')
        return {'sharedId': result['result']['sharedId']}

    def choose(self, element_id, path):
        # Cleared first: the same path again would be no change.
        self.script('document.getElementById(arguments[0]).value = ""', element_id)
        self.call('input.setFiles', context=self.context, element=self.element(element_id),
                  files=[os.path.abspath(path)])

    def click(self, element_id):
        self.call('input.performActions', context=self.context, actions=[{
            'type': 'pointer', 'id': 'mouse', 'actions': [
                {'type': 'pointerMove', 'x': 0, 'y': 0, 'origin': {'type': 'element', 'element': self.element(element_id)}},
                {'type': 'pointerDown', 'button': 0}, {'type': 'pointerUp', 'button': 0}]}])

    def tab_order(self, first, n):
        self.script('document.getElementById(arguments[0]).focus()', first)
        order = [self.script('return document.activeElement.id')]
        for _ in range(n - 1):
            self.call('input.performActions', context=self.context, actions=[{
                'type': 'key', 'id': 'keyboard', 'actions': [
                    {'type': 'keyDown', 'value': '\ue004'}, {'type': 'keyUp', 'value': '\ue004'}]}])
            order.append(self.script('return document.activeElement.id'))
        return order

    def drain(self, method):
        self.call('session.status')
        got = [e['params'] for e in self.events if e['method'] == method]
        self.events = [e for e in self.events if e['method'] != method]
        return got

    def requests(self):
        return [p['request']['url'] for p in self.drain('network.beforeRequestSent')
                if p.get('context') == self.context]

    def errors(self):
        return [p.get('text') for p in self.drain('log.entryAdded') if p.get('level') == 'error']

    def screenshot(self, path):
        data = self.call('browsingContext.captureScreenshot', context=self.context)['data']
        with open(path, 'wb') as f:
            f.write(base64.b64decode(data))

    def quit(self):
        try:
            if getattr(self, 'ws', None):
                try:
                    self.call('session.end')
                except Exception:
                    pass
                self.ws.close()
        finally:
            self.process.kill()
            self.process.wait()
            self.log.close()


ENGINES = {e.name: e for e in (Chromium, WebKit, Gecko)}


def missing(engines):
    """What each engine lacks to be driven here, or an empty list."""
    why = []
    for name in engines:
        lack = ENGINES[name].missing()
        if lack:
            why.append('%s: %s; it needs the Debian packages %s' % (name, lack, ENGINES[name].packages))
    return why


class Browser:
    """An engine on one page at a time, with what every engine does alike."""

    def __init__(self, engine, tmp, dark=False, **options):
        self.engine = ENGINES[engine](tmp, dark, **options)
        self.downloads = self.engine.downloads
        self.runs = 0

    def open(self, url):
        self.engine.open(url)
        self.engine.script(WATCH)
        self.runs = 0

    def script(self, body, *args):
        return self.engine.script(body, *args)

    def wait_for(self, body, what, *args):
        """Runs the script body until it returns a true value, and returns
        that value; fails after 20 s, naming what it waited for. Every wait
        on the page is for the thing checked, never for a fixed time: a busy
        machine may take longer than any guess."""
        deadline = time.monotonic() + 20
        while True:
            got = self.script(body, *args)
            if got:
                return got
            if time.monotonic() > deadline:
                raise AssertionError('%s: not after 20 s; status: %r' % (what, self.text('status')))
            time.sleep(0.005)

    def wait_report(self):
        """Waits until the page has dealt with one more file."""
        self.runs += 1
        self.wait_for('return document.body.dataset.runs === arguments[0]', 'a report', str(self.runs))

    def wait_painted(self):
        """Waits until the page has been laid out and painted as it is now:
        two animation frames."""
        self.script('return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))')

    def choose(self, path, element_id='file'):
        """Picks the file at path in the input, as a user does, and returns
        the report shown for it."""
        self.engine.choose(element_id, path)
        self.wait_report()
        return self.text('report' + element_id[4:])

    def drop(self, name, data):
        self.script('''
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            const dt = new DataTransfer();
            dt.items.add(new File([bytes], arguments[1]));
            document.body.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
            document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
        ''', base64.b64encode(data).decode(), name)
        self.wait_report()

    def text(self, element_id):
        return self.script('return document.getElementById(arguments[0]).textContent', element_id)

    def times(self, name='report'):
        """Each report's time in ms, from the file chosen to its report shown."""
        return self.script('return performance.getEntriesByName(arguments[0]).map((e) => e.duration)', name)

    def quit(self):
        self.engine.quit()


# ---- Dumps and reports ---------------------------------------------------------

def encode_slot(path, mq=0, owner=0, path_len=0):
    """One slot as the target stores it: 16 path words and three more, each
    big-endian, so every group of four path characters stands reversed."""
    raw = path.ljust(64, b'\0')[:64]
    words = b''.join(raw[i:i + 4][::-1] for i in range(0, 64, 4))
    return words + b''.join(w.to_bytes(4, 'big') for w in (path_len, mq, owner))


def random_slot(rng):
    path = bytes(rng.randrange(32, 127) if rng.random() < 0.8 else rng.randrange(256)
                 for _ in range(rng.randrange(1, 65)))
    # Owners that the tool names, and others, small and large.
    return encode_slot(path, rng.randrange(2**32), rng.choice([rng.randrange(32), rng.randrange(2**32)]))


def random_dump(rng):
    """A dump of table-like slots or of any bytes, cut short or not."""
    if rng.random() < 0.3:
        return bytes(rng.randrange(256) for _ in range(rng.randrange(0, 2500)))
    dump = b''.join(bytes(76) if rng.random() < 0.4 else random_slot(rng) for _ in range(SLOTS))
    return dump[:rng.choice([len(dump), rng.randrange(len(dump))])]


def random_pair(rng):
    """Two tables that share most slots: some changed, emptied or filled."""
    a = [bytes(76) if rng.random() < 0.3 else random_slot(rng) for _ in range(SLOTS)]
    b = list(a)
    for i in rng.sample(range(SLOTS), rng.randrange(0, 6)):
        b[i] = rng.choice([bytes(76), random_slot(rng), a[i][:72] + rng.randrange(2**32).to_bytes(4, 'big')])
    return b''.join(a), b''.join(b)


def slot_lines(report):
    """The report's lines by slot, as the test reads them: a slot's
    "Resource N" line and the owner line after it."""
    slots = {}
    current = None
    for line in report.splitlines(keepends=True):
        m = re.match(r'Resource (\d+) : ', line)
        if m:
            current = int(m.group(1))
            slots[current] = line
        elif current is not None and line.startswith('  owner: '):
            slots[current] += line
        else:
            current = None
    return slots


# ---- The cases -------------------------------------------------------------------

class Page(unittest.TestCase):
    """The cases, run in the engine of each subclass."""
    page = tool = suite = engine = None

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix='page_test.')
        cls.dumps = os.path.join(cls.tmp, 'dumps')
        os.mkdir(cls.dumps)
        cls.browser = Browser(cls.engine, cls.tmp)
        cls.url = 'file://' + os.path.abspath(cls.page)
        cls.browser.open(cls.url)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        shutil.rmtree(cls.tmp)

    def setUp(self):
        self.browser.open(self.url)
        self.addCleanup(self.check_quiet)

    def check_quiet(self, browser=None):
        """The page requested only itself, its saved reports and its icon,
        and logged no error. Where the engine has no log of requests, a request would
        still show as a refusal of the page's Content-Security-Policy,
        which forbids every one."""
        browser = browser or self.browser
        errors, refused = browser.engine.watched()
        self.assertEqual(refused, [], 'the Content-Security-Policy refused requests')
        self.assertEqual(errors + browser.engine.errors(), [], 'the page logged errors')
        requests = browser.engine.requests() if browser.engine.logs_requests else []
        # Its saved reports are blobs, and its empty icon a data: URL: both
        # are the page's own bytes, from no server.
        self.assertEqual([u for u in requests if u != browser.engine.url and not u.startswith(('blob:', 'data:'))],
                         [], 'the page made requests')

    def write(self, name, data, size=None):
        path = os.path.join(self.dumps, name)
        with open(path, 'wb') as f:
            f.write(data)
            if size is not None:
                f.truncate(size)
        return path

    def console_report(self, path):
        return subprocess.run([self.tool, path], stdout=subprocess.PIPE, check=True).stdout.decode('latin-1')

    def choose(self, path, element_id='file'):
        return self.browser.choose(path, element_id)

    def expect_as_console(self, path, element_id='file'):
        self.assertEqual(self.choose(path, element_id), self.console_report(path), path)

    def sample(self):
        with open('examples/sample.dump', 'rb') as f:
            return f.read()

    # -- One report

    def test_fixtures_and_random_dumps_as_the_console_tool(self):
        fixtures = os.path.join(self.tmp, 'fixtures')
        shutil.rmtree(fixtures, ignore_errors=True)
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
        self.expect_as_console(os.path.abspath('examples/sample.dump'))
        report = self.choose(self.write('one-slot', self.sample()[:76]))
        self.assertEqual(report, self.console_report(os.path.join(self.dumps, 'one-slot')))
        lines = report.splitlines()
        self.assertNotEqual(lines[0], 'Resource 0 : ()')
        for i in range(1, SLOTS):
            self.assertIn('Resource %d : ()' % i, lines)

    def test_too_short_for_a_slot(self):
        for name, size in (('empty', 0), ('75-bytes', 75)):
            with self.subTest(name):
                self.assertEqual(self.choose(self.write(name, bytes(range(size)))), NO_RESOURCES.decode())

    def test_a_4_gib_sparse_file(self):
        path = self.write('sparse-4gib', self.sample(), 4 << 30)
        self.expect_as_console(path)
        self.assertEqual(self.browser.text('info'), 'sparse-4gib, 4294967296 bytes')

    def test_a_dropped_file(self):
        self.browser.drop('dropped.dump', self.sample())
        self.assertEqual(self.browser.text('report'), self.console_report('examples/sample.dump'))
        self.assertEqual(self.browser.text('info'), 'dropped.dump, 1824 bytes')

    def test_a_path_that_spells_html_is_text(self):
        markup = b'<img src=x onerror="document.title=\'pwned\'"><b>bold</b>'
        title = self.browser.script('return document.title')
        for element_id in ('file', 'file-b'):
            with self.subTest(element_id):
                report = self.choose(self.write('html', encode_slot(markup, 0x20001000, 3)), element_id)
                self.assertIn('Resource 0 : (%s)' % markup.decode(), report)
                # The slots' own elements, and nothing inside them: no
                # element that markup could have made, to load or run.
                self.assertEqual(self.browser.script(
                    'return document.querySelectorAll("pre *:not(span.slot), pre span.slot *, img").length'), 0)
                self.assertEqual(self.browser.script('return document.title'), title)

    def test_save_and_copy_give_the_reports_bytes(self):
        path = os.path.abspath('examples/sample.dump')
        self.choose(path)
        expected = self.console_report(path)
        self.assertEqual(self.saved('sample.dump.txt'), expected)
        self.expect_copied(expected)

    def saved(self, name):
        """What Save gives, under the file name given: the blob that the page
        makes and names, in every engine; and in Chromium, whose downloads
        this test can direct, also the file it writes."""
        self.browser.script('''
            window.__saved = [];
            if (window.__savedWatched)
                return;
            window.__savedWatched = true;
            const create = URL.createObjectURL;
            URL.createObjectURL = (blob) => { window.__saved.push(blob); return create.call(URL, blob); };
            const click = HTMLAnchorElement.prototype.click;
            HTMLAnchorElement.prototype.click = function () { window.__saved.push(this.download); click.call(this); };''')
        saved = os.path.join(self.browser.downloads, name)
        if os.path.exists(saved):
            os.remove(saved)
        self.browser.engine.click('save')
        self.browser.wait_for('return window.__saved.length >= 2', 'Save\'s blob and its download')
        blob, download = self.browser.script(
            'return window.__saved[0].text().then((text) => [text, window.__saved[1]])')
        self.assertEqual(download, name)
        if self.engine == 'chromium':
            deadline = time.monotonic() + 20
            while not os.path.exists(saved) or os.path.getsize(saved) < len(blob.encode()) or \
                    os.path.exists(saved + '.crdownload'):
                self.assertLess(time.monotonic(), deadline, 'Save wrote no ' + saved)
                time.sleep(0.05)
            with open(saved, 'rb') as f:
                self.assertEqual(f.read().decode('latin-1'), blob)
        return blob

    def expect_copied(self, expected, browser=None):
        """Copy puts expected on the clipboard, or says how to copy it by
        hand, with that text selected; and shows no exception."""
        browser = browser or self.browser
        # Copy is asynchronous: what it says is waited for, from a status
        # line emptied first.
        browser.script('document.getElementById("status").textContent = ""')
        browser.engine.click('copy')
        status = browser.wait_for('return document.getElementById("status").textContent', 'what Copy says')
        if status == 'Copied.':
            # The clipboard API, to read it back, is only in a secure context.
            if browser.engine.reads_clipboard and browser.script('return window.isSecureContext'):
                self.assertEqual(browser.engine.clipboard(), expected)
        else:
            self.assertIn('press Ctrl+C', status)
            self.assertIn(expected.split('\n')[0], browser.script('return String(window.getSelection())'))
        self.assertNotRegex(status, r'(?i)undefined|TypeError|reading|exception')
        return status

    def test_no_empty_report_is_shown(self):
        shown = 'return document.getElementById(arguments[0]).getClientRects().length > 0'
        for element_id in ('report', 'report-b'):
            self.assertFalse(self.browser.script(shown, element_id), element_id + ' before any file')
        self.choose(os.path.abspath('examples/sample.dump'), 'file-b')
        self.assertFalse(self.browser.script(shown, 'report'), 'the first report, with only a dump to compare with')
        self.assertTrue(self.browser.script(shown, 'report-b'))
        self.assertEqual(self.browser.engine.tab_order('file', 5), ['file', 'file-b', 'save', 'copy', 'report-b'])

    def test_keyboard_alone_reaches_every_control(self):
        self.choose(os.path.abspath('examples/sample.dump'))
        self.assertEqual(self.browser.engine.tab_order('file', 5), ['file', 'file-b', 'save', 'copy', 'report'])
        self.choose(os.path.abspath('examples/sample.dump'), 'file-b')
        self.assertEqual(self.browser.engine.tab_order('file', 6),
                         ['file', 'file-b', 'save', 'copy', 'report', 'report-b'])

    def test_a_browser_without_webassembly_is_told_so(self):
        self.assertIsNone(self.browser.script('return document.getElementById("needs")'), 'the page says it cannot run')
        if self.engine != 'chromium':
            self.skipTest('a script before the page\'s own, to take WebAssembly away, is set with Chromium\'s '
                          'DevTools protocol only')
        driver = self.browser.engine.driver
        added = driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument',
                                       {'source': 'delete window.WebAssembly'})
        try:
            self.browser.open(self.url)
            self.browser.wait_for('return document.getElementById("file").disabled', 'the controls disabled')
            self.assertIn('This browser cannot run the page', self.browser.text('needs'))
        finally:
            driver.execute_cdp_cmd('Page.removeScriptToEvaluateOnNewDocument', {'identifier': added['identifier']})
            self.browser.open(self.url)
            self.browser.engine.errors()

    def test_from_a_static_web_server(self):
        with static_server(self.page) as port:
            self.browser.open('http://127.0.0.1:%d/%s' % (port, os.path.basename(self.page)))
            self.expect_as_console(os.path.abspath('examples/sample.dump'))
            self.check_quiet()

    # -- What the page says of the file

    def test_the_note_says_what_the_file_is(self):
        sample = self.sample()
        # Only what holds for every size: what the slot that the file ends
        # in shows is the report's to say, not the note's.
        guesses = ['queue', 'owner', 'tolmar', '0x0']
        rows = [
            (76, ['holds 76 of the table\'s 1824 bytes.', 'Slots 1 to 23, which it does not reach, are shown empty.'],
             ['ends']),
            (100, ['holds 100 of', 'It ends 24 bytes into slot 1, whose other 52 bytes read as zeros',
                   'Slots 2 to 23'], []),
            # 2 bytes into slot 9, whose path then reads as empty.
            (686, ['holds 686 of', 'It ends 2 bytes into slot 9, whose other 74 bytes read as zeros', 'Slots 10 to 23'],
             []),
            # Slot 9's path cut where the file ends.
            (704, ['It ends 20 bytes into slot 9, whose other 56 bytes', 'Slots 10 to 23'], []),
            (720, ['holds 720 of', 'Slots 10 to 23', 'It ends 36 bytes into slot 9'], []),
            (1682, ['It ends 10 bytes into slot 22', 'Slot 23, which it does not reach, is shown empty.'],
             ['Slots 23 to 23']),
            (1823, ['holds 1823 of', 'It ends 75 bytes into slot 23, whose other 1 byte reads as zeros'],
             ['which it does not reach']),
            (1824, [], []),
            (1825, ['Only the first 1824 bytes of this file, the table, were read; it holds 1825.'],
             ['memory image']),
            (4 << 30, ['it holds 4294967296.', 'may be a whole memory image', 'TAKING A DUMP'], []),
        ]
        for size, says, never in rows:
            with self.subTest(size=size):
                path = self.write('size-%d' % size, sample[:size], size if size > len(sample) else None)
                for element_id in ('file', 'file-b'):
                    self.expect_as_console(path, element_id)
                    note = self.browser.text('note' + element_id[4:])
                    if not says:
                        self.assertEqual(note, '')
                    for part in says:
                        self.assertIn(part, note)
                    for part in never + guesses:
                        self.assertNotIn(part, note)
                    # Beside the report, not in it.
                    self.assertNotIn('bytes', self.browser.text('report' + element_id[4:]).split('\n')[0])

    # -- Two reports compared

    def compared(self, a, b, names=('a.dump', 'b.dump')):
        """Chooses dumps a and b, checks both reports against the console
        tool's and the marks against the slots whose lines differ there,
        and returns the set of changed slots and the summary."""
        paths = [self.write(n, d) for n, d in zip(names, (a, b))]
        reports = [self.console_report(p) for p in paths]
        self.assertEqual(self.choose(paths[0]), reports[0])
        self.assertEqual(self.choose(paths[1], 'file-b'), reports[1])
        return self.expect_marks(reports)

    def expect_marks(self, reports):
        got = self.browser.script('''
            const of = (id) => Array.from(document.getElementById(id).querySelectorAll('[data-slot]'), (el) => ({
                slot: Number(el.dataset.slot), changed: el.classList.contains('changed'),
                label: el.getAttribute('aria-label'), text: el.textContent }));
            return [of('report'), of('report-b')];''')
        lines = [slot_lines(r) for r in reports]
        if all(lines):
            want = {i for i in range(SLOTS) if lines[0].get(i) != lines[1].get(i)}
        else:
            want = set()
        # Side by side, as the test's window is wide enough for, each pair
        # of slots stands level.
        level = self.browser.script('''
            const top = (id, i) => { const el = document.querySelector(`#${id} [data-slot="${i}"]`);
                                     return el && Math.round(el.getBoundingClientRect().top); };
            const rows = [];
            for (let i = 0; i < 24; i++) rows.push([top('report', i), top('report-b', i)]);
            return rows.filter((r) => r[0] !== null && r[1] !== null && r[0] !== r[1]);''')
        if all(lines):
            self.assertEqual(level, [], 'slots side by side that do not stand level: [top, top-b]')
        # Each line fits its column or wraps inside it: nothing scrolls
        # sideways, and each slot's box holds all its text.
        overflowing = self.browser.script('''
            return Array.from(document.querySelectorAll('pre, pre .slot'))
                .filter((el) => el.scrollWidth > el.clientWidth + 1)
                .map((el) => `${el.id || 'slot ' + el.dataset.slot}: ${el.scrollWidth} > ${el.clientWidth}`);''')
        self.assertEqual(overflowing, [], 'reports or slots wider than their column')
        for report, side in zip(lines, got):
            self.assertEqual([s['slot'] for s in side], sorted(report), 'each slot in an element of its own')
            self.assertEqual({s['slot']: s['text'] for s in side}, report)
            self.assertEqual({s['slot'] for s in side if s['changed']}, want)
            self.assertEqual({s['slot'] for s in side if s['label']}, want, 'the changed slots have an ARIA label')
        return want, self.browser.text('summary')

    def test_compare_marks_the_slots_that_differ(self):
        sample = self.sample()
        slot = lambda i: sample[76 * i:76 * (i + 1)]  # noqa: E731
        with_slot = lambda i, s: sample[:76 * i] + s + sample[76 * (i + 1):]  # noqa: E731
        owner = with_slot(3, slot(3)[:72] + (5).to_bytes(4, 'big'))
        path = with_slot(5, encode_slot(b'/net/eth1/rx', 0x20001b80, 7))
        emptied = with_slot(0, bytes(76))
        filled = with_slot(12, encode_slot(b'/dev/spi0', 0x20002000, 11))
        longest = with_slot(6, encode_slot(b'/' + b'x' * 62 + b'z', 0xffffffff, 0xffffffff))
        neighbours = with_slot(7, bytes(76))[:76 * 8] + encode_slot(b'/dev/eth9', 1, 2) + sample[76 * 9:]
        rows = [
            ('an owner', sample, owner, {3}, '1 of the 24 slots differs: 3.'),
            ('a path', sample, path, {5}, '1 of the 24 slots differs: 5.'),
            ('a slot emptied and one filled', emptied, filled, {0, 12}, '2 of the 24 slots differ: 0, 12.'),
            ('the same', sample, sample, set(), 'The two reports are the same: no slot differs.'),
            ('a path of 64 characters, side by side', sample, longest, {6}, '1 of the 24 slots differs: 6.'),
            ('two slots next to each other', sample, neighbours, {7, 8}, '2 of the 24 slots differ: 7, 8.'),
        ]
        for name, a, b, want, summary in rows:
            with self.subTest(name):
                self.assertEqual(self.compared(a, b), (want, summary))
        rng = random.Random(SEED)
        for n in range(10):
            with self.subTest(seed=SEED, pair=n):
                self.compared(*random_pair(rng))

    def test_compare_with_a_file_that_gives_no_report(self):
        changed, summary = self.compared(self.sample(), self.sample()[:75], ('full.dump', 'short.dump'))
        self.assertEqual(changed, set())
        self.assertEqual(summary, 'short.dump gives no report (fewer than 76 bytes, one slot): no slot is compared.')
        self.assertEqual(self.browser.script('return document.querySelectorAll(".changed").length'), 0)
        # A short dump that does give a report: the occupied slots that it
        # does not reach differ.
        changed, summary = self.compared(self.sample(), self.sample()[:760], ('full.dump', 'ten-slots.dump'))
        self.assertEqual(changed, {10, 11, 14})

    def test_a_third_file_replaces_the_one_of_its_control(self):
        sample = self.sample()
        other = sample[:76 * 2] + bytes(76) + sample[76 * 3:]
        self.compared(sample, other)
        third = self.write('third.dump', sample[:76 * 7] + bytes(76) + sample[76 * 8:])
        for element_id, kept in (('file', 'report-b'), ('file-b', 'report')):
            with self.subTest(element_id):
                before = self.browser.text(kept)
                self.expect_as_console(third, element_id)
                self.assertEqual(self.browser.text(kept), before)
        self.assertEqual(self.browser.text('info'), 'third.dump, 1824 bytes')
        self.assertEqual(self.browser.text('info-b'), 'third.dump, 1824 bytes')
        self.assertEqual(self.browser.text('summary'), 'The two reports are the same: no slot differs.')
        # A drop replaces the first.
        self.browser.drop('dropped.dump', other)
        self.assertEqual(self.browser.text('info'), 'dropped.dump, 1824 bytes')
        self.assertEqual(self.expect_marks([self.browser.text('report'), self.browser.text('report-b')])[0], {2, 7})

    def test_save_and_copy_give_the_comparison(self):
        sample = self.sample()
        other = sample[:76 * 3] + sample[76 * 3:76 * 3 + 72] + (5).to_bytes(4, 'big') + sample[76 * 4:]
        self.compared(sample, other)
        lines = slot_lines(self.console_report(os.path.join(self.dumps, 'b.dump')))
        expected = ('dump_resources: a.dump compared with b.dump\na.dump, 1824 bytes\nb.dump, 1824 bytes\n'
                    '1 of the 24 slots differs: 3.\n\n'
                    'a.dump:\nResource 3 : (/dev/i2c0)\n  owner: 4 (lom0), mq: 0x20001b00\n'
                    'b.dump:\n' + lines[3])
        self.assertEqual(self.saved('a.dump-compared-with-b.dump.txt'), expected)
        self.expect_copied(expected)
        # A short file is named with its size and its note, so that its
        # zeros are not taken for the target's.
        self.compared(sample[:720], sample, ('short.dump', 'whole.dump'))
        saved = self.saved('short.dump-compared-with-whole.dump.txt')
        head = saved.split('\n')[:4]
        self.assertEqual(head[:2], ['dump_resources: short.dump compared with whole.dump', 'short.dump, 720 bytes'])
        self.assertEqual(head[2], self.browser.text('note'))
        self.assertIn('It ends 36 bytes into slot 9', head[2])
        self.assertEqual(head[3], 'whole.dump, 1824 bytes')

    def test_copy_outside_a_secure_context(self):
        if self.engine != 'chromium':
            self.skipTest('a host name that is not loopback is mapped to 127.0.0.1 by Chromium\'s '
                          '--host-resolver-rules only')
        tmp = tempfile.mkdtemp(prefix='page_test.insecure.')
        browser = Browser(self.engine, tmp, host_rules='MAP dumps.test 127.0.0.1')
        try:
            with static_server(self.page) as port:
                browser.open('http://dumps.test:%d/%s' % (port, os.path.basename(self.page)))
                self.assertFalse(browser.script('return window.isSecureContext'))
                path = os.path.abspath('examples/sample.dump')
                browser.choose(path)
                status = self.expect_copied(self.console_report(path), browser)
                if status == 'Copied.':
                    # Read back where the clipboard API is: a page from disk.
                    browser.open(self.url)
                    self.assertEqual(browser.engine.clipboard(), self.console_report(path))
                self.check_quiet(browser)
        finally:
            browser.quit()
            shutil.rmtree(tmp)


class static_server:
    """A static web server on loopback for the page's directory; gives its port."""

    def __init__(self, page):
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

        handler = functools.partial(Quiet, directory=os.path.dirname(os.path.abspath(page)))
        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)

    def __enter__(self):
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self.server.server_port

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


def with_page(engine, page, work, dark=False):
    """Runs work(browser) on the page, opened from disk."""
    tmp = tempfile.mkdtemp(prefix='page.')
    browser = Browser(engine, tmp, dark)
    try:
        browser.open('file://' + os.path.abspath(page))
        return work(browser)
    finally:
        browser.quit()
        shutil.rmtree(tmp)


def main():
    args = sys.argv[1:]
    engines = []
    while '--engine' in args:
        at = args.index('--engine')
        engines.append(args[at + 1])
        del args[at:at + 2]
    unknown = [e for e in engines if e not in ENGINES]
    if unknown:
        sys.exit('page_test.py: no engine %s; the engines are %s' % (', '.join(unknown), ', '.join(ENGINES)))
    engines = engines or list(ENGINES)
    why = missing(engines)
    if why:
        sys.exit('page_test.py: ' + '; '.join(why))
    mode, rest = args[0] if args else '', args[1:]
    if mode == '--check' and not rest:
        return
    if mode == '--report' and len(rest) in (2, 3):
        def report(browser):
            text = browser.choose(rest[1])
            return text if len(rest) == 2 else browser.choose(rest[2], 'file-b')
        sys.stdout.buffer.write(with_page(engines[0], rest[0], report).encode('latin-1'))
        return
    if mode == '--time' and len(rest) >= 2:
        def timed(browser):
            # Each file alone, then the files in pairs, one in each control.
            for dump in rest[1:]:
                browser.choose(dump)
            for a, b in zip(rest[1::2], rest[2::2]):
                browser.choose(a)
                browser.choose(b, 'file-b')
            return browser.times(), browser.times('compare')
        for engine in engines:
            singles, pairs = with_page(engine, rest[0], timed)
            for ms in singles:
                print('%s report %.3f' % (engine, ms))
            for ms in pairs:
                print('%s compare %.3f' % (engine, ms))
        return
    if mode == '--screenshot' and len(rest) >= 2:
        def shoot(browser):
            browser.choose('examples/sample.dump')
            if '--compare' in rest:
                browser.choose(rest[rest.index('--compare') + 1], 'file-b')
            browser.wait_painted()
            browser.engine.screenshot(rest[1])
        with_page(engines[0], rest[0], shoot, '--dark' in rest[2:])
        return
    if len(args) < 3 or mode.startswith('--'):
        sys.exit(__doc__)
    Page.page, Page.tool, Page.suite = args[:3]
    suite = unittest.TestSuite()
    for engine in engines:
        case = type('Page_' + engine, (Page,), {'engine': engine})
        suite.addTests(unittest.defaultTestLoader.loadTestsFromTestCase(case))
    runner = unittest.TextTestRunner(verbosity=2)
    sys.exit(0 if runner.run(suite).wasSuccessful() else 1)


if __name__ == '__main__':
    main()
