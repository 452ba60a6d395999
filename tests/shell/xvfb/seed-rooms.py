"""Gives a fresh test account two rooms, so the desktop app has a list to show.

Usage: seed-rooms.py USER, with the password on standard input (never on a
command line, where other users of the machine could read it).
"""
import json
import sys
import urllib.request

BASE = "http://127.0.0.1:8008/_matrix/client/v3"


def call(path, body, token=None):
    request = urllib.request.Request(BASE + path, data=json.dumps(body).encode(), method="POST")
    request.add_header("Content-Type", "application/json")
    if token:
        request.add_header("Authorization", f"Bearer {token}")
    with urllib.request.urlopen(request, timeout=20) as response:
        return json.load(response)


user, password = sys.argv[1], sys.stdin.read()
login = call("/login", {
    "type": "m.login.password",
    "identifier": {"type": "m.id.user", "user": user},
    "password": password,
})
token = login["access_token"]
for name in ("Shell lobby", "Shell standup"):
    call("/createRoom", {"name": name, "preset": "private_chat"}, token)
call("/logout", {}, token)
