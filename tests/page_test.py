#!/usr/bin/python3
"""Tests the page, dump_resources-VERSION.html, in real browsers, one of
each engine: Chromium (Blink), headless, through chromedriver; WebKitGTK's
MiniBrowser (WebKit, Safari's engine), under a private X server, through
WebKitWebDriver; and Firefox ESR (Gecko), headless, through the WebDriver
BiDi protocol that it speaks itself. Every case runs in every engine.

    page_test.py [--engine E]... test PAGE TOOL SUITE
    page_test.py [--engine E]... report PAGE DUMP [DUMP_B]
    page_test.py [--engine E]... time PAGE DUMP...
    page_test.py [--engine E]... time-recording PAGE N STEPS
    page_test.py [--engine E]... screenshot PAGE OUT.png [--dark] [--compare DUMP_B]
    page_test.py [--engine E]... check
    page_test.py engines

"page_test.py COMMAND --help" says what each command does. --engine
(one of those that "page_test.py engines" prints; default: every one)
picks the engines, for every command. PAGE is the page; TOOL the console tool, whose stdout for a
dump is what the page must show for it, byte for byte; SUITE the test
suite's binary, which writes the dumps of its table of cases
(--write-fixtures DIR). The page is opened from disk (file://) and, for the
sample, from a static web server on loopback and under a name that is not
loopback. Throughout, the page may request nothing but itself and the
report it saves, and log no error.

The other commands serve scripts/check-install, bench/page, the README's
picture of the page (CONTRIBUTING.md) and tests/run_lanes.

The engines' adapters are in browsers.py beside this file, and the dumps
and their reports' slots in dumps.py. Needs, for /usr/bin/python3, the
packages of the groups chromium, webkit and gecko in .ci/packages.
"""

import argparse
import functools
import http.server
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

# The test writes nothing into the tree: no compiled modules beside it,
# which the next source archive would take in.
sys.dont_write_bytecode = True

from browsers import ENGINES, FIRST, PATIENCE, SECOND, Browser, missing, with_page
from dumps import (NO_RESOURCES, SEED, SLOTS, encode_slot, history_lines, random_dump, random_pair, random_slot,
                   recording, recording_names, slot_lines)


