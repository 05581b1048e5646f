#!/usr/bin/env python3
"""An outside check of the encrypted assistant formats.

Written from the format tables alone, with Python's `cryptography` package (not OpenSSL through our
wrappers): it opens what the C++ emitter sealed and seals again with the same nonces to compare bytes, and
it seals its own envelopes (version 2 and legacy version 1), key wraps, segments and legacy recovery codes
for the emitter to open. Then it changes one byte of each label in turn and checks that the comparison
notices. It reads a folder the C++ archive and event store wrote: every segment file's name is
recomputed, every "TTLO" record parsed by its table and its "TTRS" blob opened. It also writes the version-1 envelope fixture that the C++ tests read (the C++ codec never
writes version 1).

Usage: assistant_format_oracle.py --emitter PATH
       assistant_format_oracle.py --write-v1-fixture PATH
"""
import argparse
import base64
import hashlib
import json
import os
import random
import struct
import subprocess
import sys
import tempfile

try:
    from cryptography.hazmat.primitives import hashes
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM
    from cryptography.hazmat.primitives.kdf.hkdf import HKDF
except ImportError:
    print("assistant oracle: Python's cryptography package is missing (Debian: python3-cryptography)",
          file=sys.stderr)
    sys.exit(1)

LABELS = {
    "default_thread_scope": b"tarsel.assistant.default-thread.account-salt.v1",
    "default_thread_id": b"tarsel.assistant.default-thread.thread-id.v1",
    "event_aad_v1": b"tarsel.assistant.event.aad.v1",
    "event_aad_v2": b"tarsel.assistant.event.scoped.v2",
    "event_key_v1": b"tarsel.assistant.event-key.legacy.v1",
    "event_key_v2": b"tarsel.assistant.event-key.scoped.v2",
    "event_salt": b"tarsel.assistant.event-key.hkdf-salt.v1",
    "key_wrap": b"tarsel.assistant.key-wrap.v1",
    "segment": b"tarsel.assistant.segment.v1",
    "legacy_checksum": b"tarsel.assistant.recovery-code.trs1.check",
}
LENGTHS = {"default_thread_scope": 47, "default_thread_id": 44, "event_aad_v1": 29, "event_aad_v2": 32,
           "event_key_v1": 36, "event_key_v2": 36, "event_salt": 39, "key_wrap": 28, "segment": 27,
           "legacy_checksum": 41}
for _name, _label in LABELS.items():
    assert len(_label) == LENGTHS[_name], _name

EVENT_MAX = 1_048_576
SEGMENT_MAX_PLAINTEXT = 5_242_831
TRANSCRIPT_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"


def b64u(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def unb64u(text):
    data = base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))
    if b64u(data) != text:
        raise ValueError("not canonical")
    return data


def hkdf(ikm, salt, info, length):
    return HKDF(algorithm=hashes.SHA256(), length=length, salt=salt, info=info).derive(ikm)


def prefixed16(text):
    data = text.encode("utf-8")
    return struct.pack(">H", len(data) % 65536) + data


def prefixed32(data):
    return struct.pack(">I", len(data)) + data


