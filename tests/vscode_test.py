#!/usr/bin/python3
"""The VS Code extension in a real VS Code against a real debug adapter.

    tests/vscode_test.py TOOLS VSIX [--gdb-root ROOT] [--shots DIR]
                         [--bench N --bench-out FILE [--soak S [--soak-limit L]]]

TOOLS is where `scripts/npm-tools --server` installed node, the VS Code
server (from code-server's package), Eclipse CDT's debug adapter and
mocha; VSIX the extension to test; ROOT a Debian 13 root with gdb 16 and
gdb-multiarch (scripts/debian-root), without which gdb's own DAP is not
tried. The test builds the console tool, tests/target_memory.cpp and the
board's firmware (tests/board), starts two boards under qemu and the
simulated Cortex-M3 probe (tests/probe) behind OpenOCD, installs
VSIX in a VS Code server of its own, on 127.0.0.1 behind a connection
token, with its own HOME, XDG directories and TMPDIR, and opens it in
headless Chromium with VS Code's test runner asked, in the URL's payload,
to run tests/vscode/index.js in the extension host: the checks of
tests/vscode/suite.js, as mocha's rows. It prints each with its result,
and takes the suite's end and its status from the test runner.

The checks debug target_memory through lldb-dap (lldb-dap-22, or
$LLDB_DAP), then, with the same checks, through each adapter of
tests/vscode/adapters.js, on the host and on the boards, and check the
view at each stop against the console tool's report; they ask for
screenshots of the view in the light and the dark theme, which go to DIR
as vscode-light.png and vscode-dark.png (default: not kept): its side bar,
which the driver widens. No error of the extension's may be reported by
the extension host, as the browser's console has them: the suite's own
canary must be, or the check sees nothing. With --bench, the benchmark (tests/vscode/bench.js) times N stops
instead and writes the times, in ms, to FILE, a tab-separated line a stop;
with --soak, then the live reads over S seconds, the History held to L
reports when given, and the save of a recording of 4,000 reports.

Needs: the packages of the groups vscode and build in .ci/packages.
"""

import argparse
import glob
import json
import os
import re
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse
import zipfile

import PIL.Image

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from boards import boards, probe, probe_missing, stop_boards  # noqa: E402
from browsers import PATIENCE, Chromium, packages  # noqa: E402
from dumps import encode_slot, history_lines, recording, recording_names, slot_lines  # noqa: E402
from reporting import lines  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.common.exceptions import NoSuchElementException  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
say, _, fail = lines('vscode-test')
# The whole suite, a debug session at a time, on a busy, small machine.
SUITE_PATIENCE = 600


def build(scratch):
    """The console tool, the program whose table the suite reads, and the
    one whose slots the gdb command's watch watches."""
    tool = os.path.join(scratch, 'dump_resources')
    target = os.path.join(scratch, 'target_memory')
    writers = os.path.join(scratch, 'slot_writers')
    compiler = os.environ.get('CXX', 'c++')
    subprocess.run([compiler, '-std=c++17', '-O2', '-o', tool, os.path.join(TOP, 'sw/tools/conv/dump_resources.cpp')],
                   check=True)
    for program, source in ((target, 'target_memory.cpp'), (writers, 'slot_writers.cpp')):
        subprocess.run([compiler, '-std=c++17', '-g', '-O0', '-o', program, os.path.join(HERE, source)], check=True)
    return tool, target, writers


def dumps(scratch):
    """The stops' dumps: the tests' recording of five stops (tests/dumps.py),
    with the slots that changed at each; a FIFO, which the target blocks on
    until the suite writes a table into it, and another, from which the
    target running takes the tables that it writes; and a dump whose path
    spells HTML."""
    paths = []
    stops = recording()
    for name, (dump, _) in zip(recording_names(len(stops)), stops):
        paths.append(os.path.join(scratch, name))
        with open(paths[-1], 'wb') as f:
            f.write(dump)
    fifo = os.path.join(scratch, 'running.fifo')
    os.mkfifo(fifo)
    os.mkfifo(os.path.join(scratch, 'live.fifo'))
    html = os.path.join(scratch, 'html.dump')
    with open(html, 'wb') as f:
        f.write(encode_slot(b'<img src=x onerror="alert(1)"><b>bold</b>', 0x20001000, 3) + bytes(76 * 23))
    return paths, [changed for _, changed in stops], fifo, html


