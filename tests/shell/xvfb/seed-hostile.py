"""Fills a room for a fresh test account with hostile markup from someone else.

Usage: seed-hostile.py READER SYNAPSE_SH PAYLOADS_JSON, with the reader's
password on standard input. A writer account is registered with a password
of its own making; its display name is a payload, and it places payloads as
message bodies, as formatted bodies and as file names. Prints what it placed
as JSON: {"room": ..., "placements": {...}, "total": N, "refused": N}.
"""
import base64
import json
import sys
import time
import urllib.error
import urllib.parse

from homeserver import call, login, new_account

# Synapse keeps display names up to this many characters.
MAX_DISPLAYNAME = 256
EACH = 3  # payloads taken from each group of the corpus, for each kind of place


reader, synapse_sh, payload_file = sys.argv[1:4]
reader_password = sys.stdin.read()
groups = json.load(open(payload_file))
# A spread over every group, each payload used once per kind of place.
def pick(offset):
    return [group[(offset + i * 5) % len(group)] for group in groups.values() for i in range(EACH)]

writer = f"{reader}-writer"
writer_token = new_account(synapse_sh, writer)
reader_token = login(reader, reader_password)
reader_id = call("GET", "/_matrix/client/v3/account/whoami", token=reader_token)["user_id"]
writer_id = call("GET", "/_matrix/client/v3/account/whoami", token=writer_token)["user_id"]

placements = {"body": 0, "formattedBody": 0, "displayName": 0, "fileName": 0}
refused = 0
name = pick(1)[0][:MAX_DISPLAYNAME]
call("PUT", f"/_matrix/client/v3/profile/{urllib.parse.quote(writer_id)}/displayname",
     {"displayname": name}, writer_token)
kept = call("GET", f"/_matrix/client/v3/profile/{urllib.parse.quote(writer_id)}/displayname",
            token=writer_token).get("displayname")
placements["displayName"] += kept == name

room = call("POST", "/_matrix/client/v3/createRoom",
            {"name": "Shell hostile", "preset": "private_chat", "invite": [reader_id]}, writer_token)["room_id"]
call("POST", f"/_matrix/client/v3/join/{urllib.parse.quote(room)}", {}, reader_token)

txn = 0
def send(content):
    """The event's id, or None when the server will not store it (some NUL characters)."""
    global txn, refused
    txn += 1
    path = f"/_matrix/client/v3/rooms/{urllib.parse.quote(room)}/send/m.room.message/shell-{time.time_ns()}-{txn}"
    try:
        return call("PUT", path, content, writer_token)["event_id"]
    except urllib.error.HTTPError:
        refused += 1
        return None

for body in pick(0):
    placements["body"] += send({"msgtype": "m.text", "body": body}) is not None
for i, html in enumerate(pick(2)):
    placements["formattedBody"] += send({
        "msgtype": "m.text", "body": f"formatted {i}",
        "format": "org.matrix.custom.html", "formatted_body": html,
    }) is not None
# Files whose names are payloads, with sizes no file has.
png = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==")
mxc = call("POST", "/_matrix/media/v3/upload?filename=dot.png", raw=png, token=writer_token,
           content_type="image/png")["content_uri"]
for i, file_name in enumerate(pick(4)[::3]):
    placements["fileName"] += send({
        "msgtype": ("m.file", "m.image")[i % 2], "body": file_name, "filename": file_name,
        # Synapse refuses numbers past 2^53, so these are the worst sizes a client sees.
        "url": mxc, "info": {"size": (2 ** 53 - 1, -1)[i % 2], "mimetype": ("application/octet-stream", "image/png")[i % 2]},
    }) is not None
send({"msgtype": "m.text", "body": "That is all from the hostile writer"})

call("POST", "/_matrix/client/v3/logout", {}, writer_token)
call("POST", "/_matrix/client/v3/logout", {}, reader_token)
print(json.dumps({"room": room, "placements": placements,
                  "total": sum(placements.values()), "refused": refused}))