class Formats:
    def __init__(self, labels):
        self.labels = labels

    def default_conversation(self, key, scope):
        trimmed = scope.strip().encode("utf-8")
        salt = hashlib.sha256(self.labels["default_thread_scope"] + b"\x00" + trimmed).digest()
        return b64u(hkdf(key, salt, self.labels["default_thread_id"], 16))

    def event_fields(self, version, epoch, scope, thread, event):
        if version == 2:
            aad = self.labels["event_aad_v2"] + b"\x00" + struct.pack(">II", 2, epoch) + prefixed16(scope)
            info = self.labels["event_key_v2"] + b"\x00" + struct.pack(">I", epoch) + prefixed16(scope)
        else:
            aad = self.labels["event_aad_v1"] + b"\x00" + struct.pack(">II", 1, epoch)
            info = self.labels["event_key_v1"] + b"\x00" + struct.pack(">I", epoch)
        tail = prefixed16(thread) + prefixed16(event)
        return aad + tail, info + tail

    def seal_event(self, version, key, epoch, scope, thread, event, nonce, plaintext):
        aad, info = self.event_fields(version, epoch, scope, thread, event)
        event_key = hkdf(key, self.labels["event_salt"], info, 32)
        sealed = AESGCM(event_key).encrypt(nonce, plaintext, aad)
        ciphertext, tag = sealed[:-16], sealed[-16:]
        envelope = {"v": version, "keyEpoch": epoch, "threadId": thread, "eventId": event,
                    "nonce": b64u(nonce), "ciphertext": b64u(ciphertext), "tag": b64u(tag),
                    "ciphertextHash": hashlib.sha256(nonce + ciphertext + tag).hexdigest()}
        if version == 2:
            envelope["accountScope"] = scope
        return json.dumps(envelope, sort_keys=True, separators=(",", ":"))

    def open_event(self, key, envelope_text):
        envelope = json.loads(envelope_text)
        nonce, ciphertext, tag = (unb64u(envelope[k]) for k in ("nonce", "ciphertext", "tag"))
        if hashlib.sha256(nonce + ciphertext + tag).hexdigest() != envelope["ciphertextHash"]:
            raise ValueError("hash")
        aad, info = self.event_fields(envelope["v"], envelope["keyEpoch"], envelope.get("accountScope", ""),
                                      envelope["threadId"], envelope["eventId"])
        event_key = hkdf(key, self.labels["event_salt"], info, 32)
        return AESGCM(event_key).decrypt(nonce, ciphertext + tag, aad), envelope, nonce

    def wrap_aad(self, account, key_id):
        return self.labels["key_wrap"] + b"\x00" + prefixed32(account.encode("utf-8")) + prefixed32(key_id)

    def wrap(self, data_key, recovery_key, account, key_id, nonce):
        sealed = AESGCM(recovery_key).encrypt(nonce, data_key, self.wrap_aad(account, key_id))
        return b"TTRK\x01" + key_id + nonce + sealed

    def unwrap(self, blob, recovery_key, account):
        if len(blob) != 81 or blob[:5] != b"TTRK\x01":
            raise ValueError("shape")
        key_id = blob[5:21]
        return key_id, AESGCM(recovery_key).decrypt(blob[21:33], blob[33:], self.wrap_aad(account, key_id))

    def segment_aad(self, context, key_id):
        previous = bytes.fromhex(context["previous"])
        return (self.labels["segment"] + b"\x00" + prefixed32(struct.pack(">I", 1))
                + prefixed32(context["account"].encode()) + prefixed32(context["thread"].encode())
                + prefixed32(context["segment"].encode()) + prefixed32(struct.pack(">Q", context["revision"]))
                + prefixed32(previous) + prefixed32(key_id))

    def seal_segment(self, data_key, key_id, context, nonce, plaintext):
        sealed = AESGCM(data_key).encrypt(nonce, plaintext, self.segment_aad(context, key_id))
        return b"TTRS\x01" + key_id + nonce + sealed

    def open_segment(self, blob, data_key, key_id, context):
        if len(blob) < 49 or len(blob) > 5 * 1024 * 1024 or blob[:5] != b"TTRS\x01" or blob[5:21] != key_id:
            raise ValueError("shape")
        return AESGCM(data_key).decrypt(blob[21:33], blob[33:], self.segment_aad(context, key_id))

    def legacy_code(self, key):
        checksum = hashlib.sha256(self.labels["legacy_checksum"] + key).hexdigest()[:10]
        body = b64u(key)
        # Grouped by spaces and with the checksum in upper case, as a person might type it.
        return "TRS1." + " ".join(body[i:i + 11] for i in range(0, 43, 11)) + "." + checksum.upper()