def vsix_files():
    """What the .vsix must hold: vsce's two files, the manifest, and the
    files that the manifest lists, as vsce names them."""
    with open(os.path.join(TOP, 'vscode', 'package.json.in')) as f:
        listed = json.load(f)['files']
    names = {'[Content_Types].xml', 'extension.vsixmanifest', 'extension/package.json'}
    renamed = {'LICENSE': 'LICENSE.txt', 'README.md': 'readme.md'}
    for entry in listed:
        if entry.endswith('/*'):
            names |= {'extension/%s%s' % (entry[:-1], n) for n in os.listdir(os.path.join(TOP, 'vscode', entry[:-2]))}
        else:
            names.add('extension/' + renamed.get(entry, entry))
    return names


def check_vsix(vsix):
    """The files, the name and the version of the extension; returns the
    version."""
    with zipfile.ZipFile(vsix) as z:
        names = set(z.namelist())
        manifest = json.loads(z.read('extension/package.json'))
    want_names = vsix_files()
    if names != want_names:
        fail('%s holds %s, not %s' % (vsix, sorted(names), sorted(want_names)))
    want = 'dump-resources-%s.vsix' % manifest['version']
    if (manifest['publisher'], manifest['name']) != ('dump-resources', 'dump-resources') or \
            os.path.basename(vsix) != want:
        fail('%s is %s.%s %s' % (vsix, manifest['publisher'], manifest['name'], manifest['version']))
    say('ok: %s holds the extension dump-resources.dump-resources %s and no other file'
        % (os.path.basename(vsix), manifest['version']))
    return manifest['version']


# What the view's own document shows, read inside its webview.
VIEW_STATE = '''
    const pre = document.getElementById('report');
    const style = getComputedStyle(pre);
    return {
        text: pre.textContent,
        marked: Array.from(pre.querySelectorAll('.slot.changed'), (el) => Number(el.dataset.slot)),
        // Inside the report, any element but a slot's own and its lines'
        // is one that a path spelling HTML made.
        elements: pre.querySelectorAll('*:not(span.slot):not(span.slot > span.line), span.line *').length,
        // The report's lines that wrap, and of those the ones whose next
        // line box does not start right of the first, under its slot.
        ...(() => {
            let wrapped = 0, flush = 0;
            for (const line of pre.querySelectorAll('span.line')) {
                const range = document.createRange();
                range.selectNodeContents(line);
                const boxes = Array.from(range.getClientRects()).filter((r) => r.width > 0);
                const tops = new Set(boxes.map((r) => Math.round(r.top)));
                if (tops.size < 2)
                    continue;
                wrapped++;
                const first = Math.min(...boxes.map((r) => Math.round(r.top)));
                const left = (top) => Math.min(...boxes.filter((r) => Math.round(r.top) === top).map((r) => r.left));
                if ([...tops].some((top) => top !== first && left(top) <= left(first) + 1))
                    flush++;
            }
            return { wrapped, flush };
        })(),
        line: document.getElementById('line').textContent,
        status: document.getElementById('status').textContent,
        session: document.getElementById('session').textContent,
        dimmed: Number(style.opacity) < 1,
        shown: pre.getClientRects().length > 0,
        sideways: Array.from(document.querySelectorAll('pre, pre .slot, #history button'))
            .filter((el) => el.scrollWidth > el.clientWidth + 1).length,
        history: Array.from(document.querySelectorAll('#history button'), (b) => b.textContent),
        current: Array.from(document.querySelectorAll('#history button')).findIndex((b) => b.getAttribute('aria-current')),
        // The contrast of the bar that marks the entry shown against the
        // side bar's background, as WCAG reckons it.
        markContrast: (() => {
            const at = document.querySelector('#history [aria-current="true"]');
            const rgb = (text) => (text.match(/rgba?\(([^)]*)\)/) || [null, ''])[1].split(',').slice(0, 3).map(Number);
            const probe = document.createElement('div');
            probe.style.color = getComputedStyle(document.documentElement).getPropertyValue('--vscode-sideBar-background');
            document.body.append(probe);
            const back = rgb(getComputedStyle(probe).color);
            probe.remove();
            const bar = at ? rgb(getComputedStyle(at).boxShadow) : [];
            if (back.length < 3 || bar.length < 3)
                return 0;
            const lum = (c) => c.map((v) => v / 255).map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4))
                .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
            const [a, b] = [lum(bar), lum(back)].sort((x, y) => y - x);
            return (a + 0.05) / (b + 0.05);
        })(),
        // The entry shown lies inside the History's visible part.
        currentInView: (() => {
            const list = document.getElementById('history').getBoundingClientRect();
            const at = document.querySelector('#history [aria-current="true"]');
            const box = at && at.getBoundingClientRect();
            return Boolean(box) && box.top >= list.top - 1 && box.bottom <= list.bottom + 1;
        })(),
        slotHistory: document.getElementById('slot-history').textContent,
        slot: document.getElementById('slot').value,
        // The view's height, and whether the line above the report and the
        // report's first changed slot are in sight, this one below that
        // line, which stays above the report as it scrolls.
        height: window.innerHeight,
        lineInSight: (() => {
            const box = document.getElementById('line').getBoundingClientRect();
            return box.height > 0 && box.top >= 0 && box.bottom <= window.innerHeight;
        })(),
        firstChangeInSight: (() => {
            const slot = pre.querySelector('.slot.changed');
            const head = document.getElementById('line').getBoundingClientRect();
            const box = slot && slot.getBoundingClientRect();
            return Boolean(box) && box.top >= head.bottom - 1 && box.top + 10 <= window.innerHeight;
        })(),
    };'''


