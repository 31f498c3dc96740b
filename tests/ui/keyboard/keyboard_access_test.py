#!/usr/bin/python3
"""The dialogs as a keyboard and screen-reader user meets them.

Every dialog runs in tavo_keyboard_driver on a display of this test's own, with the accessibility
bridge on and a private session bus with its accessibility bus. The test presses real keys (xdotool
through XTEST, the way a keyboard does) and reads each dialog back through AT-SPI: the role, name and
state of its controls, where the focus is, and the end code each way out gives. The service it
names takes connections and never answers, so that a dialog waiting for it stays as it is.

    keyboard_access_test.py <tavo_keyboard_driver> [unittest arguments]
"""

import ast
import contextlib
import hashlib
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

DRIVER = None
LIMIT = 20.0  # seconds for any awaited state; the machine may be loaded

ACCESSIBLE = 'org.a11y.atspi.Accessible'
# AT-SPI state numbers.
ACTIVE, ENABLED, FOCUSABLE, FOCUSED, MODAL, SHOWING = 1, 8, 11, 12, 16, 25

PUSH_BUTTON = 'push button'
LINK = 'link'
CHECK_BOX = 'check box'
PASSWORD = 'password text'
COMBO_BOX = 'combo box'
TEXT = 'text'
SECTION = 'section'


def wait_for(probe, what, limit=LIMIT):
    end = time.monotonic() + limit
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError('timed out waiting for ' + what)
        time.sleep(0.05)


def read_fd_line(fd, what):
    data = b''
    end = time.monotonic() + LIMIT
    while not data.endswith(b'\n'):
        ready, _, _ = select.select([fd], [], [], max(0.0, end - time.monotonic()))
        if not ready:
            raise AssertionError('no ' + what)
        chunk = os.read(fd, 256)
        if not chunk:
            raise AssertionError(what + ' ended')
        data += chunk
    return data.decode().strip()