def check_emitted(formats, cases):
    """Opens and re-seals every case the C++ side sealed; returns the names of the cases that differ."""
    differing = []
    for case in cases:
        kind, name = case["kind"], case["name"]
        try:
            if kind == "envelope":
                key = bytes.fromhex(case["recoveryKey"])
                plaintext, envelope, nonce = formats.open_event(key, case["envelope"])
                again = formats.seal_event(2, key, envelope["keyEpoch"], envelope["accountScope"],
                                           envelope["threadId"], envelope["eventId"], nonce, plaintext)
                same = (hashlib.sha256(plaintext).hexdigest() == case["plaintextSha256"]
                        and again == case["envelope"])
            elif kind == "keyWrap":
                blob = bytes.fromhex(case["blob"])
                recovery_key = bytes.fromhex(case["recoveryKey"])
                key_id, data_key = formats.unwrap(blob, recovery_key, case["account"])
                again = formats.wrap(data_key, recovery_key, case["account"], key_id, blob[21:33])
                same = data_key.hex() == case["dataKey"] and key_id.hex() == case["keyId"] and again == blob
            elif kind == "segment":
                blob = bytes.fromhex(case["blob"])
                data_key, key_id = bytes.fromhex(case["dataKey"]), bytes.fromhex(case["keyId"])
                plaintext = formats.open_segment(blob, data_key, key_id, case["context"])
                again = formats.seal_segment(data_key, key_id, case["context"], blob[21:33], plaintext)
                same = hashlib.sha256(plaintext).hexdigest() == case["plaintextSha256"] and again == blob
            elif kind == "defaultConversation":
                same = formats.default_conversation(bytes.fromhex(case["recoveryKey"]), case["scope"]) == case["id"]
            else:
                raise ValueError("unknown kind " + kind)
        except Exception as error:  # a failed open is a difference like any other
            same = False
            if formats.labels is LABELS:
                print("oracle: %s %s: %r" % (kind, name, error), file=sys.stderr)
        if not same:
            differing.append(name)
    return differing


def random_transcript_id(rng, length=None):
    length = length or rng.randint(1, 512)
    return "".join(rng.choice(TRANSCRIPT_ALPHABET) for _ in range(length))


def uses_label(case, name):
    if case["kind"] == "envelope":
        return name.endswith("_v1") == ('"v":1' in case["envelope"])
    return {"keyWrap": "key_wrap", "segment": "segment", "legacyCode": "legacy_checksum"}[case["kind"]] == name


def own_cases(formats, rng, small=False):
    """Cases sealed here for the C++ side to open, with the answer it must give."""
    cases = []
    for version in (2, 1):
        for size in ((17,) if small else (0, 1, 17, 4096, EVENT_MAX)):
            key, nonce = os.urandom(32), os.urandom(12)
            scope = "account-v1-" + os.urandom(32).hex()
            thread, event = b64u(os.urandom(16)), b64u(os.urandom(16))
            plaintext = os.urandom(size)
            cases.append({"kind": "envelope", "name": "python v%d envelope %d" % (version, size),
                          "recoveryKey": key.hex(), "scope": scope,
                          "envelope": formats.seal_event(version, key, rng.randint(1, 2**32 - 1), scope, thread,
                                                         event, nonce, plaintext),
                          "expect": hashlib.sha256(plaintext).hexdigest()})
    for index in range(4):
        recovery_key, data_key, key_id = os.urandom(32), os.urandom(32), os.urandom(16)
        account = random_transcript_id(rng, 75 if index == 0 else None)
        cases.append({"kind": "keyWrap", "name": "python key wrap %d" % index, "recoveryKey": recovery_key.hex(),
                      "account": account,
                      "blob": formats.wrap(data_key, recovery_key, account, key_id, os.urandom(12)).hex(),
                      "expect": key_id.hex() + data_key.hex()})
    for size in ((111,) if small else (0, 1, 111, 65536, SEGMENT_MAX_PLAINTEXT)):
        data_key, key_id = os.urandom(32), os.urandom(16)
        context = {"account": random_transcript_id(rng), "thread": random_transcript_id(rng),
                   "segment": random_transcript_id(rng), "revision": rng.randint(1, 2**64 - 1),
                   "previous": rng.choice(["", os.urandom(32).hex()])}
        plaintext = os.urandom(size)
        cases.append({"kind": "segment", "name": "python segment %d" % size, "dataKey": data_key.hex(),
                      "keyId": key_id.hex(), "context": context,
                      "blob": formats.seal_segment(data_key, key_id, context, os.urandom(12), plaintext).hex(),
                      "expect": hashlib.sha256(plaintext).hexdigest()})
    for index in range(4):
        key = os.urandom(32)
        cases.append({"kind": "legacyCode", "name": "python legacy code %d" % index,
                      "code": formats.legacy_code(key), "expect": key.hex()})
    return cases