# Set before a click on Copy: what the page hands the clipboard API, or the
# text of the selection that it copies, goes to window.copiedText.
WATCH_COPY = """
    window.copiedText = null;
    if (navigator.clipboard && navigator.clipboard.writeText) {
        const write = navigator.clipboard.writeText.bind(navigator.clipboard);
        navigator.clipboard.writeText = (text) => { window.copiedText = text; return write(text); };
    }
    document.addEventListener('copy', (e) => {
        const from = e.target;
        if (from && 'value' in from)
            window.copiedText = from.value.slice(from.selectionStart, from.selectionEnd);
    }, { once: true });
    document.getElementById('status').textContent = '';"""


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

    def choose(self, path, side=FIRST):
        return self.browser.choose(path, side)

    def expect_as_console(self, path, side=FIRST):
        self.assertEqual(self.choose(path, side), self.console_report(path), path)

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
        self.assertEqual(self.browser.text(FIRST.info), 'sparse-4gib, 4294967296 bytes')

    def test_a_dropped_file(self):
        self.browser.drop('dropped.dump', self.sample())
        self.assertEqual(self.browser.text(FIRST.report), self.console_report('examples/sample.dump'))
        self.assertEqual(self.browser.text(FIRST.info), 'dropped.dump, 1824 bytes')

    def test_a_path_that_spells_html_is_text(self):
        markup = b'<img src=x onerror="document.title=\'pwned\'"><b>bold</b>'
        title = self.browser.script('return document.title')
        for side in (FIRST, SECOND):
            with self.subTest(side.file):
                report = self.choose(self.write('html', encode_slot(markup, 0x20001000, 3)), side)
                self.assertIn('Resource 0 : (%s)' % markup.decode(), report)
                # The slots' own elements and their lines', and nothing inside those: no
                # element that markup could have made, to load or run.
                self.assertEqual(self.browser.script(
                    'return document.querySelectorAll("pre *:not(span.slot):not(span.slot > span.line), pre span.line *, img")'
                    '.length'), 0)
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
            deadline = time.monotonic() + PATIENCE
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
        # line emptied first. What the page hands the clipboard, by its API
        # or as a selection copied, is watched in every engine; the
        # clipboard itself is read back where the engine gives it.
        browser.script(WATCH_COPY)
        browser.engine.click('copy')
        status = browser.wait_for('return document.getElementById("status").textContent', 'what Copy says')
        if status == 'Copied.':
            self.assertEqual(browser.script('return window.copiedText'), expected, 'what the page copied')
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
        for side in (FIRST, SECOND):
            self.assertFalse(self.browser.script(shown, side.report), side.report + ' before any file')
        self.choose(os.path.abspath('examples/sample.dump'), SECOND)
        self.assertFalse(self.browser.script(shown, FIRST.report), 'the first report, with only a dump to compare with')
        self.assertTrue(self.browser.script(shown, SECOND.report))
        self.assertEqual(self.browser.engine.tab_order(FIRST.file, 6),
                         [FIRST.file, 'folder', SECOND.file, 'save', 'copy', SECOND.report])

    def test_keyboard_alone_reaches_every_control(self):
        self.choose(os.path.abspath('examples/sample.dump'))
        self.assertEqual(self.browser.engine.tab_order(FIRST.file, 6),
                         [FIRST.file, 'folder', SECOND.file, 'save', 'copy', FIRST.report])
        self.choose(os.path.abspath('examples/sample.dump'), SECOND)
        self.assertEqual(self.browser.engine.tab_order(FIRST.file, 7),
                         [FIRST.file, 'folder', SECOND.file, 'save', 'copy', FIRST.report, SECOND.report])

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
            (77, ['It ends 1 byte into slot 1, whose other 75 bytes read as zeros', 'Slots 2 to 23'], []),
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
            (1823, ['holds 1823 of', 'It ends 75 bytes into slot 23, whose last byte reads as a zero that'],
             ['which it does not reach', 'other 1']),
            (1824, [], []),
            (1825, ['Only the first 1824 bytes of this file, the table, were read; it holds 1825.'],
             ['memory image']),
            (4 << 30, ['it holds 4294967296.', 'may be a whole memory image', 'TAKING A DUMP'], []),
        ]
        for size, says, never in rows:
            with self.subTest(size=size):
                path = self.write('size-%d' % size, sample[:size], size if size > len(sample) else None)
                for side in (FIRST, SECOND):
                    self.expect_as_console(path, side)
                    note = self.browser.text(side.note)
                    if not says:
                        self.assertEqual(note, '')
                    for part in says:
                        self.assertIn(part, note)
                    for part in never + guesses:
                        self.assertNotIn(part, note)
                    # Beside the report, not in it.
                    self.assertNotIn('bytes', self.browser.text(side.report).split('\n')[0])

    # -- Two reports compared

    def compared(self, a, b, names=('a.dump', 'b.dump')):
        """Chooses dumps a and b, checks both reports against the console
        tool's and the marks against the slots whose lines differ there,
        and returns the set of changed slots and the summary."""
        paths = [self.write(n, d) for n, d in zip(names, (a, b))]
        reports = [self.console_report(p) for p in paths]
        self.assertEqual(self.choose(paths[0]), reports[0])
        self.assertEqual(self.choose(paths[1], SECOND), reports[1])
        return self.expect_marks(reports)

    def expect_marks(self, reports):
        got = self.browser.script('''
            const of = (id) => Array.from(document.getElementById(id).querySelectorAll('[data-slot]'), (el) => ({
                slot: Number(el.dataset.slot), changed: el.classList.contains('changed'),
                label: el.getAttribute('aria-label'), text: el.textContent }));
            return [of(arguments[0]), of(arguments[1])];''', FIRST.report, SECOND.report)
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
            for (let i = 0; i < arguments[2]; i++) rows.push([top(arguments[0], i), top(arguments[1], i)]);
            return rows.filter((r) => r[0] !== null && r[1] !== null && r[0] !== r[1]);''', FIRST.report, SECOND.report, SLOTS)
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

    def test_a_dump_to_compare_with_alone_says_what_it_waits_for(self):
        path = self.write('after.dump', self.sample())
        self.expect_as_console(path, SECOND)
        self.assertEqual(self.browser.text(FIRST.info), 'No dump file chosen yet: choose one under Dump file, '
                         'or drop one on the page, to compare after.dump with.')
        self.assertEqual(self.browser.text('summary'), '')
        self.expect_as_console(self.write('before.dump', self.sample()), FIRST)
        self.assertEqual(self.browser.text(FIRST.info), 'before.dump, 1824 bytes')
        self.assertEqual(self.browser.text('summary'), 'The two reports are the same: no slot differs.')

    def test_a_third_file_replaces_the_one_of_its_control(self):
        sample = self.sample()
        other = sample[:76 * 2] + bytes(76) + sample[76 * 3:]
        self.compared(sample, other)
        third = self.write('third.dump', sample[:76 * 7] + bytes(76) + sample[76 * 8:])
        for side, kept in ((FIRST, SECOND), (SECOND, FIRST)):
            with self.subTest(side.file):
                before = self.browser.text(kept.report)
                self.expect_as_console(third, side)
                self.assertEqual(self.browser.text(kept.report), before)
        for side in (FIRST, SECOND):
            self.assertEqual(self.browser.text(side.info), 'third.dump, 1824 bytes')
        self.assertEqual(self.browser.text('summary'), 'The two reports are the same: no slot differs.')
        # A drop replaces the first.
        self.browser.drop('dropped.dump', other)
        self.assertEqual(self.browser.text(FIRST.info), 'dropped.dump, 1824 bytes')
        self.assertEqual(self.expect_marks([self.browser.text(s.report) for s in (FIRST, SECOND)])[0], {2, 7})

    # -- A recording

    def choose_slot(self, slot):
        self.browser.script('const s = document.getElementById("slot"); s.value = arguments[0];'
                            's.dispatchEvent(new Event("change"));', str(slot))
        return self.browser.text('slot-history')

    def test_a_recording_chosen_out_of_order(self):
        stops = recording()
        names = recording_names(len(stops))
        paths = [self.write(name, dump) for name, (dump, _) in zip(names, stops)]
        reports = [self.console_report(p) for p in paths]
        shuffled = [paths[i] for i in (2, 4, 0, 3, 1)]
        self.assertEqual(self.browser.choose_recording(shuffled), history_lines(names, [changed for _, changed in stops]))
        self.browser.wait_step(0)
        self.assertEqual(self.browser.text(FIRST.report), reports[0])
        self.assertFalse(self.browser.script('return document.getElementById("second").getClientRects().length > 0'),
                         'a second column for the first file, which has none before it')
        self.assertEqual(self.browser.text('summary'), '0001.dump: the first.')
        # Each file, on the right, compared with the one before it, on the
        # left, as two files compared stand: stepped to with Next, the ->
        # key and a click on its History line, back with <- and Previous;
        # then to each file where a slot changed, past the one where none
        # did (0003.dump), with Next change and Shift+->, back with
        # Previous change and Shift+<-.
        moves = [('next', 1), ('ArrowRight', 2), ('history line', 3), ('ArrowRight', 4), ('ArrowLeft', 3),
                 ('previous', 2), ('previous', 1), ('next-change', 3), ('Shift+ArrowRight', 4),
                 ('previous-change', 3), ('Shift+ArrowLeft', 1)]
        for move, at in moves:
            with self.subTest(move=move, at=at):
                if move in ('next', 'previous', 'next-change', 'previous-change'):
                    self.browser.engine.click(move)
                elif move == 'history line':
                    self.browser.script('document.querySelectorAll("#history button")[arguments[0]].click()', at)
                else:
                    self.browser.script('document.getElementById("history").focus()')
                    self.browser.engine.press(move)
                self.browser.wait_step(at)
                self.assertEqual(self.browser.text(FIRST.report), reports[at - 1])
                self.assertEqual(self.browser.text(SECOND.report), reports[at])
                self.assertEqual(self.browser.text(FIRST.info), '%s, 1824 bytes, the one before it' % names[at - 1])
                changed, summary = self.expect_marks([reports[at - 1], reports[at]])
                self.assertEqual(changed, set(stops[at][1]))
                self.assertEqual(summary, history_lines(names, [changed for _, changed in stops])[at])
                self.assertEqual(self.browser.script(
                    'return document.querySelector("#history [aria-current=true]").dataset.at'), str(at))
        # No change before 0002.dump: Previous change is off there.
        self.assertTrue(self.browser.script('return document.getElementById("previous-change").disabled'))
        # A slot's lines in each file where they changed: slot 4 taken at
        # the fourth stop; slot 0, whose changes the report does not show,
        # once.
        lines = [slot_lines(r) for r in reports]
        for slot, where in ((4, (0, 3)), (0, (0,)), (12, (0, 1))):
            with self.subTest(slot=slot):
                self.assertEqual(self.choose_slot(slot), ''.join('%s:\n%s' % (names[i], lines[i][slot]) for i in where))
        history = ''.join(line + '\n' for line in history_lines(names, [changed for _, changed in stops]))
        self.assertEqual(self.saved('0001.dump-to-0005.dump-history.txt'), history)
        self.expect_copied(history)
        # A dump to compare with closes the recording, saying so; the file
        # on the left is compared with it.
        self.expect_as_console(paths[4], SECOND)
        self.assertTrue(self.browser.script('return document.getElementById("recording").hidden'))
        self.assertEqual([self.browser.text(FIRST.report), self.browser.text(FIRST.info), self.browser.text('status')],
                         [reports[0], '0001.dump, 1824 bytes',
                          'Compare with closed the recording of 5 files: 0001.dump, on the left, is '
                          'compared with 0005.dump. Choose the recording\'s files again to step through them.'])
        # One file chosen alone leaves the recording.
        self.browser.choose_recording(shuffled)
        self.expect_as_console(paths[4])
        self.assertTrue(self.browser.script('return document.getElementById("recording").hidden'))
        self.assertEqual([self.browser.text('summary'), self.browser.text('status')], ['', ''])

    def test_a_folder_chosen_or_dropped_is_a_recording(self):
        # A recording's folder, as the gdb command writes it, with a file
        # and a folder that are no dumps, named and left out, chosen, then
        # dropped; and a folder that holds no dump at all. A DataTransfer
        # that a script makes holds files alone: a folder is dropped through
        # Chromium's DevTools protocol, as a user drops one.
        if self.browser.engine.no_folders:
            self.skipTest(self.browser.engine.no_folders)
        stops = recording()
        names = recording_names(len(stops))
        folder = os.path.join(self.tmp, 'leak-hunt')
        os.makedirs(os.path.join(folder, 'older'), exist_ok=True)
        for name, (dump, _) in zip(names[::-1], stops[::-1]):
            with open(os.path.join(folder, name), 'wb') as f:
                f.write(dump)
        for extra in ('notes.txt', os.path.join('older', '0001.dump')):
            with open(os.path.join(folder, extra), 'wb') as f:
                f.write(b'kept')
        for how in ('chosen', 'dropped'):
            with self.subTest(how=how):
                if how == 'chosen':
                    self.browser.engine.choose('folder', [folder])
                else:
                    self.browser.engine.drop_folder(folder)
                self.browser.wait_report()
                self.assertEqual([self.browser.script('return Array.from(document.querySelectorAll("#history button"),'
                                                      ' (b) => b.textContent)'), self.browser.text('status')],
                                 [history_lines(names, [changed for _, changed in stops]),
                                  'Left out of leak-hunt, as no dump NNNN.dump: notes.txt, older/.'])
        empty = os.path.join(self.tmp, 'no-dumps')
        os.makedirs(empty, exist_ok=True)
        with open(os.path.join(empty, 'notes.txt'), 'wb') as f:
            f.write(b'kept')
        self.browser.engine.choose('folder', [empty])
        self.browser.wait_for('return document.getElementById("recording").hidden', 'the recording closed')
        self.assertEqual(self.browser.text('status'), 'no-dumps holds no dump NNNN.dump, as a recording does. '
                         'Left out of no-dumps, as no dump NNNN.dump: notes.txt.')

    def test_a_folders_other_names_left_out_and_its_gaps_named(self):
        # Only NNNN.dump, as %04d writes it, is a dump of the recording:
        # 12.dump and 00013.dump beside it are left out, and the line that
        # says so lists a few names and counts the rest; a gap in the
        # numbering is named, as the file after it is compared across it.
        if self.browser.engine.no_folders:
            self.skipTest(self.browser.engine.no_folders)
        stops = recording()
        folder = os.path.join(self.tmp, 'gappy')
        os.makedirs(folder, exist_ok=True)
        taken = [('0001.dump', 0), ('0002.dump', 1), ('0005.dump', 4)]
        strays = ['12.dump', '00013.dump'] + ['report-%d.txt' % i for i in range(1, 11)]
        for name, stop in taken + [(stray, 2) for stray in strays]:
            with open(os.path.join(folder, name), 'wb') as f:
                f.write(stops[stop][0])
        lines = [slot_lines(self.console_report(os.path.join(folder, name))) for name, _ in taken]
        changes = [None] + [[i for i in range(SLOTS) if a[i] != b[i]] for a, b in zip(lines, lines[1:])]
        self.browser.engine.choose('folder', [folder])
        self.browser.wait_report()
        self.assertEqual([self.browser.script('return Array.from(document.querySelectorAll("#history button"),'
                                              ' (b) => b.textContent)'), self.browser.text('status')],
                         [history_lines([name for name, _ in taken], changes),
                          'Left out of gappy, as no dump NNNN.dump: 12 files: 12.dump, 00013.dump, report-1.txt and '
                          '9 more. Missing from its numbering: 0003.dump to 0004.dump; a file after a gap is compared '
                          'with the one before the gap, not with the stop before it.'])

    def test_a_recording_keeps_each_files_note(self):
        sample = self.sample()
        paths = [self.write('stop-1.dump', sample), self.write('stop-2.dump', sample[:760]),
                 self.write('stop-10.dump', sample[:75])]
        self.assertEqual(self.browser.choose_recording(paths[::-1]), [
            'stop-1.dump: the first.', 'stop-2.dump: slots 10, 11, 14 changed.',
            'stop-10.dump: no report, as it holds less than one slot.'])
        self.browser.engine.click('next')
        self.browser.wait_step(1)
        self.assertIn('This file holds 760 of the table\'s 1824 bytes.', self.browser.text(SECOND.note))
        self.assertEqual(self.browser.text(FIRST.note), '')
        self.browser.engine.click('next')
        self.browser.wait_step(2)
        self.assertEqual(self.browser.text(SECOND.report), NO_RESOURCES.decode())

    def test_save_and_copy_give_the_comparison(self):
        sample = self.sample()
        other = sample[:76 * 3] + sample[76 * 3:76 * 3 + 72] + (5).to_bytes(4, 'big') + sample[76 * 4:]
        self.compared(sample, other)
        a, b = (slot_lines(self.console_report(os.path.join(self.dumps, n))) for n in ('a.dump', 'b.dump'))
        expected = ('dump_resources: a.dump compared with b.dump\na.dump, 1824 bytes\nb.dump, 1824 bytes\n'
                    '1 of the 24 slots differs: 3.\n\na.dump:\n' + a[3] + 'b.dump:\n' + b[3])
        self.assertEqual(self.saved('a.dump-compared-with-b.dump.txt'), expected)
        self.expect_copied(expected)
        # A short file is named with its size and its note, so that its
        # zeros are not taken for the target's.
        self.compared(sample[:720], sample, ('short.dump', 'whole.dump'))
        saved = self.saved('short.dump-compared-with-whole.dump.txt')
        head = saved.split('\n')[:4]
        self.assertEqual(head[:2], ['dump_resources: short.dump compared with whole.dump', 'short.dump, 720 bytes'])
        self.assertEqual(head[2], self.browser.text(FIRST.note))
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


def time_recording(browser, n, steps):
    """A recording of n dumps of one table, a few slots taken or freed at
    each, opened at once, then stepped through, a file at a time, with
    Next: the times of the opening and of each step."""
    rng = random.Random(SEED)
    slots = [bytes(76)] * SLOTS
    folder = tempfile.mkdtemp(prefix='recording.')
    paths = []
    try:
        for i in range(n):
            for at in rng.sample(range(SLOTS), rng.randrange(0, 4)):
                slots[at] = bytes(76) if rng.random() < 0.4 else random_slot(rng)
            paths.append(os.path.join(folder, '%04d.dump' % (i + 1)))
            with open(paths[-1], 'wb') as f:
                f.write(b''.join(slots))
        browser.choose_recording(paths)
        for at in range(1, min(steps + 1, len(paths))):
            browser.engine.click('next')
            browser.wait_step(at)
        return browser.times('recording'), browser.times('step')[1:]
    finally:
        shutil.rmtree(folder)


def print_times(engines, page, work, measures):
    """Prints, for each engine, "ENGINE MEASURE MS" for each time of each of
    the measures that work(browser) returns the times of, in that order."""
    for engine in engines:
        for measure, times in zip(measures, with_page(engine, page, work)):
            for ms in times:
                print('%s %s %.3f' % (engine, measure, ms))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--engine', action='append', choices=list(ENGINES),
                        help='an engine to drive, for every command (default: every one)')
    commands = parser.add_subparsers(dest='command', required=True)
    test = commands.add_parser('test', help='the cases, in each engine')
    test.add_argument('page')
    test.add_argument('tool')
    test.add_argument('suite')
    report = commands.add_parser('report', help="prints the page's report for DUMP, and for DUMP_B after it")
    report.add_argument('page')
    report.add_argument('dump')
    report.add_argument('dump_b', nargs='?')
    timed = commands.add_parser('time', help='prints the time from each file chosen to its report shown, '
                                'then, for pairs of them, to both reports compared')
    timed.add_argument('page')
    timed.add_argument('dumps', nargs='+')
    timed_recording = commands.add_parser('time-recording', help='prints the time from a recording of N dumps '
                                          'chosen to its first file shown, then of each of STEPS steps to the next')
    timed_recording.add_argument('page')
    timed_recording.add_argument('n', type=int)
    timed_recording.add_argument('steps', type=int)
    shot = commands.add_parser('screenshot', help='the page with the sample shown, as a PNG')
    shot.add_argument('page')
    shot.add_argument('out')
    shot.add_argument('--dark', action='store_true')
    shot.add_argument('--compare', metavar='DUMP_B')
    commands.add_parser('check', help='exits 0 when every engine can be driven here, else says what is missing')
    commands.add_parser('engines', help="prints the engines' names, one a line, for the tests and scripts that "
                        'run each')
    args = parser.parse_args()
    if args.command == 'engines':
        print('\n'.join(ENGINES))
        return
    engines = args.engine or list(ENGINES)
    why = missing(engines)
    if why:
        sys.exit('page_test.py: ' + '; '.join(why))
    if args.command == 'check':
        return
    if args.command == 'report':
        def shown(browser):
            text = browser.choose(args.dump)
            return text if args.dump_b is None else browser.choose(args.dump_b, SECOND)
        sys.stdout.buffer.write(with_page(engines[0], args.page, shown).encode('latin-1'))
    elif args.command == 'time':
        def reports(browser):
            # Each file alone, then the files in pairs, one in each control.
            for dump in args.dumps:
                browser.choose(dump)
            for a, b in zip(args.dumps[0::2], args.dumps[1::2]):
                browser.choose(a)
                browser.choose(b, SECOND)
            return browser.times(), browser.times('compare')
        print_times(engines, args.page, reports, ('report', 'compare'))
    elif args.command == 'time-recording':
        print_times(engines, args.page, lambda browser: time_recording(browser, args.n, args.steps),
                    ('recording', 'step'))
    elif args.command == 'screenshot':
        def shoot(browser):
            browser.choose('examples/sample.dump')
            if args.compare:
                browser.choose(args.compare, SECOND)
            browser.wait_painted()
            browser.engine.screenshot(args.out)
        with_page(engines[0], args.page, shoot, args.dark)
    else:
        Page.page, Page.tool, Page.suite = args.page, args.tool, args.suite
        suite = unittest.TestSuite()
        for engine in engines:
            case = type('Page_' + engine, (Page,), {'engine': engine})
            suite.addTests(unittest.defaultTestLoader.loadTestsFromTestCase(case))
        runner = unittest.TextTestRunner(verbosity=2)
        sys.exit(0 if runner.run(suite).wasSuccessful() else 1)


if __name__ == '__main__':
    main()
