"""The other person in the desktop app's chat run, acting from outside.

Usage: chat-friend.py READER SYNAPSE_SH READY_FILE REPORT_FILE, with the
reader's password on standard input. Registers a friend with a password of
its own making, who creates the room "Shell chat" and invites the reader
(the reader accepts in the app). Writes READY_FILE once the invite is out,
then, within a time limit: answers the reader's "Hello from the desktop"
with a reply to it, and watches for the reader's reaction to that answer
and their edit of the first message. Writes what it saw to REPORT_FILE.
"""
import json
import sys
import time
import urllib.parse

from homeserver import call, login, new_account

API = "/_matrix/client/v3"
HELLO = "Hello from the desktop"
ANSWER = "Hello back from outside"
LIMIT_S = 170


reader, synapse_sh, ready_file, report_file = sys.argv[1:5]
reader_password = sys.stdin.read()
friend = f"{reader}-friend"
token = new_account(synapse_sh, friend)
reader_token = login(reader, reader_password)
reader_id = call("GET", f"{API}/account/whoami", token=reader_token)["user_id"]
call("POST", f"{API}/logout", {}, reader_token)
friend_id = call("GET", f"{API}/account/whoami", token=token)["user_id"]
call("PUT", f"{API}/profile/{urllib.parse.quote(friend_id)}/displayname", {"displayname": "Outside Friend"}, token)
room = call("POST", f"{API}/createRoom", {"name": "Shell chat", "preset": "private_chat", "invite": [reader_id]},
            token)["room_id"]
room_path = f"{API}/rooms/{urllib.parse.quote(room)}"

report = {"room": room, "joined": False, "received": None, "answered": None, "reaction": None, "edit": None}
open(ready_file, "w").write(room)


def relation(event):
    return event.get("content", {}).get("m.relates_to") or {}


deadline = time.monotonic() + LIMIT_S
while time.monotonic() < deadline and not (report["reaction"] and report["edit"]):
    chunk = call("GET", f"{room_path}/messages?dir=b&limit=50", token=token)["chunk"]
    for event in reversed(chunk):
        if event.get("sender") != reader_id:
            continue
        content = event.get("content", {})
        kind = event.get("type")
        if kind == "m.room.member" and content.get("membership") == "join":
            report["joined"] = True
        elif kind == "m.room.message" and content.get("body") == HELLO and not report["received"]:
            report["received"] = event["event_id"]
            reply = {"msgtype": "m.text", "body": ANSWER,
                     "m.relates_to": {"m.in_reply_to": {"event_id": event["event_id"]}}}
            txn = f"answer-{time.time_ns()}"
            report["answered"] = call("PUT", f"{room_path}/send/m.room.message/{txn}", reply, token)["event_id"]
        elif kind == "m.reaction" and relation(event).get("event_id") == report["answered"]:
            report["reaction"] = relation(event).get("key")
        elif kind == "m.room.message" and relation(event).get("rel_type") == "m.replace" \
                and relation(event).get("event_id") == report["received"]:
            report["edit"] = content.get("m.new_content", {}).get("body")
    # Written as it grows, so that a friend stopped early still tells what it saw.
    json.dump(report, open(report_file, "w"))
    time.sleep(0.5)

call("POST", f"{API}/logout", {}, token)
