#!/usr/bin/python3
"""Prints what Orca says as each dialog of the gallery opens, for a person to read: on a display with a
window manager (openbox), or without one. Nothing gives a dialog the focus; the pointer stays in a
corner; the dialogs over others are opened through the accessibility bus, as by a press of their
button. A dialog's speech is what Orca said from its opening to its closing, which comes once Orca
has been silent for a while (a tool, not a test: without a window manager a dialog may say nothing);
a dialog shown by itself that has not got the display's keyboard focus by then is marked so.

    opening_speech.py <tavo_keyboard_driver> [--no-window-manager] [--language fr] [--times N] [dialog ...]
"""

import argparse
import os
import subprocess
import tempfile
import time

import orca_world
from orca_world import keyboard, wait_for

QUIET = 2.0  # seconds without an utterance after which an opening counts as spoken
LONGEST = 10.0

# Dialogs the driver shows by themselves.
ALONE = ['choice', 'settings', 'update-prompt', 'update-prompt-required', 'onboarding-overview',
         'provide-agreement', 'verify-identity', 'agreement-signing', 'login-pin', 'sign-pin', 'agreement-pin',
         'pinpad', 'insert-card', 'reader-selection', 'wallet-sign-in-qr-code', 'wallet-signing-qr-code',
         'message', 'error-message', 'account-certificate', 'deactivate-account', 'cert-downloaded']


def settle(world, mark):
    """Until Orca has said nothing for QUIET seconds (at most LONGEST in all)."""
    end = time.monotonic() + LONGEST
    heard, since = None, time.monotonic()
    while time.monotonic() < end:
        now = len(world.log.utterances(mark))
        if now != heard:
            heard, since = now, time.monotonic()
        elif time.monotonic() - since > QUIET:
            return
        time.sleep(0.05)


def heard_until_closed(world, mark, title):
    """What Orca said from mark to the closing of the window of that title, or up to now, marked so,
    when Orca does not take its closing."""
    try:
        return world.log.window_closed(mark, title)
    except AssertionError:
        return world.log.utterances(mark) + ['(Orca did not take the closing)']


def frames(world):
    return [child for child in world.children(world.application())
            if {keyboard.SHOWING, keyboard.MODAL} <= keyboard.states_of(child)]


def control(world, frame, role, name):
    """The showing control of that role and name (or, without a name, the first of that role)."""
    stack = [frame]
    while stack:
        for child in world.children(stack.pop()):
            node = keyboard.Node(child)
            if node.role == role and node.showing and (name is None or node.name == name):
                return node
            stack.append(child)
    raise AssertionError('no %s %r' % (role, name))


def title_of(world, frame):
    return world.property(frame, 'Name')


def alone(world, name):
    """What Orca said as the dialog of that name opened by itself, and whether the display's keyboard
    focus was then elsewhere."""
    mark = world.log.mark()
    world.tell(name)
    _, window = world.hear('READY')
    settle(world, mark)
    focus = subprocess.run(['xdotool', 'getwindowfocus'], env=world.env, capture_output=True, text=True).stdout
    title = title_of(world, wait_for(lambda: frames(world), name)[0])
    world.tell('close')
    world.hear('END')
    return heard_until_closed(world, mark, title), focus.strip() != window


def over(world, name, open_child, tr, failing=False):
    """What Orca said as the dialog that open_child opens over the dialog of that name opened, up to its
    closing by its own button."""
    world.tell(name)
    world.hear('READY')
    settle(world, world.log.mark())
    beneath = wait_for(lambda: frames(world), name)[0]
    mark = world.log.mark()
    if failing:
        with world.failing_service():
            open_child(beneath)
            child = wait_for(lambda: [f for f in frames(world) if f != beneath], 'the dialog over ' + name)[0]
    else:
        open_child(beneath)
        child = wait_for(lambda: [f for f in frames(world) if f != beneath], 'the dialog over ' + name)[0]
    settle(world, mark)
    title = title_of(world, child)
    role, label = {'alert': (keyboard.PUSH_BUTTON, None)}.get(
        world.call(child, keyboard.ACCESSIBLE, 'GetRoleName')[0], (keyboard.PUSH_BUTTON, tr('Done')))
    control(world, child, role, label).press()
    heard = heard_until_closed(world, mark, title)
    world.tell('close')
    world.hear('END')
    return heard, False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('driver')
    parser.add_argument('--no-window-manager', action='store_true')
    parser.add_argument('--language', default='en')
    parser.add_argument('--times', type=int, default=1)
    parser.add_argument('dialogs', nargs='*')
    args = parser.parse_intermixed_args()
    log = os.path.join(tempfile.gettempdir(), 'opening-speech-orca.log')
    orca_world.close_on_termination()
    world = keyboard.WORLD = orca_world.ListeningWorld(args.driver, log, not args.no_window_manager)
    try:
        world.tell('language ' + args.language)
        world.hear('LANGUAGE')
        translations = {} if args.language == 'en' else keyboard.catalogue(args.language)

        def tr(text):
            return translations.get(text) or text

        def consent_and_confirm(step):
            control(world, step, keyboard.CHECK_BOX, None).press()
            confirm = tr('Confirm & continue')
            wait_for(lambda: control(world, step, keyboard.PUSH_BUTTON, confirm).enabled, 'the confirm button')
            control(world, step, keyboard.PUSH_BUTTON, confirm).press()

        overs = {
            'settings-over-choice': lambda: over(
                world, 'choice', lambda f: control(world, f, keyboard.PUSH_BUTTON, tr('Settings')).press(), tr),
            'error-box-over-identity-step': lambda: over(world, 'verify-identity', consent_and_confirm, tr, True),
            'server-error-over-account': lambda: over(
                world, 'account-certificate',
                lambda f: control(world, f, keyboard.LINK, tr('Subscriber agreement')).press(), tr, True),
        }
        for name in args.dialogs or ALONE + list(overs):
            for _ in range(args.times):
                heard, unfocused = overs[name]() if name in overs else alone(world, name)
                print('%s: %s%s' % (name, ' | '.join(map(keyboard.spoken, heard)) or '(nothing)',
                                    ' (the keyboard focus elsewhere)' if unfocused else ''), flush=True)
    finally:
        world.close()


if __name__ == '__main__':
    main()