# The height of the view in the side bar beside VS Code's own debug views,
# at the default layout, in pixels.
SHORT_VIEW = 130


def in_view(driver, work, height=None):
    """Runs work(driver) inside the Resource table view's webview: its
    document is the inner frame of the webview's frame. With height, the
    webview's frame is first set that high, or back to VS Code's own with
    an empty one."""
    deadline = time.monotonic() + PATIENCE
    while True:
        driver.switch_to.default_content()
        for outer in driver.find_elements(By.CSS_SELECTOR, 'iframe.webview'):
            try:
                driver.switch_to.frame(outer)
                driver.switch_to.frame(driver.find_element(By.ID, 'active-frame'))
                if driver.find_elements(By.ID, 'report'):
                    if height is not None:
                        driver.switch_to.default_content()
                        driver.execute_script('arguments[0].style.setProperty("height", arguments[1],'
                                              ' arguments[1] && "important")', outer, height)
                        driver.switch_to.frame(outer)
                        driver.switch_to.frame(driver.find_element(By.ID, 'active-frame'))
                    try:
                        return work(driver)
                    finally:
                        driver.switch_to.default_content()
            except NoSuchElementException:  # a frame that is not the view's, or not yet loaded
                pass
            driver.switch_to.default_content()
        if time.monotonic() > deadline:
            fail('no Resource table view to read')
        time.sleep(0.2)


def wait_view(driver, script, arg):
    deadline = time.monotonic() + PATIENCE
    while not driver.execute_script(script, arg):
        if time.monotonic() > deadline:
            fail('the view did not show %r' % arg)
        time.sleep(0.05)


