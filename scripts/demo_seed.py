"""Creates the demo accounts and rooms once. Passwords are random per demo
server and kept in a file only the user can read, never built in."""
import hashlib
import hmac
import json
import os
import secrets
import sys
import urllib.error
import urllib.request

hs, data_dir = sys.argv[1], sys.argv[2]
marker = os.path.join(data_dir, "demo-seeded")
pw_file = os.path.join(data_dir, "demo-passwords")


def call(method, path, body=None, token=None):
    req = urllib.request.Request(hs + path, method=method)
    req.add_header("Content-Type", "application/json")
    if token:
        req.add_header("Authorization", "Bearer " + token)
    data = json.dumps(body).encode() if body is not None else None
    with urllib.request.urlopen(req, data) as res:
        return json.load(res)


def register(user, password):
    secret = open(os.path.join(data_dir, "registration_shared_secret")).read().strip()
    nonce = call("GET", "/_synapse/admin/v1/register")["nonce"]
    mac = hmac.new(secret.encode(), f"{nonce}\0{user}\0{password}\0notadmin".encode(), hashlib.sha1)
    body = {"nonce": nonce, "username": user, "password": password, "admin": False, "mac": mac.hexdigest()}
    return call("POST", "/_synapse/admin/v1/register", body)


if os.path.exists(marker):
    print("demo: accounts and rooms already exist")
    sys.exit(0)

passwords = {name: secrets.token_urlsafe(12) for name in ("alice", "bob")}
tokens = {}
for name, pw in passwords.items():
    try:
        tokens[name] = register(name, pw)["access_token"]
    except urllib.error.HTTPError as err:
        sys.exit(f"demo: could not create {name}: {err.read().decode()}")

fd = os.open(pw_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
with os.fdopen(fd, "w") as f:
    for name, pw in passwords.items():
        f.write(f"{name} {pw}\n")

alice, bob = tokens["alice"], tokens["bob"]
call("PUT", "/_matrix/client/v3/profile/@alice:localhost/displayname", {"displayname": "Alice Demo"}, alice)
call("PUT", "/_matrix/client/v3/profile/@bob:localhost/displayname", {"displayname": "Bob Demo"}, bob)
rooms = {}
for alias, name, topic in (
    ("general", "General", "Company-wide announcements and chatter"),
    ("random", "Random", "Everything else"),
):
    room = call(
        "POST",
        "/_matrix/client/v3/createRoom",
        {"preset": "public_chat", "room_alias_name": alias, "name": name, "topic": topic, "invite": ["@bob:localhost"]},
        alice,
    )
    rooms[alias] = room["room_id"]
    call("POST", f"/_matrix/client/v3/join/{room['room_id']}", {}, bob)
dm = call(
    "POST",
    "/_matrix/client/v3/createRoom",
    {"preset": "trusted_private_chat", "is_direct": True, "invite": ["@bob:localhost"]},
    alice,
)["room_id"]
call("POST", f"/_matrix/client/v3/join/{dm}", {}, bob)
for i, (room, token, text) in enumerate(
    (
        (rooms["general"], alice, "Welcome to Velmo, everyone!"),
        (rooms["general"], bob, "Glad to be here 👋"),
        (rooms["random"], bob, "Anyone up for a game of chess later?"),
        (dm, alice, "Hey Bob, got a minute for the release notes?"),
    )
):
    call("PUT", f"/_matrix/client/v3/rooms/{room}/send/m.room.message/demo{i}", {"msgtype": "m.text", "body": text}, token)

open(marker, "w").close()
print("demo: created alice, bob, #general, #random and a direct message")
