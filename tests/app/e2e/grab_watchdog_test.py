"""A program that hangs while it grabs the keyboard must not freeze the
desktop's keyboard: its watchdog lets go of the grab. Once the program
answers again its window has the grab back, as its Send shortcuts still
says. The grab's heartbeat and watchdog run only while a grab is wanted. A
grab refused while another client holds the keyboard is taken once that
client lets go. A pop-up menu open when the program hangs lets the keyboard
and the pointer go too, and closes once the program answers."""

import os
import subprocess
import time

import harness


class GrabWatchdog(harness.DesktopTest):

    def test_a_hung_main_thread_loses_its_keyboard_grab_until_it_answers(self):
        probe = os.path.join(os.path.dirname(os.path.dirname(harness.PROGRAM)),
                             "tests", "app", "grab_watchdog_probe")
        process = subprocess.Popen([probe], env=self.desktop.env, text=True,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        app = harness.App(process, time.monotonic())
        self.desktop.apps.append(app)
        result = app.finish()
        self.assertEqual((result.code, result.out),
                         (0, "held\nreleased while blocked\nheld again\ntaken once free\n"
                             "quiet once released\npop-up's grabs lifted while blocked\n"
                             "pop-up closed\nquiet once closed\n"),
                         result)


if __name__ == "__main__":
    harness.main()