def read_view(driver, request):
    """What the view's own document shows, for the suite's request "view",
    after "view-click-I" has chosen the history's line I, "view-slot-S"
    slot S's history, or "view-step-HOW" a step through the history with
    its Previous or Next button or the ArrowLeft or ArrowRight key; after
    "view-short" has made it SHORT_VIEW high, or "view-tall" VS Code's own
    height again."""
    parts = request.split('-')
    height = {'short': '%dpx' % SHORT_VIEW, 'tall': ''}.get(parts[1]) if parts[1:] else None

    def work(d):
        if parts[1:2] == ['short']:
            wait_view(d, 'return window.innerHeight === arguments[0]', SHORT_VIEW)
        current = 'return Array.from(document.querySelectorAll("#history button"))' \
            '.findIndex((b) => b.getAttribute("aria-current"))'
        if parts[1:2] == ['step']:
            before = d.execute_script(current)
            if parts[2] in ('previous', 'next'):
                d.find_element(By.ID, parts[2]).click()
            else:
                d.execute_script('document.getElementById("history").focus()')
                ActionChains(d).send_keys({'ArrowLeft': Keys.ARROW_LEFT, 'ArrowRight': Keys.ARROW_RIGHT}[parts[2]]).perform()
            wait_view(d, current + ' !== arguments[0]', before)
        elif parts[1:2] == ['click']:
            d.find_elements(By.CSS_SELECTOR, '#history button')[int(parts[2])].click()
            wait_view(d, 'return document.querySelectorAll("#history button")[arguments[0]]'
                      '.getAttribute("aria-current") === "true"', int(parts[2]))
        elif parts[1:2] == ['slot']:
            d.execute_script('const s = document.getElementById("slot"); s.value = arguments[0];'
                             's.dispatchEvent(new Event("change"));', parts[2])
            wait_view(d, 'return document.getElementById("slot-history").textContent !== ""', '')
        return d.execute_script(VIEW_STATE)
    return in_view(driver, work, height)


def commonest_share(path):
    """The share of a picture's pixels that its commonest colour takes: 1
    for a picture of one colour, a blank one."""
    with PIL.Image.open(path) as picture:
        pixels = picture.convert('RGB')
        count, _ = max(pixels.getcolors(pixels.width * pixels.height))
        return count / (pixels.width * pixels.height)


def widen_side_bar(driver):
    """Drags the side bar's edge to the right, so that the report's lines
    fit in it."""
    sash = driver.execute_script('''
        const right = document.querySelector('.part.sidebar').getBoundingClientRect().right;
        return [...document.querySelectorAll('.monaco-sash.vertical')].find((el) =>
            Math.abs(el.getBoundingClientRect().left + el.getBoundingClientRect().width / 2 - right) < 4);''')
    if sash is None:
        fail("no edge of the side bar to drag")
    ActionChains(driver).drag_and_drop_by_offset(sash, 300, 0).move_by_offset(200, 0).perform()


def tools_found(args):
    """The programs that the test runs, each checked for: node, the VS Code
    server, CDT's adapter, mocha, lldb-dap and, with --gdb-root, gdb 16."""
    tools = os.path.abspath(args.tools)
    found = {'node': os.path.join(tools, 'bin', 'node'),
             'server': os.path.join(tools, 'server/node_modules/code-server/lib/vscode/out/server-main.js'),
             'cdt': os.path.join(tools, 'adapters/node_modules/cdt-gdb-adapter'),
             'mocha': os.path.join(tools, 'mocha/node_modules/mocha'),
             'gdbRoot': args.gdb_root and os.path.abspath(args.gdb_root),
             'lldbDap': os.environ.get('LLDB_DAP') or shutil.which('lldb-dap-22')}
    for what, path in (('node (scripts/npm-tools)', found['node']),
                       ('the VS Code server (scripts/npm-tools --server)', found['server']),
                       ("Eclipse CDT's adapter (scripts/npm-tools --server)", found['cdt']),
                       ('mocha (scripts/npm-tools --server)', found['mocha']),
                       ('the extension', args.vsix)) + \
            ((('gdb 16 in the Debian 13 root', os.path.join(found['gdbRoot'], 'usr/bin/gdb-multiarch')),)
             if found['gdbRoot'] else ()):
        if not os.path.exists(path):
            fail('%s not found: %s' % (what, path))
    if not found['lldbDap']:
        fail('lldb-dap-22 not found (apt-get install %s)' % packages('vscode'))
    if probe_missing():
        fail('%s not found, for the simulated probe (apt-get install %s)' % (probe_missing(), packages('vscode')))
    missing = Chromium.missing()
    if missing:
        fail('%s (apt-get install %s)' % (missing, packages('vscode')))
    return found


