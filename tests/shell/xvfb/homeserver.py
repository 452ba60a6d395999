"""Requests to the local Synapse for the scripts that arrange what the desktop
app's runs find there (imported from beside them)."""
import json
import secrets
import subprocess
import urllib.request

BASE = "http://127.0.0.1:8008"


def call(method, path, body=None, token=None, raw=None, content_type="application/json"):
    data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
    request = urllib.request.Request(BASE + path, data=data, method=method)
    request.add_header("Content-Type", content_type)
    if token:
        request.add_header("Authorization", f"Bearer {token}")
    with urllib.request.urlopen(request, timeout=20) as response:
        return json.load(response)


def login(user, password):
    return call("POST", "/_matrix/client/v3/login", {
        "type": "m.login.password",
        "identifier": {"type": "m.id.user", "user": user},
        "password": password,
    })["access_token"]


def new_account(synapse_sh, user):
    """Registers the user with a password of its own making (kept off every
    command line) and gives an access token."""
    password = secrets.token_hex(16)
    subprocess.run([synapse_sh, "register", user, "-"], input=password.encode(),
                   check=True, stdout=subprocess.DEVNULL)
    return login(user, password)