class World:
    """Display, session bus, accessibility bus and the driver, for the whole test program."""

    def __init__(self, driver):
        self.processes = []
        self.home = tempfile.mkdtemp(prefix='tavo-keyboard-')
        env = {k: v for k, v in os.environ.items()
               if k not in ('NO_AT_BRIDGE', 'DBUS_SESSION_BUS_ADDRESS', 'AT_SPI_BUS_ADDRESS', 'WAYLAND_DISPLAY',
                            'http_proxy', 'https_proxy', 'HTTP_PROXY', 'HTTPS_PROXY', 'all_proxy', 'no_proxy')}
        runtime = os.path.join(self.home, 'runtime')
        os.mkdir(runtime, 0o700)
        # A service that takes connections and never answers: the wallet dialog waits for it.
        self.service = socket.socket()
        self.service.bind(('127.0.0.1', 0))
        self.service.listen(8)
        config = os.path.join(self.home, 'config')
        os.mkdir(config)
        with open(os.path.join(config, 'dovavuzuvuz_settings.ini'), 'w') as settings:
            settings.write('[backend_environment]\nurl=127.0.0.1:%d\n' % self.service.getsockname()[1])
        env.update(HOME=self.home, XDG_CONFIG_HOME=config,
                   XDG_DATA_HOME=os.path.join(self.home, 'data'), XDG_STATE_HOME=os.path.join(self.home, 'state'),
                   XDG_CACHE_HOME=os.path.join(self.home, 'cache'), XDG_RUNTIME_DIR=runtime,
                   LANG='C.UTF-8', GTK_THEME='Adwaita', ASAN_OPTIONS=env.get('ASAN_OPTIONS', '') + ':detect_leaks=0')
        env['DISPLAY'] = ':' + self.start_reporting(
            ['Xvfb', '-displayfd', '{fd}', '-noreset', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], env, 'display')
        env['DBUS_SESSION_BUS_ADDRESS'] = self.start_reporting(
            ['dbus-daemon', '--session', '--nofork', '--nopidfile', '--print-address={fd}'], env, 'session bus')
        self.env = env
        self.start(['/usr/libexec/at-spi-bus-launcher', '--launch-immediately'])
        wait_for(lambda: subprocess.run(
            ['dbus-send', '--session', '--print-reply', '--dest=org.a11y.Bus', '/org/a11y/bus',
             'org.a11y.Bus.GetAddress'], env=env, capture_output=True).returncode == 0, 'the accessibility bus')
        from gi.repository import Gio
        session = Gio.DBusConnection.new_for_address_sync(
            env['DBUS_SESSION_BUS_ADDRESS'],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        address = session.call_sync('org.a11y.Bus', '/org/a11y/bus', 'org.a11y.Bus', 'GetAddress', None, None,
                                     Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
        self.bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.driver = self.start([driver], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.app = None
        self.dialog = None

    def start_reporting(self, command, env, what):
        read, write = os.pipe()
        self.processes.append(subprocess.Popen([part.format(fd=write) for part in command], env=env,
                                               pass_fds=(write,), stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))
        os.close(write)
        try:
            return read_fd_line(read, what)
        finally:
            os.close(read)

    def start(self, command, **kwargs):
        process = subprocess.Popen(command, env=self.env, **kwargs)
        self.processes.append(process)
        return process

    def close(self):
        if self.driver.poll() is None:
            self.driver.stdin.close()
            try:
                self.driver.wait(LIMIT)
            except subprocess.TimeoutExpired:
                pass
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.service.close()
        shutil.rmtree(self.home, ignore_errors=True)

    # --- the driver ---

    def tell(self, name):
        self.driver.stdin.write((name + '\n').encode())
        self.driver.stdin.flush()

    def hear(self, word):
        line = read_fd_line(self.driver.stdout.fileno(), 'line from the driver')
        if not line.startswith(word + ' '):
            raise AssertionError('driver said %r, expected %s' % (line, word))
        return line.split()[1:]

    def call(self, ref, interface, method, args=None):
        from gi.repository import Gio
        reply = self.bus.call_sync(ref[0], ref[1], interface, method, args, None, Gio.DBusCallFlags.NONE,
                                   int(LIMIT * 1000), None)
        return reply.unpack()

    def property(self, ref, name):
        from gi.repository import GLib
        return self.call(ref, 'org.freedesktop.DBus.Properties', 'Get',
                         GLib.Variant('(ss)', ('org.a11y.atspi.Accessible', name)))[0]

    def children(self, ref):
        return [tuple(child) for child in self.call(ref, ACCESSIBLE, 'GetChildren')[0]]

    def application(self):
        if self.app is None:
            def find():
                for app in self.children(('org.a11y.atspi.Registry', '/org/a11y/atspi/accessible/root')):
                    if self.property(app, 'Name') == 'tavo_keyboard_driver':
                        return app
                return None
            self.app = wait_for(find, 'the driver on the accessibility bus')
        return self.app

    def keys(self, *keys):
        subprocess.run(['xdotool', 'key', '--delay', '40'] + list(keys), env=self.env, check=True)

    def type_text(self, text):
        subprocess.run(['xdotool', 'type', '--delay', '40', text], env=self.env, check=True)

    @contextlib.contextmanager
    def failing_service(self):
        """While it lasts, the service closes every connection at once, so that each call fails."""
        stop = threading.Event()

        def refuse():
            while not stop.is_set():
                ready, _, _ = select.select([self.service], [], [], 0.05)
                if ready:
                    self.service.accept()[0].close()
        thread = threading.Thread(target=refuse)
        thread.start()
        try:
            yield
        finally:
            stop.set()
            thread.join()

    @contextlib.contextmanager
    def pointer_away(self):
        """The pointer in a corner where no dialog is: without a window manager the keys then reach a
        window only when the program gives it the display's keyboard."""
        subprocess.run(['xdotool', 'mousemove', '0', '0'], env=self.env, check=True)
        try:
            yield
        finally:
            subprocess.run(['xdotool', 'mousemove', '640', '512'], env=self.env, check=True)


WORLD = None


TEXT_INTERFACE = 'org.a11y.atspi.Text'


def text_property(ref, name):
    """A property of an object's text interface (its character count, its caret's offset)."""
    from gi.repository import GLib
    return WORLD.call(ref, 'org.freedesktop.DBus.Properties', 'Get', GLib.Variant('(ss)', (TEXT_INTERFACE, name)))[0]


def line_at(ref, offset):
    """The line of an object's text at offset, with its start and end, as a reader reviews it."""
    from gi.repository import GLib
    line = 3  # AT-SPI's line granularity
    return tuple(WORLD.call(ref, TEXT_INTERFACE, 'GetStringAtOffset', GLib.Variant('(iu)', (offset, line))))


def states_of(ref):
    words = WORLD.call(ref, ACCESSIBLE, 'GetState')[0]
    return {bit for bit in range(64) if words[bit // 32] & (1 << (bit % 32))}


class Node:
    """What a screen reader learns of one object."""

    def __init__(self, ref):
        self.ref = ref
        self.role = WORLD.call(ref, ACCESSIBLE, 'GetRoleName')[0]
        self.name = WORLD.property(ref, 'Name')
        states = states_of(ref)
        self.enabled = ENABLED in states
        self.showing = SHOWING in states
        self.focused = FOCUSED in states
        self.focusable = FOCUSABLE in states

    def description(self):
        return WORLD.property(self.ref, 'Description')

    def text(self):
        """What the Text interface holds (a field, a read-only message)."""
        from gi.repository import GLib
        return WORLD.call(self.ref, 'org.a11y.atspi.Text', 'GetText', GLib.Variant('(ii)', (0, -1)))[0]

    def action_names(self):
        if 'org.a11y.atspi.Action' not in WORLD.call(self.ref, ACCESSIBLE, 'GetInterfaces')[0]:
            return []
        return [action[0] for action in WORLD.call(self.ref, 'org.a11y.atspi.Action', 'GetActions')[0]]

    def press(self):
        from gi.repository import GLib
        WORLD.call(self.ref, 'org.a11y.atspi.Action', 'DoAction', GLib.Variant('(i)', (0,)))

    def __repr__(self):
        return '%s %r%s' % (self.role, self.name, '' if self.enabled else ' (disabled)')


class Dialog:
    """One dialog shown by the driver."""

    def __init__(self, name):
        self.name = name
        self.ended = False
        WORLD.dialog = self
        WORLD.tell(name)
        _, window = WORLD.hear('READY')
        app = WORLD.application()

        def frame():
            for child in WORLD.children(app):
                if {SHOWING, MODAL} <= states_of(child):
                    return child
            return None
        self.frame = wait_for(frame, 'the dialog ' + name + ' on the accessibility bus')
        subprocess.run(['xdotool', 'windowfocus', '--sync', window], env=WORLD.env, check=True, timeout=LIMIT)
        wait_for(lambda: ACTIVE in states_of(self.frame), name + ' active')

    def nodes(self, root=None):
        from gi.repository import GLib
        found = []
        stack = [root or self.frame]
        # A window that fills itself in (the file chooser's folder list) replaces objects while they are
        # read: one gone meanwhile is no longer in the tree.
        def gone(error):
            if 'UnknownObject' not in str(error):
                raise error
        while stack:
            try:
                children = WORLD.children(stack.pop())
            except GLib.Error as error:
                gone(error)
                continue
            for child in reversed(children):
                try:
                    found.append(Node(child))
                except GLib.Error as error:
                    gone(error)
                    continue
                stack.append(child)
        return found

    def children_of(self, node):
        return [(child.role, child.name) for child in map(Node, WORLD.children(node.ref))]

    def controls(self, *roles):
        return [n for n in self.nodes() if n.role in roles and n.showing]

    def focus(self):
        focused = [n for n in self.nodes() if n.focused]
        return focused[0] if focused else None

    def await_focus(self, role, name):
        return wait_for(lambda: (lambda n: n is not None and (n.role, n.name) == (role, name))(self.focus()),
                        'focus on %s %r in %s (it is on %r)' % (role, name, self.name, self.focus()))

    def await_enabled(self, role, name):
        return wait_for(lambda: any(n.name == name and n.enabled for n in self.controls(role)),
                        '%s %r enabled in %s' % (role, name, self.name))

    def tab_nodes(self):
        """The controls that Tab visits from the focus on, once round, in order."""
        start = wait_for(self.focus, 'a focus in ' + self.name)
        stops = [start]
        for _ in range(30):
            before = stops[-1]
            WORLD.keys('Tab')
            try:
                # A single stop keeps the focus.
                now = wait_for(lambda: (lambda n: n if n is not None and n.ref != before.ref else None)(self.focus()),
                               'Tab to move on from %r in %s' % (before, self.name),
                               limit=1.0 if len(stops) == 1 else LIMIT)
            except AssertionError:
                if len(stops) == 1 and self.focus() is not None and self.focus().ref == start.ref:
                    return stops
                raise
            if now.ref == start.ref:
                return stops
            stops.append(now)
        raise AssertionError('Tab never came back round in %s: %r' % (self.name, stops))

    def tab_cycle(self):
        """Role and name of the stops that Tab visits from the focus on, once round, in order."""
        return [(n.role, n.name) for n in self.tab_nodes()]

    def stays_open(self, seconds=0.6):
        """Whether the dialog is still running after a while."""
        ready, _, _ = select.select([WORLD.driver.stdout], [], [], seconds)
        return not ready and SHOWING in states_of(self.frame)

    def close(self):
        """As its close box does."""
        WORLD.tell('close')

    def label(self, text_start):
        """A text: a label, or a section that holds a sentence with its links."""
        return wait_for(lambda: next((n for n in self.controls('label', SECTION) if n.name.startswith(text_start)),
                                     None),
                        'a text starting %r in %s' % (text_start, self.name))

    def end(self):
        _, code, choice = WORLD.hear('END')
        self.ended = True
        return int(code), int(choice)


class ChildDialog(Dialog):
    """A dialog that the driver's dialog opened over itself; its own keys end it."""

    def __init__(self, beneath):
        self.name = 'the dialog over ' + beneath.name
        self.ended = True

        def frame():
            for child in WORLD.children(WORLD.application()):
                if child != beneath.frame and {SHOWING, MODAL} <= states_of(child):
                    return child
            return None
        self.frame = wait_for(frame, self.name)

    def await_end(self):
        wait_for(lambda: self.frame not in WORLD.children(WORLD.application()), 'the end of ' + self.name)


def identity_step_confirmed():
    """The identity step with its consent ticked and the focus on "Confirm & continue"."""
    dialog = Dialog('verify-identity')
    dialog.await_focus(CHECK_BOX, 'I have reviewed the personal information and confirm that this information '
                                  'is correct.')
    WORLD.keys('space')
    dialog.await_enabled(PUSH_BUTTON, 'Confirm & continue')
    WORLD.keys('Tab')
    dialog.await_focus(PUSH_BUTTON, 'Confirm & continue')
    return dialog


def verification_code(hashes):
    """The code the wallet dialog and the phone show for the documents of these hashes."""
    digest = hashlib.sha256(b''.join(sorted(hashes))).digest()[:5]
    bits = int.from_bytes(digest, 'big')
    symbols = ''.join('0123456789ABCDEFGHJKMNPQRSTVWXYZ'[(bits >> (35 - 5 * i)) & 31] for i in range(8))
    return symbols[:4] + '-' + symbols[4:]


def button(name, *enabled):
    return (PUSH_BUTTON, name) + enabled


def link(name, *enabled):
    return (LINK, name) + enabled


class KeyboardAndScreenReader(unittest.TestCase):
    """Each dialog: how it opens, what Tab visits, and the codes of Escape and Return."""

    def tearDown(self):
        # A case that failed halfway leaves its dialog open; the next case needs the driver free.
        dialog = WORLD.dialog
        if dialog is not None and not dialog.ended:
            dialog.close()
            dialog.end()

    def assertEnds(self, dialog, code, choice=0):
        self.assertEqual(dialog.end(), (code, choice), dialog.name)

    def assertPressables(self, dialog, expected):
        """The owner-drawn buttons and links: role, name, enabled state and the press action."""
        shown = [(n.role, n.name, n.enabled) for n in dialog.controls(PUSH_BUTTON, LINK)]
        for item in expected:
            self.assertIn(item, shown, dialog.name)
        for node in dialog.controls(PUSH_BUTTON, LINK):
            self.assertEqual([name.lower() for name in node.action_names()], ['click'], node)
            self.assertTrue(node.focusable, node)


class CardDialogs(KeyboardAndScreenReader):

    def test_login_pin_entry_by_keyboard_keeps_the_focus_and_announces_the_error(self):
        dialog = Dialog('login-pin')
        dialog.await_focus(PASSWORD, 'eID PIN')
        self.assertPressables(dialog, [button('Authenticate', False), button('Cancel', True)])
        self.assertEqual(dialog.tab_cycle(), [(PASSWORD, 'eID PIN'), button('Cancel')])
        WORLD.type_text('1234')
        WORLD.keys('Return')
        # The card refuses the first PIN: the error row appears, named by its text, and the field keeps
        # the focus for the next attempt.
        dialog.label('The entered PIN was incorrect.')
        dialog.await_focus(PASSWORD, 'eID PIN')
        WORLD.type_text('5678')
        WORLD.keys('Return')
        self.assertEnds(dialog, 5100)

    def test_sign_pin_opens_on_the_pin_and_escape_cancels(self):
        dialog = Dialog('sign-pin')
        dialog.await_focus(PASSWORD, 'eID PIN')
        self.assertPressables(dialog, [link('Select signing certificate > Sign document', True),
                                       button('Sign', False)])
        self.assertEqual(dialog.tab_cycle(),
                         [(PASSWORD, 'eID PIN'), link('Select signing certificate > Sign document')])
        WORLD.keys('Escape')
        self.assertEnds(dialog, 5101)

    def test_agreement_pin_opens_on_the_pin_and_escape_cancels(self):
        dialog = Dialog('agreement-pin')
        dialog.await_focus(PASSWORD, 'eID PIN')
        self.assertPressables(dialog, [button('Create signing certificate', False), button('Cancel', True)])
        self.assertEqual(dialog.tab_cycle(), [(PASSWORD, 'eID PIN'), button('Cancel')])
        WORLD.keys('Escape')
        self.assertEnds(dialog, 5101)

    def test_insert_card_offers_skip_and_the_help_link_and_escape_cancels(self):
        dialog = Dialog('insert-card')
        dialog.await_focus(PUSH_BUTTON, 'Skip')
        dialog.label('Please insert your eID card.')
        # The help link is the toolkit's native link button.
        self.assertEqual(dialog.tab_cycle(), [button('Skip'), button('eID Card reader website')])
        WORLD.keys('Escape')
        self.assertEnds(dialog, 5101)

    def test_reader_selection_by_keyboard(self):
        dialog = Dialog('reader-selection')
        dialog.await_focus(PUSH_BUTTON, 'Select certificate')
        # The cards' buttons share their name; the description says whose card each selects.
        self.assertEqual([(n.role, n.name, n.description()) for n in dialog.tab_nodes()],
                         [button('Select certificate', 'Ann Smith, 90010112345'),
                          button('Select certificate', 'Bob Jones, 85073003328'), button('Refresh view', ''),
                          button('Continue', '')])
        WORLD.keys('Escape')
        self.assertEnds(dialog, 5101)
        dialog = Dialog('reader-selection')
        dialog.await_focus(PUSH_BUTTON, 'Select certificate')
        WORLD.keys('Return')
        self.assertEnds(dialog, 5100)


    def test_pinpad_escape_does_nothing_and_the_instructions_are_read(self):
        # The reader waits for the PIN on its own keypad; only the reader can cancel.
        cases = [('pinpad', 'Enter your PIN code on your PINpad reader to continue.'),
                 ('pinpad-wrong-pin', 'Incorrect PIN. Please retry on the reader keypad.')]
        for name, instruction in cases:
            with self.subTest(name):
                dialog = Dialog(name)
                dialog.label('Authentication')
                dialog.label(instruction)
                self.assertEqual(dialog.controls(PUSH_BUTTON, LINK), [])
                WORLD.keys('Escape')
                self.assertTrue(dialog.stays_open(), name)
                dialog.close()
                self.assertEnds(dialog, 5101)


class MessageBoxes(KeyboardAndScreenReader):

    def test_message_and_error_box_end_with_ok_by_escape_and_return(self):
        texts = {'message': 'Your signing certificate is ready. You can now sign documents with it.',
                 'error-message': '1203-502: Unexpected server error. Please retry later.'}
        for name, text in texts.items():
            for key in ('Escape', 'Return'):
                with self.subTest(dialog=name, key=key):
                    dialog = Dialog(name)
                    dialog.await_focus(PUSH_BUTTON, 'OK')
                    # The message is a read-only text that the reader reads out.
                    shown = [n.text() for n in dialog.controls(TEXT)]
                    self.assertEqual(len(shown), 1, shown)
                    self.assertTrue(shown[0].replace('\n', ' ').startswith(text), shown)
                    WORLD.keys(key)
                    self.assertEnds(dialog, 8801)


class FlowDialogs(KeyboardAndScreenReader):

    def test_wallet_dialog_reads_the_verification_code_and_escape_cancels(self):
        dialog = Dialog('wallet-signing-qr-code')
        dialog.await_focus(PUSH_BUTTON, 'Cancel')
        dialog.label('On your mobile device, confirm that the verification code matches:')
        dialog.label(verification_code([b'\x11' * 32, b'\x22' * 32]))
        self.assertPressables(dialog, [button('Refresh the code', False), button('Cancel', True)])
        self.assertEqual(dialog.tab_cycle(), [button('Cancel')])
        WORLD.keys('Escape')
        self.assertEnds(dialog, 5101)

    def test_agreement_signing_step_by_keyboard(self):
        dialog = Dialog('agreement-signing')
        dialog.await_focus(PUSH_BUTTON, 'Sign up for a subscription')
        self.assertEqual(dialog.tab_cycle(), [button('Sign up for a subscription'), link('Stop activation'),
                                              ('document frame', 'Agreement')])
        WORLD.keys('Escape')
        self.assertEnds(dialog, 5101)

    def test_method_choice_by_keyboard(self):
        dialog = Dialog('choice')
        self.assertPressables(dialog, [button('Use Veyla', True), button('Use eID', True), button('Settings', True),
                                       button('Done', True)])
        dialog.await_focus(PUSH_BUTTON, 'Use Veyla')
        # The hint and the link line, laid out word by word, read as whole sentences; the links stay
        # inside theirs.
        dialog.label('Use the Settings button in the bottom left if you never want to see this screen again when '
                     'using your signing tool of choice')
        terms = dialog.label('By continuing with Veyla or eID, you agree to our terms and conditions and privacy '
                             'notice')
        self.assertEqual(dialog.children_of(terms), [link('terms and conditions'), link('privacy notice')])
        self.assertFalse({'Use', 'Settings', 'bottom', 'and'} & {n.name for n in dialog.controls('label')})
        self.assertEqual(dialog.tab_cycle(), [button('Use Veyla'), button('Use eID'), link('terms and conditions'),
                                              link('privacy notice'), button('Settings'), button('Done')])
        WORLD.keys('Tab')
        dialog.await_focus(PUSH_BUTTON, 'Use eID')
        WORLD.keys('space')
        self.assertEnds(dialog, 5100, 2)

    def test_method_choice_with_a_method_unavailable_and_escape(self):
        dialog = Dialog('choice-signing-tool-eid-unavailable')
        self.assertPressables(dialog, [button('Use eID (temporarily unavailable)', False),
                                       button('Use existing certificate', True)])
        dialog.await_focus(PUSH_BUTTON, 'Use Veyla')
        self.assertNotIn(button('Use eID (temporarily unavailable)'), dialog.tab_cycle())
        WORLD.keys('Escape')
        self.assertEnds(dialog, 5101, 0)

    def test_onboarding_overview_return_and_escape(self):
        dialog = Dialog('onboarding-overview')
        dialog.await_focus(PUSH_BUTTON, 'Create signing certificate')
        self.assertEqual(dialog.tab_cycle(), [button('Create signing certificate'), button('Cancel')])
        WORLD.keys('Return')
        self.assertEnds(dialog, 5100)
        dialog = Dialog('onboarding-overview')
        dialog.await_focus(PUSH_BUTTON, 'Create signing certificate')
        WORLD.keys('Escape')
        self.assertEnds(dialog, 5101)

    def test_terms_step_completed_by_keyboard(self):
        dialog = Dialog('provide-agreement')
        consent = 'I have read and agree with the privacy notice and terms & conditions.'
        dialog.await_focus(CHECK_BOX, consent)
        self.assertEqual(dialog.tab_cycle(), [(CHECK_BOX, consent), link('Stop activation'), link('privacy notice'),
                                              link('terms & conditions')])
        # Each link line reads as one sentence, with its link inside it.
        for line, inside in (('Read the privacy notice.', 'privacy notice'),
                             ('Read the terms & conditions.', 'terms & conditions')):
            self.assertEqual(dialog.children_of(dialog.label(line)), [link(inside)])
        self.assertNotIn('Read the ', [n.name for n in dialog.controls('label')])
        WORLD.keys('space')
        dialog.await_enabled(PUSH_BUTTON, 'Confirm & continue')
        WORLD.keys('Tab')
        dialog.await_focus(PUSH_BUTTON, 'Confirm & continue')
        WORLD.keys('Return')
        self.assertEnds(dialog, 5100)

    def test_identity_step_by_keyboard(self):
        dialog = Dialog('verify-identity')
        consent = 'I have reviewed the personal information and confirm that this information is correct.'
        dialog.await_focus(CHECK_BOX, consent)
        self.assertEqual(dialog.tab_cycle(), [(CHECK_BOX, consent), link('Stop activation')])
        WORLD.keys('space')
        dialog.await_enabled(PUSH_BUTTON, 'Confirm & continue')
        WORLD.keys('Escape')
        self.assertEnds(dialog, 5101)
        # What a click does, through the bus.
        dialog = Dialog('verify-identity')
        next(n for n in dialog.controls(LINK) if n.name == 'Stop activation').press()
        self.assertEnds(dialog, 5101)

    def test_account_dialog_by_keyboard(self):
        dialog = Dialog('account-retrieve')
        dialog.await_focus(PUSH_BUTTON, 'Retrieve remote sign certificate')
        self.assertPressables(dialog, [button('Deactivate account', True), link('Subscriber agreement', True)])
        self.assertEqual(dialog.tab_cycle(), [button('Retrieve remote sign certificate'), link('Subscriber agreement'),
                                              button('Deactivate account')])
        WORLD.keys('Escape')
        self.assertEnds(dialog, 5101)

    def test_deactivation_opens_on_keep_and_both_ends(self):
        dialog = Dialog('deactivate-account')
        dialog.await_focus(PUSH_BUTTON, 'No, keep account')
        self.assertEqual(dialog.tab_cycle(), [button('No, keep account'), button('Deactivate account')])
        WORLD.keys('Return')
        self.assertEnds(dialog, 5101)
        dialog = Dialog('deactivate-account')
        dialog.await_focus(PUSH_BUTTON, 'No, keep account')
        WORLD.keys('shift+Tab')
        dialog.await_focus(PUSH_BUTTON, 'Deactivate account')
        WORLD.keys('Return')
        self.assertEnds(dialog, 5100)
        dialog = Dialog('deactivate-account')
        next(n for n in dialog.controls(PUSH_BUTTON) if n.name == 'Deactivate account').press()
        self.assertEnds(dialog, 5100)

    def test_settings_controls_are_named_and_escape_saves_and_closes(self):
        dialog = Dialog('settings')
        dialog.await_focus(PUSH_BUTTON, 'Done')
        boxes = [n.name for n in dialog.controls(CHECK_BOX)]
        self.assertEqual(len(boxes), 2)
        self.assertTrue(all(boxes), boxes)
        # The choices and the field are named by the texts beside them, not only by what they hold.
        self.assertEqual(sorted(n.name for n in dialog.controls(COMBO_BOX)),
                         ['How do you want to authenticate?', 'Proxy'])
        self.assertEqual([(n.name, n.description()) for n in dialog.controls(TEXT)],
                         [('Proxy', '(e.g. http://proxy.example.com:6767)')])
        WORLD.keys('Escape')
        self.assertEnds(dialog, 5101)

    def test_certificate_downloaded_done_and_escape(self):
        dialog = Dialog('cert-downloaded')
        dialog.await_focus(PUSH_BUTTON, 'Done')
        self.assertEqual(dialog.tab_cycle(), [button('Done')])
        WORLD.keys('Escape')
        self.assertEnds(dialog, 5100)
        dialog = Dialog('cert-downloaded')
        dialog.await_focus(PUSH_BUTTON, 'Done')
        WORLD.keys('Return')
        self.assertEnds(dialog, 5100)


def catalogue(code):
    """msgid -> msgstr of the program's catalogue in that language, read from its source."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'resources', 'po', code + '.po')
    entries, entry, field = {}, {}, None
    with open(path, encoding='utf-8') as po:
        for line in list(po) + ['']:
            line = line.strip()
            if line.startswith('"') and field:
                entry[field] += ast.literal_eval(line)
                continue
            if 'msgstr' in entry:
                entries[entry['msgid']] = entry['msgstr']
                entry = {}
            field = None
            for keyword in ('msgid', 'msgstr'):
                if line.startswith(keyword + ' "'):
                    field = keyword
                    entry[keyword] = ast.literal_eval(line[len(keyword) + 1:])
    return entries


class WholeTextsAndChoiceFocus(KeyboardAndScreenReader):

    # Texts that the dialogs wrap into a label per line, by dialog.
    WRAPPED = {
        'choice': ['Use your Veyla or eID card to authenticate and receive a remote signing certificate'],
        'provide-agreement': [
            'In order to consult and use your personal information for creating a signing certificate, the Signing '
            'service needs your consent to retrieve this information from your eID card.',
            'Do you give the Signing service permission to retrieve your identity information from your eID for '
            'creating your signing certificate?'],
        'verify-identity': ['The following personal information will be used to create a signing certificate.'],
        'onboarding-overview': [
            'Before you can start signing documents, we first need to create your signing certificate, to enable you '
            'to use our service.'],
        'deactivate-account': [
            'When you deactivate your account, the current session will be terminated and you will no longer be able '
            'to sign documents using Nerasto',
            'Your user account will be deactivated and archived. It is not possible to reactivate this account.'],
    }

    def set_language(self, code):
        WORLD.tell('language ' + code)
        self.assertEqual(WORLD.hear('LANGUAGE'), [code, '0' if code == 'en' else '1'])

    def test_wrapped_texts_read_as_whole_sentences_in_french_and_german(self):
        for code in ('fr', 'de'):
            translations = catalogue(code)
            self.set_language(code)
            try:
                for name, texts in self.WRAPPED.items():
                    with self.subTest(language=code, dialog=name):
                        dialog = Dialog(name)
                        labels = [n.name for n in dialog.controls('label')]
                        dialog.close()
                        self.assertEnds(dialog, 5101)
                        for text in texts:
                            sentence = translations[text]
                            self.assertIn(sentence, labels)
                            # No line of it is read on its own: its last line would end it.
                            self.assertEqual([label for label in labels
                                              if label != sentence and label and sentence.endswith(label)],
                                             [], sentence)
            finally:
                self.set_language('en')

    def test_settings_choices_take_the_focus_as_a_screen_reader_sees_it(self):
        dialog = Dialog('settings')
        dialog.await_focus(PUSH_BUTTON, 'Done')
        choices = [n for n in dialog.tab_nodes() if n.role == COMBO_BOX]
        self.assertEqual([n.name for n in choices], ['How do you want to authenticate?', 'Proxy'])
        self.assertTrue(all(n.focusable for n in choices), choices)
        # Only the focused one says so.
        self.assertEqual([n for n in dialog.controls(COMBO_BOX) if n.focused], [])
        WORLD.keys('Escape')
        self.assertEnds(dialog, 5101)


class ScreenReaderAnnouncements(KeyboardAndScreenReader):
    """What a screen reader says as a dialog opens, and where the focus is after a dialog over it."""

    def test_each_dialog_opens_as_a_dialog_named_by_its_heading(self):
        dialogs = [('insert-card', 'Please insert your eID card.'),
                   ('login-pin', 'Login authentication (Ann Smith)'),
                   ('agreement-pin', 'Sign subscriber agreement'),
                   ('pinpad', 'Authentication (Ann Smith)'),
                   ('reader-selection', 'Select connected ID login with'),
                   ('choice', 'Create signing certificate'),
                   ('settings', 'Settings'),
                   ('onboarding-overview', 'Create your signing certificate'),
                   ('verify-identity', 'Create signing certificate. Step 2 of 3: Confirm your identity'),
                   ('account-retrieve', 'Account information'),
                   ('deactivate-account', 'Are you sure you want to deactivate your account and certificate?'),
                   ('cert-downloaded', 'Your signing certificate'),
                   ('wallet-sign-in-qr-code', 'Login authentication')]
        boxes = [('message', 'Tavo App 1.1.16.664'), ('error-message', 'Tavo App 1.1.16.664'),
                 ('update-prompt-required', 'Tavo App 1.1.16.664')]
        for role, cases in (('dialog', dialogs), ('alert', boxes)):
            for name, heading in cases:
                with self.subTest(name):
                    dialog = Dialog(name)
                    self.assertEqual((Node(dialog.frame).role, Node(dialog.frame).name), (role, heading))
                    dialog.close()
                    dialog.end()

    def test_a_box_opens_on_ok_and_is_read_by_its_message(self):
        boxes = [('message', 'OK', 'Your signing certificate is ready. You can now sign documents with it.'),
                 ('error-message', 'OK', '1203-502: Unexpected server error. Please retry later. Platform: '),
                 ('update-prompt-required', 'Yes', 'The version of the application you are using is too old and it '
                                                   'is no longer supported. Do you want to download and install the '
                                                   'latest version?')]
        for name, button_name, message in boxes:
            with self.subTest(name):
                dialog = Dialog(name)
                dialog.await_focus(PUSH_BUTTON, button_name)
                description = Node(dialog.frame).description()
                self.assertTrue(description.startswith(message), description)
                # The message field, where there is one, is named by the whole message as it reads.
                for field in dialog.controls(TEXT):
                    self.assertEqual(field.name, description)
                    self.assertEqual(' '.join(field.text().split()), description)
                dialog.close()
                dialog.end()

    def test_the_focus_is_back_where_it_was_after_escape_on_a_dialog_over_it(self):
        # The dialog, the keys to the button that opens the one over it, and where the focus is then.
        cases = [('agreement-signing', [], button('Sign up for a subscription'), (PASSWORD, 'eID PIN')),
                 ('account-retrieve', ['shift+Tab'], button('Deactivate account'), button('No, keep account'))]
        for name, keys, opener, over_focus in cases:
            with self.subTest(name):
                dialog = Dialog(name)
                wait_for(dialog.focus, 'a focus in ' + name)
                if keys:
                    WORLD.keys(*keys)
                dialog.await_focus(*opener)
                with WORLD.pointer_away():
                    WORLD.keys('Return')
                    over = ChildDialog(dialog)
                    over.await_focus(*over_focus)
                    WORLD.keys('Escape')
                    over.await_end()
                    dialog.await_focus(*opener)
                WORLD.keys('Escape')
                self.assertEnds(dialog, 5101)

    def test_the_agreement_is_read_line_by_line_and_the_caret_follows(self):
        from gi.repository import GLib
        dialog = Dialog('agreement-signing')
        dialog.await_focus(PUSH_BUTTON, 'Sign up for a subscription')
        view = wait_for(lambda: dialog.controls('document frame'), 'the agreement view')[0]
        self.assertIn(TEXT_INTERFACE, WORLD.call(view.ref, ACCESSIBLE, 'GetInterfaces')[0])
        # The text comes from the view's worker after the dialog opens.
        count = wait_for(lambda: text_property(view.ref, 'CharacterCount'), 'the agreement text on the bus')
        lines, offset = [], 0
        while offset < count and len(lines) < 100:
            text, start, end = line_at(view.ref, offset)
            # Each line starts where the one before ended, and holds something.
            self.assertEqual((start, end > start), (offset, True), (offset, lines))
            lines.append((start, text))
            offset = end
        self.assertEqual(offset, count, lines)
        self.assertEqual(''.join(text for _, text in lines), view.text())
        read = [text.strip() for _, text in lines]
        known = ['Subscriber agreement for remote signing', 'Holder: Ann Smith',
                 'National register number: 90010112345',
                 'By signing this agreement the holder requests a remote signing certificate.']
        self.assertEqual([text for text in read if text in known], known, read)
        # From within a line the reader is given the whole line; the caret goes to a line's start.
        number_start, number_line = next(item for item in lines if '90010112345' in item[1])
        self.assertEqual(line_at(view.ref, number_start + len(number_line.rstrip()) - 1),
                         (number_line, number_start, number_start + len(number_line)))
        for start in (lines[-1][0], number_start, lines[0][0]):
            self.assertTrue(WORLD.call(view.ref, TEXT_INTERFACE, 'SetCaretOffset', GLib.Variant('(i)', (start,)))[0])
            self.assertEqual(text_property(view.ref, 'CaretOffset'), start)
        WORLD.keys('Escape')
        self.assertEnds(dialog, 5101)

    def test_the_agreement_caret_moves_by_line_with_the_keys_and_its_lines_lie_in_the_view(self):
        from gi.repository import Gio, GLib
        screen = 0  # AT-SPI's screen coordinates

        moves = []
        context = GLib.MainContext.default()

        def moved_since(before):
            while context.iteration(False):
                pass
            return len(moves) > before

        subscription = WORLD.bus.signal_subscribe(
            None, 'org.a11y.atspi.Event.Object', 'TextCaretMoved', None, None, Gio.DBusSignalFlags.NONE,
            lambda _bus, _sender, path, _interface, _member, args: moves.append((path, args.unpack()[1])))
        # The bridge sends the events someone listens for.
        WORLD.call(('org.a11y.atspi.Registry', '/org/a11y/atspi/registry'), 'org.a11y.atspi.Registry',
                   'RegisterEvent', GLib.Variant('(s)', ('object:text-caret-moved',)))
        try:
            dialog = Dialog('agreement-signing')
            dialog.await_focus(PUSH_BUTTON, 'Sign up for a subscription')
            view = wait_for(lambda: dialog.controls('document frame'), 'the agreement view')[0]
            count = wait_for(lambda: text_property(view.ref, 'CharacterCount'), 'the agreement text on the bus')
            WORLD.keys('Tab', 'Tab')
            dialog.await_focus('document frame', 'Agreement')
            left, top, width, height = WORLD.call(view.ref, 'org.a11y.atspi.Component', 'GetExtents',
                                                  GLib.Variant('(u)', (screen,)))[0]

            def caret_after(key):
                before = len(moves)
                WORLD.keys(key)
                wait_for(lambda: moved_since(before), 'the caret moved by ' + key)
                caret = text_property(view.ref, 'CaretOffset')
                self.assertEqual(moves[-1], (view.ref[1], caret))
                return caret

            first = line_at(view.ref, 0)
            second = line_at(view.ref, first[2])
            third = line_at(view.ref, second[2])
            self.assertEqual(caret_after('Down'), second[1])
            self.assertEqual(caret_after('Down'), third[1])
            self.assertEqual(caret_after('Up'), second[1])
            # A reader speaks a line by the runs of text it lies in: every line lies in one.
            for text, start, end in (first, second, third):
                _, run_start, run_end = WORLD.call(view.ref, TEXT_INTERFACE, 'GetAttributes',
                                                   GLib.Variant('(i)', (start,)))
                self.assertTrue(run_start <= start and end <= run_end, (text, start, end, run_start, run_end))
            for text, start, end in (first, second, third):
                x, y, w, h = WORLD.call(view.ref, TEXT_INTERFACE, 'GetRangeExtents',
                                        GLib.Variant('(iiu)', (start, end, screen)))
                self.assertTrue(w > 0 and h > 0, text)
                self.assertTrue(left <= x and x + w <= left + width and top <= y and y + h <= top + height,
                                (text, (x, y, w, h), (left, top, width, height)))
            x, y, w, h = WORLD.call(view.ref, TEXT_INTERFACE, 'GetCharacterExtents',
                                    GLib.Variant('(iu)', (second[1], screen)))
            self.assertTrue(w > 0 and h > 0 and left <= x < left + width and top <= y < top + height, (x, y, w, h))
            # A reader speaks the line the caret moves to the start of. The whole agreement is in sight: a
            # page down reaches its last line.
            last_line = line_at(view.ref, count)[1]
            for key, line in (('Page_Down', last_line), ('Page_Up', 0), ('ctrl+End', last_line), ('ctrl+Home', 0),
                              ('End', last_line), ('Home', 0)):
                self.assertEqual(caret_after(key), line, key)
            WORLD.keys('Escape')
            self.assertEnds(dialog, 5101)
        finally:
            WORLD.bus.signal_unsubscribe(subscription)

    def test_the_identity_step_has_its_focus_back_after_a_failed_agreement_fetch(self):
        dialog = identity_step_confirmed()
        with WORLD.failing_service():
            WORLD.keys('Return')
            box = ChildDialog(dialog)
            message = wait_for(lambda: box.controls(TEXT), 'the message of the error box')[0]
            self.assertIn('Connectivity error', message.text())
            WORLD.keys('Return')
            box.await_end()
        dialog.await_focus(PUSH_BUTTON, 'Confirm & continue')
        WORLD.keys('Escape')
        self.assertEnds(dialog, 5101)


class TextsAndTheControlsBesideThem(KeyboardAndScreenReader):
    """A text is read as the one sentence or paragraph it is, and names no control beside it."""

    LABELLED_BY = 2  # AT-SPI's relation type
    NAMED_BY_THEMSELVES = (PUSH_BUTTON, LINK, 'panel', CHECK_BOX)
    DIALOGS = ['login-pin', 'agreement-pin', 'choice', 'onboarding-overview', 'provide-agreement', 'verify-identity',
               'account-retrieve', 'deactivate-account', 'settings', 'cert-downloaded']
    CHECK_BOXES = {
        'settings': ["Don't show the TavoSign app automatically when signing from signing tools (e.g. Adobe "
                     "Acrobat).",
                     'Enable privacy mode: cached Veyla sessions and related signing certificates will be removed '
                     'after a successful signature or after 15 minutes.'],
        'verify-identity': ['I have reviewed the personal information and confirm that this information is '
                            'correct.'],
    }

    def languages(self):
        """English, then French and German, each with its catalogue: msgid -> what it shows."""
        yield 'en', lambda text: text
        try:
            for code in ('fr', 'de'):
                WORLD.tell('language ' + code)
                self.assertEqual(WORLD.hear('LANGUAGE'), [code, '1'])
                translations = catalogue(code)
                yield code, translations.__getitem__
        finally:
            WORLD.tell('language en')
            WORLD.hear('LANGUAGE')

    @contextlib.contextmanager
    def opened(self, name):
        """The dialog's shown objects and its extents while it is up; closed after."""
        dialog = Dialog(name)
        try:
            wait_for(dialog.focus, 'a focus in ' + name)
            yield ([n for n in dialog.nodes() if n.showing],
                   WORLD.call(dialog.frame, 'org.a11y.atspi.Component', 'GetExtents', screen_coordinates())[0])
        finally:
            dialog.close()
            dialog.end()

    def test_no_text_names_the_button_link_panel_or_check_box_beside_it(self):
        for code, _ in self.languages():
            for name in self.DIALOGS:
                with self.subTest(language=code, dialog=name):
                    named = []
                    with self.opened(name) as (nodes, _):
                        for node in nodes:
                            if node.role not in self.NAMED_BY_THEMSELVES:
                                continue
                            for kind, targets in WORLD.call(node.ref, ACCESSIBLE, 'GetRelationSet')[0]:
                                if kind == self.LABELLED_BY:
                                    named += [(node, Node(tuple(target)).name) for target in targets]
                    self.assertEqual(named, [])

    def test_each_check_box_is_named_by_its_own_sentence(self):
        for code, shown in self.languages():
            for name, sentences in self.CHECK_BOXES.items():
                with self.subTest(language=code, dialog=name):
                    with self.opened(name) as (nodes, _):
                        boxes = sorted(n.name for n in nodes if n.role == CHECK_BOX)
                    self.assertEqual(boxes, sorted(shown(sentence) for sentence in sentences))

    def test_each_paragraph_is_one_text_whole_in_its_name_and_text_line_by_line(self):
        from gi.repository import GLib
        line = 3  # AT-SPI's line granularity

        def read(node, length):
            """Its text, its lines as the reader reviews them, and the extents of its first and last
            characters."""
            lines, offset = [], 0
            while offset < length and len(lines) < 50:
                piece, start, end = WORLD.call(node.ref, TEXT_INTERFACE, 'GetStringAtOffset',
                                               GLib.Variant('(iu)', (offset, line)))
                self.assertEqual((start, end > start), (offset, True), (offset, lines))
                lines.append(piece)
                offset = end
            boxes = [WORLD.call(node.ref, TEXT_INTERFACE, 'GetCharacterExtents', GLib.Variant('(iu)', (at, 0)))
                     for at in (0, length - 1)]
            return node.text(), lines, boxes

        for code, shown in self.languages():
            for name, texts in WholeTextsAndChoiceFocus.WRAPPED.items():
                with self.subTest(language=code, dialog=name):
                    with self.opened(name) as (nodes, frame):
                        sentences = [shown(text) for text in texts]
                        found = {}
                        for sentence in sentences:
                            node = next((n for n in nodes if n.role == 'label' and n.name == sentence), None)
                            found[sentence] = node and read(node, len(sentence))
                        pieces = [n.text() for n in nodes if n.role == 'label' and n.name not in sentences]
                    fx, fy, fw, fh = frame
                    for sentence, reading in found.items():
                        self.assertIsNotNone(reading, sentence)
                        whole, lines, boxes = reading
                        self.assertEqual((whole, ''.join(lines)), (sentence, sentence))
                        # Each character the reader reviews lies inside the dialog, where it is shown.
                        for x, y, width, height in boxes:
                            self.assertTrue(width > 0 and height > 0 and fx <= x and x + width <= fx + fw and
                                            fy <= y and y + height <= fy + fh, (sentence, boxes, frame))
                        # No line of it can be reviewed on its own.
                        self.assertEqual([p for p in pieces if p.strip() in {piece.strip() for piece in lines}], [],
                                         sentence)

def screen_coordinates():
    """The screen coordinates argument of AT-SPI's extents calls."""
    from gi.repository import GLib
    return GLib.Variant('(u)', (0,))


def spoken(text):
    """A text as a reader is given it: its lines and runs of blanks one space (a no-break space stays)."""
    return re.sub('[ \n\t]+', ' ', text).strip()


class DialogDescriptionsAndNames(KeyboardAndScreenReader):
    """What a screen reader says as a dialog opens: its name, then its description, which holds the texts
    the dialog gives the user to read (its content lies in a scroll pane, whose texts the reader skips)."""

    # By dialog: texts its description holds, in this order, and texts of its controls it leaves out.
    DESCRIBED = {
        'wallet-signing-qr-code': (['Open your Veyla app and scan the QR code to continue',
                                    'Scan the QR code to continue', 'Security check',
                                    'On your mobile device, confirm that the verification code matches:',
                                    'Only approve if codes are identical.'], ['Refresh the code', 'Cancel']),
        'choice': (['Use the %s button in the bottom left if you never want to see this screen again when using '
                    'your signing tool of choice'], ['Use Veyla', 'Done']),
        # Its links read inside their sentences, as shown.
        'provide-agreement': (['Step 1. Agree with the general terms and conditions', 'Read the [[privacy notice]].',
                               'Read the [[terms & conditions]].'], ['Confirm & continue']),
        'verify-identity': (['Step 2. Confirm your identity information',
                             'The following personal information will be used to create a signing certificate.',
                             'Identity information to be used', 'Full name', 'National number'],
                            ['Confirm & continue', 'Stop activation']),
        'cert-downloaded': (["Here you'll find your active signing certificate that enables you to sign with your eID "
                             "information.", 'Created with Veyla'], ['Done']),
        'login-pin': (['Enter your PIN to authenticate', 'Format: Between 4 and 12 digits'], ['Cancel']),
        'agreement-pin': (['To confirm and finalise the creation of your remote signing certificate with your personal '
                           'info, enter your PIN with the authentication method of your choice.'], ['Cancel']),
        'pinpad': (['Enter your PIN code on your PINpad reader to continue.\n\nTo stop this operation, you must cancel '
                    'it on your PINpad reader.'], []),
        'insert-card': (['Insert your eID card into the card reader to sign digitally.',
                         'More info about connecting your card reader and eID'], ['Skip']),
        'settings': (['Choose how the app should authenticate by default.'], ['Done']),
    }
    # Texts that come from the service or the card, in every language.
    DATA = {'wallet-signing-qr-code': [verification_code([b'\x11' * 32, b'\x22' * 32])],
            'verify-identity': ['Ann Smith', '90010112345'],
            'cert-downloaded': ['Wanda Wallet', '85073100123']}

    # The name of each onboarding dialog: the steps say which step they are, as their header shows.
    NAMED = [('onboarding-overview', ['Create your signing certificate']),
             ('provide-agreement', ['Create your signing certificate', 'Step 1 of 3: General terms and conditions']),
             ('verify-identity', ['Create signing certificate', 'Step 2 of 3: Confirm your identity']),
             ('agreement-signing', ['Create signing certificate',
                                    'Step 3 of 3: Confirm the creation of the signing certificate'])]

    def in_languages(self, check):
        for code in ('en', 'fr', 'de'):
            translations = catalogue(code) if code != 'en' else {}
            WholeTextsAndChoiceFocus.set_language(self, code)
            try:
                check(code, lambda text: translations.get(text, text))
            finally:
                WholeTextsAndChoiceFocus.set_language(self, 'en')

    def test_each_dialog_is_described_by_what_it_shows_in_english_french_and_german(self):
        def check(code, tr):
            for name, (texts, controls) in self.DESCRIBED.items():
                with self.subTest(language=code, dialog=name):
                    dialog = Dialog(name)
                    description = Node(dialog.frame).description()
                    dialog.close()
                    dialog.end()
                    at = 0
                    for text in texts:
                        shown = tr(text).replace('%s', tr('Settings')).replace('[[', '').replace(']]', '')
                        found = description.find(spoken(shown), at)
                        self.assertGreaterEqual(found, at, (text, description))
                        at = found
                    for text in self.DATA.get(name, []):
                        self.assertIn(text, description)
                    # Buttons are read as the focus reaches them, not with the dialog.
                    sentences = [part.strip() for part in description.replace('.', '\n').split('\n')]
                    for control in controls:
                        self.assertNotIn(tr(control), sentences, description)
        self.in_languages(check)

    def test_each_onboarding_step_is_named_by_its_step_in_english_french_and_german(self):
        def check(code, tr):
            names = []
            for name, parts in self.NAMED:
                with self.subTest(language=code, dialog=name):
                    dialog = Dialog(name)
                    spoken_name = Node(dialog.frame).name
                    dialog.close()
                    dialog.end()
                    self.assertEqual(spoken_name, '. '.join(tr(part) for part in parts))
                    names.append(spoken_name)
            self.assertEqual(len(set(names)), len(names), names)
        self.in_languages(check)

    def test_the_description_follows_a_new_instruction(self):
        dialog = Dialog('login-pin')
        dialog.await_focus(PASSWORD, 'eID PIN')
        self.assertNotIn('incorrect', Node(dialog.frame).description())
        WORLD.type_text('1234')
        WORLD.keys('Return')
        # The card refuses the first PIN: what the dialog now says under the field, the reader has too.
        wait_for(lambda: 'The entered PIN was incorrect. Please enter the correct PIN.' in Node(dialog.frame).description(),
                 'the error in the description of the PIN dialog')
        dialog.close()
        self.assertEnds(dialog, 5101)

    def test_a_box_over_a_dialog_becomes_the_active_window_without_a_window_manager(self):
        dialog = identity_step_confirmed()
        with WORLD.failing_service(), WORLD.pointer_away():
            WORLD.keys('Return')
            box = ChildDialog(dialog)
            # A screen reader follows the active window: the box's opening and message are heard.
            wait_for(lambda: ACTIVE in states_of(box.frame), 'the error box active')
            self.assertNotIn(ACTIVE, states_of(dialog.frame))
            self.assertEqual(Node(box.frame).role, 'alert')
            self.assertIn('Connectivity error', Node(box.frame).description())
            box.await_focus(PUSH_BUTTON, 'OK')
            WORLD.keys('Return')
            box.await_end()
            dialog.await_focus(PUSH_BUTTON, 'Confirm & continue')
        WORLD.keys('Escape')
        self.assertEnds(dialog, 5101)


class TheToolkitsOwnDialogs(KeyboardAndScreenReader):
    """The toolkit's file chooser keeps its own labels after the program's dialogs took theirs away."""

    LABELLED_BY = 2  # AT-SPI's relation type

    def test_the_file_chooser_name_field_keeps_its_label_and_mnemonic_after_the_programs_dialogs(self):
        for name in ('choice', 'provide-agreement', 'message', 'settings', 'verify-identity'):
            dialog = Dialog(name)
            wait_for(dialog.focus, 'a focus in ' + name)
            dialog.close()
            dialog.end()
        for _ in range(2):
            chooser = Dialog('save-agreement')

            def name_field():
                for node in chooser.controls(TEXT):
                    labels = [Node(tuple(target)).name
                              for kind, targets in WORLD.call(node.ref, ACCESSIBLE, 'GetRelationSet')[0]
                              if kind == self.LABELLED_BY for target in targets]
                    if '_Name:' in labels or 'Name:' in labels:
                        return node
                return None
            # A reader names the field by that label.
            field = wait_for(name_field, 'the name field labelled by "Name:"')
            # Away from the field (Tab completes a name in it), then back by its mnemonic.
            wait_for(lambda: chooser.focus() is not None and chooser.focus().ref == field.ref, 'the name field focused')
            WORLD.keys('shift+Tab')
            wait_for(lambda: chooser.focus() is not None and chooser.focus().ref != field.ref, 'the focus off the field')
            WORLD.keys('alt+n')
            wait_for(lambda: chooser.focus() is not None and chooser.focus().ref == field.ref,
                     'Alt+N to focus the name field (it is on %r)' % chooser.focus())
            WORLD.keys('Escape')
            self.assertEnds(chooser, 5101)


def parent_of(ref):
    return tuple(WORLD.property(ref, 'Parent'))


def relations_of(ref):
    """The kinds of the object's relations, with the names of their targets."""
    return [(kind, [Node(tuple(target)).name for target in targets])
            for kind, targets in WORLD.call(ref, ACCESSIBLE, 'GetRelationSet')[0]]


class HeardOnce(KeyboardAndScreenReader):
    """Nothing a dialog shows is read twice, and no control is read with a text that is not its own."""

    DESCRIBED_BY = 18  # AT-SPI's relation type

    def test_a_link_in_a_sentence_lies_in_a_section_that_no_reader_names_before_it(self):
        # A reader names the labels around a control the focus reaches, not sections.
        cases = {'choice': ['terms and conditions', 'privacy notice'],
                 'provide-agreement': ['privacy notice', 'terms & conditions']}
        for name, links in cases.items():
            with self.subTest(name):
                dialog = Dialog(name)
                wait_for(dialog.focus, 'a focus in ' + name)
                stops = [n for n in dialog.tab_nodes() if n.name in links]
                self.assertEqual([(n.role, n.name) for n in stops], [link(name) for name in links])
                for stop in stops:
                    around, ref = [], parent_of(stop.ref)
                    while ref != dialog.frame:
                        around.append(Node(ref))
                        ref = parent_of(ref)
                    self.assertEqual(around[0].role, SECTION, stop)
                    self.assertEqual([n for n in around if n.role == 'label'], [], stop)
                dialog.close()
                dialog.end()

    def test_a_link_on_its_own_is_read_as_the_focus_reaches_it_not_with_the_dialog(self):
        dialog = Dialog('account-retrieve')
        description = Node(dialog.frame).description()
        self.assertTrue(description.endswith('My sign certificate.') or description.endswith('My sign certificate'),
                        description)
        self.assertNotIn('Subscriber agreement', description)
        self.assertIn(link('Subscriber agreement'), dialog.tab_cycle())
        dialog.close()
        dialog.end()

    def test_a_box_is_read_by_its_message_once_and_the_message_is_no_tab_stop(self):
        for name, first in (('message', 'OK'), ('error-message', 'OK'), ('update-prompt', 'Yes'),
                            ('update-prompt-required', 'Yes')):
            with self.subTest(name):
                box = Dialog(name)
                box.await_focus(PUSH_BUTTON, first)
                description = Node(box.frame).description()
                # A reader reads an alert by the texts in it that are in no relation, else by its
                # description: a text that shows the message describes the box.
                unrelated = [n.name for n in box.controls('label')
                             if not WORLD.call(n.ref, ACCESSIBLE, 'GetRelationSet')[0] and n.name.split()
                             and spoken(n.name) in description]
                self.assertEqual(unrelated, [], description)
                described_by = [names for kind, names in relations_of(box.frame) if kind == self.DESCRIBED_BY]
                if box.controls('label'):
                    self.assertEqual([spoken(' '.join(names)) for names in described_by], [description])
                self.assertNotIn(TEXT, [n.role for n in box.tab_nodes()])
                box.close()
                box.end()

    def test_a_check_box_holds_its_sentence_which_no_text_beside_it_shows_again(self):
        for name, sentences in TextsAndTheControlsBesideThem.CHECK_BOXES.items():
            with self.subTest(name):
                dialog = Dialog(name)
                wait_for(dialog.focus, 'a focus in ' + name)
                shown = [n for n in dialog.nodes() if n.showing]
                boxes = sorted(n.name for n in shown if n.role == CHECK_BOX)
                texts = [spoken(n.text()) for n in shown if n.role in ('label', SECTION)]
                dialog.close()
                dialog.end()
                self.assertEqual(boxes, sorted(sentences))
                # Flat review reads a line of the screen by what its objects show: the box's words once.
                for sentence in sentences:
                    self.assertEqual([t for t in texts if t and (t in sentence or sentence in t)], [], sentence)

    def test_every_range_of_a_paragraph_answers_at_once(self):
        from gi.repository import GLib
        dialog = Dialog('choice')
        sentence = WholeTextsAndChoiceFocus.WRAPPED['choice'][0]
        paragraph = dialog.label(sentence)
        started = time.monotonic()
        x, y, width, height = WORLD.call(paragraph.ref, TEXT_INTERFACE, 'GetRangeExtents',
                                         GLib.Variant('(iiu)', (0, 1000000, 0)))
        took = time.monotonic() - started
        whole = WORLD.call(paragraph.ref, TEXT_INTERFACE, 'GetRangeExtents',
                           GLib.Variant('(iiu)', (0, len(sentence), 0)))
        dialog.close()
        dialog.end()
        self.assertEqual((x, y, width, height), tuple(whole))
        self.assertTrue(width > 0 and height > 0)
        # A bus call's round trip on a loaded machine, not the 46 s of a range walked to its end.
        self.assertLess(took, 1.0)


def main():
    global DRIVER, WORLD
    DRIVER = sys.argv.pop(1)
    WORLD = World(DRIVER)
    try:
        unittest.main(verbosity=2)
    finally:
        WORLD.close()


if __name__ == '__main__':
    main()
