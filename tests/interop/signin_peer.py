"""An independent peer of Tollivane's sign-in, for checking our viewer and our
host against code that shares nothing with them.

It speaks the TCP protocol from its description alone: the payload codec, the
four sign-in records, the five-byte record framing with AES-GCM sealing, the
host identity and password proofs, and the session key agreement. It can play
the host for our viewer (`PeerHost`) and the viewer for our host
(`peer_sign_in`). Only Python's standard library and the `cryptography`
package are used.
"""

import base64
import hashlib
import hmac
import os
import socket
import struct
import threading

from cryptography.exceptions import InvalidSignature, InvalidTag
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import (
    decode_dss_signature,
    encode_dss_signature,
)
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

VERSION = 2
FLAG_HAS_PASSWORD = 1
FLAG_ASK_ALLOWED = 2
HKDF_INFO = b"Awfkmwzxg pkykpmz n8"
PBKDF2_ROUNDS = 120000

# Message type codes.
CHALLENGE = 1
AUTH_RESULT = 2
PONG = 7
AUTH_REQUEST = 19
HELLO = 20
PING = 29

# Sign-in result codes.
OK = 0
DENIED = 1
WRONG_PASSWORD = 2
PASSWORD_REQUIRED = 3
DISABLED = 4
BUSY = 6


class PeerError(Exception):
    """The other side broke the protocol (as this peer understands it)."""


# ---------------------------------------------------------------------------
# Payload codec


class Writer:
    def __init__(self):
        self.out = bytearray()

    def u8(self, value):
        self.out.append(value & 0xFF)
        return self

    def u16(self, value):
        self.out += struct.pack("<H", value)
        return self

    def boolean(self, value):
        return self.u8(1 if value else 0)

    def string(self, text):
        data = text.encode("utf-8")
        n = len(data)
        while n >= 0x80:
            self.out.append((n & 0x7F) | 0x80)
            n >>= 7
        self.out.append(n)
        self.out += data
        return self

    def blob(self, data):
        self.u16(len(data))
        self.out += data
        return self

    def raw(self, data):
        self.out += data
        return self

    def bytes(self):
        return bytes(self.out)


class Reader:
    def __init__(self, data):
        self.data = data
        self.offset = 0

    def take(self, n):
        if n < 0 or self.offset + n > len(self.data):
            raise PeerError("truncated message")
        chunk = self.data[self.offset : self.offset + n]
        self.offset += n
        return chunk

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def boolean(self):
        return self.u8() != 0

    def string(self):
        length = 0
        for shift in (0, 7, 14, 21, 28):
            byte = self.u8()
            if shift == 28 and byte > 7:
                raise PeerError("bad string length")
            length |= (byte & 0x7F) << shift
            if not byte & 0x80:
                break
        return self.take(length).decode("utf-8", errors="replace")

    def blob(self, limit):
        n = self.u16()
        if n > limit:
            raise PeerError("field too large")
        return self.take(n)


# ---------------------------------------------------------------------------
# Cryptography


def spki(public_key):
    return public_key.public_bytes(
        serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo
    )


def fingerprint(spki_bytes):
    digest = hashlib.sha256(spki_bytes).digest()[:10]
    return "-".join(digest[i : i + 2].hex().upper() for i in range(0, 10, 2))


def sign_raw(private_key, data):
    r, s = decode_dss_signature(private_key.sign(data, ec.ECDSA(hashes.SHA256())))
    return r.to_bytes(32, "big") + s.to_bytes(32, "big")


def verify_raw(spki_bytes, data, signature):
    if len(signature) != 64:
        return False
    try:
        key = serialization.load_der_public_key(spki_bytes)
        if not isinstance(key, ec.EllipticCurvePublicKey) or key.curve.name != "secp256r1":
            return False
        der = encode_dss_signature(
            int.from_bytes(signature[:32], "big"), int.from_bytes(signature[32:], "big")
        )
        key.verify(der, data, ec.ECDSA(hashes.SHA256()))
        return True
    except (InvalidSignature, ValueError):
        return False


