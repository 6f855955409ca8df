"""The browser engines that tests/page_test.py drives, one small adapter
each, and a facade over them for the page: choose a file on one side of
it, wait for its report, read what it shows.

    Chromium (Blink), headless, through chromedriver;
    WebKitGTK's MiniBrowser (WebKit, Safari's engine), under a private X
        server, through WebKitWebDriver;
    Firefox ESR (Gecko), headless, through the WebDriver BiDi protocol that
        it speaks itself.

Each engine's Debian packages are its group in .ci/packages.
"""

import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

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

# Every engine's window, in CSS pixels: wide enough for two reports side
# by side.
WINDOW = (1280, 1100)

# The keys that a test presses, as WebDriver names them; a key that Shift
# is held for is "Shift+KEY".
KEYS = {'ArrowLeft': '\ue012', 'ArrowRight': '\ue014', 'Shift': '\ue008'}


def chord(key):
    """The WebDriver keys of a key of KEYS, or of Shift+KEY, in the order
    they go down."""
    return [KEYS[k] for k in key.split('+')]

# Every wait on the page is bounded by this, in seconds: long enough for a
# busy, small machine, as a wait is for the thing checked, never for a time.
PATIENCE = 60


def first_of(*paths):
    return next((p for p in paths if os.access(p, os.X_OK)), paths[0])


def packages(group):
    """The Debian packages of a group of .ci/packages, as the harness reads them."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'scripts', 'packages')
    return ' '.join(subprocess.run([script, group], stdout=subprocess.PIPE, check=True, text=True).stdout.split())


class Side:
    """One side of the page: the first dump's, or the one to compare with.
    The page names the elements of each by one suffix."""

    def __init__(self, suffix):
        self.file, self.report, self.info, self.note = (name + suffix for name in ('file', 'report', 'info', 'note'))


FIRST, SECOND = Side(''), Side('-b')

# # Each engine is a small adapter: open a URL, choose a file in an input,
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
    name = None
    # Where the engine has no log of requests, requests() gives None.
    logs_requests = True
    reads_clipboard = False
    # Why its driver cannot give a folder to a file input, where it cannot.
    no_folders = None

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


class Selenium(Engine):
    """An engine that Selenium drives through its WebDriver: what they do
    alike, with the driver in self.driver. needs() names the programs that
    it runs."""

    @classmethod
    def missing(cls):
        if webdriver is None:
            return 'selenium is not installed for ' + sys.executable
        for path in cls.needs():
            if not os.access(path, os.X_OK):
                return path + ' not found'
        return None

    def script(self, body, *args):
        return self.driver.execute_script(body, *args)

    def choose(self, element_id, paths):
        field = self.driver.find_element(By.ID, element_id)
        self.driver.execute_script('arguments[0].value = ""', field)
        field.send_keys('\n'.join(os.path.abspath(p) for p in paths))

    def click(self, element_id):
        self.driver.find_element(By.ID, element_id).click()

    def press(self, key):
        """Presses a key of KEYS, or Shift+KEY, where the focus is."""
        actions = ActionChains(self.driver)
        for down in chord(key):
            actions.key_down(down)
        for down in reversed(chord(key)):
            actions.key_up(down)
        actions.perform()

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


class Chromium(Selenium):
    name = 'chromium'
    reads_clipboard = True
    binary = os.environ.get('CHROMIUM', '/usr/bin/chromium')
    driver_binary = os.environ.get('CHROMEDRIVER', '/usr/bin/chromedriver')

    def drop_folder(self, path):
        """Drops the folder at path on the page, as a user drags one there."""
        data = {'items': [], 'files': [os.path.abspath(path)], 'dragOperationsMask': 1}
        for kind in ('dragEnter', 'dragOver', 'drop'):
            self.driver.execute_cdp_cmd('Input.dispatchDragEvent', {'type': kind, 'x': 100, 'y': 100, 'data': data})

    @classmethod
    def needs(cls):
        return cls.binary, cls.driver_binary

    def __init__(self, tmp, dark=False, host_rules=None):
        super().__init__(tmp, dark)
        options = webdriver.ChromeOptions()
        options.binary_location = self.binary
        # Without the network flags Chromium calls home at every start, which
        # this test would count as the page's requests.
        for arg in ('--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                    '--disable-component-update', '--disable-sync', '--disable-default-apps',
                    '--window-size=%d,%d' % WINDOW, '--user-data-dir=' + os.path.join(tmp, 'profile')):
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

    def clipboard(self):
        return self.driver.execute_async_script(
            'navigator.clipboard.readText().then(arguments[0], (e) => arguments[0]("error: " + e))')


class XServer:
    """A private X server (Xvfb) for an engine that has no headless mode."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-nolisten', 'tcp', '-screen', '0',
                                         '%dx%dx24' % WINDOW], pass_fds=(write,), stdin=subprocess.DEVNULL,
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


