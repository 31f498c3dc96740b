#!/usr/bin/python3
"""What Orca says as the dialogs open, in English and in French.

tavo_keyboard_driver shows each dialog on a display with a window manager, while Orca listens on the
accessibility bus (orca_world.py). Nothing gives a dialog the focus and the pointer stays in a corner:
a dialog is heard only when it takes the focus itself. Each case reads what Orca said from the
dialog's opening to its closing and checks that its title and its initial control were heard, once
each, and nothing twice. Orca's whole log of the last run is left in orca-debug.log in the folder the
test ran in.

    screen_reader_test.py <tavo_keyboard_driver> [unittest arguments]
"""

import gettext
import os
import sys
import unittest

import orca_world
from orca_world import keyboard, wait_for

WORLD = None

# Not translated: the program's name and version.
BOX_TITLE = 'Tavo App 1.1.16.664'
CONSENT = 'I have reviewed the personal information and confirm that this information is correct.'
TOO_OLD = ('The version of the application you are using is too old and it is no longer supported. Do you want to '
           'download and install the latest version?')
# The documents the gallery's Signing dialog signs.
SIGNED_HASHES = [b'\x11' * 32, b'\x22' * 32]


def dialog(title):
    return title + ' dialog'


def alert(title):
    return 'alert ' + title


def button(label):
    return label + ' push button'


def password(label):
    return label + ' password text'


def check_box(label):
    return label + ' check box'


class OpeningSpeech(unittest.TestCase):
    """Each dialog in English."""

    LANGUAGE = 'en'

    @classmethod
    def setUpClass(cls):
        WORLD.tell('language ' + cls.LANGUAGE)
        if WORLD.hear('LANGUAGE') != [cls.LANGUAGE, '0' if cls.LANGUAGE == 'en' else '1']:
            raise AssertionError('the catalogue of ' + cls.LANGUAGE + ' was not loaded')
        cls.translations = {} if cls.LANGUAGE == 'en' else keyboard.catalogue(cls.LANGUAGE)
        # The box's OK is GTK's, without its mnemonic.
        cls.ok = gettext.translation('gtk30', languages=[cls.LANGUAGE], fallback=True).gettext('_OK').replace('_', '')

    def tr(self, text):
        return self.translations.get(text) or text

    def await_heard(self, mark, *beginnings):
        """Until Orca has said, after mark, something beginning with each of these."""
        try:
            wait_for(lambda: all(any(u.startswith(b) for u in WORLD.log.utterances(mark)) for b in beginnings),
                     'Orca to say %r' % (beginnings,))
        except AssertionError as error:
            raise AssertionError('%s; it said %r' % (error, WORLD.log.utterances(mark))) from None

    def assertHeardOnce(self, heard, *beginnings):
        """Each of these began one utterance, in this order, and no utterance came twice."""
        at = []
        for beginning in beginnings:
            saying = [i for i, utterance in enumerate(heard) if utterance.startswith(beginning)]
            self.assertEqual(len(saying), 1, 'heard %r %d times in %r' % (beginning, len(saying), heard))
            at += saying
        self.assertEqual(at, sorted(at), heard)
        self.assertEqual([u for i, u in enumerate(heard) if u in heard[:i]], [], heard)

    def heard_as_it_opens(self, name, title, *beginnings):
        """What Orca said from the opening of the dialog of that name and title to its closing, once it
        had said something beginning with each of these."""
        mark = WORLD.log.mark()
        WORLD.tell(name)
        WORLD.hear('READY')
        try:
            self.await_heard(mark, *beginnings)
        finally:
            WORLD.tell('close')
            WORLD.hear('END')
        heard = WORLD.log.window_closed(mark, title)
        self.assertHeardOnce(heard, *beginnings)
        return heard

    def test_signing_dialog_is_heard_with_its_verification_code(self):
        code = keyboard.verification_code(SIGNED_HASHES)
        title = self.tr('Signing')
        heard = self.heard_as_it_opens('wallet-signing-qr-code', title, dialog(title), button(self.tr('Cancel')))
        instruction = keyboard.spoken(self.tr('On your mobile device, confirm that the verification code matches:'))
        self.assertEqual(len([u for u in heard if code in u]), 1, heard)
        self.assertEqual([u for u in heard if code in u], [u for u in heard if instruction + ' ' + code in u], heard)

    def test_login_pin_dialog_opens_on_the_pin(self):
        title = self.tr('Login authentication') + ' (Ann Smith)'
        self.heard_as_it_opens('login-pin', title, dialog(title), password(self.tr('eID PIN')))

    def test_onboarding_overview_opens_on_create_signing_certificate(self):
        title = self.tr('Create your signing certificate')
        self.heard_as_it_opens('onboarding-overview', title, dialog(title),
                               button(self.tr('Create signing certificate')))

    def test_forced_update_box_opens_on_yes_and_asks_its_question(self):
        self.heard_as_it_opens('update-prompt-required', BOX_TITLE, alert(BOX_TITLE), self.tr(TOO_OLD),
                               button(self.tr('Yes')))

    def test_error_box_over_a_step_is_heard_and_opens_on_ok(self):
        mark = WORLD.log.mark()
        WORLD.tell('verify-identity')
        WORLD.hear('READY')
        consent = check_box(self.tr(CONSENT))
        self.await_heard(mark, consent)
        WORLD.keys('space', 'Tab')
        self.await_heard(mark, button(self.tr('Confirm & continue')))
        with WORLD.failing_service():
            box = WORLD.log.mark()
            WORLD.keys('Return')
            try:
                self.await_heard(box, alert(BOX_TITLE), button(self.ok))
                message = keyboard.spoken(self.box_message())
            finally:
                # The box ends by Escape as by its button, wherever the focus is in it.
                if self.box_message(required=False) is not None:
                    WORLD.keys('Escape')
        heard = WORLD.log.window_closed(box, BOX_TITLE)
        WORLD.tell('close')
        WORLD.hear('END')
        self.assertHeardOnce(heard, alert(BOX_TITLE), message, button(self.ok))

    def box_message(self, required=True):
        """The text of the box over the driver's dialog, as the accessibility bus has it."""
        for frame in WORLD.children(WORLD.application()):
            if WORLD.call(frame, keyboard.ACCESSIBLE, 'GetRoleName')[0] == 'alert':
                stack = [frame]
                while stack:
                    for child in WORLD.children(stack.pop()):
                        if WORLD.call(child, keyboard.ACCESSIBLE, 'GetRoleName')[0] == keyboard.TEXT:
                            return keyboard.Node(child).text()
                        stack.append(child)
        if required:
            raise AssertionError('no box with a text')
        return None


class OpeningSpeechInFrench(OpeningSpeech):
    """Each dialog in French."""

    LANGUAGE = 'fr'


def main():
    global WORLD
    driver = sys.argv.pop(1)
    orca_world.close_on_termination()
    WORLD = keyboard.WORLD = orca_world.ListeningWorld(driver, os.path.abspath('orca-debug.log'))
    try:
        unittest.main(verbosity=2)
    finally:
        WORLD.close()


if __name__ == '__main__':
    main()