def run_emitter(emitter, mode, stdin_text=None, arguments=()):
    result = subprocess.run([emitter, mode, *arguments], input=stdin_text, capture_output=True, text=True, check=False)
    if result.returncode != 0:
        print(result.stderr, file=sys.stderr)
        raise SystemExit("oracle: the emitter failed in mode " + mode)
    return [json.loads(line) for line in result.stdout.splitlines() if line.strip()]


SEGMENT_NAME_LABEL = b"tarsel.assistant.outbox.segment-name.v1"
assert len(SEGMENT_NAME_LABEL) == 39


def segment_file_name(thread, segment, revision):
    identity = (SEGMENT_NAME_LABEL + b"\x00" + struct.pack(">I", len(thread)) + thread.encode()
                + struct.pack(">I", len(segment)) + segment.encode() + struct.pack(">Q", revision))
    return "assistant-segment-" + hashlib.sha256(identity).hexdigest() + ".tarsel-segment"


def parse_segment_record(data):
    """One "TTLO" record by its table: the context, the key id and the segment blob."""
    position = 0

    def take(count):
        nonlocal position
        if position + count > len(data):
            raise ValueError("record runs past its end")
        part = data[position:position + count]
        position += count
        return part

    if take(4) != b"TTLO" or take(1) != b"\x01":
        raise ValueError("magic or version")
    ids = []
    for _ in range(3):
        (length,) = struct.unpack(">I", take(4))
        if length > 512:
            raise ValueError("id longer than 512 bytes")
        ids.append(take(length).decode("ascii"))
    (revision,) = struct.unpack(">Q", take(8))
    (previous_length,) = struct.unpack(">I", take(4))
    if previous_length not in (0, 32) or revision == 0:
        raise ValueError("previous hash length or revision")
    previous = take(previous_length)
    key_id = take(16)
    (blob_length,) = struct.unpack(">I", take(4))
    blob = take(blob_length)
    if position != len(data):
        raise ValueError("bytes after the segment")
    context = {"account": ids[0], "thread": ids[1], "segment": ids[2], "revision": revision,
               "previous": previous.hex()}
    return context, key_id, blob


def check_store(formats, emitter, folder):
    """Reads a folder the C++ archive wrote: every segment file's name, record and blob."""
    problems = []
    if segment_file_name("LL3Iqf-Li_OHc83Y_KR3mw", "AAECAwQFBgcICQoLDA0ODw", 1) != (
            "assistant-segment-8eeb4eb4e27faeca59eeca7482e9152f2557ca295c16a21ed63d21828fa17cd7.tarsel-segment"):
        problems.append("known segment file name")
    [written] = run_emitter(emitter, "store", arguments=[folder])
    data_key = bytes.fromhex(written["dataKey"])
    key_id = bytes.fromhex(written["keyId"])
    expected = {(s["thread"], s["segment"], s["revision"]) for s in written["segments"]}
    for kind in ("archive/events", "outbox"):
        directory = os.path.join(folder, kind)
        blobs, parents, found = {}, {}, set()
        for name in sorted(os.listdir(directory)):
            if not name.startswith("assistant-segment-"):
                continue
            with open(os.path.join(directory, name), "rb") as record:
                context, record_key_id, blob = parse_segment_record(record.read())
            if segment_file_name(context["thread"], context["segment"], context["revision"]) != name:
                problems.append(kind + ": name of " + context["segment"])
            if context["account"] != written["account"] or record_key_id != key_id:
                problems.append(kind + ": account or key id of " + context["segment"])
            payload = json.loads(formats.open_segment(blob, data_key, key_id, context))
            blobs[context["segment"]] = blob
            parents[context["segment"]] = (context, payload["parentEventIds"])
            found.add((context["thread"], context["segment"], context["revision"]))
        if found != expected:
            problems.append(kind + ": %d segments for %d written" % (len(found), len(expected)))
        for segment, (context, parent_ids) in parents.items():
            first = parent_ids[0] if parent_ids else None
            want = hashlib.sha256(blobs[first]).hexdigest() if first else ""
            if context["previous"] != want:
                problems.append(kind + ": previous hash of " + segment)
    legacy_files = [n for n in os.listdir(os.path.join(folder, "archive/events")) if n.endswith(".tarsel-event")]
    if legacy_files != [written["legacyEvent"] + ".tarsel-event"]:
        problems.append("legacy event file")
    if any(n.endswith(".tarsel-event") for n in os.listdir(os.path.join(folder, "outbox"))):
        problems.append("the migrated legacy event is still queued")
    return len(expected), problems