class WebKit(Selenium):
    """WebKitGTK's MiniBrowser through WebKitWebDriver. It has no log of the
    page's requests nor of its console, and gives no access to its
    clipboard: the page's errors and the CSP's refusals are collected by a
    script in the page (WATCH), and a request shows as such a refusal."""
    name = 'webkit'
    logs_requests = False
    no_folders = 'WebKitWebDriver gives a folder to a file input as one empty file, not the files in it'
    driver_binary = os.environ.get('WEBKITWEBDRIVER', '/usr/bin/WebKitWebDriver')
    binary = os.environ.get('MINIBROWSER', first_of(
        '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser', '/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1/MiniBrowser'))

    @classmethod
    def needs(cls):
        return cls.binary, cls.driver_binary, shutil.which('Xvfb') or 'Xvfb'

    def __init__(self, tmp, dark=False):
        super().__init__(tmp, dark)
        self.x = XServer()
        os.environ['DISPLAY'] = self.x.display
        # The MiniBrowser follows GTK's theme for prefers-color-scheme.
        os.environ['GTK_THEME'] = 'Adwaita:dark' if dark else 'Adwaita'
        # WebKit sandboxes its web processes with bubblewrap, in user
        # namespaces, which a kernel gives no process in a chroot (as in
        # .ci/fresh-machine): only there does this test run it without.
        if subprocess.run(['unshare', '--user', '--map-root-user', 'true'], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode != 0:
            os.environ['WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS'] = '1'
        try:
            options = webdriver.WebKitGTKOptions()
            options.binary_location = self.binary
            options.add_argument('--automation')
            self.driver = webdriver.WebKitGTK(executable_path=self.driver_binary, options=options)
            self.driver.set_window_size(*WINDOW)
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
    binary = os.environ.get('FIREFOX', '/usr/bin/firefox-esr')
    no_folders = 'BiDi\'s input.setFiles refuses a folder ("File error: Is directory")'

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
            self.call('browsingContext.setViewport', context=self.context, viewport={'width': WINDOW[0], 'height': WINDOW[1]})
        except Exception:
            self.quit()
            raise

    def wait_listening(self):
        deadline = time.monotonic() + PATIENCE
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

    def choose(self, element_id, paths):
        # Cleared first: the same path again would be no change.
        self.script('document.getElementById(arguments[0]).value = ""', element_id)
        self.call('input.setFiles', context=self.context, element=self.element(element_id),
                  files=[os.path.abspath(p) for p in paths])

    def press(self, key):
        keys = chord(key)
        self.call('input.performActions', context=self.context, actions=[{
            'type': 'key', 'id': 'keyboard', 'actions': [{'type': 'keyDown', 'value': k} for k in keys]
            + [{'type': 'keyUp', 'value': k} for k in reversed(keys)]}])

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
            why.append('%s: %s; it needs the Debian packages %s' % (name, lack, packages(name)))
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
        that value; fails after PATIENCE seconds, naming what it waited for."""
        deadline = time.monotonic() + PATIENCE
        while True:
            got = self.script(body, *args)
            if got:
                return got
            if time.monotonic() > deadline:
                raise AssertionError('%s: not after %d s; status: %r' % (what, PATIENCE, self.text('status')))
            time.sleep(0.005)

    def wait_report(self):
        """Waits until the page has handled one more file."""
        self.runs += 1
        self.wait_for('return document.body.dataset.runs === arguments[0]', 'a report', str(self.runs))

    def wait_painted(self):
        """Waits until the page has been laid out and painted as it is now:
        two animation frames."""
        self.script('return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))')

    def choose(self, path, side=FIRST):
        """Picks the file at path in the side's input, as a user does, and
        returns the report shown for it."""
        self.engine.choose(side.file, [path])
        self.wait_report()
        return self.text(side.report)

    def choose_recording(self, paths):
        """Picks the files at paths at once, in that order, in the first
        input, and returns the History's lines."""
        self.engine.choose(FIRST.file, paths)
        self.wait_report()
        return self.script('return Array.from(document.querySelectorAll("#history button"), (b) => b.textContent)')

    def wait_step(self, at):
        """Waits until the recording shows its file at (from 0)."""
        self.wait_for('return document.body.dataset.step === arguments[0]', 'step %d' % at, str(at))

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


def with_page(engine, page, work, dark=False):
    """Runs work(browser) on the page, opened from disk, in a scratch
    directory of its own."""
    tmp = tempfile.mkdtemp(prefix='page.')
    browser = Browser(engine, tmp, dark)
    try:
        browser.open('file://' + os.path.abspath(page))
        return work(browser)
    finally:
        browser.quit()
        shutil.rmtree(tmp)