def fixtures(scratch, found, started):
    """Everything that the suite reads, built or written in scratch, and
    the boards and the probe, started (their pids go to started): the setup
    that tests/vscode/session.js describes, without the driver's own
    entries."""
    tool, target, writers = build(scratch)
    firmware, sockets, board_dumps = boards(scratch, found['node'], started)
    dump_files, changes, fifo, html = dumps(scratch)
    simulated = probe(scratch, dump_files[0], started)
    reports = []
    for i, dump in enumerate(dump_files + [html] + board_dumps):
        reports.append(os.path.join(scratch, 'report%d.txt' % i))
        with open(reports[-1], 'wb') as f:
            subprocess.run([tool, dump], stdout=f, check=True)
    slots = []
    for report in reports:
        with open(report, encoding='latin-1') as f:
            lines = slot_lines(f.read())
        slots.append([lines[i] for i in range(len(lines))])
    return dict(found, firmware=firmware, boards=sockets, target=target, dumps=dump_files, changes=changes,
                slotWriters=writers, gdbScript=os.path.join(TOP, 'gdb', 'dump-resources.py'), tool=tool,
                fifo=fifo, liveFifo=os.path.join(scratch, 'live.fifo'), probe=simulated, html=html,
                reports=reports[:-len(board_dumps)], boardReports=reports[-len(board_dumps):],
                reportSlots=slots,
                historyLines=history_lines(['Report %d' % (n + 1) for n in range(len(changes))], changes))


def server_world(scratch):
    """The server's environment: its own home, XDG directories and
    temporary directory, none of the user's."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(('XDG_', 'VSCODE_', 'ELECTRON_'))}
    for name, sub in (('HOME', 'home'), ('XDG_CONFIG_HOME', 'home/.config'), ('XDG_DATA_HOME', 'home/.local/share'),
                      ('XDG_CACHE_HOME', 'home/.cache'), ('XDG_RUNTIME_DIR', 'run'), ('TMPDIR', 'tmp')):
        env[name] = os.path.join(scratch, sub)
        os.makedirs(env[name], mode=0o700, exist_ok=True)
    env['DUMP_RESOURCES_VSCODE_SETUP'] = os.path.join(scratch, 'setup.json')
    return env


def install(found, vsix, version, common, env, data):
    """The extension installed in the server, as the manual says, and the
    user's settings: no welcome page, no workspace trust prompt, no
    telemetry, and the debug toolbar in the side bar's title, not over the
    view."""
    node, server_main = found['node'], found['server']

    # The server's command line; what it says on standard error (that it
    # logs without its native logger, which npm-tools does not build) is
    # shown when it fails.
    def server_command(*args):
        done = subprocess.run([node, server_main, *args] + common, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            fail('%s gave status %d:\n%s' % (' '.join(args), done.returncode, done.stderr))
        return done.stdout
    server_command('--install-extension', vsix)
    # The manual's way to see the version installed.
    listed = server_command('--list-extensions', '--show-versions').split()
    want = 'dump-resources.dump-resources@' + version
    if want not in listed:
        fail('--list-extensions --show-versions gives %s, not %s' % (listed, want))
    say('ok: installed, and listed as ' + want)
    user = os.path.join(data, 'data/User')
    os.makedirs(user, exist_ok=True)
    with open(os.path.join(user, 'settings.json'), 'w') as f:
        json.dump({'workbench.startupEditor': 'none', 'security.workspace.trust.enabled': False,
                   'telemetry.telemetryLevel': 'off', 'update.mode': 'none',
                   'extensions.autoCheckUpdates': False, 'extensions.autoUpdate': False,
                   'debug.toolBarLocation': 'docked'}, f)


def start_server(scratch, found, common, env):
    """The VS Code server on 127.0.0.1, on a port of its choosing, behind a
    connection token; returns it, its log, its address and the token."""
    token = secrets.token_hex(16)
    token_file = os.path.join(scratch, 'token')
    with open(token_file, 'w') as f:
        f.write(token)
    os.chmod(token_file, 0o600)
    log = open(os.path.join(scratch, 'server.log'), 'w+')
    server = subprocess.Popen([found['node'], found['server'], '--host', '127.0.0.1', '--port', '0',
                               '--connection-token-file', token_file, '--enable-smoke-test-driver',
                               '--disable-telemetry', '--disable-workspace-trust'] + common,
                              env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                              start_new_session=True)
    deadline = time.monotonic() + PATIENCE
    while True:
        log.seek(0)
        m = re.search(r'listening on (\d+)', log.read())
        if m:
            return server, log, '127.0.0.1:%s' % m.group(1), token
        if server.poll() is not None or time.monotonic() > deadline:
            log.seek(0)
            fail('the VS Code server did not start:\n' + log.read())
        time.sleep(0.1)


# Set in the workbench's page before its own scripts: VS Code's test
# runner, when the suite's run() ends, calls this with the extension
# host's exit status, 0 when it passed.
TEST_RUNNER_EXIT = 'window.codeAutomationExit = (status) => { window.dumpResourcesTestsExited = status; };'


def open_workbench(scratch, authority, token):
    """Headless Chromium on the workbench, with VS Code's test runner asked,
    in the URL's payload, to run tests/vscode/index.js in the extension host
    beside this folder's debug adapters."""
    remote = lambda path: 'vscode-remote://%s%s' % (authority, path)  # noqa: E731
    workspace = os.path.join(scratch, 'workspace')
    os.makedirs(workspace)
    payload = [['extensionDevelopmentPath', remote(os.path.join(HERE, 'vscode'))],
               ['extensionTestsPath', remote(os.path.join(HERE, 'vscode', 'index.js'))],
               ['skipWelcome', 'true']]
    url = 'http://%s/?%s' % (authority, urllib.parse.urlencode(
        {'tkn': token, 'folder': workspace, 'payload': json.dumps(payload)}))
    browser = Chromium(os.path.join(scratch, 'browser'))
    browser.driver.set_window_size(1100, 1000)
    browser.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': TEST_RUNNER_EXIT})
    browser.driver.get(url)
    return browser