def password_key(password, salt):
    return hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, PBKDF2_ROUNDS, 32)


def auth_proof(key, transcript, client_id):
    return hmac.new(key, transcript + client_id.encode("utf-8"), hashlib.sha256).digest()


def derive_keys(private_key, peer_spki, transcript):
    """(client-to-host key, host-to-client key)."""
    try:
        peer = serialization.load_der_public_key(peer_spki)
    except ValueError as error:
        raise PeerError("not a valid P-256 key") from error
    shared = private_key.exchange(ec.ECDH(), peer)
    okm = HKDF(algorithm=hashes.SHA256(), length=64, salt=transcript, info=HKDF_INFO).derive(
        shared
    )
    return okm[:32], okm[32:]


class Sealer:
    """AES-GCM of one direction; the nonce is the record count, never sent."""

    def __init__(self, key):
        self.aead = AESGCM(key)
        self.counter = 0

    def nonce(self):
        return b"\0\0\0\0" + struct.pack("<Q", self.counter)

    def seal(self, header, payload):
        body = self.aead.encrypt(self.nonce(), payload, header)
        self.counter += 1
        return body

    def open(self, header, body):
        if len(body) < 16:
            raise PeerError("message too short")
        try:
            payload = self.aead.decrypt(self.nonce(), body, header)
        except InvalidTag as error:
            raise PeerError("message failed authentication") from error
        self.counter += 1
        return payload


# ---------------------------------------------------------------------------
# Records over a socket


class Channel:
    """Typed records over one TCP socket; sealing is switched on per direction."""

    def __init__(self, sock):
        self.sock = sock
        self.sender = None
        self.opener = None

    def send(self, kind, payload):
        header = struct.pack("<BI", kind, len(payload))
        body = self.sender.seal(header, payload) if self.sender else payload
        self.sock.sendall(header + body)

    def _exactly(self, n):
        data = bytearray()
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                return None
            data += chunk
        return bytes(data)

    def receive(self):
        """(type, payload), or None when the other side ended the stream."""
        header = self._exactly(5)
        if header is None:
            return None
        kind, length = struct.unpack("<BI", header)
        if length > 64 * 1024 * 1024:
            raise PeerError("message too large")
        body = self._exactly(length + (16 if self.opener else 0))
        if body is None:
            raise PeerError("cut short")
        return kind, (self.opener.open(header, body) if self.opener else body)

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


def challenge_signed_part(c):
    return (
        Writer()
        .u16(c["version"])
        .string(c["host_id"])
        .string(c["host_name"])
        .raw(c["nonce"])
        .u8(c["flags"])
        .raw(c["salt"])
        .blob(c["ephemeral"])
        .blob(c["identity"])
        .bytes()
    )


def parse_challenge(payload):
    r = Reader(payload)
    c = {
        "version": r.u16(),
        "host_id": r.string(),
        "host_name": r.string(),
        "nonce": r.take(16),
        "flags": r.u8(),
        "salt": r.take(16),
        "ephemeral": r.blob(512),
        "identity": r.blob(512),
    }
    c["signed_length"] = r.offset
    c["signature"] = r.blob(256)
    return c


def auth_request(client_id, name, user, password_proof, token_proof, remember):
    return (
        Writer()
        .string(client_id)
        .string(name)
        .string(user)
        .blob(password_proof)
        .blob(token_proof)
        .boolean(remember)
        .bytes()
    )


def parse_auth_request(payload):
    r = Reader(payload)
    return {
        "client_id": r.string(),
        "name": r.string(),
        "user": r.string(),
        "password_proof": r.blob(64),
        "token_proof": r.blob(64),
        "remember": r.boolean(),
    }


def auth_result(code, message, token=b""):
    return Writer().u8(code).string(message).blob(token).bytes()


def parse_auth_result(payload):
    r = Reader(payload)
    return {"code": r.u8(), "message": r.string(), "token": r.blob(64)}


def new_device_id():
    return os.urandom(16).hex()


# ---------------------------------------------------------------------------
# The host side


