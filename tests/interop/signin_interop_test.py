#!/usr/bin/env python3
"""Checks our sign-in against an independent peer (signin_peer.py): the peer
plays the host for our viewer and the viewer for our host, over loopback,
with the password, approval and trust-token paths.

Usage: signin_interop_test.py <build dir>   (drives <build dir>/interop/signin_tool)
Runs inside a private network namespace (the test suite's usual setting).
"""

import base64
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import signin_peer as peer  # noqa: E402

TOOL = None
VIEWER_ID = "00112233445566778899aabbccddeeff"
TOOL_HOST_ID = "0123456789abcdef0123456789abcdef"


def fields(output):
    """The "name=value" lines of the tool; a line of several pairs is split too."""
    out = {}
    for line in output.splitlines():
        first, _, rest = line.partition(" ")
        if "=" in first:
            name, _, value = line.partition("=")
            out.setdefault(name, []).append(value)
        else:
            out.setdefault(first, []).append(rest)
    return out


def pairs(text):
    """"a=1 b=2" as a dict; the last value runs to the end of the line."""
    out = {}
    for part in text.split(" "):
        if "=" in part:
            name, _, value = part.partition("=")
            out[name] = value
            last = name
        else:
            out[last] += " " + part
    return out


class OurViewerAgainstPeerHost(unittest.TestCase):
    """Our viewer (signin_tool viewer) signs in to the independent host."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.hosts = []

    def tearDown(self):
        for host in self.hosts:
            host.stop()
            self.assertEqual(host.errors, [])
        self.dir.cleanup()

    def host(self, **options):
        h = peer.PeerHost(**options)
        self.hosts.append(h)
        return h

    def viewer(self, port, *args, expect=0):
        result = subprocess.run(
            [TOOL, "viewer", self.dir.name, str(port), *args],
            capture_output=True,
            text=True,
            timeout=120,
        )
        self.assertEqual(result.returncode, expect, result.stdout + result.stderr)
        return fields(result.stdout)

    def test_approval_without_password(self):
        host = self.host(approval="allow")
        out = self.viewer(host.port)
        ok = pairs(out["ok"][0])
        self.assertEqual(ok["host"], host.host_id)
        self.assertEqual(ok["name"], "Peer Host")
        self.assertEqual(ok["approval"], "1")
        self.assertEqual(ok["fingerprint"], peer.fingerprint(host.identity_spki))
        self.assertEqual(out["pin"], [base64.b64encode(host.identity_spki).decode()])
        self.assertEqual(out["pong"], ["090807"])
        self.assertNotIn("asked-identity", out)
        self.assertNotIn("asked-password", out)
        log = host.entries(1)
        self.assertEqual(log[-1]["password_proof"], 0)
        self.assertEqual(log[-1]["token_proof"], 0)
        self.assertEqual(log[-1]["client_id"], VIEWER_ID)
        self.assertEqual(log[-1]["user"], "interop")

    def test_password_then_token(self):
        host = self.host(password="open sesame")
        out = self.viewer(
            host.port, "--trust", "yes", "--password", "nope", "--password", "open sesame",
            "--remember",
        )
        self.assertEqual(
            out["asked-identity"], ["old= new=" + peer.fingerprint(host.identity_spki)]
        )
        self.assertEqual(out["asked-password"], ["wrong=0 ask=0", "wrong=1 ask=0"])
        self.assertEqual(pairs(out["ok"][0])["approval"], "0")
        token = bytes.fromhex(out["token"][0])
        self.assertEqual(token, host.trusted[VIEWER_ID])
        log = host.entries(2)
        self.assertEqual([entry["code"] for entry in log], [peer.WRONG_PASSWORD, peer.OK])
        self.assertTrue(log[-1]["remember"])

        # The token spares the questions next time.
        out = self.viewer(host.port)
        self.assertNotIn("asked-password", out)
        self.assertNotIn("asked-identity", out)
        log = host.entries(3)
        self.assertEqual(log[-1]["token_proof"], 32)
        self.assertEqual(log[-1]["password_proof"], 0)
        self.assertEqual(log[-1]["code"], peer.OK)

        # A host that forgot us asks for the password; we drop the token.
        del host.trusted[VIEWER_ID]
        out = self.viewer(host.port, expect=1)
        self.assertEqual(out["asked-password"], ["wrong=0 ask=0"])
        self.assertEqual(pairs(out["error"][0])["kind"], "cancelled")
        # The viewer may exit before the host's thread has seen it hang up.
        log = host.entries(5)
        self.assertEqual(log[-2]["code"], peer.PASSWORD_REQUIRED)
        self.assertEqual(log[-1], {"closed_before_request": True})
        with open(os.path.join(self.dir.name, "secrets.json")) as secrets:
            self.assertNotIn("host." + host.host_id, json.load(secrets))

    def test_refusal_text(self):
        host = self.host(approval="deny")
        out = self.viewer(host.port, expect=1)
        error = pairs(out["error"][0])
        self.assertEqual(error["kind"], "refused")
        self.assertEqual(error["code"], "1")
        self.assertEqual(error["text"], "The request was declined or not answered on Peer Host.")

    def test_host_that_hangs_up_while_typing(self):
        host = self.host(password="pw")
        host.hang_up_next = 1
        out = self.viewer(host.port, "--trust", "yes", "--password", "pw")
        # The first connection ended before the question was answered; the
        # password was asked once and sent on the second connection.
        self.assertEqual(out["asked-password"], ["wrong=0 ask=0"])
        log = host.entries(2)
        self.assertEqual(log[0], {"hung_up": True})
        self.assertEqual(log[-1]["code"], peer.OK)


class PeerViewerAgainstOurHost(unittest.TestCase):
    """The independent viewer signs in to our host (signin_tool host)."""

    def start_host(self, *args):
        self.dir = tempfile.TemporaryDirectory()
        self.proc = subprocess.Popen(
            [TOOL, "host", self.dir.name, *args],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            text=True,
        )
        info = {}
        while len(info) < 3:
            line = self.proc.stdout.readline()
            self.assertTrue(line, "the host tool ended early")
            name, _, value = line.strip().partition("=")
            info[name] = value
        self.port = int(info["port"])
        self.fingerprint = info["fingerprint"]
        self.assertEqual(info["id"], TOOL_HOST_ID)

    def tearDown(self):
        self.proc.stdin.close()
        self.assertEqual(self.proc.wait(30), 0)
        self.proc.stdout.close()
        self.dir.cleanup()

    def session_line(self):
        return pairs(self.proc.stdout.readline().strip().partition(" ")[2])

    def check_session(self, outcome):
        self.assertEqual(outcome["code"], peer.OK, outcome["message"])
        self.assertEqual(peer.ping(outcome["channel"], b"\x01\x02"), b"\x01\x02")
        outcome["channel"].close()
        self.assertEqual(
            self.session_line(), {"id": VIEWER_ID, "name": "Peer Viewer", "user": "peer"}
        )

    def test_password_token_and_refusals(self):
        self.start_host("--password", "s3cret")
        wrong = peer.peer_sign_in(self.port, VIEWER_ID, password="guess")
        c = wrong["challenge"]
        self.assertEqual(c["host_id"], TOOL_HOST_ID)
        self.assertEqual(c["host_name"], "Interop Host")
        self.assertEqual(c["flags"], peer.FLAG_HAS_PASSWORD)
        self.assertNotEqual(c["salt"], bytes(16))
        self.assertEqual(wrong["fingerprint"], self.fingerprint)
        self.assertEqual((wrong["code"], wrong["message"]), (peer.WRONG_PASSWORD, "Wrong password."))

        none = peer.peer_sign_in(self.port, VIEWER_ID)
        self.assertEqual((none["code"], none["message"]),
                         (peer.PASSWORD_REQUIRED, "A password is required."))
        bad_id = peer.peer_sign_in(self.port, VIEWER_ID[:31], password="s3cret")
        self.assertEqual((bad_id["code"], bad_id["message"]), (peer.DENIED, "Invalid request."))

        right = peer.peer_sign_in(self.port, VIEWER_ID, password="s3cret", remember=True)
        self.assertEqual(len(right["token"]), 32)
        self.check_session(right)

        pinned = right["identity"]
        by_token = peer.peer_sign_in(self.port, VIEWER_ID, token=right["token"], pinned=pinned)
        self.assertEqual(by_token["token"], b"")
        self.check_session(by_token)

        forged = peer.peer_sign_in(self.port, VIEWER_ID, token=bytes(32), pinned=pinned)
        self.assertEqual(forged["code"], peer.PASSWORD_REQUIRED)

    def test_approval(self):
        self.start_host("--ask", "allow-remember")
        first = peer.peer_sign_in(self.port, VIEWER_ID)
        self.assertEqual(first["challenge"]["flags"], peer.FLAG_ASK_ALLOWED)
        self.assertEqual(first["challenge"]["salt"], bytes(16))
        self.assertEqual(len(first["token"]), 32)
        self.check_session(first)
        # Already trusted: let in again without a new token.
        second = peer.peer_sign_in(self.port, VIEWER_ID, pinned=first["identity"])
        self.assertEqual(second["token"], b"")
        self.check_session(second)
        by_token = peer.peer_sign_in(self.port, VIEWER_ID, token=first["token"])
        self.check_session(by_token)

    def test_closed_host(self):
        self.start_host("--closed")
        outcome = peer.peer_sign_in(self.port, VIEWER_ID)
        self.assertEqual(
            (outcome["code"], outcome["message"]),
            (peer.DISABLED, "Interop Host is not accepting connections."),
        )


if __name__ == "__main__":
    TOOL = os.path.join(sys.argv.pop(1), "interop", "signin_tool")
    unittest.main()