def serve(driver, asks, server, shots, said, longer=0):
    """Answers the suite's asks (session.js) until VS Code's test runner
    says that the suite has ended; returns the status it gave. A
    screenshot goes to shots, when given, as vscode-NAME.png. What the
    browser's console says meanwhile goes to said. A benchmark that runs
    for long takes that many seconds longer."""
    answered = set()
    widened = False
    deadline = time.monotonic() + SUITE_PATIENCE + longer
    while True:
        driver.switch_to.default_content()
        said += driver.get_log('browser')
        status = driver.execute_script('return window.dumpResourcesTestsExited')
        if status is not None:
            said += driver.get_log('browser')
            return status
        for ask in sorted(glob.glob(os.path.join(asks, '*.ask'))):
            name = os.path.basename(ask)[:-len('.ask')]
            if name in answered:
                continue
            answered.add(name)
            request = name.split('-', 1)[1]
            if request.startswith('view'):
                answer = read_view(driver, request)
            else:
                if not widened:
                    widen_side_bar(driver)
                    widened = True
                # Its theme's repaint is not an event the page tells of.
                time.sleep(1)
                png = os.path.join(asks, name + '.png')
                taken = driver.find_element(By.CSS_SELECTOR, '.part.sidebar').screenshot(png)
                if shots:
                    os.makedirs(shots, exist_ok=True)
                    shutil.copy(png, os.path.join(shots, 'vscode-%s.png' % request[len('screenshot-'):]))
                answer = {'taken': bool(taken) and os.path.exists(png),
                          'commonest': commonest_share(png) if os.path.exists(png) else 1}
            with open(os.path.join(asks, name + '.part'), 'w') as f:
                json.dump(answer, f)
            os.replace(os.path.join(asks, name + '.part'), os.path.join(asks, name + '.json'))
        if server.poll() is not None:
            fail('the VS Code server ended (%s) in the suite' % server.returncode)
        if time.monotonic() > deadline:
            fail('the suite did not end in %d s' % (SUITE_PATIENCE + longer))
        time.sleep(0.2)


