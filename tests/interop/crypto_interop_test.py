#!/usr/bin/env python3
"""Checks the kit's cryptography against independent implementations: Python's
`cryptography` package and the `openssl` command-line tool, in both directions.

Usage: crypto_interop_test.py <build dir>   (drives <build dir>/interop/crypto_tool)
"""

import hashlib
import hmac
import os
import struct
import subprocess
import sys
import tempfile
import unittest

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import (
    decode_dss_signature,
    encode_dss_signature,
)
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

TOOL = None
INFO = b"Awfkmwzxg pkykpmz n8"


def tool(*args, expect=0):
    result = subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=60)
    if result.returncode != expect:
        raise AssertionError(
            f"crypto_tool {args[0]} exited {result.returncode}: {result.stderr}{result.stdout}"
        )
    return result.stdout


def fields(output):
    """The "name=value" lines, values of repeated names in order."""
    out = {}
    for line in output.splitlines():
        name, _, value = line.partition("=")
        out.setdefault(name, []).append(value)
    return out


def one(output, name):
    return bytes.fromhex(fields(output)[name][0])


def spki_of(public_key):
    return public_key.public_bytes(
        serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo
    )


def raw_scalar(private_key):
    return private_key.private_numbers().private_value.to_bytes(32, "big")


def raw_signature(der):
    r, s = decode_dss_signature(der)
    return r.to_bytes(32, "big") + s.to_bytes(32, "big")


def der_signature(raw):
    return encode_dss_signature(int.from_bytes(raw[:32], "big"), int.from_bytes(raw[32:], "big"))


def leb128(n):
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        if n:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def text(s):
    data = s.encode()
    return leb128(len(data)) + data


def blob(data):
    return struct.pack("<H", len(data)) + data


def challenge_signed_part(host_name, identity_spki):
    """Fields 1 to 8 of a Challenge, written from the record's table."""
    return (
        struct.pack("<H", 2)
        + text("fedcba9876543210fedcba9876543210")
        + text(host_name)
        + os.urandom(16)
        + bytes([3])
        + os.urandom(16)
        + blob(spki_of(ec.generate_private_key(ec.SECP256R1()).public_key()))
        + blob(identity_spki)
    )


def openssl(*args, input_bytes=None):
    return subprocess.run(
        ["openssl", *args], input=input_bytes, capture_output=True, timeout=60, check=False
    )


class HostIdentityInterop(unittest.TestCase):
    def test_our_challenge_verifies_elsewhere(self):
        key = ec.generate_private_key(ec.SECP256R1())
        out = tool("sign-challenge", raw_scalar(key).hex())
        payload, spki = one(out, "payload"), one(out, "spki")
        self.assertEqual(spki, spki_of(key.public_key()))
        self.assertEqual(len(spki), 91)

        # The payload ends in a 64-byte signature blob; everything before it is signed.
        self.assertEqual(payload[-66:-64], struct.pack("<H", 64))
        signed, signature = payload[:-66], payload[-64:]
        self.assertEqual(int(fields(out)["signed_length"][0]), len(signed))
        self.assertTrue(signed.endswith(blob(spki)))

        key.public_key().verify(der_signature(signature), signed, ec.ECDSA(hashes.SHA256()))

        with tempfile.TemporaryDirectory() as folder:
            paths = {name: os.path.join(folder, name) for name in ("pub.der", "sig.der", "data")}
            for name, data in (("pub.der", spki), ("sig.der", der_signature(signature)),
                               ("data", signed)):
                with open(paths[name], "wb") as f:
                    f.write(data)
            result = openssl("dgst", "-sha256", "-keyform", "DER", "-verify", paths["pub.der"],
                             "-signature", paths["sig.der"], paths["data"])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn(b"Verified OK", result.stdout)

    def test_signatures_made_elsewhere_verify_with_ours(self):
        key = ec.generate_private_key(ec.SECP256R1())
        signed = challenge_signed_part("Python host", spki_of(key.public_key()))
        python_sig = raw_signature(key.sign(signed, ec.ECDSA(hashes.SHA256())))

        with tempfile.TemporaryDirectory() as folder:
            key_path, data_path = os.path.join(folder, "key.pem"), os.path.join(folder, "data")
            with open(key_path, "wb") as f:
                f.write(key.private_bytes(serialization.Encoding.PEM,
                                          serialization.PrivateFormat.PKCS8,
                                          serialization.NoEncryption()))
            with open(data_path, "wb") as f:
                f.write(signed)
            result = openssl("dgst", "-sha256", "-sign", key_path, data_path)
            self.assertEqual(result.returncode, 0, result.stderr)
            openssl_sig = raw_signature(result.stdout)

        for name, signature in (("cryptography", python_sig), ("openssl", openssl_sig)):
            with self.subTest(signer=name):
                self.assertEqual(tool("verify-challenge", (signed + blob(signature)).hex()),
                                 "valid\n")
                # A changed host name breaks the signature; so does DER in place of r||s.
                tampered = signed.replace(b"Python host", b"Python hosT")
                tool("verify-challenge", (tampered + blob(signature)).hex(), expect=1)
                tool("verify-challenge", (signed + blob(der_signature(signature))).hex(),
                     expect=1)

    def test_raw_scalar_and_fingerprint(self):
        key = ec.generate_private_key(ec.SECP256R1())
        spki = one(tool("spki", raw_scalar(key).hex()), "spki")
        self.assertEqual(spki, spki_of(key.public_key()))
        digest = hashlib.sha256(spki).digest()[:10].hex().upper()
        expected = "-".join(digest[i:i + 4] for i in range(0, 20, 4))
        self.assertEqual(fields(tool("fingerprint", spki.hex()))["fingerprint"][0], expected)


