#!/usr/bin/env python3
"""Where a process tree's memory is: proportional set size (PSS) per process
and, inside each, per kind of mapping. Prints one JSON object:
  {"processes": [{"pid", "name", "pssKb", "kinds": {kind: kB}, "top": [[kB, what], ...]}]}
Usage: smaps.py ROOT_PID
Kinds, from the mapping's name, permissions and size (Linux smaps):
  code+data of WebKit/JavaScriptCore, of GTK/GLib and other libraries;
  "wasm memory" (JavaScriptCore reserves 4 GiB and more of address space for
  each WebAssembly memory and touches what the module uses); "malloc heap"
  ([heap] and glibc arenas); "JS heap and other anonymous" (the rest of the
  anonymous memory: JavaScriptCore's object heap, libpas pages, stacks);
  "shared memory" (memfd and /dev/shm: graphics buffers, IPC); "fonts & data files".
"""
import json
import os
import re
import sys

GIB = 1024 * 1024 * 1024


def children(pid):
    kids = []
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/children") as f:
                kids += [int(k) for k in f.read().split()]
    except OSError:
        pass
    return kids


def tree(root):
    out, todo = [], [root]
    while todo:
        pid = todo.pop(0)
        out.append(pid)
        todo += children(pid)
    return out


def name_of(pid):
    """The executable's name, with Chromium's --type=... of a child process."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            args = [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
        with open(f"/proc/{pid}/comm") as f:
            comm = f.read().strip()
    except OSError:
        return str(pid)
    # Chromium's children rewrite their command line as one string.
    if len(args) == 1:
        args = args[0].split(" ")
    name = os.path.basename(args[0]) if args and args[0].startswith("/") else comm
    for arg in args:
        if arg.startswith("--type="):
            name += " " + arg[len("--type="):]
        elif arg.startswith("--utility-sub-type="):
            name += " " + arg[len("--utility-sub-type="):].split(".")[-1]
    return name


def kind(path, perms, size_kb):
    if path.startswith("[heap]"):
        return "malloc heap"
    if path.startswith("[stack"):
        return "stacks"
    if path.startswith("/memfd:") or path.startswith("/dev/shm") or "SYSV" in path:
        return "shared memory"
    if path.startswith("/dev/dri") or path.startswith("/dev/"):
        return "devices"
    if path.startswith("/"):
        base = os.path.basename(path.split(" ")[0])
        if re.search(r"webkit|javascriptcore", base, re.I):
            return "WebKit/JSC code+data"
        if ".so" in base or base.startswith("ld-"):
            return "other libraries"
        return "fonts & data files"
    if path.startswith("["):
        return "kernel ([vdso] etc.)"
    if size_kb * 1024 >= 4 * GIB:
        return "wasm memory"
    return "JS heap and other anonymous"


def process(pid):
    kinds, top = {}, []
    total = 0
    try:
        with open(f"/proc/{pid}/smaps") as f:
            lines = f.read().splitlines()
    except OSError:
        return None
    head = re.compile(r"^[0-9a-f]+-[0-9a-f]+ ")
    current = None
    for line in lines + ["00-00 ---- 0 0:0 0 [end]"]:
        if head.match(line):
            if current and current["pss"]:
                k = kind(current["path"], current["perms"], current["size"])
                kinds[k] = kinds.get(k, 0) + current["pss"]
                total += current["pss"]
                top.append([current["pss"], f"{k}: {current['path'] or 'anon'} ({current['size'] // 1024} MiB mapped)"])
            parts = line.split(None, 5)
            current = {"perms": parts[1], "path": parts[5] if len(parts) > 5 else "", "size": 0, "pss": 0}
        elif current is not None:
            if line.startswith("Size:"):
                current["size"] = int(line.split()[1])
            elif line.startswith("Pss:"):
                current["pss"] = int(line.split()[1])
    top.sort(reverse=True)
    return {"pid": pid, "name": name_of(pid), "pssKb": total, "kinds": kinds, "top": top[:8]}


if __name__ == "__main__":
    procs = [p for p in (process(pid) for pid in tree(int(sys.argv[1]))) if p]
    print(json.dumps({"processes": procs}))