def print_results(results):
    """mocha's report, a line a check: "ok", "FAILED" with why, or
    "skipped"; returns how many failed, or None when mocha wrote no
    report (the suite did not load, say)."""
    if not os.path.exists(results):
        return None
    with open(results) as f:
        report = json.load(f)
    skipped = {test['fullTitle'] for test in report['pending']}
    failed = {test['fullTitle']: test['err'].get('message') or '' for test in report['failures']}
    titles = [test['fullTitle'] for test in report['tests']]
    # A hook that failed is a failure but no test.
    titles += [title for title in failed if title not in titles]
    for title in titles:
        if title in failed:
            print('FAILED: %s\n  %s' % (title, failed[title].replace('\n', '\n  ')))
        else:
            print(('skipped: ' if title in skipped else 'ok: ') + title)
    stats = report['stats']
    print('%d passed, %d failed, %d skipped' % (stats['passes'], stats['failures'], stats['pending']), flush=True)
    return stats['failures']


# The error that tests/vscode/index.js leaves unhandled (setup.canary), as
# the extension's would be.
CANARY = "dump-resources: the checks' canary, an unhandled rejection"


def exthost_errors(said):
    """The errors that the extension host reported to the workbench, as
    the browser's console has them, that name the extension, but the
    suite's canary; fails when the canary is not among them, as a check
    that sees no error at all cannot fail."""
    errors = [entry['message'] for entry in said if entry.get('level') == 'SEVERE' and 'dump-resources' in entry['message']]
    if not any(CANARY in error for error in errors):
        fail("the extension host's errors are not in the browser's console: its canary is not, of %d messages"
             % len(said))
    return [error for error in errors if CANARY not in error]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('tools')
    parser.add_argument('vsix')
    parser.add_argument('--gdb-root')
    parser.add_argument('--shots')
    parser.add_argument('--bench', type=int, default=0)
    parser.add_argument('--bench-out')
    parser.add_argument('--soak', type=int, default=0)
    parser.add_argument('--soak-limit', type=int, default=0)
    args = parser.parse_args()
    if args.bench and not args.bench_out:
        fail('--bench needs --bench-out')
    vsix = os.path.abspath(args.vsix)
    found = tools_found(args)
    version = check_vsix(vsix)

    scratch = tempfile.mkdtemp(prefix='vscode-test.')
    server = browser = None
    started = []
    try:
        setup = fixtures(scratch, found, started)
        setup.update(asks=os.path.join(scratch, 'asks'), results=os.path.join(scratch, 'results.json'), canary=CANARY,
                     scratch=scratch, bench=args.bench, bench_out=args.bench_out and os.path.abspath(args.bench_out),
                     soak=args.soak, soakLimit=args.soak_limit)
        os.makedirs(setup['asks'])
        with open(os.path.join(scratch, 'setup.json'), 'w') as f:
            json.dump(setup, f)
        env = server_world(scratch)
        data = os.path.join(scratch, 'server-data')
        common = ['--server-data-dir', data, '--extensions-dir', os.path.join(scratch, 'extensions'),
                  '--accept-server-license-terms']
        install(found, vsix, version, common, env, data)
        server, server_log, authority, token = start_server(scratch, found, common, env)
        browser = open_workbench(scratch, authority, token)
        said = []
        status = serve(browser.driver, setup['asks'], server, args.shots and os.path.abspath(args.shots), said, args.soak)
        failed = 0 if args.bench else print_results(setup['results'])
        if failed is None or status != 0 or failed:
            server_log.seek(0)
            errors = '\n'.join(entry['message'] for entry in said if entry.get('level') == 'SEVERE')
            fail('the suite %s (status %s); the server said:\n%s\nthe browser\'s console said:\n%s'
                 % ('gave no report' if failed is None else 'failed', status, server_log.read(), errors))
        errors = exthost_errors(said)
        if errors:
            fail("the extension's errors, as the extension host reported them:\n" + '\n'.join(errors))
        say("ok: no error of the extension, as the extension host reported them (its canary among them)")
        say('passed')
    finally:
        stop_boards(started)
        if browser:
            browser.quit()
        if server:
            try:
                os.killpg(server.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            server.wait()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    main()