class PeerHost:
    """A host on 127.0.0.1 that signs viewers in one connection at a time.

    password: the host password, or None.
    approval: what the person at the host answers when asked: "allow",
        "allow-remember", "deny", or None when the host does not ask.
    After a successful sign-in it answers every Ping with a Pong until the
    viewer closes. `log` gathers one dict per sign-in, and one per connection
    that ended before its request; a test reads it through entries(), since
    the host's thread may write an entry after the viewer has exited.
    """

    def __init__(self, name="Peer Host", password=None, approval=None):
        self.identity = ec.generate_private_key(ec.SECP256R1())
        self.host_id = new_device_id()
        self.name = name
        self.approval = approval
        self.salt = os.urandom(16) if password else bytes(16)
        self.key = password_key(password, self.salt) if password else None
        self.trusted = {}  # viewer id -> token
        self.hang_up_next = 0  # close this many connections after the Challenge
        self.log = []
        self.logged = threading.Condition()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.errors = []
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def entries(self, count, timeout=30):
        """The log once it holds `count` entries; fails after `timeout` seconds."""
        with self.logged:
            if not self.logged.wait_for(lambda: len(self.log) >= count, timeout):
                raise PeerError(f"the host logged {len(self.log)} entries, not {count}")
            return list(self.log)

    def _log(self, entry):
        with self.logged:
            self.log.append(entry)
            self.logged.notify_all()

    @property
    def identity_spki(self):
        return spki(self.identity.public_key())

    def stop(self):
        # Closing alone does not wake a thread blocked in accept on Linux.
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        self.thread.join(10)

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            conn.settimeout(30)
            channel = Channel(conn)
            try:
                self._sign_in(channel)
            except Exception as error:  # reported to the test, never swallowed
                self.errors.append(repr(error))
            finally:
                channel.close()

    def _sign_in(self, channel):
        ephemeral = ec.generate_private_key(ec.SECP256R1())
        flags = (FLAG_HAS_PASSWORD if self.key else 0) | (FLAG_ASK_ALLOWED if self.approval else 0)
        c = {
            "version": VERSION,
            "host_id": self.host_id,
            "host_name": self.name,
            "nonce": os.urandom(16),
            "flags": flags,
            "salt": self.salt,
            "ephemeral": spki(ephemeral.public_key()),
            "identity": self.identity_spki,
        }
        signed = challenge_signed_part(c)
        challenge = signed + Writer().blob(sign_raw(self.identity, signed)).bytes()
        channel.send(CHALLENGE, challenge)
        if self.hang_up_next > 0:
            self.hang_up_next -= 1
            self._log({"hung_up": True})
            return

        message = channel.receive()
        if message is None:
            # A viewer that hangs up drops what it has not written yet, so one
            # whose user declined a question at once may end before its Hello.
            self._log({"closed_before_request": True})
            return
        if message[0] != HELLO:
            raise PeerError("expected Hello")
        hello = message[1]
        r = Reader(hello)
        if r.u16() != VERSION:
            raise PeerError("different version")
        viewer_key = r.blob(512)
        transcript = hashlib.sha256(challenge + hello).digest()
        to_host, to_viewer = derive_keys(ephemeral, viewer_key, transcript)
        channel.opener = Sealer(to_host)
        channel.sender = Sealer(to_viewer)

        message = channel.receive()
        if message is None:
            # A viewer whose user declined a question hangs up here.
            self._log({"closed_before_request": True})
            return
        if message[0] != AUTH_REQUEST:
            raise PeerError("expected AuthRequest")
        request = parse_auth_request(message[1])
        code, text, token = self._decide(request, transcript)
        self._log(
            {
                "client_id": request["client_id"],
                "name": request["name"],
                "user": request["user"],
                "password_proof": len(request["password_proof"]),
                "token_proof": len(request["token_proof"]),
                "remember": request["remember"],
                "code": code,
            }
        )
        channel.send(AUTH_RESULT, auth_result(code, text, token))
        if code != OK:
            return
        while True:
            message = channel.receive()
            if message is None:
                return
            if message[0] == PING:
                channel.send(PONG, message[1])

    def _decide(self, request, transcript):
        client_id = request["client_id"]
        if len(client_id) != 32 or any(ch not in "0123456789abcdefABCDEF" for ch in client_id):
            return DENIED, "Invalid request.", b""
        token = self.trusted.get(client_id)
        if request["token_proof"] and token is not None:
            if hmac.compare_digest(request["token_proof"], auth_proof(token, transcript, client_id)):
                return OK, "", b""
        if request["password_proof"]:
            if self.key and hmac.compare_digest(
                request["password_proof"], auth_proof(self.key, transcript, client_id)
            ):
                return OK, "", self._issue(client_id) if request["remember"] else b""
            return WRONG_PASSWORD, "Wrong password.", b""
        if self.approval:
            if self.approval == "deny":
                return DENIED, f"The request was declined or not answered on {self.name}.", b""
            remember = self.approval == "allow-remember" and client_id not in self.trusted
            return OK, "", self._issue(client_id) if remember else b""
        if self.key:
            return PASSWORD_REQUIRED, "A password is required.", b""
        return DISABLED, f"{self.name} is not accepting connections.", b""

    def _issue(self, client_id):
        token = os.urandom(32)
        self.trusted[client_id] = token
        return token


