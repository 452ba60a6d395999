#!/usr/bin/env python3
"""Processor time used so far by each process of a tree, and by its main
thread, in milliseconds. Prints {"processes": [{"pid", "name", "mainMs", "allMs"}]}.
Each process also lists its threads' time by the threads' names
("threads": {name: ms}), which tells JavaScript's collector and compilers
and the graphics stack's renderer apart from the page's own thread.
Usage: cpu.py ROOT_PID"""
import json
import os
import sys

from smaps import name_of, tree

TICK_MS = 1000 / os.sysconf("SC_CLK_TCK")


def cpu_ms(stat_path):
    with open(stat_path) as f:
        # The command name is in parentheses and may hold spaces.
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * TICK_MS


def threads(pid):
    by_name = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
            # Numbered threads of one pool count together.
            name = name.rstrip("0123456789").rstrip("-: #") or name
            by_name[name] = by_name.get(name, 0) + cpu_ms(f"/proc/{pid}/task/{tid}/stat")
        except OSError:
            pass
    return {k: v for k, v in by_name.items() if v > 0}


def process(pid):
    try:
        return {"pid": pid, "name": name_of(pid), "mainMs": cpu_ms(f"/proc/{pid}/task/{pid}/stat"),
                "allMs": cpu_ms(f"/proc/{pid}/stat"), "threads": threads(pid)}
    except OSError:
        return None


if __name__ == "__main__":
    print(json.dumps({"processes": [p for p in map(process, tree(int(sys.argv[1]))) if p]}))
