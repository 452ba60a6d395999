"""An independent Matrix client (matrix-nio with libolm) used as a test peer.

It signs in, joins one encrypted room, and then, within a time limit:
  - waits for a message whose clear text is EXPECT (decrypting it itself),
  - sends REPLY as an encrypted message (with "after", only once EXPECT came,
    so that the reply answers what it read).
Prints one JSON line per step; exits 0 only when both happened.

Usage: nio_peer.py HOMESERVER USER PASSWORD ROOM_ID EXPECT REPLY [after]
"""
import asyncio
import json
import sys
import tempfile

from nio import AsyncClient, AsyncClientConfig, MegolmEvent, RoomMessageText


def say(**fields):
    print(json.dumps(fields), flush=True)


async def main() -> int:
    homeserver, user, password, room_id, expect, reply = sys.argv[1:7]
    reply_after = sys.argv[7:8] == ["after"]
    store = tempfile.mkdtemp(prefix="nio-store-")
    client = AsyncClient(
        homeserver, user, store_path=store, config=AsyncClientConfig(encryption_enabled=True, store_sync_tokens=True)
    )
    login = await client.login(password, device_name="nio peer")
    if not getattr(login, "device_id", None):
        say(step="login", ok=False, error=str(login))
        return 1
    say(step="login", ok=True, device_id=client.device_id)
    if client.should_upload_keys:
        await client.keys_upload()
    await client.join(room_id)
    got = asyncio.Event()

    async def on_message(room, event):
        if room.room_id == room_id and isinstance(event, RoomMessageText) and event.body == expect:
            say(step="received", ok=True, decrypted=event.decrypted, sender=event.sender)
            got.set()

    async def on_undecryptable(room, event):
        say(step="undecryptable", session_id=event.session_id)

    client.add_event_callback(on_message, RoomMessageText)
    client.add_event_callback(on_undecryptable, MegolmEvent)
    say(step="ready", ok=True)
    deadline = asyncio.get_event_loop().time() + 60
    sent = False
    while asyncio.get_event_loop().time() < deadline and not (got.is_set() and sent):
        await client.sync(timeout=1000, full_state=True)
        if client.should_upload_keys:
            await client.keys_upload()
        if client.should_query_keys:
            await client.keys_query()
        ready = got.is_set() or not reply_after
        if ready and not sent and room_id in client.rooms and client.rooms[room_id].encrypted:
            response = await client.room_send(
                room_id, "m.room.message", {"msgtype": "m.text", "body": reply}, ignore_unverified_devices=True
            )
            sent = hasattr(response, "event_id")
            say(step="sent", ok=sent, detail=str(response)[:200])
    await client.close()
    return 0 if got.is_set() and sent else 1


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
