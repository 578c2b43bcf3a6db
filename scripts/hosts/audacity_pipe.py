#!/usr/bin/env python3
"""Sends scripting commands to a running Audacity through mod-script-pipe and prints each reply.

  audacity_pipe.py 'Command: arg=value' ['Command2: ...' ...]

The pipes are /tmp/audacity_script_pipe.to.UID and .from.UID (made by Audacity's module). Each
reply ends with a line 'BatchCommand finished: OK' (or 'Failed!'); the exit code is 1 if any
command failed, 2 if the pipes did not appear within 60 s.
"""
import os
import sys
import time

uid = os.getuid()
to_name = f"/tmp/audacity_script_pipe.to.{uid}"
from_name = f"/tmp/audacity_script_pipe.from.{uid}"

for _ in range(600):
    if os.path.exists(to_name) and os.path.exists(from_name):
        break
    time.sleep(0.1)
else:
    print("no scripting pipes: mod-script-pipe is not running")
    sys.exit(2)

# The reading end is opened first without blocking, so that the two opens cannot wait on each
# other whichever pipe Audacity's side opens first.
from_fd = os.open(from_name, os.O_RDONLY | os.O_NONBLOCK)
to_pipe = open(to_name, "w")
os.set_blocking(from_fd, True)
from_pipe = os.fdopen(from_fd, "r")
failed = False
for command in sys.argv[1:]:
    to_pipe.write(command + "\n")
    to_pipe.flush()
    reply = []
    while True:
        line = from_pipe.readline()
        if line == "":
            break
        if line == "\n" and reply and reply[-1].startswith("BatchCommand finished"):
            break
        reply.append(line.rstrip("\n"))
    print(f">>> {command}")
    for line in reply:
        print(line)
    if not any(l.startswith("BatchCommand finished: OK") for l in reply):
        failed = True
sys.exit(1 if failed else 0)
