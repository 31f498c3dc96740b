"""The keyboard suite's world with a screen reader listening: Orca, speaking through speech-dispatcher and
espeak-ng into ALSA's null device, on the world's display (with openbox, unless asked otherwise) and
accessibility bus.

Orca's debug log holds a SPEECH OUTPUT record for each utterance and an EVENT MANAGER record for each
event it takes from its queue. Orca takes the events of the program in the order the program sent
them, so what it said while a dialog was open is what it logged before it took the dialog's
window:destroy event.
"""

import codecs
import json
import os
import re
import signal
import subprocess
import sys
import threading
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'keyboard'))
import keyboard_access_test as keyboard  # noqa: E402

wait_for = keyboard.wait_for

# Its own audio-free speech server: espeak-ng synthesises, ALSA's null device swallows the sound.
SPEECHD_CONF = '''AddModule "espeak-ng" "sd_espeak-ng" "/etc/speech-dispatcher/modules/espeak-ng.conf"
DefaultModule espeak-ng
AudioOutputMethod "alsa"
AudioALSADevice "null"
LogLevel 1
LogDir "{folder}"
'''

# Orca's defaults but for what would make its output depend on the machine or on the keys pressed.
ORCA_SETTINGS = {
    'general': {'enableSound': False, 'enableKeyEcho': False},
    'profiles': {'default': {'profile': ['Default', 'default'], 'pronunciations': {}, 'keybindings': {}}},
    'pronunciations': {}, 'keybindings': {},
}


def close_on_termination():
    """A termination signal ends the program as an exception does, so that its world is closed."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit('terminated'))


class OrcaLog:
    """Orca's debug log as Orca writes it, and copied to a file. Orca gets a terminal for its log file,
    so that it writes each line at once rather than in blocks."""

    RECORD = re.compile(r'^\d\d:\d\d:\d\d\.\d{6} - ', re.M)
    UTTERANCE = re.compile(r"SPEECH OUTPUT: '(.*)'(?: voice=\w+)?(?:\{.*\})?\s*$", re.S)

    def __init__(self, copy):
        self.copy = open(copy, 'w', encoding='utf-8')
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)  # no line-end translation
        self.path = os.ttyname(self.slave)
        self.records = []
        self.pending = ''
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        decoder = codecs.getincrementaldecoder('utf-8')('replace')
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # every writer has gone
                return
            if not chunk:
                return
            text = decoder.decode(chunk)
            self.copy.write(text)
            with self.lock:
                self.pending += text
                starts = list(self.RECORD.finditer(self.pending))
                # A record is whole only once the next one begins.
                for record, after in zip(starts, starts[1:]):
                    self.records.append(self.pending[record.end():after.start()])
                if starts:
                    self.pending = self.pending[starts[-1].start():]

    def close(self):
        os.close(self.slave)
        self.reader.join()
        os.close(self.master)
        self.copy.close()

    def mark(self):
        """Where the log is now: the records after it are those still to come."""
        with self.lock:
            return len(self.records)

    def since(self, mark):
        with self.lock:
            return self.records[mark:]

    def utterances(self, mark, end=None):
        """What Orca said after mark (up to end)."""
        found = (self.UTTERANCE.match(record) for record in self.since(mark)[:None if end is None else end - mark])
        return [match.group(1) for match in found if match]

    def find(self, mark, pattern):
        """The position of the first record after mark that matches pattern, or None."""
        for at, record in enumerate(self.since(mark)):
            if re.match(pattern, record):
                return mark + at
        return None

    def window_closed(self, mark, title):
        """What Orca said from mark until it took the destruction of the window of that title."""
        taken = r'EVENT MANAGER: Dequeued window:destroy .*\(0,0,%s\) from ' % re.escape(title)
        end = wait_for(lambda: self.find(mark, taken), 'Orca to take the closing of ' + title)
        return self.utterances(mark, end)


class ListeningWorld(keyboard.World):
    """The keyboard suite's world, the pointer in a corner, with a window manager unless asked
    otherwise, and Orca listening; Orca's log is copied to the file orca_log."""

    def __init__(self, driver, orca_log, window_manager=True):
        super().__init__(driver)
        self.log = None
        self.orca = None
        try:
            subprocess.run(['xdotool', 'mousemove', '0', '0'], env=self.env, check=True)
            if window_manager:
                self.start(['openbox', '--sm-disable'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                wait_for(lambda: b'window id' in subprocess.run(
                    ['xprop', '-root', '_NET_SUPPORTING_WM_CHECK'], env=self.env, capture_output=True).stdout,
                    'the window manager')
            self.log = OrcaLog(orca_log)
            self.start_orca()
        except BaseException:
            self.close()
            raise

    def start_orca(self):
        speech = os.path.join(self.home, 'speech')
        os.mkdir(speech)
        with open(os.path.join(speech, 'speechd.conf'), 'w') as conf:
            conf.write(SPEECHD_CONF.format(folder=speech))
        socket_path = os.path.join(speech, 'socket')
        self.start(['speech-dispatcher', '--run-single', '--timeout', '0', '--config-dir', speech,
                    '--communication-method', 'unix_socket', '--socket-path', socket_path],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env['SPEECHD_ADDRESS'] = 'unix_socket:' + socket_path
        settings = os.path.join(self.home, 'orca')
        os.mkdir(settings)
        with open(os.path.join(settings, 'user-settings.conf'), 'w') as conf:
            json.dump(ORCA_SETTINGS, conf)
        # An Orca started with --replace (the user's own, another test's) kills every process of the
        # user named "orca": this one keeps the interpreter's name, as Orca names itself through
        # setproctitle when it finds it, which does nothing here.
        names = os.path.join(self.home, 'python')
        os.mkdir(names)
        with open(os.path.join(names, 'setproctitle.py'), 'w') as module:
            module.write('def setproctitle(title):\n    pass\n')
        command = ['/usr/bin/python3', '/usr/bin/orca', '--user-prefs', settings, '--debug-file', self.log.path]
        # Orca will not start while another Orca of the user runs: as root it gets a process namespace of
        # its own, where it sees none.
        if os.geteuid() == 0:
            command = ['unshare', '--pid', '--fork', '--kill-child', '--mount-proc'] + command
        self.orca_output = os.path.join(self.home, 'orca.out')
        with open(self.orca_output, 'w') as output:
            self.orca = subprocess.Popen(command, env=dict(self.env, PYTHONPATH=names), stdout=output,
                                         stderr=subprocess.STDOUT)
        self.processes.append(self.orca)
        wait_for(self.orca_started, 'Orca to start')

    def orca_started(self):
        if self.orca.poll() is not None:
            with open(self.orca_output) as output:
                raise AssertionError('Orca ended: ' + output.read())
        return self.log.find(0, r'ORCA: Starting registry') is not None

    def close(self):
        # unshare outlives a termination signal; killed, it takes Orca with it.
        if self.orca is not None and self.orca.poll() is None:
            self.orca.kill()
            self.orca.wait()
        super().close()
        if self.log is not None:
            self.log.close()