class SessionKeysInterop(unittest.TestCase):
    def test_key_agreement_and_hkdf(self):
        own = ec.generate_private_key(ec.SECP256R1())
        challenge, hello = os.urandom(300), b"\x02\x00" + blob(spki_of(own.public_key()))
        transcript = one(tool("transcript", challenge.hex(), hello.hex()), "transcript")
        self.assertEqual(transcript, hashlib.sha256(challenge + hello).digest())

        out = tool("agree", spki_of(own.public_key()).hex(), transcript.hex())
        peer = serialization.load_der_public_key(one(out, "spki"))
        secret = own.exchange(ec.ECDH(), peer)
        okm = HKDF(algorithm=hashes.SHA256(), length=64, salt=transcript, info=INFO).derive(secret)
        self.assertEqual(one(out, "client_to_host"), okm[:32])
        self.assertEqual(one(out, "host_to_client"), okm[32:])


class RecordInterop(unittest.TestCase):
    @staticmethod
    def header(type_byte, length):
        return bytes([type_byte]) + struct.pack("<I", length)

    @staticmethod
    def nonce(counter):
        return b"\x00" * 4 + struct.pack("<Q", counter)

    def test_sealed_records_open_both_ways(self):
        key = os.urandom(32)
        payloads = [b"", b"hello", os.urandom(60000)]

        out = fields(tool("seal", key.hex(), "8", *(p.hex() for p in payloads)))
        aead = AESGCM(key)
        for counter, payload in enumerate(payloads):
            with self.subTest(direction="ours to python", record=counter):
                header = self.header(8, len(payload))
                self.assertEqual(bytes.fromhex(out["header"][counter]), header)
                body = bytes.fromhex(out["body"][counter])
                self.assertEqual(len(body), len(payload) + 16)
                self.assertEqual(aead.decrypt(self.nonce(counter), body, header), payload)

        bodies = [aead.encrypt(self.nonce(c), p, self.header(9, len(p)))
                  for c, p in enumerate(payloads)]
        opened = fields(tool("open", key.hex(), "9", *(b.hex() for b in bodies)))
        self.assertEqual([bytes.fromhex(p) for p in opened["payload"]], payloads)

        # Out of order, or under another type byte, nothing opens.
        out = tool("open", key.hex(), "9", bodies[1].hex(), expect=1)
        self.assertEqual(fields(out)["error"], ["message failed authentication"])
        out = tool("open", key.hex(), "8", bodies[0].hex(), expect=1)
        self.assertEqual(fields(out)["error"], ["message failed authentication"])


class AuthProofInterop(unittest.TestCase):
    def test_password_key_and_proof(self):
        salt, transcript = os.urandom(16), os.urandom(32)
        password, client = "pässwörd ✓", "0123456789abcdef0123456789abcdef"
        key = one(tool("password-key", password, salt.hex()), "key")
        self.assertEqual(key, hashlib.pbkdf2_hmac("sha256", password.encode(), salt, 120000, 32))
        proof = one(tool("proof", key.hex(), transcript.hex(), client), "proof")
        self.assertEqual(proof, hmac.new(key, transcript + client.encode(), "sha256").digest())


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: crypto_interop_test.py <build dir>")
    TOOL = os.path.join(sys.argv[1], "interop", "crypto_tool")
    unittest.main(argv=[sys.argv[0]], verbosity=2)