def mutated(name):
    labels = dict(LABELS)
    label = bytearray(labels[name])
    label[len(label) // 2] ^= 0x01
    labels[name] = bytes(label)
    return labels


def write_v1_fixture(path):
    key = bytes(range(32))
    formats = Formats(LABELS)
    plaintext = (b'{"createdAtMilliseconds":0,"kind":"message","parentEventIds":[],'
                 b'"role":"user","schemaVersion":1,"text":"hello"}')
    envelope = formats.seal_event(1, key, 1, "", "LL3Iqf-Li_OHc83Y_KR3mw", "AAECAwQFBgcICQoLDA0ODw",
                                  bytes(range(0x50, 0x5c)), plaintext)
    with open(path, "w", encoding="ascii") as out:
        out.write(envelope + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--emitter")
    parser.add_argument("--write-v1-fixture")
    args = parser.parse_args()
    if args.write_v1_fixture:
        write_v1_fixture(args.write_v1_fixture)
        return 0

    rng = random.Random()
    formats = Formats(LABELS)
    emitted = run_emitter(args.emitter, "seal")
    differing = check_emitted(formats, emitted)
    print("oracle: %d cases sealed in C++ checked, %d differ" % (len(emitted), len(differing)))

    own = own_cases(formats, rng)
    answers = run_emitter(args.emitter, "open", "\n".join(json.dumps(case) for case in own) + "\n")
    wrong = [case["name"] for case, answer in zip(own, answers) if answer.get("answer") != case["expect"]]
    if len(answers) != len(own):
        wrong.append("answer count %d for %d cases" % (len(answers), len(own)))
    print("oracle: %d cases sealed here opened in C++, %d wrong" % (len(own), len(wrong)))

    # Both directions together must notice a single changed byte in any label: the labels of what C++
    # seals through the re-seal comparison, the rest (legacy envelopes, legacy codes) through C++ opening
    # what a changed script sealed.
    unnoticed = []
    for name in LABELS:
        changed = Formats(mutated(name))
        if check_emitted(changed, emitted):
            continue
        probes = [case for case in own_cases(changed, rng, small=True) if uses_label(case, name)]
        answers = run_emitter(args.emitter, "open", "\n".join(json.dumps(case) for case in probes) + "\n")
        if not probes or all(answer.get("answer") == case["expect"] for case, answer in zip(probes, answers)):
            unnoticed.append(name)
    print("oracle: changed labels unnoticed: %s" % (", ".join(unnoticed) or "none"))

    with tempfile.TemporaryDirectory() as folder:
        segment_count, store_problems = check_store(formats, args.emitter, folder)
    print("oracle: %d segments read from a stored folder, %d problems" % (segment_count, len(store_problems)))

    for name in differing + wrong + store_problems:
        print("oracle: mismatch: " + name, file=sys.stderr)
    return 1 if differing or wrong or unnoticed or store_problems else 0


if __name__ == "__main__":
    sys.exit(main())