# ---------------------------------------------------------------------------
# The viewer side


def peer_sign_in(
    port,
    client_id,
    name="Peer Viewer",
    user="peer",
    password=None,
    remember=False,
    token=None,
    pinned=None,
):
    """One sign-in attempt to 127.0.0.1:port.

    Checks the host's signature and, when `pinned` (base64 SPKI) is given,
    that the host presents that identity. Returns a dict with the challenge,
    the result and, after success, the open channel for session messages.
    """
    sock = socket.create_connection(("127.0.0.1", port), timeout=30)
    channel = Channel(sock)
    try:
        message = channel.receive()
        if message is None or message[0] != CHALLENGE:
            raise PeerError("the host sent no Challenge")
        payload = message[1]
        c = parse_challenge(payload)
        if c["version"] != VERSION:
            raise PeerError("the host speaks another version")
        if not verify_raw(c["identity"], payload[: c["signed_length"]], c["signature"]):
            raise PeerError("the Challenge signature does not hold")
        identity_text = base64.b64encode(c["identity"]).decode("ascii")
        if pinned is not None and pinned != identity_text:
            raise PeerError("the host presents another identity")

        ephemeral = ec.generate_private_key(ec.SECP256R1())
        hello = Writer().u16(VERSION).blob(spki(ephemeral.public_key())).bytes()
        channel.send(HELLO, hello)
        transcript = hashlib.sha256(payload + hello).digest()
        to_host, to_viewer = derive_keys(ephemeral, c["ephemeral"], transcript)
        channel.sender = Sealer(to_host)
        channel.opener = Sealer(to_viewer)

        password_proof = b""
        if password:
            password_proof = auth_proof(password_key(password, c["salt"]), transcript, client_id)
        token_proof = auth_proof(token, transcript, client_id) if token else b""
        channel.send(
            AUTH_REQUEST,
            auth_request(
                client_id, name, user, password_proof, token_proof, bool(password) and remember
            ),
        )
        message = channel.receive()
        if message is None or message[0] != AUTH_RESULT:
            raise PeerError("the host sent no AuthResult")
        result = parse_auth_result(message[1])
    except BaseException:
        channel.close()
        raise
    outcome = {
        "challenge": c,
        "identity": identity_text,
        "fingerprint": fingerprint(c["identity"]),
        "code": result["code"],
        "message": result["message"],
        "token": result["token"],
        "channel": channel,
    }
    if result["code"] != OK:
        channel.close()
        outcome["channel"] = None
    return outcome


def ping(channel, data):
    """Sends a Ping in the running session and returns the Pong's bytes."""
    channel.send(PING, data)
    while True:
        message = channel.receive()
        if message is None:
            raise PeerError("the session ended before the Pong")
        if message[0] == PONG:
            return message[1]
